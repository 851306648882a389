// Constant pools: single floats and 8-byte MMX constants that generated routines read by absolute
// address. A full array is replaced by one of twice the size; the old one stays allocated, chained
// through the pointer word in front of each array, since cached routines address its entries.
#include <string.h>

#include "codegen/og_node.h"
#include "frame/context.h"

enum : size_t { OG_POOL_HEADER = 8 };  // keeps the entries 8-byte aligned

// A zero-filled array of capacity entries whose header chains the previous array.
static GLboolean NewArray(GlContext *gc, OgConstPool *pool, GLint capacity, size_t entryBytes) {
  GLubyte *block = (GLubyte *)gc->imports.calloc(gc, 1, OG_POOL_HEADER + (size_t)capacity * entryBytes);
  if (!block) return GL_FALSE;
  *(void **)block = pool->array ? (GLubyte *)pool->array - OG_POOL_HEADER : nullptr;
  pool->array = block + OG_POOL_HEADER;
  pool->count = 0;
  pool->capacity = capacity;
  return GL_TRUE;
}

static void FreeArrays(GlContext *gc, OgConstPool *pool) {
  GLubyte *block = pool->array ? (GLubyte *)pool->array - OG_POOL_HEADER : nullptr;
  while (block) {
    GLubyte *previous = *(GLubyte **)block;
    gc->imports.free(gc, block);
    block = previous;
  }
  *pool = OgConstPool{};
}

GLboolean __glOgInitPools(GlContext *gc) {
  GlOgState *og = &gc->ogState;
  og->floatPool = OgConstPool{};
  og->qwordPool = OgConstPool{};
  GLboolean ok = NewArray(gc, &og->floatPool, OG_POOL_ENTRIES, sizeof(GLfloat));
  if (!NewArray(gc, &og->qwordPool, OG_POOL_ENTRIES, 8)) ok = GL_FALSE;
  return ok;
}

void __glOgFreePools(GlContext *gc) {
  FreeArrays(gc, &gc->ogState.floatPool);
  FreeArrays(gc, &gc->ogState.qwordPool);
}

// Stores a new entry at count and grows a full array. Without room (no array, or a growth that
// failed earlier) the generation fails and entry 0 of whatever exists stands in; null when
// there is no array at all.
static GLubyte *Append(GlContext *gc, OgConstPool *pool, const void *entry, size_t entryBytes) {
  GLubyte *array = (GLubyte *)pool->array;
  if (!array || pool->count >= pool->capacity) {
    __glOgEmitFail(gc);
    return array;
  }
  GLubyte *at = array + (size_t)pool->count * entryBytes;
  memcpy(at, entry, entryBytes);
  if (++pool->count == pool->capacity) {
    // When the larger array cannot be had, the full one stays current and later new constants
    // fail their generation.
    NewArray(gc, pool, pool->capacity * 2, entryBytes);
  }
  return at;
}

static OgNode *AddressOf(GlContext *gc, const void *entry) {
  return __glOgMem(gc, __glOgImm(gc, (GLint)(uintptr_t)entry), nullptr, nullptr, 1);
}

OgNode *__glOgFloatConst(GlContext *gc, double value) {
  OgConstPool *pool = &gc->ogState.floatPool;
  GLfloat *array = (GLfloat *)pool->array;
  for (GLint i = 0; array && i < pool->count; i++) {
    if ((double)array[i] == value) return AddressOf(gc, &array[i]);
  }
  GLfloat f = (GLfloat)value;
  return AddressOf(gc, Append(gc, pool, &f, sizeof f));
}

OgNode *__glOgQwordConst(GlContext *gc, GLint w0, GLint w1, GLint w2, GLint w3) {
  OgConstPool *pool = &gc->ogState.qwordPool;
  const GLushort words[4] = {(GLushort)w0, (GLushort)w1, (GLushort)w2, (GLushort)w3};
  GLubyte *array = (GLubyte *)pool->array;
  for (GLint i = 0; array && i < pool->count; i++) {
    if (memcmp(array + 8 * i, words, 8) == 0) return AddressOf(gc, array + 8 * i);
  }
  return AddressOf(gc, Append(gc, pool, words, 8));
}
