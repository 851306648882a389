// The polygon offset of a filled triangle, taken the same way by the fixed rasterizer and by the
// chip's general triangle writer: from the triangle's plane on the 1/16 grid both rasterize, and
// added to each vertex's window depth in single precision, as the chip's vertex packets carry it.
// A triangle drawn with offset fill on either path then stores the same depth at every pixel.
#pragma once

#include <stdint.h>

#include "frame/context.h"

// Factor times the larger depth slope (per pixel) of the plane through the grid positions gx, gy
// (1/16 pixels) and window depths z, plus units times the depth buffer's offset unit, limited as
// __glLimitDepthOffset does; in window depth. The order of the three vertices does not matter.
GLfloat __glGridPolygonOffset(const GlContext *gc, const int64_t gx[3], const int64_t gy[3], const GLfloat z[3]);

// Window depth z moved by offset: one single-precision sum, the same bits wherever it is taken.
inline GLfloat __glOffsetDepth(GLfloat z, GLfloat offset) {
  volatile GLfloat sum = z + offset;
  return sum;
}

// A depth word of a walk with the whole-unit offset that its set-up took out added back, held to
// the range of the word.
inline GLuint __glOffsetDepthWord(GLuint z, GLint offset) {
  const long long v = (long long)z + offset;
  return v < 0 ? 0u : (v > 0xFFFFFFFFll ? 0xFFFFFFFFu : (GLuint)v);
}
