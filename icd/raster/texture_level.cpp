// Storage formats of levels with a border, the filling of a level's fields from its format and
// sizes, and the level allocation of proxy objects.
#include "frame/context.h"
#include "hw/hw_texture.h"
#include "raster/texture_image.h"

// Maps an internal format to its base format and one shared storage entry. The sized variants of a
// base collapse onto the same entry, so GL_LUMINANCE16 is stored as TEXEL_L8 just like
// GL_LUMINANCE or the count 1.
const TexelFormat *__glLookupTexFormat(GLenum f, GLenum *baseFormat) {
  GLenum base;
  GLint index;
  if (f == 1 || f == GL_LUMINANCE || (f >= GL_LUMINANCE4 && f <= GL_LUMINANCE16)) {
    base = GL_LUMINANCE, index = TEXEL_L8;
  } else if (f == 2 || f == GL_LUMINANCE_ALPHA || (f >= GL_LUMINANCE4_ALPHA4 && f <= GL_LUMINANCE16_ALPHA16)) {
    base = GL_LUMINANCE_ALPHA, index = TEXEL_L8A8;
  } else if (f == 3 || f == GL_RGB || f == GL_R3_G3_B2 || (f >= GL_RGB4 && f <= GL_RGB16)) {
    base = GL_RGB, index = TEXEL_RGB888;
  } else if (f == 4 || f == GL_RGBA || (f >= GL_RGBA2 && f <= GL_RGBA16)) {
    base = GL_RGBA, index = TEXEL_RGBA8888;
  } else if (f == GL_ALPHA || (f >= GL_ALPHA4 && f <= GL_ALPHA16)) {
    base = GL_ALPHA, index = TEXEL_A8;
  } else if (f >= GL_INTENSITY && f <= GL_INTENSITY16) {
    base = GL_INTENSITY, index = TEXEL_I8;
  } else if (f >= GL_COLOR_INDEX1_EXT && f <= GL_COLOR_INDEX8_EXT) {
    base = GL_COLOR_INDEX, index = TEXEL_CI8;
  } else if (f == GL_COLOR_INDEX12_EXT || f == GL_COLOR_INDEX16_EXT) {
    base = GL_COLOR_INDEX, index = TEXEL_CI16;
  } else {
    *baseFormat = f;
    // The base format has been set to the unknown value itself, so only the null result tells a
    // caller that the lookup failed.
    return nullptr;
  }
  *baseFormat = base;
  return &__glTexelFormats[index];
}

// Gives 0 for 1 and also for zero or negative input, as the loop never runs. For 64 it halves six
// times and gives 6; for 100 it gives 6 too.
GLint __glFloorLog2(GLint v) {
  GLint n = 0;
  while (v > 1) {
    v >>= 1;
    n++;
  }
  return n;
}

void __glFillTexLevel(TextureLevel *l, const TexelFormat *tf, GLenum baseFormat, GLenum internalFormat,
                      GLint width, GLint height, GLint depth, GLint border) {
  const GLint b2 = 2 * border;
  l->width = width;
  l->height = height;
  l->depth = depth;
  l->texelCount = width * height;
  // The sizes ending in 0 leave out the border: a width of 66 with border 1 gives width0 64 and
  // log2Width 6. The wrap mask and the scaling of coordinates in the samplers work on these inner
  // sizes.
  l->width0 = width - b2;
  l->height0 = height - b2;
  l->depth0 = depth - b2;
  l->widthF = (GLfloat)l->width0;
  l->heightF = (GLfloat)l->height0;
  l->depthF = (GLfloat)l->depth0;
  l->log2Width = __glFloorLog2(l->width0);
  l->log2Height = __glFloorLog2(l->height0);
  l->log2Depth = __glFloorLog2(l->depth0);
  l->border = border;
  l->requestedFormat = internalFormat;
  l->baseFormat = baseFormat;
  l->formatIndex = tf->index;
  l->texelFormat = tf;
  l->redSize = tf->redBits;
  l->greenSize = tf->greenBits;
  l->blueSize = tf->blueBits;
  l->alphaSize = tf->alphaBits;
  l->luminanceSize = tf->luminanceBits;
  l->intensitySize = tf->intensityBits;
  // Under GL_CLAMP the linear filter can ask for index -1 or width0, which are border texels, so a
  // bordered level needs its own fetch.
  l->fetch = border ? tf->borderFetch : tf->fetch;
}

void *__glAllocProxyTexLevel(GlContext *gc, TextureObject *tex, GLint level, GLenum internalFormat, GLint width,
                             GLint height, GLint depth, GLint border, GLint) {
  TextureLevel *l = tex->levels[level];
  GLenum base;
  const TexelFormat *tf = __glHwChooseTexFormat(internalFormat, &base);
  const long long max = gc->limits.maxTextureSize;
  const long long w0 = width - 2 * border, h0 = height - 2 * border;
  // Scales the level back to the size level 0 would have: an inner width of 64 at level 3 stands
  // for 512. The shift is done in 64 bits.
  if (!tf || (w0 << level) > max || (h0 << level) > max) {
    // A refused request is reported through these zeroed fields, not through a GL error.
    l->width = l->height = l->depth = l->border = 0;
    l->texelFormat = nullptr;
    l->requestedFormat = 0;
    l->baseFormat = 0;
    l->formatIndex = 0;
    l->redSize = l->greenSize = l->blueSize = l->alphaSize = l->luminanceSize = l->intensitySize = 0;
  } else {
    __glFillTexLevel(l, tf, base, internalFormat, width, height, depth, border);
  }
  // Must follow __glFillTexLevel, which installs the fetch of a real level; a proxy has no texels
  // to read. The null returned below is the normal result, not a failure.
  l->fetch = __glFetchTexelNone;
  return nullptr;
}
