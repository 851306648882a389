// Validation and the procedure pickers of the hardware context: whether the chip can reach the
// drawable's buffers at all, which triangle writer draws the current state, and the flush-first
// wrapper that lets software drawing start only after the chip has finished the queue.
#include "frame/pick_procs.h"
#include "frame/wgl.h"
#include "hw/hw_state.h"
#include "hw/hw_texture.h"
#include "pixel/fast_direct.h"
#include "raster/colorbuf.h"
#include "raster/depth.h"
#include "raster/triangle.h"
#include "vertex/clip.h"
#include "vertex/feedback.h"

namespace {

enum : GLuint { ALL_BUFFERS = 0xFFFFFFFFu };

GLuint DrawableFlags(GlContext *gc) { return gc->bufferSet ? gc->bufferSet->deviceBufferMask : 0; }

// The chip keeps to one clip rectangle: a front on the screen whose window shows in several
// (partly under other windows) is drawn in software, whose spans test the window's ownership.
bool FrontDrawnByChip(GlContext *gc) {
  return (DrawableFlags(gc) & BUFFER_FRONT) && gc->bufferSet->visibleRectCount <= 1;
}

// The buffers the chip must reach for the current draw buffer; all ones when it cannot draw.
GLuint RequiredBuffers(GlContext *gc, bool *scissorOnly) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  GLuint m;
  switch (gc->colorBufferState.drawBuffer) {
    case GL_FRONT:
      m = FrontDrawnByChip(gc) ? (GLuint)BUFFER_FRONT : ALL_BUFFERS;
      break;
    case GL_BACK:
      m = BUFFER_BACK;
      *scissorOnly = false;
      break;
    default:
      m = ALL_BUFFERS;
      break;
  }
  if (state->lost) m = ALL_BUFFERS;
  if (gc->visual.haveDepth) m |= BUFFER_DEPTH;
  return m;
}

bool AlphaReplace(GlContext *gc) {
  if (!(gc->span.rasterMode & MODE_TEXTURE)) return false;
  TextureObject *tex = gc->textureUnits.textureInUse;
  const TextureEnvironment *env = gc->texture.units[0].env;
  return tex && tex->levels[0]->baseFormat == GL_ALPHA && env && env->mode == GL_REPLACE;
}

}  // namespace

static void ValidateHeld(GlContext *gc);

// Validation reads the drawable's shared state (its buffers' places, flags and clip) under the
// drawable's lock, which another context's resize of it takes too.
void __glHwValidate(GlContext *gc) {
  DrawableBufferSet *set = gc->bufferSet;
  __wglLockDrawableState(set);
  // The front's lock takes the window's visible region as it is now, which decides whether the
  // chip may draw the front.
  if (gc->colorBufferState.drawBuffer == GL_FRONT && (DrawableFlags(gc) & BUFFER_FRONT) &&
      gc->access.accessCount == 0 && __glLockDrawableBuffers(gc, BUFFER_FRONT))
    __glUnlockDrawableBuffers(gc, BUFFER_FRONT);
  ValidateHeld(gc);
  __wglUnlockDrawableState(set);
}

static void ValidateHeld(GlContext *gc) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  const GLuint dirty = gc->dirtyMask & (DIRTY_GENERAL | DIRTY_LIGHTING | DIRTY_SCISSOR);
  bool scissorOnly = dirty == DIRTY_SCISSOR;
  const GLuint m = RequiredBuffers(gc, &scissorOnly);
  // A window destroyed under the context: the software path, whose locks of its surfaces fail,
  // draws nothing, where the chip would draw on the screen the window left.
  // The bit is read only when the chip could otherwise draw, which it cannot without a buffer set.
  const bool chip = (DrawableFlags(gc) & m) == m && !__wglWindowGone(gc->bufferSet->drawable);
  const GLubyte fallback = chip ? 0 : 1;
  const bool fallbackChanged = fallback != state->softwareFallback;
  if (fallbackChanged) {
    state->softwareFallback = fallback;
    gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
    gc->dirtyMask |= DIRTY_ALL;
  }
  __glValidateState(gc);
  // The resize that set the window's clip rectangle ran while the context still drew in software,
  // and wrote nothing: the chip's clip rectangle follows once the chip takes the drawing over. So
  // it does after a make-current or a change of the window, once the clip box follows the window.
  if (fallback == 0 && (fallbackChanged || state->windowChanged)) __glHwSetClipToWindowBox(gc);
  state->windowChanged = 0;
  // The generic buffer and depth pickers chose the software clears; the chip clears while it draws,
  // except under a partial colour mask, which the chip's rectangle cannot keep: that clear stays the
  // pick's masked one, run once the chip has drawn what is queued before it.
  if (!state->lost && !state->softwareFallback) {
    BufferObject *const colour[2] = {&gc->buffers.frontBuffer, &gc->buffers.backBuffer};
    for (BufferObject *buf : colour)
      buf->clear = buf->clear == __glClearColorBuffer ? __glHwFlushThenClearColor : __glHwClearColor;
    gc->buffers.depthBuffer.depthClear = __glHwClearDepth;
  }
  gc->access.lockBuffers = __glHwLockDrawable;
  gc->access.unlockBuffers = __glHwUnlockDrawable;
  gc->access.beginAccess = __glHwFirstUseHook;
  gc->access.endAccess = __glHwLastUseHook;
  BufferObject *front = &gc->buffers.frontBuffer;
  if (scissorOnly && front->pick) front->pick(gc, front);
}

void __glHwPickTriangleProcs(GlContext *gc) {
  HwContext *hc = (HwContext *)gc;
  HwChannelState *state = &hc->hw;
  GlProcs &procs = gc->procs;
  GlPicked &picked = gc->picked;
  const RasterModeFlags mode = gc->span.rasterMode;
  hc->polygonProc = __glPolygonFan;
  __glHwKickoffEarly(state);

  if (state->softwareFallback || (mode & (MODE_STIPPLE | MODE_STENCIL | MODE_LOGICOP | MODE_MASKED)) ||
      __glHwTextureEnvInSoftware(gc) || !__glHwBlendDrawnByChip(gc)) {
    __glPickTriangleProcs(gc);
    state->triStateDirty = 1;
    hc->savedTriangleProc = procs.renderTriangle;
    procs.renderTriangle = __glHwFlushThenTriangle;
    return;
  }

  const GlPolygonState &polygon = gc->polygonState;
  if (!__glPickCullFace(gc)) {
    procs.renderTriangle = __glNopTriangle;
    procs.fillTriangle = nullptr;
    return;
  }
  // The writers' area is positive for a clockwise triangle when window y grows upward.
  const bool inverted = gc->drawable.yInverted != 0;
  if (polygon.frontFace == GL_CW || polygon.frontFace == GL_CCW) {
    const bool positiveFront = (polygon.frontFace == GL_CW) != inverted;
    picked.faceOfPositive = positiveFront ? FACE_FRONT : FACE_BACK;
    picked.faceOfNegative = positiveFront ? FACE_BACK : FACE_FRONT;
  }
  picked.frontPolygonMode = (GLubyte)(polygon.frontMode & 0xF);
  picked.backPolygonMode = (GLubyte)(polygon.backMode & 0xF);

  if (gc->renderMode == GL_FEEDBACK || gc->renderMode == GL_SELECT) {
    procs.renderTriangle = gc->renderMode == GL_FEEDBACK ? __glFeedbackTriangle : __glSelectTriangle;
    procs.fillTriangle = nullptr;
    return;
  }
  const bool textured = (mode & MODE_TEXTURE) != 0;
  if (__glHwBlendNeedsTwoPasses(gc) || AlphaReplace(gc) || polygon.frontMode != GL_FILL ||
      polygon.backMode != GL_FILL || (mode & MODE_OFFSET_FILL)) {
    procs.renderTriangle = __glHwTriangleGeneral;
  } else {
    procs.renderTriangle = textured ? __glHwTriangleTex : __glHwTriangle;
    if (!textured && !(mode & MODE_TWOSIDED)) hc->polygonProc = __glHwTriangleBatch;
  }
  state->triStateDirty = 1;
}

void __glHwFlushThenTriangle(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2) {
  __glHwFinishIfPending(gc);
  ((HwContext *)gc)->savedTriangleProc(gc, v0, v1, v2);
}

void __glHwFlushThenClearColor(BufferObject *buf) {
  __glHwFinishIfPending(buf->owner);
  __glClearColorBuffer(buf);
}

void __glHwInitColorBuffer(BufferObject *buf, GlContext *gc) {
  __glInitRGBColorBuffer(buf, gc);
  buf->resize = __glHwResizeBuffer;
  buf->clear = __glHwClearColor;
}

// The chip reads and writes 16-bit depth words only: the size GLFORCEZBITS forces on software
// contexts does not reach a context whose chip channel is up, whose software fallbacks draw into
// the same 16-bit words. A context without the chip draws in software alone and takes the
// software choice.
void __glHwInitDepthBuffer(BufferObject *buf, GlContext *gc) {
  if (((HwContext *)gc)->hw.ready)
    __glInitDepth16(buf, gc);
  else
    __glInitDepthBuffer(buf, gc);
  buf->resize = __glHwResizeDepthBuffer;
  buf->depthClear = __glHwClearDepth;
}

GLubyte __glHwResizeBuffer(BufferObject *buf, GLint width, GLint height, GLuint bufferBit) {
  return __glResizeBuffer(buf, width, height, bufferBit);
}

GLubyte __glHwResizeDepthBuffer(BufferObject *buf, GLint width, GLint height, GLuint bufferBit) {
  buf->resized = 1;
  // The software depth procedures keep their values relative to a clear of the whole buffer.
  buf->needsFullClear = 1;
  return __glHwResizeBuffer(buf, width, height, bufferBit);
}
