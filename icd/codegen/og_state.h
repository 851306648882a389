// The run-time code generator's per-context storage: cache parameters stored by early context
// initialisation, the generated-code caches and the generator's working areas.
#pragma once

#include "frame/gltypes.h"

enum : GLuint {
  OG_CACHE_COUNT = 5,
  OG_SHARED_AREA_BYTES = 2048,
  OG_SCRATCH_BYTES = 4160,
  OG_RECORD_COUNT = 40,
  OG_RECORD_BYTES = 3072,
  OG_ARRAY_ENTRIES = 1000,
};

struct GlOgCacheParams {
  GLint entries;
  GLint entryBytes;
};

// Stored by early initialisation, read by __glOgInitCaches.
struct GlOgParams {
  GlOgCacheParams caches[OG_CACHE_COUNT];
  GLint sharedAreaBytes;
};

// One generated-code cache: entries code areas of entryBytes each.
struct GlOgCache {
  GLint entries;
  GLint entryBytes;
  GLubyte *code;  // entries * entryBytes bytes
};

struct GlOgState {
  GlOgCache *caches[OG_CACHE_COUNT];
  void *sharedArea;  // OG_SHARED_AREA_BYTES
  GLubyte *scratch;  // points at scratchArea
  GLubyte scratchArea[OG_SCRATCH_BYTES];
  GLubyte *recordBlock;                // the OG_RECORD_COUNT blocks in one allocation
  GLubyte *records[OG_RECORD_COUNT];   // block i of recordBlock
  GLuint *words;                       // OG_ARRAY_ENTRIES 4-byte entries
  GLint wordCapacity, wordCount;
  uint64_t *pairs;                     // OG_ARRAY_ENTRIES 8-byte entries
  GLint pairCapacity, pairCount;
  GLubyte slotIdentity;  // the slot mapping is the identity (set by validation)
  GLubyte mmxSpansOff;   // this context must not use the MMX span loops
};

// Creates the five caches and the shared area from ogParams; false when an allocation failed
// (whatever was allocated stays recorded for __glOgCacheFreeAll).
GLboolean __glOgInitCaches(GlContext *gc);
void __glOgCacheFreeAll(GlContext *gc);
// Nonzero when the processor has MMX ("__GL_FORCE_MMX" overrides the test); decided once.
GLboolean __glOgMmxAvailable(void);
// Nonzero when this context may use the MMX span loops.
GLboolean __glOgMmxSpanUsable(GlContext *gc);
