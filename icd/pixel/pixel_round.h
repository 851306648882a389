// Rounding of the float arguments of the pixel setters. The sums are formed in double, as the x87
// forms them in extended precision, so that a value just below a half does not round up.
#pragma once

#include <math.h>
#include <stdint.h>

#include "frame/gltypes.h"

// Truncation toward zero; out-of-range values and NaNs give INT_MIN, as the x86 conversion does.
static inline GLint __glPxTruncDouble(double d) {
  if (d > -2147483649.0 && d < 2147483648.0) return (GLint)d;
  return (GLint)0x80000000u;
}

// An index's integer part, truncated toward zero, as a 64-bit integer: indices may carry bits
// above 32 (an unpacked 32-bit index keeps the ones a right shift brings down). NaNs and values
// beyond the 64-bit range give 0, so they keep no bits under any mask.
static inline int64_t __glPxIndexWhole(GLfloat v) {
  const double t = trunc((double)v);
  if (!(fabs(t) < 4.0e18)) return 0;
  return (int64_t)t;
}

// Half away from zero, the direction chosen by `positive` (a zero of either sign counts as the
// caller decides).
static inline GLint __glPxRoundHalfAway(double d, bool positive) {
  return __glPxTruncDouble(positive ? d + 0.5 : d - 0.5);
}
