// Names the resource manager still holds after it refused to give them back: context handles whose
// free, region addresses whose release it refused. The next request that would meet them sends
// the refused request again first. The list grows as needed, so no refusal is forgotten. When the
// pool cannot grow it, the name waits in a few words of the record itself and the next mode set
// fails, which is how low memory shows; the one after sends it again with the others. Only a
// refusal that finds those words full too is lost: the core then holds a name the driver does not
// know, and every later mode set fails rather than run into it.
#include <string.h>

#include "display.h"

#define HELD_NAMES_FIRST 16

static bool holds(const HeldNames *held, uint32_t name) {
  for (uint32_t i = 0; i < held->count; i++) {
    if (held->names[i] == name) {
      return true;
    }
  }
  for (uint32_t i = 0; i < held->asideCount; i++) {
    if (held->aside[i] == name) {
      return true;
    }
  }
  return false;
}

static bool grow(HeldNames *held) {
  uint32_t capacity = held->capacity ? 2 * held->capacity : HELD_NAMES_FIRST;
  uint32_t *grown = (uint32_t *)EngAllocMem(0, capacity * sizeof(uint32_t), DISPLAY_POOL_TAG);
  if (!grown) {
    return false;
  }
  if (held->names) {
    memcpy(grown, held->names, held->count * sizeof(uint32_t));
    EngFreeMem(held->names);
  }
  held->names = grown;
  held->capacity = capacity;
  return true;
}

void HeldAdd(HeldNames *held, uint32_t name, bool once) {
  if (once && holds(held, name)) {
    return;
  }
  if (held->count == held->capacity && !grow(held)) {
    if (held->asideCount < HELD_NAMES_ASIDE) {
      held->aside[held->asideCount++] = name;
      held->asideSinceModeSet = true;
      DisplayDebugPrint("a refused request for 0x%08X could not be kept in the pool; the next mode set fails\n",
                        (unsigned)name);
    } else {
      held->lost = true;
      DisplayDebugPrint("a refused request for 0x%08X could not be kept; no mode set succeeds\n", (unsigned)name);
    }
    return;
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

// Sends each name again; those refused again stay where they were.
static uint32_t send_again(uint32_t *names, uint32_t count, HANDLE h, uint32_t (*send)(HANDLE h, uint32_t name)) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (send(h, names[i]) != 0) {
      names[kept++] = names[i];
    }
  }
  return kept;
}

bool HeldSendAgain(HeldNames *held, HANDLE h, uint32_t (*send)(HANDLE h, uint32_t name)) {
  held->count = send_again(held->names, held->count, h, send);
  held->asideCount = send_again(held->aside, held->asideCount, h, send);
  release_list(held);
  return held->count == 0 && held->asideCount == 0 && !held->lost;
}
