// Triangle edges on the 1/16-pixel grid, shared by the fixed rasterizer and the fill walker so
// that both cover exactly the same pixels: window coordinates snapped to the grid, and edge
// walkers set up from exact integer arithmetic on it.
#pragma once

#include <stdint.h>

#include "frame/context.h"
#include "frame/gltypes.h"
#include "raster/fast_round.h"
#include "vertex/vertex.h"

// floor(a / b) for b > 0. Triangles of any sensible size keep both within 32 bits, where the
// division is one instruction rather than a 64-bit library call on i386.
inline int64_t __glFloorDiv(int64_t a, int64_t b) {
  if (a == (int32_t)a && b == (int32_t)b) {
    const int32_t q = (int32_t)a / (int32_t)b, r = (int32_t)a % (int32_t)b;
    return r < 0 ? q - 1 : q;
  }
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The viewport of a y-inverted drawable lowers window y by the subpixel epsilon; the grid takes it
// back, so that a vertex on the grid stays where the application put it. The chip snaps the
// positions it is sent the same way, so its vertices carry this too: both paths then rasterize
// (and take every attribute plane from) the same grid positions.
inline GLfloat __glGridEpsilonY(const GlContext *gc) {
  return gc->drawable.yInverted ? gc->limits.subpixelEpsilon : 0.0f;
}

// A vertex's window x and y in 1/16 pixels from the window bias, rounded down, with the epsilon
// above. Inline: the fixed rasterizer snaps three vertices per triangle, and the conversions
// overlap only when the calls are gone.
inline void __glSnapToGrid(const GlContext *gc, const GlVertex *v, int64_t *gx, int64_t *gy) {
  const GLdouble epsilon = (GLdouble)__glGridEpsilonY(gc);
  *gx = __glFloorToInt64(((GLdouble)v->window[0] - (GLdouble)gc->limits.windowBiasXf) * 16.0);
  *gy = __glFloorToInt64(((GLdouble)v->window[1] - (GLdouble)gc->limits.windowBiasYf + epsilon) * 16.0);
}

// The three vertices' order by grid row: top, middle and bottom, ties in the order given. The
// fixed rasterizer and the fill walker take the same order, so the same long edge and planes.
// As selects: the order of random triangles is random, and a branch on it would be missed half
// the time.
[[gnu::always_inline]] inline void __glSortGridRows(const int64_t gy[3], int *top, int *middle, int *bottom) {
  int t = gy[1] < gy[0] ? 1 : 0, bo = 1 - t;
  const bool thirdOnTop = gy[2] < gy[t];
  int m = thirdOnTop ? t : 2;
  t = thirdOnTop ? 2 : t;
  const bool swapLower = gy[bo] < gy[m];
  const int below = swapLower ? m : bo;
  m = swapLower ? bo : m;
  bo = below;
  *top = t;
  *middle = m;
  *bottom = bo;
}

// One edge from (x0, y0) to (x1, y1), in 1/16 units, sampled first at row `row` (sample y =
// row + 1): integer x and 31-bit fraction, and the two x increments that the carry out of the
// fraction chooses between (bit 31 set after adding errStep selects step[1]). Fractions are
// rounded up: the walked edge never falls below the true one, so a sample exactly on an edge is
// decided by the sampling rule, not by rounding.
struct GridEdge {
  GLint x;
  GLuint err;
  GLint step[2];
  GLuint errStep;
};

namespace grid_edge_detail {

// n / d for (n >> 32) < d: the quotient fits 32 bits, so x86's 64-by-32 divide does it in one
// instruction, where C's 64-bit division is a library call on i386 and a slower divide on x86-64.
inline GLuint divide64By32(uint64_t n, GLuint d) {
#if defined(__i386__) || defined(__x86_64__)
  GLuint q, r;
  __asm__("divl %4" : "=a"(q), "=d"(r) : "a"((GLuint)n), "d"((GLuint)(n >> 32)), "rm"(d) : "cc");
  return q;
#else
  return (GLuint)(n / d);
#endif
}

// ceil(num * 2^31 / den) for 0 <= num < den, kept below 2^31 so that bit 31 stays free.
inline GLuint fraction31(int64_t num, int64_t den) {
  if (num <= 0) return 0;
  if (den < ((int64_t)1 << 31)) {
    // num < den < 2^31: the sum is below den * 2^31, so the quotient is below 2^31.
    return divide64By32(((uint64_t)num << 31) + (uint64_t)den - 1, (GLuint)den);
  }
  // Far-out edges have huge denominators: halve both, rounding the ratio up, until the product
  // fits in 64 bits.
  while (den >= ((int64_t)1 << 31)) {
    num = (num + 1) >> 1;
    den >>= 1;
  }
  int64_t f = ((num << 31) + den - 1) / den;
  return f >= (int64_t)0x80000000LL ? 0x7FFFFFFFu : (GLuint)f;
}

// q = a / b truncated towards zero and the remainder a - q b, in 32 bits when both fit.
inline void truncDiv(int64_t a, int64_t b, int64_t *q, int64_t *rem) {
  if (a == (int32_t)a && b == (int32_t)b) {
    *q = (int32_t)a / (int32_t)b;
    *rem = (int32_t)a % (int32_t)b;
  } else {
    *q = a / b;
    *rem = a - *q * b;
  }
}

#if defined(__x86_64__)
// floor(v / den) and ceil of the remaining fraction times 2^31, for |v| < 2^31 and 0 < den <
// 2^31, from one division: floor((v 2^31 + den - 1) / den) is the whole part times 2^31 plus the
// fraction. One 64-bit divide here costs less than the two 32-bit ones it replaces.
inline void wholeAndFraction(int64_t v, int64_t den, int64_t *whole, GLuint *fraction) {
  const int64_t n = v * ((int64_t)1 << 31) + den - 1;
  int64_t q = n / den;
  if (n % den < 0) q--;
  *whole = q >> 31;
  *fraction = (GLuint)(q & 0x7FFFFFFF);
}
#endif

}  // namespace grid_edge_detail

// Inline: the fixed rasterizer sets up three edges per triangle, and their divisions overlap
// only when the calls are gone.
[[gnu::always_inline]] inline GridEdge __glSetupGridEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                                                         GLint row) {
  using namespace grid_edge_detail;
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
#if defined(__x86_64__)
  const int64_t kSmall = (int64_t)1 << 31;
  if (den < kSmall && num < kSmall && num > -kSmall && 16 * dx < kSmall && 16 * dx > -kSmall) {
    int64_t whole;
    wholeAndFraction(num, den, &whole, &e.err);
    e.x = (GLint)whole;
    GLuint fraction;
    wholeAndFraction(16 * dx, den, &whole, &fraction);  // whole = floor(dx / dy)
    if (dx >= 0) {
      e.step[0] = (GLint)whole;
      e.step[1] = (GLint)whole + 1;
      e.errStep = fraction;
    } else {  // truncated towards zero, as below
      e.step[0] = (GLint)whole + (fraction != 0);
      e.step[1] = e.step[0] - 1;
      e.errStep = fraction ? 0x80000000u + fraction : 0;
    }
    return e;
  }
#endif
  int64_t xi, rest;
  truncDiv(num, den, &xi, &rest);
  if (rest < 0) {  // towards minus infinity
    xi--;
    rest += den;
  }
  e.x = (GLint)xi;
  e.err = fraction31(rest, den);
  // Per row the edge moves dx / dy pixels (16 units of y).
  int64_t q, rem;  // truncated towards zero; rem has the sign of dx, |rem| < den
  truncDiv(16 * dx, den, &q, &rem);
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
