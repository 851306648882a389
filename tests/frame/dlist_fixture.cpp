/*
 * Backs the list tests with a heap shared by all test contexts and with a context record filled in
 * by hand. Each allocation or reallocation passes through takeRequest, which numbers it and
 * decides whether it fails; successful ones are tracked in live until freed.
 */
#include "dlist_fixture.h"

#include <gtest/gtest.h>

#include "frame/dlist.h"

ListTestHeap gTestHeap;

// Requests are numbered from 0, so failAt = 0 fails the first one. A failed request uses up its
// number too.
static bool takeRequest() {
  long n = gTestHeap.requests++;
  return !gTestHeap.failAll && n != gTestHeap.failAt;
}

void *TestAlloc(GlContext *, size_t bytes) {
  if (!takeRequest()) return nullptr;
  void *p = calloc(1, bytes ? bytes : 1);
  gTestHeap.live.insert(p);
  return p;
}

void *TestCalloc(GlContext *gc, size_t count, size_t size) { return TestAlloc(gc, count * size); }

void *TestRealloc(GlContext *gc, void *block, size_t bytes) {
  if (!block) return TestAlloc(gc, bytes);
  // A refused request leaves the old block live and untouched, as realloc itself does.
  if (!takeRequest()) return nullptr;
  EXPECT_EQ(gTestHeap.live.count(block), 1u) << "realloc of a block not allocated";
  gTestHeap.live.erase(block);
  // realloc with size 0 may free the block, so at least 1 byte is asked for.
  void *p = realloc(block, bytes ? bytes : 1);
  gTestHeap.live.insert(p);
  return p;
}

void TestFree(GlContext *, void *block) {
  if (!block) return;
  EXPECT_EQ(gTestHeap.live.count(block), 1u) << "free of a block not allocated (double free?)";
  gTestHeap.live.erase(block);
  free(block);
}

ListTestContext::ListTestContext() {
  // Taken straight from calloc, so the record itself is neither numbered nor listed as live.
  gc = (GlContext *)calloc(1, sizeof(GlContext));
  gc->imports.alloc = TestAlloc;
  gc->imports.calloc = TestCalloc;
  gc->imports.realloc = TestRealloc;
  gc->imports.free = TestFree;
  makeCurrent();
}

ListTestContext::~ListTestContext() {
  // Another test context may be current by now; its slot entry is left alone.
  if (__glGetCurrentContext() == gc) __glSetContextSlot(nullptr);
  free(gc);
}

void ListTestContext::makeCurrent() { __glSetContextSlot(gc); }

void ListTestContext::setUpLists() {
  memcpy(&gc->dispatch, &__glImmediateTable, sizeof(DispatchTable));
  memcpy(&gc->listCompileTable, &__glListCompileTable, sizeof(DispatchTable));
  gc->executingTable = &gc->dispatch;
  gc->limits.maxEvalOrder = 30;
  gc->renderMode = GL_RENDER;
  __glInitDisplayListState(gc);
}

GLenum ListTestContext::takeError() {
  GLenum e = gc->error;
  gc->error = GL_NO_ERROR;
  return e;
}
