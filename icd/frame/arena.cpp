// Arena: chunked bump allocation for display-list compilation.
#include "frame/arena.h"

#include "frame/context.h"

ArenaChunk *__glArenaNewChunk(GlContext *owner, GLuint size) {
  ArenaChunk *chunk = (ArenaChunk *)owner->imports.alloc(owner, sizeof(ArenaChunk));
  if (!chunk) return nullptr;
  chunk->size = size;
  chunk->used = 0;
  chunk->next = nullptr;
  chunk->memory = owner->imports.alloc(owner, size);
  if (!chunk->memory) {
    owner->imports.free(owner, chunk);
    return nullptr;
  }
  return chunk;
}

void __glArenaFreeChunk(GlContext *owner, ArenaChunk *chunk) {
  owner->imports.free(owner, chunk->memory);
  owner->imports.free(owner, chunk);
}

Arena *__glArenaCreate(GlContext *gc) {
  Arena *arena = (Arena *)gc->imports.alloc(gc, sizeof(Arena));
  if (!arena) return nullptr;
  arena->owner = gc;
  ArenaChunk *chunk = __glArenaNewChunk(gc, ARENA_MIN_CHUNK);
  if (!chunk) {
    gc->imports.free(gc, arena);
    return nullptr;
  }
  arena->firstChunk = chunk;
  arena->currentChunk = chunk;
  return arena;
}

void *__glArenaAlloc(Arena *arena, GLuint bytes) {
  // Rounding a request within 7 bytes of 4 GB up to the next multiple of 8 would wrap to a tiny
  // size and hand out a block far smaller than asked for: such a request can never be met anyway.
  if (bytes > 0xFFFFFFFFu - (ARENA_ALIGN - 1)) return nullptr;
  GLuint rounded = (bytes + (ARENA_ALIGN - 1)) & ~(GLuint)(ARENA_ALIGN - 1);

  ArenaChunk *chunk = arena->currentChunk;
  if (chunk->size - chunk->used >= rounded) {
    void *result = (char *)chunk->memory + chunk->used;
    chunk->used += rounded;
    return result;
  }

  // The tail of the current chunk is abandoned: ops are small and a list rarely spills over.
  ArenaChunk *fresh = __glArenaNewChunk(arena->owner, rounded < ARENA_MIN_CHUNK ? ARENA_MIN_CHUNK : rounded);
  if (!fresh) return nullptr;
  chunk->next = fresh;
  arena->currentChunk = fresh;
  fresh->used = rounded;
  return fresh->memory;
}

void __glArenaReset(Arena *arena) {
  ArenaChunk *first = arena->firstChunk;
  ArenaChunk *rest = first->next;
  first->next = nullptr;
  first->used = 0;
  arena->currentChunk = first;
  while (rest) {
    ArenaChunk *next = rest->next;
    __glArenaFreeChunk(arena->owner, rest);
    rest = next;
  }
}

void __glArenaDestroy(Arena *arena) {
  GlContext *owner = arena->owner;
  ArenaChunk *chunk = arena->firstChunk;
  while (chunk) {
    ArenaChunk *next = chunk->next;
    __glArenaFreeChunk(owner, chunk);
    chunk = next;
  }
  owner->imports.free(owner, arena);
}
