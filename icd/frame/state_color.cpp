// Colour conversions. Colour state that drawing consumes is kept multiplied by the colour scales
// (the colour buffer's component ranges), so the setters scale on the way in and the queries
// unscale on the way out.
#include <string.h>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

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
// takes the four channels at once in SSE registers and clamps them on their bit patterns (at or
// below 0 as integers: 0; above the scale's: the scale), which is the x87 build's clamp. Its callers
// run under NT's MXCSR (the array draws and glFog load it).
#if defined(__x86_64__)
static inline void ClampAndScale4(GlContext *gc, GLfloat *dst, __m128 c) {
  // The limits hold red, blue, green, alpha.
  const __m128 rbga = _mm_loadu_ps(&gc->limits.redScale);
  const __m128 scale = _mm_shuffle_ps(rbga, rbga, _MM_SHUFFLE(3, 1, 2, 0));
  const __m128 f = _mm_mul_ps(c, scale);
  const __m128i bits = _mm_castps_si128(f);
  const __m128 positive = _mm_castsi128_ps(_mm_cmpgt_epi32(bits, _mm_setzero_si128()));
  const __m128 over = _mm_castsi128_ps(_mm_cmpgt_epi32(bits, _mm_castps_si128(scale)));
  const __m128 kept = _mm_and_ps(_mm_andnot_ps(over, positive), f);
  _mm_storeu_ps(dst, _mm_or_ps(kept, _mm_and_ps(over, scale)));
}

// The channels are read one by one: the callers have just stored them one by one from x87
// registers, and a single 16-byte load of four such stores waits until they have reached the cache.
void __glClampAndScaleColor(GlContext *gc, GLfloat *dst, const GLfloat *src) {
  ClampAndScale4(gc, dst, _mm_setr_ps(src[0], src[1], src[2], src[3]));
}

// An array's own floats were not just stored: they load whole (within the element's bytes).
void __glClampAndScaleFloatColor(GlContext *gc, GLfloat *dst, const void *element, GLint size) {
  __m128 c;
  if (size == 4) {
    c = _mm_loadu_ps((const GLfloat *)element);
  } else {
    GLfloat b;
    memcpy(&b, (const GLubyte *)element + 2 * sizeof(GLfloat), sizeof b);
    const __m128 rg = _mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)element));
    c = _mm_movelh_ps(rg, _mm_setr_ps(b, 1.0f, 0.0f, 0.0f));
  }
  ClampAndScale4(gc, dst, c);
}
#else
void __glClampAndScaleColor(GlContext *gc, GLfloat *dst, const GLfloat *src) {
  GLfloat scale[4];
  colorScales(gc, scale);
  for (int i = 0; i < 4; i++) dst[i] = __glClampToScaleBits(src[i] * scale[i], scale[i]);
}

void __glClampAndScaleFloatColor(GlContext *gc, GLfloat *dst, const void *element, GLint size) {
  GLfloat c[4];
  memcpy(c, element, (size_t)size * sizeof(GLfloat));
  if (size == 3) c[3] = 1.0f;
  __glClampAndScaleColor(gc, dst, c);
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
