// The run readers of plain-stored textures (span_texel_run.h): per storage format and pair of wrap
// modes, a loop for one level and one filter (the affine and perspective stages) and a loop that
// chooses each pixel's level or pair of levels (the MinMag and Mipmap stages).
#include "raster/span_texel_run.h"

#include <string.h>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "hw/hw_texture.h"
#include "raster/texel_format.h"

namespace {

using spansample::TexelSum;

// A level as a run reads it: its texels, the last index of each axis (its size, a power of two,
// less 1), the log2 of the sizes, and the border colour as its texel (read only on a clamping
// axis, where a bilinear tap reaches past the edge).
struct RunLevel {
  const GLubyte *texels;
  GLint lastColumn, lastRow;
  GLint log2Width, log2Height;
  GLuint border;
};

template <class F, bool BORDER>
[[gnu::always_inline]] inline RunLevel runLevel(const TextureLevel *l, GLuint borderBytes) {
  return {(const GLubyte *)l->buffer, l->width0 - 1, l->height0 - 1, l->log2Width, l->log2Height,
          BORDER ? texelfmt::borderTexel<F>(borderBytes, l->baseFormat) : 0u};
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
[[gnu::always_inline]] inline GLuint texelAt(const RunLevel &l, GLint row, GLint column) {
  return Decoded<F>::of(l.texels + (((size_t)row << l.log2Width) + (size_t)column) * F::BYTES);
}

// A texel of a bilinear tap that may lie outside the level: the border colour there.
template <class F>
[[gnu::always_inline]] inline GLuint texelOrBorder(const RunLevel &l, GLint row, GLint column) {
  return (GLuint)row <= (GLuint)l.lastRow && (GLuint)column <= (GLuint)l.lastColumn ? texelAt<F>(l, row, column)
                                                                                   : l.border;
}

// u and v 16.16 in the level's texels, a clamping axis's held to the level (levelCoordOf gave them
// all).
template <class F, bool CS, bool CT>
[[gnu::always_inline]] inline GLuint nearestTexel(const RunLevel &l, GLint u, GLint v) {
  return texelAt<F>(l, texwrap::nearestIndex<CT, true>(v, l.lastRow), texwrap::nearestIndex<CS, true>(u, l.lastColumn));
}

// The taps of a bilinear filter whose four texels lie inside the level: its rows, the byte offsets
// of its columns, and its weights.
struct BilinearTaps {
  const GLubyte *row0, *row1;
  GLuint i0, i1;
  spansample::BilinearWeights w;
};

template <class F>
[[gnu::always_inline]] inline BilinearTaps insideTaps(const RunLevel &l, const texwrap::LinearIndexes &x,
                                                      const texwrap::LinearIndexes &y) {
  return {l.texels + ((size_t)y.i0 << l.log2Width) * F::BYTES, l.texels + ((size_t)y.i1 << l.log2Width) * F::BYTES,
          (GLuint)x.i0 * F::BYTES, (GLuint)x.i1 * F::BYTES,
          spansample::bilinearWeights((GLuint)x.weight, (GLuint)y.weight)};
}

// Whether the four taps lie inside the level: always on repeating axes.
template <bool CS, bool CT>
[[gnu::always_inline]] inline bool inside(const RunLevel &l, const texwrap::LinearIndexes &x,
                                          const texwrap::LinearIndexes &y) {
  return __builtin_expect(texwrap::tapsInside<CS>(x, l.lastColumn) & texwrap::tapsInside<CT>(y, l.lastRow), 1);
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

// The weighted sum of two vectors of texels (as VectorTexels loads them), in units of SCALE,
// rounded.
template <GLuint SCALE>
[[gnu::always_inline]] inline __m128i weightedLanes(__m128i top, __m128i bottom, const spansample::BilinearWeights &ws) {
  __m128i w = _mm_cvtsi32_si128((int)ws.w00);
  w = _mm_insert_epi16(w, (int)ws.w10, 1);
  w = _mm_insert_epi16(w, (int)ws.w01, 2);
  w = _mm_insert_epi16(w, (int)ws.w11, 3);
  const __m128i pairs = _mm_unpacklo_epi16(w, w);
  __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, _mm_unpacklo_epi32(pairs, pairs)),
                              _mm_mullo_epi16(bottom, _mm_unpackhi_epi32(pairs, pairs)));
  sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
  if (SCALE != 1) sum = _mm_mullo_epi16(sum, _mm_set1_epi16((short)SCALE));
  return roundedLanes(sum);
}

// Taps that reach past a clamped edge: texel words (the border colour's outside) in the lanes.
template <class F>
[[gnu::always_inline]] inline __m128i edgeLanes(const RunLevel &l, const texwrap::LinearIndexes &x,
                                                const texwrap::LinearIndexes &y) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)texelOrBorder<F>(l, y.i0, x.i0)),
                                                           _mm_cvtsi32_si128((int)texelOrBorder<F>(l, y.i0, x.i1))),
                                        zero);
  const __m128i bottom =
      _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)texelOrBorder<F>(l, y.i1, x.i0)),
                                           _mm_cvtsi32_si128((int)texelOrBorder<F>(l, y.i1, x.i1))),
                        zero);
  return weightedLanes<1>(top, bottom, spansample::bilinearWeights((GLuint)x.weight, (GLuint)y.weight));
}

template <class F, bool CS, bool CT>
[[gnu::always_inline]] inline __m128i bilinearLanes(const RunLevel &l, GLint u, GLint v) {
  const texwrap::LinearIndexes x = texwrap::heldLinearIndexes<CS>(u, l.lastColumn),
                                y = texwrap::heldLinearIndexes<CT>(v, l.lastRow);
  if (!inside<CS, CT>(l, x, y)) return edgeLanes<F>(l, x, y);
  const BilinearTaps t = insideTaps<F>(l, x, y);
  __m128i top, bottom;
  VectorTexels<F>::load(t, top, bottom);
  return weightedLanes<VectorTexels<F>::SCALE>(top, bottom, t.w);
}

template <class F, bool CS, bool CT>
[[gnu::always_inline]] inline GLuint bilinearTexel(const RunLevel &l, GLint u, GLint v) {
  return packedLanes(bilinearLanes<F, CS, CT>(l, u, v));
}

// Two bilinear texels of a pair of levels, p of the finer one weighted f / 255, as
// spansample::blendLevelTexels blends them.
template <class F, bool CS, bool CT>
[[gnu::always_inline]] inline GLuint bilinearPair(const RunLevel &fine, GLint u, GLint v, const RunLevel &coarse,
                                                  GLint u2, GLint v2, GLint f) {
  const __m128i p = bilinearLanes<F, CS, CT>(fine, u, v), q = bilinearLanes<F, CS, CT>(coarse, u2, v2);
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

// Taps that reach past a clamped edge: texel words (the border colour's outside), as
// span_sampler.cpp sums them.
template <class F>
[[gnu::always_inline]] inline GLuint edgeTexel(const RunLevel &l, const texwrap::LinearIndexes &x,
                                               const texwrap::LinearIndexes &y) {
  const spansample::BilinearWeights w = spansample::bilinearWeights((GLuint)x.weight, (GLuint)y.weight);
  TexelSum sum = {0, 0};
  spansample::addWeighted(sum, texelOrBorder<F>(l, y.i0, x.i0), (GLint)w.w00);
  spansample::addWeighted(sum, texelOrBorder<F>(l, y.i0, x.i1), (GLint)w.w10);
  spansample::addWeighted(sum, texelOrBorder<F>(l, y.i1, x.i0), (GLint)w.w01);
  spansample::addWeighted(sum, texelOrBorder<F>(l, y.i1, x.i1), (GLint)w.w11);
  return spansample::roundedTexel(sum);
}

// The bilinear filter of span_sampler.cpp: the same weights, summed in lanes and rounded once.
template <class F, bool CS, bool CT>
[[gnu::always_inline]] inline GLuint bilinearTexel(const RunLevel &l, GLint u, GLint v) {
  const texwrap::LinearIndexes x = texwrap::heldLinearIndexes<CS>(u, l.lastColumn),
                                y = texwrap::heldLinearIndexes<CT>(v, l.lastRow);
  if (!inside<CS, CT>(l, x, y)) return edgeTexel<F>(l, x, y);
  const BilinearTaps t = insideTaps<F>(l, x, y);
  TexelSum sum = {0, 0};
  addTexel<F>(sum, t.row0 + t.i0, t.w.w00);
  addTexel<F>(sum, t.row0 + t.i1, t.w.w10);
  addTexel<F>(sum, t.row1 + t.i0, t.w.w01);
  addTexel<F>(sum, t.row1 + t.i1, t.w.w11);
  if (Lanes<F>::SCALE != 1) sum = {sum.lo * Lanes<F>::SCALE, sum.hi * Lanes<F>::SCALE};
  return spansample::roundedTexel(sum);
}

template <class F, bool CS, bool CT>
[[gnu::always_inline]] inline GLuint bilinearPair(const RunLevel &fine, GLint u, GLint v, const RunLevel &coarse,
                                                  GLint u2, GLint v2, GLint f) {
  return spansample::blendLevelTexels(bilinearTexel<F, CS, CT>(fine, u, v), bilinearTexel<F, CS, CT>(coarse, u2, v2),
                                      f);
}
#endif

// Normalised coordinates in the level's texels (texture_wrap.h rule 1).
template <class F, bool LINEAR, bool CS, bool CT>
[[gnu::always_inline]] inline GLuint levelTexel(const RunLevel &l, GLuint s, GLuint t) {
  const GLint u = texwrap::levelCoordOf<CS>((GLint)s, l.log2Width), v = texwrap::levelCoordOf<CT>((GLint)t, l.log2Height);
  return LINEAR ? bilinearTexel<F, CS, CT>(l, u, v) : nearestTexel<F, CS, CT>(l, u, v);
}

// One axis of a run in a level's texels, pixel by pixel. A repeating axis steps in the level's
// texels, which is the same as scaling every pixel's normalised coordinate, modulo 2^32; a
// clamping one steps the normalised coordinate (wrapping as the generated stage's 32-bit adds do)
// and holds each pixel's to the texture before it scales it.
template <bool CLAMPS>
struct AxisWalk;
template <>
struct AxisWalk<texwrap::REPEAT> {
  GLuint u, du;
  AxisWalk(GLuint s, GLuint ds, GLint log2) : u(s << log2), du(ds << log2) {}
  GLint at() const { return (GLint)u; }
  void step() { u += du; }
};
template <>
struct AxisWalk<texwrap::CLAMP> {
  GLuint s, ds;
  GLint log2;
  AxisWalk(GLuint s0, GLuint step, GLint log2Size) : s(s0), ds(step), log2(log2Size) {}
  GLint at() const { return texwrap::levelCoordOf<texwrap::CLAMP>((GLint)s, log2); }
  void step() { s += ds; }
};

// One level, or a pair of levels blended with the finer one's weight f / 255, with one filter
// for the whole run, each level's coordinates walked in its own texels. The levels are copies of
// the run's own, which no store to `out` can change: their fields stay in registers.
template <class F, bool LINEAR, bool PAIR, bool CS, bool CT>
GLint chosenRun(const RunLevel fine, const RunLevel coarse, GLint f, GLuint mask, GLint count, GLuint s, GLuint t,
                GLuint ds, GLuint dt, GLuint *out) {
  AxisWalk<CS> u(s, ds, fine.log2Width), u2(s, ds, coarse.log2Width);
  AxisWalk<CT> v(t, dt, fine.log2Height), v2(t, dt, coarse.log2Height);
  GLuint *o = out;
  for (GLint i = 0; i < count && mask; i++, mask <<= 1, u.step(), v.step(), u2.step(), v2.step()) {
    if (!(mask & 0x80000000u)) continue;
    if (PAIR && LINEAR)
      *o++ = bilinearPair<F, CS, CT>(fine, u.at(), v.at(), coarse, u2.at(), v2.at(), f);
    else if (PAIR)
      *o++ = spansample::blendLevelTexels(nearestTexel<F, CS, CT>(fine, u.at(), v.at()),
                                          nearestTexel<F, CS, CT>(coarse, u2.at(), v2.at()), f);
    else
      *o++ = LINEAR ? bilinearTexel<F, CS, CT>(fine, u.at(), v.at()) : nearestTexel<F, CS, CT>(fine, u.at(), v.at());
  }
  return (GLint)(o - out);
}

// The border colour is read only where an axis clamps.
template <bool CS, bool CT>
constexpr bool kBorder = CS || CT;

// Level 0 with one filter.
template <class F, bool LINEAR, bool CS, bool CT>
GLint level0Run(const TexelRun &run, GLuint mask, GLint count, GLint s, GLint t, GLint ds, GLint dt, GLfloat,
                GLfloat, GLuint *out) {
  const RunLevel l = runLevel<F, kBorder<CS, CT>>(run.tex->levels[0], run.borderBytes);
  return chosenRun<F, LINEAR, false, CS, CT>(l, l, 0, mask, count, (GLuint)s, (GLuint)t, (GLuint)ds, (GLuint)dt, out);
}

// Level 0 with one filter at points of their own: the texels that level0Run gives a pixel at the
// same coordinates (a run's coordinates, scaled to the level, step modulo 2^32 as scaled ones do).
template <class F, bool LINEAR, bool CS, bool CT>
void level0Points(const TexelRun &run, GLint count, const GLint *s, const GLint *t, GLuint *out) {
  const RunLevel l = runLevel<F, kBorder<CS, CT>>(run.tex->levels[0], run.borderBytes);
  for (GLint k = 0; k < count; k++) out[k] = levelTexel<F, LINEAR, CS, CT>(l, (GLuint)s[k], (GLuint)t[k]);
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
// an index keeps it inside a repeating axis, and a row is a shift long).
bool runsRead(const TextureLevel *l, TexelFetchProc fetch) {
  return l && l->buffer && l->fetch == fetch && l->width0 > 0 && l->height0 > 0 && !(l->width0 & (l->width0 - 1)) &&
         !(l->height0 & (l->height0 - 1));
}

// The MinMag and Mipmap stages' pixels, each read at its own level choice from its rho squared,
// the levels' addressing kept while the choice stays. A level stored otherwise than level 0 (the
// levels of one object may differ) is not read: false.
template <class F, TexelFetchProc FETCH, bool MIPMAP, bool CS, bool CT>
struct LevelReader {
  const TexelRun &run;
  const TextureObject *tex;
  GLfloat minMagSwitch;
  GLint maxLevel;
  GLint heldFine = -1, heldCoarse = -1;
  RunLevel fine = {}, coarse = {};

  explicit LevelReader(const TexelRun &r)
      : run(r), tex(r.tex), minMagSwitch(r.tex->minMagSwitch), maxLevel(r.tex->maxLevel) {}

  [[gnu::always_inline]] bool read(GLuint us, GLuint ut, GLfloat lod, GLuint *out) {
    const LevelChoice c = levelsOf<MIPMAP>(run, minMagSwitch, maxLevel, lod);
    if (c.fine != heldFine) {
      if (!runsRead(tex->levels[c.fine], FETCH)) return false;
      fine = runLevel<F, kBorder<CS, CT>>(tex->levels[heldFine = c.fine], run.borderBytes);
    }
    if (c.coarse >= 0 && c.coarse != heldCoarse) {
      if (!runsRead(tex->levels[c.coarse], FETCH)) return false;
      coarse = runLevel<F, kBorder<CS, CT>>(tex->levels[heldCoarse = c.coarse], run.borderBytes);
    }
    if (c.coarse < 0)
      *out = c.linear ? levelTexel<F, true, CS, CT>(fine, us, ut) : levelTexel<F, false, CS, CT>(fine, us, ut);
    else if (c.linear)
      *out = bilinearPair<F, CS, CT>(fine, texwrap::levelCoordOf<CS>((GLint)us, fine.log2Width),
                                     texwrap::levelCoordOf<CT>((GLint)ut, fine.log2Height), coarse,
                                     texwrap::levelCoordOf<CS>((GLint)us, coarse.log2Width),
                                     texwrap::levelCoordOf<CT>((GLint)ut, coarse.log2Height), c.f);
    else
      *out = spansample::blendLevelTexels(levelTexel<F, false, CS, CT>(fine, us, ut),
                                          levelTexel<F, false, CS, CT>(coarse, us, ut), c.f);
    return true;
  }
};

// The MinMag and Mipmap stages' runs: each pixel's filter and levels from its rho squared (the
// LevelReader). Where rho squared does not change along the run (a step of 0 and a number), one
// choice serves the whole run. A level that is not stored plain ends the run's reading: -1.
template <class F, TexelFetchProc FETCH, bool MIPMAP, bool CS, bool CT>
GLint lodRun(const TexelRun &run, GLuint mask, GLint count, GLint s, GLint t, GLint ds, GLint dt, GLfloat lod,
             GLfloat lodStep, GLuint *out) {
  TextureObject *tex = run.tex;
  if (lodStep == 0.0f && lod == lod) {
    const LevelChoice c = levelsOf<MIPMAP>(run, tex->minMagSwitch, tex->maxLevel, lod);
    if (!runsRead(tex->levels[c.fine], FETCH) || (c.coarse >= 0 && !runsRead(tex->levels[c.coarse], FETCH)))
      return -1;
    const RunLevel fine = runLevel<F, kBorder<CS, CT>>(tex->levels[c.fine], run.borderBytes);
    const RunLevel coarse =
        c.coarse >= 0 ? runLevel<F, kBorder<CS, CT>>(tex->levels[c.coarse], run.borderBytes) : fine;
    const GLuint us = (GLuint)s, ut = (GLuint)t, uds = (GLuint)ds, udt = (GLuint)dt;
    if (c.coarse < 0)
      return c.linear ? chosenRun<F, true, false, CS, CT>(fine, coarse, 0, mask, count, us, ut, uds, udt, out)
                      : chosenRun<F, false, false, CS, CT>(fine, coarse, 0, mask, count, us, ut, uds, udt, out);
    return c.linear ? chosenRun<F, true, true, CS, CT>(fine, coarse, c.f, mask, count, us, ut, uds, udt, out)
                    : chosenRun<F, false, true, CS, CT>(fine, coarse, c.f, mask, count, us, ut, uds, udt, out);
  }
  LevelReader<F, FETCH, MIPMAP, CS, CT> reader(run);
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
template <class F, TexelFetchProc FETCH, bool MIPMAP, bool CS, bool CT>
GLint lodPoints(const TexelRun &run, GLint count, const GLint *s, const GLint *t, const GLfloat *lod, GLuint *out) {
  LevelReader<F, FETCH, MIPMAP, CS, CT> reader(run);
  for (GLint k = 0; k < count; k++)
    if (!reader.read((GLuint)s[k], (GLuint)t[k], lod[k], out + k)) return -1;
  return count;
}

// The readers of one storage format and pair of wrap modes.
struct WrapRuns {
  TexelRunProc level0[2];  // nearest, bilinear
  TexelRunProc lod[2];     // MinMag, Mipmap
  TexelPointsProc points[2];  // nearest, bilinear
  TexelLodPointsProc lodPoints[2];  // MinMag, Mipmap
};

template <class F, TexelFetchProc FETCH, bool CS, bool CT>
constexpr WrapRuns kWrapRuns = {{level0Run<F, false, CS, CT>, level0Run<F, true, CS, CT>},
                                {lodRun<F, FETCH, false, CS, CT>, lodRun<F, FETCH, true, CS, CT>},
                                {level0Points<F, false, CS, CT>, level0Points<F, true, CS, CT>},
                                {lodPoints<F, FETCH, false, CS, CT>, lodPoints<F, FETCH, true, CS, CT>}};

// A storage format's readers by wrap modes (wrapIndex) and the fetch procedure that marks its plain
// levels.
struct FormatRuns {
  TexelFetchProc fetch;
  WrapRuns wrap[4];
};

using texwrap::CLAMP;
using texwrap::REPEAT;
template <class F, TexelFetchProc FETCH>
constexpr FormatRuns kRuns = {FETCH,
                              {kWrapRuns<F, FETCH, REPEAT, REPEAT>, kWrapRuns<F, FETCH, REPEAT, CLAMP>,
                               kWrapRuns<F, FETCH, CLAMP, REPEAT>, kWrapRuns<F, FETCH, CLAMP, CLAMP>}};

// The index of the texture's pair of wrap modes in FormatRuns::wrap.
inline GLint wrapIndex(const TextureObject *tex) {
  return (texwrap::clamps(tex->wrapS) ? 2 : 0) + (texwrap::clamps(tex->wrapT) ? 1 : 0);
}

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
  if (!tex->levels) return nullptr;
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
  if (!runsRead(l0, f.fetch)) return nullptr;
  const WrapRuns &w = f.wrap[wrapIndex(tex)];
  return lod == RUN_NO_LOD ? w.level0[minKind & 1] : w.lod[lod == RUN_MIPMAP];
}

void __glChooseTexelRuns(TexelRunChoice *choice, const TextureObject *tex, SpanStage minSampler,
                         SpanStage magSampler) {
  choice->tex = tex;
  choice->minSampler = minSampler;
  choice->magSampler = magSampler;
  choice->wrapS = tex->wrapS;
  choice->wrapT = tex->wrapT;
  choice->level0 = tex->levels ? tex->levels[0] : nullptr;
  memcpy(choice->borderColor, tex->borderColor, sizeof choice->borderColor);
  choice->borderBytes = texelfmt::borderBytes(tex);
  choice->minKind = __glSpanSamplerKind(minSampler);
  choice->magKind = __glSpanSamplerKind(magSampler);
  // The stages without rho squared read no magnification sampler.
  choice->read[RUN_NO_LOD] = __glTexelRunProc(tex, choice->minKind, SAMPLE_NEAREST, RUN_NO_LOD);
  choice->read[RUN_MIN_MAG] = __glTexelRunProc(tex, choice->minKind, choice->magKind, RUN_MIN_MAG);
  choice->read[RUN_MIPMAP] = __glTexelRunProc(tex, choice->minKind, choice->magKind, RUN_MIPMAP);
  // Each points reader serves wherever its run reader does (which makes level 0's format one of
  // the table's).
  const auto wrapRuns = [&]() -> const WrapRuns & {
    return kFormatRuns[tex->levels[0]->texelFormat->index].wrap[wrapIndex(tex)];
  };
  choice->points = choice->read[RUN_NO_LOD] ? wrapRuns().points[choice->minKind & 1] : nullptr;
  for (GLint lod = RUN_MIN_MAG; lod <= RUN_MIPMAP; lod++)
    choice->lodPoints[lod - RUN_MIN_MAG] = choice->read[lod] ? wrapRuns().lodPoints[lod == RUN_MIPMAP] : nullptr;
}
