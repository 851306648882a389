// Prototypes of the 393 GL entry points the client driver dispatches to, and of the list-compile
// procedures, generated from the slot list so that names, signatures and slot order agree.
#pragma once

#include "gl/gl.h"
#include "win32/win32.h"

// Expands its argument list only when the flag column of the slot list is 1.
#define __GL_IF_0(...)
#define __GL_IF_1(...) __VA_ARGS__
#define __GL_IF(flag) __GL_IF_##flag

extern "C" {
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) ret APIENTRY gl##name params;
#include "gl/glfuncs.inc"

// List-compile procedures of the slots recorded into display lists; same signature as the command.
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) \
  __GL_IF(lc)(ret APIENTRY __gllc_##name params;)
#include "gl/glfuncs.inc"

// Dispatch thunks: forward through the calling thread's live table.
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) \
  __GL_IF(thunk)(ret APIENTRY __glDispatch##name params;)
#include "gl/glfuncs.inc"
}

// Slot numbers by name: GL_SLOT_Vertex3f.
enum GlSlot : unsigned {
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) GL_SLOT_##name = slot,
#include "gl/glfuncs.inc"
};

// Pointer types of the entry points, and a call through a dispatch table's slot:
//   __GL_CALL(&gc->dispatch, Viewport)(0, 0, width, height);
extern "C" {
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) typedef ret(APIENTRY *GlProc_##name) params;
#include "gl/glfuncs.inc"
}
#define __GL_CALL(table, name) (reinterpret_cast<GlProc_##name>((table)->slots[GL_SLOT_##name]))
