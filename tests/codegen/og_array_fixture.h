// The array tests' context with the code generator's caches, pools, record areas and scratch
// slots, so that the array path can generate its strip and batch routines.
#pragma once

#include <stdlib.h>
#include <string.h>

#include "codegen/og_varray.h"
#include "vertex/array_fixture.h"

namespace ogtest {

struct OgArrayFixture : arraytest::ArrayFixture {
  void SetUp() override {
    ArrayFixture::SetUp();
    gc->imports.alloc = [](GlContext *, size_t bytes) { return calloc(1, bytes); };
    static const GlOgCacheParams kCaches[OG_CACHE_COUNT] = {
        {4, 1024}, {4, 256}, {4, 4096}, {4, 16384}, {10, 1024}};
    memcpy(gc->ogParams.caches, kCaches, sizeof kCaches);
    gc->ogParams.sharedAreaBytes = OG_SHARED_AREA_BYTES;
    ASSERT_TRUE(__glOgInitCaches(gc));
    ASSERT_TRUE(__glOgInitPools(gc));
    ASSERT_TRUE(__glOgAllocRecords(gc));
    gc->ogState.scratch = gc->ogState.scratchArea;
  }
  void TearDown() override {
    __glOgFreeRecords(gc);
    __glOgFreePools(gc);
    __glOgCacheFreeAll(gc);
    ArrayFixture::TearDown();
  }
};

}  // namespace ogtest
