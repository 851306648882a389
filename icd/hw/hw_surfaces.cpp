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

// The front of a window on the screen, which the chip reaches there.
const WglDrawable *ScreenFrontOf(GlContext *gc, const BufferObject *buf) {
  const DrawableBufferSet *set = gc->bufferSet;
  if (buf != &gc->buffers.frontBuffer || !set || !(set->deviceBufferMask & BUFFER_FRONT)) return nullptr;
  return set->drawable;
}

void SendColorSurfaceAt(GlContext *gc, HwChannelState *state, const BufferObject *buf) {
  GLuint *cache = state->surfaceWords;
  const HwSurfacePlace place = __glHwSurfacePlace(gc, buf);
  const GLuint pitch = (GLuint)buf->strideBytes;
  state->surfaceShiftX = place.shiftX;
  state->surfaceShiftY = place.shiftY;
  if (place.offset == cache[HW_SURFACE_COLOR_OFFSET] && pitch == cache[HW_SURFACE_COLOR_PITCH]) return;
  __glHwWriteColorSurface(__glHwReserve(state, HW_SURFACE_WORDS), pitch, place.offset);
  cache[HW_SURFACE_COLOR_OFFSET] = place.offset;
  cache[HW_SURFACE_COLOR_PITCH] = pitch;
  state->stateKind = HW_STATE_NONE;
}

void SendColorSurface(GlContext *gc, HwChannelState *state, GLuint flags) {
  const GLuint bit = gc->colorBufferState.drawBuffer == GL_FRONT ? BUFFER_FRONT : BUFFER_BACK;
  BufferObject *draw = gc->drawBuffer;
  if (!(flags & bit) || !draw) return;
  // The clip rectangle lies on the surface's coordinates and keeps to what the buffer shows: it
  // follows another draw buffer or a front that moved on the screen.
  const GLuint offset = state->surfaceWords[HW_SURFACE_COLOR_OFFSET];
  SendColorSurfaceAt(gc, state, draw);
  if (state->surfaceWords[HW_SURFACE_COLOR_OFFSET] != offset) state->windowChanged = 1;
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
  // The chip takes depth at the colour surface's coordinates: the depth surface moves with it.
  const GLuint pitch = (GLuint)depth->strideBytes;
  const GLuint offset = OffsetOf(state, depth) - (GLuint)(state->surfaceShiftX * depth->bytesPerPixel) -
                        (GLuint)state->surfaceShiftY * pitch;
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

// The chip addresses no pixel left of or above its colour surface: a front whose window begins off
// the screen has its surface start at the screen's edge, and drawable coordinates move by the part
// of the window cut off there. The window's origin is taken from the front's own base, so that the
// surface never starts before the frame buffer even while the window's geometry is being followed.
HwSurfacePlace __glHwSurfacePlace(GlContext *gc, const BufferObject *buf) {
  const ptrdiff_t delta = (ptrdiff_t)((uintptr_t)buf->base - ((HwContext *)gc)->hw.frameBufferBase);
  HwSurfacePlace place = {(GLuint)delta, 0, 0};
  const WglDrawable *d = ScreenFrontOf(gc, buf);
  const ptrdiff_t pitch = buf->strideBytes, bytes = buf->bytesPerPixel;
  if (!d || bytes <= 0 || pitch <= 0 || pitch % bytes) return place;
  ptrdiff_t y = delta / pitch, rest = delta % pitch;
  if (rest < 0) {
    rest += pitch;
    y--;
  }
  // Of the two origins that name the same first pixel, the one on the window's side of the screen.
  ptrdiff_t x = rest / bytes;
  if (d->windowRect.left < 0 && x > 0) {
    x -= pitch / bytes;
    y++;
  }
  place.shiftX = x < 0 ? (GLint)x : 0;
  place.shiftY = y < 0 ? (GLint)y : 0;
  place.offset = (GLuint)(delta - place.shiftX * bytes - place.shiftY * pitch);
  return place;
}

RECT __glHwClipBoxOnSurface(GlContext *gc, const BufferObject *buf, GLint shiftX, GLint shiftY) {
  const GLint *box = gc->transform.clipBox;
  const GLint bx = gc->limits.windowBiasX, by = gc->limits.windowBiasY;
  RECT r = {box[0] - bx, box[1] - by, box[2] - bx, box[3] - by};
  if (const WglDrawable *d = ScreenFrontOf(gc, buf)) {
    RECT limit = {d->visibleRect.left - d->windowRect.left, d->visibleRect.top - d->windowRect.top,
                  d->visibleRect.right - d->windowRect.left, d->visibleRect.bottom - d->windowRect.top};
    RECT shown;
    if (gc->bufferSet->windowClip &&
        (!__glShownFrontBounds(gc->bufferSet, &shown) || !IntersectRect(&limit, &limit, &shown)))
      return RECT{0, 0, 0, 0};
    IntersectRect(&r, &r, &limit);
  }
  // Nothing left of or above the surface is reachable.
  RECT onSurface = {r.left + shiftX, r.top + shiftY, r.right + shiftX, r.bottom + shiftY};
  const RECT reachable = {0, 0, 0x7FFF, 0x7FFF};
  if (!IntersectRect(&onSurface, &onSurface, &reachable)) return RECT{0, 0, 0, 0};
  return onSurface;
}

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
  SendColorSurfaceAt(gc, state, &gc->buffers.backBuffer);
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
