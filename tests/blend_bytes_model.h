// The blend of one colour channel as the 16-bit stores and the MMX walk compute it, written out
// plainly for the tests: the colour byte c holds the channel times 2^(8 - bits) plus fraction
// bits and, without dither, the rounding half, which is taken out of the source and added once;
// products are exact and rounded to nearest; a colour acting as a factor is its channel repeated
// down the byte (31 of 31 is 255); the destination field as a term is field x 2^(8 - bits);
// the buffers have no alpha (the destination alpha is 1). Returns the blended byte (before the
// dither and the shift to the channel).
#pragma once

#include <algorithm>

#include "gl/gl.h"

inline int BlendByteModel(GLenum sf, GLenum df, int c, int a, int field, int bits, bool dither) {
  const int half = dither ? 0 : 1 << (7 - bits);
  const int u = std::max(c - half, 0), dc = field << (8 - bits);
  // The field repeated down the byte, and the source byte with its fraction bits carried on.
  int sd = 0, su = 0;
  for (int s = 8 - bits; s > -bits; s -= bits) sd |= s >= 0 ? field << s : field >> -s;
  for (int s = 0; s < 8; s += bits) su += u >> s;
  su = std::min(su, 255);
  auto prod = [](int x, int f) { return (x * f + 127) / 255; };
  int st = 0, dt = 0;
  switch (sf) {
    case GL_ONE: case GL_DST_ALPHA: st = u; break;
    case GL_DST_COLOR: st = prod(u, sd); break;
    case GL_ONE_MINUS_DST_COLOR: st = prod(u, 255 - sd); break;
    case GL_SRC_ALPHA: st = prod(u, a); break;
    case GL_ONE_MINUS_SRC_ALPHA: st = prod(u, 255 - a); break;
    default: break;  // zero, one minus the destination alpha, the saturated alpha
  }
  switch (df) {
    case GL_ONE: case GL_DST_ALPHA: dt = dc; break;
    case GL_SRC_COLOR: dt = prod(dc, su); break;
    case GL_ONE_MINUS_SRC_COLOR: dt = prod(dc, 255 - su); break;
    case GL_SRC_ALPHA: dt = prod(dc, a); break;
    case GL_ONE_MINUS_SRC_ALPHA: dt = prod(dc, 255 - a); break;
    default: break;
  }
  return std::min(st + dt + half, 255);
}

// Every source and every destination factor of OpenGL 1.1.
inline const GLenum kSourceFactors[] = {GL_ZERO, GL_ONE, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
                                        GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                                        GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE};
inline const GLenum kDestinationFactors[] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                             GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                                             GL_ONE_MINUS_DST_ALPHA};
