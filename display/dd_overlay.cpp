// The DirectDraw overlay. Not shown yet: the runtime is told the overlay callbacks are not
// handled, and a planar surface's shadow is not rebuilt.
#include "direct_draw.h"

extern "C" DWORD APIENTRY DdUpdateOverlay(PVOID) { return DDHAL_DRIVER_NOTHANDLED; }
extern "C" DWORD APIENTRY DdSetOverlayPosition(PVOID) { return DDHAL_DRIVER_NOTHANDLED; }
void ConvertOverlayYuv(DisplayPdev *, DD_SURFACE_LOCAL *) {}

// A 9-bit surface's shadow follows its planes; a 4:2:0 surface's is the one of its set's image.
uint32_t DdOverlayShadow(const DisplayPdev *pdev, const DD_SURFACE_GLOBAL *g) {
  uint32_t offset = (uint32_t)g->fpVidMem;
  DWORD code = g->ddpfSurface.dwFourCC;
  if (code == FOURCC_YV12 || code == FOURCC_420i) {
    return offset == pdev->ddPlanarBlock    ? pdev->ddShadow[0]
           : offset == pdev->ddPlanarSecond ? pdev->ddShadow[1]
                                            : pdev->ddShadow[2];
  }
  return (uint32_t)((offset + (uint64_t)g->wWidth * g->wHeight * 10 / 8 + 15) & ~(uint64_t)15);
}
