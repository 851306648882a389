// The wrap rule of the fast span path's samplers and texel run readers: how a 16.16 texture
// coordinate becomes texel indexes and a filter weight on an axis that repeats (GL_REPEAT) or
// clamps (GL_CLAMP). The per-tap samplers (span_sampler.cpp) pick the form by the axis's mode at
// each tap; the run readers (span_texel_run.cpp) are instantiated on the two axes' forms once per
// texture state, so that both read every texel by one arithmetic.
//
// Rules:
// (1) A normalised coordinate reaches a level's texels by a shift of its log2 size, modulo 2^32;
//     a clamping axis holds it to [0, 1] first (levelCoordOf), because the shift of a coordinate
//     of 2^15 widths or more would turn it to the other sign, the opposite edge.
// (2) Nearest (nearestIndex): a repeating axis takes the integer part modulo the size (a power of
//     two); a clamping one holds it to [0, size - 1].
// (3) Linear (linearIndexes): half a texel back, the integer part and the next index, and the
//     fraction's top byte as the second index's weight. A repeating axis takes both indexes
//     modulo the size; a clamping one holds the coordinate to [0, size] first and leaves the
//     indexes as they fall, so that -1 and size occur and read the border.
#pragma once

#include "frame/gltypes.h"

namespace texwrap {

// The two forms of an axis, as template arguments.
enum : bool { REPEAT = false, CLAMP = true };

inline bool clamps(GLenum wrap) { return wrap != GL_REPEAT; }

// (1) v normalised 16.16; the result in 16.16 texels of an axis of 2^log2 texels.
template <bool CLAMPS>
[[gnu::always_inline]] inline GLint levelCoordOf(GLint v, GLint log2) {
  if (CLAMPS) v = v < 0 ? 0 : (v > 0x10000 ? 0x10000 : v);
  return (GLint)((GLuint)v << log2);
}

// Each rule takes an axis by its last index, its size (a power of two) less 1, which is also the
// mask of a repeating axis's indexes.

// (2) s in 16.16 texels; held: s is not negative (levelCoordOf gave it).
template <bool CLAMPS, bool HELD = false>
[[gnu::always_inline]] inline GLint nearestIndex(GLint s, GLint last) {
  const GLint i = s >> 16;
  if (!CLAMPS) return i & last;
  return !HELD && s < 0 ? 0 : (i > last ? last : i);
}

// (3) The indexes of a linear filter's two taps on an axis and the second one's weight (0 to 255),
// in two steps: the coordinate held (on a clamping axis), then the indexes of the held coordinate.
// A coordinate that levelCoordOf gave is held already.
struct LinearIndexes {
  GLint i0, i1, weight;
};
template <bool CLAMPS>
[[gnu::always_inline]] inline LinearIndexes heldLinearIndexes(GLint s, GLint last) {
  const GLint u = (GLint)((GLuint)s - 0x8000u);
  const GLint i0 = CLAMPS ? u >> 16 : (u >> 16) & last;
  return {i0, CLAMPS ? i0 + 1 : (i0 + 1) & last, (u >> 8) & 0xFF};
}
template <bool CLAMPS>
[[gnu::always_inline]] inline LinearIndexes linearIndexes(GLint s, GLint last) {
  if (CLAMPS) {
    const long long max = ((long long)last + 1) << 16;
    if (s < 0) s = 0;
    if (s > max) s = (GLint)max;
  }
  return heldLinearIndexes<CLAMPS>(s, last);
}

// Whether both taps of a clamping axis lie inside it (a repeating axis's always do).
template <bool CLAMPS>
[[gnu::always_inline]] inline bool tapsInside(const LinearIndexes &x, GLint last) {
  return !CLAMPS || (GLuint)x.i0 < (GLuint)last;
}

// The same rules for an axis whose mode is read at the call.
inline GLint levelCoord(GLenum wrap, GLint v, GLint log2) {
  return clamps(wrap) ? levelCoordOf<CLAMP>(v, log2) : levelCoordOf<REPEAT>(v, log2);
}
inline GLint nearestIndexOf(GLenum wrap, GLint s, GLint last) {
  return clamps(wrap) ? nearestIndex<CLAMP>(s, last) : nearestIndex<REPEAT>(s, last);
}
inline LinearIndexes linearIndexesOf(GLenum wrap, GLint s, GLint last) {
  return clamps(wrap) ? linearIndexes<CLAMP>(s, last) : linearIndexes<REPEAT>(s, last);
}

}  // namespace texwrap
