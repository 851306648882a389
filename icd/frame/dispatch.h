// DispatchTable: the count word, 336 standard and 57 extension slots, four zero words.
#pragma once

#include "frame/gltypes.h"

enum : GLuint {
  DISPATCH_STANDARD_SLOTS = 336,
  DISPATCH_EXTENSION_SLOTS = 57,
  DISPATCH_SLOTS = DISPATCH_STANDARD_SLOTS + DISPATCH_EXTENSION_SLOTS,
};

typedef void (*GlDispatchProc)(void);

struct DispatchTable {
  uintptr_t count;
  GlDispatchProc slots[DISPATCH_SLOTS];
  uintptr_t zero[4];
};
#if defined(KORA_I386)
static_assert(sizeof(DispatchTable) == 398 * 4, "DispatchTable is 398 words");
#endif
