// The calling thread's context slot. Every GL entry point reads it on every call, so it is a plain
// thread-local word read without a call into the system (the equivalent of reading the thread
// environment block directly rather than going through TlsGetValue).
#pragma once

#include "frame/gltypes.h"

extern "C" {
// Initial-exec so the dispatch thunks can read it with one instruction; it is a single word, so
// the static TLS reserve of a library loaded at run time always has room for it.
extern __thread GlContext *__glContextSlot __attribute__((tls_model("initial-exec")));

// The calling thread's current context (the global context for a thread without one; null only
// before the window-system layer attached the thread).
GlContext *__glGetCurrentContext(void);

// Stores ctx in the calling thread's context slot.
void __glSetContextSlot(GlContext *ctx);
}
