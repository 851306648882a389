// The generated GL_TRIANGLE_STRIP handler of the array path: one routine per shading, polygon
// mode and vertex buffer that fetches the strip chunk by chunk, carries its last two vertices
// across chunks, and routes each triangle to the render procedure, the clipper or nowhere by the
// vertices' clip codes, in the order and with the edge flags and provoking vertex of the C
// handler.
#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

#include "codegen/og_emit.h"
#include "codegen/og_gen.h"
#include "codegen/og_varray.h"
#include "frame/context.h"

GLubyte *__glOgEmitMulConst(GlContext *gc, GLubyte *out, OgNode *dst, OgNode *src, GLuint c) {
  if (c <= 1) return __glOgEncode(gc, out, __glOgMov(gc, dst, src));
  GLint i = 1;
  while (!(c & (1u << i))) i++;
  out = __glOgEmitMulConst(gc, out, dst, src, c >> i);
  out = __glOgEncode(gc, out, i == 1 ? __glOgAdd(gc, dst, dst) : __glOgShl(gc, dst, __glOgImm(gc, i)));
  if (c & 1) out = __glOgEncode(gc, out, __glOgAdd(gc, dst, src));
  return out;
}

namespace {

enum : GLuint { CACHE_KEY_BASE = 5 | 0x100 };

// Frame words below EBP, which holds ESP after the pushes for the whole routine: the generated
// triangle routine keeps its own stack word in the context, so the strip cannot share it.
enum : GLint {
  L_POS = -4,    // strip position of the next vertex
  L_DONE = -8,   // elements drawn
  L_ELEM = -12,  // next element (position in the list with one)
  L_SLOT = -16,  // first slot of the chunk's new elements
  L_N = -20,     // elements in the chunk
  L_I = -24,     // loop counter
  FRAME_BYTES = 32,
};
// Arguments above EBP: five pushed registers and the return address lie below them.
enum : GLint { A_FIRST = 28, A_COUNT = 32, A_LIST = 36 };

struct Strip {
  OgEmitter e;
  GlContext *gc;
  OgNode *r(GLint n) { return OgR32(n); }
  OgNode *local(GLint off) { return e.at(OG_EBP, off); }
  void op(OgNode *n) { e.put(n); }
};

// EDX = vertexBase + EAX * sizeof(GlVertex), into EBX.
void SlotAddress(Strip &s) {
  GlContext *gc = s.gc;
  s.e.out = __glOgEmitMulConst(gc, s.e.out, s.r(OG_EDX), s.r(OG_EAX), (GLuint)sizeof(GlVertex));
  s.op(__glOgMov(gc, s.r(OG_EBX), s.e.abs(&gc->arrays.vertexBase)));
  s.op(__glOgAdd(gc, s.r(OG_EBX), s.r(OG_EDX)));
}

// target(gc, ECX, EDX, EBX), cdecl.
void CallTriangle(Strip &s, OgNode *target) {
  GlContext *gc = s.gc;
  for (GLint reg : {OG_EBX, OG_EDX, OG_ECX}) s.op(__glOgPush(gc, s.r(reg)));
  s.op(__glOgPush(gc, s.e.imm((GLint)(uintptr_t)gc)));
  s.op(__glOgCall(gc, target));
  s.op(__glOgAdd(gc, s.r(OG_ESP), s.e.imm(16)));
}

// Tests the OR (any plane) or AND (a shared plane) of the codes of the vertices at ECX, EDX, EBX.
void CombineCodes(Strip &s, GLint opcode) {
  GlContext *gc = s.gc;
  const GLint flags = (GLint)offsetof(GlVertex, flags);
  OgNode *eax = s.r(OG_EAX);
  s.op(__glOgMov(gc, eax, s.e.at(OG_ECX, flags)));
  s.op(__glOgInstr(gc, opcode, eax, s.e.at(OG_EDX, flags)));
  s.op(__glOgInstr(gc, opcode, eax, s.e.at(OG_EBX, flags)));
  s.op(__glOgTest(gc, eax, s.e.imm((GLint)CLIP_ALL_CULLED)));
}

// The subroutine that takes the strip's next vertex in EBX; ESI holds the newest vertex before
// it, EDI the one before that.
void EmitFeed(Strip &s, OgNode *feed) {
  GlContext *gc = s.gc;
  OgEmitter &e = s.e;
  OgNode *eax = s.r(OG_EAX), *ecx = s.r(OG_ECX), *edx = s.r(OG_EDX), *ebx = s.r(OG_EBX),
         *esi = s.r(OG_ESI), *edi = s.r(OG_EDI);
  OgNode *shift = e.label(), *even = e.label(), *tri = e.label(), *clipped = e.label();
  OgNode *doClip = e.label();
  __glOgBindLabel(gc, doClip, (GLubyte *)(uintptr_t)&__glDoClipTriangle);
  e.bind(feed);
  s.op(__glOgMov(gc, eax, e.imm(1)));
  s.op(__glOgMov(gc, e.at(OG_EBX, (GLint)offsetof(GlVertex, edgeFlag)), OgR8(0)));
  s.op(__glOgMov(gc, eax, s.local(L_POS)));
  s.op(__glOgCmp(gc, eax, e.imm(2)));
  s.op(__glOgJl(gc, shift));
  s.op(__glOgMov(gc, ecx, e.imm(0)));
  s.op(__glOgMov(gc, e.abs(&gc->vertices.lineStippleStarted), OgR8(1)));
  s.op(__glOgMov(gc, e.abs(&gc->vertices.provokingVertex), ebx));
  // Odd positions take (newest, older, new), even ones (older, newest, new).
  s.op(__glOgTest(gc, eax, e.imm(1)));
  s.op(__glOgJe(gc, even));
  s.op(__glOgMov(gc, ecx, esi));
  s.op(__glOgMov(gc, edx, edi));
  s.op(__glOgJmp(gc, tri));
  e.bind(even);
  s.op(__glOgMov(gc, ecx, edi));
  s.op(__glOgMov(gc, edx, esi));
  e.bind(tri);
  CombineCodes(s, OG_OR);
  s.op(__glOgJne(gc, clipped));
  CallTriangle(s, e.abs(&gc->procs.renderTriangle));
  s.op(__glOgJmp(gc, shift));
  // Outside planes the three share: nothing to draw.
  e.bind(clipped);
  CombineCodes(s, OG_AND);
  s.op(__glOgJne(gc, shift));
  CallTriangle(s, doClip);
  e.bind(shift);
  s.op(__glOgMov(gc, edi, esi));
  s.op(__glOgMov(gc, esi, ebx));
  s.op(__glOgInc(gc, s.local(L_POS)));
  s.op(__glOgRet(gc));
}

// Feeds the slot numbered EAX, then repeats from `top` while the counter stays below the limit.
void FeedAndLoop(Strip &s, OgNode *feed, GLint limit, OgNode *top) {
  GlContext *gc = s.gc;
  OgNode *eax = s.r(OG_EAX);
  SlotAddress(s);
  s.op(__glOgCall(gc, feed));
  s.op(__glOgInc(gc, s.local(L_I)));
  s.op(__glOgMov(gc, eax, s.local(L_I)));
  s.op(__glOgCmp(gc, eax, s.local(limit)));
  s.op(__glOgJl(gc, top));
}

// Copies the vertex at ESI into the one at EDI and points the copy's colour at its own.
void CopyVertex(Strip &s) {
  GlContext *gc = s.gc;
  OgEmitter &e = s.e;
  s.op(__glOgMov(gc, s.r(OG_ECX), e.imm((GLint)(sizeof(GlVertex) / 4))));
  s.op(__glOgRep(gc));
  s.op(__glOgMovsd(gc));
  // EDI ends one record further on.
  const GLint back = -(GLint)sizeof(GlVertex);
  s.op(__glOgLea(gc, s.r(OG_EAX), e.at(OG_EDI, back + (GLint)offsetof(GlVertex, frontColor))));
  s.op(__glOgMov(gc, e.at(OG_EDI, back + (GLint)offsetof(GlVertex, color)), s.r(OG_EAX)));
}

void EmitStrip(Strip &s) {
  GlContext *gc = s.gc;
  OgEmitter &e = s.e;
  GlArrayBlock *a = &gc->arrays;
  OgNode *eax = s.r(OG_EAX), *ecx = s.r(OG_ECX), *edx = s.r(OG_EDX), *ebx = s.r(OG_EBX),
         *esi = s.r(OG_ESI), *edi = s.r(OG_EDI), *ebp = s.r(OG_EBP), *esp = s.r(OG_ESP);
  OgNode *exit = e.label(), *feed = e.label(), *fetch = e.label(), *locked = e.label();
  OgNode *noList = e.label(), *haveElement = e.label(), *batch = e.label(), *fits = e.label();
  OgNode *relative = e.label(), *feedChunk = e.label(), *noCarried = e.label();

  for (OgNode *reg : {esi, edi, ebx, ecx, ebp}) s.op(__glOgPush(gc, reg));
  s.op(__glOgMov(gc, ebp, esp));
  s.op(__glOgSub(gc, esp, e.imm(FRAME_BYTES)));
  s.op(__glOgAnd(gc, esp, e.imm(-8)));
  s.op(__glOgCmp(gc, s.local(A_COUNT), e.imm(3)));
  s.op(__glOgJl(gc, exit));
  s.op(__glOgMov(gc, s.local(L_POS), e.imm(0)));
  s.op(__glOgTest(gc, e.abs(&a->arrayFlags), e.imm((GLint)ARRAYS_FETCH_PER_DRAW)));
  s.op(__glOgJne(gc, fetch));

  // The locked range is in the buffer: slot = element, for elements first .. first + count - 1
  // or list[0 .. count - 1].
  s.op(__glOgMov(gc, s.local(L_I), e.imm(0)));
  e.bind(locked);
  s.op(__glOgMov(gc, eax, s.local(L_I)));
  s.op(__glOgMov(gc, ecx, s.local(A_LIST)));
  s.op(__glOgTest(gc, ecx, ecx));
  s.op(__glOgJe(gc, noList));
  s.op(__glOgMov(gc, eax, e.at(OG_ECX, OG_EAX, 4, 0)));
  s.op(__glOgJmp(gc, haveElement));
  e.bind(noList);
  s.op(__glOgAdd(gc, eax, s.local(A_FIRST)));
  e.bind(haveElement);
  FeedAndLoop(s, feed, A_COUNT, locked);
  s.op(__glOgJmp(gc, exit));

  // Chunks: what the clipper's refetch needs to find an element again, then batches of up to
  // batchSize elements after the two carried vertices.
  e.bind(fetch);
  s.op(__glOgMov(gc, e.abs(&a->chunkMode), e.imm(GL_TRIANGLE_STRIP)));
  s.op(__glOgMov(gc, eax, s.local(A_FIRST)));
  s.op(__glOgMov(gc, e.abs(&a->chunkFirst), eax));
  s.op(__glOgMov(gc, s.local(L_ELEM), eax));
  s.op(__glOgMov(gc, eax, s.local(A_LIST)));
  s.op(__glOgMov(gc, e.abs(&a->chunkElements), eax));
  s.op(__glOgMov(gc, s.local(L_DONE), e.imm(0)));
  s.op(__glOgMov(gc, s.local(L_SLOT), e.imm(0)));
  // The vertex cache left the strip's first two vertices processed in slots 0 and 1.
  s.op(__glOgInstr(gc, OG_MOVZXB, eax, e.abs(&a->vcCarried)));
  s.op(__glOgTest(gc, eax, eax));
  s.op(__glOgJe(gc, noCarried));
  s.op(__glOgMov(gc, ebx, e.abs(&a->vertexBase)));
  s.op(__glOgCall(gc, feed));
  s.op(__glOgMov(gc, ebx, e.abs(&a->vertexBase)));
  s.op(__glOgAdd(gc, ebx, e.imm((GLint)sizeof(GlVertex))));
  s.op(__glOgCall(gc, feed));
  s.op(__glOgMov(gc, s.local(L_SLOT), e.imm(2)));
  s.op(__glOgMov(gc, s.local(L_DONE), e.imm(2)));
  s.op(__glOgAdd(gc, s.local(L_ELEM), e.imm(2)));
  e.bind(noCarried);

  e.bind(batch);
  s.op(__glOgMov(gc, eax, s.local(A_COUNT)));
  s.op(__glOgSub(gc, eax, s.local(L_DONE)));
  s.op(__glOgCmp(gc, eax, e.abs(&a->batchSize)));
  s.op(__glOgJle(gc, fits));
  s.op(__glOgMov(gc, eax, e.abs(&a->batchSize)));
  e.bind(fits);
  s.op(__glOgMov(gc, s.local(L_N), eax));
  s.op(__glOgMov(gc, ecx, s.local(L_ELEM)));
  s.op(__glOgMov(gc, e.abs(&a->chunkStart), ecx));
  // fetchBatch(gc, slot, element or list position, n, list)
  s.op(__glOgPush(gc, s.local(A_LIST)));
  s.op(__glOgPush(gc, eax));
  s.op(__glOgCmp(gc, s.local(A_LIST), e.imm(0)));
  s.op(__glOgJe(gc, relative));
  s.op(__glOgSub(gc, ecx, s.local(A_FIRST)));
  e.bind(relative);
  s.op(__glOgPush(gc, ecx));
  s.op(__glOgPush(gc, s.local(L_SLOT)));
  s.op(__glOgPush(gc, e.imm((GLint)(uintptr_t)gc)));
  s.op(__glOgCall(gc, e.abs(&a->fetchBatch)));
  s.op(__glOgAdd(gc, esp, e.imm(20)));
  s.op(__glOgMov(gc, s.local(L_I), e.imm(0)));
  e.bind(feedChunk);
  s.op(__glOgMov(gc, eax, s.local(L_SLOT)));
  s.op(__glOgAdd(gc, eax, s.local(L_I)));
  FeedAndLoop(s, feed, L_N, feedChunk);
  s.op(__glOgMov(gc, eax, s.local(L_N)));
  s.op(__glOgAdd(gc, s.local(L_DONE), eax));
  s.op(__glOgAdd(gc, s.local(L_ELEM), eax));
  s.op(__glOgMov(gc, eax, s.local(L_DONE)));
  s.op(__glOgCmp(gc, eax, s.local(A_COUNT)));
  s.op(__glOgJge(gc, exit));
  // Carry the last two vertices into slots 0 and 1 (a full chunk ends well past them).
  s.op(__glOgMov(gc, edx, esi));
  s.op(__glOgMov(gc, esi, edi));
  s.op(__glOgMov(gc, edi, e.abs(&a->vertexBase)));
  CopyVertex(s);
  s.op(__glOgMov(gc, esi, edx));
  CopyVertex(s);
  s.op(__glOgMov(gc, edi, e.abs(&a->vertexBase)));
  s.op(__glOgLea(gc, esi, e.at(OG_EDI, (GLint)sizeof(GlVertex))));
  s.op(__glOgMov(gc, s.local(L_SLOT), e.imm(2)));
  s.op(__glOgJmp(gc, batch));

  e.bind(exit);
  s.op(__glOgMov(gc, esp, ebp));
  for (OgNode *reg : {ebp, ecx, ebx, edi, esi}) s.op(__glOgPop(gc, reg));
  s.op(__glOgRet(gc));

  EmitFeed(s, feed);
}

GLint StripKey(GlContext *gc) {
  const GLuint mode = gc->span.rasterMode;
  GLuint key = CACHE_KEY_BASE;
  if (mode & MODE_SMOOTH) key |= 0x10;
  if (mode & MODE_SMOOTH_COLOR) key |= 0x20;
  if (mode & MODE_FOG) key |= 0x40;
  if (gc->polygonState.frontMode != GL_FILL || gc->polygonState.backMode != GL_FILL) key |= 0x80;
  return (GLint)key;
}

}  // namespace

GLubyte *__glOgBuildTriStrip(GlContext *gc) {
  OgCache *cache = gc->ogState.caches[OG_CACHE_TRI_STRIP];
  if (!cache) return nullptr;
  GLubyte *code;
  if (__glOgCacheLookup(cache, StripKey(gc), (GLint)(uintptr_t)gc->arrays.vertexBase, nullptr, &code))
    return code;
  __glOgResetArena(gc);
  __glOgEmitBegin(gc, code, (size_t)cache->codeBytes);
  Strip s{OgEmitter{gc, code}, gc};
  EmitStrip(s);
  const GLboolean ok = __glOgEmitOk(gc);
  __glOgCacheSeal(cache, code, ok);
  return ok ? code : nullptr;
}

GlArrayPrimProc __glOgGenTriStrip(GlContext *gc, GLint mode, GLint withElements) {
  (void)mode, (void)withElements;
#if defined(__i386__)
  GLubyte *code = __glOgBuildTriStrip(gc);
  return code ? (GlArrayPrimProc)code : __glDrawArraysTriStrip;
#else
  // Generated routines run only in the i386 build.
  (void)gc;
  return __glDrawArraysTriStrip;
#endif
}
