// The texture stage of the fast span chain as generated code, for nearest sampling of level 0 with
// repeat wrapping and one byte per texel component: per covered pixel of a group the texel of the
// level, addressed by the integer parts of s and t at the level's size, fetched by the level's
// storage format and written to the record's texel buffer in the components the colour stages
// read (4, 3, or the alpha byte alone) - what the C stages with the nearest sampler write.
//
// Perspective texturing takes the group in halves of 16 pixels as the C stages do: s and t exact
// at each half's ends (s/w and t/w over 1/w in floats, the same roundings), and the 16.16 steps
// between them written to the record; the last half with covered pixels ends at its last covered
// pixel, never past the span. Where q changes along the span and a half's line would stray more
// than half a texel from s / q, the half goes to the C stages' exact division instead, which
// divides at each of its pixels and reads the texels with the nearest sampler of the stage slot (the
// per-pixel loop does not fit the stage's 1024 bytes beside the rest). Conversions to 16.16
// saturate, and a not-a-number gives 0.
#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

#include "codegen/og_emit.h"
#include "codegen/og_gen.h"
#include "frame/context.h"
#include "raster/spanrec.h"
#include "raster/texel_format.h"

namespace {

// The stage's locals below its five saved registers.
enum : GLint {
  L_Q0 = 0, L_SW0 = 4, L_TW0 = 8, L_S0 = 12, L_T0 = 16,
  L_Q1 = 20, L_SW1 = 24, L_TW1 = 28, L_S1 = 32, L_T1 = 36,
  L_T = 40, L_MASK = 44, L_INT = 48, L_DOUBLE = 56, L_N = 64, L_D = 68, LOCALS = 72,
};

const GLint kRepeat3 = 0x010101, kRepeat4 = 0x01010101;

// The homogeneous coordinates a half steps from its near end (from) to its far one (to), by the
// record's step over 16 pixels.
const struct {
  GLint from, to;
  size_t step;
} kEnds[] = {{L_Q0, L_Q1, offsetof(SpanRecord, qwDx16)},
             {L_SW0, L_SW1, offsetof(SpanRecord, swDx16)},
             {L_TW0, L_TW1, offsetof(SpanRecord, twDx16)}};

struct TexSpan {
  OgEmitter e;
  GLint flags, log2W, log2H, format;
  GLint frame = 0;  // 4 inside a subroutine: the return address lies below the locals
  GlContext *gc() { return e.gc; }
  OgNode *rec(size_t field) { return e.at(OG_EDX, (GLint)field); }
  OgNode *local(GLint at) { return e.at(OG_ESP, at + frame); }
  void op(OgNode *n) { e.put(n); }
};

OgNode *R(GLint n) { return OgR32(n); }

// The stored texel at element EAX of the level at EBX as the fetch decodes it: red, green, blue,
// alpha bytes from the low end of EAX (components a format lacks are 0). Changes EBP.
void FetchTexel(TexSpan &g) {
  GlContext *gc = g.gc();
  OgEmitter &e = g.e;
  OgNode *eax = R(OG_EAX), *ebp = R(OG_EBP);
  auto byteAt = [&](GLint scale, GLint disp) { return e.at(OG_EBX, OG_EAX, scale, disp); };
  switch (g.format) {
    case TEXEL_L8:
    case TEXEL_I8:
      g.op(__glOgInstr(gc, OG_MOVZXB, eax, byteAt(1, 0)));
      g.op(__glOgImul(gc, eax, e.abs(g.format == TEXEL_L8 ? &kRepeat3 : &kRepeat4)));
      break;
    case TEXEL_A8:
      g.op(__glOgInstr(gc, OG_MOVZXB, eax, byteAt(1, 0)));
      g.op(__glOgShl(gc, eax, e.imm(24)));
      break;
    case TEXEL_L8A8:
      g.op(__glOgMovzxw(gc, ebp, byteAt(2, 0)));
      g.op(__glOgMov(gc, eax, ebp));
      g.op(__glOgAnd(gc, eax, e.imm(0xFF)));
      g.op(__glOgImul(gc, eax, e.abs(&kRepeat3)));
      g.op(__glOgShr(gc, ebp, e.imm(8)));
      g.op(__glOgShl(gc, ebp, e.imm(24)));
      g.op(__glOgOr(gc, eax, ebp));
      break;
    case TEXEL_RGB888:
      // A word and a byte: the last texel of the level has no fourth byte behind it.
      g.op(__glOgLea(gc, eax, __glOgMem(gc, nullptr, eax, eax, 2)));
      g.op(__glOgInstr(gc, OG_MOVZXB, ebp, byteAt(1, 2)));
      g.op(__glOgMovzxw(gc, eax, byteAt(1, 0)));
      g.op(__glOgShl(gc, ebp, e.imm(16)));
      g.op(__glOgOr(gc, eax, ebp));
      break;
    default:  // TEXEL_RGBA8888
      g.op(__glOgMov(gc, eax, byteAt(4, 0)));
      break;
  }
}

// The texel in EAX appended to the texel buffer at EDI: four components, three, or alpha alone.
void AppendTexel(TexSpan &g) {
  GlContext *gc = g.gc();
  OgEmitter &e = g.e;
  OgNode *eax = R(OG_EAX), *edi = R(OG_EDI), *at = __glOgMemBase(gc, nullptr, edi);
  if (g.flags & 0x40) {
    g.op(__glOgMov(gc, at, eax));
    g.op(__glOgAdd(gc, edi, e.imm(4)));
  } else if (g.format == TEXEL_A8) {
    g.op(__glOgShr(gc, eax, e.imm(24)));
    g.op(__glOgMov(gc, at, OgR8(OG_EAX)));
    g.op(__glOgInc(gc, edi));
  } else {
    g.op(__glOgOpsize(gc));
    g.op(__glOgMov(gc, at, eax));
    g.op(__glOgShr(gc, eax, e.imm(16)));
    g.op(__glOgMov(gc, e.at(OG_EDI, 2), OgR8(OG_EAX)));
    g.op(__glOgAdd(gc, edi, e.imm(3)));
  }
}

// The bits of a 16.16 coordinate that index `log2` texels of a repeating axis, into `reg`.
void AxisIndex(TexSpan &g, OgNode *reg, OgNode *from, GLint log2) {
  GlContext *gc = g.gc();
  g.op(__glOgMov(gc, reg, from));
  if (log2 < 16) g.op(__glOgShr(gc, reg, g.e.imm(16 - log2)));
  g.op(__glOgAnd(gc, reg, g.e.imm((1 << log2) - 1)));
}

// The pixels of the mask in ECX (first at bit 31) from s in ESI and t in the local word, each
// stepped per pixel by the record's 16.16 steps, until no covered pixel is left.
void SampleRun(TexSpan &g) {
  GlContext *gc = g.gc();
  OgEmitter &e = g.e;
  OgNode *eax = R(OG_EAX), *ecx = R(OG_ECX), *esi = R(OG_ESI), *ebp = R(OG_EBP);
  OgNode *pixel = e.label(), *step = e.label(), *done = e.label();
  g.op(__glOgTest(gc, ecx, ecx));
  g.op(__glOgJe(gc, done));
  e.bind(pixel);
  g.op(__glOgTest(gc, ecx, ecx));
  g.op(__glOgJns(gc, step));
  AxisIndex(g, eax, g.local(L_T), g.log2H);
  if (g.log2W) g.op(__glOgShl(gc, eax, e.imm(g.log2W)));
  AxisIndex(g, ebp, esi, g.log2W);
  g.op(__glOgAdd(gc, eax, ebp));
  FetchTexel(g);
  AppendTexel(g);
  e.bind(step);
  g.op(__glOgAdd(gc, esi, g.rec(offsetof(SpanRecord, sDx))));
  g.op(__glOgMov(gc, eax, g.rec(offsetof(SpanRecord, tDx))));
  g.op(__glOgAdd(gc, g.local(L_T), eax));
  g.op(__glOgShl(gc, ecx, e.imm(1)));
  g.op(__glOgJne(gc, pixel));
  e.bind(done);
}

// The perspective stage's subroutines: ST0 (a coordinate already times 65536) to the nearest
// integer in EAX, saturated, 0 for not-a-number, popping ST0; the same for a coordinate in texture
// units (times 65536 first); the run of the pixels of the mask in ECX; the run of a half's pixels
// in ECX whose far end lies EAX pixels on; and s and t of the end of a half at EAX.
struct Subroutines {
  OgNode *toFixed, *toFixedScaled, *run, *half, *project;
};

// A half's end in the locals: q / w, s / w, t / w, s, t.
enum : GLint { E_Q = 0, E_SW = 4, E_TW = 8, E_S = 12, E_T = 16 };
static_assert(L_SW0 - L_Q0 == E_SW && L_T0 - L_Q0 == E_T && L_SW1 - L_Q1 == E_SW && L_T1 - L_Q1 == E_T);

// s and t at the end of a half whose locals EAX addresses: s/w and t/w over q/w, or 0 where q/w is
// not a normal positive float.
void EmitProject(TexSpan &g, const Subroutines &sub) {
  GlContext *gc = g.gc();
  OgEmitter &e = g.e;
  OgNode *zero = e.label();
  e.bind(sub.project);
  g.op(__glOgCmp(gc, e.at(OG_EAX, E_Q), e.imm(0x3FFFFE)));
  g.op(__glOgJle(gc, zero));
  for (GLint k = 0; k < 2; k++) {
    g.op(__glOgFld(gc, e.at(OG_EAX, k ? E_TW : E_SW)));
    g.op(__glOgFdiv(gc, e.at(OG_EAX, E_Q)));
    g.op(__glOgFstp(gc, e.at(OG_EAX, k ? E_T : E_S)));
  }
  g.op(__glOgRet(gc));
  e.bind(zero);
  g.op(__glOgMov(gc, e.at(OG_EAX, E_S), e.imm(0)));
  g.op(__glOgMov(gc, e.at(OG_EAX, E_T), e.imm(0)));
  g.op(__glOgRet(gc));
}

// The C stages' kind of texel buffer (span_texture.cpp): the alpha byte, three components or four.
GLint TexelKind(const TexSpan &g) { return (g.flags & 0x40) ? 2 : g.format == TEXEL_A8 ? 0 : 1; }

// The half's run (mask in ECX, far end EAX pixels on, its q / w in the local word, the steps in
// the record). Where q changes along the span, a half whose line would stray more than half a
// texel from s / q is handed to the C stages' exact division (__glTexHalfExactTexels: each covered
// pixel divided on its own, its texel read by the nearest sampler in the stage slot, as the C
// stage this one stands for reads them); every other half runs along the line.
void EmitHalf(TexSpan &g, const Subroutines &sub) {
  GlContext *gc = g.gc();
  OgEmitter &e = g.e;
  OgNode *eax = R(OG_EAX), *ecx = R(OG_ECX), *edx = R(OG_EDX), *edi = R(OG_EDI);
  e.bind(sub.half);
  g.op(__glOgTest(gc, g.rec(offsetof(SpanRecord, qwDx16)), e.imm(0x7FFFFFFF)));
  g.op(__glOgJe(gc, sub.run));
  // cdecl: EAX, ECX and EDX are the callee's.
  g.op(__glOgPush(gc, ecx));
  g.op(__glOgPush(gc, edx));
  const GLint saved = g.frame;
  g.frame += 8;
  for (OgNode *arg : {edi, e.imm(TexelKind(g)), ecx, eax}) {
    g.op(__glOgPush(gc, arg));
    g.frame += 4;
  }
  g.op(__glOgPush(gc, g.local(L_Q1)));
  g.frame += 4;
  g.op(__glOgLea(gc, eax, g.local(L_Q0)));
  g.op(__glOgPush(gc, eax));
  g.op(__glOgPush(gc, edx));
  g.frame = saved;
  g.op(__glOgMov(gc, eax, e.imm((GLint)(uintptr_t)__glTexHalfExactTexels)));
  g.op(__glOgCall(gc, eax));
  g.op(__glOgAdd(gc, R(OG_ESP), e.imm(28)));
  g.op(__glOgPop(gc, edx));
  g.op(__glOgPop(gc, ecx));
  g.op(__glOgTest(gc, eax, eax));
  g.op(__glOgJe(gc, sub.run));
  g.op(__glOgMov(gc, edi, eax));
  g.op(__glOgRet(gc));
}

void EmitSubroutines(TexSpan &g, const Subroutines &sub) {
  GlContext *gc = g.gc();
  OgEmitter &e = g.e;
  OgNode *eax = R(OG_EAX);
  OgNode *big = e.label(), *nan = e.label(), *saturate = e.label();
  g.frame = 4;
  e.bind(sub.toFixedScaled);
  g.op(__glOgFmul(gc, __glOgFloatConst(gc, 65536.0)));
  e.bind(sub.toFixed);
  g.op(__glOgFstp64(gc, g.local(L_DOUBLE)));
  g.op(__glOgMov(gc, eax, g.local(L_DOUBLE + 4)));
  g.op(__glOgAnd(gc, eax, e.imm(0x7FFFFFFF)));
  g.op(__glOgCmp(gc, eax, e.imm(0x41E00000)));  // |v| >= 2^31
  g.op(__glOgJae(gc, big));
  g.op(__glOgFld64(gc, g.local(L_DOUBLE)));
  g.op(__glOgFistp(gc, g.local(L_INT)));
  g.op(__glOgMov(gc, eax, g.local(L_INT)));
  g.op(__glOgRet(gc));
  e.bind(big);
  g.op(__glOgCmp(gc, eax, e.imm(0x7FF00000)));
  g.op(__glOgJa(gc, nan));
  g.op(__glOgJb(gc, saturate));
  g.op(__glOgCmp(gc, g.local(L_DOUBLE), e.imm(0)));
  g.op(__glOgJne(gc, nan));
  e.bind(saturate);
  g.op(__glOgMov(gc, eax, g.local(L_DOUBLE + 4)));
  g.op(__glOgSar(gc, eax, e.imm(31)));
  g.op(__glOgXor(gc, eax, e.imm(0x7FFFFFFF)));
  g.op(__glOgRet(gc));
  e.bind(nan);
  g.op(__glOgXor(gc, eax, eax));
  g.op(__glOgRet(gc));
  e.bind(sub.run);
  SampleRun(g);
  g.op(__glOgRet(gc));
  EmitHalf(g, sub);
  EmitProject(g, sub);
  g.frame = 0;
}

// s and t at the end of a half whose q / w is at `q` among the locals (EAX changed).
void Project(TexSpan &g, const Subroutines &sub, GLint q) {
  GlContext *gc = g.gc();
  g.op(__glOgLea(gc, R(OG_EAX), g.local(q)));
  g.op(__glOgCall(gc, sub.project));
}

// The last half with covered pixels (in ECX, nonzero; its near end in the locals), ending at its
// last covered pixel n as the C stages do: the far end n / 16 of the 16-pixel steps on (the product
// rounded to a float before the sum, as the C stages round every float operation), the 16.16 steps
// to it as the integer difference of the two ends over n (none for n = 0), and the half's run.
// Where q's step is 0 (either sign) the half is a whole one (`whole`, with the group's mask cleared
// so that no half follows), as in the C stages.
void LastHalf(TexSpan &g, const Subroutines &sub, OgNode *whole) {
  GlContext *gc = g.gc();
  OgEmitter &e = g.e;
  OgNode *eax = R(OG_EAX), *ecx = R(OG_ECX), *esi = R(OG_ESI), *ebp = R(OG_EBP);
  OgNode *count = e.label(), *run = e.label(), *divide = e.label();
  g.op(__glOgTest(gc, g.rec(offsetof(SpanRecord, qwDx16)), e.imm(0x7FFFFFFF)));
  g.op(__glOgJne(gc, divide));
  g.op(__glOgMov(gc, g.local(L_MASK), e.imm(0)));
  g.op(__glOgJmp(gc, whole));
  e.bind(divide);
  // n: the shifts that clear the mask, less one.
  g.op(__glOgMov(gc, eax, ecx));
  g.op(__glOgMov(gc, ebp, e.imm(-1)));
  e.bind(count);
  g.op(__glOgInc(gc, ebp));
  g.op(__glOgShl(gc, eax, e.imm(1)));
  g.op(__glOgJne(gc, count));
  g.op(__glOgMov(gc, g.local(L_N), ebp));
  OgNode *nearOf[2] = {esi, g.local(L_T)};
  for (GLint k = 0; k < 2; k++) {
    g.op(__glOgFld(gc, g.local(k ? L_T0 : L_S0)));
    g.op(__glOgCall(gc, sub.toFixedScaled));
    g.op(__glOgMov(gc, nearOf[k], eax));
  }
  g.op(__glOgMov(gc, g.rec(offsetof(SpanRecord, sDx)), e.imm(0)));
  g.op(__glOgMov(gc, g.rec(offsetof(SpanRecord, tDx)), e.imm(0)));
  g.op(__glOgTest(gc, ebp, ebp));
  g.op(__glOgJe(gc, run));
  for (const auto &end : kEnds) {
    g.op(__glOgFild(gc, g.local(L_N)));
    g.op(__glOgFmul(gc, __glOgFloatConst(gc, 1.0 / 16.0)));
    g.op(__glOgFmul(gc, g.rec(end.step)));
    g.op(__glOgFstp(gc, g.local(end.to)));
    g.op(__glOgFld(gc, g.local(end.to)));
    g.op(__glOgFadd(gc, g.local(end.from)));
    g.op(__glOgFstp(gc, g.local(end.to)));
  }
  Project(g, sub, L_Q1);
  const struct {
    GLint far;
    size_t step;
  } axes[] = {{L_S1, offsetof(SpanRecord, sDx)}, {L_T1, offsetof(SpanRecord, tDx)}};
  for (GLint k = 0; k < 2; k++) {
    OgNode *inRange = e.label();
    g.op(__glOgFld(gc, g.local(axes[k].far)));
    g.op(__glOgCall(gc, sub.toFixedScaled));
    // far - near, limited to 32 bits: an overflow has the sign of the far end.
    g.op(__glOgMov(gc, ebp, eax));
    g.op(__glOgSub(gc, eax, nearOf[k]));
    g.op(__glOgJno(gc, inRange));
    g.op(__glOgMov(gc, eax, ebp));
    g.op(__glOgSar(gc, eax, e.imm(31)));
    g.op(__glOgXor(gc, eax, e.imm(0x7FFFFFFF)));
    e.bind(inRange);
    g.op(__glOgMov(gc, g.local(L_D), eax));
    g.op(__glOgFild(gc, g.local(L_N)));
    g.op(__glOgFild(gc, g.local(L_D)));
    g.op(__glOgFdiv(gc, OgSt(1)));
    g.op(__glOgCall(gc, sub.toFixed));
    g.op(__glOgFstp(gc, OgSt(0)));
    g.op(__glOgMov(gc, g.rec(axes[k].step), eax));
  }
  OgNode *done = e.label();
  g.op(__glOgMov(gc, eax, g.local(L_N)));
  g.op(__glOgCall(gc, sub.half));
  g.op(__glOgJmp(gc, done));
  e.bind(run);
  g.op(__glOgCall(gc, sub.run));
  e.bind(done);
}

// The group's first half in perspective, unless it is the last half with covered pixels (then
// to `last` with its bits in ECX): from `whole`, the far end of the half, the 16.16 steps to it
// into the record, the half's run from the near end, then the far end becomes the near one.
void FirstHalf(TexSpan &g, const Subroutines &sub, OgNode *last, OgNode *whole) {
  GlContext *gc = g.gc();
  OgEmitter &e = g.e;
  OgNode *eax = R(OG_EAX), *ecx = R(OG_ECX), *esi = R(OG_ESI);
  g.op(__glOgMov(gc, ecx, g.local(L_MASK)));
  g.op(__glOgTest(gc, ecx, e.imm(0xFFFF)));
  g.op(__glOgJne(gc, whole));
  g.op(__glOgAnd(gc, ecx, e.imm((GLint)0xFFFF0000u)));
  g.op(__glOgJne(gc, last));
  e.bind(whole);
  g.op(__glOgAnd(gc, ecx, e.imm((GLint)0xFFFF0000u)));
  for (const auto &end : kEnds) {
    g.op(__glOgFld(gc, g.local(end.from)));
    g.op(__glOgFadd(gc, g.rec(end.step)));
    g.op(__glOgFstp(gc, g.local(end.to)));
  }
  Project(g, sub, L_Q1);
  const struct {
    GLint near, far;
    size_t step;
  } axes[] = {{L_S0, L_S1, offsetof(SpanRecord, sDx)}, {L_T0, L_T1, offsetof(SpanRecord, tDx)}};
  for (const auto &axis : axes) {
    // (double) far - near, then over 16 pixels in 16.16 (times 65536 / 16, exact).
    g.op(__glOgFld(gc, g.local(axis.far)));
    g.op(__glOgFsub(gc, g.local(axis.near)));
    g.op(__glOgFstp64(gc, g.local(L_DOUBLE)));
    g.op(__glOgFld64(gc, g.local(L_DOUBLE)));
    g.op(__glOgFmul(gc, __glOgFloatConst(gc, 4096.0)));
    g.op(__glOgCall(gc, sub.toFixed));
    g.op(__glOgMov(gc, g.rec(axis.step), eax));
  }
  for (GLint k = 0; k < 2; k++) {
    g.op(__glOgFld(gc, g.local(k ? L_T0 : L_S0)));
    g.op(__glOgCall(gc, sub.toFixedScaled));
    g.op(__glOgMov(gc, k ? g.local(L_T) : esi, eax));
  }
  g.op(__glOgMov(gc, eax, e.imm(16)));
  g.op(__glOgCall(gc, sub.half));
  const GLint moves[][2] = {{L_Q0, L_Q1}, {L_SW0, L_SW1}, {L_TW0, L_TW1}, {L_S0, L_S1}, {L_T0, L_T1}};
  for (const auto &m : moves) e.move(g.local(m[0]), g.local(m[1]));
}

void EmitStage(TexSpan &g) {
  GlContext *gc = g.gc();
  OgEmitter &e = g.e;
  OgNode *eax = R(OG_EAX), *ebx = R(OG_EBX), *ecx = R(OG_ECX), *esi = R(OG_ESI),
         *edi = R(OG_EDI), *ebp = R(OG_EBP), *esp = R(OG_ESP);
  OgNode *finish = e.label();
  const Subroutines sub = {e.label(), e.label(), e.label(), e.label(), e.label()};
  for (OgNode *r : {ebx, ecx, esi, edi, ebp}) g.op(__glOgPush(gc, r));
  g.op(__glOgSub(gc, esp, e.imm(LOCALS)));
  // Level 0 of the texture in use; nothing without one.
  g.op(__glOgMov(gc, eax, g.rec(offsetof(SpanRecord, ctx))));
  g.op(__glOgMov(gc, eax, e.at(OG_EAX, (GLint)offsetof(GlContext, textureUnits.textureInUse))));
  g.op(__glOgTest(gc, eax, eax));
  g.op(__glOgJe(gc, finish));
  g.op(__glOgMov(gc, eax, e.at(OG_EAX, (GLint)offsetof(TextureObject, levels))));
  g.op(__glOgMov(gc, eax, e.at(OG_EAX, 0)));
  g.op(__glOgMov(gc, ebx, e.at(OG_EAX, (GLint)offsetof(TextureLevel, buffer))));
  g.op(__glOgLea(gc, edi, g.rec(offsetof(SpanRecord, texelBuf))));
  if (!(g.flags & 0x10)) {
    g.op(__glOgMov(gc, esi, g.rec(offsetof(SpanRecord, s))));
    e.move(g.local(L_T), g.rec(offsetof(SpanRecord, t)));
    SampleRun(g);
  } else {
    g.op(__glOgMov(gc, g.local(L_MASK), ecx));
    const struct {
      GLint local;
      size_t field;
    } starts[] = {{L_Q0, offsetof(SpanRecord, qw)},
                  {L_SW0, offsetof(SpanRecord, sw)},
                  {L_TW0, offsetof(SpanRecord, tw)}};
    for (const auto &s : starts) e.move(g.local(s.local), g.rec(s.field));
    Project(g, sub, L_Q0);
    OgNode *last = e.label(), *whole = e.label();
    FirstHalf(g, sub, last, whole);
    // The second half is the last one where it has covered pixels.
    g.op(__glOgMov(gc, ecx, g.local(L_MASK)));
    g.op(__glOgShl(gc, ecx, e.imm(16)));
    g.op(__glOgJe(gc, finish));
    e.bind(last);
    LastHalf(g, sub, whole);
  }
  e.bind(finish);
  g.op(__glOgAdd(gc, esp, e.imm(LOCALS)));
  for (OgNode *r : {ebp, edi, esi, ecx, ebx}) g.op(__glOgPop(gc, r));
  g.op(__glOgRet(gc));
  if (g.flags & 0x10) EmitSubroutines(g, sub);
}

bool Supported(GLint format) {
  switch (format) {
    case TEXEL_L8:
    case TEXEL_L8A8:
    case TEXEL_RGB888:
    case TEXEL_RGBA8888:
    case TEXEL_A8:
    case TEXEL_I8:
      return true;
    default:
      return false;
  }
}

}  // namespace

SpanStage __glOgGenTexSpan(GlContext *gc, GLint flags, GLint log2Width, GLint log2Height) {
  const TextureObject *tex = gc->textureUnits.textureInUse;
  const TextureLevel *l0 = tex && tex->levels ? tex->levels[0] : nullptr;
  OgCache *cache = gc->ogState.caches[OG_CACHE_TEXTURE_SPAN];
  // Colour-index texels go through the palette, which only the C stages apply.
  if (!cache || !l0 || !l0->texelFormat || (flags & 0x80) || log2Width > 16 || log2Height > 16 ||
      log2Width < 0 || log2Height < 0)
    return nullptr;
  const GLint format = l0->texelFormat->index;
  if (!Supported(format)) return nullptr;
#if defined(__i386__)
  // The stored format is in the first key: formats of one base format store differently.
  const GLint key2 = (GLint)(((GLuint)flags >> 4) << 16 | (GLuint)log2Width << 23 |
                             (GLuint)log2Height << 27 | (GLuint)tex->dimension << 21 |
                             (l0->baseFormat & 0xFFFF));
  GLubyte *code;
  if (__glOgCacheLookup(cache, format, key2, nullptr, &code)) return (SpanStage)code;
  __glOgResetArena(gc);
  __glOgEmitBegin(gc, code, (size_t)cache->codeBytes);
  TexSpan g{{gc, code}, flags, log2Width, log2Height, format};
  EmitStage(g);
  const GLboolean ok = __glOgEmitOk(gc);
  __glOgCacheSeal(cache, code, ok);
  return ok ? (SpanStage)code : nullptr;
#else
  // Generated stages run only in the i386 build; elsewhere the C stages serve.
  (void)EmitStage;
  return nullptr;
#endif
}
