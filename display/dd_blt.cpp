// DirectDraw blits. Not on the chip yet: the runtime draws every blit itself.
#include "direct_draw.h"

extern "C" DWORD APIENTRY DdBlt(PVOID) { return DDHAL_DRIVER_NOTHANDLED; }
