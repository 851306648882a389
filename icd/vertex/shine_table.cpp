// The per-context cache of power tables. Faces, spot lights and recorded material ops that use the
// same exponent share one table; the cache keeps its own reference so that switching between a
// few exponents costs no recomputation.
#include "vertex/shine_table.h"

#include <math.h>
#include <string.h>

#include "frame/context.h"
#include "frame/refcount.h"

// Lookups binary-search a per-context array kept sorted by exponent; a miss builds a table and
// inserts it at the position the search reported. Each table is counted once for the cache and
// once per holder, so it outlives the cache while a holder remains.
static SpecLUTCache *Cache(GlContext *gc) { return (SpecLUTCache *)gc->lights.specLUTCache; }

static size_t CacheBytes(GLint capacity) {
  // offsetof leaves out the one entry the struct declares, so capacity counts every entry.
  return offsetof(SpecLUTCache, entries) + (size_t)capacity * sizeof(SpecLUTCacheEntry);
}

void __glInitSpecLUTCache(GlContext *gc) {
  if (gc->lights.specLUTCache) return;
  SpecLUTCache *cache = (SpecLUTCache *)gc->imports.calloc(gc, 1, CacheBytes(1));
  if (cache) cache->capacity = 1;
  gc->lights.specLUTCache = cache;  // null: every request tries again to create it
}

void __glFreeSpecLUTCache(GlContext *gc) {
  SpecLUTCache *cache = Cache(gc);
  if (!cache) return;
  for (GLint i = 0; i < cache->count; i++) {
    SpecLUT *lut = cache->entries[i].table;
    if (__glRefDrop(&lut->refCount) == 0) gc->imports.free(gc, lut);
  }
  gc->imports.free(gc, cache);
  gc->lights.specLUTCache = nullptr;
}

// On a miss, position receives the insertion index that keeps the order: with exponents 1, 8 and
// 32, looking up 10 returns null and position 2.
SpecLUT *__glFindSpecLUT(SpecLUTCache *cache, GLfloat exponent, GLint *position) {
  GLint lo = 0, hi = cache->count;
  while (hi > lo) {
    GLint mid = (lo + hi) / 2;
    if (cache->entries[mid].exponent == exponent) {
      *position = mid;
      return cache->entries[mid].table;
    }
    if (exponent < cache->entries[mid].exponent)
      hi = mid;
    else
      lo = mid + 1;
  }
  *position = lo;
  return nullptr;
}

static void FillTable(SpecLUT *lut, GLfloat exponent) {
  double n = exponent;
  // Solves t^n = 0.0007, so the 256 samples cover only cosines from t to 1. For n = 1, t is 0.0007
  // and scale about 255.18; n = 0 is split off because 1/n would divide by zero.
  double t = (n == 0.0) ? 0.0 : pow(0.0007, 1.0 / n);
  double scale = 255.0 / (1.0 - t);
  double delta = 1.0 / scale;
  double x = t;
  // One reference for the cache and one for the caller that missed.
  lut->refCount = 2;
  lut->exponent = exponent;
  for (GLint k = 0; k < SPECLUT_SIZE; k++) {
    lut->values[k] = (GLfloat)pow(x, n);  // pow(0, 0) is 1: exponent 0 gives the full term
    x += delta;
  }
  lut->threshold = (GLfloat)t;
  lut->scale = (GLfloat)scale;
}

SpecLUT *__glGetSpecLUT(GlContext *gc, GLfloat exponent) {
  if (!gc->lights.specLUTCache) __glInitSpecLUTCache(gc);
  SpecLUTCache *cache = Cache(gc);
  if (!cache) return nullptr;

  GLint pos;
  SpecLUT *lut = __glFindSpecLUT(cache, exponent, &pos);
  if (lut) {
    __glRefAdd(&lut->refCount);
    return lut;
  }

  // Allocate before touching the cache, so that a failure leaves it as it was.
  lut = (SpecLUT *)gc->imports.calloc(gc, 1, sizeof(SpecLUT));
  if (!lut) return nullptr;

  if (cache->count >= SPECLUT_CACHE_SOFT_LIMIT) {
    for (GLint i = 0; i < cache->count; i++) {
      // A count of 1 means only the cache holds the table. The first such entry in exponent order
      // goes, not the oldest; if every table is in use, the cache grows past the limit.
      if (__glRefRead(&cache->entries[i].table->refCount) != 1) continue;
      gc->imports.free(gc, cache->entries[i].table);
      memmove(&cache->entries[i], &cache->entries[i + 1],
              (size_t)(cache->count - i - 1) * sizeof(SpecLUTCacheEntry));
      cache->count--;
      // Removing an entry may shift the insertion point down, so it is searched again.
      __glFindSpecLUT(cache, exponent, &pos);
      break;
    }
  }

  if (cache->count + 1 > cache->capacity) {
    GLint capacity = cache->capacity + SPECLUT_CACHE_GROWTH;
    SpecLUTCache *grown = (SpecLUTCache *)gc->imports.realloc(gc, cache, CacheBytes(capacity));
    if (!grown) {
      gc->imports.free(gc, lut);
      return nullptr;
    }
    cache = grown;
    cache->capacity = capacity;
    // realloc may have moved the block, so the context must get the new address.
    gc->lights.specLUTCache = cache;
  }

  memmove(&cache->entries[pos + 1], &cache->entries[pos],
          (size_t)(cache->count - pos) * sizeof(SpecLUTCacheEntry));
  cache->entries[pos].exponent = exponent;
  cache->entries[pos].table = lut;
  cache->count++;
  FillTable(lut, exponent);
  return lut;
}

// Reaches zero only once __glFreeSpecLUTCache has dropped the cache's own reference; until then an
// unused table stays cached for reuse.
void __glReleaseSpecLUT(GlContext *gc, SpecLUT *lut) {
  if (!lut) return;
  if (__glRefDrop(&lut->refCount) <= 0) gc->imports.free(gc, lut);
}
