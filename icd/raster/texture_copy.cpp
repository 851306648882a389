// glCopyTexImage1D/2D and glCopyTexSubImage1D/2D: frame-buffer rectangles into a level, read the
// way glReadPixels reads them and converted into the level's storage format.
#include <string.h>

#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/state_util.h"
#include "frame/validate.h"
#include "hw/hw_texture.h"
#include "pixel/pixel_format.h"
#include "raster/texture_image.h"

namespace {

// The read rectangle clipped against the window, then the addresses of both sides (the clip adds
// to the level's skips). False when nothing of the rectangle is inside the window.
bool prepareRead(GlContext *gc, PixelSpanInfo *info) {
  if (!__glPxClipReadRect(gc, info) || info->width <= 0 || info->height <= 0) return false;
  return __glPxInitUnpackAddress(gc, info) && __glPxInitPackAddress(gc, info);
}

void copyTexImage(GlContext *gc, GLint dimension, GLenum target, GLint level, GLenum internalFormat, GLint x,
                  GLint y, GLsizei width, GLsizei height, GLint border) {
  if (__glInsideBegin(gc)) return;
  // Not only pending pixel state: the read below locks the drawable, which any pending change
  // refuses. Validating before the level is allocated also keeps the frame-buffer-format copy
  // of the texture from being made of the level before its texels arrive.
  __glValidateBeforeRead(gc);
  TextureObject *tex =
      __glCheckCopyTexImageArgs(gc, target, level, internalFormat, x, y, width, height, border, dimension);
  if (!tex) return;
  if (tex->refcount > 2) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const GLint rows = 2 * border + 1;
  void *buffer = tex->allocLevel(gc, tex, level, internalFormat, width, dimension == 1 ? rows : height, rows, border,
                                 dimension);
  if (buffer) {
    PixelSpanInfo info;
    memset(&info, 0, sizeof info);
    __glPxInitCopyTexInfo(gc, &info, x, y, width, dimension == 1 ? 1 : height);
    __glSetupTexLevelDest(gc, &info, tex, level);
    if (prepareRead(gc, &info)) tex->copyFromFramebuffer(gc, &info, tex, level);
  }
  tex->changed = 1;
  __glMarkDirty(gc, DIRTY_TEXTURE);
}

void copyTexSubImage(GlContext *gc, GLint dimension, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                     GLint x, GLint y, GLsizei width, GLsizei height) {
  if (__glInsideBegin(gc)) return;
  // Not only pending pixel state: the read below locks the drawable, which any pending change
  // refuses. Validating before the level is allocated also keeps the frame-buffer-format copy
  // of the texture from being made of the level before its texels arrive.
  __glValidateBeforeRead(gc);
  TextureObject *tex = __glCheckCopyTexSubImage(gc, target, level, xoffset, yoffset, width, height, dimension);
  if (!tex) return;
  if (tex->refcount > 2) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  PixelSpanInfo info;
  memset(&info, 0, sizeof info);
  __glPxInitCopyTexInfo(gc, &info, x, y, width, height);
  __glSetupTexSubLevelDest(gc, &info, tex, level, xoffset, yoffset, 0);
  if (!prepareRead(gc, &info)) return;
  __glStoreTexFromFramebuffer(gc, &info, tex, level);
  if (tex->levels[0]->border == 0) __glHwTexSubImage(gc, tex, level, xoffset, yoffset, xoffset + width, yoffset + height);
  TextureLevel *l = tex->levels[level];
  if (dimension == 2 && l->fbCopy)
    __glConvertLevelToFramebufferFormat(gc, l, xoffset + l->border, yoffset + l->border, width, height);
}

}  // namespace

extern "C" void APIENTRY glCopyTexImage1D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y,
                                          GLsizei width, GLint border) {
  __GL_SETUP_NT();
  copyTexImage(gc, 1, target, level, internalformat, x, y, width, 1, border);
}

extern "C" void APIENTRY glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y,
                                          GLsizei width, GLsizei height, GLint border) {
  __GL_SETUP_NT();
  copyTexImage(gc, 2, target, level, internalformat, x, y, width, height, border);
}

extern "C" void APIENTRY glCopyTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLint x, GLint y,
                                             GLsizei width) {
  __GL_SETUP_NT();
  copyTexSubImage(gc, 1, target, level, xoffset, 0, x, y, width, 1);
}

extern "C" void APIENTRY glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x,
                                             GLint y, GLsizei width, GLsizei height) {
  __GL_SETUP_NT();
  copyTexSubImage(gc, 2, target, level, xoffset, yoffset, x, y, width, height);
}
