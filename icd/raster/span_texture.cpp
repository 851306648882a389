// The fast path's textured span stages and their texel samplers: per 32-pixel group, the texture
// coordinates of each covered pixel (affine, or perspective-correct in halves of 16 pixels), the
// choice between magnification and minification and the level of detail, and the texel written
// packed into the record's texel buffer for the colour and final stages.
//
// Coordinates are 16.16 fixed point. The perspective divisions are guarded: a q at or below the
// smallest normal magnitude gives coordinates 0 rather than infinities, and every conversion to
// 16.16 saturates (NaN gives 0) instead of relying on an undefined float-to-integer cast.
#include <math.h>
#include <string.h>

#include "raster/spanrec.h"

namespace {

typedef void (*TexelSampler)(TextureObject *tex, GLint levelOrLambda, GLint s, GLint t, GLubyte texel[4]);

GLint toFixed(double v) {
  const double f = v * 65536.0;
  if (!(f == f)) return 0;
  if (f >= 2147483647.0) return 0x7FFFFFFF;
  if (f <= -2147483648.0) return (GLint)0x80000000u;
  return (GLint)lrint(f);
}

GLint shiftLeft(GLint v, GLint n) { return (GLint)((GLuint)v << n); }

void fetch(TextureObject *tex, TextureLevel *l, GLint row, GLint column, GLubyte texel[4]) {
  l->fetch(l, tex, nullptr, row, column, texel);
}

void nearestOf(TextureObject *tex, TextureLevel *l, GLint s, GLint t, GLubyte texel[4]) {
  GLint i = s >> 16, j = t >> 16;
  const GLint w = l->width0, h = l->height0;
  i = tex->wrapS == GL_REPEAT ? (i & (w - 1)) : (s < 0 ? 0 : (i >= w ? w - 1 : i));
  j = tex->wrapT == GL_REPEAT ? (j & (h - 1)) : (t < 0 ? 0 : (j >= h ? h - 1 : j));
  fetch(tex, l, j, i, texel);
}

// One axis of the bilinear filter: the two indexes and the weight of the second as a byte.
void linearAxis(GLenum wrap, GLint s, GLint size, GLint *i0, GLint *i1, GLint *a) {
  if (wrap != GL_REPEAT) {
    const long long max = (long long)size << 16;
    if (s < 0) s = 0;
    if (s > max) s = (GLint)max;
  }
  const GLint u = (GLint)((long long)s - 0x8000);
  *a = (u >> 8) & 0xFF;
  if (wrap == GL_REPEAT) {
    *i0 = (u >> 16) & (size - 1);
    *i1 = (*i0 + 1) & (size - 1);
  } else {
    *i0 = u >> 16;
    *i1 = *i0 + 1;
  }
}

void linearOf(TextureObject *tex, TextureLevel *l, GLint s, GLint t, GLubyte texel[4]) {
  GLint i0, i1, j0, j1, a, b;
  linearAxis(tex->wrapS, s, l->width0, &i0, &i1, &a);
  linearAxis(tex->wrapT, t, l->height0, &j0, &j1, &b);
  GLubyte c[4][4] = {};
  fetch(tex, l, j0, i0, c[0]);
  fetch(tex, l, j0, i1, c[1]);
  fetch(tex, l, j1, i0, c[2]);
  fetch(tex, l, j1, i1, c[3]);
  // The four weights sum to exactly 255 (the last by subtraction) and the sum of the products is
  // rounded once: four rounded-down products would lose up to three steps, so that even a texture
  // of one colour came back darker.
  const GLint w10 = (a * (255 - b) + 127) / 255, w01 = (b * (255 - a) + 127) / 255, w11 = (a * b + 127) / 255;
  const GLint w00 = 255 - w10 - w01 - w11;
  for (int k = 0; k < 4; k++)
    texel[k] = (GLubyte)((c[0][k] * w00 + c[1][k] * w10 + c[2][k] * w01 + c[3][k] * w11 + 127) / 255);
}

typedef void (*LevelFilter)(TextureObject *tex, TextureLevel *l, GLint s, GLint t, GLubyte texel[4]);

void scaled(LevelFilter filter, TextureObject *tex, GLint k, GLint s, GLint t, GLubyte texel[4]) {
  TextureLevel *l = tex->levels[k];
  filter(tex, l, shiftLeft(s, l->log2Width), shiftLeft(t, l->log2Height), texel);
}

void mipNearest(LevelFilter filter, TextureObject *tex, GLint lambda, GLint s, GLint t, GLubyte texel[4]) {
  GLuint k = (GLuint)(lambda + 0x8000) >> 16;
  if (k > (GLuint)tex->maxLevel) k = (GLuint)tex->maxLevel;
  scaled(filter, tex, (GLint)k, s, t, texel);
}

void mipLinear(LevelFilter filter, TextureObject *tex, GLint lambda, GLint s, GLint t, GLubyte texel[4]) {
  const GLuint k = (GLuint)(lambda + 0x10000) >> 16;
  if (k > (GLuint)tex->maxLevel || k == 0) {
    scaled(filter, tex, k == 0 ? 0 : tex->maxLevel, s, t, texel);
    return;
  }
  GLubyte p[4] = {}, q[4] = {};
  scaled(filter, tex, (GLint)k, s, t, p);
  scaled(filter, tex, (GLint)k - 1, s, t, q);
  const GLint f = (lambda >> 8) & 0xFF;
  for (int c = 0; c < 4; c++) texel[c] = (GLubyte)((q[c] * (255 - f) + p[c] * f + 127) / 255);
}

// lambda = log2(rho) in 16.16 from the float bits of rho squared.
GLint lambdaOf(GLfloat rho2) {
  GLuint bits;
  memcpy(&bits, &rho2, sizeof bits);
  return (GLint)((bits >> 8) & 0x7FFFFF) - 0x3F8000;
}

enum Kind { KIND_BYTE = 0, KIND_RGB = 1, KIND_RGBA = 2 };
enum Variant { AFFINE = 0, PERSP = 1, MINMAG = 2, MIPMAP = 3 };

template <int KIND>
GLubyte *append(GLubyte *out, const GLubyte texel[4]) {
  if (KIND == KIND_BYTE) {
    *out++ = texel[3];
  } else {
    for (int k = 0; k < (KIND == KIND_RGB ? 3 : 4); k++) *out++ = texel[k];
  }
  return out;
}

TexelSampler samplerIn(const SpanRecord *r, GLint slot) {
  return reinterpret_cast<TexelSampler>(reinterpret_cast<void (*)(void)>(r->ctx->procs.spanStages[slot]));
}

// Pixels of one run (up to 32) in mask order, the run's first pixel at bit 31 of `mask`.
template <int KIND, int VARIANT>
GLubyte *sampleRun(SpanRecord *r, TextureObject *tex, GLuint mask, GLint count, GLint s, GLint t, GLfloat lod,
                   GLubyte *out) {
  TexelSampler minSampler = samplerIn(r, SPAN_MIN_SAMPLER), magSampler = samplerIn(r, SPAN_MAG_SAMPLER);
  for (GLint i = 0; i < count && mask; i++, mask <<= 1) {
    if (mask & 0x80000000u) {
      GLubyte texel[4] = {0, 0, 0, 0};
      if (VARIANT == MINMAG || VARIANT == MIPMAP) {
        if (tex->minMagSwitch >= lod)
          magSampler(tex, 0, s, t, texel);
        else
          minSampler(tex, VARIANT == MIPMAP ? lambdaOf(lod) : 0, s, t, texel);
      } else {
        minSampler(tex, 0, s, t, texel);
      }
      out = append<KIND>(out, texel);
    }
    // The coordinates wrap as the generated stage's 32-bit adds do.
    s = (GLint)((GLuint)s + (GLuint)r->sDx);
    t = (GLint)((GLuint)t + (GLuint)r->tDx);
    if (VARIANT == MINMAG || VARIANT == MIPMAP) lod += r->lodStep;
  }
  return out;
}

// q at or below the smallest normal positive float (its bits as a signed integer) divides to 0.
bool usableQ(GLfloat q) {
  GLint bits;
  memcpy(&bits, &q, sizeof bits);
  return bits > 0x3FFFFE;
}

template <int KIND, int VARIANT>
void texSpan(GLuint mask, SpanRecord *r) {
  TextureObject *tex = r->ctx->textureUnits.textureInUse;
  if (!tex) return;
  GLubyte *out = r->texelBuf;
  if (VARIANT == AFFINE) {
    sampleRun<KIND, VARIANT>(r, tex, mask, 32, r->s, r->t, 0.0f, out);
    return;
  }
  // The level of detail only where two filters or the levels take it: a triangle of one filter
  // does not set the record's level-of-detail words up, and arithmetic on what they happen to
  // hold (denormals, not-a-number) is at best slow.
  constexpr bool kLod = VARIANT == MINMAG || VARIANT == MIPMAP;
  GLfloat q0 = r->qw, sw0 = r->sw, tw0 = r->tw, lodW = kLod ? r->lod : 0.0f;
  const bool start = usableQ(q0);
  GLfloat s0 = start ? sw0 / q0 : 0.0f, t0 = start ? tw0 / q0 : 0.0f, l0 = kLod && start ? lodW / q0 : 0.0f;
  for (int half = 0; half < 2; half++) {
    const GLuint bits = half == 0 ? (mask & 0xFFFF0000u) : (mask << 16);
    if (half == 1 && bits == 0) break;
    const GLfloat q1 = q0 + r->qwDx16, sw1 = sw0 + r->swDx16, tw1 = tw0 + r->twDx16;
    const GLfloat lodW1 = kLod ? lodW + r->lodDx16 : 0.0f;
    const bool end = usableQ(q1);
    const GLfloat s1 = end ? sw1 / q1 : 0.0f, t1 = end ? tw1 / q1 : 0.0f, l1 = kLod && end ? lodW1 / q1 : 0.0f;
    r->sDx = toFixed(((double)s1 - s0) / 16.0);
    r->tDx = toFixed(((double)t1 - t0) / 16.0);
    if (kLod) r->lodStep = (l1 - l0) / 16.0f;
    out = sampleRun<KIND, VARIANT>(r, tex, bits, 16, toFixed(s0), toFixed(t0), l0, out);
    q0 = q1, sw0 = sw1, tw0 = tw1, lodW = lodW1, s0 = s1, t0 = t1, l0 = l1;
  }
}

}  // namespace

void __glTexFetchNearest(TextureObject *tex, GLint level, GLint s, GLint t, GLubyte texel[4]) {
  nearestOf(tex, tex->levels[level], s, t, texel);
}
void __glTexFetchLinear(TextureObject *tex, GLint level, GLint s, GLint t, GLubyte texel[4]) {
  linearOf(tex, tex->levels[level], s, t, texel);
}
void __glTexFetchNearestScaled(TextureObject *tex, GLint, GLint s, GLint t, GLubyte texel[4]) {
  scaled(nearestOf, tex, 0, s, t, texel);
}
void __glTexFetchLinearScaled(TextureObject *tex, GLint, GLint s, GLint t, GLubyte texel[4]) {
  scaled(linearOf, tex, 0, s, t, texel);
}
void __glTexFetchNearestMipmapNearest(TextureObject *tex, GLint lambda, GLint s, GLint t, GLubyte texel[4]) {
  mipNearest(nearestOf, tex, lambda, s, t, texel);
}
void __glTexFetchLinearMipmapNearest(TextureObject *tex, GLint lambda, GLint s, GLint t, GLubyte texel[4]) {
  mipNearest(linearOf, tex, lambda, s, t, texel);
}
void __glTexFetchNearestMipmapLinear(TextureObject *tex, GLint lambda, GLint s, GLint t, GLubyte texel[4]) {
  mipLinear(nearestOf, tex, lambda, s, t, texel);
}
void __glTexFetchLinearMipmapLinear(TextureObject *tex, GLint lambda, GLint s, GLint t, GLubyte texel[4]) {
  mipLinear(linearOf, tex, lambda, s, t, texel);
}

#define __GL_TEX_SPAN(name, kind, variant) \
  void FASTCALL name(GLuint mask, SpanRecord *r) { texSpan<kind, variant>(mask, r); }
__GL_TEX_SPAN(__glTexSpanByte, KIND_BYTE, AFFINE)
__GL_TEX_SPAN(__glTexSpanBytePersp, KIND_BYTE, PERSP)
__GL_TEX_SPAN(__glTexSpanByteMinMag, KIND_BYTE, MINMAG)
__GL_TEX_SPAN(__glTexSpanByteMipmap, KIND_BYTE, MIPMAP)
__GL_TEX_SPAN(__glTexSpanRgb, KIND_RGB, AFFINE)
__GL_TEX_SPAN(__glTexSpanRgbPersp, KIND_RGB, PERSP)
__GL_TEX_SPAN(__glTexSpanRgbMinMag, KIND_RGB, MINMAG)
__GL_TEX_SPAN(__glTexSpanRgbMipmap, KIND_RGB, MIPMAP)
__GL_TEX_SPAN(__glTexSpanRgba, KIND_RGBA, AFFINE)
__GL_TEX_SPAN(__glTexSpanRgbaPersp, KIND_RGBA, PERSP)
__GL_TEX_SPAN(__glTexSpanRgbaMinMag, KIND_RGBA, MINMAG)
__GL_TEX_SPAN(__glTexSpanRgbaMipmap, KIND_RGBA, MIPMAP)
#undef __GL_TEX_SPAN
