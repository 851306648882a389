// Dispatch thunks: entry points handed out beyond the tables (to the extension lookup, the
// vertex-array fetch tables and commands that re-enter themselves after validation). A thunk
// reads the calling thread's current context and jumps through the slot of that context's live
// table, so the callee sees the original call, arguments and return address unchanged.
#include <stddef.h>

#include "frame/context.h"
#include "frame/glapi.h"

#define __GL_SLOT_OFFSET(slot) (offsetof(GlContext, dispatch) + offsetof(DispatchTable, slots) + (slot) * sizeof(GlDispatchProc))

#if defined(__i386__)
// The context comes from __glGetCurrentContext, which only uses eax, ecx and edx: none of them
// carries an argument in the stdcall convention.
#define __GL_THUNK_BODY(slot)                                              \
  asm volatile("call __glGetCurrentContext\n\t"                            \
               "jmp *%c0(%%eax)" ::"i"(__GL_SLOT_OFFSET(slot)));
#else
// Arguments travel in registers here, so the slot is read inline without a call.
#define __GL_THUNK_BODY(slot)                                              \
  asm volatile("movq __glContextSlotOffset(%%rip), %%rax\n\t"              \
               "movq %%fs:(%%rax), %%rax\n\t"                              \
               "jmp *%c0(%%rax)" ::"i"(__GL_SLOT_OFFSET(slot)));
#endif

extern "C" {
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) \
  __GL_IF(thunk)(__attribute__((naked)) ret APIENTRY __glDispatch##name params { __GL_THUNK_BODY(slot) })
#include "gl/glfuncs.inc"
}
