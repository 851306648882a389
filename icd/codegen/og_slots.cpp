// Slot maps: the offsets at which a routine and its partner routines exchange values. Equal
// states assign their slots in equal order, so equal layouts have equal hashes.
#include "frame/context.h"

void __glOgSlotsInit(OgSlotMap *map) {
  map->mode = 0;
  map->nextFree = 0;
  map->hash = 0;
  for (GLint &s : map->slots) s = -1;
}

void __glOgSlotsAlign(OgSlotMap *map, GLint alignment) {
  map->nextFree = (map->nextFree + alignment - 1) & ~(alignment - 1);
}

GLint __glOgSlot(OgSlotMap *map, GLint id, GLint size) {
  if (map->mode == 1) return id;
  if (id < 0 || id >= (GLint)OG_SLOT_COUNT) return -1;
  if (map->slots[id] < 0) {
    GLuint h = map->hash ^ (GLuint)id;
    map->hash = h << 7 | h >> 25;
    map->slots[id] = map->nextFree;
    map->nextFree += size;
  }
  return map->slots[id];
}

void __glOgSetSlotIdentity(GlContext *gc) { gc->ogState.identityMap.mode = 1; }
