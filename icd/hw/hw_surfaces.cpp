// The chip's colour, front and depth surfaces kept at the drawable's buffers, and the drawable
// access procedures of the hardware context: a drawable that cannot be locked (its surfaces were
// lost to another application) makes the context lost until the next validation picks software.
#include "frame/context.h"
#include "hw/hw_blit.h"
#include "hw/hw_state.h"
#include "raster/buffer.h"

namespace {

GLuint OffsetOf(const HwChannelState *state, const BufferObject *buf) {
  return (GLuint)((uintptr_t)buf->base - state->frameBufferBase);
}

void SendColorSurfaceAt(HwChannelState *state, const BufferObject *buf) {
  GLuint *cache = state->surfaceWords;
  const GLuint offset = OffsetOf(state, buf), pitch = (GLuint)buf->strideBytes;
  if (offset == cache[HW_SURFACE_COLOR_OFFSET] && pitch == cache[HW_SURFACE_COLOR_PITCH]) return;
  __glHwWriteColorSurface(__glHwReserve(state, HW_SURFACE_WORDS), pitch, offset);
  cache[HW_SURFACE_COLOR_OFFSET] = offset;
  cache[HW_SURFACE_COLOR_PITCH] = pitch;
  state->stateKind = HW_STATE_NONE;
}

void SendColorSurface(GlContext *gc, HwChannelState *state, GLuint flags) {
  const GLuint bit = gc->colorBufferState.drawBuffer == GL_FRONT ? BUFFER_FRONT : BUFFER_BACK;
  BufferObject *draw = gc->drawBuffer;
  if (!(flags & bit) || !draw) return;
  SendColorSurfaceAt(state, draw);
}

void SendFrontSurface(GlContext *gc, HwChannelState *state) {
  GLuint *cache = state->surfaceWords;
  const GLuint pitch = (GLuint)gc->buffers.frontBuffer.strideBytes;
  if (cache[HW_SURFACE_FRONT_FORCE] == 0 && pitch == cache[HW_SURFACE_FRONT_PITCH]) return;
  GLuint *w = HwMethod(__glHwReserve(state, HW_SURFACE_WORDS + 2), HW_SUBCHANNEL_SURFACE, 0, HW_OBJECT_FRONT_SURFACE);
  w = HwMethod(w, HW_SUBCHANNEL_SURFACE, 0x308, pitch);
  w = HwMethod(w, HW_SUBCHANNEL_SURFACE, 0x30C, 0);
  HwMethod(w, HW_SUBCHANNEL_SURFACE, 0, HW_OBJECT_COLOR_SURFACE);
  cache[HW_SURFACE_FRONT_FORCE] = 0;
  cache[HW_SURFACE_FRONT_PITCH] = pitch;
  state->stateKind = HW_STATE_NONE;
}

void SendDepthSurface(GlContext *gc, HwChannelState *state, GLuint flags) {
  if (!(flags & BUFFER_DEPTH)) return;
  const BufferObject *depth = &gc->buffers.depthBuffer;
  GLuint *cache = state->surfaceWords;
  const GLuint offset = OffsetOf(state, depth), pitch = (GLuint)depth->strideBytes;
  if (offset == cache[HW_SURFACE_DEPTH_OFFSET] && pitch == cache[HW_SURFACE_DEPTH_PITCH]) return;
  GLuint *w = __glHwReserve(state, 2 * HW_SURFACE_WORDS);
  const GLuint objects[2] = {HW_OBJECT_DEPTH_SURFACE, HW_OBJECT_DEPTH_INPUT_SURFACE};
  for (GLuint object : objects) {
    w = HwMethod(w, HW_SUBCHANNEL_DEPTH_SURFACE, 0, object);
    w = HwMethod(w, HW_SUBCHANNEL_DEPTH_SURFACE, 0x308, pitch);
    w = HwMethod(w, HW_SUBCHANNEL_DEPTH_SURFACE, 0x30C, offset);
  }
  cache[HW_SURFACE_DEPTH_OFFSET] = offset;
  cache[HW_SURFACE_DEPTH_PITCH] = pitch;
  state->stateKind = HW_STATE_NONE;
}

}  // namespace

void __glHwForgetSurfaces(HwChannelState *state) {
  for (GLuint &word : state->surfaceWords) word = 0xFFFFFFFFu;
  state->windowChanged = 1;
}

void __glHwSetSurfaces(GlContext *gc) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  __glPickBufferProcs(gc);
  if (state->lost) return;
  if (gc->imports.getFrameBase) state->frameBufferBase = (uintptr_t)gc->imports.getFrameBase(gc);
  const GLuint flags = gc->bufferSet ? gc->bufferSet->deviceBufferMask : 0;
  // The front lies where the window is now: its lock takes the window's place (a window moved
  // since the last lock is locked at its new one) before the chip is told where to draw.
  if (gc->colorBufferState.drawBuffer == GL_FRONT && (flags & BUFFER_FRONT) &&
      __glLockDrawableBuffers(gc, BUFFER_FRONT))
    __glUnlockDrawableBuffers(gc, BUFFER_FRONT);
  SendColorSurface(gc, state, flags);
  SendFrontSurface(gc, state);
  SendDepthSurface(gc, state, flags);
}

// The blit copies from the colour surface to the front surface: the colour surface must hold the
// back buffer, also after drawing to the front.
void __glHwSetBlitSurfaces(GlContext *gc) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  SendColorSurfaceAt(state, &gc->buffers.backBuffer);
  SendFrontSurface(gc, state);
}

void __glHwSetDrawSurface(GlContext *gc) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  SendColorSurface(gc, state, gc->bufferSet ? gc->bufferSet->deviceBufferMask : 0);
}

GLboolean __glHwLockDrawable(GlContext *gc, GLuint mask) {
  if (gc->dirtyMask != 0) return GL_FALSE;
  // Locking refreshes each locked colour buffer's base and pitch from its surface.
  if (__glLockDrawableBuffers(gc, mask)) {
    if (__glLockedFrontClipHolds(gc)) return GL_TRUE;
    __glUnlockDrawableBuffers(gc, mask);
    return GL_FALSE;
  }
  // Refused for views another context's resize outdated: the next primitive's start takes them
  // again; the drawable is not lost.
  if (gc->dirtyMask != 0) return GL_FALSE;
  HwChannelState *state = &((HwContext *)gc)->hw;
  if (gc->beginMode != BEGIN_MODE_INSIDE) gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  gc->dirtyMask |= DIRTY_ALL;
  gc->procs.renderPoint = [](GlContext *, GlVertex *) {};
  gc->procs.renderLine = [](GlContext *, GlVertex *, GlVertex *) {};
  gc->procs.renderTriangle = [](GlContext *, GlVertex *, GlVertex *, GlVertex *) {};
  // A drawable whose window (or bitmap) went refuses its locks; the chip is not lost by that, and
  // draws for the context again on its next drawable.
  if (!gc->bufferSet || !__wglWindowGone(gc->bufferSet->drawable))
    state->lost = 1;
  return GL_FALSE;
}

void __glHwUnlockDrawable(GlContext *gc, GLuint mask) { __glUnlockDrawableBuffers(gc, mask); }

GLboolean __glHwFirstUseHook(GlContext *gc) { return __glHwLockDrawable(gc, gc->access.accessMask); }

void __glHwLastUseHook(GlContext *gc) { __glHwUnlockDrawable(gc, gc->access.accessMask); }
