// A context built through GlImports whose allocator counts live blocks and can be told to fail.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <set>

#include "frame/context.h"

struct CountingHeap {
  std::set<void *> live;
  int allocations = 0;  // attempts so far
  int failAt = 0;       // the attempt (1-based) that fails; 0: none
};

extern CountingHeap *gHeap;

inline void *HeapAlloc(GlContext *, size_t bytes) {
  if (++gHeap->allocations == gHeap->failAt) return nullptr;
  void *p = calloc(1, bytes ? bytes : 1);
  gHeap->live.insert(p);
  return p;
}
inline void *HeapCalloc(GlContext *gc, size_t count, size_t size) { return HeapAlloc(gc, count * size); }
inline void *HeapRealloc(GlContext *, void *block, size_t bytes) {
  void *p = realloc(block, bytes);
  if (p) {
    gHeap->live.erase(block);
    gHeap->live.insert(p);
  }
  return p;
}
inline void HeapFree(GlContext *, void *block) {
  ASSERT_EQ(gHeap->live.erase(block), 1u) << "freed a block that is not live";
  free(block);
}
inline void DrawableSize64(GlContext *, GLint *w, GLint *h) {
  *w = 64;
  *h = 64;
}
inline void *NoDrawable(GlContext *) { return nullptr; }

inline GlImports TestImports() {
  GlImports im{};
  im.alloc = HeapAlloc;
  im.calloc = HeapCalloc;
  im.realloc = HeapRealloc;
  im.free = HeapFree;
  im.getDrawablePrivate = NoDrawable;
  im.getDrawableSize = DrawableSize64;
  im.getFrameBase = NoDrawable;
  return im;
}

// An RGBA, double-buffered visual.
inline WglVisual TestVisual() {
  WglVisual v{};
  v.rgbaMode = 1;
  v.doubleBuffered = 1;
  v.redBits = v.greenBits = v.blueBits = 8;
  v.colorBits = 24;
  return v;
}
