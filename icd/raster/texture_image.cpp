// glTexImage1D/2D and glTexSubImage1D/2D (also as the display-list executors run them), the
// pixel-transfer sides that describe a level, and the stores into a level.
#include <string.h>

#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/state_util.h"
#include "frame/validate.h"
#include "hw/hw_texture.h"
#include "pixel/pixel_format.h"
#include "pixel/span_chain.h"
#include "raster/texture_image.h"

namespace {

// Carries client images into texture levels, whole or in part, and describes levels and client
// memory as the two sides of a pixel transfer. The entry points and the display-list forms both
// funnel into texImage or texSubImage and differ only in the packed flag. From there a command
// validates pixel state, checks its arguments, fills a zeroed PixelSpanInfo with source and
// destination, computes both addresses and then stores. The addresses come last because they
// depend on the skips and formats set before them. Afterwards the state derived from the level,
// such as completeness or the frame-buffer-format copy, is brought up to date.
typedef void (*ConvertProc)(GlContext *, PixelSpanInfo *, GLubyte);
typedef void (*ReadToTextureProc)(GlContext *, TextureObject *, PixelSpanInfo *);

// One side of a transfer as a level: rows of `width` texels, aligned to the format's element.
void levelSide(PixelSpanInfo *info, PixelImageDesc *d, const TextureObject *tex, const TextureLevel *l) {
  const TexelFormat *tf = l->texelFormat;
  d->format = tf->transferFormat;
  d->type = tf->transferType;
  d->pixels = l->buffer;
  d->swapBytes = 0;
  d->lsbFirst = 1;
  d->skipPixels = 0;
  // A 1D level is allocated 2 * border + 1 rows high and its image belongs in the middle one: with
  // border 1 that is row 1 of 0 to 2.
  d->skipRows = tex->dimension == 1 ? l->border : 0;
  // The level's width already counts the border texels, so it is the full row stride.
  d->rowLength = l->width;
  d->alignment = tf->elementSize;
  info->baseFormat = l->baseFormat;
}

void texImage(GlContext *gc, GLint dimension, GLenum target, GLint level, GLint internalFormat, GLsizei width,
              GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid *pixels, GLubyte packed) {
  if (__glInsideBegin(gc)) return;
  __glValidateTexPixelState(gc);
  TextureObject *tex =
      dimension == 1
          ? __glCheckTexImage1D(gc, target, level, (GLenum)internalFormat, width, border, format, type)
          : __glCheckTexImage2D(gc, target, level, (GLenum)internalFormat, width, height, border, format, type);
  if (!tex) return;
  // The name space and one binding account for two references; a higher count means something else
  // holds the object too, so its level must not be reallocated.
  if (tex->refcount > 2) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // Gives 1 without a border and 3 with one. It serves as the depth in both cases and as the
  // height in 1D, so taking the border off again in __glIsTextureComplete leaves 1.
  const GLint rows = 2 * border + 1;
  void *buffer = dimension == 1
                     ? tex->allocLevel(gc, tex, level, (GLenum)internalFormat, width, rows, rows, border, 1)
                     : tex->allocLevel(gc, tex, level, (GLenum)internalFormat, width, height, rows, border, 2);
  // A null buffer, as proxy objects give, skips both the store and the chip's layout, but the
  // texture is still marked changed below.
  if (pixels && buffer) {
    PixelSpanInfo info;
    memset(&info, 0, sizeof info);
    // A 1D image is transferred as a single row, even when the level has border rows around it.
    __glSetupTexImageSource(gc, &info, width, dimension == 1 ? 1 : height, 1, format, type, pixels, packed);
    __glSetupTexLevelDest(gc, &info, tex, level);
    if (__glPxInitUnpackAddress(gc, &info) && __glPxInitPackAddress(gc, &info))
      tex->storeImage(gc, &info, tex, level);
  } else if (buffer) {
    // No texels, but a new size: the chip's memory layout must follow it before the level is
    // filled by a sub-image or a copy.
    __glHwTexLevelDefined(gc, tex, level);
  }
  // Makes __glIsTextureComplete work out its answer again, since the level's size or format may
  // differ now.
  tex->changed = 1;
  __glMarkDirty(gc, DIRTY_TEXTURE);
}

void texSubImage(GlContext *gc, GLint dimension, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                 GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid *pixels, GLubyte packed) {
  if (__glInsideBegin(gc)) return;
  __glValidateTexPixelState(gc);
  TextureObject *tex =
      dimension == 1 ? __glCheckTexSubImage1D(gc, target, level, xoffset, width, format, type)
                     : __glCheckTexSubImage2D(gc, target, level, xoffset, yoffset, width, height, format, type);
  if (!tex) return;
  // With these values the destination row becomes the border width, the same middle row that
  // levelSide picks for a 1D level.
  if (dimension == 1) yoffset = 0, height = 1;
  // Comes after the argument checks, so an empty update still records its errors.
  if (width == 0 || height == 0 || !pixels) return;
  PixelSpanInfo info;
  memset(&info, 0, sizeof info);
  __glSetupTexImageSource(gc, &info, width, height, 1, format, type, pixels, packed);
  __glSetupTexSubLevelDest(gc, &info, tex, level, xoffset, yoffset, 0);
  if (!__glPxInitUnpackAddress(gc, &info) || !__glPxInitPackAddress(gc, &info)) return;
  // The texels must be in the level before the steps below. The changed flag stays as it is,
  // because a sub-image alters neither sizes nor formats, which completeness rests on.
  __glStoreTexImage(gc, &info, tex, level);
  // The rectangle is passed as corners with the far ones exclusive: offset 4 and width 8 give 4
  // and 12.
  if (tex->levels[0]->border == 0) __glHwTexSubImage(gc, tex, level, xoffset, yoffset, xoffset + width, yoffset + height);
  TextureLevel *l = tex->levels[level];
  // The copy is indexed over the whole level, border included, so offsets are shifted by the
  // border. Only the rectangle just stored is converted again.
  if (dimension == 2 && l->fbCopy)
    __glConvertLevelToFramebufferFormat(gc, l, xoffset + l->border, yoffset + l->border, width, height);
}

}  // namespace

// Does nothing unless pixel state is pending. It sets beginMode to outside without looking at it,
// so a caller must already have ruled out being between glBegin and glEnd, as texImage and
// texSubImage do.
void __glValidateTexPixelState(GlContext *gc) {
  if (!(gc->dirtyMask & DIRTY_PIXEL)) return;
  gc->procs.validate(gc);
  gc->beginMode = BEGIN_MODE_OUTSIDE;
}

void __glSetupTexImageSource(GlContext *gc, PixelSpanInfo *info, GLint width, GLint height, GLint depth,
                             GLenum format, GLenum type, const void *pixels, GLubyte packed) {
  __glPxInitTexImageInfo(gc, info, width, height, depth, format, type, pixels, packed);
}

void __glSetupTexLevelDest(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level) {
  (void)gc;
  // A full image brings its own border texels, so the destination starts at column 0 of the level.
  levelSide(info, &info->dst, tex, tex->levels[level]);
}

void __glSetupTexSubLevelDest(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level, GLint xoffset,
                              GLint yoffset, GLint) {
  const TextureLevel *l = tex->levels[level];
  __glSetupTexLevelDest(gc, info, tex, level);
  // Offsets count from the first texel inside the border, so -1 with border 1 gives skip 0, the
  // border column itself. Both skips replace those levelSide has just set and must be written
  // after it.
  info->dst.skipPixels = l->border + xoffset;
  info->dst.skipRows = l->border + yoffset;
}

// A level is read back in its base format's own components (GL 1.1 Table 6.1: luminance and
// intensity as red, luminance-alpha as red and alpha), whatever its storage holds: the 16-bit
// storage of levels without border keeps luminance in all three colours and intensity in all four
// components, which read as they stand would come back as grey, or with the intensity as alpha.
void __glSetupTexLevelSource(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level) {
  (void)gc;
  const TextureLevel *l = tex->levels[level];
  levelSide(info, &info->src, tex, l);
  // Must follow levelSide, which sets the storage's transfer format. Only the format is replaced;
  // type, row length and alignment still describe the memory as it is laid out.
  switch (l->baseFormat) {
    case GL_LUMINANCE:
    case GL_INTENSITY: info->src.format = GL_RED; break;
    case GL_LUMINANCE_ALPHA: info->src.format = PX_FORMAT_LUM_ALPHA_STORAGE; break;
    default: break;
  }
}

void __glSetupTexImageDest(GlContext *gc, PixelSpanInfo *info, GLint width, GLint height, GLint, GLenum format,
                           GLenum type, void *pixels) {
  // Describes client memory as the destination, with pack modes taken from the context. The
  // addresses are not computed here.
  info->width = width;
  info->height = height;
  info->dst.format = format;
  info->dst.type = type;
  info->baseFormat = format;
  info->dst.pixels = pixels;
  info->drawX = 0.0f;
  info->zoomX = 1.0f;
  __glPxLoadPackModes(gc, info);
}

void __glStoreTexImage(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint) {
  ((ConvertProc)(GlAnyProc)gc->procs.convertImage)(gc, info, 1);
  tex->imageStored = 1;
}

void __glStoreTexFromFramebuffer(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint) {
  ((ReadToTextureProc)(GlAnyProc)gc->procs.readToTexture)(gc, tex, info);
  tex->imageStored = 1;
}

void __glTexImage1DFromList(GlContext *gc, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                            GLint border, GLenum format, GLenum type, const GLvoid *pixels) {
  // The final 1 marks the pixels as already unpacked; the API entry points pass 0 so that client
  // memory is read as the application laid it out.
  texImage(gc, 1, target, level, internalFormat, width, 1, border, format, type, pixels, 1);
}

void __glTexImage2DFromList(GlContext *gc, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                            GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid *pixels) {
  texImage(gc, 2, target, level, internalFormat, width, height, border, format, type, pixels, 1);
}

void __glTexSubImage1DFromList(GlContext *gc, GLenum target, GLint level, GLint xoffset, GLsizei width,
                               GLenum format, GLenum type, const GLvoid *pixels) {
  texSubImage(gc, 1, target, level, xoffset, 0, width, 1, format, type, pixels, 1);
}

void __glTexSubImage2DFromList(GlContext *gc, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                               GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid *pixels) {
  texSubImage(gc, 2, target, level, xoffset, yoffset, width, height, format, type, pixels, 1);
}

extern "C" void APIENTRY glTexImage1D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLint border,
                                      GLenum format, GLenum type, const GLvoid *pixels) {
  // The macro supplies the gc used in the call below.
  __GL_SETUP_NT();
  texImage(gc, 1, target, level, internalformat, width, 1, border, format, type, pixels, 0);
}

extern "C" void APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                      GLsizei height, GLint border, GLenum format, GLenum type,
                                      const GLvoid *pixels) {
  __GL_SETUP_NT();
  texImage(gc, 2, target, level, internalformat, width, height, border, format, type, pixels, 0);
}

extern "C" void APIENTRY glTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                                         GLenum type, const GLvoid *pixels) {
  __GL_SETUP_NT();
  // A 1D update is passed on as one row at yoffset 0.
  texSubImage(gc, 1, target, level, xoffset, 0, width, 1, format, type, pixels, 0);
}

extern "C" void APIENTRY glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                         GLsizei height, GLenum format, GLenum type, const GLvoid *pixels) {
  __GL_SETUP_NT();
  texSubImage(gc, 2, target, level, xoffset, yoffset, width, height, format, type, pixels, 0);
}
