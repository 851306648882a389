// Generated-code caches of a context: a few entries per kind of routine, keyed by two words of
// rendering state, replaced least recently used first. Code areas are executable memory; those
// that hold no data are writable only between a miss and the seal of its generation.
#include <stdlib.h>

#include <atomic>

#include "frame/context.h"
#include "win32/win32.h"

// Process-wide; read from the environment whenever a cache is created.
static std::atomic<GLubyte> g_cacheDisabled{0};

GLubyte *__glOgCodeAlloc(size_t bytes, GLuint protect) {
  return (GLubyte *)VirtualAlloc(nullptr, (SIZE_T)bytes, MEM_RESERVE | MEM_COMMIT, protect);
}

void __glOgCodeFree(GLubyte *area) {
  if (area) VirtualFree(area, 0, MEM_RELEASE);
}

void __glOgCodeProtect(GLubyte *area, size_t bytes, GLuint protect) {
  DWORD old;
  VirtualProtect(area, (SIZE_T)bytes, protect, &old);
}

GLboolean __glOgAllocRecords(GlContext *gc) {
  GlOgState *og = &gc->ogState;
  og->recordBlock = __glOgCodeAlloc((size_t)OG_RECORD_COUNT * OG_RECORD_BYTES, PAGE_EXECUTE_READ);
  for (GLuint i = 0; i < OG_RECORD_COUNT; i++) {
    og->records[i] = og->recordBlock ? og->recordBlock + i * OG_RECORD_BYTES : nullptr;
  }
  return og->recordBlock ? GL_TRUE : GL_FALSE;
}

void __glOgFreeRecords(GlContext *gc) {
  GlOgState *og = &gc->ogState;
  __glOgCodeFree(og->recordBlock);
  og->recordBlock = nullptr;
  for (GLubyte *&r : og->records) r = nullptr;
}

GLboolean __glOgCacheCreate(GlContext *gc, OgCache *cache, GLint entries, GLint codeBytes,
                            GLuint protect) {
  if (const char *v = getenv("__GL_DISABLE_OG_CACHE")) g_cacheDisabled = atoi(v) != 0 ? 1 : 0;
  *cache = OgCache{};
  if (entries <= 0 || codeBytes <= 0) return GL_FALSE;
  cache->entryCount = entries;
  cache->codeBytes = codeBytes;
  cache->protect = protect;
  cache->entries = (OgCacheEntry *)gc->imports.calloc(gc, (size_t)entries, sizeof(OgCacheEntry));
  cache->code = __glOgCodeAlloc((size_t)entries * (size_t)codeBytes, protect);
  if (!cache->entries || !cache->code) return GL_FALSE;
  // The list runs from the last entry down to the first, so misses hand out the last first.
  for (GLint i = 0; i < entries; i++) {
    OgCacheEntry *e = &cache->entries[i];
    e->key1 = -1;
    e->key2 = 0;
    e->code = cache->code + (size_t)i * (size_t)codeBytes;
    __glOgSlotsInit(&e->map);
    e->next = i > 0 ? &cache->entries[i - 1] : nullptr;
  }
  cache->head = &cache->entries[entries - 1];
  return GL_TRUE;
}

void __glOgCacheFree(GlContext *gc, OgCache *cache) {
  if (cache->entries) gc->imports.free(gc, cache->entries);
  __glOgCodeFree(cache->code);
  cache->entries = cache->head = nullptr;
  cache->code = nullptr;
}

static void SetProtection(OgCache *cache, DWORD protect) {
  if (cache->protect == PAGE_EXECUTE_READWRITE) return;
  __glOgCodeProtect(cache->code, (size_t)cache->entryCount * (size_t)cache->codeBytes, protect);
}

GLint __glOgCacheLookup(OgCache *cache, GLint key1, GLint key2, OgSlotMap **mapOut,
                        GLubyte **codeOut) {
  OgCacheEntry *e = cache->head, *prev = nullptr;
  GLint hit = 0;
  if (!g_cacheDisabled) {
    while (!(e->key1 == key1 && e->key2 == key2) && e->key1 != -1 && e->next) {
      prev = e;
      e = e->next;
    }
    hit = e->key1 == key1 && e->key2 == key2;
    if (!hit) e->key1 = key1, e->key2 = key2;  // an empty entry, or the least recently used
    if (prev) {
      prev->next = e->next;
      e->next = cache->head;
      cache->head = e;
    }
  }
  *codeOut = e->code;
  if (mapOut) *mapOut = &e->map;
  if (!hit) SetProtection(cache, PAGE_READWRITE);
  return hit;
}

void __glOgCacheSeal(OgCache *cache, GLubyte *code, GLboolean generated) {
  if (!generated) {
    for (GLint i = 0; i < cache->entryCount; i++) {
      if (cache->entries[i].code == code) cache->entries[i].key1 = -1;
    }
  }
  SetProtection(cache, cache->protect);
}

GLboolean __glOgInitCaches(GlContext *gc) {
  GlOgState *og = &gc->ogState;
  GLboolean ok = GL_TRUE;
  for (GLuint i = 0; i < OG_CACHE_COUNT; i++) {
    const GlOgCacheParams &p = gc->ogParams.caches[i];
    OgCache *cache = (OgCache *)gc->imports.calloc(gc, 1, sizeof(OgCache));
    og->caches[i] = cache;
    // The span walk keeps its data in front of its code and writes it while it runs.
    DWORD protect = i == OG_CACHE_SPAN_WALK ? PAGE_EXECUTE_READWRITE : PAGE_EXECUTE_READ;
    if (!cache || !__glOgCacheCreate(gc, cache, p.entries, p.entryBytes, protect)) ok = GL_FALSE;
  }
  og->sharedArea = gc->imports.alloc(gc, (size_t)gc->ogParams.sharedAreaBytes);
  if (!og->sharedArea) ok = GL_FALSE;
  __glOgSlotsInit(&og->identityMap);
  og->identityMap.mode = 1;
  og->walkMap = nullptr;
  return ok;
}

void __glOgCacheFreeAll(GlContext *gc) {
  GlOgState *og = &gc->ogState;
  for (GLuint i = 0; i < OG_CACHE_COUNT; i++) {
    OgCache *cache = og->caches[i];
    if (!cache) continue;
    __glOgCacheFree(gc, cache);
    gc->imports.free(gc, cache);
    og->caches[i] = nullptr;
  }
  if (og->sharedArea) gc->imports.free(gc, og->sharedArea);
  og->sharedArea = nullptr;
  og->walkMap = nullptr;
}
