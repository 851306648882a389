// The hardware layer's level procedures of 1D and 2D texture objects: its 16-bit storage formats
// for levels without border, level allocation, and the stores that would bring the chip's copy up
// to date. Nothing is kept in texture memory until uploads exist, so the follow-ups do nothing yet.
#include "frame/context.h"
#include "hw/hw_texture.h"
#include "raster/texture_image.h"

const TexelFormat *__glHwChooseTexFormat(GLenum internalFormat, GLenum *baseFormat) {
  const TexelFormat *sw = __glLookupTexFormat(internalFormat, baseFormat);
  if (!sw) return nullptr;
  switch (internalFormat) {
    case GL_LUMINANCE6_ALPHA2:
    case GL_LUMINANCE12_ALPHA4:
    case GL_RGB5_A1:
    case GL_RGB10_A2:
      return &__glTexelFormats[TEXEL_ARGB1555];
    default:
      break;
  }
  switch (*baseFormat) {
    case GL_LUMINANCE:
    case GL_RGB:
      return &__glTexelFormats[TEXEL_RGB555];
    case GL_LUMINANCE_ALPHA:
    case GL_RGBA:
    case GL_INTENSITY:
      return &__glTexelFormats[TEXEL_ARGB4444];
    case GL_ALPHA:
      return &__glHwTexelFormatA4;
    default:
      return sw;  // the colour-index formats keep CI8 and CI16
  }
}

void *__glHwTexImageLevel(GlContext *gc, TextureObject *tex, GLint level, GLenum internalFormat, GLint width,
                          GLint height, GLint depth, GLint border, GLint) {
  const long long max = gc->limits.maxTextureSize;
  const long long w0 = (long long)(width - 2 * border) << level, h0 = (long long)(height - 2 * border) << level;
  if (w0 > max || h0 > max) {
    __glSetError(GL_INVALID_VALUE);
    return nullptr;
  }
  tex->levelCount = __glFloorLog2((GLint)(w0 > h0 ? w0 : h0)) + 1;
  GLenum base;
  const TexelFormat *tf =
      border == 1 ? __glLookupTexFormat(internalFormat, &base) : __glHwChooseTexFormat(internalFormat, &base);
  if (!tf) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  TextureLevel *l = tex->levels[level];
  // An image without texels inside its border (width 2 with border 1) is no image.
  const size_t bytes = (size_t)width * (size_t)height * (size_t)tf->bitsPerTexel / 8;
  if (w0 == 0 || h0 == 0 || bytes == 0) {
    __glFreeTexLevelStorage(gc, tex, level);
    return nullptr;
  }
  void *buffer = gc->imports.realloc(gc, l->buffer, bytes);
  if (!buffer) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  l->buffer = buffer;
  if (l->fbCopy) gc->imports.free(gc, l->fbCopy);
  l->fbCopy = nullptr;
  __glFillTexLevel(l, tf, base, internalFormat, width, height, depth, border);
  if (level == 0) {
    GLint m = l->log2Width > l->log2Height ? l->log2Width : l->log2Height;
    tex->maxLevel = m > l->log2Depth ? m : l->log2Depth;
  }
  tex->lastTexelFormat = tf;
  return buffer;
}

void __glHwStoreTexImage(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level) {
  __glStoreTexImage(gc, info, tex, level);
}

void __glHwCopyTexFromFramebuffer(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level) {
  __glStoreTexFromFramebuffer(gc, info, tex, level);
}

void __glHwTexSubImage(GlContext *, TextureObject *, GLint, GLint, GLint, GLint, GLint) {}
