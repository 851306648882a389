// The fast path's textured span stages: the texels they read through the per-format readers
// against the samplers of the stage slots called per pixel, for every filter, wrap and storage
// format, exactly; and the span-record fields each stage reads, which must be fields its set-up
// writes.
#include <fenv.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <math.h>

#include "frame/context.h"
#include "hw/hw_texture.h"
#include "raster/span_texel_run.h"
#include "raster/spanrec.h"
#include "raster/texel_format.h"
#include "raster/texture_image.h"
#include "texture_fixture.h"
#include "win32/x87.h"

namespace {

typedef void (*TexelSampler)(TextureObject *tex, GLint levelOrLambda, GLint s, GLint t, GLubyte texel[4]);

template <class T>
SpanStage asStage(T sampler) {
  return reinterpret_cast<SpanStage>(reinterpret_cast<void (*)(void)>(sampler));
}

// Samplers of no kind the stages know, which call the real ones: the stages then call them per
// pixel, the path of the samplers themselves.
TexelSampler gMin, gMag;
void CallMin(TextureObject *tex, GLint arg, GLint s, GLint t, GLubyte texel[4]) { gMin(tex, arg, s, t, texel); }
void CallMag(TextureObject *tex, GLint arg, GLint s, GLint t, GLubyte texel[4]) { gMag(tex, arg, s, t, texel); }

TexelSampler SamplerOf(GLenum filter) {
  switch (filter) {
    case GL_NEAREST: return __glTexFetchNearestScaled;
    case GL_LINEAR: return __glTexFetchLinearScaled;
    case GL_NEAREST_MIPMAP_NEAREST: return __glTexFetchNearestMipmapNearest;
    case GL_LINEAR_MIPMAP_NEAREST: return __glTexFetchLinearMipmapNearest;
    case GL_NEAREST_MIPMAP_LINEAR: return __glTexFetchNearestMipmapLinear;
    default: return __glTexFetchLinearMipmapLinear;
  }
}

const TexelFormat *FormatOf(GLint index) {
  return index == TEXEL_A4 ? &__glHwTexelFormatA4 : &__glTexelFormats[index];
}

// A mipmapped texture from an 8 x 4 level 0 down to 1 x 1, every level of one storage format
// (level 1 of another where asked), plain or with a border, of random texels; the colour-index
// formats look their texels up in a random RGBA palette.
struct Texture {
  TextureLevel levelRecords[4] = {};
  TextureLevel *levels[4];
  std::vector<std::vector<GLubyte>> storage;
  GLubyte palette[256 * 4];
  TextureObject tex = {};
  Texture(GLint format, GLint border, std::mt19937 &rng, GLint level1Format = -1) {
    for (GLubyte &b : palette) b = (GLubyte)rng();
    tex.colorTable.data = palette;
    tex.colorTable.width = 256;
    tex.colorTable.baseFormat = GL_RGBA;
    tex.colorTable.components = 4;
    tex.pickedBaseFormat = GL_RGBA;
    const GLfloat border4[4] = {0.3f, 0.65f, 0.9f, 0.45f};
    memcpy(tex.borderColor, border4, sizeof border4);
    storage.resize(4);
    for (GLint k = 0; k < 4; k++) {
      const TexelFormat *tf = FormatOf(k == 1 && level1Format >= 0 ? level1Format : format);
      const GLint w0 = k < 3 ? 8 >> k : 1, h0 = k < 2 ? 4 >> k : 1;
      levels[k] = &levelRecords[k];
      __glFillTexLevel(levels[k], tf, GL_RGBA, GL_RGBA, w0 + 2 * border, h0 + 2 * border, 1, border);
      storage[k].resize((size_t)(w0 + 2 * border) * (size_t)(h0 + 2 * border) * (size_t)(tf->bitsPerTexel / 8));
      for (GLubyte &b : storage[k]) b = (GLubyte)rng();
      levels[k]->buffer = storage[k].data();
    }
    tex.levels = levels;
    tex.levelCount = 4;
    tex.maxLevel = 3;
    tex.dimension = 2;
  }
};

struct Group {
  SpanRecord r;
  explicit Group(GlContext *gc) {
    memset(&r, 0, sizeof r);
    r.ctx = gc;
    memset(r.texelBuf, 0xCD, sizeof r.texelBuf);
  }
};

// Coordinates from two texture widths left of the texture to three right of it, steps of up to a
// quarter of the texture a pixel, projective coordinates over the same range, and rho squared
// from well below the magnification threshold to beyond the last level.
void Coordinates(SpanRecord &r, std::mt19937 &rng) {
  std::uniform_int_distribution<GLint> st(-2 * 65536, 3 * 65536), step(-0x4000, 0x4000);
  std::uniform_real_distribution<GLfloat> sw(-2.0f, 3.0f), q(0.5f, 2.0f), dq(-0.3f, 0.3f), dsw(-4.0f, 4.0f),
      log2rho2(-3.0f, 12.0f), dlod(-20.0f, 20.0f);
  r.s = st(rng);
  r.t = st(rng);
  r.sDx = step(rng);
  r.tDx = step(rng);
  r.qw = q(rng);
  r.sw = sw(rng) * r.qw;
  r.tw = sw(rng) * r.qw;
  r.qwDx16 = dq(rng);
  r.swDx16 = dsw(rng);
  r.twDx16 = dsw(rng);
  r.lod = exp2f(log2rho2(rng)) * r.qw;
  r.lodDx16 = dlod(rng);
}

const SpanStage kStages[3][4] = {
    {__glTexSpanRgba, __glTexSpanRgbaPersp, __glTexSpanRgbaMinMag, __glTexSpanRgbaMipmap},
    {__glTexSpanRgb, __glTexSpanRgbPersp, __glTexSpanRgbMinMag, __glTexSpanRgbMipmap},
    {__glTexSpanByte, __glTexSpanBytePersp, __glTexSpanByteMinMag, __glTexSpanByteMipmap}};

bool Mipmapped(GLenum filter) { return filter != GL_NEAREST && filter != GL_LINEAR; }

// One state of the textured stages: the texture with its filters and wraps set, the variant the
// picker gives it, the texel kind and the group's mask.
struct StageState {
  Texture *texture;
  GLenum minFilter, magFilter;
  GLint variant, kind;
  GLuint mask;
};

// Every storage format (plain and bordered, one texture whose level 1 is stored otherwise), every
// minification and magnification filter, repeat and clamp on either axis, every variant the
// picker gives such a state and every texel kind, under masks of full, half and scattered
// coverage; `check` runs each with the texture in use in gc.
template <class Check>
int ForEachStageState(GlContext *gc, std::mt19937 &rng, Check check) {
  const GLenum minFilters[] = {GL_NEAREST,
                               GL_LINEAR,
                               GL_NEAREST_MIPMAP_NEAREST,
                               GL_LINEAR_MIPMAP_NEAREST,
                               GL_NEAREST_MIPMAP_LINEAR,
                               GL_LINEAR_MIPMAP_LINEAR};
  const GLenum wraps[][2] = {
      {GL_REPEAT, GL_REPEAT}, {GL_CLAMP, GL_CLAMP}, {GL_REPEAT, GL_CLAMP}, {GL_CLAMP, GL_REPEAT}};
  const GLuint masks[] = {0xFFFFFFFFu, 0x0000FFFFu, 0x80000001u, 0x5A3C0F81u};
  struct Storage {
    GLint format, border, level1;
  };
  std::vector<Storage> storages;
  for (GLint f = 0; f <= TEXEL_A4; f++)
    for (GLint border = 0; border < 2; border++) storages.push_back({f, border, -1});
  storages.push_back({TEXEL_ARGB4444, 0, TEXEL_RGB555});
  int states = 0;
  for (const Storage &st : storages) {
    Texture t(st.format, st.border, rng, st.level1);
    gc->textureUnits.textureInUse = &t.tex;
    for (GLenum minFilter : minFilters) {
      for (GLenum magFilter : {GL_NEAREST, GL_LINEAR}) {
        for (const auto &wrap : wraps) {
          t.tex.minFilter = minFilter;
          t.tex.magFilter = magFilter;
          t.tex.wrapS = wrap[0];
          t.tex.wrapT = wrap[1];
          t.tex.minMagSwitch = magFilter == GL_LINEAR && (minFilter == GL_NEAREST_MIPMAP_NEAREST ||
                                                          minFilter == GL_LINEAR_MIPMAP_NEAREST)
                                   ? 2.0f
                                   : 1.0f;
          // The variants the picker gives the state: mipmapped, filters that differ, or equal
          // filters drawn affine or in perspective.
          std::vector<int> variants;
          if (Mipmapped(minFilter))
            variants = {3};
          else if (minFilter != magFilter)
            variants = {2};
          else
            variants = {0, 1};
          for (int variant : variants) {
            for (int kind = 0; kind < 3; kind++) {
              for (GLuint mask : masks) {
                SCOPED_TRACE(testing::Message() << "format " << st.format << " border " << st.border << " level 1 "
                                                << st.level1 << std::hex << " min " << minFilter << " mag "
                                                << magFilter << " wrap " << wrap[0] << "," << wrap[1] << std::dec
                                                << " variant " << variant << " kind " << kind << std::hex
                                                << " mask " << mask);
                check(StageState{&t, minFilter, magFilter, variant, kind, mask});
                states++;
                if (::testing::Test::HasFatalFailure()) return states;
              }
            }
          }
        }
      }
    }
  }
  return states;
}

// Every state through the stage of its variant and kind: the stage with the samplers in its slots
// (whose texels the readers of the storage format read per run) writes the texel buffer, and
// leaves the steps in the record, exactly as the same stage calling the samplers per pixel.
TEST(TexturedSpanStages, ReadersGiveTheSamplersTexelsExactly) {
  GlContext *gc = (GlContext *)calloc(1, sizeof(GlContext));
  std::mt19937 rng(80);
  const int groups = ForEachStageState(gc, rng, [&](const StageState &st) {
    Group want(gc), got(gc);
    Coordinates(want.r, rng);
    got.r = want.r;
    gMin = SamplerOf(st.minFilter);
    gMag = SamplerOf(st.magFilter);
    gc->procs.spanStages[SPAN_MIN_SAMPLER] = asStage(CallMin);
    gc->procs.spanStages[SPAN_MAG_SAMPLER] = asStage(CallMag);
    kStages[st.kind][st.variant](st.mask, &want.r);
    gc->procs.spanStages[SPAN_MIN_SAMPLER] = asStage(gMin);
    gc->procs.spanStages[SPAN_MAG_SAMPLER] = asStage(gMag);
    kStages[st.kind][st.variant](st.mask, &got.r);
    ASSERT_EQ(memcmp(&got.r, &want.r, sizeof got.r), 0);
  });
  EXPECT_GT(groups, 10000);
  free(gc);
}

// Every state through the stages the picker installs, which read the runs of textures stored
// plain in one loop per filter, storage format and pair of wrap modes, and through the stages
// without those loops: the same record, texel buffer and steps, bit for bit; twice, the second
// time with rho squared constant along the group, where the loops keep one level choice. The
// coordinates run from two widths before the texture to three past it, so that clamped runs
// reach the edge and the border colour. The loops take exactly the states of a plain level 0 in a
// format they read, repeating or clamped on either axis (a run that meets a level stored
// otherwise is read as the others).
TEST(TexturedSpanStages, RunLoopsGiveTheTexelsOfTheStagesWithoutThem) {
  GlContext *gc = (GlContext *)calloc(1, sizeof(GlContext));
  std::mt19937 rng(88);
  int served = 0, declined = 0;
  const int groups = ForEachStageState(gc, rng, [&](const StageState &st) {
    gc->procs.spanStages[SPAN_MIN_SAMPLER] = asStage(SamplerOf(st.minFilter));
    gc->procs.spanStages[SPAN_MAG_SAMPLER] = asStage(SamplerOf(st.magFilter));
    const TextureObject &tex = st.texture->tex;
    const GLint f = tex.levels[0]->texelFormat->index;
    const bool expected = tex.levels[0]->border == 0 && f != TEXEL_RGB332 && f != TEXEL_RGB565 && f != TEXEL_RGBA4444 && f != TEXEL_RGBA5551 &&
                          f != TEXEL_CI8 && f != TEXEL_CI16;
    const GLint lod = st.variant == 3 ? RUN_MIPMAP : st.variant == 2 ? RUN_MIN_MAG : RUN_NO_LOD;
    const bool serves = __glTexelRunProc(&tex, __glSpanSamplerKind(gc->procs.spanStages[SPAN_MIN_SAMPLER]),
                                         __glSpanSamplerKind(gc->procs.spanStages[SPAN_MAG_SAMPLER]), lod) != nullptr;
    EXPECT_EQ(serves, expected);
    (serves ? served : declined)++;
    for (int constantLod = 0; constantLod < 2; constantLod++) {
      Group want(gc), got(gc);
      Coordinates(want.r, rng);
      if (constantLod) want.r.lodDx16 = 0.0f, want.r.qwDx16 = 0.0f;
      got.r = want.r;
      __glTexSpansWithoutRuns[st.kind][st.variant](st.mask, &want.r);
      kStages[st.kind][st.variant](st.mask, &got.r);
      ASSERT_EQ(memcmp(&got.r, &want.r, sizeof got.r), 0) << (constantLod ? "rho squared constant" : "");
    }
  });
  EXPECT_GT(groups, 10000);
  EXPECT_GT(served, 1000);
  EXPECT_GT(declined, 1000);
  free(gc);
}

// The picker chooses the stages' readers once per validation (GlSpanState::texelRuns). The stages
// take that choice only for the state it was made for: with a choice made for this state, for the
// other wrap mode on s or t, for the other filter's samplers, for another texture or for another
// border colour of this one (as a context sharing the texture may set it) installed, the stages give the record, texel buffer and steps that they give with the picker's own choice for
// the state in the slots and the texture in use.
TEST(TexturedSpanStages, ThePickersChoiceServesOnlyTheStateItWasMadeFor) {
  GlContext *gc = (GlContext *)calloc(1, sizeof(GlContext));
  std::mt19937 rng(1);
  Texture other(TEXEL_RGBA8888, 0, rng);
  other.tex.wrapS = other.tex.wrapT = GL_REPEAT;
  enum Made { THIS_STATE, OTHER_WRAP_S, OTHER_WRAP_T, OTHER_SAMPLERS, OTHER_TEXTURE, OTHER_BORDER };
  const char *const madeFor[] = {"this state",      "the other wrap on s", "the other wrap on t",
                                 "the other samplers", "another texture", "another border colour"};
  int chosenForThisState = 0, differentTexels = 0;
  const int groups = ForEachStageState(gc, rng, [&](const StageState &st) {
    TextureObject &tex = st.texture->tex;
    const SpanStage minSampler = asStage(SamplerOf(st.minFilter)), magSampler = asStage(SamplerOf(st.magFilter));
    gc->procs.spanStages[SPAN_MIN_SAMPLER] = minSampler;
    gc->procs.spanStages[SPAN_MAG_SAMPLER] = magSampler;
    for (Made made : {THIS_STATE, OTHER_WRAP_S, OTHER_WRAP_T, OTHER_SAMPLERS, OTHER_TEXTURE, OTHER_BORDER}) {
      Group want(gc), got(gc), stale(gc);
      Coordinates(want.r, rng);
      got.r = stale.r = want.r;
      // The reference: the picker's own choice for the state under test.
      __glChooseTexelRuns(&gc->span.texelRuns, &tex, minSampler, magSampler);
      const GLint lod = st.variant == 3 ? RUN_MIPMAP : st.variant == 2 ? RUN_MIN_MAG : RUN_NO_LOD;
      if (made == THIS_STATE && gc->span.texelRuns.read[lod]) chosenForThisState++;
      kStages[st.kind][st.variant](st.mask, &want.r);
      // The stale choice, installed for the result alone.
      const GLenum wrapS = tex.wrapS, wrapT = tex.wrapT;
      const auto flipped = [](GLenum wrap) { return wrap == GL_REPEAT ? (GLenum)GL_CLAMP : (GLenum)GL_REPEAT; };
      const SpanStage otherMin = asStage(SamplerOf(st.minFilter == GL_NEAREST ? GL_LINEAR : GL_NEAREST));
      const SpanStage otherMag = asStage(SamplerOf(st.magFilter == GL_NEAREST ? GL_LINEAR : GL_NEAREST));
      if (made == OTHER_WRAP_S) tex.wrapS = flipped(wrapS);
      if (made == OTHER_WRAP_T) tex.wrapT = flipped(wrapT);
      GLfloat border[4];
      memcpy(border, tex.borderColor, sizeof border);
      const GLfloat otherBorder[4] = {0.9f, 0.1f, 0.5f, 0.2f};
      if (made == OTHER_BORDER) memcpy(tex.borderColor, otherBorder, sizeof otherBorder);
      if (made == OTHER_SAMPLERS)
        __glChooseTexelRuns(&gc->span.texelRuns, &tex, otherMin, otherMag);
      else
        __glChooseTexelRuns(&gc->span.texelRuns, made == OTHER_TEXTURE ? &other.tex : &tex, minSampler, magSampler);
      // What the stale choice's state itself draws, to count the cases where taking it would show.
      if (made == OTHER_SAMPLERS) {
        gc->procs.spanStages[SPAN_MIN_SAMPLER] = otherMin;
        gc->procs.spanStages[SPAN_MAG_SAMPLER] = otherMag;
      }
      if (made != OTHER_TEXTURE) kStages[st.kind][st.variant](st.mask, &stale.r);
      gc->procs.spanStages[SPAN_MIN_SAMPLER] = minSampler;
      gc->procs.spanStages[SPAN_MAG_SAMPLER] = magSampler;
      tex.wrapS = wrapS;
      tex.wrapT = wrapT;
      memcpy(tex.borderColor, border, sizeof border);
      if (made != OTHER_TEXTURE && memcmp(stale.r.texelBuf, want.r.texelBuf, sizeof want.r.texelBuf) != 0)
        differentTexels++;
      kStages[st.kind][st.variant](st.mask, &got.r);
      ASSERT_EQ(memcmp(&got.r, &want.r, sizeof got.r), 0) << "choice made for " << madeFor[made];
    }
  });
  EXPECT_GT(groups, 10000);
  EXPECT_GT(chosenForThisState, 1000);
  // The stale choices would draw other texels often enough for the check to see them taken.
  EXPECT_GT(differentTexels, 10000);
  free(gc);
}

// A 16.16 coordinate holds 2^15 texture widths either side of 0. Halves of the perspective stage
// whose clamped s lies beyond that read what the slot's sampler reads at each pixel's exact
// coordinate saturated to 32 bits (which the sampler clamps to the edge it lies beyond). Every
// pixel's s is a multiple of 2^-16, so that the stage's line and the exact coordinate are the
// same word; q is 1 throughout.
TEST(TexturedSpanStages, ClampedCoordinatesPastTheFixedRangeAreHeldAtTheirEdge) {
  GlContext *gc = (GlContext *)calloc(1, sizeof(GlContext));
  std::mt19937 rng(2);
  Texture t(TEXEL_RGBA8888, 0, rng);
  t.tex.minMagSwitch = 1.0f;
  gc->textureUnits.textureInUse = &t.tex;
  const struct {
    const char *name;
    GLenum wrap;
    double s0, step;  // s at pixel 0 and per pixel, in texture widths
  } cases[] = {
      {"clamped, right of the texture, outward", GL_CLAMP, 40000, 0.125},
      {"clamped, left of the texture, outward", GL_CLAMP, -40000, -0.125},
      {"clamped, from 2^15 on", GL_CLAMP, 32768, 0.125},
      {"clamped, across it (pixel 8 at s = 1/2)", GL_CLAMP, 0.5 - 8 * 20000.0, 20000},
      {"clamped, across it from the right", GL_CLAMP, 0.5 + 8 * 20000.0, -20000},
  };
  for (const auto &c : cases)
    for (GLenum filter : {GL_NEAREST, GL_LINEAR})
      for (bool runs : {true, false}) {
        SCOPED_TRACE(testing::Message() << c.name << (filter == GL_NEAREST ? ", nearest" : ", linear")
                                        << (runs ? "" : ", without the run loops"));
        t.tex.wrapS = t.tex.wrapT = c.wrap;
        t.tex.minFilter = t.tex.magFilter = filter;
        const TexelSampler sampler = SamplerOf(filter);
        gc->procs.spanStages[SPAN_MIN_SAMPLER] = gc->procs.spanStages[SPAN_MAG_SAMPLER] = asStage(sampler);
        Group g(gc);
        g.r.qw = 1.0f;
        g.r.sw = (GLfloat)c.s0;
        g.r.swDx16 = (GLfloat)(16 * c.step);
        g.r.tw = 0.375f;
        ASSERT_EQ((double)g.r.sw, c.s0);
        // RGBA texels, the perspective variant.
        (runs ? kStages[0][1] : __glTexSpansWithoutRuns[0][1])(0xFFFFFFFFu, &g.r);
        for (int k = 0; k < 32; k++) {
          const long long exact = llround((c.s0 + k * c.step) * 65536.0);
          const GLint s = exact > INT32_MAX ? INT32_MAX : exact < INT32_MIN ? INT32_MIN : (GLint)exact;
          GLubyte want[4] = {0, 0, 0, 0};
          sampler(&t.tex, 0, s, 0x6000, want);
          EXPECT_EQ(memcmp(&g.r.texelBuf[4 * k], want, 4), 0) << "pixel " << k << " at s " << c.s0 + k * c.step;
        }
      }
  free(gc);
}

// A context whose texture in use is t, nearest and repeating, with `sampler` in both slots.
GlContext *NearestRepeatContext(Texture &t, TexelSampler sampler) {
  GlContext *gc = (GlContext *)calloc(1, sizeof(GlContext));
  t.tex.minMagSwitch = 1.0f;
  t.tex.wrapS = t.tex.wrapT = GL_REPEAT;
  t.tex.minFilter = t.tex.magFilter = GL_NEAREST;
  gc->textureUnits.textureInUse = &t.tex;
  gc->procs.spanStages[SPAN_MIN_SAMPLER] = gc->procs.spanStages[SPAN_MAG_SAMPLER] = asStage(sampler);
  return gc;
}

// Whether a half strays, as its bound says in float: d |q1 - q0| > 2^16 allowed (q0 + q1 + 2 lo),
// d = max(|sDx| 2^log2Width, |tDx| 2^log2Height) n, each operation rounded to float (each result
// stored through a volatile float), allowed half a texel unless said.
bool StraysInFloat(GLint sDx, GLint tDx, GLint log2W, GLint log2H, GLfloat q0, GLfloat q1, GLint n,
                   GLfloat allowed = 0.5f) {
  const long long ds = llabs((long long)sDx) << log2W, dt = llabs((long long)tDx) << log2H;
  volatile GLfloat d = (GLfloat)((ds > dt ? ds : dt) * n), diff = q1 - q0;
  volatile GLfloat across = d * fabsf(diff);
  const GLfloat lo = q0 < q1 ? q0 : q1;
  volatile GLfloat sum = q0 + q1;
  volatile GLfloat sumLo = sum + 2.0f * lo;
  volatile GLfloat bound = 65536.0f * allowed * sumLo;
  return across > bound;
}

// Halves whose far q lies within 40 floats either side of the point where the straight line's
// bound meets the allowed half texel (d (q1 - q0) = 2^15 (3 q0 + q1)), under steps, lengths and
// near q of every size: the stage's exact division takes exactly the halves that the bound taken
// in float says stray, on both sides of every such tie.
TEST(TexturedSpanStages, AHalfStraysExactlyWhereItsBoundInFloatSaysSo) {
  std::mt19937 rng(41);
  Texture t(TEXEL_RGBA8888, 0, rng);  // level 0: 8 x 4 texels
  GlContext *gc = NearestRepeatContext(t, __glTexFetchNearestScaled);
  const GLint log2W = t.tex.levels[0]->log2Width, log2H = t.tex.levels[0]->log2Height;
  std::uniform_int_distribution<GLint> step(-0x200000, 0x200000);
  std::uniform_real_distribution<GLfloat> log2q(-60.0f, 60.0f);
  int strayed = 0, held = 0;
  for (int c = 0; c < 400; c++) {
    Group g(gc);
    g.r.sDx = step(rng);
    g.r.tDx = c % 3 == 0 ? 0 : step(rng);
    const GLint n = c % 2 ? 16 : 5 + c % 11;
    const long long ds = llabs((long long)g.r.sDx) << log2W, dt = llabs((long long)g.r.tDx) << log2H;
    const double d = (double)((ds > dt ? ds : dt) * n);
    if (d <= 4 * 32768.0) continue;  // no tie: the line cannot stray that far
    const GLfloat q0 = exp2f(log2q(rng));
    const GLfloat tie = (GLfloat)(q0 * (d + 3 * 32768.0) / (d - 32768.0));
    const GLuint bits = n == 16 ? 0xFFFF0000u : ~(0xFFFFFFFFu >> (n + 1));
    const GLfloat nearEnd[3] = {q0, 0.25f * q0, 0.5f * q0};
    GLfloat q1 = tie;
    for (int k = 0; k < 40; k++) q1 = nextafterf(q1, 0.0f);
    for (int k = 0; k <= 80; k++, q1 = nextafterf(q1, INFINITY)) {
      SCOPED_TRACE(testing::Message() << "steps " << g.r.sDx << ", " << g.r.tDx << " n " << n << " q0 " << q0
                                      << " q1 " << q1);
      const bool want = StraysInFloat(g.r.sDx, g.r.tDx, log2W, log2H, q0, q1, n);
      SpanRecord r = g.r;
      const bool got = __glTexHalfExactTexels(&r, nearEnd, q1, n, bits, 2, r.texelBuf) != nullptr;
      ASSERT_EQ(got, want);
      (got ? strayed : held)++;
    }
  }
  EXPECT_GT(strayed, 5000);
  EXPECT_GT(held, 5000);
  free(gc);
}

// The coordinates the stages ask a sampler of no kind for, in order, and the level or lambda
// argument of each call.
std::vector<std::pair<GLint, GLint>> gAsked;
std::vector<GLint> gArgs;
void Record(TextureObject *, GLint arg, GLint s, GLint t, GLubyte texel[4]) {
  gAsked.push_back({s, t});
  gArgs.push_back(arg);
  memset(texel, 0, 4);
}

// The perspective and mipmap stages' own halves, whose steps they round from their divisions (the
// 16-pixel step from the two ends' floats; a span's last half, n pixels to its last covered one,
// from the ends in 16.16): around every far q / w at which the bound taken in float turns, 257
// floats 16 apart and the 81 nearest ones either side, the stage reads the half along its
// straight line (every covered pixel's coordinates one step on from the last) exactly where that
// bound holds, under NT's control word. Far from the turn most halves are answered before the
// steps are read, so the walk reaches past where those answers stop. The perspective stage allows
// half a texel; the mipmap stage, with rho squared constant along the half, half a texel of the
// finest level its pixels read: level floor(lambda) (rho squared an odd power of two, so that
// lambda lies halfway between two levels), the last level (3) beyond it, and level 0 where the
// pixels are magnified.
TEST(TexturedSpanStages, APerspectiveHalfStraysExactlyWhereItsStepsBoundInFloatSaysSo) {
  const struct {
    const char *name;
    GLint variant;
    GLfloat rho2, allowed;
  } stages[] = {
      {"perspective", 1, 0.0f, 0.5f},          {"mipmap, magnified", 3, 0.5f, 0.5f},
      {"mipmap, level 0", 3, 2.0f, 0.5f},      {"mipmap, level 1", 3, 8.0f, 1.0f},
      {"mipmap, level 2", 3, 32.0f, 2.0f},     {"mipmap, level 3", 3, 128.0f, 4.0f},
      {"mipmap, past the last level", 3, 2048.0f, 4.0f},
  };
  for (const auto &stage : stages) {
    SCOPED_TRACE(stage.name);
    std::mt19937 rng(43);
    Texture t(TEXEL_RGBA8888, 0, rng);  // level 0: 8 x 4 texels
    GlContext *gc = NearestRepeatContext(t, Record);
    const GLint log2W = t.tex.levels[0]->log2Width, log2H = t.tex.levels[0]->log2Height;
    // Changes of s / w and t / w that reach the allowed stray as often for each stage.
    const GLfloat reach = 3.0f * stage.allowed;
    std::uniform_real_distribution<GLfloat> st(-2.0f, 3.0f), change(-reach, reach), q(0.25f, 4.0f);
    int strayed = 0, held = 0, turns = 0;
    for (int c = 0; c < 120; c++) {
      const GLint n = c % 2 ? 16 : 5 + c % 11;  // 16: a whole half; else the span's last covered pixel
      const GLuint mask = n == 16 ? 0xFFFF8000u : ~(0xFFFFFFFFu >> (n + 1));
      const GLfloat q0 = q(rng), s0 = st(rng), t0 = st(rng);
      const GLfloat sw0 = s0 * q0, tw0 = t0 * q0, swDx16 = change(rng), twDx16 = c % 3 == 0 ? 0.0f : change(rng);
      // The steps and far q the stage takes for a 16-pixel change of q / w, and whether their bound
      // in float strays.
      auto want = [&](GLfloat qwDx16, GLint *sDx, GLint *tDx, GLfloat *q1) {
        volatile GLfloat part = (GLfloat)n / 16.0f, dq = qwDx16 * part, ds = swDx16 * part, dt = twDx16 * part;
        volatile GLfloat qn = q0 + dq, swn = sw0 + ds, twn = tw0 + dt;
        volatile GLfloat sa = sw0 / q0, ta = tw0 / q0, sb = swn / qn, tb = twn / qn;
        if (n == 16) {
          *sDx = (GLint)llrint(((double)sb - sa) * 4096.0);
          *tDx = (GLint)llrint(((double)tb - ta) * 4096.0);
        } else {
          *sDx = (GLint)nearbyint((double)(llrint(sb * 65536.0) - llrint(sa * 65536.0)) / n);
          *tDx = (GLint)nearbyint((double)(llrint(tb * 65536.0) - llrint(ta * 65536.0)) / n);
        }
        *q1 = qn;
        return StraysInFloat(*sDx, *tDx, log2W, log2H, q0, qn, n, stage.allowed);
      };
      auto check = [&](GLfloat qwDx16) {
        GLint sDx, tDx;
        GLfloat q1;
        const bool strays = want(qwDx16, &sDx, &tDx, &q1);
        Group g(gc);
        g.r.qw = q0;
        g.r.sw = sw0;
        g.r.tw = tw0;
        g.r.qwDx16 = qwDx16;
        g.r.swDx16 = swDx16;
        g.r.twDx16 = twDx16;
        // rho squared times q / w: a power of two, so that each end divides to rho squared exactly.
        g.r.lod = stage.rho2 * q0;
        g.r.lodDx16 = stage.rho2 * qwDx16;
        gAsked.clear();
        const WORD word = X87SetNtControlWord();
        kStages[0][stage.variant](mask, &g.r);
        X87SetControlWord(word);
        volatile GLfloat sa = sw0 / q0, ta = tw0 / q0;
        const GLint s = (GLint)llrint(sa * 65536.0), t = (GLint)llrint(ta * 65536.0);
        bool straight = gAsked.size() >= (size_t)n;
        for (GLint k = 0; straight && k < n; k++)
          straight = gAsked[k].first == (GLint)((GLuint)s + (GLuint)k * (GLuint)sDx) &&
                     gAsked[k].second == (GLint)((GLuint)t + (GLuint)k * (GLuint)tDx);
        EXPECT_EQ(!straight, strays) << "case " << c << ", n " << n << ", q / w from " << q0 << " to " << q1
                                     << ", steps " << sDx << ", " << tDx;
        (strays ? strayed : held)++;
      };
      // Every turn of the bound as q / w grows along the half, found on a coarse walk and narrowed to
      // adjacent floats.
      GLint sDx, tDx;
      GLfloat q1, last = 0.0f;
      bool before = want(last, &sDx, &tDx, &q1);
      for (int k = 1; k <= 64; k++) {
        const GLfloat next = q0 * 3.0f * (GLfloat)k / 64.0f;
        const bool now = want(next, &sDx, &tDx, &q1);
        if (now != before) {
          GLfloat a = last, b = next;
          while (nextafterf(a, b) != b) {
            const GLfloat mid = a + (b - a) / 2.0f;
            if (mid == a || mid == b) break;
            (want(mid, &sDx, &tDx, &q1) == before ? a : b) = mid;
          }
          turns++;
          GLfloat x = b;
          for (int j = 0; j < 40; j++) x = nextafterf(x, 0.0f);
          for (int j = 0; j <= 80; j++, x = nextafterf(x, INFINITY)) check(x);
          x = b;
          for (int j = 0; j < 128 * 16; j++) x = nextafterf(x, 0.0f);
          for (int j = 0; j <= 256; j++) {
            check(x);
            for (int i = 0; i < 16; i++) x = nextafterf(x, INFINITY);
          }
        }
        before = now;
        last = next;
      }
      if (HasFatalFailure() || ::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(turns, 40);
    EXPECT_GT(strayed, 5000);
    EXPECT_GT(held, 5000);
    free(gc);
  }
}

// OpenGL's 16.16 coordinate at pixel k of a half from its near end (q / w, s / w and their
// 16-pixel changes): the values at the pixel and their quotient each rounded once in double, the
// quotient to the nearest 16.16, saturated; 0 where q / w lies below the float of bits 0x3FFFFF.
// Taken under NT's control word, whose 53-bit precision rounds as double does.
GLint QuotientAt(GLfloat q0, GLfloat dq16, GLfloat v0, GLfloat dv16, GLint k) {
  volatile double part = k / 16.0, dq = (double)dq16 * part, q = q0 + dq, dv = (double)dv16 * part, v = v0 + dv;
  if (!(q >= ldexp(4194303.0, -149))) return 0;
  volatile double quotient = v / q, fixed = quotient * 65536.0;
  return fixed >= 2147483647.0 ? INT32_MAX : fixed <= -2147483648.0 ? INT32_MIN : (GLint)llrint(fixed);
}

// lambda in 16.16 as the samplers take it from rho squared: from its float's bits.
GLint LambdaOf(GLfloat rho2) {
  GLuint bits;
  memcpy(&bits, &rho2, sizeof bits);
  return (GLint)((bits >> 8) & 0x7FFFFF) - 0x3F8000;
}

// What the mipmap stage hands its samplers at pixel k of a half: OpenGL's rho squared there (rho
// squared times q / w and q / w at the pixel, their quotient, each rounded once in double, the
// quotient to float), its lambda where that minifies (above 1), else 0 for the magnification one.
GLint LevelArgAt(GLfloat q0, GLfloat dq16, GLfloat lod0, GLfloat dlod16, GLint k) {
  volatile double part = k / 16.0, dq = (double)dq16 * part, q = q0 + dq, dl = (double)dlod16 * part, l = lod0 + dl;
  volatile double quotient = l / q;
  volatile GLfloat rho2 = (GLfloat)quotient;
  return rho2 > 1.0f ? LambdaOf(rho2) : 0;
}

// Halves whose straight line would stray by several texels (q / w changing threefold across
// them): whole, cut short at the span's last covered pixel, with gaps, and through the generated
// stage's entry; and the mipmap stage's, with rho squared changing across them. Each covered pixel
// is read, in order, at OpenGL's coordinates for it (and the mipmap stage's at its own rho
// squared).
TEST(TexturedSpanStages, AStrayingPerspectiveHalfReadsEachCoveredPixelAtItsOwnQuotient) {
  std::mt19937 rng(47);
  Texture t(TEXEL_RGBA8888, 0, rng);  // level 0: 8 x 4 texels
  GlContext *gc = NearestRepeatContext(t, Record);
  const struct {
    const char *name;
    GLuint mask;
    GLint n;  // the half's far end: 16, or its last covered pixel
    GLfloat q0, dq16, sw0, dsw16, tw0, dtw16;
    GLfloat lod0, dlod16;  // the mipmap stage's rho squared times q / w; none: the perspective stage
  } cases[] = {
      {"whole half, q / w falling", 0xFFFFFFFFu, 16, 3.0f, -2.0f, 0.7f, 9.5f, -1.3f, 4.25f, 0.0f, 0.0f},
      {"whole half, q / w rising", 0xFFFFFFFFu, 16, 0.4f, 0.9f, 2.1f, -3.0f, 0.05f, 6.0f, 0.0f, 0.0f},
      {"cut short at pixel 11", 0xFFF00000u, 11, 0.5f, 1.6f, -0.8f, 12.0f, 1.9f, -7.5f, 0.0f, 0.0f},
      {"gaps, cut short at pixel 14", 0xD9B60000u, 14, 2.5f, -2.1f, 5.0f, -20.0f, 0.3f, 1.0f, 0.0f, 0.0f},
      {"near end beyond the fixed range", 0xFFFF0000u, 15, 1e-4f, 0.8f, 4.0f, -1.0f, 0.25f, 0.5f, 0.0f, 0.0f},
      {"mipmap, rho squared 3 to 20", 0xFFF00000u, 11, 0.5f, 1.6f, -0.8f, 12.0f, 1.9f, -7.5f, 1.5f, 40.0f},
      {"mipmap, magnified to minified, gaps", 0xD9B70000u, 15, 2.5f, -2.1f, 5.0f, -20.0f, 0.3f, 1.0f, 1.25f, 30.0f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const bool mipmap = c.lod0 != 0.0f;
    std::vector<std::pair<GLint, GLint>> want;
    std::vector<GLint> wantArgs;
    const WORD word = X87SetNtControlWord();
    for (GLint k = 0; k < 16; k++)
      if (c.mask & (0x80000000u >> k)) {
        want.push_back({QuotientAt(c.q0, c.dq16, c.sw0, c.dsw16, k), QuotientAt(c.q0, c.dq16, c.tw0, c.dtw16, k)});
        wantArgs.push_back(mipmap ? LevelArgAt(c.q0, c.dq16, c.lod0, c.dlod16, k) : 0);
      }
    Group g(gc);
    g.r.qw = c.q0;
    g.r.qwDx16 = c.dq16;
    g.r.sw = c.sw0;
    g.r.swDx16 = c.dsw16;
    g.r.tw = c.tw0;
    g.r.twDx16 = c.dtw16;
    g.r.lod = c.lod0;
    g.r.lodDx16 = c.dlod16;
    gAsked.clear();
    gArgs.clear();
    kStages[0][mipmap ? 3 : 1](c.mask, &g.r);
    const std::vector<std::pair<GLint, GLint>> byStage(gAsked.begin(), gAsked.begin() + want.size());
    const std::vector<GLint> argsByStage(gArgs.begin(), gArgs.begin() + wantArgs.size());
    if (mipmap) {
      X87SetControlWord(word);
      EXPECT_EQ(byStage, want) << "the mipmap stage";
      EXPECT_EQ(argsByStage, wantArgs) << "the mipmap stage's rho squared";
      continue;
    }
    // The generated stage's halves: its own steps, the answer from them and the texels from here.
    Group h(gc);
    h.r.qwDx16 = c.dq16;
    h.r.swDx16 = c.dsw16;
    h.r.twDx16 = c.dtw16;
    const GLfloat part = (GLfloat)c.n / 16.0f, q1 = c.q0 + c.dq16 * part;
    h.r.sDx = (QuotientAt(c.q0, c.dq16, c.sw0, c.dsw16, c.n) - QuotientAt(c.q0, c.dq16, c.sw0, c.dsw16, 0)) / c.n;
    h.r.tDx = (QuotientAt(c.q0, c.dq16, c.tw0, c.dtw16, c.n) - QuotientAt(c.q0, c.dq16, c.tw0, c.dtw16, 0)) / c.n;
    const GLfloat nearEnd[3] = {c.q0, c.sw0, c.tw0};
    gAsked.clear();
    const bool strayed = __glTexHalfExactTexels(&h.r, nearEnd, q1, c.n, c.mask & 0xFFFF0000u, 2, h.r.texelBuf);
    X87SetControlWord(word);
    EXPECT_EQ(byStage, want) << "the perspective stage";
    EXPECT_TRUE(strayed);
    EXPECT_EQ(gAsked, want) << "the generated stage's entry";
  }
  free(gc);
}

// The samplers' own texels, worked out by hand from the wrap, filter and level rules on an RGBA
// texture of known texels (level k, row j, column i: red 29i + 53j + 71k, green 83i + 17j + 5k
// + 40, blue 255 - 31i - 47j - 13k, alpha 7i + 101j + 37k + 9, each modulo 256) with the border
// colour (255, 0, 51, 153). The filters round their weighted sums once; rows marked so would come
// out a step lower with the sum truncated. The readers share this arithmetic (the table above).
TEST(TexturedSpanStages, SamplersGiveTheTexelsOfTheirRules) {
  enum Sampler { NEAREST, LINEAR, LINEAR_MIPMAP_NEAREST, NEAREST_MIPMAP_LINEAR, LINEAR_MIPMAP_LINEAR };
  const TexelSampler samplers[] = {__glTexFetchNearest, __glTexFetchLinear, __glTexFetchLinearMipmapNearest,
                                   __glTexFetchNearestMipmapLinear, __glTexFetchLinearMipmapLinear};
  struct Case {
    const char *name;
    Sampler sampler;
    GLint arg;  // level index or lambda
    GLint s, t;
    GLenum wrapS, wrapT;
    GLubyte texel[4];
  };
  const Case cases[] = {
      // Level 0 (8 x 4), coordinates in its texels.
      {"repeat: s of -1 texel is column 7", NEAREST, 0, -65536, 0x18000, GL_REPEAT, GL_REPEAT, {0, 126, 247, 159}},
      {"clamp: s of -1 texel is column 0", NEAREST, 0, -65536, 0x18000, GL_CLAMP, GL_CLAMP, {53, 57, 208, 110}},
      {"clamp: beyond the last column, above row 0", NEAREST, 0, 9 * 65536, -1, GL_CLAMP, GL_CLAMP, {203, 109, 38, 58}},
      // Columns -1 (the border colour) and 0 weighted 127 : 128 in row 0 (rounded).
      {"clamp at s 0: the border takes part", LINEAR, 0, 0, 0x8000, GL_CLAMP, GL_CLAMP, {127, 20, 153, 81}},
      // Columns 7 and 0, rows 3 and 0, a = 64, b = 192 (rounded).
      {"repeat: both axes wrap", LINEAR, 0, 0x7C000, 0x44000, GL_REPEAT, GL_REPEAT, {144, 104, 105, 57}},
      // Columns 7 and 8, rows 3 and 4, a = b = 128: three border texels (rounded).
      {"clamp at the far corner", LINEAR, 0, 8 * 65536, 4 * 65536, GL_CLAMP, GL_CLAMP, {218, 40, 76, 141}},
      // Normalised (0.375, 0.625) from here on.
      {"lambda beyond the last level: level 3 alone", NEAREST_MIPMAP_LINEAR, 5 << 16, 0x6000, 0xA000, GL_REPEAT,
       GL_REPEAT, {213, 55, 216, 120}},
      {"lambda 1.5 takes level 2, bilinear (rounded)", LINEAR_MIPMAP_NEAREST, 0x18000, 0x6000, 0xA000, GL_REPEAT,
       GL_REPEAT, {149, 71, 221, 85}},
      {"lambda 1.25: levels 2 and 1, 64 : 191", NEAREST_MIPMAP_LINEAR, 0x14000, 0x6000, 0xA000, GL_REPEAT, GL_REPEAT,
       {150, 121, 180, 136}},
      {"lambda 0.75: levels 1 and 0 bilinear, 192 : 63 (rounded)", LINEAR_MIPMAP_LINEAR, 0xC000, 0x6000, 0xA000,
       GL_REPEAT, GL_CLAMP, {150, 144, 153, 154}},
      {"lambda below 0: level 0 alone", NEAREST_MIPMAP_LINEAR, -0x8000, 0x6000, 0xA000, GL_REPEAT, GL_REPEAT,
       {193, 67, 68, 232}},
  };
  std::mt19937 rng(3);
  Texture t(TEXEL_RGBA8888, 0, rng);
  const GLfloat border[4] = {1.0f, 0.0f, 0.2f, 0.6f};
  memcpy(t.tex.borderColor, border, sizeof border);
  for (GLint k = 0; k < 4; k++) {
    GLubyte *p = t.storage[k].data();
    for (GLint j = 0; j < t.levels[k]->height0; j++)
      for (GLint i = 0; i < t.levels[k]->width0; i++, p += 4) {
        p[0] = (GLubyte)(29 * i + 53 * j + 71 * k);
        p[1] = (GLubyte)(83 * i + 17 * j + 5 * k + 40);
        p[2] = (GLubyte)(255 - 31 * i - 47 * j - 13 * k);
        p[3] = (GLubyte)(7 * i + 101 * j + 37 * k + 9);
      }
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    t.tex.wrapS = c.wrapS;
    t.tex.wrapT = c.wrapT;
    GLubyte texel[4] = {0, 0, 0, 0};
    samplers[c.sampler](&t.tex, c.arg, c.s, c.t, texel);
    EXPECT_EQ(std::vector<int>(texel, texel + 4), std::vector<int>(c.texel, c.texel + 4));
  }
}

// The bilinear weights of every pair of axis weights: each the product of its axis weights
// divided by 255 and rounded to nearest, and the first the rest of 255.
TEST(TexturedSpanStages, BilinearWeightsAreTheRoundedProductsForEveryPair) {
  int wrong = 0;
  for (GLuint a = 0; a < 256; a++)
    for (GLuint b = 0; b < 256; b++) {
      const spansample::BilinearWeights w = spansample::bilinearWeights(a, b);
      const GLuint w10 = (a * (255 - b) + 127) / 255, w01 = (b * (255 - a) + 127) / 255, w11 = (a * b + 127) / 255;
      if (w.w10 != w10 || w.w01 != w01 || w.w11 != w11 || w.w00 != 255 - w10 - w01 - w11) {
        if (wrong++ < 3) ADD_FAILURE() << "a " << a << " b " << b;
      }
    }
  EXPECT_EQ(wrong, 0);
}

// --- the record fields a stage reads -------------------------------------------------------------

// Poison for record words nobody wrote: a signalling NaN, which x87 and SSE arithmetic on the
// float flags as an invalid operation, and whose bits an integer read carries into the results.
constexpr GLuint kPoison = 0x7FA5A5A5u;
constexpr size_t kWords = sizeof(SpanRecord) / 4;

GLuint WordAt(const SpanRecord &r, size_t w) {
  GLuint v;
  memcpy(&v, (const GLubyte *)&r + 4 * w, 4);
  return v;
}

struct Field {
  size_t offset, bytes;
};
#define FIELD(name) {offsetof(SpanRecord, name), sizeof(SpanRecord::name)}
// What a stage of each variant reads (besides the context) and writes.
const Field kAffineReads[] = {FIELD(ctx), FIELD(s), FIELD(t), FIELD(sDx), FIELD(tDx), FIELD(texFloats)};
// An affine stage on a triangle whose set-up wrote the float records: the perspective fields.
const Field kAffineFloatReads[] = {FIELD(ctx),    FIELD(sw),     FIELD(tw),     FIELD(qw),
                                   FIELD(swDx16), FIELD(twDx16), FIELD(qwDx16), FIELD(texFloats)};
const Field kPerspReads[] = {FIELD(ctx), FIELD(sw), FIELD(tw), FIELD(qw), FIELD(swDx16), FIELD(twDx16), FIELD(qwDx16)};
const Field kLodReads[] = {FIELD(ctx),    FIELD(sw),     FIELD(tw),  FIELD(qw),     FIELD(swDx16),
                           FIELD(twDx16), FIELD(qwDx16), FIELD(lod), FIELD(lodDx16)};
const Field kAffineWrites[] = {FIELD(texelBuf)};
const Field kPerspWrites[] = {FIELD(texelBuf), FIELD(sDx), FIELD(tDx)};
const Field kLodWrites[] = {FIELD(texelBuf), FIELD(sDx), FIELD(tDx), FIELD(lodStep)};
#undef FIELD

struct Fields {
  const Field *reads;
  size_t readCount;
  const Field *writes;
  size_t writeCount;
};
template <size_t R, size_t W>
constexpr Fields FieldsOf(const Field (&reads)[R], const Field (&writes)[W]) {
  return {reads, R, writes, W};
}
const Fields kVariantFields[4] = {FieldsOf(kAffineReads, kAffineWrites), FieldsOf(kPerspReads, kPerspWrites),
                                  FieldsOf(kLodReads, kLodWrites), FieldsOf(kLodReads, kLodWrites)};

bool Within(const Field *fields, size_t count, size_t word) {
  for (size_t k = 0; k < count; k++)
    if (4 * word >= fields[k].offset && 4 * word < fields[k].offset + fields[k].bytes) return true;
  return false;
}

// The stage on a copy of `r` whose every word but the ones it reads or writes is poison, and on `r`
// itself: the copy must come out with what `r` comes out with in the words the stage writes, its
// poison untouched everywhere else, and no invalid operation on the way. Returns the number of
// failed checks (reported as they happen).
int StageReadsOnlyItsFields(SpanStage stage, const Fields &f, GLuint mask, SpanRecord *r) {
  SpanRecord poisoned;
  for (size_t w = 0; w < kWords; w++) {
    const bool kept = Within(f.reads, f.readCount, w) || Within(f.writes, f.writeCount, w);
    const GLuint v = kept ? WordAt(*r, w) : kPoison;
    memcpy((GLubyte *)&poisoned + 4 * w, &v, 4);
  }
  int failed = 0;
  feclearexcept(FE_ALL_EXCEPT);
  stage(mask, &poisoned);
  if (fetestexcept(FE_INVALID)) {
    ADD_FAILURE() << "the stage computed with a word it should not read";
    failed++;
  }
  stage(mask, r);
  for (size_t w = 0; w < kWords; w++) {
    const GLuint got = WordAt(poisoned, w);
    if (Within(f.writes, f.writeCount, w)) {
      if (got != WordAt(*r, w)) ADD_FAILURE() << "written word at " << 4 * w << " depends on unread fields", failed++;
    } else if (!Within(f.reads, f.readCount, w) && got != kPoison) {
      ADD_FAILURE() << "the stage wrote the word at " << 4 * w, failed++;
    }
  }
  return failed;
}

// Each of the twelve stages, on records with coordinates and steps in their fields, reads nothing
// beyond them: the affine stages the 16.16 coordinates and steps, the perspective stages the
// projective coordinates and their 16-pixel steps, and only the MinMag and Mipmap stages the
// level-of-detail term and its step.
TEST(TexturedSpanStages, EachStageReadsOnlyTheFieldsOfItsVariant) {
  GlContext *gc = (GlContext *)calloc(1, sizeof(GlContext));
  std::mt19937 rng(12);
  Texture t(TEXEL_ARGB4444, 0, rng);
  t.tex.wrapS = t.tex.wrapT = GL_REPEAT;
  t.tex.minMagSwitch = 1.0f;
  gc->textureUnits.textureInUse = &t.tex;
  gc->procs.spanStages[SPAN_MIN_SAMPLER] = asStage(__glTexFetchLinearMipmapLinear);
  gc->procs.spanStages[SPAN_MAG_SAMPLER] = asStage(__glTexFetchLinearScaled);
  for (int variant = 0; variant < 4; variant++) {
    for (int kind = 0; kind < 3; kind++) {
      SCOPED_TRACE(testing::Message() << "variant " << variant << " kind " << kind);
      Group g(gc);
      Coordinates(g.r, rng);
      EXPECT_EQ(StageReadsOnlyItsFields(kStages[kind][variant], kVariantFields[variant], 0xFFFFFFFFu, &g.r), 0);
    }
  }
  free(gc);
}

const Fields kAffineFloatFields = FieldsOf(kAffineFloatReads, kPerspWrites);

// What a triangle set-up leaves in the record, seen from a textured-span stage: the stack below
// the test is filled with poison before the draw, so that a record word the set-up (the generated
// routine in the i386 build, whose frame is not cleared, or the fixed rasterizer) does not write
// keeps it.
SpanStage gPerspective;
const Fields *gFields;
int gSpyCalls, gUnsetReads, gFailures, gPoisonedWords;

void FASTCALL PerspectiveSpy(GLuint mask, SpanRecord *r) {
  gSpyCalls++;
  const Fields &f = *gFields;
  for (size_t w = 0; w < kWords; w++) {
    if (WordAt(*r, w) != kPoison) continue;
    gPoisonedWords++;
    if (Within(f.reads, f.readCount, w)) {
      if (gUnsetReads++ < 3) ADD_FAILURE() << "the stage reads the unset record word at " << 4 * w;
    }
  }
  gFailures += StageReadsOnlyItsFields(gPerspective, f, mask, r);
}

[[gnu::noinline]] void PoisonStackBelow() {
  volatile GLuint words[64 * 1024];
  for (size_t w = 0; w < sizeof words / 4; w++) words[w] = kPoison;
}

struct PerspectiveDraw : texturetest::TextureContext {};

// A non-mipmapped texture in perspective (the perspective stage), and a clamped one without
// perspective correction (the affine stage), its corners near (the 16.16 planes) and past the
// planes' reach (the set-up writes the float records and the affine stage reads them): the stage
// reads only words the set-up wrote.
TEST_F(PerspectiveDraw, StageReadsNoRecordWordTheSetUpLeftUnset) {
  pixelOrtho();
  std::vector<GLubyte> image(16 * 16 * 4);
  for (size_t i = 0; i < image.size(); i++) image[i] = (GLubyte)(i * 37 + 11);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  auto quad = [](GLfloat reach) {
    glBegin(GL_QUADS);
    glTexCoord4f(0, 0, 0, 1);
    glVertex2f(4, 4);
    glTexCoord4f(3.0f * reach, 0, 0, 1.5f);
    glVertex2f(60, 6);
    glTexCoord4f(3.0f * reach, 3.0f * reach, 0, 1.5f);
    glVertex2f(58, 60);
    glTexCoord4f(0, 2 * reach, 0, 1);
    glVertex2f(3, 57);
    glEnd();
  };
  const struct {
    GLenum hint, wrap;
    GLfloat reach;
    SpanStage stage;
    const Fields *fields;
    const char *name;
  } states[] = {
      {GL_NICEST, GL_REPEAT, 1.0f, __glTexSpanRgbPersp, &kVariantFields[1], "nicest, repeating"},
      {GL_FASTEST, GL_CLAMP, 1.0f, __glTexSpanRgb, &kVariantFields[0], "fastest, clamped, near"},
      {GL_FASTEST, GL_CLAMP, 20000.0f, __glTexSpanRgb, &kAffineFloatFields, "fastest, clamped, far"},
  };
  for (const auto &state : states) {
    for (GLenum filter : {GL_NEAREST, GL_LINEAR}) {
      SCOPED_TRACE(testing::Message() << (filter == GL_NEAREST ? "nearest, " : "linear, ") << state.name);
      glHint(GL_PERSPECTIVE_CORRECTION_HINT, state.hint);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)state.wrap);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)state.wrap);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)filter);
      quad(state.reach);  // validates: the chain with the stage
      glFinish();
      ASSERT_EQ(gc->picked.renderTriangle, PICKED_FAST_PATH_TRIANGLE);
      gPerspective = gc->procs.spanStages[SPAN_TEXTURE];
      ASSERT_EQ(gPerspective, state.stage);
      gFields = state.fields;
      gc->procs.spanStages[SPAN_TEXTURE] = PerspectiveSpy;
      gSpyCalls = gUnsetReads = gFailures = gPoisonedWords = 0;
      PoisonStackBelow();
      quad(state.reach);
      glFinish();
      EXPECT_EQ(gc->procs.spanStages[SPAN_TEXTURE], PerspectiveSpy) << "the state was validated again";
      gc->procs.spanStages[SPAN_TEXTURE] = gPerspective;
      EXPECT_GT(gSpyCalls, 60);
      EXPECT_GT(gPoisonedWords, 0) << "the poison reached the record";
      EXPECT_EQ(gUnsetReads, 0);
      EXPECT_EQ(gFailures, 0);
    }
  }
  glDisable(GL_TEXTURE_2D);
}

}  // namespace
