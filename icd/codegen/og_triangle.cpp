// The generated triangle routine of the fast span path: for the rendering state in force it
// snaps and sorts the three vertices, sets up the three edges and the start values and steps of
// every buffer address and interpolant in a SpanRecord on the stack, and jumps into the generated
// span walk, which draws the spans and returns through the routine's own exit.
//
// It leaves in the record exactly what the fixed rasterizer leaves there: the edges come from the
// same exact integer arithmetic on the 1/16-pixel grid (idiv instead of the 64-bit divisions) and
// the interpolants from the same double-precision expressions in the same order, converted with
// magic-number additions instead of llrint. Grid positions beyond what 32-bit words hold safely
// are handed to the fixed rasterizer. The routine runs its arithmetic with double precision
// and rounding to nearest, whatever the caller's control word, and gives that word back.
//
// Called as void (GlContext *, GlVertex *a, GlVertex *b, GlVertex *c), cdecl; returns 0 in EAX
// for a triangle without area (or whose buffer access was refused) and 1 otherwise.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "codegen/og_emit.h"
#include "codegen/og_gen.h"
#include "codegen/og_tri.h"
#include "codegen/og_walk.h"
#include "frame/context.h"
#include "raster/depth.h"
#include "raster/spanrec.h"

namespace {

// Exchanges the block pointers in registers p and q when p's y is strictly smaller.
void SortStep(OgTri &t, GLint p, GLint q) {
  GlContext *gc = OgTriGc(t);
  OgNode *edx = t.r32(OG_EDX), *skip = t.e.label();
  t.op(__glOgMov(gc, edx, t.B(p, offsetof(OgTriVertex, gy))));
  t.op(__glOgCmp(gc, edx, t.B(q, offsetof(OgTriVertex, gy))));
  t.op(__glOgJge(gc, skip));
  t.op(__glOgMov(gc, edx, t.r32(p)));
  t.op(__glOgMov(gc, t.r32(p), t.r32(q)));
  t.op(__glOgMov(gc, t.r32(q), edx));
  t.e.bind(skip);
}

// ceil(EAX x 2^31 / divisor) for 0 <= EAX < divisor < 2^31, into EAX; changes EDX.
void Fraction31(OgTri &t, OgNode *divisor) {
  GlContext *gc = OgTriGc(t);
  OgNode *eax = t.r32(OG_EAX), *edx = t.r32(OG_EDX);
  t.op(__glOgMov(gc, edx, eax));
  t.op(__glOgShr(gc, edx, t.e.imm(1)));
  t.op(__glOgShl(gc, eax, t.e.imm(31)));
  t.op(__glOgAdd(gc, eax, divisor));
  t.op(__glOgInstr(gc, OG_ADC, edx, t.e.imm(0)));
  t.op(__glOgSub(gc, eax, t.e.imm(1)));
  t.op(__glOgSbb(gc, edx, t.e.imm(0)));
  t.op(__glOgInstr(gc, OG_IDIV, divisor, nullptr));
}

// One edge from the block in `from` to the block in `to` (scratch pointers), sampled first at the
// row of its start: x, 31-bit fraction, the two x steps and the fraction step, as the fixed
// rasterizer's grid edge.
void Edge(OgTri &t, OgTriVertex **from, OgTriVertex **to, size_t x, size_t err, size_t steps,
          size_t errStep) {
  GlContext *gc = OgTriGc(t);
  OgEmitter &e = t.e;
  OgNode *eax = t.r32(OG_EAX), *ebx = t.r32(OG_EBX), *ecx = t.r32(OG_ECX), *edx = t.r32(OG_EDX),
         *esi = t.r32(OG_ESI);
  OgNode *walked = e.label(), *done = e.label(), *nonNegative = e.label(), *falling = e.label(),
         *exact = e.label();
  const size_t GX = offsetof(OgTriVertex, gx), GY = offsetof(OgTriVertex, gy);
  t.op(__glOgMov(gc, esi, t.S(from)));
  t.op(__glOgMov(gc, edx, t.S(to)));
  t.op(__glOgMov(gc, ecx, t.B(OG_EDX, GY)));
  t.op(__glOgSub(gc, ecx, t.B(OG_ESI, GY)));  // dy
  t.op(__glOgJg(gc, walked));
  // No row of this edge is walked: only its start.
  t.op(__glOgMov(gc, eax, t.B(OG_ESI, GX)));
  t.op(__glOgSar(gc, eax, e.imm(4)));
  t.op(__glOgMov(gc, t.R(x), eax));
  for (size_t f : {err, steps, steps + 4, errStep}) t.op(__glOgMov(gc, t.R(f), e.imm(0)));
  t.op(__glOgJmp(gc, done));

  e.bind(walked);
  t.op(__glOgMov(gc, ebx, t.B(OG_EDX, GX)));
  t.op(__glOgSub(gc, ebx, t.B(OG_ESI, GX)));  // dx
  t.op(__glOgMov(gc, edx, ecx));
  t.op(__glOgShl(gc, edx, e.imm(4)));
  t.op(__glOgMov(gc, t.S(&t.s->den), edx));  // 16 dy
  // x at the first sample, relative to the start's whole pixel: (f0 dy + (ys - y0) dx) / 16 dy,
  // with f0 the start's 1/16 fraction and ys - y0 = 16 - (y0 & 15).
  t.op(__glOgMov(gc, eax, e.imm(16)));
  t.op(__glOgMov(gc, edx, t.B(OG_ESI, GY)));
  t.op(__glOgAnd(gc, edx, e.imm(15)));
  t.op(__glOgSub(gc, eax, edx));
  t.op(__glOgImul(gc, eax, ebx));
  t.op(__glOgMov(gc, edx, t.B(OG_ESI, GX)));
  t.op(__glOgAnd(gc, edx, e.imm(15)));
  t.op(__glOgImul(gc, edx, ecx));
  t.op(__glOgAdd(gc, eax, edx));
  t.op(__glOgMov(gc, edx, eax));
  t.op(__glOgSar(gc, edx, e.imm(31)));
  t.op(__glOgInstr(gc, OG_IDIV, t.S(&t.s->den), nullptr));
  t.op(__glOgTest(gc, edx, edx));  // floor, not truncation
  t.op(__glOgJge(gc, nonNegative));
  t.op(__glOgDec(gc, eax));
  t.op(__glOgAdd(gc, edx, t.S(&t.s->den)));
  e.bind(nonNegative);
  t.op(__glOgPush(gc, edx));
  t.op(__glOgMov(gc, edx, t.B(OG_ESI, GX)));
  t.op(__glOgSar(gc, edx, e.imm(4)));
  t.op(__glOgAdd(gc, eax, edx));
  t.op(__glOgMov(gc, t.R(x), eax));
  t.op(__glOgPop(gc, eax));
  Fraction31(t, t.S(&t.s->den));
  t.op(__glOgMov(gc, t.R(err), eax));
  // Steps: dx / dy truncated, and one more (rising) or one less (falling) with the carry.
  t.op(__glOgMov(gc, eax, ebx));
  t.op(__glOgMov(gc, edx, eax));
  t.op(__glOgSar(gc, edx, e.imm(31)));
  t.op(__glOgInstr(gc, OG_IDIV, ecx, nullptr));
  t.op(__glOgMov(gc, t.R(steps), eax));
  t.op(__glOgTest(gc, ebx, ebx));
  t.op(__glOgJl(gc, falling));
  t.op(__glOgInc(gc, eax));
  t.op(__glOgMov(gc, t.R(steps + 4), eax));
  t.op(__glOgMov(gc, eax, edx));
  Fraction31(t, ecx);
  t.op(__glOgMov(gc, t.R(errStep), eax));
  t.op(__glOgJmp(gc, done));
  // Falling: the fraction 1 + r with bit 31 set, so that a sum that keeps bit 31 means a borrow.
  e.bind(falling);
  t.op(__glOgDec(gc, eax));
  t.op(__glOgMov(gc, t.R(steps + 4), eax));
  t.op(__glOgMov(gc, t.R(errStep), e.imm(0)));
  t.op(__glOgTest(gc, edx, edx));
  t.op(__glOgJe(gc, exact));
  t.op(__glOgLea(gc, eax, __glOgMem(gc, nullptr, edx, ecx, 1)));
  Fraction31(t, ecx);
  t.op(__glOgAdd(gc, eax, e.imm((GLint)0x80000000u)));
  t.op(__glOgMov(gc, t.R(errStep), eax));
  e.bind(exact);
  e.bind(done);
}

// Start address, pixel steps and row steps of one buffer, whose record is read from `buffer`
// (a register holding the BufferObject) at run time; `bytes` and `shift` are baked in.
void BufferFields(OgTri &t, GLint buffer, GLint bytes, GLint shift, size_t addr) {
  GlContext *gc = OgTriGc(t);
  OgEmitter &e = t.e;
  OgNode *eax = t.r32(OG_EAX), *edx = t.r32(OG_EDX);
  const size_t row = addr + 4, step = addr + 8, step32 = addr + 12, rowStep = addr + 16;
  t.op(__glOgMov(gc, eax, t.R(offsetof(SpanRecord, yTop))));
  t.op(__glOgImul(gc, eax, t.B(buffer, offsetof(BufferObject, strideBytes))));
  t.op(__glOgMov(gc, edx, t.R(offsetof(SpanRecord, xLong))));
  if (shift) t.op(__glOgShl(gc, edx, e.imm(shift)));
  t.op(__glOgAdd(gc, eax, edx));
  t.op(__glOgAdd(gc, eax, t.B(buffer, offsetof(BufferObject, base))));
  t.op(__glOgMov(gc, t.R(row), eax));
  for (GLint k = 0; k < 2; k++) {
    t.op(__glOgMov(gc, eax, t.R(offsetof(SpanRecord, xLongStep) + 4 * k)));
    if (shift) t.op(__glOgShl(gc, eax, e.imm(shift)));
    t.op(__glOgAdd(gc, eax, t.B(buffer, offsetof(BufferObject, strideBytes))));
    t.op(__glOgMov(gc, t.R(rowStep + 4 * k), eax));
  }
  // The pixel step follows the spans' direction.
  t.op(__glOgMov(gc, eax, e.imm(bytes)));
  t.op(__glOgXor(gc, eax, t.S(&t.s->dirMask)));
  t.op(__glOgSub(gc, eax, t.S(&t.s->dirMask)));
  t.op(__glOgMov(gc, t.R(step), eax));
  t.op(__glOgShl(gc, eax, e.imm(5)));
  t.op(__glOgMov(gc, t.R(step32), eax));
}

// Grid position of one input vertex, rounded down (under the rounding-down control word); the
// vertex pointer goes to the scratch.
void SnapVertex(OgTri &t, GLint i) {
  GlContext *gc = OgTriGc(t);
  OgEmitter &e = t.e;
  OgTriVertex *tv = &t.s->vtx[i];
  OgNode *esi = t.r32(OG_ESI), *edx = t.r32(OG_EDX), *eax = t.r32(OG_EAX);
  t.op(__glOgMov(gc, edx, t.S(&gc->ogState.savedStack)));
  t.op(__glOgMov(gc, esi, e.at(OG_EDX, 24 + 4 + 4 * i)));
  t.op(__glOgMov(gc, t.S(&tv->v), esi));
  t.op(__glOgFld(gc, t.B(OG_ESI, offsetof(GlVertex, window))));
  t.op(__glOgFsub(gc, e.abs(&gc->limits.windowBiasXf)));
  t.op(__glOgFmul(gc, __glOgFloatConst(gc, 16.0)));
  t.op(__glOgFistp(gc, t.S(&tv->gx)));
  t.op(__glOgFld(gc, t.B(OG_ESI, offsetof(GlVertex, window) + 4)));
  t.op(__glOgFsub(gc, e.abs(&gc->limits.windowBiasYf)));
  OgNode *upright = e.label();
  t.op(__glOgInstr(gc, OG_MOVZXB, eax, e.abs(&gc->drawable.yInverted)));
  t.op(__glOgTest(gc, eax, eax));
  t.op(__glOgJe(gc, upright));
  t.op(__glOgFadd(gc, e.abs(&gc->limits.subpixelEpsilon)));
  e.bind(upright);
  t.op(__glOgFmul(gc, __glOgFloatConst(gc, 16.0)));
  t.op(__glOgFistp(gc, t.S(&tv->gy)));
}

// Write-back of the snapped position and the scaled values of one input vertex (rounding to
// nearest).
void PrepareVertex(OgTri &t, GLint i) {
  GlContext *gc = OgTriGc(t);
  OgEmitter &e = t.e;
  OgTriVertex *tv = &t.s->vtx[i];
  OgNode *edx = t.r32(OG_EDX);
  t.op(__glOgMov(gc, t.r32(OG_ESI), t.S(&tv->v)));
  // The vertex goes back snapped.
  t.op(__glOgFild(gc, t.S(&tv->gx)));
  t.op(__glOgFmul(gc, __glOgFloatConst(gc, 1.0 / 16.0)));
  t.op(__glOgFadd(gc, e.abs(&gc->limits.windowBiasXf)));
  t.op(__glOgFstp(gc, t.B(OG_ESI, offsetof(GlVertex, window))));
  t.op(__glOgFild(gc, t.S(&tv->gy)));
  t.op(__glOgFmul(gc, __glOgFloatConst(gc, 1.0 / 16.0)));
  t.op(__glOgFadd(gc, e.abs(&gc->limits.windowBiasYf)));
  t.op(__glOgFstp(gc, t.B(OG_ESI, offsetof(GlVertex, window) + 4)));
  // Values in buffer units, computed as the fixed rasterizer scales them in place.
  if (t.depth) {
    t.op(__glOgFld(gc, t.B(OG_ESI, offsetof(GlVertex, window) + 8)));
    t.op(__glOgFmul(gc, __glOgFloatConst(gc, __glDepthFactor(gc))));
    __glOgStoreRoundedToFloat(t, t.S(&tv->q[Q_Z]));
  }
  if (t.smooth) {
    t.op(__glOgMov(gc, edx, t.B(OG_ESI, offsetof(GlVertex, color))));
    for (GLint k = 0; k < t.channels(); k++) {
      t.op(__glOgFld(gc, e.at(OG_EDX, 4 * k)));
      t.op(__glOgFmul(gc, e.abs(__glOgColorRatio(gc, k))));
      if (k == 3) __glOgEmitFusedAlphaScale(t);
      __glOgStoreRoundedToFloat(t, t.S(&tv->q[Q_COLOR + k]));
    }
  }
  if (t.fog) {
    t.op(__glOgFld(gc, t.B(OG_ESI, offsetof(GlVertex, fog))));
    t.op(__glOgFmul(gc, __glOgFloatConst(gc, 255.0)));
    t.op(__glOgFstp64(gc, t.S(&tv->q[Q_FOG])));
  }
  // Texture coordinates of the first set: s and t, or s, t and q, times 1/w under perspective
  // correction (exact in doubles).
  const size_t tex = offsetof(GlVertex, texture);
  if (t.tex.on && !t.tex.floats) {
    for (GLint k = 0; k < 2; k++) {
      t.op(__glOgFld(gc, t.B(OG_ESI, tex + 4 * (size_t)k)));
      t.op(__glOgFstp64(gc, t.S(&tv->q[Q_S + k])));
    }
  }
  if (t.tex.floats) {
    for (GLint k = 0; k < 3; k++) {
      t.op(__glOgFld(gc, t.B(OG_ESI, tex + 4 * (size_t)(k == 2 ? 3 : k))));
      if (t.tex.perspective) t.op(__glOgFmul(gc, t.B(OG_ESI, offsetof(GlVertex, invW))));
      t.op(__glOgFstp64(gc, t.S(&tv->q[Q_SW + k])));
    }
  }
}

void EmitTriangle(OgTri &t) {
  GlContext *gc = OgTriGc(t);
  OgEmitter &e = t.e;
  OgTriScratch *s = t.s;
  OgNode *eax = t.r32(OG_EAX), *ebx = t.r32(OG_EBX), *ecx = t.r32(OG_ECX), *edx = t.r32(OG_EDX),
         *esi = t.r32(OG_ESI), *edi = t.r32(OG_EDI), *ebp = t.r32(OG_EBP), *esp = t.r32(OG_ESP);
  OgNode *inner = e.label(), *noArea = e.label(), *gradient = e.label(),
         *floatGradient = e.label();

  // Outer part: the entry the caller calls.
  t.op(__glOgInc(gc, e.abs(&gc->span.trianglesBy[TRIANGLES_BY_GENERATED])));
  for (OgNode *r : {esi, edi, ebx, ecx, ebp}) t.op(__glOgPush(gc, r));
  t.op(__glOgMov(gc, e.abs(&gc->ogState.savedStack), esp));
  t.op(__glOgSub(gc, esp, e.imm((GLint)sizeof(SpanRecord))));
  t.op(__glOgAnd(gc, esp, e.imm(-8)));
  t.op(__glOgCall(gc, inner));
  t.op(__glOgMov(gc, esp, e.abs(&gc->ogState.savedStack)));
  for (OgNode *r : {ebp, ecx, ebx, edi, esi}) t.op(__glOgPop(gc, r));
  t.op(__glOgRet(gc));

  // Inner part: the walk returns to the outer part through the return word.
  e.bind(inner);
  t.op(__glOgPop(gc, e.abs(&gc->ogState.returnWord)));
  t.op(__glOgMov(gc, ebp, e.imm((GLint)((uintptr_t)s + OG_TRI_SCRATCH_BIAS))));
  t.op(__glOgMov(gc, edi, esp));
  t.op(__glOgFnstcw(gc, t.S(&s->cw)));
  t.op(__glOgMovzxw(gc, eax, t.S(&s->cw)));
  t.op(__glOgMov(gc, t.S(&s->cw), eax));
  t.op(__glOgAnd(gc, eax, e.imm(~0x0F00)));
  t.op(__glOgOr(gc, eax, e.imm(0x0200)));  // double precision, to nearest
  t.op(__glOgMov(gc, t.S(&s->cwNear), eax));
  t.op(__glOgOr(gc, eax, e.imm(0x0400)));  // rounding down
  t.op(__glOgMov(gc, t.S(&s->cwDown), eax));
  t.op(__glOgFldcw(gc, t.S(&s->cwDown)));
  for (GLint i = 0; i < 3; i++) SnapVertex(t, i);
  // The 32-bit edge arithmetic holds for grid positions within 2^24 of the window bias (a million
  // pixels); anything else (far-out or not-a-number coordinates) goes to the fixed rasterizer.
  OgNode *farOut = e.label();
  for (GLint i = 0; i < 3; i++) {
    for (GLint *g : {&s->vtx[i].gx, &s->vtx[i].gy}) {
      t.op(__glOgMov(gc, eax, t.S(g)));
      t.op(__glOgAdd(gc, eax, e.imm(1 << 24)));
      t.op(__glOgCmp(gc, eax, e.imm(1 << 25)));
      t.op(__glOgJae(gc, farOut));
    }
  }
  // A clamped axis takes the 16.16 planes only while every corner's s and t lie within their
  // reach (the float's magnitude bits below __glSpanFixedReach's; not-a-number is past them): the
  // C set-up gives the others the float records.
  if (t.tex.clamped) {
    GLint reach;
    memcpy(&reach, &__glSpanFixedReach, sizeof reach);
    for (GLint i = 0; i < 3; i++) {
      t.op(__glOgMov(gc, esi, t.S(&s->vtx[i].v)));
      for (GLint k = 0; k < 2; k++) {
        t.op(__glOgMov(gc, eax, t.B(OG_ESI, offsetof(GlVertex, texture) + 4 * (size_t)k)));
        t.op(__glOgAnd(gc, eax, e.imm(0x7FFFFFFF)));
        t.op(__glOgCmp(gc, eax, e.imm(reach)));
        t.op(__glOgJae(gc, farOut));
      }
    }
  }
  t.op(__glOgFldcw(gc, t.S(&s->cwNear)));
  for (GLint i = 0; i < 3; i++) PrepareVertex(t, i);

  // Sort by y; ties keep the earlier order.
  t.op(__glOgMov(gc, eax, e.imm((GLint)(uintptr_t)&s->vtx[0])));
  t.op(__glOgMov(gc, ebx, e.imm((GLint)(uintptr_t)&s->vtx[1])));
  t.op(__glOgMov(gc, ecx, e.imm((GLint)(uintptr_t)&s->vtx[2])));
  SortStep(t, OG_EBX, OG_EAX);
  SortStep(t, OG_ECX, OG_EAX);
  SortStep(t, OG_EBX, OG_ECX);
  t.op(__glOgMov(gc, t.S(&s->top), eax));
  t.op(__glOgMov(gc, t.S(&s->mid), ecx));
  t.op(__glOgMov(gc, t.S(&s->bot), ebx));

  // Deltas on the grid and 256 x the signed area, exact in doubles.
  const size_t GX = offsetof(OgTriVertex, gx), GY = offsetof(OgTriVertex, gy);
  struct {
    GLint *dst;
    GLint to;
    size_t field;
  } deltas[] = {{&s->dyLong, OG_EBX, GY}, {&s->dxMid, OG_ECX, GX}, {&s->dxLong, OG_EBX, GX},
                {&s->dyMid, OG_ECX, GY}};
  for (const auto &d : deltas) {
    t.op(__glOgMov(gc, edx, t.B(d.to, d.field)));
    t.op(__glOgSub(gc, edx, t.B(OG_EAX, d.field)));
    t.op(__glOgMov(gc, t.S(d.dst), edx));
  }
  t.op(__glOgFild(gc, t.S(&s->dyLong)));
  t.op(__glOgFild(gc, t.S(&s->dxMid)));
  t.op(__glOgFmulp(gc, OgSt(1)));
  t.op(__glOgFild(gc, t.S(&s->dxLong)));
  t.op(__glOgFild(gc, t.S(&s->dyMid)));
  t.op(__glOgFmulp(gc, OgSt(1)));
  t.op(__glOgFsubp(gc, OgSt(1)));
  t.op(__glOgFstp64(gc, t.S(&s->area16)));
  t.op(__glOgFld64(gc, t.S(&s->area16)));
  // The walk sizes the triangle by it (the MMX walk leaves small ones to the x87 loop).
  t.op(__glOgFmul(gc, __glOgFloatConst(gc, 1.0 / 256.0)));
  t.op(__glOgFstp(gc, t.R(offsetof(SpanRecord, area))));
  GLint *areaWords = (GLint *)&s->area16;
  t.op(__glOgMov(gc, edx, t.S(&areaWords[1])));
  t.op(__glOgMov(gc, eax, edx));
  t.op(__glOgAnd(gc, eax, e.imm(0x7FFFFFFF)));
  t.op(__glOgOr(gc, eax, t.S(&areaWords[0])));
  t.op(__glOgJe(gc, noArea));
  t.op(__glOgSar(gc, edx, e.imm(31)));
  t.op(__glOgMov(gc, t.S(&s->dirMask), edx));
  t.op(__glOgOr(gc, edx, e.imm(1)));
  t.op(__glOgMov(gc, t.R(offsetof(SpanRecord, dir)), edx));
  t.op(__glOgMov(gc, edx, t.S(&s->dxLong)));
  t.op(__glOgSar(gc, edx, e.imm(31)));
  t.op(__glOgMov(gc, t.S(&s->risingMask), edx));

  // Buffer access, counted for every triangle drawn: the first-use hook on 0 -> 1, and a refusal
  // draws nothing.
  OgNode *count = e.label();
  t.op(__glOgCmp(gc, e.abs(&gc->access.accessCount), e.imm(0)));
  t.op(__glOgJne(gc, count));
  t.op(__glOgMov(gc, eax, e.abs(&gc->access.beginAccess)));
  t.op(__glOgTest(gc, eax, eax));
  t.op(__glOgJe(gc, count));
  t.op(__glOgPush(gc, e.imm((GLint)(uintptr_t)gc)));
  t.op(__glOgCall(gc, eax));
  t.op(__glOgAdd(gc, esp, e.imm(4)));
  t.op(__glOgTest(gc, OgR8(OG_EAX), OgR8(OG_EAX)));
  t.op(__glOgJe(gc, noArea));
  e.bind(count);
  t.op(__glOgInc(gc, e.abs(&gc->access.accessCount)));

  // Rows and edges.
  struct {
    OgTriVertex **block;
    size_t field;
  } rows[] = {{&s->top, offsetof(SpanRecord, yTop)}, {&s->mid, offsetof(SpanRecord, yMiddle)},
              {&s->bot, offsetof(SpanRecord, yBottom)}};
  for (const auto &r : rows) {
    t.op(__glOgMov(gc, edx, t.S(r.block)));
    t.op(__glOgMov(gc, eax, t.B(OG_EDX, GY)));
    t.op(__glOgSar(gc, eax, e.imm(4)));
    t.op(__glOgMov(gc, t.R(r.field), eax));
  }
  Edge(t, &s->top, &s->bot, offsetof(SpanRecord, xLong), offsetof(SpanRecord, errLong),
       offsetof(SpanRecord, xLongStep), offsetof(SpanRecord, errLongStep));
  Edge(t, &s->top, &s->mid, offsetof(SpanRecord, xShort), offsetof(SpanRecord, errShort),
       offsetof(SpanRecord, xShortStep), offsetof(SpanRecord, errShortStep));
  Edge(t, &s->mid, &s->bot, offsetof(SpanRecord, xShortLower), offsetof(SpanRecord, errShortLower),
       offsetof(SpanRecord, xShortLowerStep), offsetof(SpanRecord, errShortLowerStep));
  // Right-to-left spans start at the last pixel left of the long edge.
  t.op(__glOgMov(gc, edx, t.S(&s->dirMask)));
  for (size_t f : {offsetof(SpanRecord, xLong), offsetof(SpanRecord, xShort),
                   offsetof(SpanRecord, xShortLower)})
    t.op(__glOgAdd(gc, t.R(f), edx));

  // Buffers, read at run time (the draw buffer may be switched without a new routine).
  t.op(__glOgMov(gc, esi, e.abs(&gc->drawBuffer)));
  BufferFields(t, OG_ESI, gc->drawBuffer->bytesPerPixel, gc->drawBuffer->bytesPerPixelShift,
               offsetof(SpanRecord, colorAddr));
  if (t.stencil) {
    const BufferObject &b = gc->buffers.stencilBuffer;
    t.op(__glOgMov(gc, esi, e.imm((GLint)(uintptr_t)&b)));
    BufferFields(t, OG_ESI, b.bytesPerPixel, b.bytesPerPixelShift, offsetof(SpanRecord, stencilAddr));
  }
  if (t.depth) {
    const BufferObject &b = gc->buffers.depthBuffer;
    t.op(__glOgMov(gc, esi, e.imm((GLint)(uintptr_t)&b)));
    BufferFields(t, OG_ESI, b.bytesPerPixel, b.bytesPerPixelShift, offsetof(SpanRecord, depthAddr));
  }

  // Plane terms in pixels: the deltas over the area, and the first pixel's distance from the
  // top vertex.
  t.op(__glOgFld64(gc, t.S(&s->area16)));
  t.op(__glOgFmul(gc, __glOgFloatConst(gc, 1.0 / 256.0)));
  struct {
    GLint *delta;
    GLdouble *dst;
  } terms[] = {{&s->dyLong, &s->tp}, {&s->dxMid, &s->up}, {&s->dxLong, &s->vp}, {&s->dyMid, &s->wp}};
  for (const auto &term : terms) {
    t.op(__glOgFild(gc, t.S(term.delta)));
    t.op(__glOgFmul(gc, __glOgFloatConst(gc, 1.0 / 16.0)));
    t.op(__glOgFdiv(gc, OgSt(1)));
    t.op(__glOgFstp64(gc, t.S(term.dst)));
  }
  t.op(__glOgFstp(gc, OgSt(0)));
  t.op(__glOgMov(gc, edx, t.S(&s->top)));
  struct {
    size_t whole;
    size_t grid;
    GLdouble *dst;
  } starts[] = {{offsetof(SpanRecord, xLong), GX, &s->nx}, {offsetof(SpanRecord, yTop), GY, &s->cy}};
  for (const auto &st : starts) {
    t.op(__glOgFild(gc, t.R(st.whole)));
    t.op(__glOgFadd(gc, __glOgFloatConst(gc, 1.0)));
    t.op(__glOgFild(gc, t.B(OG_EDX, st.grid)));
    t.op(__glOgFmul(gc, __glOgFloatConst(gc, 1.0 / 16.0)));
    t.op(__glOgFsubp(gc, OgSt(1)));
    t.op(__glOgFstp64(gc, t.S(st.dst)));
  }

  __glOgEmitInterpolants(t, gradient);
  __glOgEmitTextureInterpolants(t, gradient, floatGradient);

  // Right-to-left spans walk negated x.
  t.op(__glOgMov(gc, edx, t.S(&s->dirMask)));
  for (size_t f : {offsetof(SpanRecord, xLong), offsetof(SpanRecord, xShort),
                   offsetof(SpanRecord, xShortLower), offsetof(SpanRecord, xLongStep),
                   offsetof(SpanRecord, xLongStep) + 4, offsetof(SpanRecord, xShortStep),
                   offsetof(SpanRecord, xShortStep) + 4, offsetof(SpanRecord, xShortLowerStep),
                   offsetof(SpanRecord, xShortLowerStep) + 4}) {
    t.op(__glOgXor(gc, t.R(f), edx));
    t.op(__glOgSub(gc, t.R(f), edx));
  }
  __glOgEmitTextureSteps(t);
  t.op(__glOgMov(gc, edx, t.S(&s->dirMask)));
  t.op(__glOgAnd(gc, edx, e.imm(DITHER_TABLE_WORDS * 4)));
  t.op(__glOgAdd(gc, edx, e.imm((GLint)(uintptr_t)__glDitherTables)));
  t.op(__glOgMov(gc, t.R(offsetof(SpanRecord, ditherBase)), edx));
  t.op(__glOgMov(gc, t.R(offsetof(SpanRecord, ctx)), e.imm((GLint)(uintptr_t)gc)));
  if (t.tex.on) t.op(__glOgMov(gc, t.R(offsetof(SpanRecord, texFloats)), e.imm(0)));

  t.op(__glOgFldcw(gc, t.S(&s->cw)));
  t.op(__glOgJmpIndirect(gc, e.abs(&gc->procs.spanWalk)));

  // No area, or the access was refused: nothing drawn, the vertices stay snapped.
  e.bind(noArea);
  t.op(__glOgFldcw(gc, t.S(&s->cw)));
  t.op(__glOgMov(gc, eax, e.imm(0)));
  t.op(__glOgJmpIndirect(gc, e.abs(&gc->ogState.returnWord)));

  e.bind(farOut);
  t.op(__glOgFldcw(gc, t.S(&s->cw)));
  t.op(__glOgMov(gc, edx, e.abs(&gc->ogState.savedStack)));
  for (GLint arg = 3; arg >= 0; arg--) t.op(__glOgPush(gc, e.at(OG_EDX, 24 + 4 * arg)));
  t.op(__glOgMov(gc, eax, e.imm((GLint)(uintptr_t)__glRasterTriangle)));
  t.op(__glOgCall(gc, eax));
  t.op(__glOgAdd(gc, esp, e.imm(16)));
  t.op(__glOgMov(gc, eax, e.imm(1)));
  t.op(__glOgJmpIndirect(gc, e.abs(&gc->ogState.returnWord)));

  e.bind(gradient);
  __glOgEmitGradient(t);
  if (t.tex.floats) {
    e.bind(floatGradient);
    __glOgEmitFloatGradient(t);
  }
}

// Cache key: the raster mode, and the form of the walk, the texture records (level of detail, and
// the clamped planes' reach check), the depth test and the bytes per pixel of the colour, depth
// and stencil buffers that the routine bakes in.
GLint TriangleKey2(GlContext *gc, bool depthTest, bool fused) {
  GLint key = 1;
  if (depthTest) key |= 0x08;
  if (fused) key |= 0x40;
  const OgTexShape tex = __glOgTexShape(gc);
  if (tex.lod) key |= 0x20;
  if (tex.clamped) key |= 0x10;  // the corners' reach is checked
  key |= (gc->drawBuffer->bytesPerPixel & 0xF) << 8;
  key |= (gc->buffers.depthBuffer.bytesPerPixel & 0xF) << 12;
  key |= (gc->buffers.stencilBuffer.bytesPerPixel & 0xF) << 16;
  return key;
}

}  // namespace

GLboolean __glOgTriangleDisabled(void) {
  const char *v = getenv("__GL_DISABLE_OG_TRIANGLE");
  return v && atoi(v) != 0 ? GL_TRUE : GL_FALSE;
}

GLubyte *__glOgBuildTriangle(GlContext *gc, GLboolean fused) {
  const GLuint mode = gc->span.rasterMode;
  OgCache *cache = gc->ogState.caches[OG_CACHE_TRIANGLE];
  if (!cache || !gc->drawBuffer || !gc->ogState.sharedArea) return nullptr;
  const bool depthTest = (mode & MODE_DEPTH) &&
                         (gc->depthState.writeEnable || gc->depthState.func != GL_ALWAYS);
  GLubyte *code;
  if (__glOgCacheLookup(cache, (GLint)mode, TriangleKey2(gc, depthTest, fused), nullptr, &code))
    return code;
  __glOgResetArena(gc);
  // A routine ends within the first 3840 bytes of its area: the last 256 stay spare by design.
  __glOgEmitBegin(gc, code, (size_t)cache->codeBytes - OG_TRI_SPARE_BYTES);
  OgTri t;
  t.e = OgEmitter{gc, code};
  t.s = (OgTriScratch *)(((uintptr_t)gc->ogState.sharedArea + 7) & ~(uintptr_t)7);
  t.mode = mode;
  t.depth = (mode & MODE_DEPTH) != 0;
  t.smooth = (mode & MODE_SMOOTH) != 0;
  t.rgba = (mode & MODE_RGBA) != 0;
  t.fog = (mode & MODE_FOG) != 0;
  t.stencil = (mode & MODE_STENCIL) != 0;
  t.dither = (mode & MODE_DITHER) != 0;
  t.fusedAlpha = fused && t.rgba;
  t.alpha = t.rgba && (!fused || (mode & MODE_BLEND));
  t.tex = __glOgTexShape(gc);
  EmitTriangle(t);
  const GLboolean ok = __glOgEmitOk(gc);
  __glOgCacheSeal(cache, code, ok);
  return ok ? code : nullptr;
}

GlTriangleProc __glOgGenTriangle(GlContext *gc, GLuint word) {
  const GLuint mode = gc->span.rasterMode;
  // A fused walk has no stage chain behind it, so only a generated routine can enter it.
  const bool fused = (word & 0xFF) == 0;
  if ((mode & MODE_OFFSET_FILL) || gc->access.twoBuffers ||
      __glOgTriangleDisabled() || !__glOgGenSpanWalk(gc, fused ? 0 : 1))
    return fused ? nullptr : __glRasterTriangle;
#if defined(__i386__)
  GLubyte *code = __glOgBuildTriangle(gc, fused);
  if (!code) return fused ? nullptr : __glRasterTriangle;
  return (GlTriangleProc)code;
#else
  // Generated routines run only in the i386 build.
  return __glRasterTriangle;
#endif
}
