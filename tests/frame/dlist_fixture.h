// A bare GlContext for the name-space, Arena and display-list tests: zero-filled, current in the
// test thread, with an allocator that counts blocks and can be told to fail the n-th request, and
// (for the list tests) the dispatch tables and list state a created context would have.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <set>

#include "frame/context.h"

struct ListTestHeap {
  long requests = 0;     // allocations and reallocations asked for
  long failAt = -1;      // the request number that fails (-1: none)
  bool failAll = false;  // every request fails
  std::set<void *> live;
};

// One heap for every test context, so that contexts sharing lists free each other's blocks.
extern ListTestHeap gTestHeap;

void *TestAlloc(GlContext *gc, size_t bytes);
void *TestCalloc(GlContext *gc, size_t count, size_t size);
void *TestRealloc(GlContext *gc, void *block, size_t bytes);
void TestFree(GlContext *gc, void *block);

// A context record with the counting imports, made current for the calling thread.
struct ListTestContext {
  GlContext *gc;
  ListTestContext();
  ~ListTestContext();
  void makeCurrent();
  // Immediate and list-compile tables, maxEvalOrder, and the list state.
  void setUpLists();
  GLenum takeError();  // the pending error, cleared
};
