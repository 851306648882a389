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

// The static tables (never written). Each holds one procedure per slot: the immediate procedures,
// the procedures used while a display list is compiled, and the no-context stubs.
extern "C" {
extern const DispatchTable __glImmediateTable;
extern const DispatchTable __glListCompileTable;
extern const DispatchTable __glNoContextTable;
}

// Copies a whole table; when the destination is the live table of the calling thread's current
// context, opengl32 is told (also when source and destination are the same table).
void __glCopyDispatchTable(const DispatchTable *source, DispatchTable *destination);
// The live table of the calling thread's current context (what DrvSetContext hands out).
DispatchTable *__glGetDispatchTable(void);
// Puts the no-context stubs into the live table of the calling thread's current context, silently.
void __glResetDispatchTable(void);


// Slot bookkeeping, derived from the slot list.
extern const unsigned char __glSlotArgBytes[DISPATCH_SLOTS];  // stdcall bytes per slot
extern const char *const __glSlotNames[DISPATCH_SLOTS];        // "glNewList", ...
// True while slot's immediate entry point is still the placeholder (nobody defined it yet).
GLboolean __glIsPlaceholderSlot(unsigned slot);
