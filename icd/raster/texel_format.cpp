// The texel-format table and its fetch procedures. Each format has a decoder of one stored
// element and a border filler that writes the border colour into the components it carries; the
// plain and bordered fetches differ only in how they find the element.
#include "raster/texel_format.h"

#include "frame/context.h"

GLubyte __glExpandTexelField(GLuint value, GLint bits) {
  // The 5-, 6- and 3-bit factors are the single-precision quotients, which lie a little below
  // 255/31, 255/63 and 255/7; the product is truncated from extended precision.
  static const GLfloat k5 = 255.0f / 31.0f, k6 = 255.0f / 63.0f, k3 = 255.0f / 7.0f;
  switch (bits) {
    case 1: return (GLubyte)(value * 255u);
    case 2: return (GLubyte)(value * 85u);
    case 4: return (GLubyte)(value * 17u);
    case 3: return (GLubyte)(long double)((long double)value * (long double)k3);
    case 5: return (GLubyte)(long double)((long double)value * (long double)k5);
    case 6: return (GLubyte)(long double)((long double)value * (long double)k6);
    default: return (GLubyte)value;
  }
}

GLubyte __glBorderByte(GLfloat component) { return (GLubyte)(GLint)((long double)component * 255.0L); }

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

namespace {

inline GLubyte X(GLuint v, GLint bits) { return __glExpandTexelField(v, bits); }

// --- decoders of one element --------------------------------------------------------------------

struct L8 {
  static void decode(const TextureObject *, const GLubyte *t, GLubyte c[4]) { c[0] = c[1] = c[2] = t[0]; }
  static void border(const TextureObject *o, GLubyte c[4]) {
    c[0] = c[1] = c[2] = __glBorderByte(o->borderColor[0]);
  }
  enum { BYTES = 1 };
};

struct L8A8 {
  static void decode(const TextureObject *, const GLubyte *t, GLubyte c[4]) {
    c[0] = c[1] = c[2] = t[0];
    c[3] = t[1];
  }
  static void border(const TextureObject *o, GLubyte c[4]) {
    c[0] = c[1] = c[2] = __glBorderByte(o->borderColor[0]);
    c[3] = __glBorderByte(o->borderColor[3]);
  }
  enum { BYTES = 2 };
};

inline void borderRGB(const TextureObject *o, GLubyte c[4]) {
  for (int k = 0; k < 3; k++) c[k] = __glBorderByte(o->borderColor[k]);
}
inline void borderRGBA(const TextureObject *o, GLubyte c[4]) {
  for (int k = 0; k < 4; k++) c[k] = __glBorderByte(o->borderColor[k]);
}
inline GLuint u16(const GLubyte *t) { return *(const GLushort *)(const void *)t; }

struct RGB888 {
  static void decode(const TextureObject *, const GLubyte *t, GLubyte c[4]) {
    c[0] = t[0];
    c[1] = t[1];
    c[2] = t[2];
  }
  static void border(const TextureObject *o, GLubyte c[4]) { borderRGB(o, c); }
  enum { BYTES = 3 };
};

struct RGB332 {
  static void decode(const TextureObject *, const GLubyte *t, GLubyte c[4]) {
    c[0] = X(t[0] >> 5, 3);
    c[1] = X((t[0] >> 2) & 7, 3);
    c[2] = X(t[0] & 3, 2);
  }
  static void border(const TextureObject *o, GLubyte c[4]) { borderRGB(o, c); }
  enum { BYTES = 1 };
};

struct RGB555 {
  static void decode(const TextureObject *, const GLubyte *p, GLubyte c[4]) {
    GLuint t = u16(p);
    c[0] = X((t >> 10) & 31, 5);
    c[1] = X((t >> 5) & 31, 5);
    c[2] = X(t & 31, 5);
  }
  static void border(const TextureObject *o, GLubyte c[4]) { borderRGB(o, c); }
  enum { BYTES = 2 };
};

struct RGB565 {
  static void decode(const TextureObject *, const GLubyte *p, GLubyte c[4]) {
    GLuint t = u16(p);
    c[0] = X(t >> 11, 5);
    c[1] = X((t >> 5) & 63, 6);
    c[2] = X(t & 31, 5);
  }
  static void border(const TextureObject *o, GLubyte c[4]) { borderRGB(o, c); }
  enum { BYTES = 2 };
};

struct RGBA8888 {
  static void decode(const TextureObject *, const GLubyte *t, GLubyte c[4]) {
    for (int k = 0; k < 4; k++) c[k] = t[k];
  }
  static void border(const TextureObject *o, GLubyte c[4]) { borderRGBA(o, c); }
  enum { BYTES = 4 };
};

struct RGBA4444 {
  static void decode(const TextureObject *, const GLubyte *p, GLubyte c[4]) {
    GLuint t = u16(p);
    c[0] = X(t >> 12, 4);
    c[1] = X((t >> 8) & 15, 4);
    c[2] = X((t >> 4) & 15, 4);
    c[3] = X(t & 15, 4);
  }
  static void border(const TextureObject *o, GLubyte c[4]) { borderRGBA(o, c); }
  enum { BYTES = 2 };
};

struct ARGB4444 {
  static void decode(const TextureObject *, const GLubyte *p, GLubyte c[4]) {
    GLuint t = u16(p);
    c[0] = X((t >> 8) & 15, 4);
    c[1] = X((t >> 4) & 15, 4);
    c[2] = X(t & 15, 4);
    c[3] = X(t >> 12, 4);
  }
  static void border(const TextureObject *o, GLubyte c[4]) { borderRGBA(o, c); }
  enum { BYTES = 2 };
};

struct RGBA5551 {
  static void decode(const TextureObject *, const GLubyte *p, GLubyte c[4]) {
    GLuint t = u16(p);
    c[0] = X(t >> 11, 5);
    c[1] = X((t >> 6) & 31, 5);
    c[2] = X((t >> 1) & 31, 5);
    c[3] = X(t & 1, 1);
  }
  static void border(const TextureObject *o, GLubyte c[4]) { borderRGBA(o, c); }
  enum { BYTES = 2 };
};

struct ARGB1555 {
  static void decode(const TextureObject *, const GLubyte *p, GLubyte c[4]) {
    GLuint t = u16(p);
    c[0] = X((t >> 10) & 31, 5);
    c[1] = X((t >> 5) & 31, 5);
    c[2] = X(t & 31, 5);
    c[3] = X(t >> 15, 1);
  }
  static void border(const TextureObject *o, GLubyte c[4]) { borderRGBA(o, c); }
  enum { BYTES = 2 };
};

struct A8 {
  static void decode(const TextureObject *, const GLubyte *t, GLubyte c[4]) { c[3] = t[0]; }
  static void border(const TextureObject *o, GLubyte c[4]) { c[3] = __glBorderByte(o->borderColor[3]); }
  enum { BYTES = 1 };
};

struct I8 {
  static void decode(const TextureObject *, const GLubyte *t, GLubyte c[4]) {
    c[0] = c[1] = c[2] = c[3] = t[0];
  }
  static void border(const TextureObject *o, GLubyte c[4]) {
    c[0] = c[1] = c[2] = c[3] = __glBorderByte(o->borderColor[0]);
  }
  enum { BYTES = 1 };
};

struct CI8 {
  static void decode(const TextureObject *o, const GLubyte *t, GLubyte c[4]) { __glColorIndexTexel(o, t[0], c); }
  static void border(const TextureObject *o, GLubyte c[4]) {
    __glColorIndexTexel(o, __glBorderByte(o->borderColor[0]), c);
  }
  enum { BYTES = 1 };
};

struct CI16 {
  static void decode(const TextureObject *o, const GLubyte *t, GLubyte c[4]) { __glColorIndexTexel(o, u16(t), c); }
  static void border(const TextureObject *o, GLubyte c[4]) {
    __glColorIndexTexel(o, __glBorderByte(o->borderColor[0]), c);
  }
  enum { BYTES = 2 };
};

// --- the two addressings ------------------------------------------------------------------------

template <class F>
void plainFetch(TextureLevel *level, TextureObject *tex, void *, GLint row, GLint column, GLubyte texel[4]) {
  if (row < 0 || column < 0 || row >= level->height0 || column >= level->width0) {
    F::border(tex, texel);
    return;
  }
  size_t element = ((size_t)row << level->log2Width) + (size_t)column;
  F::decode(tex, (const GLubyte *)level->buffer + element * F::BYTES, texel);
}

template <class F>
void borderedFetch(TextureLevel *level, TextureObject *tex, void *, GLint row, GLint column, GLubyte texel[4]) {
  size_t element = (size_t)(row + 1) * (size_t)level->width + (size_t)(column + 1);
  F::decode(tex, (const GLubyte *)level->buffer + element * F::BYTES, texel);
}

}  // namespace

#define __GL_DEFINE_FETCH(name)                                                                \
  void __glFetchTexel##name(TextureLevel *l, TextureObject *t, void *u, GLint r, GLint c,     \
                            GLubyte texel[4]) {                                               \
    plainFetch<name>(l, t, u, r, c, texel);                                                   \
  }                                                                                           \
  void __glFetchTexel##name##Border(TextureLevel *l, TextureObject *t, void *u, GLint r,      \
                                    GLint c, GLubyte texel[4]) {                              \
    borderedFetch<name>(l, t, u, r, c, texel);                                                \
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
__GL_DEFINE_FETCH(CI8)
__GL_DEFINE_FETCH(CI16)
#undef __GL_DEFINE_FETCH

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
