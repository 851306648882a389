// Helpers shared by the state setters, enables and attribute stacks: float tests on bit patterns,
// the begin-mode check and the dirty marking.
#pragma once

#include <string.h>

#include "frame/context.h"


static inline GLuint __glFloatBits(GLfloat f) {
  GLuint u;
  memcpy(&u, &f, sizeof u);
  return u;
}

static inline GLfloat __glBitsToFloat(GLuint u) {
  GLfloat f;
  memcpy(&f, &u, sizeof f);
  return f;
}

// Negative in the value checks: any pattern above -0.0, so -0.0 passes and negative NaNs fail.
static inline bool __glIsNegativeBits(GLfloat f) { return __glFloatBits(f) > 0x80000000u; }

// Clamp to [0, 1] on the bit pattern: negatives (not -0.0), -inf and negative NaNs give 0.0;
// above 1.0, +inf and positive NaNs give 1.0; -0.0 stays -0.0.
static inline GLfloat __glClampUnitBits(GLfloat f) {
  GLuint u = __glFloatBits(f);
  if (u > 0x80000000u) return 0.0f;
  if ((GLint)u > 0x3F800000) return 1.0f;
  return f;
}

// Clamp to [-1, 1] on the bit pattern (glClearAccum).
static inline GLfloat __glClampSignedUnitBits(GLfloat f) {
  GLuint u = __glFloatBits(f);
  if (u > 0xBF800000u) return -1.0f;
  if ((GLint)u > 0x3F800000) return 1.0f;
  return f;
}

// Clamp an already scaled value to [0, scale]: zero and negative patterns give 0, patterns above
// the scale (larger values, +inf, positive NaNs) give the scale.
static inline GLfloat __glClampToScaleBits(GLfloat f, GLfloat scale) {
  GLint v = (GLint)__glFloatBits(f);
  if (v <= 0) return 0.0f;
  if (v > (GLint)__glFloatBits(scale)) return scale;
  return f;
}

// The first check of every setter: between glBegin and glEnd the command only reports an error.
static inline bool __glInsideBegin(GlContext *gc) {
  if (gc->beginMode == BEGIN_MODE_INSIDE) {
    __glSetError(GL_INVALID_OPERATION);
    return true;
  }
  return false;
}

static inline void __glMarkDirty(GlContext *gc, GLuint dirty) {
  gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  gc->dirtyMask |= dirty;
}

static inline GLuint __glStencilValueMask(GlContext *gc) {
  GLint bits = gc->visual.stencilBits;
  return bits >= 16 ? 0xFFFFu : (1u << bits) - 1u;
}

// Full index mask of a colour-index colour buffer: (1 << index bits) - 1.
static inline GLuint __glFullIndexMask(GlContext *gc) {
  GLint bits = gc->visual.indexBits;
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

// Truncation toward zero; values outside the 32-bit range and NaNs give INT_MIN, as the x86
// conversion instructions do, instead of being undefined.
static inline GLint __glTruncToInt(GLfloat f) {
  if (f > -2147483648.0f && f < 2147483648.0f) return (GLint)f;
  return (GLint)0x80000000u;
}

// Truncation toward zero, saturating at the ends of the 32-bit range (NaN gives 0): for positions
// and edges that may lie far off the window, where the side they lie on matters.
static inline GLint __glTruncToIntSat(GLfloat f) {
  if (!(f > -2147483648.0f)) return f != f ? 0 : (GLint)0x80000000u;
  if (!(f < 2147483648.0f)) return 0x7FFFFFFF;
  return (GLint)f;
}

// Rounds an intermediate to single precision: x87 keeps expressions in extended precision, and the
// integer conversions of the colour queries depend on each product being rounded to float.
static inline GLfloat __glToSingle(GLfloat f) {
  volatile GLfloat r = f;
  return r;
}
