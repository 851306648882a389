// The generated texture stage against the C texture stages with the nearest sampler: the same
// texel buffer (and, in perspective, the same 16.16 steps left in the record) over every storage
// format it takes, the component counts the colour stages read, level sizes from 1 to 256 texels,
// masks with empty halves, single pixels and last halves that end within their first pixels, and
// projective coordinates that leave the range, whose q does not change along the span, or whose q
// changes so steeply that the halves are divided at each pixel.
#include <stdlib.h>

#include <random>
#include <vector>

#include "codegen/og_gen.h"
#include "codegen/gen_raster.h"
#include "raster/spanrec.h"
#include "raster/texel_format.h"
#include "raster/texture_fixture.h"

using namespace rastertest;

namespace {

struct Level {
  GLint format;
  GLenum base;
  GLint bytes;
};
const Level kLevels[] = {
    {TEXEL_L8, GL_LUMINANCE, 1},  {TEXEL_L8A8, GL_LUMINANCE_ALPHA, 2}, {TEXEL_RGB888, GL_RGB, 3},
    {TEXEL_RGBA8888, GL_RGBA, 4}, {TEXEL_A8, GL_ALPHA, 1},            {TEXEL_I8, GL_INTENSITY, 1},
};

// The stage's flags for a level and the components the colour stages read (1, 3 or 4).
GLint Flags(const Level &l, GLint components, bool perspective) {
  const GLint stored = l.base == GL_RGB ? 0x100 : l.base == GL_LUMINANCE_ALPHA ? 0x200
                       : l.base == GL_RGBA                                    ? 0x300
                                                                              : 0;
  return (perspective ? 0x10 : 0) | 0x20 | (components == 4 ? 0x40 : 0) | stored;
}

SpanStage CStage(GLint components, bool perspective) {
  if (components == 4) return perspective ? __glTexSpanRgbaPersp : __glTexSpanRgba;
  if (components == 3) return perspective ? __glTexSpanRgbPersp : __glTexSpanRgb;
  return perspective ? __glTexSpanBytePersp : __glTexSpanByte;
}

TEST(GeneratedTexSpan, NoFormForPaletteTexelsOrOtherStorage) {
  GenRaster r;
  std::vector<GLubyte> texels(64 * 64 * 2);
  TextureLevel level = {};
  level.buffer = texels.data();
  TextureLevel *levels[1] = {&level};
  TextureObject tex = {};
  tex.levels = levels;
  tex.dimension = 2;
  r.gc->textureUnits.textureInUse = &tex;
  level.texelFormat = &__glTexelFormats[TEXEL_RGB565];
  EXPECT_EQ(__glOgGenTexSpan(r.gc, 0x120, 6, 6), nullptr);
  level.texelFormat = &__glTexelFormats[TEXEL_CI8];
  EXPECT_EQ(__glOgGenTexSpan(r.gc, 0xA0, 6, 6), nullptr);
}

#if defined(__i386__)

struct Texture {
  std::vector<GLubyte> texels;
  TextureLevel level = {};
  TextureLevel *levels[1] = {&level};
  TextureObject tex = {};
  Texture(const Level &l, GLint log2W, GLint log2H, std::mt19937 &rng) {
    const GLint w = 1 << log2W, h = 1 << log2H;
    texels.resize((size_t)w * h * l.bytes);
    for (GLubyte &b : texels) b = (GLubyte)rng();
    level.buffer = texels.data();
    level.width = level.width0 = w;
    level.height = level.height0 = h;
    level.depth = level.depth0 = 1;
    level.widthF = (GLfloat)w;
    level.heightF = (GLfloat)h;
    level.log2Width = log2W;
    level.log2Height = log2H;
    level.baseFormat = l.base;
    level.texelFormat = &__glTexelFormats[l.format];
    level.fetch = __glTexelFormats[l.format].fetch;
    tex.levels = levels;
    tex.levelCount = 1;
    tex.dimension = 2;
    tex.wrapS = tex.wrapT = GL_REPEAT;
    tex.minFilter = tex.magFilter = GL_NEAREST;
  }
};

// Coordinates of one group: affine 16.16 values with steps of up to half the texture a pixel,
// or projective ones, some of which reach a 1/w at or below 0, huge quotients or not-a-number,
// keep q along the span (an orthographic span, its step 0 of either sign), or let q fall from 4
// to 0.72 across the group over tens of texels (kSteep: the line strays, each pixel divided).
constexpr int kSteep = 2;
void Coordinates(SpanRecord &rec, bool perspective, int n, std::mt19937 &rng) {
  std::uniform_int_distribution<GLint> word, step(-0x8000, 0x8000);
  std::uniform_real_distribution<GLfloat> st(-6.0f, 6.0f), q(0.25f, 3.0f), dq(-0.3f, 0.3f);
  if (!perspective) {
    rec.s = word(rng);
    rec.t = word(rng);
    rec.sDx = step(rng);
    rec.tDx = step(rng);
    return;
  }
  rec.sw = st(rng);
  rec.tw = st(rng);
  rec.qw = q(rng);
  rec.swDx16 = st(rng);
  rec.twDx16 = st(rng);
  rec.qwDx16 = dq(rng);
  switch (n % 8) {
    case kSteep:
      rec.qw = 4.0f, rec.qwDx16 = -1.75f;
      rec.swDx16 = 128.0f, rec.twDx16 = -96.0f;
      break;
    case 3: rec.qwDx16 = 0; break;
    case 4: rec.qwDx16 = -0.0f; break;
    case 5: rec.qwDx16 = -rec.qw - 0.5f; break;      // the far end behind the eye
    case 6: rec.qw = 1e-7f, rec.qwDx16 = 0; break;   // quotients beyond 16.16
    case 7: rec.sw = __builtin_nanf(""); break;
    default: break;
  }
}

TEST(GeneratedTexSpan, SameTexelsAsTheCStages) {
  GenRaster r;
  GlContext *gc = r.gc;
  SpanStage nearest = reinterpret_cast<SpanStage>(reinterpret_cast<void (*)(void)>(__glTexFetchNearestScaled));
  gc->procs.spanStages[SPAN_MIN_SAMPLER] = gc->procs.spanStages[SPAN_MAG_SAMPLER] = nearest;
  // The last four: a last half with covered pixels that ends at its first, second or third pixel.
  const GLuint masks[] = {0xFFFFFFFFu, 0x80000001u, 0x0000FFFFu, 0xFFFF0000u, 0x00000001u,
                          0x5A3C0F81u, 0x80000000u, 0xC0000000u, 0xFFFFE000u, 0x0000C000u};
  constexpr int kFixed = sizeof masks / sizeof masks[0];
  const GLint sizes[][2] = {{6, 5}, {8, 8}, {0, 4}, {3, 0}};
  std::mt19937 rng(110);
  int groups = 0;
  for (const Level &l : kLevels) {
    for (GLint components : {1, 3, 4}) {
      // The colour stages read the alpha byte alone of alpha textures, and four components only
      // where the texture has an alpha that takes part.
      if ((components == 1) != (l.base == GL_ALPHA)) continue;
      if (components == 4 && (l.base == GL_LUMINANCE || l.base == GL_RGB)) continue;
      for (const auto &size : sizes) {
        Texture t(l, size[0], size[1], rng);
        gc->textureUnits.textureInUse = &t.tex;
        for (bool perspective : {false, true}) {
          SpanStage generated = __glOgGenTexSpan(gc, Flags(l, components, perspective), size[0], size[1]);
          ASSERT_NE(generated, nullptr);
          // Each fixed mask twice, with two kinds of coordinates, then random ones.
          for (int n = 0; n < 2 * kFixed + 12; n++) {
            SCOPED_TRACE(testing::Message() << "format " << l.format << " components " << components
                                            << " size " << size[0] << "," << size[1]
                                            << (perspective ? " perspective" : " affine") << " group " << n);
            const GLuint mask = n < 2 * kFixed ? masks[n % kFixed] : (GLuint)rng();
            SpanRecord want;
            memset(&want, 0, sizeof want);
            want.ctx = gc;
            Coordinates(want, perspective, n, rng);
            memset(want.texelBuf, 0xCD, sizeof want.texelBuf);
            SpanRecord got = want;
            CStage(components, perspective)(mask, &want);
            generated(mask, &got);
            groups++;
            // A half divided at each pixel leaves steps of 0.
            if (perspective && n % 8 == kSteep)
              EXPECT_TRUE(want.sDx == 0 && want.tDx == 0) << "the steep group kept the line";
            EXPECT_EQ(memcmp(got.texelBuf, want.texelBuf, sizeof want.texelBuf), 0);
            EXPECT_EQ(got.sDx, want.sDx);
            EXPECT_EQ(got.tDx, want.tDx);
          }
        }
      }
    }
  }
  EXPECT_GT(groups, 1000);
}

// Without a texture in use the stage writes nothing, as the C stages.
TEST(GeneratedTexSpan, NoTextureInUseWritesNothing) {
  GenRaster r;
  std::mt19937 rng(1);
  Texture t(kLevels[3], 4, 4, rng);
  r.gc->textureUnits.textureInUse = &t.tex;
  SpanStage generated = __glOgGenTexSpan(r.gc, 0x360, 4, 4);
  ASSERT_NE(generated, nullptr);
  r.gc->textureUnits.textureInUse = nullptr;
  SpanRecord rec;
  memset(&rec, 0, sizeof rec);
  rec.ctx = r.gc;
  memset(rec.texelBuf, 0xCD, sizeof rec.texelBuf);
  generated(0xFFFFFFFFu, &rec);
  for (GLubyte b : rec.texelBuf) EXPECT_EQ(b, 0xCD);
}

// Validation never sets the mode bit: with it set by hand the picker puts the generated stage into
// the chain for nearest repeating textures, and a quad drawn through it has the pixels of the C
// stage's, affine and in perspective.
struct GeneratedTexSpanPick : texturetest::TextureContext {
  std::vector<uint32_t> Quad(GLfloat q1) {
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    glTexCoord4f(0, 0, 0, 1);
    glVertex2f(5, 3);
    glTexCoord4f(3 * q1, 0, 0, q1);
    glVertex2f(60, 7);
    glTexCoord4f(3 * q1, 2 * q1, 0, q1);
    glVertex2f(57, 61);
    glTexCoord4f(0, 2, 0, 1);
    glVertex2f(2, 55);
    glEnd();
    glFinish();
    std::vector<uint32_t> px(64 * 64);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
};

TEST_F(GeneratedTexSpanPick, ChainTakesTheStageUnderTheModeBit) {
  pixelOrtho();
  std::mt19937 rng(5);
  std::vector<GLubyte> image(16 * 16 * 4);
  for (GLubyte &b : image) b = (GLubyte)rng();
  const struct {
    GLenum base;
    GLint format, bytes;
    GLenum hint;
    GLfloat q1;
  } cases[] = {{GL_RGBA, TEXEL_RGBA8888, 4, GL_FASTEST, 1.0f},
               {GL_LUMINANCE, TEXEL_L8, 1, GL_NICEST, 1.5f},
               {GL_RGB, TEXEL_RGB888, 3, GL_NICEST, 0.75f}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.base << " q " << c.q1);
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)c.base, 16, 16, 0, c.base, GL_UNSIGNED_BYTE, image.data());
    // The levels of this context are stored in 16-bit formats; the stage takes the byte formats,
    // so level 0 is given one in place.
    TextureLevel *l0 = bound(0, TEXTURE_TARGET_2D)->levels[0];
    std::vector<GLubyte> stored(16 * 16 * (size_t)c.bytes);
    for (GLubyte &b : stored) b = (GLubyte)rng();
    const TextureLevel kept = *l0;
    l0->buffer = stored.data();
    l0->texelFormat = &__glTexelFormats[c.format];
    l0->formatIndex = c.format;
    l0->fetch = __glTexelFormats[c.format].fetch;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, c.hint);
    glEnable(GL_TEXTURE_2D);
    glColor3f(0.9f, 0.8f, 0.7f);
    const std::vector<uint32_t> cStage = Quad(c.q1);
    const SpanStage before = gc->procs.spanStages[SPAN_TEXTURE];
    gc->span.rasterMode |= MODE_TEX_GEN_STAGE;
    ASSERT_EQ(__glPickSpanStageProcs(gc), 1);
    const SpanStage stage = gc->procs.spanStages[SPAN_TEXTURE];
    const OgCache *cache = gc->ogState.caches[OG_CACHE_TEXTURE_SPAN];
    const uintptr_t area = (uintptr_t)cache->code;
    EXPECT_NE(stage, before);
    EXPECT_TRUE((uintptr_t)stage >= area && (uintptr_t)stage < area + (uintptr_t)(cache->codeBytes * cache->entryCount));
    const std::vector<uint32_t> generated = Quad(c.q1);
    EXPECT_EQ(gc->procs.spanStages[SPAN_TEXTURE], stage) << "the state was validated again";
    int lit = 0, differing = 0;
    for (size_t i = 0; i < cStage.size(); i++) lit += cStage[i] != 0, differing += cStage[i] != generated[i];
    EXPECT_GT(lit, 2000);
    EXPECT_EQ(differing, 0);
    glDisable(GL_TEXTURE_2D);  // validates again: the mode bit is gone
    l0->buffer = kept.buffer;
    l0->texelFormat = kept.texelFormat;
    l0->formatIndex = kept.formatIndex;
    l0->fetch = kept.fetch;
  }
}

#else

TEST(GeneratedTexSpan, RunsInTheI386BuildOnly) {
  GTEST_SKIP() << "generated code is executed in the i386 build only";
}

#endif

}  // namespace
