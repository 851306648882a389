// Float-to-integer conversions without the compiler's own, which on x87 switches the control word
// to truncation and back around every conversion: fistp rounds under the thread's mode (NT's
// round to nearest), and floor and truncation step back where that rounding went past the value.
#pragma once

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "frame/gltypes.h"

// Rounded to nearest under the thread's rounding mode, as llrint does. Code built for SSE
// arithmetic (the host build's triangle set-up) converts in SSE registers, under MXCSR's mode.
static inline int64_t __glRoundToInt64(GLdouble v) {
#if defined(__SSE2_MATH__) && defined(__x86_64__)
  int64_t n;
  __asm__("cvtsd2si %1, %0" : "=r"(n) : "x"(v));
  return n;
#elif defined(__i386__) || defined(__x86_64__)
  int64_t n;
  __asm__("fistpll %0" : "=m"(n) : "t"(v) : "st");
  return n;
#else
  return llrint(v);
#endif
}

// floor(v) for values within the 64-bit range.
static inline int64_t __glFloorToInt64(GLdouble v) {
#if defined(__SSE2_MATH__) && defined(__x86_64__)
  // Truncation is floor for the usual v >= 0; below zero it steps down where it went up. No
  // conversion back and comparison on the way, as rounding to nearest needs.
  int64_t n;
  __asm__("cvttsd2si %1, %0" : "=r"(n) : "x"(v));
  return v < 0 && (GLdouble)n != v ? n - 1 : n;
#else
  const int64_t n = __glRoundToInt64(v);
  return (GLdouble)n > v ? n - 1 : n;
#endif
}

// (GLint)v: towards zero.
static inline GLint __glTruncToInt(GLfloat v) {
  const int64_t n = __glRoundToInt64(v);
  if (v >= 0) return (GLint)((GLdouble)n > v ? n - 1 : n);
  return (GLint)((GLdouble)n < v ? n + 1 : n);
}

// (int64_t)f, towards zero, for a float within the 64-bit range, from its bits: no conversion
// instruction, so no control-word switch on the x87 and no reload of a stored integer. Past the
// range (and for infinities and NaNs) the x86's integer indefinite, INT64_MIN.
static inline int64_t __glTruncFloatToInt64(GLfloat f) {
  uint32_t bits;
  memcpy(&bits, &f, sizeof bits);
  const int exponent = (int)((bits >> 23) & 0xFF);
  if (exponent < 127) return 0;  // |f| < 1, zeros and denormals included
  if (exponent >= 127 + 63) return INT64_MIN;
  const uint64_t mantissa = (bits & 0x7FFFFFu) | 0x800000u;
  const int shift = exponent - 150;
  const uint64_t magnitude = shift >= 0 ? mantissa << shift : mantissa >> -shift;
  return (bits >> 31) != 0 ? -(int64_t)magnitude : (int64_t)magnitude;
}
