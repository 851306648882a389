// The per-pixel depth test-and-store table. Entries 8 and 24 (GL_NEVER without writes) test like
// entries 0 and 16; a GL_NEVER procedure never writes either way.
#include "raster/depth.h"
#include "raster/depth_compare.h"

const BufferDepthTestPixelProc DepthTestPixelTable[32] = {__GL_DEPTH_TABLE(__glDepthTestPixel)};
