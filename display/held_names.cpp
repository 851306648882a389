// Names the resource manager still holds after it refused to give them back: context handles whose
// free, region addresses whose release it refused. The next request that would meet them sends
// the refused request again first. The list grows as needed, so no refusal is forgotten; when the
// pool cannot hold one more, the list says so and the next mode set fails instead of running into
// a name the core still holds.
#include <string.h>

#include "display.h"

#define HELD_NAMES_FIRST 16

void HeldAdd(HeldNames *held, uint32_t name, bool once) {
  for (uint32_t i = 0; once && i < held->count; i++) {
    if (held->names[i] == name) {
      return;
    }
  }
  if (held->count == held->capacity) {
    uint32_t capacity = held->capacity ? 2 * held->capacity : HELD_NAMES_FIRST;
    uint32_t *grown = (uint32_t *)EngAllocMem(0, capacity * sizeof(uint32_t), DISPLAY_POOL_TAG);
    if (!grown) {
      held->lost = true;
      DisplayDebugPrint("a refused request for 0x%08X could not be kept; the next mode set fails\n", (unsigned)name);
      return;
    }
    if (held->names) {
      memcpy(grown, held->names, held->count * sizeof(uint32_t));
      EngFreeMem(held->names);
    }
    held->names = grown;
    held->capacity = capacity;
  }
  held->names[held->count++] = name;
}

static void release_list(HeldNames *held) {
  if (held->count == 0 && held->names) {
    EngFreeMem(held->names);
    held->names = nullptr;
    held->capacity = 0;
  }
}

bool HeldSendAgain(HeldNames *held, HANDLE h, uint32_t (*send)(HANDLE h, uint32_t name)) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < held->count; i++) {
    if (send(h, held->names[i]) != 0) {
      held->names[kept++] = held->names[i];
    }
  }
  held->count = kept;
  release_list(held);
  return kept == 0 && !held->lost;
}
