// The 16-bit pixel of a smooth, untextured fragment: each 16.16 channel plus the dither word,
// whole part kept to the channel's bits, packed as 5-5-5 or 5-6-5. The final stages and the
// fused depth-and-colour walk of the fixed rasterizer share it, so that both draw one picture.
#pragma once

#include "frame/gltypes.h"

template <bool G6>
inline GLushort __glPackSmooth16(GLint red, GLint green, GLint blue, GLint d) {
  constexpr GLint redPos = G6 ? 11 : 10;
  constexpr GLuint greenMax = G6 ? 63 : 31;
  const GLuint rc = ((GLuint)(red + d) >> 16) & 31, gc = ((GLuint)(green + d) >> 16) & greenMax,
               bc = ((GLuint)(blue + d) >> 16) & 31;
  return (GLushort)((rc << redPos) | (gc << 5) | bc);
}
