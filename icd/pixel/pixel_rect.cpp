// glDrawPixels, glReadPixels and glCopyPixels: the begin-mode handling, the argument checks and
// the hand-over to the context's rectangle procedures.
#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/pick.h"
#include "frame/state_util.h"
#include "pixel/span_info.h"
#include "vertex/feedback.h"

namespace {

// Takes the pixel rectangle calls from the API to the procedures installed in the context. Each
// entry point refuses to run between begin and end, then validates the context, which may send the
// call back through the dispatch table, then checks its arguments, and last calls through
// gc->procs. Drawing and copying also need a valid raster position and follow the render mode,
// while reading does neither. The casts must match the signatures of the installed procedures,
// since these typedefs are the compiler's sole knowledge of them.
typedef void (*DrawPixelsProc)(GlContext *, GLsizei, GLsizei, GLenum, GLenum, const GLvoid *, GLboolean);
typedef void (*ReadPixelsProc)(GlContext *, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid *);
typedef void (*CopyPixelsProc)(GlContext *, GLint, GLint, GLsizei, GLsizei, GLenum);

// Index, stencil and depth formats are absent because both callers handle them in their own cases
// first.
bool isColorFormat(GLenum format) {
  switch (format) {
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_RGB:
    case GL_RGBA:
    case GL_LUMINANCE:
    case GL_LUMINANCE_ALPHA:
    case GL_ABGR_EXT:
    case GL_BGR_EXT:
    case GL_BGRA_EXT:
      return true;
    default:
      return false;
  }
}

// Lets a check record its error and fail in one return statement, so a refused call records one
// error from these checks.
GLboolean refuse(GLenum error) {
  __glSetError(error);
  return GL_FALSE;
}

// The type check shared by drawing and reading, after the format passed.
bool checkType(GLenum format, GLenum type, bool indexFormat) {
  // A known packed type paired with the wrong format is GL_INVALID_OPERATION, while an unknown
  // type is GL_INVALID_ENUM. So 3_3_2 with GL_RGBA gives the former. The driver's own storage
  // types reach the default, so a client cannot pass them.
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
      return true;
    case GL_BITMAP:
      // A bitmap carries one bit per pixel, which can only stand for a colour or stencil index.
      if (indexFormat) return true;
      return refuse(GL_INVALID_ENUM);
    case GL_UNSIGNED_BYTE_3_3_2_EXT:
      if (format == GL_RGB || format == GL_BGR_EXT) return true;
      return refuse(GL_INVALID_OPERATION);
    case GL_UNSIGNED_SHORT_4_4_4_4_EXT:
    case GL_UNSIGNED_SHORT_5_5_5_1_EXT:
    case GL_UNSIGNED_INT_8_8_8_8_EXT:
    case GL_UNSIGNED_INT_10_10_10_2_EXT:
      if (format == GL_RGBA || format == GL_ABGR_EXT || format == GL_BGRA_EXT) return true;
      return refuse(GL_INVALID_OPERATION);
    default:
      return refuse(GL_INVALID_ENUM);
  }
}

}  // namespace

// The checks run in the order size, format, visual, type, and the first failure decides the error.
// Zero sizes pass.
GLboolean __glPxCheckDrawArgs(GlContext *gc, GLsizei width, GLsizei height, GLenum format, GLenum type) {
  if (width < 0 || height < 0) return refuse(GL_INVALID_VALUE);
  bool indexFormat = false;
  switch (format) {
    case GL_STENCIL_INDEX:
      if (!gc->visual.haveStencil) return refuse(GL_INVALID_OPERATION);
      indexFormat = true;
      break;
    case GL_COLOR_INDEX:
      indexFormat = true;
      break;
    case GL_DEPTH_COMPONENT:
      break;
    default:
      if (!isColorFormat(format)) return refuse(GL_INVALID_ENUM);
      // Colour components cannot go into a colour-index buffer, but the reverse is accepted:
      // GL_COLOR_INDEX above passes in an RGBA visual too.
      if (!gc->visual.rgbaMode) return refuse(GL_INVALID_OPERATION);
      break;
  }
  return checkType(format, type, indexFormat);
}

GLboolean __glPxCheckReadArgs(GlContext *gc, GLsizei width, GLsizei height, GLenum format, GLenum type) {
  if (width < 0 || height < 0) return refuse(GL_INVALID_VALUE);
  bool indexFormat = false;
  switch (format) {
    case GL_COLOR_INDEX:
      // The opposite of drawing: indices cannot be read from an RGBA buffer, whereas colour
      // formats are accepted below for either kind of visual.
      if (gc->visual.rgbaMode) return refuse(GL_INVALID_OPERATION);
      indexFormat = true;
      break;
    case GL_STENCIL_INDEX:
      if (!gc->visual.haveStencil) return refuse(GL_INVALID_OPERATION);
      indexFormat = true;
      break;
    case GL_DEPTH_COMPONENT:
      // Reading needs a depth buffer as its source; the drawing check lets depth through without
      // one.
      if (!gc->visual.haveDepth) return refuse(GL_INVALID_OPERATION);
      break;
    default:
      if (!isColorFormat(format)) return refuse(GL_INVALID_ENUM);
      break;
  }
  return checkType(format, type, indexFormat);
}

extern "C" void APIENTRY glDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type,
                                      const GLvoid *pixels) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  // The call is issued again through the dispatch table with the same arguments, and the return
  // keeps it from being carried out twice.
  if (__glValidateForReentry(gc)) {
    __GL_CALL(&gc->dispatch, DrawPixels)(width, height, format, type, pixels);
    return;
  }
  __glPxDrawPixelsChecked(gc, width, height, format, type, pixels, GL_FALSE);
}

void __glPxDrawPixelsChecked(GlContext *gc, GLsizei width, GLsizei height, GLenum format, GLenum type,
                             const GLvoid *pixels, GLboolean packed) {
  // Argument errors come first, so they are reported even when the raster position is invalid or
  // the render mode draws nothing.
  if (!__glPxCheckDrawArgs(gc, width, height, format, type)) return;
  // An invalid raster position drops the image without an error.
  if (!gc->current.rasterPosValid) return;
  // Selection mode matches neither branch, so the call ends there with no output.
  if (gc->renderMode == GL_FEEDBACK) {
    __glFeedbackDrawPixels(gc, &gc->current.rasterPos);
  } else if (gc->renderMode == GL_RENDER) {
    ((DrawPixelsProc)(GlAnyProc)gc->procs.drawPixels)(gc, width, height, format, type, pixels, packed);
  }
}

extern "C" void APIENTRY glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                                      GLenum type, GLvoid *pixels) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  if (__glValidateForReentry(gc)) {
    __GL_CALL(&gc->dispatch, ReadPixels)(x, y, width, height, format, type, pixels);
    return;
  }
  if (!__glPxCheckReadArgs(gc, width, height, format, type)) return;
  ((ReadPixelsProc)(GlAnyProc)gc->procs.readPixels)(gc, x, y, width, height, format, type, pixels);
}

extern "C" void APIENTRY glCopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  if (__glValidateForReentry(gc)) {
    __GL_CALL(&gc->dispatch, CopyPixels)(x, y, width, height, type);
    return;
  }
  if (width < 0 || height < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLenum format;
  // The procedure takes a format, not a buffer name, so the type is translated here; GL_COLOR
  // becomes whichever colour format the visual stores.
  switch (type) {
    case GL_COLOR:
      format = gc->visual.rgbaMode ? GL_RGBA : GL_COLOR_INDEX;
      break;
    case GL_DEPTH:
      // The framebuffer is the source as well as the target, so a missing depth or stencil buffer
      // is an error here.
      if (!gc->visual.haveDepth) {
        __glSetError(GL_INVALID_OPERATION);
        return;
      }
      format = GL_DEPTH_COMPONENT;
      break;
    case GL_STENCIL:
      if (!gc->visual.haveStencil) {
        __glSetError(GL_INVALID_OPERATION);
        return;
      }
      format = GL_STENCIL_INDEX;
      break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  if (!gc->current.rasterPosValid) return;
  if (gc->renderMode == GL_FEEDBACK) {
    __glFeedbackCopyPixels(gc, &gc->current.rasterPos);
  } else if (gc->renderMode == GL_RENDER) {
    ((CopyPixelsProc)(GlAnyProc)gc->procs.copyPixels)(gc, x, y, width, height, format);
  }
}
