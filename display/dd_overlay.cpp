// The DirectDraw overlay. Not shown yet: the runtime is told the overlay callbacks are not
// handled, and a planar surface's shadow is not rebuilt.
#include "direct_draw.h"

extern "C" DWORD APIENTRY DdUpdateOverlay(PVOID) { return DDHAL_DRIVER_NOTHANDLED; }
extern "C" DWORD APIENTRY DdSetOverlayPosition(PVOID) { return DDHAL_DRIVER_NOTHANDLED; }
void ConvertOverlayYuv(DisplayPdev *, DD_SURFACE_LOCAL *) {}
