// A bare context for the code generator: its arena, pools and caches over a heap that counts live
// blocks and can refuse one allocation, and a code area that the emitter is bounded to.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <set>
#include <vector>

#include "codegen/og_encode.h"
#include "codegen/og_mmx.h"
#include "frame/context.h"

namespace ogtest {

struct Heap {
  std::set<void *> live;
  int allocations = 0;
  int failAt = 0;  // the attempt (1-based) that fails; 0: none
};
inline Heap *gHeap;

inline void *Calloc(GlContext *, size_t count, size_t size) {
  if (++gHeap->allocations == gHeap->failAt) return nullptr;
  void *p = calloc(count ? count : 1, size ? size : 1);
  gHeap->live.insert(p);
  return p;
}
inline void *Alloc(GlContext *gc, size_t bytes) { return Calloc(gc, 1, bytes); }
inline void Free(GlContext *, void *block) {
  EXPECT_EQ(gHeap->live.erase(block), 1u) << "freed a block that is not live";
  free(block);
}

using Bytes = std::vector<GLubyte>;

struct Og : ::testing::Test {
  Heap heap;
  GlContext *gc = nullptr;
  GLubyte area[512];

  void SetUp() override {
    gHeap = &heap;
    gc = (GlContext *)calloc(1, sizeof(GlContext));
    gc->imports.alloc = Alloc;
    gc->imports.calloc = Calloc;
    gc->imports.free = Free;
    ASSERT_TRUE(__glOgInitPools(gc));
    __glOgResetArena(gc);
    Begin();
  }
  void TearDown() override {
    __glOgFreePools(gc);
    __glOgCacheFreeAll(gc);
    EXPECT_TRUE(heap.live.empty()) << heap.live.size() << " blocks leaked";
    free(gc);
    gHeap = nullptr;
  }
  // Bounds the emitter to the first `bytes` of the area, filled with 0xEE.
  void Begin(size_t bytes = sizeof(area)) {
    memset(area, 0xEE, sizeof(area));
    __glOgEmitBegin(gc, area, bytes);
  }
  GLubyte *Enc(GLubyte *out, OgNode *in) { return __glOgEncode(gc, out, in); }
  // Encodes one instruction at the start of the area and returns its bytes.
  Bytes One(OgNode *in) {
    GLubyte *end = Enc(area, in);
    return Bytes(area, end);
  }
  OgNode *Imm(GLint v) { return __glOgImm(gc, v); }
  OgNode *At(OgNode *base, GLint disp) { return __glOgMemBase(gc, Imm(disp), base); }
  OgNode *AtNoDisp(OgNode *base) { return __glOgMemBase(gc, nullptr, base); }
};

inline OgNode *const EAX = OgR32(OG_EAX), *const ECX = OgR32(OG_ECX), *const EDX = OgR32(OG_EDX),
                     *const EBX = OgR32(OG_EBX), *const ESP = OgR32(OG_ESP),
                     *const EBP = OgR32(OG_EBP), *const ESI = OgR32(OG_ESI),
                     *const EDI = OgR32(OG_EDI);

// An immediate operand, for the tables of cases that build their instructions without a fixture.
inline OgNode *I(GlContext *gc, GLint v) { return __glOgImm(gc, v); }

}  // namespace ogtest
