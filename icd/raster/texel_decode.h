// The decoding of one stored texel element of every storage format, and the two addressings of a
// level (plain: bounds-tested, the border colour outside; bordered: the border texels in storage).
// The fetch procedures of the format table are these templates behind a procedure pointer; the
// fast span samplers inline the same templates, so both read texels with one arithmetic.
#pragma once

#include <stddef.h>

#include "raster/texture_state.h"

// A packed field of 3, 5 or 6 bits widened to 8: trunc(value x k) in extended precision with k
// the single-precision quotient 255/7, 255/31 or 255/63, which lies a little below the quotient,
// so that the largest value widens to 254. Tabled once, at compile time, from that formula.
constexpr GLubyte __glWidenField(GLuint value, GLint bits) {
  switch (bits) {
    case 1: return (GLubyte)(value * 255u);
    case 2: return (GLubyte)(value * 85u);
    case 4: return (GLubyte)(value * 17u);
    case 3: return (GLubyte)((long double)value * (long double)(255.0f / 7.0f));
    case 5: return (GLubyte)((long double)value * (long double)(255.0f / 31.0f));
    case 6: return (GLubyte)((long double)value * (long double)(255.0f / 63.0f));
    default: return (GLubyte)value;
  }
}

template <GLint BITS>
struct TexelFieldTable {
  GLubyte v[1 << BITS];
  constexpr TexelFieldTable() : v() {
    for (GLuint i = 0; i < (1u << BITS); i++) v[i] = __glWidenField(i, BITS);
  }
};
inline constexpr TexelFieldTable<3> __glTexelField3{};
inline constexpr TexelFieldTable<5> __glTexelField5{};
inline constexpr TexelFieldTable<6> __glTexelField6{};
static_assert(__glTexelField5.v[31] == 254 && __glTexelField6.v[63] == 254 && __glTexelField3.v[7] == 254,
              "the largest 3-, 5- and 6-bit fields widen to 254");

// A border-colour component in [0, 1] as a texel byte.
GLubyte __glBorderByte(GLfloat component);
// Palette look-up of a colour index into the components of the table's base format.
void __glColorIndexTexel(const TextureObject *tex, GLuint index, GLubyte texel[4]);

namespace texelfmt {

inline GLubyte w3(GLuint v) { return __glTexelField3.v[v & 7]; }
inline GLubyte w5(GLuint v) { return __glTexelField5.v[v & 31]; }
inline GLubyte w6(GLuint v) { return __glTexelField6.v[v & 63]; }
inline GLuint u16(const GLubyte *t) { return (GLuint)t[0] | (GLuint)t[1] << 8; }

inline void borderRGB(const TextureObject *o, GLubyte c[4]) {
  for (int k = 0; k < 3; k++) c[k] = __glBorderByte(o->borderColor[k]);
}
inline void borderRGBA(const TextureObject *o, GLubyte c[4]) {
  for (int k = 0; k < 4; k++) c[k] = __glBorderByte(o->borderColor[k]);
}

// Each format: decode(object, element bytes, texel) writes the components the format carries;
// border(object, texel) writes the border colour into the same components; BYTES per element.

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
    c[0] = w3(t[0] >> 5);
    c[1] = w3(t[0] >> 2);
    c[2] = (GLubyte)((t[0] & 3) * 85u);
  }
  static void border(const TextureObject *o, GLubyte c[4]) { borderRGB(o, c); }
  enum { BYTES = 1 };
};

struct RGB555 {
  static void decode(const TextureObject *, const GLubyte *p, GLubyte c[4]) {
    const GLuint t = u16(p);
    c[0] = w5(t >> 10);
    c[1] = w5(t >> 5);
    c[2] = w5(t);
  }
  static void border(const TextureObject *o, GLubyte c[4]) { borderRGB(o, c); }
  enum { BYTES = 2 };
};

struct RGB565 {
  static void decode(const TextureObject *, const GLubyte *p, GLubyte c[4]) {
    const GLuint t = u16(p);
    c[0] = w5(t >> 11);
    c[1] = w6(t >> 5);
    c[2] = w5(t);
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
    const GLuint t = u16(p);
    c[0] = (GLubyte)((t >> 12) * 17u);
    c[1] = (GLubyte)(((t >> 8) & 15) * 17u);
    c[2] = (GLubyte)(((t >> 4) & 15) * 17u);
    c[3] = (GLubyte)((t & 15) * 17u);
  }
  static void border(const TextureObject *o, GLubyte c[4]) { borderRGBA(o, c); }
  enum { BYTES = 2 };
};

struct ARGB4444 {
  static void decode(const TextureObject *, const GLubyte *p, GLubyte c[4]) {
    const GLuint t = u16(p);
    c[0] = (GLubyte)(((t >> 8) & 15) * 17u);
    c[1] = (GLubyte)(((t >> 4) & 15) * 17u);
    c[2] = (GLubyte)((t & 15) * 17u);
    c[3] = (GLubyte)((t >> 12) * 17u);
  }
  static void border(const TextureObject *o, GLubyte c[4]) { borderRGBA(o, c); }
  enum { BYTES = 2 };
};

struct RGBA5551 {
  static void decode(const TextureObject *, const GLubyte *p, GLubyte c[4]) {
    const GLuint t = u16(p);
    c[0] = w5(t >> 11);
    c[1] = w5(t >> 6);
    c[2] = w5(t >> 1);
    c[3] = (GLubyte)((t & 1) * 255u);
  }
  static void border(const TextureObject *o, GLubyte c[4]) { borderRGBA(o, c); }
  enum { BYTES = 2 };
};

struct ARGB1555 {
  static void decode(const TextureObject *, const GLubyte *p, GLubyte c[4]) {
    const GLuint t = u16(p);
    c[0] = w5(t >> 10);
    c[1] = w5(t >> 5);
    c[2] = w5(t);
    c[3] = (GLubyte)((t >> 15) * 255u);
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

// The hardware layer's alpha in the high nibble of a 16-bit element.
struct A4 {
  static void decode(const TextureObject *, const GLubyte *p, GLubyte c[4]) {
    c[3] = (GLubyte)((u16(p) >> 12) * 17u);
  }
  static void border(const TextureObject *o, GLubyte c[4]) { c[3] = __glBorderByte(o->borderColor[3]); }
  enum { BYTES = 2 };
};

// Plain addressing: outside the level's texels the border colour, else element
// (row << log2Width) + column.
template <class F>
inline void plainAt(const TextureObject *tex, const TextureLevel *level, GLint row, GLint column, GLubyte c[4]) {
  if (row < 0 || column < 0 || row >= level->height0 || column >= level->width0) {
    F::border(tex, c);
    return;
  }
  const size_t element = ((size_t)row << level->log2Width) + (size_t)column;
  F::decode(tex, (const GLubyte *)level->buffer + element * F::BYTES, c);
}

// Bordered addressing: row and column lie in [-1, size0]; rows are `width` long, border included.
template <class F>
inline void borderedAt(const TextureObject *tex, const TextureLevel *level, GLint row, GLint column, GLubyte c[4]) {
  const size_t element = (size_t)(row + 1) * (size_t)level->width + (size_t)(column + 1);
  F::decode(tex, (const GLubyte *)level->buffer + element * F::BYTES, c);
}

}  // namespace texelfmt
