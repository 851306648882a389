// The client driver's record of the calling thread's current context, for the tests that look
// into it (counts of the paths that drew, the walk's records): opengl32's table for the thread is
// the record's dispatch table.
#pragma once

#include <stddef.h>

#include "frame/context.h"
#include "opengl32/front.h"

inline GlContext *CurrentGlContext() {
  const char *table = (const char *)KvglCurrentTable();
  return table ? (GlContext *)(table - offsetof(GlContext, dispatch)) : nullptr;
}

// Validates the state set so far, as the next primitive would (an empty glBegin/glEnd pair), so
// that what the driver picked can be looked at or wrapped before anything is drawn.
inline void ValidateNow() {
  glBegin(GL_TRIANGLES);
  glEnd();
}
