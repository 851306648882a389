// The run readers of repeating, plain-stored textures (span_texel_run.h): per storage format, a
// loop for one level and one filter (the affine and perspective stages) and a loop that chooses
// each pixel's level or pair of levels (the MinMag and Mipmap stages).
#include "raster/span_texel_run.h"

#include <string.h>

#include "hw/hw_texture.h"
#include "raster/texel_format.h"

namespace {

using spansample::TexelSum;

// A level as a repeating run reads it: its texels, the index masks of its two axes, the shifts
// that take normalised coordinates to its texels, and the row shift of its elements.
struct RepeatLevel {
  const GLubyte *texels;
  GLuint columnMask, rowMask;
  GLint log2Width, log2Height;
};

RepeatLevel repeatLevel(const TextureLevel *l) {
  return {(const GLubyte *)l->buffer, (GLuint)l->width0 - 1, (GLuint)l->height0 - 1, l->log2Width, l->log2Height};
}

template <class F>
inline GLuint texelAt(const RepeatLevel &l, GLuint row, GLuint column) {
  return F::decode(l.texels + (((size_t)row << l.log2Width) + column) * F::BYTES);
}

// u and v 16.16 in the level's texels.
template <class F>
inline GLuint nearestTexel(const RepeatLevel &l, GLuint u, GLuint v) {
  return texelAt<F>(l, (v >> 16) & l.rowMask, (u >> 16) & l.columnMask);
}

// A texel in the lanes of spansample::TexelSum: components 0 and 2 in `lo`, 1 and 3 in `hi`, each
// divided by the format's SCALE (the widening factor its fields share, else 1), so that a
// weighted sum of them times SCALE is the weighted sum of the decoded texels.
template <class F>
struct Lanes {
  static constexpr GLuint SCALE = 1;
  static void of(const GLubyte *p, GLuint &lo, GLuint &hi) {
    const GLuint t = F::decode(p);
    lo = t & 0x00FF00FFu;
    hi = (t >> 8) & 0x00FF00FFu;
  }
};
// Four-bit fields widen by 17: the nibbles themselves go into the lanes.
template <>
struct Lanes<texelfmt::ARGB4444> {
  static constexpr GLuint SCALE = 17;
  static void of(const GLubyte *p, GLuint &lo, GLuint &hi) {
    const GLuint t = texelfmt::u16(p);  // alpha, red, green, blue from the top nibble down
    lo = ((t | t << 24) >> 8) & 0x000F000Fu;  // red, blue
    hi = ((t | t << 8) >> 4) & 0x000F000Fu;   // green, alpha
  }
};
template <>
struct Lanes<texelfmt::A4> {
  static constexpr GLuint SCALE = 17;
  static void of(const GLubyte *p, GLuint &lo, GLuint &hi) {
    lo = 0;
    hi = (texelfmt::u16(p) >> 12) << 16;
  }
};

template <class F>
inline void addTexel(TexelSum &sum, const RepeatLevel &l, GLuint row, GLuint column, GLuint weight) {
  GLuint lo, hi;
  Lanes<F>::of(l.texels + (((size_t)row << l.log2Width) + column) * F::BYTES, lo, hi);
  sum.lo += lo * weight;
  sum.hi += hi * weight;
}

// The bilinear filter of span_sampler.cpp, with indexes that stay inside a repeating level: the
// same weights, summed in lanes and rounded once.
template <class F>
inline GLuint bilinearTexel(const RepeatLevel &l, GLuint u, GLuint v) {
  u -= 0x8000u;
  v -= 0x8000u;
  const GLuint a = (u >> 8) & 0xFF, b = (v >> 8) & 0xFF;
  const GLuint i0 = (u >> 16) & l.columnMask, i1 = (i0 + 1) & l.columnMask;
  const GLuint j0 = (v >> 16) & l.rowMask, j1 = (j0 + 1) & l.rowMask;
  const GLuint w10 = (a * (255 - b) + 127) / 255, w01 = (b * (255 - a) + 127) / 255, w11 = (a * b + 127) / 255;
  const GLuint w00 = 255 - w10 - w01 - w11;
  TexelSum sum = {0, 0};
  addTexel<F>(sum, l, j0, i0, w00);
  addTexel<F>(sum, l, j0, i1, w10);
  addTexel<F>(sum, l, j1, i0, w01);
  addTexel<F>(sum, l, j1, i1, w11);
  if (Lanes<F>::SCALE != 1) sum = {sum.lo * Lanes<F>::SCALE, sum.hi * Lanes<F>::SCALE};
  return spansample::roundedTexel(sum);
}

// Normalised coordinates in the level's texels, modulo 2^32.
template <class F, bool LINEAR>
inline GLuint levelTexel(const RepeatLevel &l, GLuint s, GLuint t) {
  const GLuint u = s << l.log2Width, v = t << l.log2Height;
  return LINEAR ? bilinearTexel<F>(l, u, v) : nearestTexel<F>(l, u, v);
}

// Level 0 with one filter: its coordinates stepped in its texels.
template <class F, bool LINEAR>
GLint level0Run(const TexelRun &run, GLuint mask, GLint count, GLint s, GLint t, GLint ds, GLint dt, GLfloat,
                GLfloat, GLuint *out) {
  const RepeatLevel l = repeatLevel(run.tex->levels[0]);
  GLuint u = (GLuint)s << l.log2Width, v = (GLuint)t << l.log2Height;
  const GLuint du = (GLuint)ds << l.log2Width, dv = (GLuint)dt << l.log2Height;
  GLuint *o = out;
  for (GLint i = 0; i < count && mask; i++, mask <<= 1, u += du, v += dv) {
    if (!(mask & 0x80000000u)) continue;
    *o++ = LINEAR ? bilinearTexel<F>(l, u, v) : nearestTexel<F>(l, u, v);
  }
  return (GLint)(o - out);
}

// lambda = log2(rho) in 16.16 from the float bits of rho squared, as the stages compute it.
inline GLint lambdaOf(GLfloat rho2) {
  GLuint bits;
  memcpy(&bits, &rho2, sizeof bits);
  return (GLint)((bits >> 8) & 0x7FFFFF) - 0x3F8000;
}

// The levels a pixel reads: the finer one (or the only one) and, for a pair, the coarser one.
struct LevelChoice {
  GLint fine, coarse;  // coarse -1: one level
};

// The level choice of spansample::levelTaps for the kinds that take level 0 or lambda.
inline LevelChoice levelsOf(GLint kind, GLint maxLevel, GLint lambda, GLint *f) {
  switch (kind) {
    case SAMPLE_NEAREST:
    case SAMPLE_LINEAR: return {0, -1};
    case SAMPLE_NEAREST_MIPMAP_NEAREST:
    case SAMPLE_LINEAR_MIPMAP_NEAREST: {
      GLuint k = ((GLuint)lambda + 0x8000u) >> 16;
      if (k > (GLuint)maxLevel) k = (GLuint)maxLevel;
      return {(GLint)k, -1};
    }
    default: {
      const GLuint k = ((GLuint)lambda + 0x10000u) >> 16;
      if (k > (GLuint)maxLevel || k == 0) return {k == 0 ? 0 : maxLevel, -1};
      *f = (lambda >> 8) & 0xFF;
      return {(GLint)k, (GLint)k - 1};
    }
  }
}

// Each pixel's filter and levels from its rho squared (and lambda for the Mipmap stages), as
// the stages' level choice gives them; the levels' addressing is kept while the choice stays.
template <class F, bool MIPMAP>
GLint lodRun(const TexelRun &run, GLuint mask, GLint count, GLint s, GLint t, GLint ds, GLint dt, GLfloat lod,
             GLfloat lodStep, GLuint *out) {
  TextureObject *tex = run.tex;
  const GLfloat minMagSwitch = tex->minMagSwitch;
  const GLint maxLevel = tex->maxLevel;
  LevelChoice held = {-1, -1};
  RepeatLevel fine = {}, coarse = {};
  GLuint *o = out;
  for (GLint i = 0; i < count && mask; i++, mask <<= 1) {
    if (mask & 0x80000000u) {
      const bool magnified = minMagSwitch >= lod;
      const GLint kind = magnified ? run.magKind : run.minKind;
      GLint f = 0;
      const LevelChoice c = levelsOf(kind, maxLevel, MIPMAP && !magnified ? lambdaOf(lod) : 0, &f);
      if (c.fine != held.fine) fine = repeatLevel(tex->levels[c.fine]);
      if (c.coarse >= 0 && c.coarse != held.coarse) coarse = repeatLevel(tex->levels[c.coarse]);
      held = c;
      const bool linear = (kind & 1) != 0;
      if (c.coarse < 0) {
        *o++ = linear ? levelTexel<F, true>(fine, (GLuint)s, (GLuint)t) : levelTexel<F, false>(fine, (GLuint)s, (GLuint)t);
      } else {
        const GLuint p = linear ? levelTexel<F, true>(fine, (GLuint)s, (GLuint)t)
                                : levelTexel<F, false>(fine, (GLuint)s, (GLuint)t);
        const GLuint q = linear ? levelTexel<F, true>(coarse, (GLuint)s, (GLuint)t)
                                : levelTexel<F, false>(coarse, (GLuint)s, (GLuint)t);
        *o++ = spansample::blendLevelTexels(p, q, f);
      }
    }
    // The coordinates wrap as the generated stage's 32-bit adds do.
    s = (GLint)((GLuint)s + (GLuint)ds);
    t = (GLint)((GLuint)t + (GLuint)dt);
    lod += lodStep;
  }
  return (GLint)(o - out);
}

// A storage format's readers and the fetch procedure that marks its plain levels.
struct FormatRuns {
  TexelFetchProc fetch;
  TexelRunProc level0[2];  // nearest, bilinear
  TexelRunProc lod[2];     // MinMag, Mipmap
};

template <class F, TexelFetchProc FETCH>
constexpr FormatRuns kRuns = {FETCH, {level0Run<F, false>, level0Run<F, true>}, {lodRun<F, false>, lodRun<F, true>}};

// By texel-format index: the formats the choosers store levels without border in (the software
// ones in a context without the hardware layer, the hardware layer's otherwise); not the
// colour-index formats, whose texels are looked up in a palette.
#define RUNS(name) kRuns<texelfmt::name, __glFetchTexel##name>
const FormatRuns kFormatRuns[] = {
    RUNS(L8),       RUNS(L8A8), RUNS(RGB888), {}, RUNS(RGB555), {}, RUNS(RGBA8888), {}, RUNS(ARGB4444), {},
    RUNS(ARGB1555), RUNS(A8),   RUNS(I8),     {}, {},           kRuns<texelfmt::A4, __glHwFetchAlpha4>,
};
#undef RUNS
static_assert(sizeof kFormatRuns / sizeof kFormatRuns[0] == TEXEL_A4 + 1, "runs per format index");

// A level the runs may read: stored plain in that format, its sides powers of two (so that masking
// an index keeps it inside).
bool repeatsPlain(const TextureLevel *l, TexelFetchProc fetch) {
  return l && l->buffer && l->fetch == fetch && l->width0 > 0 && l->height0 > 0 && !(l->width0 & (l->width0 - 1)) &&
         !(l->height0 & (l->height0 - 1));
}

}  // namespace

TexelRunProc __glTexelRunProc(const TextureObject *tex, GLint minKind, GLint magKind, GLint lod) {
  if (tex->wrapS != GL_REPEAT || tex->wrapT != GL_REPEAT || !tex->levels) return nullptr;
  const TextureLevel *l0 = tex->levels[0];
  const TexelFormat *tf = l0 ? l0->texelFormat : nullptr;
  if (!tf || tf->index < 0 || tf->index > TEXEL_A4) return nullptr;
  const FormatRuns &f = kFormatRuns[tf->index];
  if (!f.fetch) return nullptr;
  const bool level0 = minKind == SAMPLE_NEAREST || minKind == SAMPLE_LINEAR;
  const bool magLevel0 = magKind == SAMPLE_NEAREST || magKind == SAMPLE_LINEAR;
  const bool mipmapMin = minKind >= SAMPLE_NEAREST_MIPMAP_NEAREST && minKind <= SAMPLE_LINEAR_MIPMAP_LINEAR;
  // The levels the runs may read: level 0, or every level up to the highest for the mipmap kinds.
  GLint last = 0;
  if (lod == RUN_NO_LOD) {
    if (!level0) return nullptr;
  } else {
    if (!(level0 || (lod == RUN_MIPMAP && mipmapMin)) || !magLevel0) return nullptr;
    if (mipmapMin) last = tex->maxLevel;
    if (last < 0 || last >= tex->levelCount) return nullptr;
  }
  for (GLint k = 0; k <= last; k++)
    if (!repeatsPlain(tex->levels[k], f.fetch)) return nullptr;
  return lod == RUN_NO_LOD ? f.level0[minKind & 1] : f.lod[lod == RUN_MIPMAP];
}
