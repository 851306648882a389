// The sampling chain of the texture in use: magnification or minification, the level (or pair of
// levels) of a mipmap, and the nearest or linear filter within a level with its wrap modes.
//
// Coordinates arrive from interpolation and a division by q: they may be infinite or NaN. Every
// float-to-integer conversion here goes through a defined form (out-of-range and NaN values give
// INT_MIN, which the wrap masks and clamps turn into a valid texel; blended components are
// clamped to a byte), never through a bare cast.
#include <math.h>

#include "frame/context.h"
#include "frame/state_util.h"
#include "raster/sse_rounded.h"
#include "raster/texture_sample.h"

namespace {

TextureObject *inUse(GlContext *gc) { return gc->textureUnits.textureInUse; }

// Which texel components the base format defines: the blends write only those.
struct Components {
  bool c[4];
};

Components componentsOf(GLenum base) {
  switch (base) {
    case GL_ALPHA: return {{false, false, false, true}};
    case GL_RGB: return {{true, true, true, false}};
    case GL_RGBA: return {{true, true, true, true}};
    case GL_LUMINANCE:
    case GL_INTENSITY: return {{true, false, false, false}};
    case GL_LUMINANCE_ALPHA: return {{true, false, false, true}};
    default: return {{false, false, false, false}};
  }
}

// A blended component, rounded to the nearest byte and kept within a byte when the weights were
// not finite. The single-precision weights need not add up to exactly 1, so a truncated sum of a
// texture of one colour would come back a level low wherever they fall short. The sum plus one
// half is truncated by a conversion under the thread's rounding mode, stepped back where that
// went up (it is positive): the compiler's own truncation loads another control word and back.
inline GLubyte toByte(long double v) {
  if (!(v > 0.0L)) return 0;
  if (v >= 254.5L) return 255;
  const long double h = v + 0.5L;
  long long n;
  __asm__("fistpll %0" : "=m"(n) : "t"(h) : "st");
  return (GLubyte)((long double)n > h ? n - 1 : n);
}

GLint wrapRepeat(GLint i, GLint size) { return (GLint)((GLuint)i & (GLuint)(size - 1)); }

GLint clampIndex(GLint i, GLint size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }

// floor(f) as an integer, INT_MIN where it is not within the 32-bit range or f is not a number
// (what __glTruncToInt gives for floorf(f)), taken from the float's bits: the x87 floor loads a
// control word that rounds down and the one before again, at every pixel's every axis.
__GL_SSE_ROUNDED
[[gnu::always_inline]] inline GLint floorIndex(GLfloat f) {
  const GLuint bits = __glFloatBits(f), magnitude = bits & 0x7FFFFFFFu;
  if (magnitude >= 0x4F000000u) return (GLint)0x80000000u;  // 2^31 and beyond, infinities, NaNs
  if (magnitude < 0x3F800000u) return bits > 0x80000000u ? -1 : 0;  // below 1: -0 floors to 0
  const GLint shift = 150 - (GLint)(magnitude >> 23);  // the bits below the point: 23 - exponent
  const GLuint mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
  const GLuint whole = shift > 0 ? mantissa >> shift : mantissa << -shift;
  const bool fraction = shift > 0 && (mantissa & ((1u << shift) - 1)) != 0;
  return (bits >> 31) ? -(GLint)whole - (fraction ? 1 : 0) : (GLint)whole;
}

// floorf(f) from its floorIndex: the integer, a float exactly (f without its fraction), where it
// is in range; f itself where it is not (whole already, infinite or NaN), and at -2^31.
__GL_SSE_ROUNDED
[[gnu::always_inline]] inline GLfloat floorOf(GLfloat f, GLint index) {
  return index == (GLint)0x80000000u ? f : (GLfloat)index;
}

// The texel whose square holds the coordinate: the floor, so that a coordinate a little below 0
// lies in the last texel of a repeating level. Truncation would read texel 0 for the whole square
// below it, and every texel of the negative side one off.
__GL_SSE_ROUNDED
GLint nearestIndex(GLfloat coord) { return floorIndex(coord); }

// The nearest texel on a clamped axis. Past the 32-bit range the floor is INT_MIN whichever side
// the coordinate lies on: a positive one (or +infinity) is beyond the last texel, not the first.
// NaN stays at texel 0.
__GL_SSE_ROUNDED
[[gnu::always_inline]] inline GLint clampedNearest(GLfloat coord, GLint size) {
  const GLint i = floorIndex(coord);
  if (__builtin_expect(i == (GLint)0x80000000u, 0)) return coord > 0.0f ? size - 1 : 0;
  return clampIndex(i, size);
}

// One axis of the linear filter: the two indexes and the weight of the second.
__GL_SSE_ROUNDED
void linearAxis(GLenum wrap, GLfloat coord, GLint size, GLint *i0, GLint *i1, GLfloat *alpha) {
  if (wrap == GL_CLAMP) {
    // A negative coordinate (but not -0) becomes 0; NaN too.
    if (!(coord >= 0.0f) && __glFloatBits(coord) != 0x80000000u) coord = 0.0f;
    if (coord > (GLfloat)size) coord = (GLfloat)size;
  }
  volatile GLfloat u = coord - 0.5f;
  const GLint base = floorIndex(u);
  *alpha = u - floorOf(u, base);
  if (wrap == GL_CLAMP) {
    *i0 = base;
    *i1 = base + 1;
  } else {
    *i0 = wrapRepeat(base, size);
    *i1 = wrapRepeat(base + 1, size);
  }
}

// Every value here is a long double or converts to one exactly, and a long double's store loses
// nothing: the store and reload after each operation that -ffloat-store puts in would change no
// bit, only the time, and the filters call this for every component of every texel.
__attribute__((optimize("no-float-store"), noinline))
void blendTexels(const Components &k, const GLubyte (*texels)[4], const GLfloat *weights, int count,
                 GLubyte out[4]) {
  for (int c = 0; c < 4; c++) {
    if (!k.c[c]) continue;
    long double sum = 0.0L;
    for (int n = 0; n < count; n++) sum += (long double)texels[n][c] * (long double)weights[n];
    out[c] = toByte(sum);
  }
}

__GL_SSE_ROUNDED
void filterLevel(TexFilterProc filter, TextureObject *tex, GLint d, GLfloat s, GLfloat t, GLubyte texel[4]) {
  TextureLevel *l = tex->levels[d];
  filter(tex, l, s * l->widthF, t * l->heightF, texel);
}

TexFilterProc linearOf(const TextureObject *tex) { return (TexFilterProc)tex->linearProc; }
TexFilterProc nearestOf(const TextureObject *tex) { return (TexFilterProc)tex->nearestProc; }

__GL_SSE_ROUNDED
void mipNearest(TexFilterProc filter, TextureObject *tex, GLfloat lambda, GLfloat s, GLfloat t, GLubyte texel[4]) {
  GLint d = 0;
  // Negative lambda compares as its bit pattern: above 0.5's pattern, so it takes level 0 too.
  if (lambda > 0.5f) {
    d = __glTruncToInt(lambda + 0.49994999f);
    if (d > tex->maxLevel || d < 0) d = tex->maxLevel;
  }
  filterLevel(filter, tex, d, s, t, texel);
}

__GL_SSE_ROUNDED
void mipLinear(TexFilterProc filter, TextureObject *tex, GLfloat lambda, GLfloat s, GLfloat t, GLubyte texel[4]) {
  const GLint d = __glTruncToInt(lambda);
  if (d < -1 || d >= tex->maxLevel || d == (GLint)0x80000000u) {
    filterLevel(filter, tex, tex->maxLevel, s, t, texel);
    return;
  }
  GLubyte pair[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  filterLevel(filter, tex, d + 1, s, t, pair[0]);
  filterLevel(filter, tex, d < 0 ? 0 : d, s, t, pair[1]);
  const volatile GLfloat f = lambda - floorOf(lambda, floorIndex(lambda));
  const GLfloat weights[2] = {f, 1.0f - f};
  blendTexels(componentsOf(tex->pickedBaseFormat), pair, weights, 2, texel);
}

void applyEnv(GlContext *gc, TextureObject *tex, GLfloat color[4], const GLubyte texel[4]) {
  TexEnvProc env = (TexEnvProc)tex->envProc;
  if (env) env(gc, color, texel);
}

}  // namespace

GLfloat __glTexLambda(GLfloat rho2) {
  if ((__glFloatBits(rho2) & 0x7FFFFFFFu) == 0) return 0.0f;
  const GLint n = __glTruncToInt(rho2);
  GLint e = 0;
  for (GLint v = n; v > 1; v >>= 1) e++;
  const GLfloat m = (GLfloat)(1u << e);
  return ((GLfloat)e + (rho2 - m) / m) * 0.5f;
}

void __glTexMagOnly(GlContext *gc, GLfloat color[4], GLfloat s, GLfloat t, GLfloat) {
  TextureObject *tex = inUse(gc);
  if (!tex) return;
  GLubyte texel[4] = {0, 0, 0, 0};
  ((TexLevelSampler)tex->magProc)(tex, 0.0f, s, t, texel);
  applyEnv(gc, tex, color, texel);
}

void __glTexMinMagByLambda(GlContext *gc, GLfloat color[4], GLfloat s, GLfloat t, GLfloat rho2) {
  TextureObject *tex = inUse(gc);
  if (!tex) return;
  GLubyte texel[4] = {0, 0, 0, 0};
  TexLevelSampler sampler = (TexLevelSampler)(tex->minMagSwitch >= rho2 ? tex->magProc : tex->minProc);
  sampler(tex, 0.0f, s, t, texel);
  applyEnv(gc, tex, color, texel);
}

void __glTexMinMagByRho(GlContext *gc, GLfloat color[4], GLfloat s, GLfloat t, GLfloat rho2) {
  TextureObject *tex = inUse(gc);
  if (!tex) return;
  GLubyte texel[4] = {0, 0, 0, 0};
  if (tex->minMagSwitch >= rho2)
    ((TexLevelSampler)tex->magProc)(tex, rho2, s, t, texel);
  else
    ((TexLevelSampler)tex->minProc)(tex, __glTexLambda(rho2), s, t, texel);
  applyEnv(gc, tex, color, texel);
}

__GL_SSE_ROUNDED
void __glTexSampleScaledA(TextureObject *tex, GLfloat, GLfloat s, GLfloat t, GLubyte texel[4]) {
  filterLevel(linearOf(tex), tex, 0, s, t, texel);
}
__GL_SSE_ROUNDED
void __glTexSampleScaledB(TextureObject *tex, GLfloat, GLfloat s, GLfloat t, GLubyte texel[4]) {
  filterLevel(nearestOf(tex), tex, 0, s, t, texel);
}
__GL_SSE_ROUNDED
void __glTexMipNearestA(TextureObject *tex, GLfloat lambda, GLfloat s, GLfloat t, GLubyte texel[4]) {
  mipNearest(linearOf(tex), tex, lambda, s, t, texel);
}
__GL_SSE_ROUNDED
void __glTexMipNearestB(TextureObject *tex, GLfloat lambda, GLfloat s, GLfloat t, GLubyte texel[4]) {
  mipNearest(nearestOf(tex), tex, lambda, s, t, texel);
}
__GL_SSE_ROUNDED
void __glTexMipLinearA(TextureObject *tex, GLfloat lambda, GLfloat s, GLfloat t, GLubyte texel[4]) {
  mipLinear(linearOf(tex), tex, lambda, s, t, texel);
}
__GL_SSE_ROUNDED
void __glTexMipLinearB(TextureObject *tex, GLfloat lambda, GLfloat s, GLfloat t, GLubyte texel[4]) {
  mipLinear(nearestOf(tex), tex, lambda, s, t, texel);
}

__GL_SSE_ROUNDED
void __glTexNearest1D(TextureObject *tex, TextureLevel *l, GLfloat s, GLfloat, GLubyte texel[4]) {
  const GLint i = tex->wrapS == GL_CLAMP ? clampedNearest(s, l->width0) : wrapRepeat(nearestIndex(s), l->width0);
  l->fetch(l, tex, nullptr, 0, i, texel);
}

__GL_SSE_ROUNDED
void __glTexNearest2D(TextureObject *tex, TextureLevel *l, GLfloat s, GLfloat t, GLubyte texel[4]) {
  const GLint i = tex->wrapS == GL_CLAMP ? clampedNearest(s, l->width0) : wrapRepeat(nearestIndex(s), l->width0);
  const GLint j = tex->wrapT == GL_CLAMP ? clampedNearest(t, l->height0) : wrapRepeat(nearestIndex(t), l->height0);
  l->fetch(l, tex, nullptr, j, i, texel);
}

__GL_SSE_ROUNDED
void __glTexLinear1D(TextureObject *tex, TextureLevel *l, GLfloat s, GLfloat, GLubyte texel[4]) {
  GLint i0, i1;
  GLfloat alpha;
  linearAxis(tex->wrapS, s, l->width0, &i0, &i1, &alpha);
  GLubyte texels[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  l->fetch(l, tex, nullptr, 0, i0, texels[0]);
  l->fetch(l, tex, nullptr, 0, i1, texels[1]);
  const volatile GLfloat w0 = 1.0f - alpha;
  const GLfloat weights[2] = {w0, alpha};
  blendTexels(componentsOf(tex->pickedBaseFormat), texels, weights, 2, texel);
}

__GL_SSE_ROUNDED
void __glTexLinear2D(TextureObject *tex, TextureLevel *l, GLfloat s, GLfloat t, GLubyte texel[4]) {
  GLint i0, i1, j0, j1;
  GLfloat alpha, beta;
  linearAxis(tex->wrapS, s, l->width0, &i0, &i1, &alpha);
  linearAxis(tex->wrapT, t, l->height0, &j0, &j1, &beta);
  GLubyte texels[4][4] = {};
  l->fetch(l, tex, nullptr, j0, i0, texels[0]);
  l->fetch(l, tex, nullptr, j0, i1, texels[1]);
  l->fetch(l, tex, nullptr, j1, i0, texels[2]);
  l->fetch(l, tex, nullptr, j1, i1, texels[3]);
  volatile GLfloat w[4];
  w[0] = (1.0f - alpha) * (1.0f - beta);
  w[1] = alpha * (1.0f - beta);
  w[2] = (1.0f - alpha) * beta;
  w[3] = alpha * beta;
  const GLfloat weights[4] = {w[0], w[1], w[2], w[3]};
  blendTexels(componentsOf(tex->pickedBaseFormat), texels, weights, 4, texel);
}
