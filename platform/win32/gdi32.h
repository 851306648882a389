// gdi32 services of the emulated system: window and memory device contexts, DIB sections, the
// OpenGL pixel formats of the display (two 16-bit RGBA 5-5-5 formats with 16-bit depth, 8-bit
// stencil and 64-bit accumulation, single and double buffered) and ExtEscape, which a display
// driver stand-in may answer once it registers its escape handler.
#pragma once

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10

#define BI_RGB 0u
#define BI_BITFIELDS 3u
#define DIB_RGB_COLORS 0u
#define DIB_PAL_COLORS 1u

#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

typedef struct tagRGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagDIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION, *PDIBSECTION, *LPDIBSECTION;
#if defined(__i386__)
static_assert(sizeof(DIBSECTION) == 84, "DIBSECTION is 84 bytes");
#endif

WIN32_EXPORT HDC WINAPI CreateCompatibleDC(HDC hdc);
WIN32_EXPORT BOOL WINAPI DeleteDC(HDC hdc);
WIN32_EXPORT HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object);
WIN32_EXPORT BOOL WINAPI DeleteObject(HGDIOBJ object);
WIN32_EXPORT DWORD WINAPI GetObjectType(HGDIOBJ object);
WIN32_EXPORT HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
WIN32_EXPORT int WINAPI GetObjectA(HGDIOBJ object, int bytes, LPVOID out);
WIN32_EXPORT HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *info, UINT usage, void **bits,
                                             HANDLE section, DWORD offset);
WIN32_EXPORT int WINAPI GetDeviceCaps(HDC hdc, int index);
WIN32_EXPORT BOOL WINAPI GdiFlush(void);

WIN32_EXPORT int WINAPI GetPixelFormat(HDC hdc);
WIN32_EXPORT BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR *pfd);
WIN32_EXPORT int WINAPI DescribePixelFormat(HDC hdc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR pfd);
WIN32_EXPORT int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR *pfd);

WIN32_EXPORT int WINAPI ExtEscape(HDC hdc, int escape, int inBytes, LPCSTR in, int outBytes, LPSTR out);

// Emulated-system controls (not Win32): the display driver's escape handler. Without one every
// escape answers 0 (not supported).
typedef int (*KvEscapeHandler)(HDC hdc, int escape, int inBytes, const void *in, int outBytes, void *out);
WIN32_EXPORT void KvGdiSetEscapeHandler(KvEscapeHandler handler);
// Whether a display driver answers escapes (otherwise the emulated screen stands alone).
WIN32_EXPORT BOOL KvGdiHasDisplayDriver(void);
// The slots of the object tables (DCs and bitmaps, regions, brushes), taken or free: a table grows
// only while more of its objects live at once than ever before.
WIN32_EXPORT DWORD KvGdiObjectSlots(void);
// The process that owns the bitmap or DIB section whose bits overlap [address, address + bytes)
// (0 for the stock bitmap's); FALSE when no GDI object's bits do. The kernel asks it before it
// takes memory as a caller's buffer: another process's bits are not the caller's.
WIN32_EXPORT BOOL KvGdiBitsOwner(const void *address, SIZE_T bytes, DWORD *owner);
// The display driver's pixel-format description; with one, DescribePixelFormat on a DC answers
// what it answers instead of the emulated screen's own formats.
typedef int (*KvPixelFormatHandler)(HDC hdc, int format, UINT bytes, PIXELFORMATDESCRIPTOR *pfd);
WIN32_EXPORT void KvGdiSetPixelFormatHandler(KvPixelFormatHandler handler);

// Block transfers: a copy (SRCCOPY) of a memory DC's bitmap into a window DC. The window's pixels
// belong to the display driver: with one connected the copy reaches it through the graphics
// engine, clipped to the window's visible region; with none the emulated screen keeps no picture
// and the copy succeeds without one. Any other destination or raster operation is refused
// (ERROR_NOT_SUPPORTED).
#define SRCCOPY 0x00CC0020u
WIN32_EXPORT BOOL WINAPI BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
                                int sourceY, DWORD rop);

// Emulated-system controls (not Win32): the graphics engine's side of such a copy. `target` is in
// the window's client coordinates; the source's rows lie `pitch` bytes apart from `bits`, bottom
// row first when `bottomUp` is set.
typedef struct KvBlitSource {
  const BYTE *bits;
  LONG width, height, pitch;
  WORD bitsPerPixel;
  BOOL bottomUp;
} KvBlitSource;
typedef BOOL (*KvWindowBlitHandler)(HWND hwnd, const RECT *target, const KvBlitSource *source, POINT from);
WIN32_EXPORT void KvGdiSetWindowBlitHandler(KvWindowBlitHandler handler);

// Regions and fills.
DECLARE_WIN32_HANDLE(HBRUSH);

#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
#define RGN_ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH

static_assert(sizeof(RGNDATAHEADER) == 32, "RGNDATAHEADER is 32 bytes");

WIN32_EXPORT HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom);
WIN32_EXPORT HRGN WINAPI CreateRectRgnIndirect(const RECT *rect);
// The transform must be null: regions are kept untransformed.
WIN32_EXPORT HRGN WINAPI ExtCreateRegion(const void *transform, DWORD bytes, const RGNDATA *data);
WIN32_EXPORT int WINAPI CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode);
WIN32_EXPORT int WINAPI GetRgnBox(HRGN region, LPRECT rect);
WIN32_EXPORT DWORD WINAPI GetRegionData(HRGN region, DWORD bytes, LPRGNDATA data);
WIN32_EXPORT HGDIOBJ WINAPI GetStockObject(int index);
WIN32_EXPORT HBRUSH WINAPI CreateSolidBrush(COLORREF color);
WIN32_EXPORT int WINAPI FillRect(HDC hdc, const RECT *rect, HBRUSH brush);
WIN32_EXPORT BOOL WINAPI FillRgn(HDC hdc, HRGN region, HBRUSH brush);
