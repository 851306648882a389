// The fast path's textured span stages: per 32-pixel group, the texture coordinates of each
// covered pixel (affine, or perspective-correct in halves of 16 pixels; where q / w changes too
// steeply for a straight line over the half, divided at each covered pixel), the choice between
// magnification and minification and the level of detail, and the texel, read as the samplers in
// the stage slots read it (span_sampler.h; in one loop per filter and storage format where
// span_texel_run.h serves the state), written packed into the record's texel buffer for the colour
// and final stages.
//
// Coordinates are 16.16 fixed point. The perspective divisions are guarded: a q at or below the
// smallest normal magnitude gives coordinates 0 rather than infinities, and every conversion to
// 16.16 saturates (NaN gives 0) instead of relying on an undefined float-to-integer cast. A half
// whose line reaches past the 16.16 range on a clamped axis is held before it is converted
// (sampleLine), at the edge it lies beyond. The affine stages read the set-up's 16.16 planes
// (__glSpanTexPlanes), or hand a triangle whose set-up wrote the floats to the perspective ones.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "raster/fast_round.h"
#include "raster/span_sampler.h"
#include "raster/span_step.h"
#include "raster/span_texel_run.h"

// Every float and double operation of these stages is rounded once to its type, as SSE rounds it
// under NT's control word (see sse_rounded.h). The file is built for that (icd/CMakeLists.txt):
// the x86-64 build does the stages' arithmetic (the perspective divisions, the conversions to
// 16.16, the bounds of straying halves, each half's steps) in SSE registers; the i386 build keeps
// it in x87 registers, without the rasterizer's store of every value: the stages run under NT's
// control word (the fill procedures load it), whose 53-bit precision rounds each double operation
// as SSE does, and each float operation's result is rounded to float where it is made (single(); a
// float operation taken in double and rounded once to float is the float operation, for +, -, *, /
// and the square root). Operations whose result a float holds exactly (a float times a power of
// two within range, a small integer over 16) go without.

namespace {

// A float operation's result rounded to float: through memory on the x87, whose registers hold it
// to 53 bits; SSE arithmetic has rounded it already.
[[gnu::always_inline]] inline GLfloat single(GLfloat v) {
#if !defined(__x86_64__)
  __asm__("" : "+m"(v));
#endif
  return v;
}

typedef void (*TexelSampler)(TextureObject *tex, GLint levelOrLambda, GLint s, GLint t, GLubyte texel[4]);

using spanstep::roundToInt64;
using spanstep::stepOver;

// A value already in 16.16 units to the nearest integer, saturated.
GLint fixedOf(double f) {
  if (!(f == f)) return 0;
  if (f >= 2147483647.0) return 0x7FFFFFFF;
  if (f <= -2147483648.0) return (GLint)0x80000000u;
  return (GLint)roundToInt64(f);
}

// The usual value in one comparison; NaN and saturation through fixedOf.
[[gnu::always_inline]] inline GLint toFixed(double v) {
  const double f = v * 65536.0;
  return fabs(f) < 2147483647.0 ? (GLint)roundToInt64(f) : fixedOf(f);
}

// The 16.16 step from a to b over 16 pixels: (b - a) / 16 in 16.16 units in one exact scaling.
[[gnu::always_inline]] inline GLint toFixedStep16(GLfloat a, GLfloat b) {
  const double f = ((double)b - a) * 4096.0;
  return fabs(f) < 2147483647.0 ? (GLint)roundToInt64(f) : fixedOf(f);
}

constexpr GLfloat kFixedReach = __glSpanFixedReach;

// lambda = log2(rho) in 16.16 from the float bits of rho squared.
GLint lambdaOf(GLfloat rho2) {
  GLuint bits;
  memcpy(&bits, &rho2, sizeof bits);
  return (GLint)((bits >> 8) & 0x7FFFFF) - 0x3F8000;
}

enum Kind { KIND_BYTE = 0, KIND_RGB = 1, KIND_RGBA = 2 };
enum Variant { AFFINE = 0, PERSP = 1, MINMAG = 2, MIPMAP = 3 };

// The texel word's bytes red, green, blue, alpha in memory order.
template <int KIND>
GLubyte *append(GLubyte *out, GLuint texel) {
  if (KIND == KIND_BYTE) {
    *out++ = (GLubyte)(texel >> 24);
  } else {
    memcpy(out, &texel, KIND == KIND_RGB ? 3 : 4);
    out += KIND == KIND_RGB ? 3 : 4;
  }
  return out;
}

// n texels in order. Three-byte texels as whole words, each one's fourth byte overwritten by the
// next texel; the last one as three bytes.
template <int KIND>
GLubyte *appendTexels(GLubyte *out, const GLuint *texels, GLint n) {
  GLint k = 0;
  if (KIND == KIND_RGB)
    for (; k + 1 < n; k++, out += 3) memcpy(out, &texels[k], 4);
  for (; k < n; k++) out = append<KIND>(out, texels[k]);
  return out;
}

// How the group's texels are read, chosen once per group: the kinds of the samplers in the two
// slots, and the run reader of span_texel_run.h where it serves the state (RUNS, the stages the
// picker installs), else the readers of level 0's storage (none where a sampler of another kind
// must be called per pixel).
struct Sampling {
  TexelSampler minSampler, magSampler;
  TexelRun run;
  bool readers;
  SpanReaders read;
};

// The kinds and the run reader are the picker's choice (GlSpanState::texelRuns) while it was made
// for this texture, these samplers, wrap modes, level 0 and border colour; otherwise (stages
// installed by other means, or a texture shared with another context changed there) the same
// choice is made here for this group.
template <int VARIANT, bool RUNS>
[[gnu::always_inline]] inline Sampling samplingOf(const SpanRecord *r, TextureObject *tex) {
  constexpr bool magnifies = VARIANT == MINMAG || VARIANT == MIPMAP;
  constexpr GLint lod = VARIANT == MIPMAP ? RUN_MIPMAP : VARIANT == MINMAG ? RUN_MIN_MAG : RUN_NO_LOD;
  const SpanStage *slots = r->ctx->procs.spanStages;
  const SpanStage minSlot = slots[SPAN_MIN_SAMPLER], magSlot = slots[SPAN_MAG_SAMPLER];
  Sampling m;
  m.minSampler = reinterpret_cast<TexelSampler>(reinterpret_cast<void (*)(void)>(minSlot));
  m.magSampler = reinterpret_cast<TexelSampler>(reinterpret_cast<void (*)(void)>(magSlot));
  m.run.tex = tex;
  const TexelRunChoice *c = &r->ctx->span.texelRuns;
  TexelRunChoice own;
  if (__builtin_expect(c->tex != tex || c->minSampler != minSlot || c->magSampler != magSlot ||
                           c->wrapS != tex->wrapS || c->wrapT != tex->wrapT || c->level0 != tex->levels[0] ||
                           memcmp(c->borderColor, tex->borderColor, sizeof c->borderColor) != 0,
                       0)) {
    __glChooseTexelRuns(&own, tex, minSlot, magSlot);
    c = &own;
  }
  m.run.minKind = c->minKind;
  m.run.borderBytes = c->borderBytes;
  m.run.magKind = magnifies ? c->magKind : SAMPLE_NEAREST;
  m.run.read = RUNS ? c->read[lod] : nullptr;
  m.run.points = RUNS && !magnifies ? c->points : nullptr;
  m.run.lodPoints = RUNS && magnifies ? c->lodPoints[VARIANT == MIPMAP] : nullptr;
  m.readers = m.run.minKind != SAMPLE_OTHER && m.run.magKind != SAMPLE_OTHER;
  if (!m.run.read) m.read = __glSpanReaders(tex->levels[0]);
  return m;
}

// The taps of up to 32 pixels, each at its own coordinates, read in one call of the tap reader.
struct TapBatch {
  LevelTap taps[64];
  GLint pairWeight[32];  // per pixel: the finer level's weight of a pair of taps, else -1
  GLint pixels = 0, n = 0;

  // A pixel's taps as the samplers in the slots choose its level (m.readers: none is SAMPLE_OTHER).
  template <int VARIANT>
  void add(TextureObject *tex, const Sampling &m, GLint s, GLint t, GLfloat lod) {
    constexpr bool carriesLod = VARIANT == MINMAG || VARIANT == MIPMAP;
    const bool magnified = carriesLod && tex->minMagSwitch >= lod;
    const GLint arg = VARIANT == MIPMAP && !magnified ? lambdaOf(lod) : 0;
    GLint f = 0;
    const GLint used =
        spansample::levelTaps(magnified ? m.run.magKind : m.run.minKind, tex, arg, s, t, taps + n, &f);
    pairWeight[pixels++] = used == 2 ? f : -1;
    n += used;
  }

  template <int KIND>
  GLubyte *read(TextureObject *tex, const SpanReaders &readers, GLubyte *out) {
    GLuint texels[64];
    readers.taps(tex, taps, n, texels);
    for (GLint p = 0, k = 0; p < pixels; p++) {
      if (pairWeight[p] >= 0) {
        out = append<KIND>(out, spansample::blendLevelTexels(texels[k], texels[k + 1], pairWeight[p]));
        k += 2;
      } else {
        out = append<KIND>(out, texels[k]);
        k++;
      }
    }
    return out;
  }
};

// The coordinates of a straying half's covered pixels (16 at most), each divided on its own,
// gathered in pixel order and read in one call of the run's points reader (`lod`: the reader that
// chooses each point's levels from its rho squared).
template <bool LOD>
struct PointBatch {
  GLint s[16], t[16];
  GLfloat lod[LOD ? 16 : 1];
  GLint n = 0;

  void add(GLint sk, GLint tk, GLfloat lk) {
    s[n] = sk;
    t[n] = tk;
    if (LOD) lod[n] = lk;
    n++;
  }

  // Null, with nothing written, where the level-choosing reader meets a level the runs do not read.
  template <int KIND>
  GLubyte *read(const TexelRun &run, GLubyte *out) {
    GLuint texels[16];
    if (!LOD)
      run.points(run, n, s, t, texels);
    else if (run.lodPoints(run, n, s, t, lod, texels) < 0)
      return nullptr;
    return appendTexels<KIND>(out, texels, n);
  }
};

// Pixels of one run (up to 32) in mask order, the run's first pixel at bit 31 of `mask`. Read as
// the samplers in the slots read them: by the group's run reader where it has one; where every
// pixel reads level 0 with one filter, by the run reader of its storage; otherwise with the
// samplers' level choice per covered pixel and the tap reader for all of them; without readers,
// by a sampler call per pixel.
template <int KIND, int VARIANT>
GLubyte *sampleRun(SpanRecord *r, TextureObject *tex, const Sampling &m, GLuint mask, GLint count, GLint s, GLint t,
                   GLfloat lod, GLubyte *out) {
  constexpr bool carriesLod = VARIANT == MINMAG || VARIANT == MIPMAP;
  GLuint texels[64];
  if (m.run.read) {
    const GLint n = m.run.read(m.run, mask, count, s, t, r->sDx, r->tDx, lod, carriesLod ? r->lodStep : 0.0f, texels);
    if (n >= 0) return appendTexels<KIND>(out, texels, n);
  }
  const GLint minKind = m.run.minKind;
  const SpanReaders read = m.run.read ? __glSpanReaders(tex->levels[0]) : m.read;
  if (!carriesLod && m.readers && (minKind == SAMPLE_NEAREST || minKind == SAMPLE_LINEAR)) {
    const GLint n = read.run(tex, tex->levels[0], minKind & 1, mask, count, s, t, r->sDx, r->tDx, texels);
    return appendTexels<KIND>(out, texels, n);
  }
  TapBatch batch;
  for (GLint i = 0; i < count && mask; i++, mask <<= 1) {
    if (mask & 0x80000000u) {
      if (m.readers) {
        batch.add<VARIANT>(tex, m, s, t, lod);
      } else {
        const bool magnified = carriesLod && tex->minMagSwitch >= lod;
        const GLint arg = VARIANT == MIPMAP && !magnified ? lambdaOf(lod) : 0;
        GLuint texel = 0;
        (magnified ? m.magSampler : m.minSampler)(tex, arg, s, t, reinterpret_cast<GLubyte *>(&texel));
        out = append<KIND>(out, texel);
      }
    }
    // The coordinates wrap as the generated stage's 32-bit adds do.
    s = (GLint)((GLuint)s + (GLuint)r->sDx);
    t = (GLint)((GLuint)t + (GLuint)r->tDx);
    if (carriesLod) lod = single(lod + r->lodStep);
  }
  if (!m.readers) return out;
  return batch.read<KIND>(tex, read, out);
}

// A projective coordinate divided by q. Where q is exactly 1 (no projection: orthographic views,
// affine texture coordinates), the quotient is the coordinate itself, without the division.
inline GLfloat perspective(GLfloat v, GLfloat q) { return q == 1.0f ? v : single(v / q); }

// q whose bits, as a signed integer, lie at or below 0x3FFFFE (zeros, negatives, the smallest
// denormals) divides to 0. Every half asks for both its ends: the usual q is compared
// in the register it is in (on the x87 its bits would go through memory); only a NaN, which the
// comparison cannot place, has its bits read.
[[gnu::always_inline]] inline bool usableQ(GLfloat q) {
  if (q >= 4194303.0 * 0x1p-149) return true;  // 0x3FFFFF's float, held normal by the double
  if (q == q) return false;
  GLint bits;
  memcpy(&bits, &q, sizeof bits);
  return bits > 0x3FFFFE;
}

// k / 16 for k = 0 .. 16, read rather than converted: an integer reaches the x87 only through
// memory.
constexpr GLfloat kSixteenths[17] = {0.0f,    0.0625f, 0.125f,  0.1875f, 0.25f,   0.3125f, 0.375f,   0.4375f, 0.5f,
                                     0.5625f, 0.625f,  0.6875f, 0.75f,   0.8125f, 0.875f,  0.9375f, 1.0f};

// The most a half's straight line may stray from s / q, in texels of the level read: within half a
// texel, the texel taken is at most one from OpenGL's.
constexpr GLfloat kStray = 0.5f;

// What a half's line may stray in texels of level 0: under mipmapping, where both ends are
// minified, half a texel of the finest level that its pixels read. That is level floor(lambda),
// or the last level, for the smaller end's rho squared `lo` (lambda from its bits, as the run
// readers and samplers take it; a level's texels span at least 2^level of level 0's on each axis).
// The pixels' rho squared lie between the ends' but for the rounding of the steps between them,
// under 2^-19 of the larger end `hi`: the level is taken 2^-9 below `lo`, which holds that while
// `hi` is within 2^10 of `lo`; beyond, level 0's. Whether both ends are minified follows the
// picture, not a pattern: both comparisons are taken and the allowance chosen from them.
template <int VARIANT>
GLfloat allowedStray(const TextureObject *tex, GLfloat l0, GLfloat l1) {
  if (VARIANT != MIPMAP) return kStray;
  const GLfloat lo = l0 < l1 ? l0 : l1, hi = l0 < l1 ? l1 : l0;
  GLuint bits;
  memcpy(&bits, &lo, sizeof bits);
  GLint level = (GLint)(((bits - 0x8000u) >> 8) - 0x3F8000u) >> 16;
  level = level < 0 ? 0 : level > tex->maxLevel ? tex->maxLevel : level;
  const bool minified = (lo > tex->minMagSwitch) & (hi <= lo * 1024.0f);
  const GLuint strayBits = (GLuint)((minified ? level : 0) + 126) << 23;  // 2^level / 2
  GLfloat stray;
  memcpy(&stray, &strayBits, sizeof stray);
  return stray;
}

// A half's near end: q / w, s / w and t / w, and rho squared times q / w.
struct NearEnd {
  GLfloat q, sw, tw, lodW;
};

// A pixel of a half, divided: s and t in 16.16 (0 where q is not usable), and rho squared for the
// stages that carry it.
struct Divided {
  GLint s, t;
  GLfloat lod;
};

// A pixel k into a half divided on its own, as OpenGL divides it: s / w, t / w and q / w at the
// pixel (the products by k / 16 exact in double, each sum rounded once), then s and t (and rho
// squared) each by q / w in one division, in double throughout. The x87's 53-bit precision rounds
// each operation as SSE does, and no value here leaves double's range (a usable q / w is at least
// 2^-127), so both builds give the same coordinates. A q / w that is not usable gives 0, as at
// the ends.
template <bool CARRIES_LOD>
[[gnu::always_inline]] inline Divided dividePixel(const SpanRecord *r, const NearEnd &e, GLint k) {
  const double part = kSixteenths[k];
  const double q = (double)e.q + (double)r->qwDx16 * part;
  if (!(q >= 4194303.0 * 0x1p-149)) return {0, 0, 0.0f};
  const double s = ((double)e.sw + (double)r->swDx16 * part) / q, t = ((double)e.tw + (double)r->twDx16 * part) / q;
  const GLfloat lod = CARRIES_LOD ? single((GLfloat)(((double)e.lodW + (double)r->lodDx16 * part) / q)) : 0.0f;
  return {toFixed(s), toFixed(t), lod};
}

// Whether the record's straight line over n pixels, between q / w = q0 and q1, may stray more than
// `allowed` texels of level 0 of `tex` (the texture in use) from s / q: the line spans d texels
// (the larger axis, from the steps) and strays by up to d (sqrt(hi) - sqrt(lo)) / (sqrt(hi) +
// sqrt(lo)) = d (hi - lo) / (sqrt(hi) + sqrt(lo))^2, q / w running between lo and hi; sqrt(hi lo)
// >= lo bounds that by d (hi - lo) / (hi + 3 lo), within a factor 4/3 of it. Ends whose q is not
// usable, or bounds that are not numbers, keep the line. The steps in texels (16.16, the level's
// sides powers of two) are exact integers, and only the q terms are rounded to float.
//
// Every half asks, and on the x87 each rounding to float goes through memory: the two
// sides are first taken in double, without those roundings. Each float side's three roundings
// move it by less than 2^-22 of itself; the bound side is a normal float, at least 2^17 times the
// smallest one (`allowed` is at least half a texel), so that the other side's underflow, below
// 2^-149, lies far within that too. Where the double sides lie further apart than 2^-20 of the
// bound, the float comparison decides alike; a near tie, a bound past 2^100 (where a float side
// may overflow) or one that is not a number is decided in float.
//
// Most lines are answered before their steps are read: the steps are the 16.16 coordinates' change
// over n pixels rounded (sa, ta to sb, tb, as the divisions gave them), so that d lies within
// (n / 2 + 1) widths of the side (the rounding of the ends and of the step) of what the unrounded
// coordinates give, and where the double sides lie apart even with d anywhere in that slack, they
// answer as the steps would. On the x87 this spares the wait for each step's trip from an
// integer register through memory; ends past 2^14 (which may saturate) and near ties take the
// steps. SSE converts a step from its register, and there the answer from the steps costs less.
#if defined(__x86_64__)
constexpr bool kAnswerBeforeSteps = false;
#else
constexpr bool kAnswerBeforeSteps = true;
#endif
[[gnu::always_inline]] inline bool strays(const SpanRecord *r, const TextureObject *tex, GLfloat q0, GLfloat q1,
                                          GLint n, GLfloat allowed, GLfloat sa, GLfloat ta, GLfloat sb, GLfloat tb) {
  if (!usableQ(q0) || !usableQ(q1)) return false;
  const TextureLevel *level = tex->levels[0];
  const GLfloat lo = q0 < q1 ? q0 : q1, scale = allowed * 65536.0f;
  // d / 65536 texels; hi + 3 lo = q0 + q1 + 2 lo.
  const double dq = fabs((double)q1 - q0), bound = scale * ((double)q0 + q1 + 2.0 * lo);
  if (kAnswerBeforeSteps && fabsf(sa) < 0x1p14f && fabsf(sb) < 0x1p14f && fabsf(ta) < 0x1p14f &&
      fabsf(tb) < 0x1p14f && bound < 0x1p98) {
    const double w = level->widthF, h = level->heightF;
    const double ds = fabs((double)sb - sa) * w, dt = fabs((double)tb - ta) * h;
    const double d = (ds > dt ? ds : dt) * 65536.0, slack = (8.0 * kSixteenths[n] + 2.0) * (w > h ? w : h);
    const double above = (d + slack) * dq, below = (d - slack) * dq;
    if (above < bound * (1.0 - 0x1p-20)) return false;
    if (below > bound * (1.0 + 0x1p-20)) return true;
  }
  // |step| 2^log2(side) n, below 2^53: exact in double.
  const double ds = fabs((double)r->sDx) * (double)(n << level->log2Width),
               dt = fabs((double)r->tDx) * (double)(n << level->log2Height), d = ds > dt ? ds : dt;
  const double across = d * dq;
  if (bound < 0x1p100) {
    if (across > bound * (1.0 + 0x1p-20)) return true;
    if (across < bound * (1.0 - 0x1p-20)) return false;
  }
  return single(single((GLfloat)d) * fabsf(single(q1 - q0))) > single(scale * single(single(q0 + q1) + 2.0f * lo));
}

// The texels of a straying half, the record's steps 0 after: each covered pixel divided on its
// own (`bits` holds the half's covered pixels from bit 31, up to its far end n: 16, or its last
// covered pixel). The divisions of different pixels wait for none of each other. Where the group
// has a run reader, the pixels' coordinates (and rho squared, for the stages that carry it) are
// gathered and read in one call of its points reader, which for the MinMag and Mipmap stages
// keeps each level's addressing while the pixels' choice stays, as a run does; else (and where
// that reader meets a level the runs do not read) their taps are read in one batch where the
// samplers have tap readers, or each as a run of its own.
template <int KIND, int VARIANT>
GLubyte *sampleStraying(SpanRecord *r, TextureObject *tex, const Sampling &m, const NearEnd &nearEnd, GLuint bits,
                        GLint n, GLubyte *out) {
  constexpr bool carriesLod = VARIANT == MINMAG || VARIANT == MIPMAP;
  r->sDx = r->tDx = 0;
  if (carriesLod) r->lodStep = 0.0f;
  const bool gather = carriesLod ? m.run.lodPoints != nullptr : m.run.points != nullptr;
  PointBatch<carriesLod> points;
  TapBatch taps;
  // The half's covered pixels lie in the top 16 bits, up to n.
  GLuint covered = bits;
  for (GLint k = 0; covered; k++, covered <<= 1) {
    if (!(covered & 0x80000000u)) continue;
    const Divided d = dividePixel<carriesLod>(r, nearEnd, k);
    if (gather)
      points.add(d.s, d.t, d.lod);
    else if (m.readers)
      taps.add<VARIANT>(tex, m, d.s, d.t, d.lod);
    else
      out = sampleRun<KIND, VARIANT>(r, tex, m, 0x80000000u, 1, d.s, d.t, d.lod, out);
  }
  if (gather) {
    if (GLubyte *end = points.template read<KIND>(m.run, out)) return end;
    // A run reader serves only samplers of known kinds: the taps read every level.
    for (GLint k = 0; k < points.n; k++) taps.add<VARIANT>(tex, m, points.s[k], points.t[k], points.lod[k]);
  }
  if (!m.readers || !taps.pixels) return out;
  return taps.read<KIND>(tex, m.run.read ? __glSpanReaders(tex->levels[0]) : m.read, out);
}

// One axis of a half's line in 16.16: the start and per-pixel step, or (each) a value taken at
// every pixel from the unconverted line, `from` plus `by` a pixel.
struct AxisLine {
  GLint start, step;
  bool each;
  double from, by;
};

// A clamped axis whose line, from a0 to a1 n pixels on, leaves kFixedReach, held before it is
// converted: where it stays on one side of the texture it is that side's edge throughout (what the
// samplers clamp every coordinate beyond it to); where it crosses the texture it is converted at
// each pixel, where every value past the 32-bit range saturates to its side.
AxisLine farAxis(GLfloat a0, GLfloat a1, GLint n) {
  if (a0 <= 0.0f && a1 <= 0.0f) return {0, 0, false, 0.0, 0.0};
  if (a0 >= 1.0f && a1 >= 1.0f) return {0x10000, 0, false, 0.0, 0.0};
  return {0, 0, true, a0, n > 0 ? ((double)a1 - a0) / n : 0.0};
}

// sampleLine's halves with a clamped axis past kFixedReach (nearS, nearT: which axes are not).
template <int KIND, int VARIANT>
[[gnu::noinline]] GLubyte *sampleFarLine(SpanRecord *r, TextureObject *tex, const Sampling &m, GLuint bits, GLint n,
                                         GLfloat s0, GLfloat t0, GLfloat s1, GLfloat t1, GLfloat l0, bool nearS,
                                         bool nearT, GLubyte *out) {
  const AxisLine s = nearS ? AxisLine{toFixed(s0), r->sDx, false, 0.0, 0.0} : farAxis(s0, s1, n);
  const AxisLine t = nearT ? AxisLine{toFixed(t0), r->tDx, false, 0.0, 0.0} : farAxis(t0, t1, n);
  r->sDx = s.step;
  r->tDx = t.step;
  if (!s.each && !t.each) return sampleRun<KIND, VARIANT>(r, tex, m, bits, 16, s.start, t.start, l0, out);
  GLfloat lod = l0;
  for (GLint k = 0; bits; k++, bits <<= 1) {
    if (bits & 0x80000000u) {
      const GLint sk = s.each ? toFixed(s.from + s.by * k) : (GLint)((GLuint)s.start + (GLuint)k * (GLuint)s.step);
      const GLint tk = t.each ? toFixed(t.from + t.by * k) : (GLint)((GLuint)t.start + (GLuint)k * (GLuint)t.step);
      out = sampleRun<KIND, VARIANT>(r, tex, m, 0x80000000u, 1, sk, tk, lod, out);
    }
    if (VARIANT == MINMAG || VARIANT == MIPMAP) lod = single(lod + r->lodStep);
  }
  return out;
}

// The covered pixels of a half whose straight line runs from (s0, t0) (fs0, ft0 in 16.16) to (s1,
// t1) n pixels on (s1, t1 unused where n is 0), the record's steps already set for it (sDx, tDx,
// lodStep): as one run where both axes stay within kFixedReach or repeat (saturated past it, as
// the generated stage takes them: one texel for the stretch), else with the far clamped axes held
// (farAxis).
template <int KIND, int VARIANT>
[[gnu::always_inline]] inline GLubyte *sampleLine(SpanRecord *r, TextureObject *tex, const Sampling &m, GLuint bits,
                                                  GLint n, GLfloat s0, GLfloat t0, GLint fs0, GLint ft0, GLfloat s1,
                                                  GLfloat t1, GLfloat l0, GLubyte *out) {
  const bool nearS = tex->wrapS == GL_REPEAT || (fabsf(s0) < kFixedReach && fabsf(s1) < kFixedReach);
  const bool nearT = tex->wrapT == GL_REPEAT || (fabsf(t0) < kFixedReach && fabsf(t1) < kFixedReach);
  if (__builtin_expect(nearS && nearT, 1))
    return sampleRun<KIND, VARIANT>(r, tex, m, bits, 16, fs0, ft0, l0, out);
  return sampleFarLine<KIND, VARIANT>(r, tex, m, bits, n, s0, t0, s1, t1, l0, nearS, nearT, out);
}

// The perspective stage reads the projective coordinates and their 16-pixel steps alone; only the
// MinMag and Mipmap stages, for which the set-up writes the level-of-detail fields, read `lod`
// and its step and write `lodStep`.
//
// A half divides 16 pixels on while the next half has covered pixels (the span reaches past that
// point), else at its own last covered pixel, with a step over the pixels to it: a division past
// the span's end would take q outside the triangle, where it nears 0 or turns negative, and a
// short span's coordinates would follow that q rather than the triangle's. The point n pixels on
// takes n / 16 of the 16-pixel steps, the fields that the stage reads. Where q does not change
// along the span (its step is 0, as on every orthographic span) the coordinates are linear in x and
// the 16-pixel division ends every half: it never leaves the triangle's q, and it spares the
// division at the last pixel. Where q changes, a half whose line would stray more than its
// allowed stray from s / q (allowedStray) is divided at each covered pixel instead
// (sampleStraying).
template <int KIND, int VARIANT, bool RUNS>
void FASTCALL texSpan(GLuint mask, SpanRecord *r) {
  TextureObject *tex = r->ctx->textureUnits.textureInUse;
  if (!tex) return;
  // A clamped triangle reaching past the planes' range: its set-up wrote the float records.
  if (VARIANT == AFFINE && __builtin_expect(r->texFloats != 0, 0)) return texSpan<KIND, PERSP, RUNS>(mask, r);
  constexpr bool carriesLod = VARIANT == MINMAG || VARIANT == MIPMAP;
  const Sampling m = samplingOf<VARIANT, RUNS>(r, tex);
  GLubyte *out = r->texelBuf;
  if (VARIANT == AFFINE) {
    sampleRun<KIND, VARIANT>(r, tex, m, mask, 32, r->s, r->t, 0.0f, out);
    return;
  }
  const bool varies = r->qwDx16 != 0.0f;
  GLfloat q0 = r->qw, sw0 = r->sw, tw0 = r->tw, lodW = carriesLod ? r->lod : 0.0f;
  const bool start = usableQ(q0);
  GLfloat s0 = start ? perspective(sw0, q0) : 0.0f, t0 = start ? perspective(tw0, q0) : 0.0f,
          l0 = start && carriesLod ? perspective(lodW, q0) : 0.0f;
  GLint fs0 = toFixed(s0), ft0 = toFixed(t0);  // s0, t0 in 16.16, carried from half to half
  for (int half = 0; half < 2; half++) {
    const GLuint bits = half == 0 ? (mask & 0xFFFF0000u) : (mask << 16);
    if (half == 1 && bits == 0) break;
    if (bits != 0 && (half == 1 || (mask & 0xFFFFu) == 0) && varies) {
      const GLint n = 31 - __builtin_ctz(bits);  // the half's last covered pixel
      r->sDx = r->tDx = 0;
      if (carriesLod) r->lodStep = 0.0f;
      GLfloat sLast = s0, tLast = t0;  // at the last covered pixel
      if (n > 0) {
        const GLfloat part = kSixteenths[n];
        const GLfloat q1 = single(q0 + single(r->qwDx16 * part)), sw1 = single(sw0 + single(r->swDx16 * part)),
                      tw1 = single(tw0 + single(r->twDx16 * part));
        const bool end = usableQ(q1);
        const GLfloat s1 = end ? perspective(sw1, q1) : 0.0f, t1 = end ? perspective(tw1, q1) : 0.0f;
        sLast = s1, tLast = t1;
        const GLint fs1 = toFixed(s1), ft1 = toFixed(t1);
        r->sDx = stepOver(fs0, fs1, n);
        r->tDx = stepOver(ft0, ft1, n);
        GLfloat l1 = 0.0f;
        if (carriesLod) {
          const GLfloat lodW1 = single(lodW + single(r->lodDx16 * part));
          l1 = end ? perspective(lodW1, q1) : 0.0f;
          r->lodStep = single(single(l1 - l0) / (GLfloat)n);
        }
        if (strays(r, tex, q0, q1, n, allowedStray<VARIANT>(tex, l0, l1), s0, t0, s1, t1)) {
          sampleStraying<KIND, VARIANT>(r, tex, m, {q0, sw0, tw0, lodW}, bits, n, out);
          return;
        }
      }
      sampleLine<KIND, VARIANT>(r, tex, m, bits, n, s0, t0, fs0, ft0, sLast, tLast, l0, out);
      return;
    }
    const GLfloat q1 = single(q0 + r->qwDx16), sw1 = single(sw0 + r->swDx16), tw1 = single(tw0 + r->twDx16);
    const bool end = usableQ(q1);
    const GLfloat s1 = end ? perspective(sw1, q1) : 0.0f, t1 = end ? perspective(tw1, q1) : 0.0f;
    const GLint fs1 = toFixed(s1), ft1 = toFixed(t1);
    r->sDx = toFixedStep16(s0, s1);
    r->tDx = toFixedStep16(t0, t1);
    GLfloat lodW1 = 0.0f, l1 = 0.0f;
    if (carriesLod) {
      lodW1 = single(lodW + r->lodDx16);
      l1 = end ? perspective(lodW1, q1) : 0.0f;
      r->lodStep = single(single(l1 - l0) / 16.0f);
    }
    if (varies && strays(r, tex, q0, q1, 16, allowedStray<VARIANT>(tex, l0, l1), s0, t0, s1, t1)) {
      out = sampleStraying<KIND, VARIANT>(r, tex, m, {q0, sw0, tw0, lodW}, bits, 16, out);
    } else {
      out = sampleLine<KIND, VARIANT>(r, tex, m, bits, 16, s0, t0, fs0, ft0, s1, t1, l0, out);
    }
    q0 = q1, sw0 = sw1, tw0 = tw1, lodW = lodW1, s0 = s1, t0 = t1, l0 = l1, fs0 = fs1, ft0 = ft1;
  }
}

}  // namespace

// The generated stage's halves that stray: what the perspective stages of its kind take there.
GLubyte *__glTexHalfExactTexels(SpanRecord *r, const GLfloat nearEnd[3], GLfloat q1, GLint n, GLuint bits,
                                GLint kind, GLubyte *out) {
  TextureObject *tex = r->ctx->textureUnits.textureInUse;
  // The generated stage made the steps its own way: the answer is taken from them alone.
  const GLfloat unknown = __builtin_nanf("");
  if (!strays(r, tex, nearEnd[0], q1, n, kStray, unknown, unknown, unknown, unknown)) return nullptr;
  const Sampling m = samplingOf<PERSP, true>(r, tex);
  const NearEnd e = {nearEnd[0], nearEnd[1], nearEnd[2], 0.0f};
  if (kind == KIND_BYTE) return sampleStraying<KIND_BYTE, PERSP>(r, tex, m, e, bits, n, out);
  if (kind == KIND_RGB) return sampleStraying<KIND_RGB, PERSP>(r, tex, m, e, bits, n, out);
  return sampleStraying<KIND_RGBA, PERSP>(r, tex, m, e, bits, n, out);
}

#define __GL_TEX_SPAN(name, kind, variant) \
  void FASTCALL name(GLuint mask, SpanRecord *r) { texSpan<kind, variant, true>(mask, r); }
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

const SpanStage __glTexSpansWithoutRuns[3][4] = {
    {texSpan<KIND_RGBA, AFFINE, false>, texSpan<KIND_RGBA, PERSP, false>, texSpan<KIND_RGBA, MINMAG, false>,
     texSpan<KIND_RGBA, MIPMAP, false>},
    {texSpan<KIND_RGB, AFFINE, false>, texSpan<KIND_RGB, PERSP, false>, texSpan<KIND_RGB, MINMAG, false>,
     texSpan<KIND_RGB, MIPMAP, false>},
    {texSpan<KIND_BYTE, AFFINE, false>, texSpan<KIND_BYTE, PERSP, false>, texSpan<KIND_BYTE, MINMAG, false>,
     texSpan<KIND_BYTE, MIPMAP, false>}};

