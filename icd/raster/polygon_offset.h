// The polygon offset of a filled triangle, taken the same way by the fixed rasterizer and by the
// chip's general triangle writer: from the triangle's plane on the 1/16 grid both rasterize, and
// added to each vertex's window depth in single precision, as the chip's vertex packets carry it.
// A triangle drawn with offset fill on either path then stores the same depth at every pixel.
#pragma once

#include <stdint.h>

#include "frame/context.h"
#include "raster/depth.h"

// Factor times the larger depth slope (per pixel) of the plane through the grid positions gx, gy
// (1/16 pixels) and window depths z, plus units times the depth buffer's offset unit, limited as
// __glLimitDepthOffset does; in window depth. The order of the three vertices does not matter.
GLfloat __glGridPolygonOffset(const GlContext *gc, const int64_t gx[3], const int64_t gy[3], const GLfloat z[3]);

// Window depth z moved by offset: one single-precision sum, the same bits wherever it is taken.
inline GLfloat __glOffsetDepth(GLfloat z, GLfloat offset) {
  volatile GLfloat sum = z + offset;
  return sum;
}

// The offset window depth of an outline's vertex (the point and line polygon modes) held to the
// window's depth range, as GL lets an implementation hold the vertex depths of offset points and
// lines: every depth the lines and points interpolate between two held ends stays in the range,
// so no conversion to the buffer's units wraps. A NaN depth passes as it came.
inline GLfloat __glHeldOffsetDepth(const GlContext *gc, GLfloat z, GLfloat offset) {
  const GLfloat sum = __glOffsetDepth(z, offset);
  if (sum < 0.0f) return 0.0f;
  if (sum > gc->limits.depthScale) return gc->limits.depthScale;
  return sum;
}

// Polygon offset fill hands the depth test each pixel's offset depth as a 32-bit walk word and a
// triangle's zOffset in stored units:
//   stored value = clamp((word >> __glOffsetWordShift) + zOffset, 0, the largest stored depth).
// The set-up centres the triangle's moved depths in the word, which holds them in units of
// 2^__glOffsetWordHalving: halved where the buffer's range takes more than half the word (16
// bits), so that the spread of any triangle's depths, at most the range, leaves a quarter of the
// word either side for the walk's rounding; the offset's reach past the range then lies wholly in
// zOffset, which in stored units stays far inside its 32 bits.
inline GLuint __glOffsetWordHalving(const BufferObject *db) {
  return db->depthScale > 0x80000000u && (db->depthShift & 31) > 0 ? 1 : 0;
}
inline GLuint __glOffsetWordShift(const BufferObject *db) {
  return (db->depthShift & 31) - __glOffsetWordHalving(db);
}

// The stored value of one walk word (shift and unit: __glOffsetWordShift and __glDepthUnit of the
// buffer), without the epoch.
inline GLuint __glOffsetDepthWord(GLuint word, GLint offset, GLuint shift, GLuint unit) {
  const long long v = (long long)(word >> shift) + offset;
  return v < 0 ? 0u : (v > (long long)unit ? unit : (GLuint)v);
}

// The offset in window depth as the buffer's words run: while the 24-bit format stores depths
// mirrored, window depth is 1 - depth and an offset away from the viewer lowers it.
inline GLdouble __glOffsetAsStored(const GlContext *gc, GLdouble offset) {
  return gc->buffers.depthBuffer.depthInverted ? -offset : offset;
}
