// Copies of dispatch tables and the bookkeeping derived from the slot list.
#include <string.h>

#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/wgl.h"

void __glCopyDispatchTable(const DispatchTable *source, DispatchTable *destination) {
  if (source != destination && source && destination) memcpy(destination, source, sizeof(DispatchTable));

  // opengl32 caches the live table's address and some of its slots; it must hear of every
  // rewrite of it, even a copy of the table onto itself.
  GlContext *gc = __glGetCurrentContext();
  if (gc && destination == &gc->dispatch) __wglNotifyProcTable(gc, const_cast<DispatchTable *>(source));
}

DispatchTable *__glGetDispatchTable(void) { return &__glGetCurrentContext()->dispatch; }

void __glResetDispatchTable(void) {
  memcpy(&__glGetCurrentContext()->dispatch, &__glNoContextTable, sizeof(DispatchTable));
}

const unsigned char __glSlotArgBytes[DISPATCH_SLOTS] = {
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) bytes,
#include "gl/glfuncs.inc"
};

const char *const __glSlotNames[DISPATCH_SLOTS] = {
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) "gl" #name,
#include "gl/glfuncs.inc"
};

extern "C" {
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) ret APIENTRY __glPlaceholder_##name params;
#include "gl/glfuncs.inc"
}

GLboolean __glIsPlaceholderSlot(unsigned slot) {
  static const GlDispatchProc placeholders[DISPATCH_SLOTS] = {
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) \
  reinterpret_cast<GlDispatchProc>(&__glPlaceholder_##name),
#include "gl/glfuncs.inc"
  };
  return slot < DISPATCH_SLOTS && __glImmediateTable.slots[slot] == placeholders[slot];
}
