// glClear: checks the mask and calls the clear procedure of every buffer that the mask names. The
// clear procedures lock their own surfaces, so no access bracket is opened here; the drawable's
// lock is held across them all, as one primitive's.
#include "frame/context.h"
#include "frame/window_watch.h"
#include "frame/glapi.h"
#include "hw/drawable.h"

extern "C" void APIENTRY glClear(GLbitfield mask) {
  __GL_SETUP_NT();
  if (gc->beginMode == BEGIN_MODE_INSIDE) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  __glFollowWindowIfChanged(gc);
  if (gc->beginMode == BEGIN_MODE_NEEDS_VALIDATION) {
    gc->procs.validate(gc);
    gc->beginMode = BEGIN_MODE_OUTSIDE;
    __glDispatchClear(mask);  // a procedure that validation installed takes over
    return;
  }
  if (mask & ~(GLbitfield)(GL_COLOR_BUFFER_BIT | GL_ACCUM_BUFFER_BIT | GL_STENCIL_BUFFER_BIT |
                           GL_DEPTH_BUFFER_BIT)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (gc->renderMode != GL_RENDER) return;
  __wglLockDrawableState(gc->bufferSet);
  const WglVisual &vis = gc->visual;
  GlBufferObjects &b = gc->buffers;
  if (mask & GL_COLOR_BUFFER_BIT) {
    GLenum draw = gc->colorBufferState.drawBuffer;
    if ((draw == GL_FRONT || draw == GL_FRONT_AND_BACK) && b.frontBuffer.clear)
      b.frontBuffer.clear(&b.frontBuffer);
    if ((draw == GL_BACK || draw == GL_FRONT_AND_BACK) && vis.doubleBuffered && b.backBuffer.clear)
      b.backBuffer.clear(&b.backBuffer);
  }
  if ((mask & GL_ACCUM_BUFFER_BIT) && vis.haveAccum && b.accumBuffer.accumClear)
    b.accumBuffer.accumClear(&b.accumBuffer);
  if ((mask & GL_STENCIL_BUFFER_BIT) && vis.haveStencil && b.stencilBuffer.clear)
    b.stencilBuffer.clear(&b.stencilBuffer);
  if ((mask & GL_DEPTH_BUFFER_BIT) && vis.haveDepth && b.depthBuffer.depthClear)
    b.depthBuffer.depthClear(&b.depthBuffer);
  __wglUnlockDrawableState(gc->bufferSet);
}
