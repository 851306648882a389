// The 16.16 step that takes a textured span's straight line from one divided coordinate to the
// next n pixels on (1 to 16): the difference of the two coordinates as integers, limited to 32
// bits (which only coordinates of a q near 0 reach), over n, rounded to the nearest, ties to even.
// That is exactly what a division in any precision gives (an integer over a small n is never
// within rounding of a half but at an exact half), and the generated stage divides.
//
// Two forms give it, one for each build's stages: the x86-64 build divides in an SSE register
// (cvtsd2si rounds to nearest, ties to even); the i386 build, whose x87 values reach an integer
// register only through memory, takes the integer quotient, put right by the remainder, and
// for a length that is a power of two, the floor by a shift (no division). A span's last half
// takes two steps, and whether a quotient rounds up is as likely as not: neither form branches on
// it. Both are here so that both builds' tests hold each to the same values; with them the
// rounding to nearest the stages convert their coordinates by.
#pragma once

#include "raster/fast_round.h"

namespace spanstep {

// to - from, held to the 32-bit range.
[[gnu::always_inline]] inline GLint difference(GLint from, GLint to) {
  GLint d;
  if (__builtin_sub_overflow(to, from, &d)) d = to < from ? (GLint)0x80000000u : 0x7FFFFFFF;
  return d;
}

// Rounded to nearest, as __glRoundToInt64: in the x86-64 build from the SSE register the stages
// keep their doubles in (NT's x87 rounding and MXCSR's are both to nearest, ties to even). The
// stages' target pragma leaves __SSE2_MATH__ unset, so __glRoundToInt64 would go through the x87.
[[gnu::always_inline]] inline int64_t roundToInt64(double v) {
#if defined(__x86_64__)
  int64_t n;
  __asm__("cvtsd2si %1, %0" : "=r"(n) : "x"(v));
  return n;
#else
  return __glRoundToInt64(v);
#endif
}

// d / n by a division in double, rounded to nearest under the thread's mode.
[[gnu::always_inline]] inline GLint byDivision(GLint d, GLint n) { return (GLint)roundToInt64((double)d / (double)n); }

// d / n from the integer quotient and remainder: up where twice the remainder passes n, or equals
// it and the quotient is odd (down likewise below zero).
[[gnu::always_inline]] inline GLint byQuotient(GLint d, GLint n) {
  if ((n & (n - 1)) == 0) {
    // The floor by a shift: the rest is then 0 .. n - 1 whatever d's sign.
    const GLint k = __builtin_ctz((GLuint)n);
    const GLint q = d >> k;
    const GLint twice = 2 * (GLint)((GLuint)d - ((GLuint)q << k));  // 0 .. 2n - 2
    return q + ((twice > n) | ((twice == n) & q & 1));
  }
  const GLint q = d / n;
  const GLint twice = 2 * (d - q * n);  // |remainder| < n
  const GLint odd = q & 1;
  return q + ((twice > n) | ((twice == n) & odd)) - ((twice < -n) | ((twice == -n) & odd));
}

// The step from `from` to `to` over n pixels in this build's form.
[[gnu::always_inline]] inline GLint stepOver(GLint from, GLint to, GLint n) {
#if defined(__x86_64__)
  return byDivision(difference(from, to), n);
#else
  return byQuotient(difference(from, to), n);
#endif
}

}  // namespace spanstep
