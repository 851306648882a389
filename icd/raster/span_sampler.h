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

// Reads count taps into texels out[0 .. count - 1]; the components a tap's format does not carry
// are left as they were (nearest) or blended from 0 (bilinear), as the samplers do.
typedef void (*SpanTapReader)(TextureObject *tex, const LevelTap *taps, GLint count, GLubyte (*out)[4]);
// The reader that decodes the storage of `level` inline (taps of levels stored otherwise still go
// through their own fetch procedure), or the one that calls every level's fetch procedure.
SpanTapReader __glSpanTapReader(const TextureLevel *level);

namespace spansample {

inline GLint shiftLeft(GLint v, GLint n) { return (GLint)((GLuint)v << n); }

inline LevelTap scaledTap(TextureObject *tex, GLint k, GLint s, GLint t, GLint linear) {
  TextureLevel *l = tex->levels[k];
  return {l, shiftLeft(s, l->log2Width), shiftLeft(t, l->log2Height), linear};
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

// The texels of a pair of levels, p of the finer, q of the coarser, p weighted f / 255.
inline void blendLevelTexels(const GLubyte p[4], const GLubyte q[4], GLint f, GLubyte out[4]) {
  for (int c = 0; c < 4; c++) out[c] = (GLubyte)((q[c] * (255 - f) + p[c] * f + 127) / 255);
}

}  // namespace spansample
