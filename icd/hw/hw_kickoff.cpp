// Finishing and flushing the push buffer, and the clip rectangle sent through it. A lost context
// has nothing queued and sends nothing; until the push buffer exists every context is lost.
#include "hw/hw_context.h"

void __glHwFinishProc(GlContext *gc) {}

void __glHwFlushProc(GlContext *gc) {}

GLboolean __glHwSetClipRect(GlContext *gc, GLint x, GLint y, GLint width, GLint height) { return GL_FALSE; }

// Without a push buffer there is no half to submit.
GLuint __glHwKickoff(HwChannelState *state, GLuint n) { return 0; }
