// Display-list records of the commands that take a client image: the image is copied at compile
// time under the unpack modes then in force, tightly packed, and replayed with neutral modes, so
// that later pixel-store changes do not reach it.
#include <string.h>

#include "frame/context.h"
#include "frame/dlist_handwritten.h"
#include "frame/dlist_ops.h"
#include "frame/state_util.h"
#include "frame/validate.h"
#include "pixel/image_unpack.h"
#include "pixel/pixel_format.h"
#include "pixel/pixel_state.h"
#include "raster/bitmap.h"

namespace {

// An op of `head` bytes of arguments followed by the packed image; null when the image cannot be
// had (GL_OUT_OF_MEMORY recorded: no allocation could hold its size).
ListOp *newImageOp(GlContext *gc, GLuint opcode, GLuint head, GLint imageBytes) {
  if (imageBytes < 0) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  return __glListNewOp(gc, opcode, (uint64_t)head + (uint64_t)imageBytes, GL_FALSE);
}

}  // namespace

// --- glBitmap: width, height, the four floats, then the packed bits ------------------------------

extern "C" void APIENTRY __gllc_Bitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig,
                                       GLfloat xmove, GLfloat ymove, const GLubyte *bitmap) {
  __GL_SETUP();
  if (width < 0 || height < 0) {
    __glListRecordInvalidValue(gc);
    return;
  }
  const bool empty = width == 0 || height == 0;
  const GLint bytes = empty ? 0 : __glImageSize(width, height, GL_COLOR_INDEX, GL_BITMAP);
  ListOp *op = newImageOp(gc, LIST_OP_Bitmap, sizeof(BitmapInfo), bytes);
  if (!op) return;
  const BitmapInfo info = {width, height, xorig, yorig, xmove, ymove};
  GLubyte *data = __glListOpData(op);
  memcpy(data, &info, sizeof info);
  if (!empty) __glUnpackImage2D(gc, width, height, GL_COLOR_INDEX, GL_BITMAP, bitmap, data + sizeof info);
  __glListAppendOp(gc, op, __glExecBitmap);
}

const GLubyte *__glExecBitmap(const GLubyte *data) {
  __GL_SETUP();
  BitmapInfo info;
  memcpy(&info, data, sizeof info);
  const bool empty = info.width == 0 || info.height == 0;
  __glBitmapPacked(gc, &info, data + sizeof info);
  const GLint bytes = empty ? 0 : __glImageSize(info.width, info.height, GL_COLOR_INDEX, GL_BITMAP);
  return __glListNext(data, (GLuint)sizeof info + (GLuint)bytes);
}

// --- glDrawPixels: width, height, format, type, then the packed image ----------------------------

namespace {
struct DrawPixelsHead {
  GLsizei width, height;
  GLenum format, type;
};
}  // namespace

extern "C" void APIENTRY __gllc_DrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type,
                                           const GLvoid *pixels) {
  __GL_SETUP();
  if (width < 0 || height < 0) {
    __glListRecordInvalidValue(gc);
    return;
  }
  // A type without a size has no image to keep; the replay reports it.
  const bool known = __glPxBytesPerElement(type) != 0;
  const GLint bytes = known ? __glImageSize(width, height, format, type) : 0;
  ListOp *op = newImageOp(gc, LIST_OP_DrawPixels, sizeof(DrawPixelsHead), bytes);
  if (!op) return;
  const DrawPixelsHead head = {width, height, format, type};
  GLubyte *data = __glListOpData(op);
  memcpy(data, &head, sizeof head);
  if (known && bytes > 0) __glUnpackImage2D(gc, width, height, format, type, pixels, data + sizeof head);
  __glListAppendOp(gc, op, __glExecDrawPixels);
}

const GLubyte *__glExecDrawPixels(const GLubyte *data) {
  __GL_SETUP();
  DrawPixelsHead head;
  memcpy(&head, data, sizeof head);
  const GLint bytes =
      __glPxBytesPerElement(head.type) ? __glImageSize(head.width, head.height, head.format, head.type) : 0;
  if (!__glInsideBegin(gc)) {
    __glValidateIfNeeded(gc);
    __glPxDrawPixelsChecked(gc, head.width, head.height, head.format, head.type, data + sizeof head, GL_TRUE);
  }
  return __glListNext(data, (GLuint)sizeof head + (GLuint)bytes);
}
