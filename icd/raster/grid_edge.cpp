// Grid snapping and exact edge set-up for the triangle rasterizers.
#include "raster/grid_edge.h"

#include <math.h>

#include "frame/context.h"
#include "raster/fast_round.h"

int64_t __glFloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

void __glSnapToGrid(const GlContext *gc, const GlVertex *v, int64_t *gx, int64_t *gy) {
  const GLdouble epsilon = gc->drawable.yInverted ? (GLdouble)gc->limits.subpixelEpsilon : 0.0;
  *gx = __glFloorToInt64(((GLdouble)v->window[0] - (GLdouble)gc->limits.windowBiasXf) * 16.0);
  *gy = __glFloorToInt64(((GLdouble)v->window[1] - (GLdouble)gc->limits.windowBiasYf + epsilon) * 16.0);
}

// ceil(num * 2^31 / den) for 0 <= num < den, kept below 2^31 so that bit 31 stays free.
static GLuint fraction31(int64_t num, int64_t den) {
  if (num <= 0) return 0;
  // Far-out edges have huge denominators: halve both, rounding the ratio up, until the product
  // fits in 64 bits.
  while (den >= ((int64_t)1 << 31)) {
    num = (num + 1) >> 1;
    den >>= 1;
  }
  int64_t f = ((num << 31) + den - 1) / den;
  return f >= (int64_t)0x80000000LL ? 0x7FFFFFFFu : (GLuint)f;
}

GridEdge __glSetupGridEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1, GLint row) {
  GridEdge e = {};
  int64_t dy = y1 - y0, dx = x1 - x0;
  if (dy <= 0) {  // no row of this edge is walked; only the start matters
    e.x = (GLint)__glFloorDiv(x0, 16);
    return e;
  }
  // x at the sample = (x0 * dy + (ys - y0) * dx) / (16 dy), ys the sample row in 1/16 units.
  int64_t ys = ((int64_t)row + 1) * 16;
  int64_t den = 16 * dy;
  int64_t num = x0 * dy + (ys - y0) * dx;
  int64_t xi = __glFloorDiv(num, den);
  e.x = (GLint)xi;
  e.err = fraction31(num - xi * den, den);
  // Per row the edge moves dx / dy pixels (16 units of y).
  int64_t q = (16 * dx) / den;  // truncated towards zero
  int64_t rem = 16 * dx - q * den;  // sign of dx, |rem| < den
  e.step[0] = (GLint)q;
  if (rem >= 0 && dx >= 0) {
    e.step[1] = (GLint)q + 1;
    e.errStep = fraction31(rem, den);
  } else {
    // Falling slope: the fraction 1 + r with bit 31 set, so that a carry out of the sum means
    // "no borrow" and bit 31 surviving means "borrow": step q - 1.
    e.step[1] = (GLint)q - 1;
    e.errStep = rem == 0 ? 0 : 0x80000000u + fraction31(den + rem, den);
  }
  return e;
}
