// The engine's palette, pointer and pixel-format calls into a display driver, and the copies of
// memory bitmaps into windows that gdi32 hands it.
#include "gdi/driver_calls.h"
#include "gdi/engine_memory.h"
#include "gdi/gdi_system.h"

#include <vector>

// Looks up driver functions in the driver's entry table and calls them with the PDEV or the locked
// screen surface, holding the device lock for the whole call. A missing entry becomes a plain
// failure value, or no action for the pointer move. The window copy instead wraps the caller's
// pixels in a temporary engine bitmap, clips it to what is visible of the window and leaves the
// transfer to GdiCopyBits.
typedef BOOL(APIENTRY *SetPaletteProc)(DHPDEV, PALOBJ *, FLONG, ULONG, ULONG);
typedef ULONG(APIENTRY *SetPointerShapeProc)(SURFOBJ *, SURFOBJ *, SURFOBJ *, XLATEOBJ *, LONG, LONG, LONG, LONG,
                                             RECTL *, FLONG);
typedef VOID(APIENTRY *MovePointerProc)(SURFOBJ *, LONG, LONG, RECTL *);
typedef LONG(APIENTRY *DescribePixelFormatProc)(DHPDEV, LONG, ULONG, PIXELFORMATDESCRIPTOR *);

// An index the driver left unfilled yields null, so callers test the result before using it.
template <typename Proc> static Proc entry(GdiDisplayDriver *driver, ULONG index) {
  return (Proc)(void (*)(void))driver->entries[index];
}

// The screen surface as the engine passes it: its SURFOBJ, naming the PDEV.
struct ScreenObject {
  SURFOBJ *so;
  explicit ScreenObject(GdiDisplayDriver *driver) : so(driver->surface ? EngLockSurface(driver->surface) : nullptr) {
    if (so) {
      // Set at each lock, so the driver finds its current PDEV in the surface it is handed.
      so->dhpdev = driver->pdev;
    }
  }
  ~ScreenObject() { EngUnlockSurface(so); }
};

ENGAPI BOOL GdiSetPalette(GdiDisplayDriver *driver, HPALETTE palette, ULONG first, ULONG count) {
  GdiDeviceHold hold;
  SetPaletteProc set = entry<SetPaletteProc>(driver, INDEX_DrvSetPalette);
  PALOBJ *object = GdiPaletteObject(palette);
  return set && object ? set(driver->pdev, object, 0, first, count) : FALSE;
}

ENGAPI ULONG GdiSetPointerShape(GdiDisplayDriver *driver, SURFOBJ *mask, SURFOBJ *colour, XLATEOBJ *xlate, LONG hotX,
                                LONG hotY, LONG x, LONG y) {
  GdiDeviceHold hold;
  SetPointerShapeProc set = entry<SetPointerShapeProc>(driver, INDEX_DrvSetPointerShape);
  // Declared after the hold, so it is destroyed first and the surface is unlocked while the device
  // lock is still held.
  ScreenObject screen(driver);
  RECTL bounds = {0, 0, 0, 0};
  return set && screen.so ? set(screen.so, mask, colour, xlate, hotX, hotY, x, y, &bounds, 0) : SPS_DECLINE;
}

ENGAPI void GdiMovePointer(GdiDisplayDriver *driver, LONG x, LONG y) {
  GdiDeviceHold hold;
  MovePointerProc move = entry<MovePointerProc>(driver, INDEX_DrvMovePointer);
  ScreenObject screen(driver);
  RECTL bounds = {0, 0, 0, 0};
  if (move && screen.so) {
    move(screen.so, x, y, &bounds);
  }
}

ENGAPI LONG GdiDescribePixelFormat(GdiDisplayDriver *driver, LONG format, ULONG size, PIXELFORMATDESCRIPTOR *pfd) {
  GdiDeviceHold hold;
  DescribePixelFormatProc call = entry<DescribePixelFormatProc>(driver, INDEX_DrvDescribePixelFormat);
  // A null pfd with size 0 is how escape.cpp asks for the number of formats.
  return call && driver->pdev ? call(driver->pdev, format, size, pfd) : 0;
}

static ULONG format_of(WORD bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: return BMF_1BPP;
    case 4: return BMF_4BPP;
    case 8: return BMF_8BPP;
    case 16: return BMF_16BPP;
    case 24: return BMF_24BPP;
    case 32: return BMF_32BPP;
    // No BMF_ constant used here is 0, so 0 can mean an unsupported depth.
    default: return 0;
  }
}

ENGAPI BOOL GdiWindowBlit(GdiDisplayDriver *driver, HWND hwnd, const RECT *target, const KvBlitSource *source,
                          POINT from) {
  GdiDeviceHold hold;
  ScreenObject screen(driver);
  ULONG format = format_of(source->bitsPerPixel);
  if (!screen.so || !driver->pdev || !format || format != screen.so->iBitmapFormat) {
    return FALSE;
  }
  RECT client;
  // The first call only counts the rectangles; the second fills a vector of that size.
  int count = KvUserVisibleRegion(hwnd, &client, nullptr, 0);
  if (count < 0) {
    return FALSE;
  }
  std::vector<RECT> visible((size_t)count);
  KvUserVisibleRegion(hwnd, &client, visible.data(), count);
  // Client to screen coordinates: client.left 100 and target->left 10 give 110.
  RECTL onScreen = {client.left + target->left, client.top + target->top, client.left + target->right,
                    client.top + target->bottom};
  std::vector<RECTL> rects;
  for (const RECT &v : visible) {
    const RECTL r = GdiIntersect({v.left, v.top, v.right, v.bottom}, onScreen);
    // Rectangles that only touch or miss the target come out empty and are dropped.
    if (r.left < r.right && r.top < r.bottom) {
      rects.push_back(r);
    }
  }
  if (rects.empty()) {
    // A fully covered window has nothing to draw, which counts as success.
    return TRUE;
  }
  // The bitmap uses the caller's pixels in place, so they must stay valid until it is deleted
  // below.
  HSURF bitmap = (HSURF)EngCreateBitmap(SIZEL{source->width, source->height}, source->pitch, format,
                                        source->bottomUp ? 0 : BMF_TOPDOWN, (PVOID)source->bits);
  SURFOBJ *bits = bitmap ? EngLockSurface(bitmap) : nullptr;
  CLIPOBJ *clip = bits ? EngCreateClip() : nullptr;
  BOOL done = FALSE;
  if (clip) {
    GdiSetClipRects(clip, rects.data(), (ULONG)rects.size());
    POINTL origin = {from.x, from.y};
    // The origin pairs with the corner of the unclipped target, so clipping never shifts the
    // picture: with onScreen.left 110 and from.x 5, a visible part starting at 150 shows source
    // column 45.
    done = GdiCopyBits(screen.so, bits, clip, nullptr, &onScreen, &origin);
    EngDeleteClip(clip);
  }
  if (bits) {
    EngUnlockSurface(bits);
  }
  if (bitmap) {
    EngDeleteSurface(bitmap);
  }
  return done;
}
