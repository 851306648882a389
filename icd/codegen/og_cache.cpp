// Generated-code caches of a context and the MMX tests.
#include <stdlib.h>

#include "frame/context.h"

GLboolean __glOgInitCaches(GlContext *gc) {
  GlOgState *og = &gc->ogState;
  GLboolean ok = GL_TRUE;
  for (GLuint i = 0; i < OG_CACHE_COUNT; i++) {
    const GlOgCacheParams &p = gc->ogParams.caches[i];
    GlOgCache *cache = (GlOgCache *)gc->imports.calloc(gc, 1, sizeof(GlOgCache));
    og->caches[i] = cache;
    if (!cache) {
      ok = GL_FALSE;
      continue;
    }
    cache->entries = p.entries;
    cache->entryBytes = p.entryBytes;
    cache->code = (GLubyte *)gc->imports.calloc(gc, (size_t)p.entries, (size_t)p.entryBytes);
    if (!cache->code) ok = GL_FALSE;
  }
  og->sharedArea = gc->imports.alloc(gc, (size_t)gc->ogParams.sharedAreaBytes);
  if (!og->sharedArea) ok = GL_FALSE;
  return ok;
}

void __glOgCacheFreeAll(GlContext *gc) {
  GlOgState *og = &gc->ogState;
  for (GLuint i = 0; i < OG_CACHE_COUNT; i++) {
    GlOgCache *cache = og->caches[i];
    if (!cache) continue;
    if (cache->code) gc->imports.free(gc, cache->code);
    gc->imports.free(gc, cache);
    og->caches[i] = nullptr;
  }
  if (og->sharedArea) gc->imports.free(gc, og->sharedArea);
  og->sharedArea = nullptr;
}

static GLboolean CpuHasMmx(void) {
#if defined(__i386__) || defined(__x86_64__)
  return __builtin_cpu_supports("mmx") ? GL_TRUE : GL_FALSE;
#else
  return GL_FALSE;
#endif
}

GLboolean __glOgMmxAvailable(void) {
  static int decided = -1;
  if (decided < 0) {
    const char *force = getenv("__GL_FORCE_MMX");
    decided = force ? (atoi(force) != 0) : CpuHasMmx();
  }
  return decided ? GL_TRUE : GL_FALSE;
}

GLboolean __glOgMmxSpanUsable(GlContext *gc) {
  return __glOgMmxAvailable() && gc->visual.rgbaMode && gc->buffers.frontBuffer.bytesPerPixel <= 2 &&
         !gc->ogState.mmxSpansOff;
}
