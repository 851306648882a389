// Argument checks of the texture-image commands. Each check records the first error it meets and
// answers null (or false); the order of the tests decides which error an application sees.
#include "frame/context.h"
#include "frame/state_util.h"
#include "raster/texture_image.h"

namespace {

// Hands back GL_FALSE so that a failing check can record its error and leave in one return
// statement; the bool helpers below rely on its conversion to false.
GLboolean refuse(GLenum error) {
  __glSetError(error);
  return GL_FALSE;
}


// Tests ranges of enum values, so it depends on GL numbering the formats of each group
// consecutively. The values 1 to 4 are the old component counts, and GL_R3_G3_B2 lies outside the
// ranges and needs its own test. Colour-index internal formats do not pass.
bool isInternalFormat(GLenum f) {
  return (f >= 1 && f <= 4) || (f >= GL_ALPHA && f <= GL_LUMINANCE_ALPHA) || f == GL_R3_G3_B2 ||
         (f >= GL_ALPHA4 && f <= GL_INTENSITY16) || (f >= GL_RGB4 && f <= GL_RGBA16);
}

// The bound object of the active unit for target, of the call's dimension.
TextureObject *boundObject(GlContext *gc, GLenum target, GLint dimension, bool allowProxy) {
  TextureObject *tex = __glLookupBoundTexture(gc, (GLint)gc->current.currentTexUnit, target);
  const bool proxy = target == GL_PROXY_TEXTURE_1D || target == GL_PROXY_TEXTURE_2D;
  // The null test must come first, since the dimension is read from the object. A real target of
  // the wrong dimension, such as GL_TEXTURE_2D in a 1D call, is reported as GL_INVALID_ENUM just
  // like an unknown one.
  if (!tex || (proxy && !allowProxy) || tex->dimension != dimension) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  return tex;
}

// Type, then format (the type test looks at the format for the packed types).
bool checkTypeAndFormat(GLenum format, GLenum type) {
  // With GL_UNSIGNED_INT_8_8_8_8_EXT an unknown format is already refused here with
  // GL_INVALID_OPERATION; with GL_FLOAT the same format gets past this line and ends as
  // GL_INVALID_ENUM on the next.
  if (!__glCheckTexImageType(format, type)) return false;
  if (!__glIsTexImageFormat(format)) return refuse(GL_INVALID_ENUM);
  return true;
}

// Callers index tex->levels with the level afterwards, so this has to succeed before any of them
// reads a level.
bool checkLevel(GlContext *gc, GLint level) {
  if (level < 0 || level >= gc->limits.maxTextureLevels) return refuse(GL_INVALID_VALUE);
  return true;
}

}  // namespace

// GL_STENCIL_INDEX and GL_DEPTH_COMPONENT are numbered between GL_COLOR_INDEX and GL_RED, which is
// why GL_COLOR_INDEX is compared on its own instead of widening the range.
bool __glIsTexImageFormat(GLenum format) {
  return format == GL_COLOR_INDEX || (format >= GL_RED && format <= GL_LUMINANCE_ALPHA) || format == GL_ABGR_EXT ||
         format == GL_BGR_EXT || format == GL_BGRA_EXT;
}

// Only works out the error and records nothing, so it can be asked without touching the GL error
// state; __glCheckTexImageType is the form that records.
GLenum __glTexImageTypeError(GLenum format, GLenum type) {
  // The plain types go with any format value, even an unknown one; rejecting that is left to
  // __glIsTexImageFormat.
  if (type >= GL_BYTE && type <= GL_FLOAT) return GL_NO_ERROR;
  switch (type) {
    case GL_BITMAP:
      return format == GL_COLOR_INDEX ? GL_NO_ERROR : GL_INVALID_ENUM;
    case GL_UNSIGNED_BYTE_3_3_2_EXT:
      // A packed type fixes the number of components: three here, four in the group below. A known
      // type with an unfitting format is GL_INVALID_OPERATION, unlike GL_BITMAP above.
      return (format == GL_RGB || format == GL_BGR_EXT) ? GL_NO_ERROR : GL_INVALID_OPERATION;
    case GL_UNSIGNED_SHORT_4_4_4_4_EXT:
    case GL_UNSIGNED_SHORT_5_5_5_1_EXT:
    case GL_UNSIGNED_INT_8_8_8_8_EXT:
    case GL_UNSIGNED_INT_10_10_10_2_EXT:
      return (format == GL_RGBA || format == GL_ABGR_EXT || format == GL_BGRA_EXT) ? GL_NO_ERROR
                                                                                   : GL_INVALID_OPERATION;
    default:
      return GL_INVALID_ENUM;
  }
}

GLboolean __glCheckTexImageType(GLenum format, GLenum type) {
  const GLenum error = __glTexImageTypeError(format, type);
  return error == GL_NO_ERROR ? GL_TRUE : refuse(error);
}

// Tests target, type, format, level, internal format and border, in that order. Sizes are left to
// the callers, because how many there are depends on the dimension. Proxy targets are accepted, so
// the result may be a proxy object.
TextureObject *__glCheckTexImageArgs(GlContext *gc, GLenum target, GLint level, GLenum internalFormat,
                                     GLint border, GLenum format, GLenum type, GLint dimension) {
  TextureObject *tex = boundObject(gc, target, dimension, true);
  if (!tex) return nullptr;
  if (!checkTypeAndFormat(format, type) || !checkLevel(gc, level)) return nullptr;
  if (!isInternalFormat(internalFormat)) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  if (border != 0 && border != 1) {
    __glSetError(GL_INVALID_VALUE);
    return nullptr;
  }
  return tex;
}

// The size without its border must be zero or a power of two. With border 1, 66 gives 64, and 64 &
// 63 is 0, so it passes; 65 gives 63, and 63 & 62 is 62, so it is refused. Size 0 passes without a
// border, but with border 1 it gives -2 and fails.
GLboolean __glCheckTexSize(GlContext *, GLint size, GLint border) {
  const GLint s = size - 2 * border;
  if (s < 0 || (s & (s - 1)) != 0) return refuse(GL_INVALID_VALUE);
  return GL_TRUE;
}

TextureObject *__glCheckTexImage1D(GlContext *gc, GLenum target, GLint level, GLenum internalFormat, GLint width,
                                   GLint border, GLenum format, GLenum type) {
  TextureObject *tex = __glCheckTexImageArgs(gc, target, level, internalFormat, border, format, type, 1);
  if (!tex || !__glCheckTexSize(gc, width, border)) return nullptr;
  return tex;
}

TextureObject *__glCheckTexImage2D(GlContext *gc, GLenum target, GLint level, GLenum internalFormat, GLint width,
                                   GLint height, GLint border, GLenum format, GLenum type) {
  TextureObject *tex = __glCheckTexImageArgs(gc, target, level, internalFormat, border, format, type, 2);
  // The short circuit stops at the first failure, so a bad width is reported without looking at
  // the height.
  if (!tex || !__glCheckTexSize(gc, width, border) || !__glCheckTexSize(gc, height, border)) return nullptr;
  return tex;
}

// GL_RGBA with GL_FLOAT is a pair that passes the type and format tests, so the shared check can
// only fail on the target, level, internal format or border. The two unnamed arguments play no
// part in the result.
TextureObject *__glCheckCopyTexImageArgs(GlContext *gc, GLenum target, GLint level, GLenum internalFormat, GLint,
                                         GLint, GLint width, GLint height, GLint border, GLint dimension) {
  // The generic error comes first; the first recorded error is the one that stays.
  TextureObject *tex = __glCheckTexImageArgs(gc, target, level, internalFormat, border, GL_RGBA, GL_FLOAT, dimension);
  // Runs even when tex is null. The component counts 1 to 4 and the proxy targets pass the shared
  // check and are refused only here.
  if (target == GL_PROXY_TEXTURE_1D || target == GL_PROXY_TEXTURE_2D || (internalFormat >= 1 && internalFormat <= 4)) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  if (!tex || !__glCheckTexSize(gc, width, border)) return nullptr;
  if (dimension == 2 && !__glCheckTexSize(gc, height, border)) return nullptr;
  return tex;
}

// Shared by the sub-image and copy-sub-image checks. On success the level index is in range and
// the level has a buffer, which the callers depend on when they read tex->levels[level].
TextureObject *__glCheckTexSubImageArgs(GlContext *gc, GLenum target, GLint level, GLenum format, GLenum type,
                                        GLint dimension) {
  TextureObject *tex = boundObject(gc, target, dimension, false);
  if (!tex || !checkTypeAndFormat(format, type) || !checkLevel(gc, level)) return nullptr;
  if (!tex->levels[level]->buffer) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  return tex;
}

// The level size includes both borders and offsets count from the first inner texel, so the valid
// span runs from -b to levelSize - b. For a width of 66 with border 1, offset -1 and size 66 end
// at 65 and pass; offset 0 with size 66 ends at 66 and fails. A size of 0 is allowed.
GLboolean __glCheckTexSubRange(GlContext *, const TextureLevel *level, GLint offset, GLint size, GLint levelSize) {
  const long long b = level->border;
  // The sum is made in 64 bits, so a large offset plus a large size cannot wrap round to a small
  // value and pass.
  if (size < 0 || offset < -b || (long long)offset + size > levelSize - b) return refuse(GL_INVALID_VALUE);
  return GL_TRUE;
}

TextureObject *__glCheckTexSubImage1D(GlContext *gc, GLenum target, GLint level, GLint xoffset, GLint width,
                                      GLenum format, GLenum type) {
  TextureObject *tex = __glCheckTexSubImageArgs(gc, target, level, format, type, 1);
  if (!tex) return nullptr;
  const TextureLevel *l = tex->levels[level];
  return __glCheckTexSubRange(gc, l, xoffset, width, l->width) ? tex : nullptr;
}

TextureObject *__glCheckTexSubImage2D(GlContext *gc, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                      GLint width, GLint height, GLenum format, GLenum type) {
  TextureObject *tex = __glCheckTexSubImageArgs(gc, target, level, format, type, 2);
  if (!tex) return nullptr;
  const TextureLevel *l = tex->levels[level];
  if (!__glCheckTexSubRange(gc, l, xoffset, width, l->width) || !__glCheckTexSubRange(gc, l, yoffset, height, l->height))
    return nullptr;
  return tex;
}

TextureObject *__glCheckCopyTexSubImage(GlContext *gc, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                        GLint width, GLint height, GLint dimension) {
  TextureObject *tex = __glCheckTexSubImageArgs(gc, target, level, GL_RGBA, GL_FLOAT, dimension);
  if (!tex) return nullptr;
  const TextureLevel *l = tex->levels[level];
  if (!__glCheckTexSubRange(gc, l, xoffset, width, l->width)) return nullptr;
  // The 1D form ignores yoffset and height. The last test asks for one slice at offset 0, which
  // holds only if the depth less the border is at least 1.
  if (dimension == 2 &&
      (!__glCheckTexSubRange(gc, l, yoffset, height, l->height) || !__glCheckTexSubRange(gc, l, 0, 1, l->depth)))
    return nullptr;
  return tex;
}
