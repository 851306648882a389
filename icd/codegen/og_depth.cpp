// The depth-test span stage, generated for the current depth state: a straight loop over the
// covered pixels of one 32-pixel group that compares (and stores) each pixel's depth and hands the
// surviving mask on through the context's depth-stage successor slot.
//
// The stage compares the span's depth as it comes (shifted down for 16-bit words), so it serves
// only the formats whose stored value is exactly that: the 16- and 32-bit ones. A buffer with an
// epoch, a shift of its own or a mirrored comparison (the 24-bit format) gets no stage, and the
// picker leaves such states to the general path.
#include <stddef.h>

#include "codegen/og_emit.h"
#include "codegen/og_gen.h"
#include "frame/context.h"
#include "raster/polygon_offset.h"
#include "raster/span_depth.h"
#include "raster/spanrec.h"

namespace {

enum : GLint {
  KEY_STENCIL = 0x08,
  KEY_WRITES = 0x10,
  KEY_16BIT = 0x20,
  KEY_OFFSET = 0x40,
};

// [edx + field]: a field of the SpanRecord that the stage was handed.
OgNode *Rec(OgEmitter &e, size_t field) { return e.at(OG_EDX, (GLint)field); }

constexpr size_t kSuccessorSlot =
    offsetof(GlContext, procs) + offsetof(GlProcs, spanStages) + SPAN_AFTER_DEPTH * sizeof(SpanStage);

// mov eax, [edx + ctx]; jmp [eax + successor slot]
void JumpToSuccessor(OgEmitter &e) {
  GlContext *gc = e.gc;
  OgNode *eax = OgR32(OG_EAX);
  e.put(__glOgMov(gc, eax, Rec(e, offsetof(SpanRecord, ctx))));
  e.put(__glOgJmpIndirect(gc, __glOgMemBase(gc, e.imm((GLint)kSuccessorSlot), eax)));
}

// The jump taken when the pixel fails, per function GL_LESS .. GL_GEQUAL.
OgNode *FailJump(GlContext *gc, GLint func, OgNode *fail) {
  switch (func) {
    case 1: return __glOgJae(gc, fail);
    case 2: return __glOgJne(gc, fail);
    case 3: return __glOgJa(gc, fail);
    case 4: return __glOgJbe(gc, fail);
    case 5: return __glOgJe(gc, fail);
    default: return __glOgJb(gc, fail);
  }
}

// One pixel step: next mask bit, next depth word, next depth value.
void Advance(OgEmitter &e, bool wide) {
  GlContext *gc = e.gc;
  OgNode *eax = OgR32(OG_EAX), *ebx = OgR32(OG_EBX), *esi = OgR32(OG_ESI), *ebp = OgR32(OG_EBP);
  e.put(__glOgShl(gc, eax, e.imm(1)));
  e.put(__glOgLea(gc, esi, __glOgMem(gc, nullptr, esi, ebp, wide ? 4 : 2)));
  e.put(__glOgAdd(gc, ebx, Rec(e, offsetof(SpanRecord, zDx))));
}

void EmitStage(OgEmitter &e, GLint key) {
  GlContext *gc = e.gc;
  OgNode *eax = OgR32(OG_EAX), *ecx = OgR32(OG_ECX), *ebx = OgR32(OG_EBX),
         *esi = OgR32(OG_ESI), *edi = OgR32(OG_EDI), *ebp = OgR32(OG_EBP);
  const GLint func = key & 7;
  const bool stencil = key & KEY_STENCIL, writes = key & KEY_WRITES, wide = !(key & KEY_16BIT),
             offset = key & KEY_OFFSET, always = func == 7;

  if (func == 0) {  // GL_NEVER
    if (stencil) {
      e.put(__glOgMov(gc, ecx, e.imm(0)));
      JumpToSuccessor(e);
    } else {
      e.put(__glOgRet(gc));
    }
    return;
  }

  OgNode *loop = __glOgNewLabelShort(gc), *pixel = __glOgNewLabelShort(gc),
         *skip = __glOgNewLabelShort(gc), *exit = __glOgNewLabelShort(gc);
  e.put(__glOgPush(gc, ebx));
  e.put(__glOgPush(gc, esi));
  if (!always) e.put(__glOgPush(gc, edi));
  e.put(__glOgPush(gc, ebp));
  e.put(__glOgMov(gc, eax, ecx));
  e.put(__glOgMov(gc, ebx, Rec(e, offsetof(SpanRecord, z))));
  if (!always) {
    e.put(__glOgXor(gc, ecx, e.imm(-1)));
    e.put(__glOgMov(gc, edi, e.imm((GLint)0x80000000u)));
  }
  e.put(__glOgMov(gc, esi, Rec(e, offsetof(SpanRecord, depthAddr))));

  e.bind(loop);
  e.put(__glOgCmp(gc, eax, e.imm(0)));
  e.put(__glOgJge(gc, skip));

  e.bind(pixel);
  e.put(__glOgMov(gc, ebp, ebx));
  if (offset) {
    // The word in stored steps plus zOffset (__glOffsetDepthWord), held to 0 .. 0xFFFFFFFF first:
    // biased to signed, a signed overflow saturates by the offset's sign; then held to the
    // largest stored depth.
    const BufferObject *db = &gc->buffers.depthBuffer;
    const GLuint shift = __glOffsetWordShift(db), unit = __glDepthUnit(db);
    OgNode *inRange = __glOgNewLabelShort(gc), *held = __glOgNewLabelShort(gc);
    if (shift) e.put(__glOgShr(gc, ebp, e.imm((GLint)shift)));
    e.put(__glOgSub(gc, ebp, e.imm((GLint)0x80000000u)));
    e.put(__glOgAdd(gc, ebp, Rec(e, offsetof(SpanRecord, zOffset))));
    e.put(__glOgJno(gc, inRange));
    e.put(__glOgMov(gc, ebp, Rec(e, offsetof(SpanRecord, zOffset))));
    e.put(__glOgSar(gc, ebp, e.imm(31)));
    e.put(__glOgXor(gc, ebp, e.imm(0x7FFFFFFF)));
    e.bind(inRange);
    e.put(__glOgAdd(gc, ebp, e.imm((GLint)0x80000000u)));
    e.put(__glOgCmp(gc, ebp, e.imm((GLint)unit)));
    e.put(__glOgJbe(gc, held));
    e.put(__glOgMov(gc, ebp, e.imm((GLint)unit)));
    e.bind(held);
  } else if (!wide) {
    e.put(__glOgShr(gc, ebp, e.imm(16)));
  }
  OgNode *fail = __glOgNewLabelShort(gc), *next = __glOgNewLabelShort(gc);
  if (!always) {
    if (!wide) e.put(__glOgOpsize(gc));
    e.put(__glOgCmp(gc, ebp, __glOgMemBase(gc, nullptr, esi)));
    e.put(FailJump(gc, func, fail));
  }
  if (writes) {
    if (!wide) e.put(__glOgOpsize(gc));
    e.put(__glOgMov(gc, __glOgMemBase(gc, nullptr, esi), ebp));
  }
  if (!always) {
    e.put(__glOgJmp(gc, next));
    e.bind(fail);
    e.put(__glOgOr(gc, ecx, edi));
    e.bind(next);
    e.put(__glOgShr(gc, edi, e.imm(1)));
  }
  e.put(__glOgMov(gc, ebp, Rec(e, offsetof(SpanRecord, dir))));
  Advance(e, wide);
  e.put(__glOgCmp(gc, eax, e.imm(0)));
  e.put(__glOgJl(gc, pixel));

  e.bind(skip);
  e.put(__glOgTest(gc, eax, eax));
  e.put(__glOgJe(gc, exit));
  if (!always) e.put(__glOgShr(gc, edi, e.imm(1)));
  e.put(__glOgMov(gc, ebp, Rec(e, offsetof(SpanRecord, dir))));
  Advance(e, wide);
  e.put(__glOgJmp(gc, loop));

  e.bind(exit);
  e.put(__glOgPop(gc, ebp));
  if (!always) e.put(__glOgPop(gc, edi));
  e.put(__glOgPop(gc, esi));
  e.put(__glOgPop(gc, ebx));
  OgNode *none = __glOgNewLabelShort(gc);
  if (!always) {
    e.put(__glOgXor(gc, ecx, e.imm(-1)));
    if (!stencil) e.put(__glOgJe(gc, none));
  }
  JumpToSuccessor(e);
  e.bind(none);
  if (!always && !stencil) e.put(__glOgRet(gc));
}

GLint DepthKey(GlContext *gc) {
  const GLuint mode = gc->span.rasterMode;
  GLint key = (GLint)(gc->depthState.func & 7);
  if (mode & MODE_STENCIL) key |= KEY_STENCIL;
  if (gc->depthState.writeEnable) key |= KEY_WRITES;
  if (gc->buffers.depthBuffer.bytesPerPixel == 2) key |= KEY_16BIT;
  if (mode & MODE_OFFSET_FILL) key |= KEY_OFFSET;
  return key;
}

}  // namespace

SpanStage __glOgGenDepthSpan(GlContext *gc) {
  if (!__glDepthStoredAsIncoming(&gc->buffers.depthBuffer)) return nullptr;
#if defined(__i386__)
  // Without a cache or when generation fails, the C stage of the same semantics serves.
  OgCache *cache = gc->ogState.caches[OG_CACHE_DEPTH_SPAN];
  if (!cache) return __glDepthSpanStage(gc);
  GLubyte *code;
  if (__glOgCacheLookup(cache, 0, DepthKey(gc), nullptr, &code)) return (SpanStage)code;
  __glOgResetArena(gc);
  __glOgEmitBegin(gc, code, (size_t)cache->codeBytes);
  OgEmitter e{gc, code};
  EmitStage(e, DepthKey(gc));
  const GLboolean ok = __glOgEmitOk(gc);
  __glOgCacheSeal(cache, code, ok);
  return ok ? (SpanStage)code : __glDepthSpanStage(gc);
#else
  // Generated stages run only in the i386 build; elsewhere the C stage serves.
  (void)EmitStage;
  (void)DepthKey;
  return __glDepthSpanStage(gc);
#endif
}
