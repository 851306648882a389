// Colour conversions. Colour state that drawing consumes is kept multiplied by the colour scales
// (the colour buffer's component ranges), so the setters scale on the way in and the queries
// unscale on the way out.
#include <string.h>

#include "frame/state.h"
#include "frame/state_util.h"

static void colorScales(GlContext *gc, GLfloat scale[4]) {
  scale[0] = gc->limits.redScale;
  scale[1] = gc->limits.greenScale;
  scale[2] = gc->limits.blueScale;
  scale[3] = gc->limits.alphaScale;
}

static void inverseColorScales(GlContext *gc, GLfloat inv[4]) {
  inv[0] = gc->limits.invRedScale;
  inv[1] = gc->limits.invGreenScale;
  inv[2] = gc->limits.invBlueScale;
  inv[3] = gc->limits.invAlphaScale;
}

// (2c + 1) / (2^32 - 1): maps the whole signed 32-bit range onto [-1, 1].
static GLfloat intToUnit(GlContext *gc, GLint c) {
  return (GLfloat)((2.0 * (GLdouble)c + 1.0) * (GLdouble)gc->constants.uintInvScale);
}

void __glScaleColor(GlContext *gc, GLfloat *dst, const GLfloat *src) {
  GLfloat scale[4];
  colorScales(gc, scale);
  for (int i = 0; i < 4; i++) dst[i] = src[i] * scale[i];
}

// Every vertex colour of an array passes here. A product of two floats is exact in x87's
// registers, so rounding it once to float gives what SSE's single multiply gives: the x86-64 build
// keeps the channels in SSE registers instead of storing each product to test its bits. (Its
// helpers would not inline across the arithmetic switch, hence the bit test written out.) The
// channels are read one by one: the callers have just stored them one by one from x87 registers,
// and a single 16-byte load of four such stores waits until they have reached the cache.
#if defined(__x86_64__)
__attribute__((target("fpmath=sse"), optimize("no-tree-vectorize")))
void __glClampAndScaleColor(GlContext *gc, GLfloat *dst, const GLfloat *src) {
  const GLfloat scale[4] = {gc->limits.redScale, gc->limits.greenScale, gc->limits.blueScale,
                            gc->limits.alphaScale};
  for (int i = 0; i < 4; i++) {
    const GLfloat f = src[i] * scale[i];
    GLint bits, max;
    memcpy(&bits, &f, sizeof bits);
    memcpy(&max, &scale[i], sizeof max);
    dst[i] = bits <= 0 ? 0.0f : (bits > max ? scale[i] : f);
  }
}
#else
void __glClampAndScaleColor(GlContext *gc, GLfloat *dst, const GLfloat *src) {
  GLfloat scale[4];
  colorScales(gc, scale);
  for (int i = 0; i < 4; i++) dst[i] = __glClampToScaleBits(src[i] * scale[i], scale[i]);
}
#endif

void __glClampColor(GlContext *gc, GLfloat *dst, const GLfloat *src) {
  (void)gc;
  for (int i = 0; i < 4; i++) dst[i] = __glClampUnitBits(src[i]);
}

void __glClampScaledColor(GlContext *gc, GLfloat *dst, const GLfloat *src) {
  GLfloat scale[4];
  colorScales(gc, scale);
  for (int i = 0; i < 4; i++) dst[i] = __glClampToScaleBits(src[i], scale[i]);
}

void __glScaleIntColor(GlContext *gc, GLfloat *dst, const GLint *src) {
  GLfloat scale[4];
  colorScales(gc, scale);
  for (int i = 0; i < 4; i++) dst[i] = intToUnit(gc, src[i]) * scale[i];
}

void __glClampAndScaleIntColor(GlContext *gc, GLfloat *dst, const GLint *src) {
  GLfloat scale[4];
  colorScales(gc, scale);
  for (int i = 0; i < 4; i++) dst[i] = __glClampToScaleBits(intToUnit(gc, src[i]) * scale[i], scale[i]);
}

void __glScaleIntColorClamp(GlContext *gc, GLfloat *dst, const GLint *src) {
  for (int i = 0; i < 4; i++) dst[i] = __glClampUnitBits(intToUnit(gc, src[i]));
}

void __glUnscaleColor(GlContext *gc, GLfloat *dst, const GLfloat *src) {
  GLfloat inv[4];
  inverseColorScales(gc, inv);
  for (int i = 0; i < 4; i++) dst[i] = src[i] * inv[i];
}

void __glUnscaleColorInt(GlContext *gc, GLint *dst, const GLfloat *src) {
  GLfloat inv[4];
  inverseColorScales(gc, inv);
  for (int i = 0; i < 4; i++) {
    // Colours above full intensity (unclamped light colours) saturate instead of overflowing.
    GLfloat unit = __glToSingle(src[i] * inv[i]);
    GLdouble v = __builtin_floor((GLdouble)__glToSingle(unit * gc->constants.uintScale) * 0.5);
    if (v >= 2147483647.0) {
      dst[i] = 0x7FFFFFFF;
    } else if (v >= -2147483648.0) {
      dst[i] = (GLint)v;
    } else {
      dst[i] = (GLint)0x80000000u;  // below the range, or NaN
    }
  }
}

void __glClampToScale(GlContext *gc, GLfloat *dst, const GLfloat *src) {
  GLfloat scale[4];
  colorScales(gc, scale);
  for (int i = 0; i < 4; i++) {
    if ((GLint)__glFloatBits(src[i]) <= 0) {
      dst[i] = 0.0f;
    } else {
      dst[i] = src[i] < scale[i] ? src[i] : scale[i];
    }
  }
}
