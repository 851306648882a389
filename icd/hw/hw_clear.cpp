// The hardware colour and depth clears: one rectangle over the clip box through the colour or
// depth rectangle object, kicked off at once so that the chip starts while the application goes on.
#include "frame/context.h"
#include "frame/wgl.h"
#include "hw/hw_state.h"

namespace {

enum : GLuint {
  SUBCHANNEL_RECT = 2,
  SUBCHANNEL_DEPTH_RECT = 3,
  OBJECT_COLOR_RECT = 0x100E,
  OBJECT_DEPTH_RECT = 0x100F,
  CLEAR_WORDS = 7,
  CLEAR_REPOINTED_WORDS = HW_SURFACE_WORDS + CLEAR_WORDS + HW_SURFACE_WORDS,  // re-point, rectangle, restore
  DEPTH_CLEAR_WORDS = 7,
};

// The rectangle method (0x400) over the clip box as the chip may write it in `buf`, on the
// coordinates of a surface shifted by (shiftX, shiftY) (3 words).
GLuint *ClipBoxRect(GlContext *gc, const BufferObject *buf, GLint shiftX, GLint shiftY, GLuint *w,
                    GLuint subchannel) {
  const RECT r = __glHwClipBoxOnSurface(gc, buf, shiftX, shiftY);
  w[0] = __glHwMethodHeader(2, subchannel, 0x400);
  w[1] = ((GLuint)r.left & 0xFFFF) | (GLuint)r.top << 16;
  w[2] = ((GLuint)(r.right - r.left) & 0xFFFF) | (GLuint)(r.bottom - r.top) << 16;
  return w + 3;
}

GLuint ClearByte(GLfloat value) { return (GLuint)(value * 255.0f + 0.5f); }

void Finish(HwChannelState *state) {
  if (!__glHwNotifyOutstanding(state)) __glHwKickoff(state, 0);
  state->stateKind = HW_STATE_NONE;
  state->pending = 1;
}

}  // namespace

GLuint *__glHwWriteColorSurface(GLuint *w, GLuint pitch, GLuint offset) {
  w = HwMethod(w, HW_SUBCHANNEL_SURFACE, 0, HW_OBJECT_COLOR_SURFACE);
  w = HwMethod(w, HW_SUBCHANNEL_SURFACE, 0x308, pitch);
  return HwMethod(w, HW_SUBCHANNEL_SURFACE, 0x30C, offset);
}

void __glHwClearColor(BufferObject *buf) {
  GlContext *gc = buf->owner;
  // The chip writes the screen without the front's lock: a window destroyed under its context
  // shows nothing, and the screen where it was is another window's now.
  if (gc->bufferSet && __wglWindowGone(gc->bufferSet->drawable)) return;
  HwChannelState *state = &((HwContext *)gc)->hw;
  const HwSurfacePlace place = __glHwSurfacePlace(gc, buf);
  const bool repoint = place.offset != state->surfaceWords[HW_SURFACE_COLOR_OFFSET];
  GLuint *start = __glHwReserve(state, repoint ? CLEAR_REPOINTED_WORDS : CLEAR_WORDS);
  GLuint *w = start;
  if (repoint) w = __glHwWriteColorSurface(w, (GLuint)buf->strideBytes, place.offset);
  const GLfloat *c = gc->colorBufferState.clearColor;
  const GLuint color = 0xFF000000u | ClearByte(c[0]) << 16 | ClearByte(c[1]) << 8 | ClearByte(c[2]);
  w = HwMethod(w, SUBCHANNEL_RECT, 0, OBJECT_COLOR_RECT);
  w = HwMethod(w, SUBCHANNEL_RECT, 0x304, color);
  w = ClipBoxRect(gc, buf, place.shiftX, place.shiftY, w, SUBCHANNEL_RECT);
  if (repoint)
    w = __glHwWriteColorSurface(w, state->surfaceWords[HW_SURFACE_COLOR_PITCH], state->surfaceWords[HW_SURFACE_COLOR_OFFSET]);
  Finish(state);
}

void __glHwClearDepth(BufferObject *buf) {
  GlContext *gc = buf->owner;
  // The chip's depth rectangle writes whatever the depth mask says; with writes off the clear
  // leaves depth as it was, as the software clear does.
  if (!gc->depthState.writeEnable) return;
  HwChannelState *state = &((HwContext *)gc)->hw;
  GLuint *start = __glHwReserve(state, DEPTH_CLEAR_WORDS);
  GLuint *w = HwMethod(start, SUBCHANNEL_DEPTH_RECT, 0, OBJECT_DEPTH_RECT);
  w = HwMethod(w, SUBCHANNEL_DEPTH_RECT, 0x304, (GLuint)(gc->depthState.clear * 65535.0 + 0.5));
  // Depth lies at the colour surface's coordinates (the depth surface moves with it).
  w = ClipBoxRect(gc, buf, state->surfaceShiftX, state->surfaceShiftY, w, SUBCHANNEL_DEPTH_RECT);
  Finish(state);
}
