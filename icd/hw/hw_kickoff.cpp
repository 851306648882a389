// Finishing and flushing the push buffer, and the clip rectangle sent through it. A lost context
// has nothing queued and sends nothing; until the push buffer exists every context is lost.
#include "hw/hw_state.h"

void __glHwFinishProc(GlContext *gc) {}

void __glHwFlushProc(GlContext *gc) {}

// Nothing is sent before the push buffer exists: the written words are dropped.
GLuint __glHwKickoff(HwChannelState *state, GLuint n) {
  state->writeOffset = 0;
  return 0;
}

GLboolean __glHwSetClipRect(GlContext *gc, GLint x, GLint y, GLint width, GLint height) { return GL_FALSE; }
