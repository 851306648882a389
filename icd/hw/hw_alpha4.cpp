// The lightmap form of a luminance texture: its 5-5-5 texels become white texels whose 4-bit alpha
// is the top of the red field, so that the chip's one-pass blend darkens by the luminance. The
// conversion is in place, level by level, and undone when the blend changes.
#include "frame/context.h"
#include "hw/hw_state.h"
#include "hw/hw_texture.h"

namespace {

// Levels that hold texels, from level 0 to the first without a buffer.
template <class Convert> void ConvertLevels(TextureObject *tex, const TexelFormat *format, Convert convert) {
  for (GLint i = 0; i < tex->levelCount; i++) {
    TextureLevel *level = tex->levels[i];
    if (!level->buffer) break;
    level->formatIndex = format->index;
    level->texelFormat = format;
    level->fetch = level->border ? format->borderFetch : format->fetch;
    GLushort *texels = (GLushort *)level->buffer;
    const size_t count = (size_t)1 << (level->log2Width + level->log2Height);
    for (size_t t = 0; t < count; t++) texels[t] = convert(texels[t]);
  }
}

}  // namespace

void __glHwTexToAlpha4(TextureObject *tex) {
  ConvertLevels(tex, &__glHwTexelFormatA4, [](GLushort t) { return (GLushort)((GLuint)t << 1 | 0x0FFF); });
}

void __glHwTexFromAlpha4(TextureObject *tex) {
  ConvertLevels(tex, &__glTexelFormats[TEXEL_RGB555], [](GLushort t) {
    const GLuint a = (GLuint)t >> 12;
    const GLuint d = a << 1 | a >> 3;
    return (GLushort)(d | d << 5 | d << 10 | 0x8000);
  });
}
