// gdi32 of the emulated system: device contexts and bitmaps in one object table, the display's two
// OpenGL pixel formats, and ExtEscape.
#include "win32/win32.h"
#include "win32/gdi_slots.h"
#include "win32/screen.h"
#include "win32/process_internal.h"
#include "win32/window_internal.h"

#include <mutex>
#include <stdlib.h>
#include <string.h>
#include <vector>

namespace {

// A bitmap's pixels and description. The bits of a DIB section are heap memory that the table owns
// and DropLocked frees; the stock bitmap points at static storage instead.
struct Bitmap {
  LONG width;
  LONG height;  // as created: negative for top-down DIBs
  WORD bitsPerPixel;
  LONG pitch;
  BYTE *bits;
  // Decides what GetObjectA reveals: a DIB section reports a full DIBSECTION and its bits, any
  // other bitmap a plain BITMAP with null bits.
  bool dib;
  BITMAPINFOHEADER header;
  // Red, green and blue masks, in that order; they stay zero at 8 bits per pixel and below with
  // BI_RGB.
  DWORD bitfields[3];
  // How many memory DCs hold the bitmap; DeleteObject refuses while it is above zero.
  int selectedCount;
};

struct DeviceContext {
  HWND hwnd;         // window DCs only
  bool windowGone;   // the window was destroyed: the DC names none
  HGDIOBJ bitmap;    // memory DCs only
  int pixelFormat;   // memory DCs only; a window keeps its own
};

// One table entry. Type says which of the two parts is in use. Deletion clears the type but leaves
// the dc part readable, which GetPixelFormat relies on.
struct GdiObject {
  DWORD type;  // OBJ_DC, OBJ_MEMDC, OBJ_BITMAP; 0 once deleted
  DeviceContext dc;
  Bitmap bitmap;
};

// The screen's depth and, at 16 bits, its green width (5-5-5 or 5-6-5). Set before windows are
// created; a window keeps the surfaces of the format it was given.
int gScreenBits = 16;
// True only at 16 bits; KvGdiSetScreenFormat rejects other combinations.
bool gScreenGreen6 = false;

// Guards the table, the screen format and the handlers. It is recursive because public functions
// call each other under it: BitBlt holds it while it calls KvGdiWindowOfDC and KvGdiDCSurface,
// which lock it again.
std::recursive_mutex gLock;
// Entries are stored by value, so a pointer into the table lasts only until an insertion makes the
// vector grow. Look the handle up again after AddLocked.
std::vector<GdiObject> gObjects;
// The handles lie below the regions' (0x20000000).
KvGdiSlots gSlots = {{0x40000, 0x10000000}, {}, {}, {}, {}};
// Created on first need and shared by all memory DCs; DeleteObject refuses it.
HGDIOBJ gStockBitmap;
// The three handlers are copied under gLock and called after it is released, so a handler that
// takes long does not block other threads' GDI calls.
KvEscapeHandler gEscapeHandler;
KvWindowBlitHandler gWindowBlitHandler;
KvPixelFormatHandler gPixelFormatHandler;

// The caller's own object (or a stock one) that the handle names; null otherwise.
GdiObject *FindLocked(HGDIOBJ handle) { return KvGdiSlotObject(&gSlots, &gObjects, handle); }

// Returns null when no handle could be given; the caller then still owns whatever the object
// points to. On request, `at` receives the slot's index.
HGDIOBJ AddLocked(const GdiObject &object, size_t *at = nullptr) {
  return KvGdiSlotAdd(&gSlots, &gObjects, object, at);
}

// Frees the slot and, for a bitmap, its pixels. The bits must come from the heap, so the stock
// bitmap must not be passed here.
void DropLocked(GdiObject *o) {
  if (o->type == OBJ_BITMAP) {
    free(o->bitmap.bits);
    o->bitmap.bits = nullptr;
  }
  o->type = 0;
  // The slot index comes from the pointer's distance to the table's start, so o must point into
  // gObjects itself and not at a copy.
  KvGdiSlotGive(&gSlots, (size_t)(o - gObjects.data()));
}

// The failure of a call whose handle names none of the caller's objects.
template <typename T>
T InvalidHandle(T failure) {
  SetLastError(ERROR_INVALID_HANDLE);
  return failure;
}

// A valid handle of another kind, such as a bitmap, also gives null, and callers report it as an
// invalid handle.
DeviceContext *FindDCLocked(HDC hdc) {
  GdiObject *o = FindLocked((HGDIOBJ)hdc);
  return o && (o->type == OBJ_DC || o->type == OBJ_MEMDC) ? &o->dc : nullptr;
}

// A memory DC starts with the stock 1x1 monochrome bitmap selected, as on the real system.
HGDIOBJ StockBitmapLocked() {
  if (!gStockBitmap) {
    GdiObject o = {};
    o.type = OBJ_BITMAP;
    o.bitmap.width = 1;
    o.bitmap.height = 1;
    o.bitmap.bitsPerPixel = 1;
    // One pixel of one bit, rounded up to a 16-bit word as for device-dependent bitmaps: 2 bytes,
    // the size of stockBits.
    o.bitmap.pitch = 2;
    static BYTE stockBits[2];
    o.bitmap.bits = stockBits;
    size_t at;
    // On failure the handle stays null and the next call tries again.
    gStockBitmap = AddLocked(o, &at);
    if (gStockBitmap)
      KvGdiSlotMakePublic(&gSlots, at);
  }
  return gStockBitmap;
}

// The display's pixel formats, in pairs of single buffered (odd) and double buffered (even), with
// 16-bit depth and 8-bit stencil: the screen's own RGB layout with 64-bit accumulation (3-3-2 at
// 8 bits, 5-5-5 or 5-6-5 at 16, 8-8-8 at 32), and at 8 bits a second pair of 8-bit colour-index
// formats without accumulation.
int PixelFormatCount() { return gScreenBits == 8 ? 4 : 2; }

struct ColorLayout {
  BYTE bits, redBits, redShift, greenBits, greenShift, blueBits, blueShift;
};

// Widths and shifts of the screen's colours. At 5-6-5 blue takes bits 0 to 4, green 5 to 10 and
// red 11 to 15, so red's mask is 0x1F << 11 = 0xF800; at 5-5-5 red starts at bit 10.
ColorLayout ScreenLayout() {
  switch (gScreenBits) {
    case 8: return {8, 3, 5, 3, 2, 2, 0};
    case 32: return {32, 8, 16, 8, 8, 8, 0};
    default: return gScreenGreen6 ? ColorLayout{16, 5, 11, 6, 5, 5, 0} : ColorLayout{16, 5, 10, 5, 5, 5, 0};
  }
}

// Fills a descriptor for a format the caller has already checked against PixelFormatCount; it
// makes no range check of its own.
void DescribeFormat(int format, PIXELFORMATDESCRIPTOR *pfd) {
  memset(pfd, 0, sizeof *pfd);
  pfd->nSize = sizeof *pfd;
  pfd->nVersion = 1;
  pfd->dwFlags = format % 2 == 1 ? (PFD_DRAW_TO_WINDOW | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL)
                                 : (PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY);
  pfd->cDepthBits = 16;
  pfd->cStencilBits = 8;
  pfd->iLayerType = PFD_MAIN_PLANE;
  // Formats 3 and 4 exist only on an 8-bit screen. Returning here leaves their RGB and
  // accumulation fields at the zeros set above.
  if (format > 2) {
    pfd->iPixelType = PFD_TYPE_COLORINDEX;
    pfd->cColorBits = 8;
    return;
  }
  const ColorLayout l = ScreenLayout();
  pfd->iPixelType = PFD_TYPE_RGBA;
  pfd->cColorBits = l.bits;
  pfd->cRedBits = l.redBits;
  pfd->cRedShift = l.redShift;
  pfd->cGreenBits = l.greenBits;
  pfd->cGreenShift = l.greenShift;
  pfd->cBlueBits = l.blueBits;
  pfd->cBlueShift = l.blueShift;
  // The sum of the four 16-bit channels below; keep them in step.
  pfd->cAccumBits = 64;
  pfd->cAccumRedBits = 16;
  pfd->cAccumGreenBits = 16;
  pfd->cAccumBlueBits = 16;
  pfd->cAccumAlphaBits = 16;
}

}  // namespace

HDC KvGdiCreateWindowDC(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  GdiObject o = {};
  o.type = OBJ_DC;
  o.dc.hwnd = hwnd;
  return (HDC)AddLocked(o);
}

// The DC must belong to the named window. This still works after KvGdiForgetWindow, because that
// call keeps the hwnd and only sets a flag.
BOOL KvGdiDeleteWindowDC(HWND hwnd, HDC hdc) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  GdiObject *o = FindLocked((HGDIOBJ)hdc);
  if (!o || o->type != OBJ_DC || o->dc.hwnd != hwnd)
    return FALSE;
  DropLocked(o);
  return TRUE;
}

HWND KvGdiWindowOfDC(HDC hdc) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  GdiObject *o = FindLocked((HGDIOBJ)hdc);
  return o && o->type == OBJ_DC && !o->dc.windowGone ? o->dc.hwnd : nullptr;
}

// Marks the DCs of a destroyed window instead of deleting them, since their holders may still
// release them. It walks the whole table because FindLocked would find only the caller's own
// objects, while other processes may hold DCs of the window.
void KvGdiForgetWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  for (size_t i = 0; hwnd && i < gObjects.size(); i++) {
    GdiObject &o = gObjects[i];
    if (gSlots.taken[i] && o.type == OBJ_DC && o.dc.hwnd == hwnd)
      o.dc.windowGone = true;
  }
}

void KvGdiSetPixelFormatHandler(KvPixelFormatHandler handler) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  gPixelFormatHandler = handler;
}

// Describes the bitmap selected into a memory DC; a window DC fails. The height becomes positive
// and its sign moves to bottomUp: -480 gives 480 and false. The bits are borrowed, not copied, and
// last only as long as the bitmap.
BOOL KvGdiDCSurface(HDC hdc, KvDCSurface *surface) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  GdiObject *o = FindLocked((HGDIOBJ)hdc);
  GdiObject *b = o && o->type == OBJ_MEMDC ? FindLocked(o->dc.bitmap) : nullptr;
  if (!b)
    return FALSE;
  surface->bits = b->bitmap.bits;
  surface->width = b->bitmap.width;
  surface->height = b->bitmap.height < 0 ? -b->bitmap.height : b->bitmap.height;
  surface->pitch = b->bitmap.pitch;
  surface->bitsPerPixel = b->bitmap.bitsPerPixel;
  surface->bottomUp = b->bitmap.height > 0;
  memcpy(surface->bitfields, b->bitmap.bitfields, sizeof surface->bitfields);
  return TRUE;
}

void KvGdiSetEscapeHandler(KvEscapeHandler handler) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  gEscapeHandler = handler;
}

BOOL KvGdiHasDisplayDriver(void) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return gEscapeHandler != nullptr;
}

// Counts table slots, including those freed for reuse, so it shows growth of the tables and not
// the number of live objects.
DWORD KvGdiObjectSlots(void) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return (DWORD)gObjects.size() + KvGdiRegionSlots() + KvGdiBrushSlots();
}

void KvGdiEndProcess(DWORD process) {
  {
    // The lock covers only this table; it is released before the region and brush tables are
    // cleaned up.
    std::lock_guard<std::recursive_mutex> g(gLock);
    for (size_t i : KvGdiSlotsOf(&gSlots, process))
      DropLocked(&gObjects[i]);
  }
  KvGdiRegionEndProcess(process);
  KvGdiBrushEndProcess(process);
}

// Finds the bitmap whose pixels overlap the given address range, whichever process owns it, and
// reports that process.
BOOL KvGdiBitsOwner(const void *address, SIZE_T bytes, DWORD *owner) {
  // Zero bytes count as one, so a bare address can be asked about. The sums are 64-bit, so a range
  // near the top of a 32-bit address space does not wrap.
  uint64_t start = (uintptr_t)address, end = start + (uint64_t)(bytes ? bytes : 1);
  std::lock_guard<std::recursive_mutex> g(gLock);
  for (size_t i = 0; i < gObjects.size(); i++) {
    const GdiObject &o = gObjects[i];
    if (!gSlots.taken[i] || o.type != OBJ_BITMAP || !o.bitmap.bits)
      continue;
    // Widened before negation, because the lowest LONG has no positive counterpart in 32 bits.
    uint64_t rows = (uint64_t)(o.bitmap.height < 0 ? -(int64_t)o.bitmap.height : o.bitmap.height);
    uint64_t from = (uintptr_t)o.bitmap.bits, to = from + rows * (uint64_t)o.bitmap.pitch;
    // Both ranges exclude their end. Ten rows of pitch 40 cover offsets 0 to 399: a query at 399
    // hits, one at 400 does not.
    if (start < to && from < end) {
      if (owner)
        *owner = gSlots.owner[i];
      return TRUE;
    }
  }
  return FALSE;
}

// A null hdc is allowed and stands for the screen; any other must be a DC of the caller's.
HDC WINAPI CreateCompatibleDC(HDC hdc) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  if (hdc && !FindDCLocked(hdc))
    return InvalidHandle<HDC>(nullptr);
  GdiObject o = {};
  o.type = OBJ_MEMDC;
  o.dc.bitmap = StockBitmapLocked();
  HGDIOBJ h = AddLocked(o);
  // The selection is counted only once the DC exists, and the bitmap is looked up by handle
  // because AddLocked may have moved the table.
  if (h)
    FindLocked(o.dc.bitmap)->bitmap.selectedCount++;
  return (HDC)h;
}

BOOL WINAPI DeleteDC(HDC hdc) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  GdiObject *o = FindLocked((HGDIOBJ)hdc);
  if (!o || (o->type != OBJ_DC && o->type != OBJ_MEMDC))
    return InvalidHandle(FALSE);
  if (o->type == OBJ_MEMDC) {
    // Giving up the selection lets the bitmap be deleted afterwards. The bitmap may no longer be
    // found, hence the check.
    GdiObject *b = FindLocked(o->dc.bitmap);
    if (b)
      b->bitmap.selectedCount--;
  }
  DropLocked(o);
  return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  GdiObject *dc = FindLocked((HGDIOBJ)hdc);
  GdiObject *obj = FindLocked(object);
  if (!dc || !obj)
    return InvalidHandle<HGDIOBJ>(nullptr);
  // Only bitmaps into memory DCs matter to OpenGL; other objects are not modelled.
  if (dc->type != OBJ_MEMDC || obj->type != OBJ_BITMAP)
    return nullptr;
  // The old bitmap's count drops before the new one's rises, so selecting the bitmap that is
  // already selected leaves its count unchanged.
  HGDIOBJ previous = dc->dc.bitmap;
  GdiObject *old = FindLocked(previous);
  if (old)
    old->bitmap.selectedCount--;
  obj = FindLocked(object);  // the table may not move here, but keep the lookup honest
  obj->bitmap.selectedCount++;
  dc->dc.bitmap = object;
  return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  // A handle this table does not know may be a region or a brush. Those tables are tried in turn,
  // and the last error is set only if both refuse.
  GdiObject *o = FindLocked(object);
  if (!o)
    return KvGdiRegionDelete(object) || KvGdiBrushDelete(object) || InvalidHandle(FALSE);
  // DCs are refused too, as they end through DeleteDC or KvGdiDeleteWindowDC. These refusals leave
  // the last error as it was.
  if (o->type != OBJ_BITMAP || object == gStockBitmap || o->bitmap.selectedCount > 0)
    return FALSE;
  DropLocked(o);
  return TRUE;
}

DWORD WINAPI GetObjectType(HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  GdiObject *o = FindLocked(object);
  if (!o) {
    // A type of 0 means that the table does not know the handle, so brushes are asked only after
    // regions.
    DWORD type = KvGdiRegionType(object);
    type = type ? type : KvGdiBrushType(object);
    if (!type)
      SetLastError(ERROR_INVALID_HANDLE);
    return type;
  }
  return o->type;
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  GdiObject *o = FindLocked((HGDIOBJ)hdc);
  if (!o)
    return InvalidHandle<HGDIOBJ>(nullptr);
  if (type != OBJ_BITMAP)
    return nullptr;
  // A window DC has no bitmap of its own and answers with the stock one below.
  if (o->type == OBJ_MEMDC)
    return o->dc.bitmap;
  if (o->type == OBJ_DC)
    return StockBitmapLocked();
  return nullptr;
}

int WINAPI GetObjectA(HGDIOBJ object, int bytes, LPVOID out) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  GdiObject *o = FindLocked(object);
  if (!o)
    return InvalidHandle(0);
  if (o->type != OBJ_BITMAP)
    return 0;
  const Bitmap &b = o->bitmap;
  int full = b.dib ? (int)sizeof(DIBSECTION) : (int)sizeof(BITMAP);
  // With no buffer the call only reports the size needed.
  if (!out)
    return full;
  if (bytes < (int)sizeof(BITMAP))
    return 0;
  // DIBSECTION begins with a BITMAP, so one record serves both answers and a plain bitmap simply
  // copies its front part.
  DIBSECTION ds = {};
  ds.dsBm.bmType = 0;
  ds.dsBm.bmWidth = b.width;
  ds.dsBm.bmHeight = b.height < 0 ? -b.height : b.height;
  ds.dsBm.bmWidthBytes = b.pitch;
  ds.dsBm.bmPlanes = 1;
  ds.dsBm.bmBitsPixel = b.bitsPerPixel;
  ds.dsBm.bmBits = b.dib ? b.bits : nullptr;
  ds.dsBmih = b.header;
  memcpy(ds.dsBitfields, b.bitfields, sizeof ds.dsBitfields);
  // There are no partial DIBSECTIONs: on i386, where the sizes are 24 and 84, a 50-byte buffer
  // gets 24 bytes and the return value says so.
  int n = bytes < full ? (int)sizeof(BITMAP) : full;
  memcpy(out, &ds, n);
  return n;
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *info, UINT usage, void **bits, HANDLE section,
                                DWORD offset) {
  // Cleared first, so that every failure below leaves the caller a null pointer.
  if (bits)
    *bits = nullptr;
  if (hdc) {
    // The DC only lends a palette to DIB_PAL_COLORS; it must still be one of the caller's.
    std::lock_guard<std::recursive_mutex> g(gLock);
    if (!FindDCLocked(hdc))
      return InvalidHandle<HBITMAP>(nullptr);
  }
  // File-mapping sections are not supported; the pixels always come from the heap.
  if (!info || section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER &h = info->bmiHeader;
  WORD bpp = h.biBitCount;
  bool depthOk = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
  bool compressionOk = h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32));
  // A negative height is valid and means top-down rows; a negative width is not.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || !depthOk || !compressionOk) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LONG rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so 16
  // bytes. In 64 bits a large width cannot overflow the product.
  uint64_t pitch = (((uint64_t)h.biWidth * bpp + 31) / 32) * 4;
  uint64_t size = pitch * (uint64_t)rows;
  // The 1 GiB limit also bounds the pitch, which is no larger than the whole size, so its cast to
  // LONG below loses nothing.
  if (size > 0x40000000u) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  BYTE *memory = (BYTE *)calloc(1, (size_t)size);
  if (!memory) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  GdiObject o = {};
  o.type = OBJ_BITMAP;
  Bitmap &b = o.bitmap;
  b.width = h.biWidth;
  b.height = h.biHeight;
  b.bitsPerPixel = bpp;
  b.pitch = (LONG)pitch;
  b.bits = memory;
  b.dib = true;
  b.header = h;
  // The stored header is always the basic one, whatever longer form the caller passed, with the
  // image size computed here and not the caller's.
  b.header.biSize = sizeof(BITMAPINFOHEADER);
  b.header.biSizeImage = (DWORD)size;
  if (h.biCompression == BI_BITFIELDS) {
    memcpy(b.bitfields, (const BYTE *)info + h.biSize, sizeof b.bitfields);
  } else if (bpp == 16) {
    // BI_RGB at 16 bits means 5-5-5 by definition, whatever the screen's green width is.
    b.bitfields[0] = 0x7C00;
    b.bitfields[1] = 0x03E0;
    b.bitfields[2] = 0x001F;
  } else if (bpp == 24 || bpp == 32) {
    b.bitfields[0] = 0xFF0000;
    b.bitfields[1] = 0x00FF00;
    b.bitfields[2] = 0x0000FF;
  }
  std::lock_guard<std::recursive_mutex> g(gLock);
  // From here the table owns the pixels and frees them when the bitmap is deleted; without a
  // handle nobody would, so they are freed at once and *bits stays null.
  HGDIOBJ handle = AddLocked(o);
  if (!handle)
    free(memory);
  if (bits)
    *bits = handle ? memory : nullptr;
  return (HBITMAP)handle;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
  {
    // Held only for the handle check, so GetSystemMetrics is called without gLock.
    std::lock_guard<std::recursive_mutex> g(gLock);
    if (!FindDCLocked(hdc))
      return InvalidHandle(0);
  }
  switch (index) {
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL: {
      std::lock_guard<std::recursive_mutex> g(gLock);
      return gScreenBits;
    }
    case PLANES: return 1;
    default: return 0;
  }
}

// Nothing is queued here: BitBlt calls its handler before it returns.
BOOL WINAPI GdiFlush(void) { return TRUE; }

int WINAPI GetPixelFormat(HDC hdc) {
  HWND hwnd = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    DeviceContext *dc = FindDCLocked(hdc);
    // A destroyed window's DC names no pixel format, also once it was released (until its handle
    // names another object): Windows asks the window, which has none any more.
    size_t released;
    // The order of the tests matters: `released` is set only if the slot is found. Type 0 shows
    // that the slot was freed and not reused, and the dc part that DropLocked left in place tells
    // that it named a destroyed window.
    if (!dc && KvGdiSlotFindEvenFree(&gSlots, (HGDIOBJ)hdc, &released) && gObjects[released].type == 0 &&
        gObjects[released].dc.hwnd && gObjects[released].dc.windowGone) {
      SetLastError(ERROR_INVALID_PIXEL_FORMAT);
      return 0;
    }
    if (!dc) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    if (dc->windowGone) {
      SetLastError(ERROR_INVALID_PIXEL_FORMAT);
      return 0;
    }
    // A memory DC answers from its own record, 0 if no format was set. A window's format belongs
    // to the window, which is asked after the lock is released.
    if (!dc->hwnd)
      return dc->pixelFormat;
    hwnd = dc->hwnd;
  }
  return KvUserGetPixelFormat(hwnd);
}

BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR *pfd) {
  HWND hwnd = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    // Checked before the handle, so a bad format on a bad handle reports the format. The range
    // follows the current screen depth: 3 is accepted at 8 bits and refused at 16. The descriptor
    // in pfd is not read.
    if (format < 1 || format > PixelFormatCount()) {
      SetLastError(ERROR_INVALID_PIXEL_FORMAT);
      return FALSE;
    }
    DeviceContext *dc = FindDCLocked(hdc);
    if (!dc) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (!dc->hwnd) {
      // Like a window, a DC keeps the first pixel format it was given.
      if (dc->pixelFormat && dc->pixelFormat != format) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
      }
      // Setting the same format again succeeds: after 2, another 2 is accepted and 1 is refused.
      dc->pixelFormat = format;
      return TRUE;
    }
    hwnd = dc->hwnd;
  }
  if (!KvUserSetPixelFormat(hwnd, format)) {
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return FALSE;
  }
  return TRUE;
}

int WINAPI DescribePixelFormat(HDC hdc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR pfd) {
  KvUserCall call(KV_CALLER_STACK(4));
  if (call.refused()) {
    SetLastError(ERROR_NOACCESS);
    return 0;
  }
  KvPixelFormatHandler handler;
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    if (!FindDCLocked(hdc)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    // An installed handler replaces the built-in formats entirely, including the count and the
    // argument checks.
    handler = gPixelFormatHandler;
  }
  if (handler) {
    return handler(hdc, format, bytes, pfd);
  }
  std::lock_guard<std::recursive_mutex> g(gLock);
  const int count = PixelFormatCount();
  // Without a descriptor the call only asks for the number of formats, so the format is not
  // checked.
  if (!pfd)
    return count;
  if (format < 1 || format > count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  PIXELFORMATDESCRIPTOR d;
  DescribeFormat(format, &d);
  // A smaller buffer gets the front of the descriptor: 8 bytes hold nSize, nVersion and dwFlags,
  // with nSize still giving the full size.
  memcpy(pfd, &d, bytes < sizeof d ? bytes : sizeof d);
  return count;
}

int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR *pfd) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  if (!FindDCLocked(hdc))
    return InvalidHandle(0);
  // Colour-index requests can be met only when the second pair of formats exists, that is on an
  // 8-bit screen.
  const bool index = pfd && pfd->iPixelType == PFD_TYPE_COLORINDEX && PixelFormatCount() > 2;
  if (!pfd || (pfd->iPixelType != PFD_TYPE_RGBA && !index)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Only the pixel type and double buffering decide: single-buffered RGBA gives 1, double-buffered
  // colour index 2 + 2 = 4. Depth, stencil and colour bits in the request are ignored.
  return (index ? 2 : 0) + ((pfd->dwFlags & PFD_DOUBLEBUFFER) ? 2 : 1);
}

// A refused combination leaves the old format in force. Bits and green width change under one
// lock, so readers that hold it see a matching pair.
BOOL KvGdiSetScreenFormat(int bitsPerPixel, BOOL green6) {
  if (!(bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 32) || (green6 && bitsPerPixel != 16))
    return FALSE;
  std::lock_guard<std::recursive_mutex> g(gLock);
  gScreenBits = bitsPerPixel;
  gScreenGreen6 = green6 != FALSE;
  return TRUE;
}

void KvGdiSetWindowBlitHandler(KvWindowBlitHandler handler) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  gWindowBlitHandler = handler;
}

BOOL WINAPI BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                   DWORD rop) {
  KvWindowBlitHandler handler;
  HWND hwnd;
  KvDCSurface from;
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    if (!FindDCLocked(destination) || !FindDCLocked(source)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    hwnd = KvGdiWindowOfDC(destination);
    // Supports just a plain copy from a memory DC to a live window.
    if (rop != SRCCOPY || !hwnd || !KvGdiDCSurface(source, &from)) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
    handler = gWindowBlitHandler;
  }
  // Only what lies inside the source bitmap is copied.
  RECT inSource = {sourceX, sourceY, sourceX + width, sourceY + height};
  // Without a handler, or with nothing left inside the source, the copy counts as done and
  // succeeds.
  RECT whole = {0, 0, from.width, from.height};
  if (!handler || !IntersectRect(&inSource, &inSource, &whole)) {
    return TRUE;
  }
  // The target is trimmed by as much as the source was. With sourceX -10 and width 50 on a bitmap
  // 100 wide, columns 0 to 40 remain and land at x + 10 to x + 50.
  RECT target = {x + inSource.left - sourceX, y + inSource.top - sourceY, x + inSource.right - sourceX,
                 y + inSource.bottom - sourceY};
  KvBlitSource bits = {from.bits, from.width, from.height, from.pitch, from.bitsPerPixel, from.bottomUp};
  return handler(hwnd, &target, &bits, POINT{inSource.left, inSource.top});
}

int WINAPI ExtEscape(HDC hdc, int escape, int inBytes, LPCSTR in, int outBytes, LPSTR out) {
  KvUserCall call(KV_CALLER_STACK(6));
  if (call.refused()) {
    SetLastError(ERROR_NOACCESS);
    return 0;
  }
  KvEscapeHandler handler;
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    if (!FindDCLocked(hdc))
      return InvalidHandle(0);
    handler = gEscapeHandler;
  }
  // Without a display driver the result is 0, which callers of ExtEscape read as an unsupported
  // escape.
  return handler ? handler(hdc, escape, inBytes, in, outBytes, out) : 0;
}
