// The chip's aliased lines store the software walk's depth: the first fragment's depth and the
// step a pixel as __glLineDepthWalk (icd/raster/line_setup.cpp) takes them from the ends' depths,
// each end scaled as __glLineDepthScaled scales a software line's vertex. Every operation is a
// single float operation rounded to float, as the rasterizer's x87 code with stored floats rounds
// it: built, as the fixed triangle set-up is (icd/CMakeLists.txt), with SSE arithmetic in the host
// build, where each rounds once to float by itself and nothing is stored and reloaded, and with
// stored floats in the i386 build. The hardware line tests hold the chip's depth to the software
// walk's at every pixel.
#include "hw/line/line_depth_fit.h"
#include "raster/depth.h"
#include "raster/fast_round.h"

namespace hwline {

void DepthWalkOfEnds(const GlContext *gc, GLfloat depthFactor, GLfloat z0, GLfloat z1, long long *first,
                     long long *step) {
  const LineState &l = gc->line;
  const GLfloat half = (GLfloat)__glDepthHalfStep(&gc->buffers.depthBuffer);
  const GLfloat za = z0 * depthFactor + half, zb = z1 * depthFactor + half;
  const GLfloat inv = 1.0f / l.majorDelta, o = l.offset;
  const GLfloat dz = (zb - za) * inv;
  const GLfloat at = za + dz * o;
  *step = __glTruncFloatToInt64(dz);
  *first = __glTruncFloatToInt64(at);
}

}  // namespace hwline
