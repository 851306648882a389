// The decoding of one stored texel element of every storage format, and the two addressings of a
// level (plain: bounds-tested, the border colour outside; bordered: the border texels in storage).
// The fetch procedures of the format table are these templates behind a procedure pointer; the
// fast span samplers inline the same templates, so both read texels with one arithmetic.
//
// A decoded texel is one word holding its bytes red, green, blue, alpha in memory order (red in
// the low byte), the components the format does not carry 0; CARRIED masks those it carries.
#pragma once

#include <stddef.h>
#include <string.h>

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
constexpr GLuint u16(const GLubyte *t) { return (GLuint)t[0] | (GLuint)t[1] << 8; }
constexpr GLuint word(GLuint r, GLuint g, GLuint b, GLuint a) { return r | g << 8 | b << 16 | a << 24; }
inline GLuint grey(GLuint l) { return l * 0x010101u; }

// The border colour's components as a texel word's bytes, each times 255 truncated (held with the
// texture's state by the callers that read many border texels).
inline GLuint borderBytes(const TextureObject *o) {
  return word(__glBorderByte(o->borderColor[0]), __glBorderByte(o->borderColor[1]),
              __glBorderByte(o->borderColor[2]), __glBorderByte(o->borderColor[3]));
}

constexpr GLuint RGB = 0x00FFFFFFu, RGBA = 0xFFFFFFFFu, ALPHA = 0xFF000000u;

// Each format: decode(element bytes) gives the texel word, border(border bytes) the border colour's
// (borderBytes) as the format carries it; BYTES per element.

struct L8 {
  static GLuint decode(const GLubyte *t) { return grey(t[0]); }
  static GLuint border(GLuint b) { return grey(b & 0xFFu); }
  enum : GLuint { BYTES = 1, CARRIED = RGB };
};

struct L8A8 {
  static GLuint decode(const GLubyte *t) { return grey(t[0]) | (GLuint)t[1] << 24; }
  static GLuint border(GLuint b) { return grey(b & 0xFFu) | (b & ALPHA); }
  enum : GLuint { BYTES = 2, CARRIED = RGBA };
};

struct RGB888 {
  static GLuint decode(const GLubyte *t) { return word(t[0], t[1], t[2], 0); }
  static GLuint border(GLuint b) { return b & RGB; }
  enum : GLuint { BYTES = 3, CARRIED = RGB };
};

struct RGB332 {
  static GLuint decode(const GLubyte *t) { return word(w3(t[0] >> 5), w3(t[0] >> 2), (t[0] & 3) * 85u, 0); }
  static GLuint border(GLuint b) { return b & RGB; }
  enum : GLuint { BYTES = 1, CARRIED = RGB };
};

struct RGB555 {
  static GLuint decode(const GLubyte *p) {
    const GLuint t = u16(p);
    return word(w5(t >> 10), w5(t >> 5), w5(t), 0);
  }
  static GLuint border(GLuint b) { return b & RGB; }
  enum : GLuint { BYTES = 2, CARRIED = RGB };
};

struct RGB565 {
  static GLuint decode(const GLubyte *p) {
    const GLuint t = u16(p);
    return word(w5(t >> 11), w6(t >> 5), w5(t), 0);
  }
  static GLuint border(GLuint b) { return b & RGB; }
  enum : GLuint { BYTES = 2, CARRIED = RGB };
};

struct RGBA8888 {
  static GLuint decode(const GLubyte *t) { return word(t[0], t[1], t[2], t[3]); }
  static GLuint border(GLuint b) { return b; }
  enum : GLuint { BYTES = 4, CARRIED = RGBA };
};

// Four 4-bit fields, each times 17, spread to the bytes of the texel word.
constexpr GLuint nibbles(GLuint r, GLuint g, GLuint b, GLuint a) { return word(r, g, b, a) * 17u; }

struct RGBA4444 {
  static GLuint decode(const GLubyte *p) {
    const GLuint t = u16(p);
    return nibbles(t >> 12, (t >> 8) & 15, (t >> 4) & 15, t & 15);
  }
  static GLuint border(GLuint b) { return b; }
  enum : GLuint { BYTES = 2, CARRIED = RGBA };
};

struct ARGB4444 {
  static constexpr GLuint decode(const GLubyte *p) {
    const GLuint t = u16(p);
    return nibbles((t >> 8) & 15, (t >> 4) & 15, t & 15, t >> 12);
  }
  static GLuint border(GLuint b) { return b; }
  enum : GLuint { BYTES = 2, CARRIED = RGBA };
};

struct RGBA5551 {
  static GLuint decode(const GLubyte *p) {
    const GLuint t = u16(p);
    return word(w5(t >> 11), w5(t >> 6), w5(t >> 1), (t & 1) * 255u);
  }
  static GLuint border(GLuint b) { return b; }
  enum : GLuint { BYTES = 2, CARRIED = RGBA };
};

struct ARGB1555 {
  static GLuint decode(const GLubyte *p) {
    const GLuint t = u16(p);
    return word(w5(t >> 10), w5(t >> 5), w5(t), ((t >> 15) & 1) * 255u);
  }
  static GLuint border(GLuint b) { return b; }
  enum : GLuint { BYTES = 2, CARRIED = RGBA };
};

struct A8 {
  static GLuint decode(const GLubyte *t) { return (GLuint)t[0] << 24; }
  static GLuint border(GLuint b) { return b & ALPHA; }
  enum : GLuint { BYTES = 1, CARRIED = ALPHA };
};

struct I8 {
  static GLuint decode(const GLubyte *t) { return t[0] * 0x01010101u; }
  static GLuint border(GLuint b) { return (b & 0xFFu) * 0x01010101u; }
  enum : GLuint { BYTES = 1, CARRIED = RGBA };
};

// The hardware layer's alpha in the high nibble of a 16-bit element.
struct A4 {
  static GLuint decode(const GLubyte *p) { return ((u16(p) >> 12) * 17u) << 24; }
  static GLuint border(GLuint b) { return b & ALPHA; }
  enum : GLuint { BYTES = 2, CARRIED = ALPHA };
};

// Colour indexes, looked up in the object's palette, whose base format decides the components.
struct CI8 {
  static GLuint index(const GLubyte *t) { return t[0]; }
  enum : GLuint { BYTES = 1 };
};
struct CI16 {
  static GLuint index(const GLubyte *t) { return u16(t); }
  enum : GLuint { BYTES = 2 };
};

// Plain addressing: inside the level's texels element (row << log2Width) + column; outside, the
// border colour stands.
inline bool plainInside(const TextureLevel *level, GLint row, GLint column) {
  return row >= 0 && column >= 0 && row < level->height0 && column < level->width0;
}
template <class F>
inline const GLubyte *plainElement(const TextureLevel *level, GLint row, GLint column) {
  const size_t element = ((size_t)row << level->log2Width) + (size_t)column;
  return (const GLubyte *)level->buffer + element * F::BYTES;
}

// Bordered addressing: row and column lie in [-1, size0]; rows are `width` long, border included.
template <class F>
inline const GLubyte *borderedElement(const TextureLevel *level, GLint row, GLint column) {
  const size_t element = (size_t)(row + 1) * (size_t)level->width + (size_t)(column + 1);
  return (const GLubyte *)level->buffer + element * F::BYTES;
}

// The border colour (its bytes, borderBytes) as a level of that base format reads it. A luminance,
// luminance-alpha or intensity level may be stored in a colour format (the hardware layer's 16-bit
// ones): its texels carry the luminance in red, green and blue alike (an intensity in alpha too),
// and so does its border colour, from the colour's red, whatever its green and blue are.
template <class F>
inline GLuint borderTexel(GLuint bytes, GLenum baseFormat) {
  const GLuint v = F::border(bytes), red = v & 0xFFu;
  switch (baseFormat) {
    case GL_LUMINANCE:
    case GL_LUMINANCE_ALPHA: return (grey(red) | (v & ALPHA)) & (GLuint)F::CARRIED;
    case GL_INTENSITY: return (red * 0x01010101u) & (GLuint)F::CARRIED;
    default: return v;
  }
}

// The border colour stands only outside a plain level: kept out of the texel readers' loops.
template <class F>
[[gnu::noinline, gnu::cold]] GLuint borderAsBase(const TextureObject *tex, const TextureLevel *level) {
  return borderTexel<F>(borderBytes(tex), level->baseFormat);
}

template <class F>
inline GLuint plainAt(const TextureObject *tex, const TextureLevel *level, GLint row, GLint column) {
  return plainInside(level, row, column) ? F::decode(plainElement<F>(level, row, column))
                                         : borderAsBase<F>(tex, level);
}

template <class F>
inline GLuint borderedAt(const TextureObject *, const TextureLevel *level, GLint row, GLint column) {
  return F::decode(borderedElement<F>(level, row, column));
}

// A texel word into the bytes of a fetch: the carried components replace theirs, the others stay.
template <class F>
inline void storeCarried(GLuint v, GLubyte texel[4]) {
  GLuint old;
  memcpy(&old, texel, 4);
  old = (old & ~(GLuint)F::CARRIED) | v;
  memcpy(texel, &old, 4);
}

}  // namespace texelfmt
