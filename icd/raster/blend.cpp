// Software blending of RGBA fragments with the colour buffer, in buffer units. Nothing is rounded
// to an integer here: the fragment store adds its dither offset (or one half) and truncates
// afterwards. Factors and products are rounded to single precision on purpose: x87 keeps them in
// wider registers until the compiler happens to spill one, and a factor of full alpha times its
// reciprocal scale must come out exactly 1 whichever way the registers were allocated. The
// scales and their reciprocals come from the front colour buffer (front and back share a format).
#include "raster/blend.h"

#include "frame/context.h"
#include "frame/state_util.h"

// Blends a fragment's colour with the pixel under it through the procedures held in
// gc->procs.blendProcs. __glPickBlendProcs fills that table from the blend state; a per-fragment
// procedure then fetches the destination colour, or passes null where no factor reads it, and
// calls blend. Common factor pairs have a blend procedure that does all the work, while the rest
// go through srcFactor, which overwrites out, and then dstFactor, which adds its term to out
// through combine. Alpha and colour factors are first divided by the channel maximum, giving a
// fraction that scales buffer units.
static const BufferObject *scales(GlContext *gc) { return &gc->buffers.frontBuffer; }

// Gathers the maxima in component order (red, green, blue, alpha), so that a loop can use one
// index for colours and limits alike.
static void scaleArray(const BufferObject *b, GLfloat s[4]) {
  s[0] = b->redScale;
  s[1] = b->greenScale;
  s[2] = b->blueScale;
  s[3] = b->alphaScale;
}

static void invScaleArray(const BufferObject *b, GLfloat s[4]) {
  s[0] = b->redInvScale;
  s[1] = b->greenInvScale;
  s[2] = b->blueInvScale;
  s[3] = b->alphaInvScale;
}

// Per-fragment procedures.

void __glBlendFragment(GlContext *gc, BufferObject *buf, Fragment *frag, GLfloat out[4]) {
  GLfloat dst[4];
  // The destination is read into a local array, so the blend procedure can write out without
  // disturbing its own input.
  buf->readPixelForBlend(buf, frag->x, frag->y, dst);
  gc->procs.blendProcs.blend(gc, frag->color, dst, out);
}

// The blend procedure gets a null d and must not index it. __glPickBlendProcs keeps to this by
// installing this procedure only for a GL_ZERO destination factor with a source factor that does
// not read d.
void __glBlendFragmentNoDst(GlContext *gc, BufferObject *buf, Fragment *frag, GLfloat out[4]) {
  gc->procs.blendProcs.blend(gc, frag->color, nullptr, out);
}

// Blend procedures.

void __glBlendUnclamped(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4]) {
  // The order matters: the source factor overwrites out and the destination factor adds to it, so
  // swapping them would lose the destination term. Since the second step may read s and d again,
  // out must not share storage with either.
  gc->procs.blendProcs.srcFactor(gc, s, d, out);
  gc->procs.blendProcs.dstFactor(gc, s, d, out);
}

void __glBlendClamped(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4]) {
  __glBlendUnclamped(gc, s, d, out);
  GLfloat m[4];
  scaleArray(scales(gc), m);
  // Only the upper end needs a limit, because factors between 0 and 1 cannot take in-range colours
  // below zero. With a maximum of 255, GL_ONE with GL_ONE on 200 and 100 gives 300, which is held
  // at 255.
  for (int c = 0; c < 4; c++)
    if (out[c] > m[c]) out[c] = m[c];
}

// Never touches d, so it works with the null destination from __glBlendFragmentNoDst. With a
// maximum of 255, alpha 51 gives f = 0.2 and a component of 100 becomes 20.
void __glBlendSrcAlphaZero(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4]) {
  GLfloat f = __glToSingle(s[3] * scales(gc)->alphaInvScale);
  for (int c = 0; c < 4; c++) out[c] = __glToSingle(s[c] * f);
}

void __glBlendSrcAlphaOne(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4]) {
  GLfloat f = __glToSingle(s[3] * scales(gc)->alphaInvScale);
  GLfloat m[4];
  scaleArray(scales(gc), m);
  for (int c = 0; c < 4; c++) {
    // The destination is added at full weight, so the sum can pass the maximum and is limited
    // here; this procedure does not go through __glBlendClamped.
    GLfloat v = __glToSingle(__glToSingle(s[c] * f) + d[c]);
    out[c] = v < m[c] ? v : m[c];
  }
}

void __glBlendSrcAlphaOneMinusSrcAlpha(GlContext *gc, const GLfloat s[4], const GLfloat d[4],
                                       GLfloat out[4]) {
  GLfloat f = __glToSingle(s[3] * scales(gc)->alphaInvScale);
  // The weights add up to 1, so the result lies between s and d and needs no clamp: with f = 0.25,
  // s = 200 and d = 100 give 50 + 75 = 125.
  GLfloat g = __glToSingle(1.0f - f);
  for (int c = 0; c < 4; c++) out[c] = __glToSingle(__glToSingle(f * s[c]) + __glToSingle(g * d[c]));
}

void __glBlendOneMinusSrcAlphaSrcAlpha(GlContext *gc, const GLfloat s[4], const GLfloat d[4],
                                       GLfloat out[4]) {
  GLfloat f = __glToSingle(s[3] * scales(gc)->alphaInvScale);
  // Here the source takes the complement: with f = 0.25, s = 200 and d = 100 give 150 + 25 = 175.
  GLfloat g = __glToSingle(1.0f - f);
  for (int c = 0; c < 4; c++) out[c] = __glToSingle(__glToSingle(g * s[c]) + __glToSingle(f * d[c]));
}

// Leaves out exactly as the caller set it. It is installed while blending is disabled, so the
// caller cannot count on blend to fill out.
void __glBlendNop(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4]) {}

// Accumulates into out, which must already hold the source product; s is there only to match the
// shared signature.
void __glBlendAdd(GlContext *gc, const GLfloat s[4], const GLfloat term[4], GLfloat out[4]) {
  for (int c = 0; c < 4; c++) out[c] = __glToSingle(out[c] + term[c]);
}

// Source factors: out = s x factor.

void __glBlendSrcZero(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4]) {
  for (int c = 0; c < 4; c++) out[c] = 0.0f;
}

void __glBlendSrcOne(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4]) {
  for (int c = 0; c < 4; c++) out[c] = s[c];
}

void __glBlendSrcDstColor(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4]) {
  GLfloat inv[4];
  invScaleArray(scales(gc), inv);
  // The product of two values in buffer units is one maximum too large, and a single reciprocal
  // brings it back: with a maximum of 255, 100 x 51 x 1/255 = 20.
  for (int c = 0; c < 4; c++) out[c] = __glToSingle(__glToSingle(s[c] * d[c]) * inv[c]);
}

void __glBlendSrcOneMinusDstColor(GlContext *gc, const GLfloat s[4], const GLfloat d[4],
                                  GLfloat out[4]) {
  GLfloat inv[4];
  invScaleArray(scales(gc), inv);
  // The destination must become a fraction before it is taken from 1: with a maximum of 255, d =
  // 51 leaves 0.8, and s = 100 gives 80.
  for (int c = 0; c < 4; c++) out[c] = __glToSingle(s[c] * __glToSingle(1.0f - __glToSingle(d[c] * inv[c])));
}

void __glBlendSrcSrcAlpha(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4]) {
  // Alpha is divided by its own maximum, which may differ from the colour maxima; the resulting
  // fraction then fits all four components.
  GLfloat f = __glToSingle(s[3] * scales(gc)->alphaInvScale);
  for (int c = 0; c < 4; c++) out[c] = __glToSingle(s[c] * f);
}

void __glBlendSrcOneMinusSrcAlpha(GlContext *gc, const GLfloat s[4], const GLfloat d[4],
                                  GLfloat out[4]) {
  GLfloat f = __glToSingle(1.0f - __glToSingle(s[3] * scales(gc)->alphaInvScale));
  for (int c = 0; c < 4; c++) out[c] = __glToSingle(s[c] * f);
}

// Reads d[3], so it needs __glBlendFragment to supply the destination; sourceReadsDestination
// lists its factor for that reason.
void __glBlendSrcDstAlpha(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4]) {
  GLfloat f = __glToSingle(d[3] * scales(gc)->alphaInvScale);
  for (int c = 0; c < 4; c++) out[c] = __glToSingle(s[c] * f);
}

void __glBlendSrcOneMinusDstAlpha(GlContext *gc, const GLfloat s[4], const GLfloat d[4],
                                  GLfloat out[4]) {
  GLfloat f = __glToSingle(1.0f - __glToSingle(d[3] * scales(gc)->alphaInvScale));
  for (int c = 0; c < 4; c++) out[c] = __glToSingle(s[c] * f);
}

void __glBlendSrcAlphaSaturate(GlContext *gc, const GLfloat s[4], const GLfloat d[4],
                               GLfloat out[4]) {
  GLfloat iA = scales(gc)->alphaInvScale;
  GLfloat a = __glToSingle(s[3] * iA), b = __glToSingle(1.0f - __glToSingle(d[3] * iA));
  // The smaller of the source alpha and the room left in the destination alpha: fractions of 0.6
  // and 0.7 give min(0.6, 0.3) = 0.3. Alpha itself is passed on with a factor of 1.
  GLfloat f = a < b ? a : b;
  out[0] = __glToSingle(s[0] * f);
  out[1] = __glToSingle(s[1] * f);
  out[2] = __glToSingle(s[2] * f);
  out[3] = s[3];
}

// Destination factors: term = d x factor, added to out through the combine procedure.

static void combine(GlContext *gc, const GLfloat s[4], const GLfloat term[4], GLfloat out[4]) {
  // Goes through the table, so combine must be installed before any destination factor runs; the
  // general path of __glPickBlendProcs does that.
  gc->procs.blendProcs.combine(gc, s, term, out);
}

void __glBlendDstZero(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4]) {
  // The term is a constant and d is never read, which lets this run with a null destination.
  const GLfloat term[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  combine(gc, s, term, out);
}

void __glBlendDstOne(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4]) {
  // With a factor of 1, d is already the term and needs no scaling or copy.
  combine(gc, s, d, out);
}

void __glBlendDstSrcColor(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4]) {
  GLfloat inv[4], term[4];
  invScaleArray(scales(gc), inv);
  for (int c = 0; c < 4; c++) term[c] = __glToSingle(__glToSingle(d[c] * s[c]) * inv[c]);
  combine(gc, s, term, out);
}

void __glBlendDstOneMinusSrcColor(GlContext *gc, const GLfloat s[4], const GLfloat d[4],
                                  GLfloat out[4]) {
  GLfloat inv[4], term[4];
  invScaleArray(scales(gc), inv);
  // Each component has its own weight, taken from the matching source component: with a maximum of
  // 255, s = 51 keeps 0.8 of d.
  for (int c = 0; c < 4; c++) term[c] = __glToSingle(d[c] * __glToSingle(1.0f - __glToSingle(s[c] * inv[c])));
  combine(gc, s, term, out);
}

// Common tail of the four alpha-based destination factors. f must already be a fraction, not an
// alpha in buffer units.
static void dstTimes(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat f,
                     GLfloat out[4]) {
  GLfloat term[4];
  for (int c = 0; c < 4; c++) term[c] = __glToSingle(d[c] * f);
  combine(gc, s, term, out);
}

void __glBlendDstSrcAlpha(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4]) {
  dstTimes(gc, s, d, __glToSingle(s[3] * scales(gc)->alphaInvScale), out);
}

void __glBlendDstOneMinusSrcAlpha(GlContext *gc, const GLfloat s[4], const GLfloat d[4],
                                  GLfloat out[4]) {
  dstTimes(gc, s, d, __glToSingle(1.0f - __glToSingle(s[3] * scales(gc)->alphaInvScale)), out);
}

void __glBlendDstDstAlpha(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4]) {
  dstTimes(gc, s, d, __glToSingle(d[3] * scales(gc)->alphaInvScale), out);
}

// The destination alpha weights its own colour here; paired with GL_DST_ALPHA as the source
// factor, the two weights add up to 1.
void __glBlendDstOneMinusDstAlpha(GlContext *gc, const GLfloat s[4], const GLfloat d[4],
                                  GLfloat out[4]) {
  dstTimes(gc, s, d, __glToSingle(1.0f - __glToSingle(d[3] * scales(gc)->alphaInvScale)), out);
}

// Picker.

static GlBlendProc sourceFactorProc(GLenum f) {
  switch (f) {
    case GL_ZERO: return __glBlendSrcZero;
    case GL_ONE: return __glBlendSrcOne;
    case GL_DST_COLOR: return __glBlendSrcDstColor;
    case GL_ONE_MINUS_DST_COLOR: return __glBlendSrcOneMinusDstColor;
    case GL_SRC_ALPHA: return __glBlendSrcSrcAlpha;
    case GL_ONE_MINUS_SRC_ALPHA: return __glBlendSrcOneMinusSrcAlpha;
    case GL_DST_ALPHA: return __glBlendSrcDstAlpha;
    case GL_ONE_MINUS_DST_ALPHA: return __glBlendSrcOneMinusDstAlpha;
    case GL_SRC_ALPHA_SATURATE: return __glBlendSrcAlphaSaturate;
    default: return __glBlendSrcOne;  // glBlendFunc accepts nothing else
  }
}

static GlBlendProc destinationFactorProc(GLenum f) {
  switch (f) {
    case GL_ZERO: return __glBlendDstZero;
    case GL_ONE: return __glBlendDstOne;
    case GL_SRC_COLOR: return __glBlendDstSrcColor;
    case GL_ONE_MINUS_SRC_COLOR: return __glBlendDstOneMinusSrcColor;
    case GL_SRC_ALPHA: return __glBlendDstSrcAlpha;
    case GL_ONE_MINUS_SRC_ALPHA: return __glBlendDstOneMinusSrcAlpha;
    case GL_DST_ALPHA: return __glBlendDstDstAlpha;
    case GL_ONE_MINUS_DST_ALPHA: return __glBlendDstOneMinusDstAlpha;
    default: return __glBlendDstZero;  // glBlendFunc accepts nothing else
  }
}

// Must list every source factor whose procedure indexes d. If one were left out, a GL_ZERO
// destination factor would select __glBlendFragmentNoDst and that procedure would read through
// null.
static bool sourceReadsDestination(GLenum f) {
  return f == GL_DST_COLOR || f == GL_ONE_MINUS_DST_COLOR || f == GL_DST_ALPHA ||
         f == GL_ONE_MINUS_DST_ALPHA || f == GL_SRC_ALPHA_SATURATE;
}

void __glPickBlendProcs(GlContext *gc) {
  if (!gc->visual.rgbaMode) return;
  GlBlendProcs &p = gc->procs.blendProcs;
  GLenum sf = gc->colorBufferState.blendSrc, df = gc->colorBufferState.blendDst;
  // Chosen ahead of the early returns below, so each of them leaves with a blendFragment that
  // matches the current factors.
  p.blendFragment =
      (df == GL_ZERO && !sourceReadsDestination(sf)) ? __glBlendFragmentNoDst : __glBlendFragment;
  // srcFactor and dstFactor keep their earlier values here, which does no harm because
  // __glBlendNop calls neither.
  if (!(gc->enables.enableFlags & ENABLE_BLEND)) {
    p.blend = __glBlendNop;
    p.combine = __glBlendAdd;
    return;
  }
  // The four pairs from here on are computed whole by one procedure, which uses neither the factor
  // entries nor combine, so those are left alone.
  if (sf == GL_SRC_ALPHA && df == GL_ZERO) {
    p.blend = __glBlendSrcAlphaZero;
    return;
  }
  if (sf == GL_SRC_ALPHA && df == GL_ONE) {
    p.blend = __glBlendSrcAlphaOne;
    return;
  }
  if (sf == GL_SRC_ALPHA && df == GL_ONE_MINUS_SRC_ALPHA) {
    p.blend = __glBlendSrcAlphaOneMinusSrcAlpha;
    return;
  }
  if (sf == GL_ONE_MINUS_SRC_ALPHA && df == GL_SRC_ALPHA) {
    p.blend = __glBlendOneMinusSrcAlphaSrcAlpha;
    return;
  }
  // Pairs whose sum stays within the maximum for in-range colours, so the clamp can be skipped.
  // Either the weights are complementary, or one term is zero, or one factor leaves room for the
  // other colour: with GL_ONE and GL_ONE_MINUS_SRC_COLOR, fractions s = 0.8 and d = 0.5 give 0.8 +
  // 0.5 x 0.2 = 0.9.
  bool cannotOverflow = (sf == GL_DST_ALPHA && df == GL_ONE_MINUS_DST_ALPHA) ||
                        (sf == GL_ONE_MINUS_DST_ALPHA && df == GL_DST_ALPHA) ||
                        df == GL_ONE_MINUS_SRC_COLOR || sf == GL_ONE_MINUS_DST_COLOR ||
                        df == GL_ZERO || sf == GL_ZERO;
  p.blend = cannotOverflow ? __glBlendUnclamped : __glBlendClamped;
  // Both blend procedures chosen above call through these three entries, so they have to be set
  // together.
  p.srcFactor = sourceFactorProc(sf);
  p.dstFactor = destinationFactorProc(df);
  p.combine = __glBlendAdd;
}
