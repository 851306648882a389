// Making a context current and releasing it, its buffer set-up, and drawable resizes.
#include <string.h>

#include "frame/context_hooks.h"
#include "frame/glapi.h"
#include "raster/accum.h"
#include "raster/cibuf.h"
#include "raster/depth.h"
#include "raster/stencil.h"

static void NoWriteBracket(GlContext *gc) {}

void __glInitContextBuffers(GlContext *gc) {
  __glInitContextBuffersWith(gc, __glInitRGBColorBuffer, __glInitDepthBuffer);
}

void __glInitContextBuffersWith(GlContext *gc, GlBufferInitProc rgbColor, GlBufferInitProc depth) {
  gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  gc->dirtyMask |= DIRTY_ALL;

  const WglVisual *vis = &gc->visual;
  GlBufferObjects *b = &gc->buffers;
  GlBufferInitProc initColor = vis->colorIndexMode ? __glInitCIBuffer : rgbColor;
  gc->access.front = &b->frontBuffer;
  initColor(&b->frontBuffer, gc);
  if (vis->doubleBuffered) {
    gc->access.back = &b->backBuffer;
    initColor(&b->backBuffer, gc);
  }
  if (vis->haveAccum) __glInitAccumBuffer(&b->accumBuffer, gc);
  if (vis->haveDepth)
    depth(&b->depthBuffer, gc);
  else
    b->depthBuffer.depthScale = 0x7FFFFF80u;  // the maximum value the depth arithmetic expects
  if (vis->haveStencil) __glInitStencilBuffer(&b->stencilBuffer, gc);
  __glInitBuffer(&b->maskBuffer, gc);

  __glApplyDepthRange(gc);
  gc->access.beginWrite = NoWriteBracket;
  gc->access.endWrite = NoWriteBracket;
}

void __glStartMakeCurrent(GlContext *gc) {
  __glSetContextSlot(gc);
  memcpy(&gc->dispatch, &__glImmediateTable, sizeof(DispatchTable));
  memcpy(&gc->listCompileTable, &__glListCompileTable, sizeof(DispatchTable));
  gc->executingTable = &gc->dispatch;
  gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  // The drawable may be another than last time (or the same one's window moved meanwhile): every
  // word derived from it, the buffers' procedures and places and the clip box among them, is
  // picked again before the next primitive.
  gc->dirtyMask |= DIRTY_ALL;
}

void __glFitViewportToDrawable(GlContext *gc) {
  GLint width = 0, height = 0;
  gc->imports.getDrawableSize(gc, &width, &height);
  __GL_CALL(&gc->dispatch, Viewport)(0, 0, width, height);
  __GL_CALL(&gc->dispatch, Scissor)(0, 0, width, height);
}

void __glFinishMakeCurrent(GlContext *gc, GLboolean firstTime) {
  if (!firstTime) {
    gc->procs.resizeAndViewport(gc);
    gc->procs.resizeBuffers(gc);
  }

  if (!(gc->contextFlags & CTX_CURRENT_ONCE)) {
    __glRescaleColorState(gc);
    gc->procs.validate(gc);
  }

  // A list left open by an earlier make-current keeps compiling.
  if (gc->listState.listName != 0) {
    gc->executingTable = &gc->savedDispatch;
    __glCopyDispatchTable(&gc->listCompileTable, &gc->dispatch);
  } else {
    gc->executingTable = &gc->dispatch;
  }

  gc->contextFlags |= CTX_CURRENT_ONCE | CTX_SET_UP;
}

GLboolean __glMakeCurrent(GlContext *gc) {
  __glStartMakeCurrent(gc);
  GLboolean firstTime = (gc->contextFlags & CTX_SET_UP) == 0;
  if (firstTime) __glInitContextBuffers(gc);
  __glAttachDrawable(gc, nullptr);
  if (firstTime) {
    __glInitProcs(gc);
    gc->exports.notifySwap = __glNotifySwapFlush;
    gc->exports.destroy = __glDestroyContextExport;
    __glSoftResetContext(gc);
    __glFitViewportToDrawable(gc);
  }
  __glFinishMakeCurrent(gc, firstTime);
  return GL_TRUE;
}

GLboolean __glLoseCurrent(GlContext *gc) {
  if (gc->renderMode != GL_RENDER || gc->beginMode == BEGIN_MODE_INSIDE) return GL_FALSE;
  __glDetachDrawable(gc, 0);
  __glSetContextSlot(nullptr);
  return GL_TRUE;
}

void __glUpdateViewportInside(GlContext *gc) {
  const GLint *vp = gc->transform.viewport;
  const GLint *box = gc->transform.clipBox;
  // The clip box of a y-inverted drawable counts its rows from the top: so must the viewport.
  // In 64 bits: origin + bias + size may pass INT_MAX.
  const int64_t vy = gc->drawable.yInverted ? (int64_t)gc->drawable.height - ((int64_t)vp[1] + vp[3]) : vp[1];
  int64_t x0 = (int64_t)vp[0] + gc->limits.windowBiasX, y0 = vy + gc->limits.windowBiasY;
  int64_t x1 = x0 + vp[2], y1 = y0 + vp[3];
  GLboolean inside = box[0] <= x0 && box[1] <= y0 && box[2] >= x1 && box[3] >= y1;
  if (inside != gc->viewportInside) {
    gc->viewportInside = inside;
    gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
    gc->dirtyMask |= DIRTY_GENERAL;
  }
}

GLboolean __glNotifyResize(GlContext *gc, GLint width, GLint height) {
  if (!__glResizeDrawable(gc, width, height)) return GL_FALSE;
  __glApplyViewport(gc);
  __glUpdateViewportInside(gc);
  return GL_TRUE;
}

GLboolean __glResizeProc(GlContext *gc) {
  GLint width = 0, height = 0;
  gc->imports.getDrawableSize(gc, &width, &height);
  return __glNotifyResize(gc, width, height);
}

GLboolean __glResizeProc2(GlContext *gc) {
  GLint width = 0, height = 0;
  gc->imports.getDrawableSize(gc, &width, &height);
  return __glResizeDrawable(gc, width, height);
}
