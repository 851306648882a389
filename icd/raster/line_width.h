// The width aliased lines are drawn with, by the software rasterizer and the chip alike.
#pragma once

#include "frame/context.h"
#include "raster/fast_round.h"

// The rounded width held no higher than the top of GL_LINE_WIDTH_RANGE. The stored width
// saturates for huge values, infinities and NaNs; drawn as it stands, one segment would take two
// thousand million passes.
inline GLint __glAliasedLineWidth(const GlContext *gc) {
  const GLint w = gc->lineState.integerWidth;
  if (!(gc->limits.lineWidthMax >= 1.0f)) return w;  // limits not set up: nothing to hold to
  const GLint top = (GLint)__glTruncFloatToInt64(gc->limits.lineWidthMax);  // no control-word switch
  return w < top ? w : top;
}
