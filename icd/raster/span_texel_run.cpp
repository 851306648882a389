// The run readers of repeating, plain-stored textures (span_texel_run.h): per storage format, a
// loop for one level and one filter (the affine and perspective stages) and a loop that chooses
// each pixel's level or pair of levels (the MinMag and Mipmap stages).
#include "raster/span_texel_run.h"

#include <string.h>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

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

// A stored texel decoded as texel_decode.h decodes it; four-bit texels through two tables of the
// texel words of their low and high bytes (each nibble times 17 in its byte).
template <class F>
struct Decoded {
  static GLuint of(const GLubyte *p) { return F::decode(p); }
};
struct NibbleBytes {
  GLuint low[256], high[256];  // green and blue; alpha and red
  constexpr NibbleBytes() : low(), high() {
    for (GLuint v = 0; v < 256; v++) {
      const GLubyte lowByte[2] = {(GLubyte)v, 0}, highByte[2] = {0, (GLubyte)v};
      low[v] = texelfmt::ARGB4444::decode(lowByte);
      high[v] = texelfmt::ARGB4444::decode(highByte);
    }
  }
};
inline constexpr NibbleBytes kNibbleBytes{};
template <>
struct Decoded<texelfmt::ARGB4444> {
  static GLuint of(const GLubyte *p) { return kNibbleBytes.low[p[0]] | kNibbleBytes.high[p[1]]; }
};

template <class F>
[[gnu::always_inline]] inline GLuint texelAt(const RepeatLevel &l, GLuint row, GLuint column) {
  return Decoded<F>::of(l.texels + (((size_t)row << l.log2Width) + column) * F::BYTES);
}

// u and v 16.16 in the level's texels.
template <class F>
[[gnu::always_inline]] inline GLuint nearestTexel(const RepeatLevel &l, GLuint u, GLuint v) {
  return texelAt<F>(l, (v >> 16) & l.rowMask, (u >> 16) & l.columnMask);
}

// The taps of a bilinear filter at u and v (16.16 in the level's texels): its indexes, which
// stay inside a repeating level, and its weights.
struct BilinearTaps {
  const GLubyte *row0, *row1;
  GLuint i0, i1;
  spansample::BilinearWeights w;
};

template <class F>
[[gnu::always_inline]] inline BilinearTaps bilinearTaps(const RepeatLevel &l, GLuint u, GLuint v) {
  u -= 0x8000u;
  v -= 0x8000u;
  const GLuint j0 = (v >> 16) & l.rowMask, j1 = (j0 + 1) & l.rowMask;
  const GLuint i0 = (u >> 16) & l.columnMask;
  return {l.texels + ((size_t)j0 << l.log2Width) * F::BYTES, l.texels + ((size_t)j1 << l.log2Width) * F::BYTES,
          i0 * F::BYTES, ((i0 + 1) & l.columnMask) * F::BYTES,
          spansample::bilinearWeights((u >> 8) & 0xFF, (v >> 8) & 0xFF)};
}

#if defined(__SSE2__) && defined(__x86_64__)
// The filters in 16-bit vector lanes: a texel's components 0 to 3 in lanes 0 to 3. The same sums
// of the same products as the scalar lanes below, rounded alike, so the texels are the same.

// The four texels of a tap as two vectors of two texels each, (row 0 column 0, row 0 column 1)
// and (row 1 column 0, row 1 column 1), in units of the format's SCALE.
template <class F>
struct VectorTexels {
  static constexpr GLuint SCALE = 1;
  static void load(const BilinearTaps &t, __m128i &top, __m128i &bottom) {
    const __m128i zero = _mm_setzero_si128();
    top = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)F::decode(t.row0 + t.i0)),
                                               _mm_cvtsi32_si128((int)F::decode(t.row0 + t.i1))),
                            zero);
    bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)F::decode(t.row1 + t.i0)),
                                                  _mm_cvtsi32_si128((int)F::decode(t.row1 + t.i1))),
                               zero);
  }
};
// Four-bit fields: each texel repeated into its four lanes, and each lane's nibble moved to the
// top of the lane by a multiplication and down by a shift.
template <>
struct VectorTexels<texelfmt::ARGB4444> {
  static constexpr GLuint SCALE = 17;
  static void load(const BilinearTaps &t, __m128i &top, __m128i &bottom) {
    __m128i four = _mm_cvtsi32_si128((int)texelfmt::u16(t.row0 + t.i0));
    four = _mm_insert_epi16(four, (int)texelfmt::u16(t.row0 + t.i1), 1);
    four = _mm_insert_epi16(four, (int)texelfmt::u16(t.row1 + t.i0), 2);
    four = _mm_insert_epi16(four, (int)texelfmt::u16(t.row1 + t.i1), 3);
    const __m128i pairs = _mm_unpacklo_epi16(four, four);
    // Red in bits 8 to 11, green 4 to 7, blue 0 to 3, alpha 12 to 15.
    const __m128i toTop = _mm_setr_epi16(16, 256, 4096, 1, 16, 256, 4096, 1);
    top = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi32(pairs, pairs), toTop), 12);
    bottom = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi32(pairs, pairs), toTop), 12);
  }
};

// Each lane (y + 127) / 255, rounded down, as spansample::roundedTexel computes it.
[[gnu::always_inline]] inline __m128i roundedLanes(__m128i y) {
  y = _mm_add_epi16(y, _mm_set1_epi16(127));
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(y, _mm_set1_epi16(1)), _mm_srli_epi16(y, 8)), 8);
}

[[gnu::always_inline]] inline GLuint packedLanes(__m128i q) {
  return (GLuint)_mm_cvtsi128_si32(_mm_packus_epi16(q, q));
}

template <class F>
[[gnu::always_inline]] inline __m128i bilinearLanes(const RepeatLevel &l, GLuint u, GLuint v) {
  const BilinearTaps t = bilinearTaps<F>(l, u, v);
  __m128i top, bottom;
  VectorTexels<F>::load(t, top, bottom);
  __m128i w = _mm_cvtsi32_si128((int)t.w.w00);
  w = _mm_insert_epi16(w, (int)t.w.w10, 1);
  w = _mm_insert_epi16(w, (int)t.w.w01, 2);
  w = _mm_insert_epi16(w, (int)t.w.w11, 3);
  const __m128i pairs = _mm_unpacklo_epi16(w, w);
  __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, _mm_unpacklo_epi32(pairs, pairs)),
                              _mm_mullo_epi16(bottom, _mm_unpackhi_epi32(pairs, pairs)));
  sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
  if (VectorTexels<F>::SCALE != 1) sum = _mm_mullo_epi16(sum, _mm_set1_epi16((short)VectorTexels<F>::SCALE));
  return roundedLanes(sum);
}

template <class F>
[[gnu::always_inline]] inline GLuint bilinearTexel(const RepeatLevel &l, GLuint u, GLuint v) {
  return packedLanes(bilinearLanes<F>(l, u, v));
}

// Two bilinear texels of a pair of levels, p of the finer one weighted f / 255, as
// spansample::blendLevelTexels blends them.
template <class F>
[[gnu::always_inline]] inline GLuint bilinearPair(const RepeatLevel &fine, GLuint u, GLuint v,
                                                  const RepeatLevel &coarse, GLuint u2, GLuint v2, GLint f) {
  const __m128i p = bilinearLanes<F>(fine, u, v), q = bilinearLanes<F>(coarse, u2, v2);
  return packedLanes(roundedLanes(_mm_add_epi16(_mm_mullo_epi16(q, _mm_set1_epi16((short)(255 - f))),
                                                _mm_mullo_epi16(p, _mm_set1_epi16((short)f)))));
}
#else
// The filters in the lanes of spansample::TexelSum. A texel in those lanes: components 0 and 2 in
// `lo`, 1 and 3 in `hi`, each divided by the format's SCALE (the widening factor its fields share,
// else 1), so that a weighted sum of them times SCALE is the weighted sum of the decoded texels.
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
[[gnu::always_inline]] inline void addTexel(TexelSum &sum, const GLubyte *p, GLuint weight) {
  GLuint lo, hi;
  Lanes<F>::of(p, lo, hi);
  sum.lo += lo * weight;
  sum.hi += hi * weight;
}

// The bilinear filter of span_sampler.cpp: the same weights, summed in lanes and rounded once.
template <class F>
[[gnu::always_inline]] inline GLuint bilinearTexel(const RepeatLevel &l, GLuint u, GLuint v) {
  const BilinearTaps t = bilinearTaps<F>(l, u, v);
  TexelSum sum = {0, 0};
  addTexel<F>(sum, t.row0 + t.i0, t.w.w00);
  addTexel<F>(sum, t.row0 + t.i1, t.w.w10);
  addTexel<F>(sum, t.row1 + t.i0, t.w.w01);
  addTexel<F>(sum, t.row1 + t.i1, t.w.w11);
  if (Lanes<F>::SCALE != 1) sum = {sum.lo * Lanes<F>::SCALE, sum.hi * Lanes<F>::SCALE};
  return spansample::roundedTexel(sum);
}

template <class F>
[[gnu::always_inline]] inline GLuint bilinearPair(const RepeatLevel &fine, GLuint u, GLuint v,
                                                  const RepeatLevel &coarse, GLuint u2, GLuint v2, GLint f) {
  return spansample::blendLevelTexels(bilinearTexel<F>(fine, u, v), bilinearTexel<F>(coarse, u2, v2), f);
}
#endif

// Normalised coordinates in the level's texels, modulo 2^32.
template <class F, bool LINEAR>
[[gnu::always_inline]] inline GLuint levelTexel(const RepeatLevel &l, GLuint s, GLuint t) {
  const GLuint u = s << l.log2Width, v = t << l.log2Height;
  return LINEAR ? bilinearTexel<F>(l, u, v) : nearestTexel<F>(l, u, v);
}

// One level, or a pair of levels blended with the finer one's weight f / 255, with one filter
// for the whole run: each level's coordinates stepped in its own texels, which is the same as
// scaling every pixel's normalised coordinates, modulo 2^32.
template <class F, bool LINEAR, bool PAIR>
GLint chosenRun(const RepeatLevel &fine, const RepeatLevel &coarse, GLint f, GLuint mask, GLint count, GLuint s,
                GLuint t, GLuint ds, GLuint dt, GLuint *out) {
  GLuint u = s << fine.log2Width, v = t << fine.log2Height;
  const GLuint du = ds << fine.log2Width, dv = dt << fine.log2Height;
  GLuint u2 = s << coarse.log2Width, v2 = t << coarse.log2Height;
  const GLuint du2 = ds << coarse.log2Width, dv2 = dt << coarse.log2Height;
  GLuint *o = out;
  for (GLint i = 0; i < count && mask; i++, mask <<= 1, u += du, v += dv, u2 += du2, v2 += dv2) {
    if (!(mask & 0x80000000u)) continue;
    if (PAIR && LINEAR)
      *o++ = bilinearPair<F>(fine, u, v, coarse, u2, v2, f);
    else if (PAIR)
      *o++ = spansample::blendLevelTexels(nearestTexel<F>(fine, u, v), nearestTexel<F>(coarse, u2, v2), f);
    else
      *o++ = LINEAR ? bilinearTexel<F>(fine, u, v) : nearestTexel<F>(fine, u, v);
  }
  return (GLint)(o - out);
}

// Level 0 with one filter.
template <class F, bool LINEAR>
GLint level0Run(const TexelRun &run, GLuint mask, GLint count, GLint s, GLint t, GLint ds, GLint dt, GLfloat,
                GLfloat, GLuint *out) {
  const RepeatLevel l = repeatLevel(run.tex->levels[0]);
  return chosenRun<F, LINEAR, false>(l, l, 0, mask, count, (GLuint)s, (GLuint)t, (GLuint)ds, (GLuint)dt, out);
}

// Level 0 with one filter at points of their own: the texels that level0Run gives a pixel at the
// same coordinates (a run's coordinates, scaled to the level, step modulo 2^32 as scaled ones do).
template <class F, bool LINEAR>
void level0Points(const TexelRun &run, GLint count, const GLint *s, const GLint *t, GLuint *out) {
  const RepeatLevel l = repeatLevel(run.tex->levels[0]);
  for (GLint k = 0; k < count; k++) out[k] = levelTexel<F, LINEAR>(l, (GLuint)s[k], (GLuint)t[k]);
}

// lambda = log2(rho) in 16.16 from the float bits of rho squared, as the stages compute it.
inline GLint lambdaOf(GLfloat rho2) {
  GLuint bits;
  memcpy(&bits, &rho2, sizeof bits);
  return (GLint)((bits >> 8) & 0x7FFFFF) - 0x3F8000;
}

// The levels a pixel reads: the finer one (or the only one) and, for a pair, the coarser one
// with the finer one's weight.
struct LevelChoice {
  GLint fine, coarse;  // coarse -1: one level
  GLint f;
  bool linear;
};

// The choice of spansample::levelTaps, for the kinds that take level 0 or lambda, from rho
// squared (and lambda for the Mipmap stages).
template <bool MIPMAP>
[[gnu::always_inline]] inline LevelChoice levelsOf(const TexelRun &run, GLfloat minMagSwitch, GLint maxLevel, GLfloat lod) {
  const bool magnified = minMagSwitch >= lod;
  const GLint kind = magnified ? run.magKind : run.minKind;
  const GLint lambda = MIPMAP && !magnified ? lambdaOf(lod) : 0;
  const bool linear = (kind & 1) != 0;  // the kinds alternate nearest and linear
  switch (kind) {
    case SAMPLE_NEAREST:
    case SAMPLE_LINEAR: return {0, -1, 0, linear};
    case SAMPLE_NEAREST_MIPMAP_NEAREST:
    case SAMPLE_LINEAR_MIPMAP_NEAREST: {
      GLuint k = ((GLuint)lambda + 0x8000u) >> 16;
      if (k > (GLuint)maxLevel) k = (GLuint)maxLevel;
      return {(GLint)k, -1, 0, linear};
    }
    default: {
      const GLuint k = ((GLuint)lambda + 0x10000u) >> 16;
      if (k > (GLuint)maxLevel || k == 0) return {k == 0 ? 0 : maxLevel, -1, 0, linear};
      return {(GLint)k, (GLint)k - 1, (lambda >> 8) & 0xFF, linear};
    }
  }
}

// A level the runs may read: stored plain in that format, its sides powers of two (so that masking
// an index keeps it inside).
bool repeatsPlain(const TextureLevel *l, TexelFetchProc fetch) {
  return l && l->buffer && l->fetch == fetch && l->width0 > 0 && l->height0 > 0 && !(l->width0 & (l->width0 - 1)) &&
         !(l->height0 & (l->height0 - 1));
}

// The MinMag and Mipmap stages' pixels, each read at its own level choice from its rho squared,
// the levels' addressing kept while the choice stays. A level stored otherwise than level 0 (the
// levels of one object may differ) is not read: false.
template <class F, TexelFetchProc FETCH, bool MIPMAP>
struct LevelReader {
  const TexelRun &run;
  const TextureObject *tex;
  GLfloat minMagSwitch;
  GLint maxLevel;
  GLint heldFine = -1, heldCoarse = -1;
  RepeatLevel fine = {}, coarse = {};

  explicit LevelReader(const TexelRun &r)
      : run(r), tex(r.tex), minMagSwitch(r.tex->minMagSwitch), maxLevel(r.tex->maxLevel) {}

  [[gnu::always_inline]] bool read(GLuint us, GLuint ut, GLfloat lod, GLuint *out) {
    const LevelChoice c = levelsOf<MIPMAP>(run, minMagSwitch, maxLevel, lod);
    if (c.fine != heldFine) {
      if (!repeatsPlain(tex->levels[c.fine], FETCH)) return false;
      fine = repeatLevel(tex->levels[heldFine = c.fine]);
    }
    if (c.coarse >= 0 && c.coarse != heldCoarse) {
      if (!repeatsPlain(tex->levels[c.coarse], FETCH)) return false;
      coarse = repeatLevel(tex->levels[heldCoarse = c.coarse]);
    }
    if (c.coarse < 0)
      *out = c.linear ? levelTexel<F, true>(fine, us, ut) : levelTexel<F, false>(fine, us, ut);
    else if (c.linear)
      *out = bilinearPair<F>(fine, us << fine.log2Width, ut << fine.log2Height, coarse, us << coarse.log2Width,
                             ut << coarse.log2Height, c.f);
    else
      *out = spansample::blendLevelTexels(levelTexel<F, false>(fine, us, ut), levelTexel<F, false>(coarse, us, ut),
                                          c.f);
    return true;
  }
};

// The MinMag and Mipmap stages' runs: each pixel's filter and levels from its rho squared (the
// LevelReader). Where rho squared does not change along the run (a step of 0 and a number), one
// choice serves the whole run. A level that is not stored plain ends the run's reading: -1.
template <class F, TexelFetchProc FETCH, bool MIPMAP>
GLint lodRun(const TexelRun &run, GLuint mask, GLint count, GLint s, GLint t, GLint ds, GLint dt, GLfloat lod,
             GLfloat lodStep, GLuint *out) {
  TextureObject *tex = run.tex;
  if (lodStep == 0.0f && lod == lod) {
    const LevelChoice c = levelsOf<MIPMAP>(run, tex->minMagSwitch, tex->maxLevel, lod);
    if (!repeatsPlain(tex->levels[c.fine], FETCH) || (c.coarse >= 0 && !repeatsPlain(tex->levels[c.coarse], FETCH)))
      return -1;
    const RepeatLevel fine = repeatLevel(tex->levels[c.fine]);
    const RepeatLevel coarse = c.coarse >= 0 ? repeatLevel(tex->levels[c.coarse]) : fine;
    const GLuint us = (GLuint)s, ut = (GLuint)t, uds = (GLuint)ds, udt = (GLuint)dt;
    if (c.coarse < 0)
      return c.linear ? chosenRun<F, true, false>(fine, coarse, 0, mask, count, us, ut, uds, udt, out)
                      : chosenRun<F, false, false>(fine, coarse, 0, mask, count, us, ut, uds, udt, out);
    return c.linear ? chosenRun<F, true, true>(fine, coarse, c.f, mask, count, us, ut, uds, udt, out)
                    : chosenRun<F, false, true>(fine, coarse, c.f, mask, count, us, ut, uds, udt, out);
  }
  LevelReader<F, FETCH, MIPMAP> reader(run);
  GLuint *o = out;
  for (GLint i = 0; i < count && mask; i++, mask <<= 1) {
    if ((mask & 0x80000000u) && !reader.read((GLuint)s, (GLuint)t, lod, o++)) return -1;
    // The coordinates wrap as the generated stage's 32-bit adds do.
    s = (GLint)((GLuint)s + (GLuint)ds);
    t = (GLint)((GLuint)t + (GLuint)dt);
    lod += lodStep;
  }
  return (GLint)(o - out);
}

// The same at points of their own: the texels lodRun gives a pixel at the same coordinates and
// rho squared.
template <class F, TexelFetchProc FETCH, bool MIPMAP>
GLint lodPoints(const TexelRun &run, GLint count, const GLint *s, const GLint *t, const GLfloat *lod, GLuint *out) {
  LevelReader<F, FETCH, MIPMAP> reader(run);
  for (GLint k = 0; k < count; k++)
    if (!reader.read((GLuint)s[k], (GLuint)t[k], lod[k], out + k)) return -1;
  return count;
}

// A storage format's readers and the fetch procedure that marks its plain levels.
struct FormatRuns {
  TexelFetchProc fetch;
  TexelRunProc level0[2];  // nearest, bilinear
  TexelRunProc lod[2];     // MinMag, Mipmap
  TexelPointsProc points[2];  // nearest, bilinear
  TexelLodPointsProc lodPoints[2];  // MinMag, Mipmap
};

template <class F, TexelFetchProc FETCH>
constexpr FormatRuns kRuns = {FETCH,
                              {level0Run<F, false>, level0Run<F, true>},
                              {lodRun<F, FETCH, false>, lodRun<F, FETCH, true>},
                              {level0Points<F, false>, level0Points<F, true>},
                              {lodPoints<F, FETCH, false>, lodPoints<F, FETCH, true>}};

// By texel-format index: the formats the choosers store levels without border in (the software
// ones in a context without the hardware layer, the hardware layer's otherwise); not the
// colour-index formats, whose texels are looked up in a palette.
#define RUNS(name) kRuns<texelfmt::name, __glFetchTexel##name>
constexpr FormatRuns kFormatRuns[] = {
    RUNS(L8),       RUNS(L8A8), RUNS(RGB888), {}, RUNS(RGB555), {}, RUNS(RGBA8888), {}, RUNS(ARGB4444), {},
    RUNS(ARGB1555), RUNS(A8),   RUNS(I8),     {}, {},           kRuns<texelfmt::A4, __glHwFetchAlpha4>,
};
#undef RUNS
static_assert(sizeof kFormatRuns / sizeof kFormatRuns[0] == TEXEL_A4 + 1, "runs per format index");

// The fetch procedure of each format index, by name, or none where the index has no runs.
constexpr TexelFetchProc fetchOfIndex(GLint index) {
  switch (index) {
    case TEXEL_L8: return __glFetchTexelL8;
    case TEXEL_L8A8: return __glFetchTexelL8A8;
    case TEXEL_RGB888: return __glFetchTexelRGB888;
    case TEXEL_RGB555: return __glFetchTexelRGB555;
    case TEXEL_RGBA8888: return __glFetchTexelRGBA8888;
    case TEXEL_ARGB4444: return __glFetchTexelARGB4444;
    case TEXEL_ARGB1555: return __glFetchTexelARGB1555;
    case TEXEL_A8: return __glFetchTexelA8;
    case TEXEL_I8: return __glFetchTexelI8;
    case TEXEL_A4: return __glHwFetchAlpha4;
    default: return nullptr;
  }
}

// The table is indexed by position: each entry must be its own index's, whose fetch it carries.
constexpr bool runsInIndexOrder() {
  for (GLint i = 0; i <= TEXEL_A4; i++)
    if (kFormatRuns[i].fetch != fetchOfIndex(i)) return false;
  return true;
}
static_assert(runsInIndexOrder(), "every entry of the runs lies at its format's index");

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
  // Level 0 here; the other levels of the mipmap kinds where a run first reads them.
  if (lod == RUN_NO_LOD) {
    if (!level0) return nullptr;
  } else {
    if (!(level0 || (lod == RUN_MIPMAP && mipmapMin)) || !magLevel0) return nullptr;
    if (mipmapMin && (tex->maxLevel < 0 || tex->maxLevel >= tex->levelCount)) return nullptr;
  }
  if (!repeatsPlain(l0, f.fetch)) return nullptr;
  return lod == RUN_NO_LOD ? f.level0[minKind & 1] : f.lod[lod == RUN_MIPMAP];
}

void __glChooseTexelRuns(TexelRunChoice *choice, const TextureObject *tex, SpanStage minSampler,
                         SpanStage magSampler) {
  choice->tex = tex;
  choice->minSampler = minSampler;
  choice->magSampler = magSampler;
  choice->wrapS = tex->wrapS;
  choice->wrapT = tex->wrapT;
  choice->level0 = tex->levels ? tex->levels[0] : nullptr;
  choice->minKind = __glSpanSamplerKind(minSampler);
  choice->magKind = __glSpanSamplerKind(magSampler);
  // The stages without rho squared read no magnification sampler.
  choice->read[RUN_NO_LOD] = __glTexelRunProc(tex, choice->minKind, SAMPLE_NEAREST, RUN_NO_LOD);
  // Level 0's points reader serves wherever its run reader does.
  choice->points = choice->read[RUN_NO_LOD] ? kFormatRuns[tex->levels[0]->texelFormat->index].points[choice->minKind & 1]
                                            : nullptr;
  choice->read[RUN_MIN_MAG] = __glTexelRunProc(tex, choice->minKind, choice->magKind, RUN_MIN_MAG);
  choice->read[RUN_MIPMAP] = __glTexelRunProc(tex, choice->minKind, choice->magKind, RUN_MIPMAP);
  for (GLint lod = RUN_MIN_MAG; lod <= RUN_MIPMAP; lod++)
    choice->lodPoints[lod - RUN_MIN_MAG] =
        choice->read[lod] ? kFormatRuns[tex->levels[0]->texelFormat->index].lodPoints[lod == RUN_MIPMAP] : nullptr;
}
