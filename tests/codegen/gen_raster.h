// A memory-buffer context (the raster fixture) with the code generator's caches and pools, for
// the tests that draw through generated routines.
#pragma once

#include <stdlib.h>

#include "raster/fixture.h"

namespace rastertest {

inline void *GenCalloc(GlContext *, size_t n, size_t size) { return calloc(n ? n : 1, size ? size : 1); }
inline void *GenAlloc(GlContext *gc, size_t bytes) { return GenCalloc(gc, 1, bytes); }
inline void GenFree(GlContext *, void *p) { free(p); }

struct GenRaster : Raster {
  explicit GenRaster(const PixelLayout &layout = kRGB555) : Raster(layout, 64, 64) {
    gc->imports.alloc = GenAlloc;
    gc->imports.calloc = GenCalloc;
    gc->imports.free = GenFree;
    static const GlOgCacheParams kCaches[OG_CACHE_COUNT] = {
        {4, 1024}, {4, 256}, {4, 4096}, {4, 16384}, {10, 1024}};
    memcpy(gc->ogParams.caches, kCaches, sizeof kCaches);
    gc->ogParams.sharedAreaBytes = OG_SHARED_AREA_BYTES;
    EXPECT_TRUE(__glOgInitCaches(gc));
    EXPECT_TRUE(__glOgInitPools(gc));
  }
  ~GenRaster() {
    __glOgFreePools(gc);
    __glOgCacheFreeAll(gc);
  }
};

}  // namespace rastertest
