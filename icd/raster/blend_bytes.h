// Blending of the colour bytes of the 16-bit layouts (and of the MMX walk, which computes the same
// bytes from its words). A colour byte holds the channel times 2^(8 - bits) plus fraction bits,
// and, when the store does not dither, the store's rounding half. The half is taken out of the
// source and added once to the sum, so that every term is an exact product rounded once: the
// store then truncates source x factor + destination x factor + one half. Factors are on the
// 0..255 scale: alpha as it stands, a colour by bit replication of its channel (31 of 31 is 255,
// not 248); a destination term stays on the colour bytes' scale (its channel times 2^(8 - bits)).
#pragma once

#include "frame/gltypes.h"

// x times f / 255 rounded to nearest, for x and f in 0..255, with shifts only (the MMX walk takes
// the same steps in its words).
inline GLint __glBlendProduct(GLint x, GLint f) {
  const GLint t = x * f + 128;
  return (t + (t >> 8)) >> 8;
}

// A byte whose top `bits` bits are a channel, as a factor: the channel repeated down the byte;
// fraction bits below the channel carry on into the repeats. At most 255.
inline GLint __glBlendExpand(GLint v, GLint bits) {
  GLint e = v;
  for (GLint s = bits; s < 8; s += bits) e += v >> s;
  return e > 255 ? 255 : e;
}

// The blended byte of one channel, at most 255: c the colour byte, a the fragment's alpha (0..255),
// dc the destination channel times 2^(8 - bits), half the rounding half the colour byte carries
// (0 when the store dithers). A buffer without alpha reads its destination alpha as 255.
inline GLint __glBlendChannelByte(GLenum src, GLenum dst, GLint c, GLint a, GLint dc, GLint bits,
                                  GLint half) {
  const GLint u = c > half ? c - half : 0;
  const GLint su = __glBlendExpand(u, bits), sd = __glBlendExpand(dc, bits);
  GLint s = 0, d = 0;
  switch (src) {
    case GL_ONE:
    case GL_DST_ALPHA: s = u; break;
    case GL_SRC_ALPHA: s = __glBlendProduct(u, a); break;
    case GL_ONE_MINUS_SRC_ALPHA: s = __glBlendProduct(u, 255 - a); break;
    case GL_DST_COLOR: s = __glBlendProduct(u, sd); break;
    case GL_ONE_MINUS_DST_COLOR: s = __glBlendProduct(u, 255 - sd); break;
    default: break;  // GL_ZERO, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE
  }
  switch (dst) {
    case GL_ONE:
    case GL_DST_ALPHA: d = dc; break;
    case GL_SRC_COLOR: d = __glBlendProduct(dc, su); break;
    case GL_ONE_MINUS_SRC_COLOR: d = __glBlendProduct(dc, 255 - su); break;
    case GL_SRC_ALPHA: d = __glBlendProduct(dc, a); break;
    case GL_ONE_MINUS_SRC_ALPHA: d = __glBlendProduct(dc, 255 - a); break;
    default: break;  // GL_ZERO, GL_ONE_MINUS_DST_ALPHA
  }
  const GLint sum = s + d + half;
  return sum > 255 ? 255 : sum;
}
