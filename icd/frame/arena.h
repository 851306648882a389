// The display-list compiler's block allocator. Ops recorded between glNewList and glEndList are
// bump-allocated from large chunks and thrown away together when the list has been built, so a
// recorded command costs one comparison and one addition and never a trip to the system allocator.
#pragma once

#include "frame/gltypes.h"

enum : GLuint {
  ARENA_MIN_CHUNK = 0x40000,  // the first chunk and every ordinary follow-up chunk
  ARENA_ALIGN = 8,            // every allocation is a whole number of these
};

struct ArenaChunk {
  GLuint size;  // capacity of memory in bytes
  GLuint used;  // bytes handed out from the start of memory
  void *memory;
  ArenaChunk *next;
};

struct Arena {
  GlContext *owner;  // whose alloc and free imports serve every chunk and the record itself
  ArenaChunk *firstChunk;  // survives every reset
  ArenaChunk *currentChunk;  // always the last chunk of the chain
};

Arena *__glArenaCreate(GlContext *gc);
void __glArenaDestroy(Arena *arena);
void *__glArenaAlloc(Arena *arena, GLuint bytes);
void __glArenaReset(Arena *arena);

ArenaChunk *__glArenaNewChunk(GlContext *owner, GLuint size);
void __glArenaFreeChunk(GlContext *owner, ArenaChunk *chunk);
