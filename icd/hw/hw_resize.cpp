// The hardware context and its drawable: resize notifications, the two resize procedures of the
// procedure table, the viewport-inside flag and the nesting brackets around drawable access.
#include "hw/hw_context.h"
#include "raster/triangle.h"
#include "vertex/matrix.h"
#include "vertex/prim.h"

static void NopLine(GlContext *gc, GlVertex *a, GlVertex *b) {}

// The drawable's flags word: which of its buffers the chip can reach.
static GLuint DrawableFlags(GlContext *gc) { return gc->bufferSet ? gc->bufferSet->deviceBufferMask : 0; }

// Asks for a validation before the next dependent command; inside glBegin/glEnd that waits for
// glEnd, which validates anyway.
static void NeedValidation(GlContext *gc) {
  if (gc->beginMode != BEGIN_MODE_INSIDE)
    gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
}

void __glHwComputeViewportInside(GlContext *gc) {
  GLuint beginMode = gc->beginMode;
  __glUpdateViewportInside(gc);
  if (beginMode == BEGIN_MODE_INSIDE)
    gc->beginMode = beginMode;
}

GLboolean __glHwNotifyResize(GlContext *gc, GLint width, GLint height) {
  GLuint flags = DrawableFlags(gc);
  if (!__glResizeDrawable(gc, width, height))
    return GL_FALSE;
  __glApplyViewport(gc);
  __glHwComputeViewportInside(gc);
  // The window moved or changed size: the chip's surfaces and clip follow it before the next
  // primitive.
  __glHwForgetSurfaces(&((HwContext *)gc)->hw);
  NeedValidation(gc);
  gc->dirtyMask |= DIRTY_ALL;
  if (DrawableFlags(gc) != flags && gc->renderMode == GL_RENDER) {
    // The buffers moved between video and system memory: nothing may draw with the procedures
    // picked for the old place until the next validation picks new ones.
    gc->procs.renderPoint = __glNopVertex;
    gc->procs.renderLine = NopLine;
    gc->procs.renderTriangle = __glNopTriangle;
  }
  return GL_TRUE;
}

GLboolean __glHwResizeProc(GlContext *gc) {
  if (!__glUpdateDrawableSize(gc))
    return GL_FALSE;
  __glApplyViewport(gc);
  __glHwComputeViewportInside(gc);
  return GL_TRUE;
}

GLboolean __glHwResizeProc2(GlContext *gc) {
  if (!__glUpdateDrawableSize(gc))
    return GL_FALSE;
  __glHwComputeViewportInside(gc);
  __glHwSetClipToWindowBox(gc);
  return GL_TRUE;
}

// The window's place, visible region and buffer flags are the drawable's shared state, which
// another context on the same window may be following: read under the drawable's lock. A state
// change (glEnable, glScissor) reaches here outside any primitive.
GLboolean __glHwSetClipToWindowBox(GlContext *gc) {
  const HwChannelState *state = &((HwContext *)gc)->hw;
  RECT r = {0, 0, 0, 0};
  __wglLockDrawableState(gc->bufferSet);
  if (gc->drawBuffer)
    r = __glHwClipBoxOnSurface(gc, gc->drawBuffer, state->surfaceShiftX, state->surfaceShiftY);
  __wglUnlockDrawableState(gc->bufferSet);
  return __glHwSetClipRect(gc, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

GLboolean __glHwBeginDrawableAccess(GlContext *gc) {
  GlFrameAccess *access = &gc->access;
  if (!access->lockBuffers(gc, 0xFFFFFFFFu))
    return GL_FALSE;
  if (access->accessCount == 0 && access->beginAccess && !access->beginAccess(gc)) {
    // Not counted, so no end bracket follows: the lock must not outlive this call.
    access->unlockBuffers(gc, 0xFFFFFFFFu);
    return GL_FALSE;
  }
  access->accessCount++;
  return GL_TRUE;
}

void __glHwEndDrawableAccess(GlContext *gc) {
  GlFrameAccess *access = &gc->access;
  access->unlockBuffers(gc, 0xFFFFFFFFu);
  if (--access->accessCount == 0 && access->endAccess)
    access->endAccess(gc);
}
