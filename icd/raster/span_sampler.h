// The fast span path's texel sampling, split in two so that a whole group of pixels can be read
// with one call: the level choice (which level or pair of levels a pixel reads, with its 16.16
// coordinates in texels of each, a "tap"), and the reading of taps (wrap, nearest or bilinear
// filter, texel fetch and decode). The samplers in the stage slots run both parts for one pixel
// through the level's fetch procedure; the textured span stages run the level choice for every
// covered pixel of a group and then one tap reader that decodes the level's storage format inline.
// Both use the level choice and the filter arithmetic below and in span_sampler.cpp, and the
// decoders of texel_decode.h: one arithmetic, so their texels agree bit for bit.
#pragma once

#include "raster/spanrec.h"
#include "raster/texture_wrap.h"

// One filtered read of one level.
struct LevelTap {
  TextureLevel *level;
  GLint s, t;  // 16.16, in texels of that level
  GLint linear;  // bilinear, else nearest
};

// The samplers by what they do with their second argument and which filter they apply.
enum SpanSamplerKind : GLint {
  SAMPLE_LEVEL_NEAREST,  // a level index, coordinates in its texels
  SAMPLE_LEVEL_LINEAR,
  SAMPLE_NEAREST,  // level 0, coordinates normalised
  SAMPLE_LINEAR,
  SAMPLE_NEAREST_MIPMAP_NEAREST,  // lambda
  SAMPLE_LINEAR_MIPMAP_NEAREST,
  SAMPLE_NEAREST_MIPMAP_LINEAR,
  SAMPLE_LINEAR_MIPMAP_LINEAR,
  SAMPLE_OTHER,  // not one of the samplers above: called as it is
};

// The kind of the sampler procedure held in a stage slot.
GLint __glSpanSamplerKind(SpanStage sampler);

// Reads count taps into texels out[0 .. count - 1], words of the texel bytes red, green, blue,
// alpha in memory order; the components a tap's format does not carry come out 0.
typedef void (*SpanTapReader)(TextureObject *tex, const LevelTap *taps, GLint count, GLuint *out);
// Reads the covered pixels of a run of up to 32 (the run's first pixel at bit 31 of mask) from
// one level, nearest or bilinear, at s, t and every step ds, dt further (16.16, normalised, as a
// sampler of kind SAMPLE_NEAREST or SAMPLE_LINEAR takes them for level 0), into out as the tap
// reader does; returns the number of texels.
typedef GLint (*SpanRunReader)(TextureObject *tex, TextureLevel *level, GLint linear, GLuint mask, GLint count,
                               GLint s, GLint t, GLint ds, GLint dt, GLuint *out);
struct SpanReaders {
  SpanTapReader taps;
  SpanRunReader run;
};
// The readers that decode the storage of `level` inline (taps of levels stored otherwise still go
// through their own fetch procedure), or the ones that call every level's fetch procedure.
SpanReaders __glSpanReaders(const TextureLevel *level);

namespace spansample {

inline LevelTap scaledTap(TextureObject *tex, GLint k, GLint s, GLint t, GLint linear) {
  TextureLevel *l = tex->levels[k];
  return {l, texwrap::levelCoord(tex->wrapS, s, l->log2Width), texwrap::levelCoord(tex->wrapT, t, l->log2Height),
          linear};
}

// The taps of one pixel for a sampler of that kind (not SAMPLE_OTHER) and its second argument:
// 1, or 2 for a pair of mipmap levels (the finer level k first, then k - 1), whose texels
// blendLevelTexels joins with the weight *f of the first.
inline GLint levelTaps(GLint kind, TextureObject *tex, GLint arg, GLint s, GLint t, LevelTap taps[2], GLint *f) {
  const GLint linear = kind & 1;  // the kinds alternate nearest and linear
  switch (kind) {
    case SAMPLE_LEVEL_NEAREST:
    case SAMPLE_LEVEL_LINEAR: taps[0] = {tex->levels[arg], s, t, linear}; return 1;
    case SAMPLE_NEAREST:
    case SAMPLE_LINEAR: taps[0] = scaledTap(tex, 0, s, t, linear); return 1;
    case SAMPLE_NEAREST_MIPMAP_NEAREST:
    case SAMPLE_LINEAR_MIPMAP_NEAREST: {
      GLuint k = ((GLuint)arg + 0x8000u) >> 16;
      if (k > (GLuint)tex->maxLevel) k = (GLuint)tex->maxLevel;
      taps[0] = scaledTap(tex, (GLint)k, s, t, linear);
      return 1;
    }
    default: {
      const GLuint k = ((GLuint)arg + 0x10000u) >> 16;
      if (k > (GLuint)tex->maxLevel || k == 0) {
        taps[0] = scaledTap(tex, k == 0 ? 0 : tex->maxLevel, s, t, linear);
        return 1;
      }
      taps[0] = scaledTap(tex, (GLint)k, s, t, linear);
      taps[1] = scaledTap(tex, (GLint)k - 1, s, t, linear);
      *f = (arg >> 8) & 0xFF;
      return 2;
    }
  }
}

// The four weights of a bilinear filter from the weights a and b (0 to 255) of the second column
// and row: w11 = (a b + 127) / 255 rounds a b / 255 to nearest, w10 = (a (255 - b) + 127) / 255
// and w01 = (b (255 - a) + 127) / 255 likewise, and w00 takes the rest of 255, so that a texture
// of one colour keeps it. The last three follow from the first without a division: for whole p,
// floor((255 a - p + 127) / 255) = a - ceil((p - 127) / 255) = a - floor((p + 127) / 255).
struct BilinearWeights {
  GLuint w00, w10, w01, w11;
};
[[gnu::always_inline]] inline BilinearWeights bilinearWeights(GLuint a, GLuint b) {
  const GLuint w11 = (a * b + 127) / 255;
  return {255 - a - b + w11, a - w11, b - w11, w11};
}

// Weighted sums of texel words whose weights add up to 255, two components to a 32-bit word in
// 16-bit lanes, (c0, c2) and (c1, c3): no lane reaches 65536, so the words add and multiply as
// four separate sums.
struct TexelSum {
  GLuint lo, hi;
};

[[gnu::always_inline]] inline void addWeighted(TexelSum &sum, GLuint texel, GLint weight) {
  sum.lo += (texel & 0x00FF00FFu) * (GLuint)weight;
  sum.hi += ((texel >> 8) & 0x00FF00FFu) * (GLuint)weight;
}

// Each component (sum + 127) / 255, rounded down: for y below 65280, y / 255 is
// (y + 1 + (y >> 8)) >> 8, which keeps each lane below 65536.
[[gnu::always_inline]] inline GLuint roundedTexel(TexelSum sum) {
  const GLuint lo = sum.lo + 0x007F007Fu, hi = sum.hi + 0x007F007Fu;
  const GLuint qlo = ((lo + 0x00010001u + ((lo >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  const GLuint qhi = ((hi + 0x00010001u + ((hi >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  return qlo | qhi << 8;
}

// The texels of a pair of levels, p of the finer, q of the coarser, p weighted f / 255.
[[gnu::always_inline]] inline GLuint blendLevelTexels(GLuint p, GLuint q, GLint f) {
  TexelSum sum = {0, 0};
  addWeighted(sum, q, 255 - f);
  addWeighted(sum, p, f);
  return roundedTexel(sum);
}

}  // namespace spansample
