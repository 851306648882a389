// The client attribute stack: pixel-store modes and the vertex-array block.
#include "frame/attrib.h"
#include "frame/state_util.h"

// The fetch procedure belongs to the array path's current choice, not to the pushed state; the
// sizes of the normal, index and edge-flag arrays and the edge-flag type never change.
static void restoreArray(GlArrayState *live, const GlArrayState &saved, bool fixedSize, bool fixedType) {
  // The struct assignment below overwrites the whole record, so the live values that must survive
  // it are read out first.
  GlArrayFetchProc fetch = live->fetchProc;
  GLint size = live->size;
  GLenum type = live->type;
  *live = saved;
  live->fetchProc = fetch;
  if (fixedSize) live->size = size;
  if (fixedType) live->type = type;
}

// Goes array by array because assigning the whole block would also replace the live fetch
// procedures with those in use at the push.
static void restoreArrays(GlContext *gc, const ClientAttribStackEntry *entry) {
  GlArrayBlock &a = gc->arrays;
  const GlArrayBlock &s = entry->arrays;
  restoreArray(&a.vertexArray, s.vertexArray, false, false);
  restoreArray(&a.normalArray, s.normalArray, true, false);
  restoreArray(&a.colorArray, s.colorArray, false, false);
  restoreArray(&a.indexArray, s.indexArray, true, false);
  restoreArray(&a.texCoordArray, s.texCoordArray, false, false);
  restoreArray(&a.edgeFlagArray, s.edgeFlagArray, true, true);
  a.arrayFormat = s.arrayFormat;
  a.enabledFormatMask = s.enabledFormatMask;
  a.enabledArrays = s.enabledArrays;
  a.arrayFlags = s.arrayFlags;
  a.arraySizeFlag = s.arraySizeFlag;
  a.lockFirst = s.lockFirst;
}

extern "C" void APIENTRY glPushClientAttrib(GLbitfield mask) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  GlAttribStacks &stacks = gc->attribStacks;
  // The top points at the next free slot, so with a depth of 16 the pushes fill slots 0 to 15 and
  // a seventeenth finds the top at base + 16 and fails.
  if (stacks.clientAttribStackTop >= stacks.clientAttribStack + gc->limits.maxClientAttribStackDepth) {
    __glSetError(GL_STACK_OVERFLOW);
    return;
  }
  ClientAttribStackEntry *entry = *stacks.clientAttribStackTop;
  if (!entry) {
    entry = (ClientAttribStackEntry *)gc->imports.calloc(gc, 1, sizeof(ClientAttribStackEntry));
    if (!entry) {
      __glSetError(GL_OUT_OF_MEMORY);
      return;
    }
    *stacks.clientAttribStackTop = entry;
  }
  // Stored unfiltered: a push with neither bit still takes a level, which keeps pushes and pops
  // paired. A reused entry may hold old data in groups outside the mask, and the pop relies on the
  // mask to skip them.
  entry->mask = mask;
  if (mask & GL_CLIENT_PIXEL_STORE_BIT) {
    entry->packModes = gc->pixel.packModes;
    entry->unpackModes = gc->pixel.unpackModes;
  }
  if (mask & GL_CLIENT_VERTEX_ARRAY_BIT) entry->arrays = gc->arrays;
  stacks.clientAttribStackTop++;
}

extern "C" void APIENTRY glPopClientAttrib(void) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  GlAttribStacks &stacks = gc->attribStacks;
  if (stacks.clientAttribStackTop <= stacks.clientAttribStack) {
    __glSetError(GL_STACK_UNDERFLOW);
    return;
  }
  // The entry stays in its slot after the pop, ready for the next push to this depth.
  ClientAttribStackEntry *entry = *--stacks.clientAttribStackTop;
  if (entry->mask & GL_CLIENT_PIXEL_STORE_BIT) {
    gc->pixel.packModes = entry->packModes;
    gc->pixel.unpackModes = entry->unpackModes;
  }
  if (entry->mask & GL_CLIENT_VERTEX_ARRAY_BIT) restoreArrays(gc, entry);
  entry->mask = 0;
  __glMarkDirty(gc, DIRTY_GENERAL);
}

void __glFreeClientAttribStack(GlContext *gc) {
  ClientAttribStackEntry **slot = gc->attribStacks.clientAttribStack;
  if (!slot) return;
  // Slots fill from the bottom without gaps, so the first null ends the walk. If nesting never
  // went past 3, slots 0 to 2 are freed, including those already popped.
  for (GLint i = 0; i < gc->limits.maxClientAttribStackDepth && slot[i]; i++) {
    gc->imports.free(gc, slot[i]);
    slot[i] = nullptr;
  }
  // The slot array itself remains for __glDestroyContext to free.
  gc->attribStacks.clientAttribStackTop = slot;
}
