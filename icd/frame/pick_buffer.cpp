// Buffer picker: which colour buffer drawing and reading use, what a drawing command must lock,
// and the access procedures that lock it.
#include "frame/context.h"
#include "frame/pick_util.h"
#include "frame/validate.h"
#include "hw/drawable.h"

namespace {

bool surfaceLocks(const BufferObject *buf) {
  return buf->surface && buf->surface->lock && buf->surface->unlock;
}

}  // namespace

void __glPickBufferProcs(GlContext *gc) {
  GlFrameAccess &access = gc->access;
  GlPicked &picked = gc->picked;
  BufferObject *front = &gc->buffers.frontBuffer;
  BufferObject *back = &gc->buffers.backBuffer;
  const bool doubleBuffered = gc->visual.doubleBuffered != 0;

  GLboolean twoBuffers = GL_FALSE;
  BufferObject *locked = nullptr;
  GLuint lock = 0;
  GLuint drawMask = 0;

  GLenum draw = gc->colorBufferState.drawBuffer;
  if (draw == GL_FRONT_AND_BACK && !doubleBuffered) draw = GL_FRONT;
  switch (draw) {
    case GL_FRONT:
      gc->drawBuffer = front;
      drawMask = BUFFER_FRONT;
      if (surfaceLocks(front)) {
        lock |= BUFFER_FRONT;
        locked = front;
      }
      break;
    case GL_BACK:
      gc->drawBuffer = back;
      drawMask = BUFFER_BACK;
      if (surfaceLocks(back)) {
        lock |= BUFFER_BACK;
        locked = back;
      }
      break;
    case GL_FRONT_AND_BACK:
      gc->drawBuffer = back;
      drawMask = BUFFER_FRONT | BUFFER_BACK;
      twoBuffers = GL_TRUE;
      if (surfaceLocks(front)) lock |= BUFFER_FRONT;
      if (surfaceLocks(back)) lock |= BUFFER_BACK;
      break;
    default:
      // GL_NONE: no colour buffer is written (the stencil and depth tests still update their
      // buffers). drawMask 0 tells every store to write no colour; the draw buffer object stays a
      // valid record so that nothing that reads its geometry has to test for null.
      if (!gc->drawBuffer) gc->drawBuffer = front;
      break;
  }

  __glPickSlot(access.lockBuffers, picked.lockBuffers, PICKED_LOCK_DRAWABLE_BUFFERS);
  __glPickSlot(access.unlockBuffers, picked.unlockBuffers, PICKED_UNLOCK_DRAWABLE_BUFFERS);
  GLushort begin = PICKED_LOCK_RENDER_BUFFERS, end = PICKED_UNLOCK_RENDER_BUFFERS;

  const RasterModeFlags mode = gc->span.rasterMode;
  if (mode & MODE_DEPTH) lock |= BUFFER_DEPTH;
  if (mode & MODE_STENCIL) lock |= BUFFER_STENCIL;

  // The narrow lock pairs lock the one draw buffer; without a colour buffer only the generic
  // procedures know what to lock.
  if (!twoBuffers && drawMask != 0) {
    if (lock == (drawMask | BUFFER_DEPTH)) {
      begin = PICKED_LOCK_DRAW_AND_DEPTH_BUFFERS;
      end = PICKED_UNLOCK_DRAW_AND_DEPTH_BUFFERS;
    } else if (lock == drawMask) {
      begin = PICKED_LOCK_DRAW_BUFFER;
      end = PICKED_UNLOCK_DRAW_BUFFER;
    }
  }
  __glPickSlot(access.beginAccess, picked.beginAccess, begin);
  __glPickSlot(access.endAccess, picked.endAccess, end);

  access.twoBuffers = twoBuffers;
  access.lockedBuffer = locked;
  access.accessMask = lock;
  access.drawMask = drawMask;
}
