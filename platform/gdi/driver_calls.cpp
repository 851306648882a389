// The engine's palette, pointer and pixel-format calls into a display driver.
#include "gdi/driver_calls.h"
#include "gdi/gdi_system.h"

typedef BOOL(APIENTRY *SetPaletteProc)(DHPDEV, PALOBJ *, FLONG, ULONG, ULONG);
typedef ULONG(APIENTRY *SetPointerShapeProc)(SURFOBJ *, SURFOBJ *, SURFOBJ *, XLATEOBJ *, LONG, LONG, LONG, LONG,
                                             RECTL *, FLONG);
typedef VOID(APIENTRY *MovePointerProc)(SURFOBJ *, LONG, LONG, RECTL *);
typedef LONG(APIENTRY *DescribePixelFormatProc)(DHPDEV, LONG, ULONG, PIXELFORMATDESCRIPTOR *);

template <typename Proc> static Proc entry(GdiDisplayDriver *driver, ULONG index) {
  return (Proc)(void (*)(void))driver->entries[index];
}

// The screen surface as the engine passes it: its SURFOBJ, naming the PDEV.
struct ScreenObject {
  SURFOBJ *so;
  explicit ScreenObject(GdiDisplayDriver *driver) : so(driver->surface ? EngLockSurface(driver->surface) : nullptr) {
    if (so) {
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
  return call && driver->pdev ? call(driver->pdev, format, size, pfd) : 0;
}
