// The calling thread's context slot: a TLS index of the system's, whose cell every GL entry point
// reads on every call straight from the thread environment block at a fixed distance from the
// thread pointer (as NT's drivers read fs:[0xE10 + 4 x index]), not through TlsGetValue. The
// driver keeps no thread-local variable of its own: an instance loaded at run time needs no room
// in the static TLS block, which would run out over a program's life of instances.
#pragma once

#include "frame/gltypes.h"

extern "C" {
// The slot's index, TLS_OUT_OF_INDEXES until allocated, and its cell's distance from the thread
// pointer (until allocated, that of a cell that always reads null).
extern DWORD __glContextSlotIndex __attribute__((visibility("hidden")));
extern LONG_PTR __glContextSlotOffset __attribute__((visibility("hidden")));

// Allocates the slot (once; false when the system has no index left) and frees it.
GLboolean __glAllocContextSlot(void);
void __glFreeContextSlot(void);

// The calling thread's current context (the global context for a thread without one; null only
// before the window-system layer attached the thread).
GlContext *__glGetCurrentContext(void);

// Stores ctx in the calling thread's context slot (allocating the slot when it has none yet).
void __glSetContextSlot(GlContext *ctx);
}

// The slot's cell read in place: one load of the offset and one thread-relative load.
static inline GlContext *__glContextSlotValue(void) {
  GlContext *gc;
#if defined(__x86_64__)
  asm volatile("movq %%fs:(%1), %0" : "=r"(gc) : "r"(__glContextSlotOffset));
#else
  asm volatile("movl %%gs:(%1), %0" : "=r"(gc) : "r"(__glContextSlotOffset));
#endif
  return gc;
}
