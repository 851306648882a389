// What user32 and gdi32 of the emulated system tell each other: window device contexts live in
// gdi32's object table, a window's pixel format lives with the window in user32.
#pragma once

#include "win32/win32.h"

HDC KvGdiCreateWindowDC(HWND hwnd);
BOOL KvGdiDeleteWindowDC(HWND hwnd, HDC hdc);  // the DC GetDC gave for hwnd, its window gone or not
HWND KvGdiWindowOfDC(HDC hdc);  // 0 for memory DCs, unknown handles and destroyed windows' DCs
// The window is destroyed: its DCs stay handles of the process's, naming no window and no pixel
// format, until ReleaseDC.
void KvGdiForgetWindow(HWND hwnd);

BOOL KvUserIsWindow(HWND hwnd);
// Destroys the windows the process with this id made, with their children, as at its end.
void KvUserEndProcess(DWORD process);
int KvUserGetPixelFormat(HWND hwnd);
BOOL KvUserSetPixelFormat(HWND hwnd, int format);  // FALSE once another format is set

// The pixels a memory DC draws into: its selected bitmap. FALSE for window DCs, whose pixels
// belong to the display, and for unknown handles.
struct KvDCSurface {
  BYTE *bits;
  LONG width, height;   // height positive; bottomUp tells the row order
  LONG pitch;
  WORD bitsPerPixel;
  bool bottomUp;
  DWORD bitfields[3];   // 16- and 32-bit layouts
};
BOOL KvGdiDCSurface(HDC hdc, KvDCSurface *surface);

// Region and brush objects live in their own tables; gdi32's DeleteObject and GetObjectType ask
// them about handles of theirs (0 / FALSE for handles that are not).
DWORD KvGdiRegionType(HGDIOBJ object);
BOOL KvGdiRegionDelete(HGDIOBJ object);
DWORD KvGdiBrushType(HGDIOBJ object);
BOOL KvGdiBrushDelete(HGDIOBJ object);
// The slots of those tables, taken or free.
DWORD KvGdiRegionSlots(void);
DWORD KvGdiBrushSlots(void);
// Frees the GDI objects of the process with this id when it ends: its DCs, bitmaps with their
// bits, regions and brushes.
void KvGdiEndProcess(DWORD process);
// A process's hooks go with it (their procedures lie in its modules).
void KvUserEndProcessHooks(DWORD process);
void KvGdiRegionEndProcess(DWORD process);
void KvGdiBrushEndProcess(DWORD process);
// A region's rectangles, banded; FALSE for a handle that is no region.
#include <vector>
BOOL KvGdiRegionRects(HRGN region, std::vector<RECT> *rects);
