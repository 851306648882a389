// The run-time code generator's per-context storage: cache parameters stored by early context
// initialisation, the generated-code caches, constant pools, node arena, emitter bounds, the
// scheduler's block and the generator's working areas.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codegen/og_node.h"
#include "frame/gltypes.h"

enum : GLuint {
  OG_CACHE_COUNT = 5,
  OG_SHARED_AREA_BYTES = 2048,
  OG_SCRATCH_BYTES = 4160,
  OG_RECORD_COUNT = 40,
  OG_RECORD_BYTES = 3072,
  OG_POOL_ENTRIES = 1000,
  OG_SLOT_COUNT = 1000,
};

enum : GLint {
  OG_CACHE_TEXTURE_SPAN = 0,
  OG_CACHE_DEPTH_SPAN = 1,
  OG_CACHE_TRIANGLE = 2,
  OG_CACHE_SPAN_WALK = 3,
  OG_CACHE_TRI_STRIP = 4,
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

// Offsets assigned to the values a routine and its partner routines exchange.
struct OgSlotMap {
  GLubyte mode;      // 1: identity (a slot's offset is its id)
  GLint nextFree;    // next free offset
  GLuint hash;       // every first assignment folded in order
  GLint slots[OG_SLOT_COUNT];  // offset per id, -1 while unassigned
};

struct OgCacheEntry {
  GLint key1;  // -1: empty
  GLint key2;
  GLubyte *code;  // code area + index * code bytes
  OgSlotMap map;
  OgCacheEntry *next;  // most-recently-used list, null at the tail
};

// One generated-code cache: the entries, the head of their most-recently-used list and the code
// area of all entries in one block of executable memory.
struct OgCache {
  OgCacheEntry *entries;
  OgCacheEntry *head;
  GLubyte *code;
  GLint entryCount;
  GLint codeBytes;    // per entry
  GLuint protect;     // the code area's protection while its routines run
};

// Equal constants share one entry. Arrays replaced by growth stay allocated (cached routines
// address their entries) and are chained through the word in front of each array.
struct OgConstPool {
  void *array;
  GLint count;
  GLint capacity;
};

// The vertex-batch routines' cache: OG_RECORD_COUNT entries over the record code areas, keyed by
// a snapshot of the state the code depends on (22 words and the word of array formats).
enum : GLint { OG_ARRAY_KEY_WORDS = 23, OG_ARRAY_KEY_ROOM = 96 };
struct OgArrayEntry {
  GLint keyBytes;  // 0: empty
  GLubyte key[OG_ARRAY_KEY_ROOM];
  GLubyte *code;
};
struct OgArrayCache {
  OgArrayEntry entries[OG_RECORD_COUNT];
  OgArrayEntry *recent;  // null until the first lookup: entry 0
};

struct GlOgState {
  OgCache *caches[OG_CACHE_COUNT];
  void *sharedArea;  // OG_SHARED_AREA_BYTES
  GLubyte *scratch;  // points at scratchArea
  GLubyte scratchArea[OG_SCRATCH_BYTES];
  GLubyte *recordBlock;                // the OG_RECORD_COUNT code areas in one executable block
  GLubyte *records[OG_RECORD_COUNT];   // block i of recordBlock
  OgConstPool floatPool;               // 4-byte floats
  OgConstPool qwordPool;               // 8-byte MMX constants
  OgSlotMap identityMap;               // kept in identity mode by validation
  OgSlotMap *walkMap;                  // the map of the span walk looked up last
  uintptr_t returnWord;                // where generated triangle and walk routines return
  uintptr_t savedStack;
  OgArrayCache arrayCache;

  // The emitter's bounds: encoding stops at emitEnd, and any overflow or failed allocation
  // marks the generation failed, after which nothing more is written or patched.
  GLubyte *emitStart;
  GLubyte *emitEnd;
  GLubyte emitFailed;
  // The real address minus the staging address of the instruction in progress, modulo 2^n: the
  // two lie in unrelated objects, so addresses are formed from it as integers.
  uintptr_t emitShift;

  // The pairing scheduler's pending block.
  GLubyte schedCollecting;
  OgNode *schedFirst;
  OgNode *schedLast;

  OgNode *nextNode;
  OgNode nodes[OG_ARENA_NODES + 1];  // the last one is handed out after an overflow
};

// Code areas in executable memory (zero-filled): protect is the protection while their routines
// run; a generator makes an area PAGE_READWRITE while it writes and gives it back afterwards.
GLubyte *__glOgCodeAlloc(size_t bytes, GLuint protect);
void __glOgCodeFree(GLubyte *area);
void __glOgCodeProtect(GLubyte *area, size_t bytes, GLuint protect);

// The vertex-batch code areas: OG_RECORD_COUNT areas of OG_RECORD_BYTES in one block.
GLboolean __glOgAllocRecords(GlContext *gc);
void __glOgFreeRecords(GlContext *gc);

// Creates the five caches and the shared area from ogParams, and the identity slot map; false
// when an allocation failed (whatever was allocated stays recorded for __glOgCacheFreeAll).
GLboolean __glOgInitCaches(GlContext *gc);
void __glOgCacheFreeAll(GlContext *gc);
// Fills the cache record: entry array, code area in executable memory with the given protection
// while its routines run (execute-read, or execute-read-write where routines keep data in it).
GLboolean __glOgCacheCreate(GlContext *gc, OgCache *cache, GLint entries, GLint codeBytes,
                            GLuint protect);
void __glOgCacheFree(GlContext *gc, OgCache *cache);
// 1 on a hit, 0 on a miss; the entry's code area and slot map are stored in both cases. A miss
// leaves the code area writable until __glOgCacheSeal.
GLint __glOgCacheLookup(OgCache *cache, GLint key1, GLint key2, OgSlotMap **mapOut,
                        GLubyte **codeOut);
// Ends the generation into an entry's code area: a failed one empties the entry so that no later
// lookup hands out its bytes; the area becomes executable again.
void __glOgCacheSeal(OgCache *cache, GLubyte *code, GLboolean generated);
void __glOgSlotsInit(OgSlotMap *map);
void __glOgSlotsAlign(OgSlotMap *map, GLint alignment);
GLint __glOgSlot(OgSlotMap *map, GLint id, GLint size);
void __glOgSetSlotIdentity(GlContext *gc);

// Both constant pools with their first arrays; false when an allocation failed.
GLboolean __glOgInitPools(GlContext *gc);
// Frees every array of both pools, also those replaced by growth.
void __glOgFreePools(GlContext *gc);
OgNode *__glOgFloatConst(GlContext *gc, double value);
OgNode *__glOgQwordConst(GlContext *gc, GLint w0, GLint w1, GLint w2, GLint w3);

// Emission bounds: every generation starts with __glOgEmitBegin on its output area and asks
// __glOgEmitOk at its end; a failed generation yields no routine.
void __glOgEmitBegin(GlContext *gc, GLubyte *out, size_t bytes);
GLboolean __glOgEmitOk(GlContext *gc);
void __glOgEmitFail(GlContext *gc);

// Nonzero when the processor has MMX ("__GL_FORCE_MMX" overrides the test); decided once.
GLboolean __glOgMmxAvailable(void);
// Nonzero when this context may use the MMX span loops.
GLboolean __glOgMmxSpanUsable(GlContext *gc);
