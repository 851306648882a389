// The calling thread's context slot.
#include "frame/thread.h"

extern "C" {
__thread GlContext *__glContextSlot __attribute__((tls_model("initial-exec"))) = nullptr;

GlContext *__glGetCurrentContext(void) { return __glContextSlot; }

void __glSetContextSlot(GlContext *ctx) { __glContextSlot = ctx; }
}
