// The texel-format table and its fetch procedures: the decoders and addressings of texel_decode.h
// behind procedure pointers, plain and bordered.
#include "raster/texel_format.h"

#include <string.h>

#include "frame/context.h"

// The component times 255, truncated, taken in integers from the float's bits: the product of a
// 24-bit mantissa and 255 fits 32 bits exactly, and every border texel of a clamped linear filter
// asks for up to four of these, where a truncating x87 conversion loads a control word and the
// one before again. Components above 1 (glTexParameter holds them to [0, 1]) and NaN convert as
// the long double product does.
GLubyte __glBorderByte(GLfloat component) {
  GLuint bits;
  memcpy(&bits, &component, sizeof bits);
  const GLuint magnitude = bits & 0x7FFFFFFFu;
  if (magnitude < 0x3B808081u) return 0;  // below 1/255: the product truncates to 0 either side
  if (magnitude > 0x3F800000u) return (GLubyte)(GLint)((long double)component * 255.0L);
  const GLuint mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
  const GLuint whole = mantissa * 255u >> (150 - (magnitude >> 23));  // exponent -8 .. 0: shift 23 .. 31
  return (GLubyte)((bits >> 31) ? 0u - whole : whole);
}

void __glColorIndexTexel(const TextureObject *tex, GLuint index, GLubyte texel[4]) {
  if (tex->pickedBaseFormat == GL_COLOR_INDEX) {
    texel[0] = (GLubyte)index;
    return;
  }
  const ColorTable &ct = tex->colorTable;
  // An index past the table wraps within it (widths are powers of two); an empty table gives
  // zeros in the components of its base format rather than reading outside it.
  static const GLubyte kZero[4] = {0, 0, 0, 0};
  const GLubyte *e = kZero;
  if (ct.width > 0 && ct.data) e = ct.data + (size_t)(index & (GLuint)(ct.width - 1)) * (size_t)ct.components;
  switch (ct.baseFormat) {
    case GL_ALPHA: texel[3] = e[0]; break;
    case GL_RGB:
      texel[0] = e[0];
      texel[1] = e[1];
      texel[2] = e[2];
      break;
    case GL_RGBA:
      for (int k = 0; k < 4; k++) texel[k] = e[k];
      break;
    case GL_LUMINANCE: texel[0] = texel[1] = texel[2] = e[0]; break;
    case GL_LUMINANCE_ALPHA:
      texel[0] = texel[1] = texel[2] = e[0];
      texel[3] = e[1];
      break;
    case GL_INTENSITY: texel[0] = texel[1] = texel[2] = texel[3] = e[0]; break;
    default: break;
  }
}

#define __GL_DEFINE_FETCH(name)                                                                    \
  void __glFetchTexel##name(TextureLevel *l, TextureObject *t, void *, GLint r, GLint c, GLubyte texel[4]) { \
    texelfmt::storeCarried<texelfmt::name>(texelfmt::plainAt<texelfmt::name>(t, l, r, c), texel);     \
  }                                                                                               \
  void __glFetchTexel##name##Border(TextureLevel *l, TextureObject *t, void *, GLint r, GLint c,  \
                                    GLubyte texel[4]) {                                           \
    texelfmt::storeCarried<texelfmt::name>(texelfmt::borderedAt<texelfmt::name>(t, l, r, c), texel);  \
  }
__GL_DEFINE_FETCH(L8)
__GL_DEFINE_FETCH(L8A8)
__GL_DEFINE_FETCH(RGB888)
__GL_DEFINE_FETCH(RGB332)
__GL_DEFINE_FETCH(RGB555)
__GL_DEFINE_FETCH(RGB565)
__GL_DEFINE_FETCH(RGBA8888)
__GL_DEFINE_FETCH(RGBA4444)
__GL_DEFINE_FETCH(ARGB4444)
__GL_DEFINE_FETCH(RGBA5551)
__GL_DEFINE_FETCH(ARGB1555)
__GL_DEFINE_FETCH(A8)
__GL_DEFINE_FETCH(I8)
#undef __GL_DEFINE_FETCH

// Colour indexes: the index of the element, or the border colour's red as one, through the palette.
#define __GL_DEFINE_INDEX_FETCH(name)                                                              \
  void __glFetchTexel##name(TextureLevel *l, TextureObject *t, void *, GLint r, GLint c, GLubyte texel[4]) { \
    const GLuint index = texelfmt::plainInside(l, r, c)                                           \
                             ? texelfmt::name::index(texelfmt::plainElement<texelfmt::name>(l, r, c)) \
                             : __glBorderByte(t->borderColor[0]);                                 \
    __glColorIndexTexel(t, index, texel);                                                         \
  }                                                                                               \
  void __glFetchTexel##name##Border(TextureLevel *l, TextureObject *t, void *, GLint r, GLint c,  \
                                    GLubyte texel[4]) {                                           \
    __glColorIndexTexel(t, texelfmt::name::index(texelfmt::borderedElement<texelfmt::name>(l, r, c)), texel); \
  }
__GL_DEFINE_INDEX_FETCH(CI8)
__GL_DEFINE_INDEX_FETCH(CI16)
#undef __GL_DEFINE_INDEX_FETCH

#define F(name) __glFetchTexel##name, __glFetchTexel##name##Border
const TexelFormat __glTexelFormats[TEXEL_FORMAT_COUNT] = {
    {TEXEL_L8, 0, 0, 0, 0, 0, 8, 0, 8, GL_RED, GL_UNSIGNED_BYTE, 1, F(L8), nullptr, nullptr, 0, 0},
    {TEXEL_L8A8, 0, 0, 0, 0, 8, 8, 0, 16, PX_FORMAT_LUM_ALPHA_STORAGE, GL_UNSIGNED_BYTE, 1, F(L8A8),
     nullptr, nullptr, 0, 0},
    {TEXEL_RGB888, 0, 8, 8, 8, 0, 0, 0, 24, GL_RGB, GL_UNSIGNED_BYTE, 1, F(RGB888), nullptr, nullptr, 0, 0},
    {TEXEL_RGB332, 0, 3, 3, 2, 0, 0, 0, 8, GL_RGB, GL_UNSIGNED_BYTE_3_3_2_EXT, 1, F(RGB332), nullptr,
     nullptr, 0, 0},
    {TEXEL_RGB555, 0, 5, 5, 5, 0, 0, 0, 16, GL_RGB, PX_STORAGE_X555, 2, F(RGB555), nullptr, nullptr, 0, 0},
    {TEXEL_RGB565, 0, 5, 6, 5, 0, 0, 0, 16, GL_RGB, PX_STORAGE_565, 2, F(RGB565), nullptr, nullptr, 0, 0},
    {TEXEL_RGBA8888, 0, 8, 8, 8, 8, 0, 0, 32, GL_RGBA, GL_UNSIGNED_BYTE, 1, F(RGBA8888), nullptr, nullptr, 0, 0},
    {TEXEL_RGBA4444, 0, 4, 4, 4, 4, 0, 0, 16, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_EXT, 2, F(RGBA4444),
     nullptr, nullptr, 0, 0},
    {TEXEL_ARGB4444, 0, 4, 4, 4, 4, 0, 0, 16, GL_RGBA, PX_STORAGE_4444, 2, F(ARGB4444), nullptr, nullptr, 0, 0},
    {TEXEL_RGBA5551, 0, 5, 5, 5, 1, 0, 0, 16, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1_EXT, 1, F(RGBA5551),
     nullptr, nullptr, 0, 0},
    {TEXEL_ARGB1555, 0, 5, 5, 5, 1, 0, 0, 16, GL_RGBA, PX_STORAGE_1555, 2, F(ARGB1555), nullptr, nullptr, 0, 0},
    {TEXEL_A8, 0, 0, 0, 0, 8, 0, 0, 8, GL_ALPHA, GL_UNSIGNED_BYTE, 1, F(A8), nullptr, nullptr, 0, 0},
    {TEXEL_I8, 0, 0, 0, 0, 0, 0, 8, 8, GL_RED, GL_UNSIGNED_BYTE, 1, F(I8), nullptr, nullptr, 0, 0},
    {TEXEL_CI8, 0, 0, 0, 0, 0, 0, 0, 8, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, 1, F(CI8), nullptr, nullptr, 0, 0},
    {TEXEL_CI16, 0, 0, 0, 0, 0, 0, 0, 16, GL_COLOR_INDEX, GL_UNSIGNED_SHORT, 2, F(CI16), nullptr, nullptr, 0, 0},
};
#undef F

#ifdef __i386__
static_assert(sizeof(TexelFormat) == 18 * 4, "eighteen words");
#endif
