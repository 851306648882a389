// The two push-buffer operations of the buffer swap, the screen blit and the clip rectangle, and
// the copies by processor that take the blit's place while the chip cannot be used.
#include "hw/hw_blit.h"
#include "hw/hw_push.h"

#include <string.h>

static GLuint Pair(GLint low, GLint high) { return ((GLuint)low & 0xFFFF) | (GLuint)high << 16; }

void __glHwCopyRows(GLubyte *destination, GLint destinationPitch, const GLubyte *source, GLint sourcePitch,
                    size_t rowBytes, GLint rows) {
  GLboolean aligned = (((uintptr_t)destination | (uintptr_t)source | (GLuint)destinationPitch | (GLuint)sourcePitch) & 3) == 0;
  for (GLint row = 0; row < rows; row++) {
    GLubyte *to = destination + (ptrdiff_t)row * destinationPitch;
    const GLubyte *from = source + (ptrdiff_t)row * sourcePitch;
    size_t done = 0;
    if (aligned) {
      for (; done + 16 <= rowBytes; done += 16) {
        GLuint words[4];
        memcpy(words, from + done, sizeof words);
        memcpy(to + done, words, sizeof words);
      }
    }
    for (; done < rowBytes; done++)
      to[done] = from[done];
  }
}

void __glHwCopyRect(const HwCopyPlane *source, const HwCopyPlane *destination, GLint w, GLint h, GLint sx, GLint sy,
                    GLint dx, GLint dy) {
  if (!source->base || !destination->base || w <= 0 || h <= 0)
    return;
  const GLubyte *from = source->base + (ptrdiff_t)sy * source->pitch + (ptrdiff_t)sx * source->bytesPerPixel;
  GLubyte *to = destination->base + (ptrdiff_t)dy * destination->pitch + (ptrdiff_t)dx * destination->bytesPerPixel;
  __glHwCopyRows(to, destination->pitch, from, source->pitch, (size_t)w * destination->bytesPerPixel, h);
}

// The lost context's copy: its back colour buffer onto the frame buffer at the front's row length.
static void BlitByProcessor(GlContext *gc, GLint w, GLint h, GLint sx, GLint sy, GLint dx, GLint dy) {
  const BufferObject &back = gc->buffers.backBuffer, &front = gc->buffers.frontBuffer;
  HwCopyPlane source = {back.base, back.strideBytes, back.bytesPerPixel};
  HwCopyPlane screen = {gc->imports.getFrameBase ? (GLubyte *)gc->imports.getFrameBase(gc) : nullptr,
                        front.strideBytes, front.bytesPerPixel};
  __glHwCopyRect(&source, &screen, w, h, sx, sy, dx, dy);
}

GLboolean __glHwBlit(GlContext *gc, GLint w, GLint h, GLint sx, GLint sy, GLint dx, GLint dy, GLint remaining) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  if (state->lost) {
    BlitByProcessor(gc, w, h, sx, sy, dx, dy);
    return GL_TRUE;
  }
  GLuint *words = __glHwReserve(state, HW_BLIT_WORDS);
  words[0] = __glHwMethodHeader(1, HW_SUBCHANNEL_BLIT, 0x000);
  words[1] = HW_OBJECT_BLIT;
  words[2] = __glHwMethodHeader(3, HW_SUBCHANNEL_BLIT, 0x300);
  words[3] = Pair(sx, sy);
  words[4] = Pair(dx, dy);
  words[5] = Pair(w, h);
  state->stateKind = HW_STATE_NONE;
  if (remaining == 0) {
    if (state->lastGeneration != state->generation)
      __glHwRecover(gc);
    __glHwKickoff(state, 0);
  }
  return GL_TRUE;
}

// The clip rectangle object that every triangle passes through; the resize sets it to the window box.
GLboolean __glHwSetClipRect(GlContext *gc, GLint x, GLint y, GLint width, GLint height) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  if (state->softwareFallback || state->lost)
    return GL_FALSE;
  GLuint *words = __glHwReserve(state, HW_CLIP_RECT_WORDS);
  words[0] = __glHwMethodHeader(1, 0, 0x000);
  words[1] = HW_OBJECT_CLIP_RECT;
  words[2] = __glHwMethodHeader(2, 0, 0x300);
  words[3] = Pair(x, y);
  words[4] = Pair(width, height);
  state->stateKind = HW_STATE_NONE;
  return GL_TRUE;
}
