// The copy of a level in the draw buffer's pixel format, which the fast textured span stages read
// instead of decoding texels: made on demand for level 0 of the 2D texture in use and kept current
// by the sub-image paths.
#include <string.h>

#include "frame/context.h"
#include "raster/buffer.h"
#include "raster/texture_image.h"

namespace {

// Red, green, blue and alpha of the texel at (row, column) of the whole level (border included),
// the components its format lacks 0. The bordered fetch addresses exactly that element whatever
// the level's own border is. Colour-index levels have no palette at hand here: the fast spans
// never draw them, so their copy holds the index as an intensity.
void texelAt(TextureLevel *l, GLint row, GLint column, GLubyte c[4]) {
  c[0] = c[1] = c[2] = c[3] = 0;
  const TexelFormat *tf = l->texelFormat;
  const size_t element = (size_t)row * (size_t)l->width + (size_t)column;
  if (tf->index == TEXEL_CI8 || tf->index == TEXEL_CI16) {
    const GLuint index = tf->index == TEXEL_CI8 ? ((const GLubyte *)l->buffer)[element]
                                                : ((const GLushort *)l->buffer)[element];
    c[0] = c[1] = c[2] = c[3] = (GLubyte)index;
    return;
  }
  tf->borderFetch(l, nullptr, nullptr, row - 1, column - 1, c);
}

GLuint field(GLubyte value, GLint bits, GLint shift) {
  if (bits <= 0) return 0;
  return (GLuint)(value >> (bits >= 8 ? 0 : 8 - bits)) << shift;
}

}  // namespace

void __glConvertLevelToFramebufferFormat(GlContext *gc, TextureLevel *l, GLint x, GLint y, GLint width,
                                         GLint height) {
  const BufferObject *db = gc->drawBuffer;
  if (!db || !l->fbCopy || !l->buffer || !l->texelFormat) return;
  const GLint bpp = db->bytesPerPixel;
  const WglVisual &v = gc->visual;
  GLubyte *out = static_cast<GLubyte *>(l->fbCopy);
  for (GLint row = y; row < y + height && row < l->height; row++) {
    for (GLint column = x; column < x + width && column < l->width; column++) {
      if (row < 0 || column < 0) continue;
      GLubyte c[4];
      texelAt(l, row, column, c);
      const GLuint pixel = field(c[0], v.redBits, db->redShift) | field(c[1], v.greenBits, db->greenShift) |
                           field(c[2], v.blueBits, db->blueShift) | field(c[3], v.alphaBits, db->alphaShift);
      GLubyte *p = out + ((size_t)row * (size_t)l->width + (size_t)column) * (size_t)bpp;
      if (bpp == 1) {
        *p = (GLubyte)pixel;
      } else if (bpp == 2) {
        const GLushort s = (GLushort)pixel;
        memcpy(p, &s, 2);
      } else {
        memcpy(p, &pixel, 4);
      }
    }
  }
}

void __glMakeFramebufferFormatTexture(GlContext *gc) {
  TextureObject *tex = gc->textureUnits.textureInUse;
  const BufferObject *db = gc->drawBuffer;
  if (!tex || tex->dimension != 2 || !db) return;
  TextureLevel *l0 = tex->levels[0];
  if (l0->fbCopy || !l0->buffer) return;
  l0->fbCopy = gc->imports.calloc(gc, (size_t)l0->width * (size_t)l0->height, (size_t)db->bytesPerPixel);
  if (!l0->fbCopy) return;
  __glConvertLevelToFramebufferFormat(gc, l0, 0, 0, l0->width, l0->height);
}
