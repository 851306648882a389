// glRenderMode: the only way in and out of GL_FEEDBACK and GL_SELECT. Leaving a mode reports what
// it produced; entering one restarts its buffer. The new mode takes effect through validation,
// which installs the feedback or selection procedures in place of the rasterizer's.
#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/state_util.h"
#include "vertex/feedback.h"

extern "C" GLint APIENTRY glRenderMode(GLenum mode) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return 0;
  GlNameStack &s = gc->nameStack;
  switch (mode) {
    case GL_RENDER: break;
    case GL_FEEDBACK:
      if (!s.feedbackBuffer) {
        __glSetError(GL_INVALID_OPERATION);
        return 0;
      }
      break;
    case GL_SELECT:
      if (!s.selectBuffer) {
        __glSetError(GL_INVALID_OPERATION);
        return 0;
      }
      break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return 0;
  }

  GLint result = 0;
  if (gc->renderMode == GL_FEEDBACK) {
    result = s.feedbackOverflow ? -1 : (GLint)(s.feedbackCurrent - s.feedbackBuffer);
  } else if (gc->renderMode == GL_SELECT) {
    result = s.selectOverflow ? -1 : s.hitCount;
  }

  gc->renderMode = mode;
  __glMarkDirty(gc, DIRTY_GENERAL);
  if (mode == GL_FEEDBACK) {
    s.feedbackCurrent = s.feedbackBuffer;
    s.feedbackOverflow = 0;
  } else if (mode == GL_SELECT) {
    s.selectCurrent = s.selectBuffer;
    s.selectOverflow = 0;
    s.nameStackTop = s.nameStackBase;
    s.hitPending = 0;
    s.hitCount = 0;
    s.hitDepths = nullptr;
  }
  return result;
}
