// The MMX depth test: four incoming values built from the two lanes the depth register holds,
// compared with the stored group, merged back where the depth write is on, and the pass mask
// turned into a branch: nothing passed, all passed, or some lanes through the per-lane store.
#include "codegen/og_mmx_depth.h"

#include "codegen/og_emit.h"
#include "codegen/og_mmx.h"

namespace {

OgNode *const MM0 = OgMm(0), *const MM4 = OgMm(4), *const MM5 = OgMm(5), *const MM6 = OgMm(6),
              *const MM7 = OgMm(7);

// MM7 = a >= b as unsigned words: the wrapping difference equals the saturating one.
void UnsignedGe(OgEmitter &e, OgNode *a, OgNode *b) {
  GlContext *gc = e.gc;
  e.put(__glOgMovq(gc, MM7, a));
  e.put(__glOgPsubw(gc, MM7, b));
  e.put(__glOgMovq(gc, MM0, a));
  e.put(__glOgPsubusw(gc, MM0, b));
  e.put(__glOgPcmpeqw(gc, MM7, MM0));
}

void Complement(OgEmitter &e, OgNode *reg) {
  e.put(__glOgPxor(e.gc, reg, __glOgMmxConst4(e.gc, 0xFFFF)));
}

// Incoming words in MM5; pass mask words in MM7.
void Test16(OgEmitter &e, const OgMmxDepthState *st) {
  GlContext *gc = e.gc;
  e.put(__glOgMovq(gc, MM5, MM4));
  e.put(__glOgPaddd(gc, MM5, st->pixelStep));
  // The register holds lanes 0 and 2 (1 and 3 right to left); MM5 the lanes beside them.
  OgNode *low = st->rightToLeft ? MM5 : MM6, *high = st->rightToLeft ? MM6 : MM5;
  e.put(__glOgMovq(gc, MM6, MM4));
  e.put(__glOgPsrld(gc, low, e.imm(16)));
  e.put(__glOgPsrld(gc, high, e.imm(16)));
  e.put(__glOgPslld(gc, high, e.imm(16)));
  e.put(__glOgPor(gc, low, high));
  if (low != MM5) e.put(__glOgMovq(gc, MM5, low));
  switch (st->func) {
    case GL_LESS: UnsignedGe(e, MM5, st->depth); Complement(e, MM7); break;
    case GL_LEQUAL: UnsignedGe(e, st->depth, MM5); break;
    case GL_GREATER: UnsignedGe(e, st->depth, MM5); Complement(e, MM7); break;
    case GL_GEQUAL: UnsignedGe(e, MM5, st->depth); break;
    case GL_EQUAL:
    case GL_NOTEQUAL:
      e.put(__glOgMovq(gc, MM7, MM5));
      e.put(__glOgPcmpeqw(gc, MM7, st->depth));
      if (st->func == GL_NOTEQUAL) Complement(e, MM7);
      break;
    case GL_NEVER: e.put(__glOgPxor(gc, MM7, MM7)); break;
    default: e.put(__glOgMovq(gc, MM7, __glOgMmxConst4(gc, 0xFFFF))); break;
  }
}

// The memory operand `disp` bytes past `mem`.
OgNode *Half(GlContext *gc, OgNode *mem, GLint disp) {
  GLint at = (mem->disp ? mem->disp->value : 0) + disp;
  return __glOgMem(gc, __glOgImm(gc, at), mem->base, mem->index, mem->scale);
}

// Incoming lanes 0-1 in MM5 and 2-3 in MM6; pass mask words in MM7.
void Test32(OgEmitter &e, const OgMmxDepthState *st) {
  GlContext *gc = e.gc;
  OgNode *first = st->rightToLeft ? MM6 : MM5, *second = st->rightToLeft ? MM5 : MM6;
  e.put(__glOgMovq(gc, first, MM4));
  e.put(__glOgMovq(gc, second, MM4));
  e.put(__glOgPaddd(gc, second, st->pixelStep));
  e.put(__glOgPaddd(gc, second, st->pixelStep));
  OgNode *lo = Half(gc, st->depth, 0), *hi = Half(gc, st->depth, 8);
  GLint op = st->func;
  GLboolean complement = op == GL_LEQUAL || op == GL_GEQUAL || op == GL_NOTEQUAL;
  if (op == GL_NEVER || op == GL_ALWAYS) {
    e.put(op == GL_NEVER ? __glOgPxor(gc, MM7, MM7) : __glOgMovq(gc, MM7, __glOgMmxConst4(gc, 0xFFFF)));
    return;
  }
  // stored > incoming (LESS, GEQUAL), incoming > stored (GREATER, LEQUAL) or equal.
  for (GLint h = 0; h < 2; h++) {
    OgNode *reg = h ? MM0 : MM7, *in = h ? MM6 : MM5, *stored = h ? hi : lo;
    if (op == GL_LESS || op == GL_GEQUAL) {
      e.put(__glOgMovq(gc, reg, stored));
      e.put(__glOgPcmpgtd(gc, reg, in));
    } else {
      e.put(__glOgMovq(gc, reg, in));
      e.put(op == GL_EQUAL || op == GL_NOTEQUAL ? __glOgPcmpeqd(gc, reg, stored)
                                                : __glOgPcmpgtd(gc, reg, stored));
    }
  }
  e.put(__glOgPackssdw(gc, MM7, MM0));
  if (complement) Complement(e, MM7);
}

// Stored = incoming where the mask word is set: `in` and its stored half `mem` under mask MM0.
void Merge(OgEmitter &e, OgNode *in, OgNode *mem) {
  GlContext *gc = e.gc;
  e.put(__glOgPand(gc, in, MM0));
  e.put(__glOgPandn(gc, MM0, mem));
  e.put(__glOgPor(gc, in, MM0));
  e.put(__glOgMovq(gc, mem, in));
}

void Write(OgEmitter &e, const OgMmxDepthState *st) {
  GlContext *gc = e.gc;
  if (!st->wide) {
    e.put(__glOgMovq(gc, MM0, MM7));
    Merge(e, MM5, st->depth);
    return;
  }
  e.put(__glOgMovq(gc, MM0, MM7));
  e.put(__glOgPunpcklwd(gc, MM0, MM0));
  Merge(e, MM5, Half(gc, st->depth, 0));
  e.put(__glOgMovq(gc, MM0, MM7));
  e.put(__glOgPunpckhwd(gc, MM0, MM0));
  Merge(e, MM6, Half(gc, st->depth, 8));
}

void AdvanceColour(OgEmitter &e, const OgMmxDepthState *st) {
  const OgMmxColorState *c = st->color;
  if (!st->advance || !c || !c->smooth) return;
  GlContext *gc = e.gc;
  for (GLint k = 0; k < 3; k++) e.put(__glOgPaddw(gc, OgMm(1 + k), c->step[k]));
  if (c->blend && c->advanceAlpha) {
    OgNode *alpha = c->blendState.ops.src[3];
    e.put(__glOgMovq(gc, MM5, alpha));
    e.put(__glOgPaddw(gc, MM5, c->step[3]));
    e.put(__glOgMovq(gc, alpha, MM5));
  }
}

}  // namespace

GLubyte *__glOgGenMmxDepthTest(GlContext *gc, GLubyte *out, const OgMmxDepthState *st) {
  OgEmitter e{gc, out};
  OgNode *ecx = OgR32(OG_ECX);
  if (st->func == GL_ALWAYS && st->write && !st->laneMask) {
    // Every lane passes: the incoming values are simply the new stored ones.
    if (st->wide) {
      Test32(e, st);
      e.put(__glOgMovq(gc, Half(gc, st->depth, 0), MM5));
      e.put(__glOgMovq(gc, Half(gc, st->depth, 8), MM6));
    } else {
      Test16(e, st);
      e.put(__glOgMovq(gc, st->depth, MM5));
    }
    e.put(__glOgMov(gc, ecx, e.imm(-1)));
    if (st->advance) e.put(__glOgPaddd(gc, MM4, st->groupStep));
    return e.out;
  }
  if (st->wide) Test32(e, st);
  else Test16(e, st);
  if (st->laneMask) {
    e.put(__glOgMovd(gc, MM0, st->laneMask));
    e.put(__glOgPunpcklbw(gc, MM0, MM0));
    if (st->func == GL_ALWAYS) e.put(__glOgMovq(gc, MM7, MM0));
    else e.put(__glOgPand(gc, MM7, MM0));
  }
  if (st->write) Write(e, st);
  e.put(__glOgPacksswb(gc, MM7, MM7));
  e.put(__glOgMovd(gc, ecx, MM7));
  if (st->advance) e.put(__glOgPaddd(gc, MM4, st->groupStep));
  OgNode *none = __glOgNewLabel(gc), *all = __glOgNewLabel(gc);
  e.put(__glOgTest(gc, ecx, ecx));
  e.put(__glOgJe(gc, none));
  e.put(st->laneMask ? __glOgCmp(gc, ecx, st->laneMask) : __glOgCmp(gc, ecx, e.imm(-1)));
  e.put(__glOgJe(gc, all));
  e.put(__glOgCall(gc, st->perLaneStore));
  e.bind(none);
  AdvanceColour(e, st);
  e.put(__glOgJmp(gc, st->next));
  e.bind(all);
  return e.out;
}
