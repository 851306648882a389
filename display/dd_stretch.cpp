// DirectDraw stretches and YUV sources. Not on the chip yet: both paths leave the request to the
// runtime, which draws it itself.
#include "direct_draw.h"

DWORD DdStretchFromCpu(DisplayPdev *, DD_BLTDATA *, uint32_t) { return DDHAL_DRIVER_NOTHANDLED; }
DWORD DdStretchFromMemory(DisplayPdev *, DD_BLTDATA *, uint32_t) { return DDHAL_DRIVER_NOTHANDLED; }
