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
#include "raster/colortable.h"
#include "raster/texture_image.h"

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

// --- Texture images and colour tables ------------------------------------------------------------
// One head for the six commands; the fields a command does not take stay 0. The texture commands
// check their level, offsets and bound object when the list runs, through the same procedures as
// the immediate calls; what does not depend on the state is refused when recorded.

namespace {

struct TexImageHead {
  GLenum target;
  GLint level;
  GLint internalFormat;  // glColorSubTableEXT: the start entry
  GLint xoffset, yoffset;
  GLsizei width, height;
  GLint border;
  GLenum format, type;
  GLint imageBytes;  // bytes of packed image that follow; -1 when there is no image to pass on
};

bool isProxyTarget(GLenum target) { return target == GL_PROXY_TEXTURE_1D || target == GL_PROXY_TEXTURE_2D; }

// The record-time check of a texture image's sizes, format and type: GL_NO_ERROR, or the error
// the list records. A packed type with a format it cannot describe is an error at once instead:
// it is set here and GL_INVALID_OPERATION returned, and nothing is recorded.
GLenum checkTexImageRecord(GLint border, GLsizei width, GLsizei height, GLenum format, GLenum type) {
  if (border < 0 || border > 1 || width < 0 || height < 0) return GL_INVALID_VALUE;
  if (!__glIsTexImageFormat(format)) return GL_INVALID_ENUM;
  const GLenum error = __glTexImageTypeError(format, type);
  if (error == GL_INVALID_OPERATION) __glSetError(error);
  return error;
}

// Records head, followed by the image unpacked under the current modes when there is one (a
// pointer and pixels in it, for a target that reads them: a proxy never does); otherwise the
// executor passes null on.
void recordImage(GlContext *gc, GLuint opcode, GlListExec exec, TexImageHead head, const GLvoid *pixels) {
  GLint bytes = 0;
  head.imageBytes = -1;
  if (pixels && !isProxyTarget(head.target) && head.width > 0 && head.height > 0) {
    bytes = __glImageSize(head.width, head.height, head.format, head.type);
    head.imageBytes = bytes;
  }
  ListOp *op = newImageOp(gc, opcode, sizeof(TexImageHead), bytes);
  if (!op) return;
  GLubyte *data = __glListOpData(op);
  memcpy(data, &head, sizeof head);
  if (head.imageBytes > 0)
    __glUnpackImage2D(gc, head.width, head.height, head.format, head.type, pixels, data + sizeof head);
  __glListAppendOp(gc, op, exec);
}

// The check above, then the error op or the command.
void recordTexImage(GlContext *gc, GLuint opcode, GlListExec exec, TexImageHead head, const GLvoid *pixels) {
  const GLenum error = checkTexImageRecord(head.border, head.width, head.height, head.format, head.type);
  if (error == GL_INVALID_OPERATION) return;
  if (error) {
    __glListRecordError(gc, error);
    return;
  }
  recordImage(gc, opcode, exec, head, pixels);
}

const GLubyte *readImage(const GLubyte *data, TexImageHead *head, const GLvoid **pixels) {
  memcpy(head, data, sizeof *head);
  *pixels = head->imageBytes >= 0 ? data + sizeof *head : nullptr;
  const GLuint bytes = head->imageBytes > 0 ? (GLuint)head->imageBytes : 0;
  return __glListNext(data, (GLuint)sizeof *head + bytes);
}

}  // namespace

extern "C" void APIENTRY __gllc_TexImage1D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                           GLint border, GLenum format, GLenum type, const GLvoid *pixels) {
  __GL_SETUP();
  // A proxy holds no image, only the answer to whether one would fit: it is asked at once.
  if (isProxyTarget(target)) {
    __GL_EXECUTING(gc, TexImage1D)(target, level, internalformat, width, border, format, type, pixels);
    return;
  }
  recordTexImage(gc, LIST_OP_TexImage1D, __glExecTexImage1D,
                 {target, level, internalformat, 0, 0, width, 1, border, format, type, -1}, pixels);
}

const GLubyte *__glExecTexImage1D(const GLubyte *data) {
  __GL_SETUP();
  TexImageHead h;
  const GLvoid *pixels;
  const GLubyte *next = readImage(data, &h, &pixels);
  __glTexImage1DFromList(gc, h.target, h.level, h.internalFormat, h.width, h.border, h.format, h.type, pixels);
  return next;
}

extern "C" void APIENTRY __gllc_TexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                           GLsizei height, GLint border, GLenum format, GLenum type,
                                           const GLvoid *pixels) {
  __GL_SETUP();
  if (isProxyTarget(target)) {
    __GL_EXECUTING(gc, TexImage2D)(target, level, internalformat, width, height, border, format, type, pixels);
    return;
  }
  recordTexImage(gc, LIST_OP_TexImage2D, __glExecTexImage2D,
                 {target, level, internalformat, 0, 0, width, height, border, format, type, -1}, pixels);
}

const GLubyte *__glExecTexImage2D(const GLubyte *data) {
  __GL_SETUP();
  TexImageHead h;
  const GLvoid *pixels;
  const GLubyte *next = readImage(data, &h, &pixels);
  __glTexImage2DFromList(gc, h.target, h.level, h.internalFormat, h.width, h.height, h.border, h.format, h.type,
                         pixels);
  return next;
}

extern "C" void APIENTRY __gllc_TexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width,
                                              GLenum format, GLenum type, const GLvoid *pixels) {
  __GL_SETUP();
  recordTexImage(gc, LIST_OP_TexSubImage1D, __glExecTexSubImage1D,
                 {target, level, 0, xoffset, 0, width, 1, 0, format, type, -1}, pixels);
}

const GLubyte *__glExecTexSubImage1D(const GLubyte *data) {
  __GL_SETUP();
  TexImageHead h;
  const GLvoid *pixels;
  const GLubyte *next = readImage(data, &h, &pixels);
  __glTexSubImage1DFromList(gc, h.target, h.level, h.xoffset, h.width, h.format, h.type, pixels);
  return next;
}

extern "C" void APIENTRY __gllc_TexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                              GLsizei width, GLsizei height, GLenum format, GLenum type,
                                              const GLvoid *pixels) {
  __GL_SETUP();
  recordTexImage(gc, LIST_OP_TexSubImage2D, __glExecTexSubImage2D,
                 {target, level, 0, xoffset, yoffset, width, height, 0, format, type, -1}, pixels);
}

const GLubyte *__glExecTexSubImage2D(const GLubyte *data) {
  __GL_SETUP();
  TexImageHead h;
  const GLvoid *pixels;
  const GLubyte *next = readImage(data, &h, &pixels);
  __glTexSubImage2DFromList(gc, h.target, h.level, h.xoffset, h.yoffset, h.width, h.height, h.format, h.type,
                            pixels);
  return next;
}

// The colour-table commands check all their arguments when recorded; their executors load.
extern "C" void APIENTRY __gllc_ColorTableEXT(GLenum target, GLenum internalformat, GLsizei width, GLenum format,
                                              GLenum type, const GLvoid *table) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  __glValidateIfNeeded(gc);
  const GLenum error = __glCheckColorTableArgs(gc, target, internalformat, width, format, type);
  if (error == GL_TABLE_TOO_LARGE_EXT && isProxyTarget(target)) {
    width = 0;  // the proxy answers that nothing fits, as the immediate call does
  } else if (error) {
    __glListRecordError(gc, error);
    return;
  }
  recordImage(gc, LIST_OP_ColorTableEXT, __glExecColorTableEXT,
              {target, 0, (GLint)internalformat, 0, 0, width, 1, 0, format, type, -1}, table);
}

const GLubyte *__glExecColorTableEXT(const GLubyte *data) {
  __GL_SETUP();
  TexImageHead h;
  const GLvoid *table;
  const GLubyte *next = readImage(data, &h, &table);
  __glColorTableFromList(gc, h.target, (GLenum)h.internalFormat, h.width, h.format, h.type, table);
  return next;
}

extern "C" void APIENTRY __gllc_ColorSubTableEXT(GLenum target, GLsizei start, GLsizei count, GLenum format,
                                                 GLenum type, const GLvoid *table) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  __glValidateIfNeeded(gc);
  const GLenum error = __glCheckColorSubTableArgs(gc, target, start, count, format, type);
  if (error) {
    __glListRecordError(gc, error);
    return;
  }
  recordImage(gc, LIST_OP_ColorSubTableEXT, __glExecColorSubTableEXT,
              {target, 0, start, 0, 0, count, 1, 0, format, type, -1}, table);
}

const GLubyte *__glExecColorSubTableEXT(const GLubyte *data) {
  __GL_SETUP();
  TexImageHead h;
  const GLvoid *table;
  const GLubyte *next = readImage(data, &h, &table);
  __glColorSubTableFromList(gc, h.target, h.internalFormat, h.width, h.format, h.type, table);
  return next;
}
