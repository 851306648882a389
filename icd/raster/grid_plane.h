// Attribute planes of a triangle on the 1/16-pixel grid, shared by the fixed rasterizer and the
// fill walker: both take every plane from the snapped corners, start it at the long edge's pixel
// of the first row and step it along that edge with the same rounding, so that a fragment gets
// the same depth (and the same fixed-point colour) whichever path draws it.
//
// Inline: the fixed rasterizer sets up several planes per triangle, and on x86-64 every double
// argument would cross from SSE registers to the x87 stack through memory. Under the thread's
// control word (53-bit precision, round to nearest) the x87 and SSE2 forms give the same bits.
#pragma once

#include <math.h>
#include <stdint.h>

#include "frame/context.h"
#include "raster/depth.h"
#include "raster/fast_round.h"
#include "raster/polygon_offset.h"

// Low 32 bits of a value rounded to nearest: the 16.16 and whole-number conversions.
inline GLint __glGridFixed16(GLdouble v) { return (GLint)(GLuint)(unsigned long long)__glRoundToInt64(v * 65536.0); }
inline GLint __glGridWhole(GLdouble v) { return (GLint)(GLuint)(unsigned long long)__glRoundToInt64(v); }

// Gradients of one attribute over the triangle, and the distance from the top corner to the first
// pixel.
struct GridPlane {
  GLdouble tp, up, vp, wp;  // dy_long / area, dx_mid / area, dx_long / area, dy_mid / area
  GLdouble nx, cy;
  GLint stepLong0;  // the long edge's x step without its carry
  bool rising;      // the long edge's carry moves it right
  GLdouble dx(GLdouble at, GLdouble am, GLdouble ab) const { return tp * (am - at) - wp * (ab - at); }
  GLdouble dy(GLdouble at, GLdouble am, GLdouble ab) const { return up * (ab - at) - vp * (am - at); }
};

// The plane terms of the triangle whose sorted corners differ by these grid amounts (area16 =
// dyLong dxMid - dxLong dyMid, 256 times the doubled area, nonzero), first sampled at pixel xLong
// of row yTop; the top corner at (gxTop, gyTop). Pixels and corners may both be biased or both
// not: only their differences count.
[[gnu::always_inline]] inline GridPlane __glGridPlane(int64_t area16, int64_t dyLong, int64_t dxMid, int64_t dxLong,
                                                      int64_t dyMid, GLint xLong, GLint yTop, int64_t gxTop,
                                                      int64_t gyTop, GLint stepLong0) {
  const GLdouble area = (GLdouble)area16 / 256.0;
  GridPlane p;
  p.tp = ((GLdouble)dyLong / 16.0) / area;
  p.up = ((GLdouble)dxMid / 16.0) / area;
  p.vp = ((GLdouble)dxLong / 16.0) / area;
  p.wp = ((GLdouble)dyMid / 16.0) / area;
  p.nx = (GLdouble)xLong + 1.0 - (GLdouble)gxTop / 16.0;
  p.cy = (GLdouble)yTop + 1.0 - (GLdouble)gyTop / 16.0;
  p.stepLong0 = stepLong0;
  p.rising = dxLong >= 0;
  return p;
}

// 16.16 interpolant: value at the first pixel (plus `offset`), per pixel, row steps (without and
// with the long edge's carry).
[[gnu::always_inline]] inline void __glGridFixedField(const GridPlane &p, GLdouble at, GLdouble am, GLdouble ab,
                                                      GLdouble offset, GLint *row, GLint *perPixel, GLint rowStep[2]) {
  GLdouble ddx = p.dx(at, am, ab), ddy = p.dy(at, am, ab);
  *row = __glGridFixed16(at + p.nx * ddx + p.cy * ddy + offset);
  *perPixel = __glGridFixed16(ddx);
  rowStep[0] = __glGridFixed16(ddy + p.stepLong0 * ddx);
  rowStep[1] = p.rising ? rowStep[0] + *perPixel : rowStep[0] - *perPixel;
}

// The same in 32.32 (value times 2^32 in a 64-bit word), for interpolants that must not drift
// across the widest spans.
inline int64_t __glGridFixed32(GLdouble v) { return __glRoundToInt64(v * 4294967296.0); }
[[gnu::always_inline]] inline void __glGridWideField(const GridPlane &p, GLdouble at, GLdouble am, GLdouble ab,
                                                     int64_t *row, int64_t *perPixel, int64_t rowStep[2]) {
  GLdouble ddx = p.dx(at, am, ab), ddy = p.dy(at, am, ab);
  *row = __glGridFixed32(at + p.nx * ddx + p.cy * ddy);
  *perPixel = __glGridFixed32(ddx);
  rowStep[0] = __glGridFixed32(ddy + p.stepLong0 * ddx);
  const uint64_t step = (uint64_t)rowStep[0], pixel = (uint64_t)*perPixel;
  rowStep[1] = (int64_t)(p.rising ? step + pixel : step - pixel);
}

// The same in single precision; perRow (when asked) takes the plain y gradient.
inline void __glGridFloatField(const GridPlane &p, GLdouble at, GLdouble am, GLdouble ab, GLfloat *row,
                               GLfloat *perPixel, GLfloat rowStep[2], GLfloat *perRow) {
  GLdouble ddx = p.dx(at, am, ab), ddy = p.dy(at, am, ab);
  *row = (GLfloat)(at + p.nx * ddx + p.cy * ddy);
  *perPixel = (GLfloat)ddx;
  rowStep[0] = (GLfloat)(ddy + p.stepLong0 * ddx);
  rowStep[1] = p.rising ? rowStep[0] + *perPixel : rowStep[0] - *perPixel;
  if (perRow) *perRow = (GLfloat)ddy;
}

// Depth in whole units of the depth buffer: the first pixel's word, the per-pixel and row steps
// (32-bit words that wrap by design: steep depth in a small window takes a sum past the signed
// range), and with polygon offset fill the stored-unit amount that the depth test adds back to
// each word, held to the range (__glOffsetDepthWord).
struct GridDepth {
  GLuint zRow;
  GLint zDx;
  GLint zRowStep[2];
  GLint zOffset;
};

// From the window depths of the top, middle and bottom corner; with offsetFill, each moved by
// `offset` (__glGridPolygonOffset's) as the chip's vertex packets move it.
[[gnu::always_inline]] inline GridDepth __glGridDepth(const GlContext *gc, const GridPlane &p, GLfloat zTop,
                                                      GLfloat zMiddle, GLfloat zBottom, bool offsetFill,
                                                      GLfloat offset) {
  const GLfloat depthFactor = __glDepthFactor(gc);
  if (offsetFill) {
    zTop = __glOffsetDepth(zTop, offset);
    zMiddle = __glOffsetDepth(zMiddle, offset);
    zBottom = __glOffsetDepth(zBottom, offset);
  }
  const GLfloat zt = zTop * depthFactor, zm = zMiddle * depthFactor, zb = zBottom * depthFactor;
  GLdouble ddx = p.dx(zt, zm, zb);
  GLdouble ddy = p.dy(zt, zm, zb);
  // Half a unit for the whole-unit rounding and half a stored step (the generated set-up adds
  // the same sum as one constant).
  const BufferObject *db = &gc->buffers.depthBuffer;
  const GLdouble half = 0.5 + (GLdouble)__glDepthHalfStep(db);
  GLdouble start = zt + p.nx * ddx + p.cy * ddy + half;
  GridDepth d;
  d.zOffset = 0;
  if (offsetFill) {
    // The moved depths may leave the range, where they are held to its ends. A triangle moved
    // wholly past one end is that end throughout; otherwise its depths (which lie between the
    // corners') are centred in the word, and zOffset takes the rest back in stored steps.
    const GLdouble step = (GLdouble)(1u << (db->depthShift & 31));
    const GLdouble unit = (GLdouble)__glDepthUnit(db);
    const GLdouble lo = fmin(zt, fmin(zm, zb)) + half, hi = fmax(zt, fmax(zm, zb)) + half;
    if (hi < 0.0 || lo >= unit * step) {
      d.zOffset = hi < 0.0 ? 0 : (GLint)__glDepthUnit(db);
      start = ddx = ddy = 0.0;
    } else {
      const GLdouble wordUnit = (GLdouble)(1u << __glOffsetWordHalving(db));
      GLdouble z = floor(((lo + hi) * 0.5 - 2147483648.0 * wordUnit) / step);
      if (z > 2147483647.0) z = 2147483647.0;
      if (z < -2147483648.0) z = -2147483648.0;
      d.zOffset = (GLint)z;
      start = (start - z * step) / wordUnit;
      ddx /= wordUnit;
      ddy /= wordUnit;
    }
  }
  d.zRow = (GLuint)__glGridWhole(start);
  d.zDx = __glGridWhole(ddx);
  d.zRowStep[0] = __glGridWhole(ddy + p.stepLong0 * ddx);
  const GLuint rowStep = (GLuint)d.zRowStep[0], zDx = (GLuint)d.zDx;
  d.zRowStep[1] = (GLint)(p.rising ? rowStep + zDx : rowStep - zDx);
  return d;
}
