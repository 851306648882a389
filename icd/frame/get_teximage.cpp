// glGetTexImage: a level packed into client memory through the context's read-back conversion,
// with the pack modes and the pixel transfer.
#include <string.h>

#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/state_util.h"
#include "pixel/pixel_format.h"
#include "raster/texture_image.h"

namespace {

// The context keeps this procedure untyped, and the cast at the end of glGetTexImage gives it this
// signature, so the installed converters must match it.
typedef void (*ConvertFromTextureProc)(GlContext *, TextureObject *, PixelSpanInfo *, GLubyte);

bool isReadFormat(GLenum format) {
  // The enumerants from GL_RED to GL_LUMINANCE_ALPHA are consecutive, so one range test takes them
  // all; GL_COLOR_INDEX and GL_DEPTH_COMPONENT lie just below and are refused.
  return (format >= GL_RED && format <= GL_LUMINANCE_ALPHA) || format == GL_ABGR_EXT || format == GL_BGR_EXT ||
         format == GL_BGRA_EXT;
}

}  // namespace

extern "C" void APIENTRY glGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, GLvoid *pixels) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  TextureObject *tex = nullptr;
  if (target == GL_TEXTURE_1D || target == GL_TEXTURE_2D)
    tex = __glLookupBoundTexture(gc, (GLint)gc->current.currentTexUnit, target);
  // A target other than 1D or 2D never reaches the lookup, so it ends here with the same error as
  // a failed lookup.
  if (!tex) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const GLint lv = level;
  if (lv < 0 || lv >= gc->limits.maxTextureLevels) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!isReadFormat(format)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (type == GL_BITMAP) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (!__glCheckTexImageType(format, type)) return;
  __glValidateTexPixelState(gc);
  const TextureLevel *l = tex->levels[lv];
  const GLint width = l->width;
  // A 1D level's stored height counts the border on both sides: height 3 with border 1 gives one
  // row.
  const GLint height = tex->dimension == 1 ? l->height - 2 * l->border : l->height;
  // An empty level or a null destination is no error; nothing is written.
  if (width <= 0 || height <= 0 || !l->buffer || !pixels) return;
  PixelSpanInfo info;
  memset(&info, 0, sizeof info);
  __glSetupTexLevelSource(gc, &info, tex, lv);
  __glSetupTexImageDest(gc, &info, width, height, 1, format, type, pixels);
  if (!__glPxInitUnpackAddress(gc, &info) || !__glPxInitPackAddress(gc, &info)) return;
  ((ConvertFromTextureProc)(GlAnyProc)gc->procs.convertImageFromTexture)(gc, tex, &info, 1);
}
