// The fast span path's texel samplers (the procedures of the stage slots) and the tap readers of
// the textured span stages: the wrap and filter arithmetic on 16.16 coordinates, written once as
// templates over where a texel comes from (the level's fetch procedure, or a storage format
// decoded inline), and a reader per storage format and addressing.
#include "raster/span_sampler.h"

#include <string.h>

#include "hw/hw_texture.h"
#include "raster/texel_format.h"

namespace {

using spansample::blendLevelTexels;
using spansample::levelTaps;

// Texels as words (texel_decode.h). Through the level's own fetch procedure, which writes the
// components its format carries into the word's bytes and leaves the others:
struct ByFetchProc {
  static void at(TextureObject *tex, TextureLevel *l, GLint row, GLint column, GLuint &texel) {
    l->fetch(l, tex, nullptr, row, column, reinterpret_cast<GLubyte *>(&texel));
  }
};

// or decoded in place from a storage format, plain or bordered, the components it does not
// carry 0 (the stages start every texel from 0, so that both agree).
template <class F, bool BORDERED>
struct Stored {
  static void at(TextureObject *tex, TextureLevel *l, GLint row, GLint column, GLuint &texel) {
    texel = BORDERED ? texelfmt::borderedAt<F>(tex, l, row, column) : texelfmt::plainAt<F>(tex, l, row, column);
  }
};

// The wrap rule is texture_wrap.h's.
template <class Src>
inline void nearestOf(TextureObject *tex, TextureLevel *l, GLint s, GLint t, GLuint &texel) {
  Src::at(tex, l, texwrap::nearestIndexOf(tex->wrapT, t, l->height0 - 1),
          texwrap::nearestIndexOf(tex->wrapS, s, l->width0 - 1), texel);
}

// Every component of the result is blended, from 0 where the format carries none.
template <class Src>
inline void linearOf(TextureObject *tex, TextureLevel *l, GLint s, GLint t, GLuint &texel) {
  const texwrap::LinearIndexes i = texwrap::linearIndexesOf(tex->wrapS, s, l->width0 - 1),
                               j = texwrap::linearIndexesOf(tex->wrapT, t, l->height0 - 1);
  GLuint c[4] = {0, 0, 0, 0};
  Src::at(tex, l, j.i0, i.i0, c[0]);
  Src::at(tex, l, j.i0, i.i1, c[1]);
  Src::at(tex, l, j.i1, i.i0, c[2]);
  Src::at(tex, l, j.i1, i.i1, c[3]);
  // The four weights sum to exactly 255 and the sum of the products is rounded once: four
  // rounded-down products would lose up to three steps, so that even a texture of one colour came
  // back darker.
  const spansample::BilinearWeights w = spansample::bilinearWeights((GLuint)i.weight, (GLuint)j.weight);
  spansample::TexelSum sum = {0, 0};
  spansample::addWeighted(sum, c[0], (GLint)w.w00);
  spansample::addWeighted(sum, c[1], (GLint)w.w10);
  spansample::addWeighted(sum, c[2], (GLint)w.w01);
  spansample::addWeighted(sum, c[3], (GLint)w.w11);
  texel = spansample::roundedTexel(sum);
}

template <class Src>
inline void readTap(TextureObject *tex, const LevelTap &tap, GLuint &texel) {
  if (tap.linear)
    linearOf<Src>(tex, tap.level, tap.s, tap.t, texel);
  else
    nearestOf<Src>(tex, tap.level, tap.s, tap.t, texel);
}

// A sampler of the stage slots: the level choice, then every tap through the fetch procedure. A
// nearest texel leaves the components its format lacks as the caller had them.
template <GLint KIND>
void sampleOne(TextureObject *tex, GLint arg, GLint s, GLint t, GLubyte texel[4]) {
  LevelTap taps[2];
  GLint f = 0;
  GLuint v;
  memcpy(&v, texel, 4);
  if (levelTaps(KIND, tex, arg, s, t, taps, &f) == 1) {
    readTap<ByFetchProc>(tex, taps[0], v);
  } else {
    GLuint p = 0, q = 0;
    readTap<ByFetchProc>(tex, taps[0], p);
    readTap<ByFetchProc>(tex, taps[1], q);
    v = blendLevelTexels(p, q, f);
  }
  memcpy(texel, &v, 4);
}

// The readers start every texel from 0, as the stages do before they call a sampler.
void readByFetchProc(TextureObject *tex, const LevelTap *taps, GLint count, GLuint *out) {
  for (GLint k = 0; k < count; k++) {
    out[k] = 0;
    readTap<ByFetchProc>(tex, taps[k], out[k]);
  }
}

// The taps of levels that FETCH reads are decoded in place; a level stored otherwise (the levels
// of one object may differ) is read through its own procedure.
template <class F, bool BORDERED, TexelFetchProc FETCH>
void readStored(TextureObject *tex, const LevelTap *taps, GLint count, GLuint *out) {
  for (GLint k = 0; k < count; k++) {
    out[k] = 0;
    if (taps[k].level->fetch == FETCH)
      readTap<Stored<F, BORDERED>>(tex, taps[k], out[k]);
    else
      readTap<ByFetchProc>(tex, taps[k], out[k]);
  }
}

// A run of one level: the normalised coordinates stepped (wrapping as the generated stage's
// 32-bit adds do) and taken to the level's texels at each pixel, held first on a clamped axis.
template <class Src>
GLint readRun(TextureObject *tex, TextureLevel *l, GLint linear, GLuint mask, GLint count, GLint s, GLint t,
              GLint ds, GLint dt, GLuint *out) {
  using texwrap::levelCoord;
  const GLenum wrapS = tex->wrapS, wrapT = tex->wrapT;
  GLuint *o = out;
  for (GLint i = 0; i < count && mask; i++, mask <<= 1) {
    if (mask & 0x80000000u) {
      const GLint u = levelCoord(wrapS, s, l->log2Width), v = levelCoord(wrapT, t, l->log2Height);
      *o = 0;
      if (linear)
        linearOf<Src>(tex, l, u, v, *o);
      else
        nearestOf<Src>(tex, l, u, v, *o);
      o++;
    }
    s = (GLint)((GLuint)s + (GLuint)ds);
    t = (GLint)((GLuint)t + (GLuint)dt);
  }
  return (GLint)(o - out);
}

struct Readers {
  TexelFetchProc plain, bordered;
  SpanReaders readPlain, readBordered;
};

// By texel-format index, readers for each addressing in which a chooser picks the format: the
// software formats of bordered images (and of every image in a context without the hardware
// layer) in both, the hardware layer's formats of images without border plain. The others, and
// the colour-index formats, which look up the palette per texel and which the fast path never
// draws, read through the procedure.
template <class F, bool BORDERED, TexelFetchProc FETCH>
constexpr SpanReaders kStored = {readStored<F, BORDERED, FETCH>, readRun<Stored<F, BORDERED>>};
constexpr SpanReaders kByFetchProc = {readByFetchProc, readRun<ByFetchProc>};
#define BOTH(name)                                                                           \
  {                                                                                          \
    __glFetchTexel##name, __glFetchTexel##name##Border,                                      \
        kStored<texelfmt::name, false, __glFetchTexel##name>,                                \
        kStored<texelfmt::name, true, __glFetchTexel##name##Border>                           \
  }
#define PLAIN(name, fetch) \
  { fetch, nullptr, kStored<texelfmt::name, false, fetch>, kByFetchProc }
#define NONE \
  { nullptr, nullptr, kByFetchProc, kByFetchProc }
const Readers kReaders[] = {
    BOTH(L8),   BOTH(L8A8), BOTH(RGB888), NONE /* RGB332 */, PLAIN(RGB555, __glFetchTexelRGB555),
    NONE /* RGB565 */, BOTH(RGBA8888), NONE /* RGBA4444 */, PLAIN(ARGB4444, __glFetchTexelARGB4444),
    NONE /* RGBA5551 */, PLAIN(ARGB1555, __glFetchTexelARGB1555), BOTH(A8), BOTH(I8), NONE /* CI8 */,
    NONE /* CI16 */, PLAIN(A4, __glHwFetchAlpha4),
};
#undef BOTH
#undef PLAIN
#undef NONE
static_assert(sizeof kReaders / sizeof kReaders[0] == TEXEL_A4 + 1, "a reader pair per format index");

// A sampler lives in a stage slot as a SpanStage.
template <class T>
SpanStage asStage(T sampler) {
  return reinterpret_cast<SpanStage>(reinterpret_cast<void (*)(void)>(sampler));
}

}  // namespace

SpanReaders __glSpanReaders(const TextureLevel *level) {
  const TexelFormat *tf = level->texelFormat;
  if (tf && tf->index >= 0 && tf->index <= TEXEL_A4) {
    const Readers &r = kReaders[tf->index];
    if (level->fetch && level->fetch == r.plain) return r.readPlain;
    if (level->fetch && level->fetch == r.bordered) return r.readBordered;
  }
  return kByFetchProc;
}

GLint __glSpanSamplerKind(SpanStage sampler) {
  static const SpanStage kinds[] = {
      asStage(__glTexFetchNearest),           asStage(__glTexFetchLinear),
      asStage(__glTexFetchNearestScaled),     asStage(__glTexFetchLinearScaled),
      asStage(__glTexFetchNearestMipmapNearest), asStage(__glTexFetchLinearMipmapNearest),
      asStage(__glTexFetchNearestMipmapLinear),  asStage(__glTexFetchLinearMipmapLinear)};
  for (GLint k = 0; k < SAMPLE_OTHER; k++)
    if (sampler == kinds[k]) return k;
  return SAMPLE_OTHER;
}

void __glTexFetchNearest(TextureObject *tex, GLint level, GLint s, GLint t, GLubyte texel[4]) {
  sampleOne<SAMPLE_LEVEL_NEAREST>(tex, level, s, t, texel);
}
void __glTexFetchLinear(TextureObject *tex, GLint level, GLint s, GLint t, GLubyte texel[4]) {
  sampleOne<SAMPLE_LEVEL_LINEAR>(tex, level, s, t, texel);
}
void __glTexFetchNearestScaled(TextureObject *tex, GLint, GLint s, GLint t, GLubyte texel[4]) {
  sampleOne<SAMPLE_NEAREST>(tex, 0, s, t, texel);
}
void __glTexFetchLinearScaled(TextureObject *tex, GLint, GLint s, GLint t, GLubyte texel[4]) {
  sampleOne<SAMPLE_LINEAR>(tex, 0, s, t, texel);
}
void __glTexFetchNearestMipmapNearest(TextureObject *tex, GLint lambda, GLint s, GLint t, GLubyte texel[4]) {
  sampleOne<SAMPLE_NEAREST_MIPMAP_NEAREST>(tex, lambda, s, t, texel);
}
void __glTexFetchLinearMipmapNearest(TextureObject *tex, GLint lambda, GLint s, GLint t, GLubyte texel[4]) {
  sampleOne<SAMPLE_LINEAR_MIPMAP_NEAREST>(tex, lambda, s, t, texel);
}
void __glTexFetchNearestMipmapLinear(TextureObject *tex, GLint lambda, GLint s, GLint t, GLubyte texel[4]) {
  sampleOne<SAMPLE_NEAREST_MIPMAP_LINEAR>(tex, lambda, s, t, texel);
}
void __glTexFetchLinearMipmapLinear(TextureObject *tex, GLint lambda, GLint s, GLint t, GLubyte texel[4]) {
  sampleOne<SAMPLE_LINEAR_MIPMAP_LINEAR>(tex, lambda, s, t, texel);
}
