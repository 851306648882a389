// The check of the current drawable's window that each primitive's start makes.
#pragma once

#include "frame/context.h"

// A window moved, resized or destroyed by another thread, or one whose visible region changed,
// tells the drawing context nothing but its change counter: each primitive's start (glBegin, the
// array draws, the clears, the meshes and the commands that validate for re-entry or before a
// read) compares it first, one load, and on a change takes the window's present state and
// validates again, so the buffers and the chip's surface, origin and clip words follow before the
// primitive's first pixel. Inside glBegin/glEnd the change waits for the next primitive.
void __glWindowChanged(GlContext *gc);
inline void __glFollowWindowIfChanged(GlContext *gc) {
  const volatile GLuint *stamp = gc->windowStamp;
  if (__builtin_expect(stamp && __atomic_load_n(stamp, __ATOMIC_RELAXED) != gc->windowStampSeen, 0))
    __glWindowChanged(gc);
}
