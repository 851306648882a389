// The hardware layer's level procedures of 1D and 2D texture objects: its 16-bit storage formats
// for levels without border, level allocation, the layout of the chip's copy that every store of
// a level without border validates, and the sub-image update of a resident copy.
#include "hw/hw_context.h"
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
  // Luminance is drawn from the alpha channel while the alpha-4 blending is active.
  const HwChannelState *state = __glHwTextureChannel(gc);
  if (tf && base == GL_LUMINANCE && state && state->alpha4Active) tf = &__glHwTexelFormatA4;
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

// Only images without border go to the chip.
static bool ForTheChip(GlContext *gc, const TextureObject *tex) {
  return tex->levels[0]->border == 0 && __glHwTextureChannel(gc);
}

void __glHwStoreTexImage(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level) {
  __glStoreTexImage(gc, info, tex, level);
  if (ForTheChip(gc, tex)) __glHwValidateTexture(gc, tex, level, 1);
}

void __glHwCopyTexFromFramebuffer(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level) {
  __glStoreTexFromFramebuffer(gc, info, tex, level);
  if (ForTheChip(gc, tex)) __glHwValidateTexture(gc, tex, level, 1);
}

void __glHwTexLevelDefined(GlContext *gc, TextureObject *tex, GLint level) {
  if (tex->hwMemory && ForTheChip(gc, tex)) __glHwValidateTexture(gc, tex, level, 1);
}

GLuint __glHwValidateTexture(GlContext *gc, TextureObject *tex, GLint n, GLint) {
  HwChannelState *state = __glHwTextureChannel(gc);
  HwTexMemory *record = tex->hwMemory;
  const TextureLevel *level = tex->levels[n];
  const GLint a = level->log2Width, c = level->log2Height;
  if (!(record->flags & TEX_LAYOUT_PENDING) && n == 0 && (a > c ? a : c) != record->log2Top)
    __glHwUnloadTexture(gc, tex);
  record = tex->hwMemory;
  // The new image goes up at the next use.
  if (record->flags & TEX_RESIDENT) {
    __glHwLruUnlink(state, record);
    __glHwFreeTexMemory(state, record);
  }
  const bool pending = (record->flags & TEX_LAYOUT_PENDING) != 0;
  if (!pending && record->log2Top - record->log2Bottom >= n) return 1;
  if (n > 0 && a < 2 && c < 2) return 1;  // held by the 4 x 4 level
  if (pending) record->flags &= (GLubyte)~TEX_NO_VIDMEM;
  if (a - c >= 4 || c - a >= 4) record->flags |= TEX_NO_VIDMEM;
  GLint m = a > c ? a : c;
  if (m < 2) m = 2;
  if (n == 0 && (1u << m) < state->vidMemMinTexWidth) record->flags |= TEX_NO_VIDMEM;
  if (pending) {
    record->log2Top = record->log2Bottom = (GLubyte)m;
    __glHwSetCoordScale(record, m);
  } else if (m < record->log2Bottom) {
    record->log2Bottom = (GLubyte)m;
  }
  record->flags &= (GLubyte)~TEX_LAYOUT_PENDING;
  if (m == 2) __glHwMakeResident(gc, tex);
  return 1;
}
