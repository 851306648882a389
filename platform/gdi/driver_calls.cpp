// The engine's palette, pointer and escape calls into a display driver.
#include "gdi/driver_calls.h"
#include "gdi/gdi_system.h"
#include "win32/gdi32.h"

#include <string.h>

#include <vector>

typedef BOOL(APIENTRY *SetPaletteProc)(DHPDEV, PALOBJ *, FLONG, ULONG, ULONG);
typedef ULONG(APIENTRY *SetPointerShapeProc)(SURFOBJ *, SURFOBJ *, SURFOBJ *, XLATEOBJ *, LONG, LONG, LONG, LONG,
                                             RECTL *, FLONG);
typedef VOID(APIENTRY *MovePointerProc)(SURFOBJ *, LONG, LONG, RECTL *);
typedef ULONG(APIENTRY *EscapeProc)(SURFOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID);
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
  SetPaletteProc set = entry<SetPaletteProc>(driver, INDEX_DrvSetPalette);
  PALOBJ *object = GdiPaletteObject(palette);
  return set && object ? set(driver->pdev, object, 0, first, count) : FALSE;
}

ENGAPI ULONG GdiSetPointerShape(GdiDisplayDriver *driver, SURFOBJ *mask, SURFOBJ *colour, XLATEOBJ *xlate, LONG hotX,
                                LONG hotY, LONG x, LONG y) {
  SetPointerShapeProc set = entry<SetPointerShapeProc>(driver, INDEX_DrvSetPointerShape);
  ScreenObject screen(driver);
  RECTL bounds = {0, 0, 0, 0};
  return set && screen.so ? set(screen.so, mask, colour, xlate, hotX, hotY, x, y, &bounds, 0) : SPS_DECLINE;
}

ENGAPI void GdiMovePointer(GdiDisplayDriver *driver, LONG x, LONG y) {
  MovePointerProc move = entry<MovePointerProc>(driver, INDEX_DrvMovePointer);
  ScreenObject screen(driver);
  RECTL bounds = {0, 0, 0, 0};
  if (move && screen.so) {
    move(screen.so, x, y, &bounds);
  }
}

ENGAPI ULONG GdiEscape(GdiDisplayDriver *driver, ULONG escape, ULONG inputSize, void *input, ULONG outputSize,
                       void *output) {
  EscapeProc call = entry<EscapeProc>(driver, INDEX_DrvEscape);
  ScreenObject screen(driver);
  if (!call || !screen.so) {
    return 0;
  }
  std::vector<BYTE> in(input ? inputSize : 0), out(output ? outputSize : 0);
  if (!in.empty()) {
    memcpy(in.data(), input, inputSize);
  }
  if (!out.empty()) {
    memcpy(out.data(), output, outputSize);
  }
  ULONG result = call(screen.so, escape, inputSize, in.empty() ? nullptr : in.data(), outputSize,
                      out.empty() ? nullptr : out.data());
  if (!out.empty()) {
    memcpy(output, out.data(), outputSize);
  }
  return result;
}

ENGAPI LONG GdiDescribePixelFormat(GdiDisplayDriver *driver, LONG format, ULONG size, PIXELFORMATDESCRIPTOR *pfd) {
  DescribePixelFormatProc call = entry<DescribePixelFormatProc>(driver, INDEX_DrvDescribePixelFormat);
  return call && driver->pdev ? call(driver->pdev, format, size, pfd) : 0;
}

static GdiDisplayDriver *g_escapeDriver;

static int route_escape(HDC, int escape, int inBytes, const void *in, int outBytes, void *out) {
  GdiDisplayDriver *driver = g_escapeDriver;
  if (!driver || inBytes < 0 || outBytes < 0) {
    return 0;
  }
  return (int)GdiEscape(driver, (ULONG)escape, (ULONG)inBytes, (void *)in, (ULONG)outBytes, out);
}

static int route_describe(HDC, int format, UINT bytes, PIXELFORMATDESCRIPTOR *pfd) {
  GdiDisplayDriver *driver = g_escapeDriver;
  return driver ? (int)GdiDescribePixelFormat(driver, format, bytes, pfd) : 0;
}

ENGAPI void GdiRouteEscapes(GdiDisplayDriver *driver) {
  g_escapeDriver = driver;
  KvGdiSetEscapeHandler(driver ? route_escape : nullptr);
  KvGdiSetPixelFormatHandler(driver ? route_describe : nullptr);
}
