// The interpolant part of the generated triangle routine: the gradient subroutine that turns a
// value of the three vertices into an interpolant record (start, per-pixel, 32-pixel and line
// steps), its calls for colour, depth and fog, and the flat-shading colour.
#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

#include "codegen/og_tri.h"
#include "frame/context.h"
#include "raster/depth.h"
#include "raster/spanrec.h"

namespace {

// Depth: half a unit for the whole-unit rounding plus half a stored step of the 16-bit, 24-bit and
// 32-bit formats, as the fixed rasterizer's set-up adds them.
alignas(8) const OgConversion kWholeHalf16 = {32768.5, 6755399441055744.0};
alignas(8) const OgConversion kWholeHalf24 = {64.5, 6755399441055744.0};
alignas(8) const OgConversion kWholeHalf = {0.5, 6755399441055744.0};
alignas(8) const OgConversion kFixedHalf = {0.5, 103079215104.0};        // fog, colour
alignas(8) const OgConversion kFixedDither = {1.0 / 32.0, 103079215104.0};  // colour, dithered
alignas(8) const OgConversion kFixedTexture = {0.0, 103079215104.0};     // affine s and t
alignas(8) const OgConversion kFixedAlpha = {0.0, 103079215104.0};       // the fused walk's alpha

const OgConversion *DepthConversion(GlContext *gc) {
  switch (__glDepthHalfStep(&gc->buffers.depthBuffer)) {
    case 0x8000: return &kWholeHalf16;
    case 0x40: return &kWholeHalf24;
    default: return &kWholeHalf;
  }
}

// CALL of a gradient subroutine for the value at q of the three vertices into the record at
// `row`; the fixed one with its conversion in ESI, the float one (conv null) without. The
// subroutine finds the vertices' values from q's offset in EAX.
void Gradient(OgTri &t, OgNode *sub, GLint q, const OgConversion *conv, size_t row) {
  GlContext *gc = OgTriGc(t);
  const GLint at = (GLint)(offsetof(OgTriVertex, q) + 8 * (size_t)q);
  t.op(__glOgMov(gc, t.r32(OG_EAX), t.e.imm(at)));
  if (conv) t.op(__glOgMov(gc, t.r32(OG_ESI), t.e.imm((GLint)(uintptr_t)conv)));
  t.op(__glOgLea(gc, t.r32(OG_EDX), t.R(row)));
  t.op(__glOgCall(gc, sub));
}

// Flat shading: the provoking vertex's colour (the first vertex's without one) as 16.16 in the
// current fields, and without dither the packed pixel in the red line-start field.
void FlatColor(OgTri &t, const OgConversion *conv) {
  GlContext *gc = OgTriGc(t);
  OgEmitter &e = t.e;
  OgNode *eax = t.r32(OG_EAX), *edx = t.r32(OG_EDX), *ecx = t.r32(OG_ECX);
  OgNode *have = e.label();
  t.op(__glOgMov(gc, edx, e.abs(&gc->vertices.provokingVertex)));
  t.op(__glOgTest(gc, edx, edx));
  t.op(__glOgJne(gc, have));
  t.op(__glOgMov(gc, edx, t.S(&t.s->vtx[0].v)));
  e.bind(have);
  t.op(__glOgMov(gc, edx, t.B(OG_EDX, offsetof(GlVertex, color))));
  const size_t fields[4] = {offsetof(SpanRecord, red), offsetof(SpanRecord, green),
                            offsetof(SpanRecord, blue), offsetof(SpanRecord, alpha)};
  const GLint channels = t.rgba ? 4 : 1;
  for (GLint k = 0; k < channels; k++) {
    const OgConversion *c = k == 3 && t.fusedAlpha ? &kFixedAlpha : conv;
    t.op(__glOgFld(gc, e.at(OG_EDX, 4 * k)));
    t.op(__glOgFmul(gc, e.abs(__glOgColorRatio(gc, k))));
    if (k == 3) __glOgEmitFusedAlphaScale(t);
    t.op(__glOgFstp(gc, t.S(&t.s->ftmp)));
    t.op(__glOgFld(gc, t.S(&t.s->ftmp)));
    t.op(__glOgFadd64(gc, e.abs(&c->offset)));
    t.op(__glOgFadd64(gc, e.abs(&c->magic)));
    t.op(__glOgFstp64(gc, t.S(&t.s->conv)));
    t.op(__glOgMov(gc, eax, t.S(&t.s->conv)));
    t.op(__glOgMov(gc, t.R(fields[k]), eax));
  }
  if (t.dither) return;
  const BufferObject &db = *gc->drawBuffer;
  const GLint shifts[4] = {db.redShift, db.greenShift, db.blueShift, db.alphaShift};
  // A visual without alpha bits has no alpha field to pack into.
  const GLint packed = t.rgba ? (gc->visual.alphaMask ? 4 : 3) : 1;
  t.op(__glOgMov(gc, edx, e.imm(0)));
  for (GLint k = 0; k < packed; k++) {
    t.op(__glOgMov(gc, ecx, t.R(fields[k])));
    t.op(__glOgSar(gc, ecx, e.imm(16)));
    if (t.rgba && shifts[k] > 0) t.op(__glOgShl(gc, ecx, e.imm(shifts[k])));
    t.op(__glOgOr(gc, edx, ecx));
  }
  t.op(__glOgMov(gc, t.R(offsetof(SpanRecord, redRow)), edx));
}

}  // namespace

namespace {

// The plane of the value at offset EAX of the top, middle and bottom vertex (doubles, addressed
// then by EAX, ECX and EBX): ddx and ddy into the scratch, and the value at the first pixel left
// on the x87 stack.
void Plane(OgTri &t) {
  GlContext *gc = OgTriGc(t);
  OgTriScratch *s = t.s;
  auto mem = [&](GLint reg, GLint disp) { return t.e.at(reg, disp); };
  OgNode *eax = t.r32(OG_EAX), *ebx = t.r32(OG_EBX), *ecx = t.r32(OG_ECX);
  t.op(__glOgMov(gc, ecx, t.S(&s->mid)));
  t.op(__glOgMov(gc, ebx, t.S(&s->bot)));
  t.op(__glOgAdd(gc, ecx, eax));
  t.op(__glOgAdd(gc, ebx, eax));
  t.op(__glOgAdd(gc, eax, t.S(&s->top)));
  // dm = middle - top, db = bottom - top
  t.op(__glOgFld64(gc, mem(OG_ECX, 0)));
  t.op(__glOgFld64(gc, mem(OG_EAX, 0)));
  t.op(__glOgFsubp(gc, OgSt(1)));
  t.op(__glOgFld64(gc, mem(OG_EBX, 0)));
  t.op(__glOgFld64(gc, mem(OG_EAX, 0)));
  t.op(__glOgFsubp(gc, OgSt(1)));
  // ddx = tp dm - wp db
  t.op(__glOgFld64(gc, t.S(&s->tp)));
  t.op(__glOgFmul(gc, OgSt(2)));
  t.op(__glOgFld64(gc, t.S(&s->wp)));
  t.op(__glOgFmul(gc, OgSt(2)));
  t.op(__glOgFsubp(gc, OgSt(1)));
  // ddy = up db - vp dm
  t.op(__glOgFld64(gc, t.S(&s->up)));
  t.op(__glOgFmul(gc, OgSt(2)));
  t.op(__glOgFld64(gc, t.S(&s->vp)));
  t.op(__glOgFmul(gc, OgSt(4)));
  t.op(__glOgFsubp(gc, OgSt(1)));
  t.op(__glOgFstp64(gc, t.S(&s->ddy)));
  t.op(__glOgFstp64(gc, t.S(&s->ddx)));
  t.op(__glOgFstp(gc, OgSt(0)));
  t.op(__glOgFstp(gc, OgSt(0)));
  // Line start: top + nx ddx + cy ddy.
  t.op(__glOgFld64(gc, mem(OG_EAX, 0)));
  t.op(__glOgFld64(gc, t.S(&s->nx)));
  t.op(__glOgFld64(gc, t.S(&s->ddx)));
  t.op(__glOgFmulp(gc, OgSt(1)));
  t.op(__glOgFaddp(gc, OgSt(1)));
  t.op(__glOgFld64(gc, t.S(&s->cy)));
  t.op(__glOgFld64(gc, t.S(&s->ddy)));
  t.op(__glOgFmulp(gc, OgSt(1)));
  t.op(__glOgFaddp(gc, OgSt(1)));
}

// ddy + (the long edge's small step) ddx onto the x87 stack.
void SmallRowStep(OgTri &t) {
  GlContext *gc = OgTriGc(t);
  t.op(__glOgFild(gc, t.R(offsetof(SpanRecord, xLongStep))));
  t.op(__glOgFld64(gc, t.S(&t.s->ddx)));
  t.op(__glOgFmulp(gc, OgSt(1)));
  t.op(__glOgFld64(gc, t.S(&t.s->ddy)));
  t.op(__glOgFaddp(gc, OgSt(1)));
}

}  // namespace

// A value of the three vertices to an interpolant record: EAX, ECX, EBX address the value of
// the top, middle and bottom vertex (doubles), ESI the OgConversion, EDX the record's line-start
// field (followed by per-pixel step, 32-pixel step and the two line steps). Placed after the
// routine and reached by CALL; changes EAX, EBX, ECX and leaves the x87 stack empty.
void __glOgEmitGradient(OgTri &t) {
  GlContext *gc = OgTriGc(t);
  OgTriScratch *s = t.s;
  OgNode *eax = t.r32(OG_EAX), *ebx = t.r32(OG_EBX), *ecx = t.r32(OG_ECX);
  auto mem = [&](GLint reg, GLint disp) { return t.e.at(reg, disp); };
  Plane(t);
  t.op(__glOgFadd64(gc, mem(OG_ESI, offsetof(OgConversion, offset))));
  t.op(__glOgFadd64(gc, mem(OG_ESI, offsetof(OgConversion, magic))));
  t.op(__glOgFstp64(gc, t.S(&s->conv)));
  t.op(__glOgMov(gc, eax, t.S(&s->conv)));
  t.op(__glOgMov(gc, mem(OG_EDX, 0), eax));
  // Per pixel: ddx.
  t.op(__glOgFld64(gc, t.S(&s->ddx)));
  t.op(__glOgFadd64(gc, mem(OG_ESI, offsetof(OgConversion, magic))));
  t.op(__glOgFstp64(gc, t.S(&s->conv)));
  // Line step with the long edge's small step: ddy + step ddx.
  SmallRowStep(t);
  t.op(__glOgFadd64(gc, mem(OG_ESI, offsetof(OgConversion, magic))));
  t.op(__glOgFstp64(gc, t.S(&s->ddy)));
  t.op(__glOgMov(gc, eax, t.S(&s->conv)));  // per pixel, as the long edge moves
  t.op(__glOgMov(gc, ecx, t.S(&s->ddy)));   // small line step
  t.op(__glOgMov(gc, mem(OG_EDX, 12), ecx));
  // Big line step: one pixel more along a rising long edge, one less along a falling one.
  t.op(__glOgMov(gc, ebx, eax));
  t.op(__glOgXor(gc, ebx, t.S(&s->risingMask)));
  t.op(__glOgSub(gc, ebx, t.S(&s->risingMask)));
  t.op(__glOgAdd(gc, ebx, ecx));
  t.op(__glOgMov(gc, mem(OG_EDX, 16), ebx));
  // The pixel steps follow the spans' direction.
  t.op(__glOgXor(gc, eax, t.S(&s->dirMask)));
  t.op(__glOgSub(gc, eax, t.S(&s->dirMask)));
  t.op(__glOgMov(gc, mem(OG_EDX, 4), eax));
  t.op(__glOgShl(gc, eax, t.e.imm(5)));
  t.op(__glOgMov(gc, mem(OG_EDX, 8), eax));
  t.op(__glOgRet(gc));
}

// The float form for the perspective records: EDX addresses the line-start field, followed by
// the per-pixel, 32-pixel and 16-pixel steps, the two line steps and the step per row. The
// per-pixel step stays in the left-to-right sense (the level-of-detail set-up reads it so);
// __glOgEmitTextureSteps turns it and fills the 32- and 16-pixel steps.
void __glOgEmitFloatGradient(OgTri &t) {
  GlContext *gc = OgTriGc(t);
  OgTriScratch *s = t.s;
  auto mem = [&](GLint reg, GLint disp) { return t.e.at(reg, disp); };
  OgNode *falling = t.e.label(), *done = t.e.label();
  Plane(t);
  t.op(__glOgFstp(gc, mem(OG_EDX, 0)));
  t.op(__glOgFld64(gc, t.S(&s->ddx)));
  t.op(__glOgFstp(gc, mem(OG_EDX, 4)));
  t.op(__glOgFld64(gc, t.S(&s->ddy)));
  t.op(__glOgFstp(gc, mem(OG_EDX, 24)));
  SmallRowStep(t);
  t.op(__glOgFstp(gc, mem(OG_EDX, 16)));
  // Big line step: the per-pixel step added along a rising long edge, taken off a falling one.
  t.op(__glOgFld(gc, mem(OG_EDX, 16)));
  t.op(__glOgCmp(gc, t.S(&s->risingMask), t.e.imm(0)));
  t.op(__glOgJne(gc, falling));
  t.op(__glOgFadd(gc, mem(OG_EDX, 4)));
  t.op(__glOgJmp(gc, done));
  t.e.bind(falling);
  t.op(__glOgFsub(gc, mem(OG_EDX, 4)));
  t.e.bind(done);
  t.op(__glOgFstp(gc, mem(OG_EDX, 20)));
  t.op(__glOgRet(gc));
}

void __glOgStoreRoundedToFloat(OgTri &t, OgNode *dst) {
  GlContext *gc = OgTriGc(t);
  t.op(__glOgFstp(gc, t.S(&t.s->ftmp)));
  t.op(__glOgFld(gc, t.S(&t.s->ftmp)));
  t.op(__glOgFstp64(gc, dst));
}

void __glOgEmitFusedAlphaScale(OgTri &t) {
  if (!t.fusedAlpha) return;
  // Rounded to a float first, as the scaled alpha of the other paths is.
  GlContext *gc = OgTriGc(t);
  t.op(__glOgFstp(gc, t.S(&t.s->ftmp)));
  t.op(__glOgFld(gc, t.S(&t.s->ftmp)));
  t.op(__glOgFmul(gc, __glOgFloatConst(gc, 256.0 / 255.0)));
}

const GLfloat *__glOgColorRatio(GlContext *gc, GLint k) {
  const GLfloat *r[4] = {&gc->limits.redRatio, &gc->limits.greenRatio, &gc->limits.blueRatio,
                         &gc->limits.alphaRatio};
  return r[k];
}

void __glOgEmitInterpolants(OgTri &t, OgNode *gradient) {
  const OgConversion *colorConv = t.dither ? &kFixedDither : &kFixedHalf;
  if (t.smooth) {
    const size_t rowFields[4] = {offsetof(SpanRecord, redRow), offsetof(SpanRecord, greenRow),
                                 offsetof(SpanRecord, blueRow), offsetof(SpanRecord, alphaRow)};
    for (GLint k = 0; k < t.channels(); k++)
      Gradient(t, gradient, Q_COLOR + k, k == 3 && t.fusedAlpha ? &kFixedAlpha : colorConv,
               rowFields[k]);
  } else {
    FlatColor(t, colorConv);
  }
  if (t.depth) Gradient(t, gradient, Q_Z, DepthConversion(OgTriGc(t)), offsetof(SpanRecord, zRow));
  if (t.fog) Gradient(t, gradient, Q_FOG, &kFixedHalf, offsetof(SpanRecord, fogRow));
}

namespace {

// xLongStep[0] negated for right-to-left spans (the level-of-detail set-up expects it so), or
// back.
void TurnLongStep(OgTri &t) {
  GlContext *gc = OgTriGc(t);
  OgNode *eax = t.r32(OG_EAX);
  t.op(__glOgMov(gc, eax, t.R(offsetof(SpanRecord, xLongStep))));
  t.op(__glOgXor(gc, eax, t.S(&t.s->dirMask)));
  t.op(__glOgSub(gc, eax, t.S(&t.s->dirMask)));
  t.op(__glOgMov(gc, t.R(offsetof(SpanRecord, xLongStep)), eax));
}

// The level-of-detail set-up of the fixed rasterizer, called with the plane terms as floats.
void LodSetup(OgTri &t) {
  GlContext *gc = OgTriGc(t);
  OgEmitter &e = t.e;
  OgTriScratch *s = t.s;
  OgNode *eax = t.r32(OG_EAX), *esp = t.r32(OG_ESP);
  const GLdouble *terms[4] = {&s->tp, &s->up, &s->vp, &s->wp};
  TurnLongStep(t);
  // The seven float arguments straight into their stack places, then the four words in front.
  auto arg = [&](GLint k) { return e.at(OG_ESP, 4 * k); };
  t.op(__glOgSub(gc, esp, e.imm(28)));
  for (GLint k = 0; k < 4; k++) {
    t.op(__glOgFld64(gc, t.S(terms[k])));
    t.op(__glOgFstp(gc, arg(k)));
  }
  // The long edge's slope, 0 for a flat one.
  OgNode *flat = e.label();
  t.op(__glOgMov(gc, arg(4), e.imm(0)));
  t.op(__glOgCmp(gc, t.S(&s->dyLong), e.imm(0)));
  t.op(__glOgJe(gc, flat));
  t.op(__glOgFild(gc, t.S(&s->dyLong)));
  t.op(__glOgFild(gc, t.S(&s->dxLong)));
  t.op(__glOgFdiv(gc, OgSt(1)));
  t.op(__glOgFstp(gc, arg(4)));
  t.op(__glOgFstp(gc, OgSt(0)));
  e.bind(flat);
  t.op(__glOgFld64(gc, t.S(&s->nx)));
  t.op(__glOgFstp(gc, arg(5)));
  t.op(__glOgFld64(gc, t.S(&s->cy)));
  t.op(__glOgFstp(gc, arg(6)));
  for (OgTriVertex **v : {&s->mid, &s->bot, &s->top}) {
    t.op(__glOgMov(gc, eax, t.S(v)));
    t.op(__glOgPush(gc, t.B(OG_EAX, offsetof(OgTriVertex, v))));
  }
  t.op(__glOgPush(gc, t.r32(OG_EDI)));
  t.op(__glOgPush(gc, e.imm((GLint)(uintptr_t)gc)));
  t.op(__glOgMov(gc, eax, e.imm((GLint)(uintptr_t)__glTriangleLodSetup)));
  t.op(__glOgCall(gc, eax));
  t.op(__glOgAdd(gc, esp, e.imm(48)));
  TurnLongStep(t);
}

}  // namespace

void __glOgEmitTextureInterpolants(OgTri &t, OgNode *gradient, OgNode *floatGradient) {
  GlContext *gc = OgTriGc(t);
  OgEmitter &e = t.e;
  if (!t.tex.on) return;
  if (!t.tex.floats) {
    Gradient(t, gradient, Q_S, &kFixedTexture, offsetof(SpanRecord, sRow));
    Gradient(t, gradient, Q_T, &kFixedTexture, offsetof(SpanRecord, tRow));
  } else {
    // s/w, t/w and 1/w: records 32 bytes apart, their values 8 bytes apart in the vertices.
    static_assert(offsetof(SpanRecord, twRow) - offsetof(SpanRecord, swRow) == 32 &&
                      offsetof(SpanRecord, qwRow) - offsetof(SpanRecord, twRow) == 32,
                  "the float records follow each other");
    OgNode *loop = e.label(), *edx = t.r32(OG_EDX), *esi = t.r32(OG_ESI);
    t.op(__glOgMov(gc, esi, e.imm((GLint)(offsetof(OgTriVertex, q) + 8 * Q_SW))));
    t.op(__glOgLea(gc, edx, t.R(offsetof(SpanRecord, swRow))));
    e.bind(loop);
    t.op(__glOgMov(gc, t.r32(OG_EAX), esi));
    t.op(__glOgCall(gc, floatGradient));
    t.op(__glOgAdd(gc, edx, e.imm(32)));
    t.op(__glOgAdd(gc, esi, e.imm(8)));
    t.op(__glOgCmp(gc, esi, e.imm((GLint)(offsetof(OgTriVertex, q) + 8 * (Q_SW + 3)))));
    t.op(__glOgJne(gc, loop));
    if (t.tex.lod) LodSetup(t);
  }
  // Level 0 of the texture in use at run time.
  OgNode *eax = t.r32(OG_EAX), *edx = t.r32(OG_EDX), *none = e.label();
  t.op(__glOgMov(gc, eax, e.abs(&gc->textureUnits.textureInUse)));
  t.op(__glOgTest(gc, eax, eax));
  t.op(__glOgJe(gc, none));
  t.op(__glOgMov(gc, eax, t.B(OG_EAX, offsetof(TextureObject, levels))));
  t.op(__glOgTest(gc, eax, eax));
  t.op(__glOgJe(gc, none));
  t.op(__glOgMov(gc, eax, t.B(OG_EAX, 0)));
  t.op(__glOgTest(gc, eax, eax));
  t.op(__glOgJe(gc, none));
  const struct {
    size_t from, to;
  } level[] = {{offsetof(TextureLevel, buffer), offsetof(SpanRecord, levelTexels)},
               {offsetof(TextureLevel, width), offsetof(SpanRecord, levelWidth)},
               {offsetof(TextureLevel, log2Width), offsetof(SpanRecord, levelWidthLog2)},
               {offsetof(TextureLevel, height), offsetof(SpanRecord, levelHeight)},
               {offsetof(TextureLevel, log2Height), offsetof(SpanRecord, levelHeightLog2)}};
  for (const auto &f : level) {
    t.op(__glOgMov(gc, edx, t.B(OG_EAX, f.from)));
    t.op(__glOgMov(gc, t.R(f.to), edx));
  }
  e.bind(none);
}

void __glOgEmitTextureSteps(OgTri &t) {
  GlContext *gc = OgTriGc(t);
  if (!t.tex.floats) return;
  OgEmitter &e = t.e;
  OgNode *eax = t.r32(OG_EAX), *ecx = t.r32(OG_ECX), *edx = t.r32(OG_EDX), *loop = e.label();
  // The records s/w, t/w, 1/w (and the level of detail) lie 32 bytes apart.
  static_assert(offsetof(SpanRecord, twDx) - offsetof(SpanRecord, swDx) == 32 &&
                    offsetof(SpanRecord, qwDx) - offsetof(SpanRecord, twDx) == 32 &&
                    offsetof(SpanRecord, lodDx) - offsetof(SpanRecord, qwDx) == 32,
                "the float records follow each other");
  const GLint records = t.tex.lod ? 4 : 3;
  t.op(__glOgMov(gc, edx, t.S(&t.s->dirMask)));
  t.op(__glOgAnd(gc, edx, e.imm((GLint)0x80000000u)));
  t.op(__glOgLea(gc, ecx, t.R(offsetof(SpanRecord, swDx))));
  e.bind(loop);
  OgNode *dx = e.at(OG_ECX, 0);
  t.op(__glOgMov(gc, eax, dx));
  t.op(__glOgXor(gc, eax, edx));
  t.op(__glOgMov(gc, dx, eax));
  for (GLint k = 0; k < 2; k++) {
    t.op(__glOgFld(gc, dx));
    t.op(__glOgFmul(gc, __glOgFloatConst(gc, k == 0 ? 32.0 : 16.0)));
    t.op(__glOgFstp(gc, e.at(OG_ECX, 4 + 4 * k)));
  }
  t.op(__glOgAdd(gc, ecx, e.imm(32)));
  t.op(__glOgLea(gc, eax, t.R(offsetof(SpanRecord, swDx) + 32 * (size_t)records)));
  t.op(__glOgCmp(gc, ecx, eax));
  t.op(__glOgJne(gc, loop));
}
