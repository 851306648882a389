// The 16-bit final and colour stages entry by entry, on one group with guard pixels around it,
// and the span-stage picker's decisions.
#include <algorithm>
#include <random>
#include <vector>

#include "../window_ortho.h"
#include "fixture.h"
#include "frame/glapi.h"
#include "raster/spanrec.h"
#include "vertex/vcache.h"

using namespace rastertest;

namespace {

// A record over a row of 40 16-bit pixels: the group starts at pixel 4 so that pixels 0-3 and
// 36-39 are guards that no stage may touch.
struct StageRig {
  GlContext gcStorage;
  GlContext *gc;
  SpanRecord r;
  GLushort row[40];
  GLubyte texels[32 * 4];
  GLint texCalls = 0;
  GLint afterCalls = 0;
  GLuint afterMask = 0;

  static StageRig *current;

  static void FASTCALL texStage(GLuint, SpanRecord *rec) {
    memcpy(rec->texelBuf, current->texels, sizeof current->texels);
    current->texCalls++;
  }
  static void FASTCALL afterColor(GLuint mask, SpanRecord *) {
    current->afterCalls++;
    current->afterMask = mask;
  }

  StageRig() {
    gc = (GlContext *)calloc(1, sizeof(GlContext));
    memset(&r, 0, sizeof r);
    for (GLushort &p : row) p = 0xA5A5;
    r.ctx = gc;
    r.dir = 1;
    r.colorAddr = (GLubyte *)&row[4];
    r.colorStep = 2;
    r.ditherBase = __glDitherTables;
    r.ditherCursor = __glDitherTables;
    gc->procs.spanStages[SPAN_TEXTURE] = texStage;
    gc->procs.spanStages[SPAN_AFTER_COLOR] = afterColor;
    memset(r.colorBuf, 0x5A, sizeof r.colorBuf);
    current = this;
  }
  ~StageRig() { free(gc); }

  // 16.16 channel values and per-pixel steps (channel range of the layout).
  void color(double red, double green, double blue, double alpha) {
    r.red = (GLint)(red * 65536);
    r.green = (GLint)(green * 65536);
    r.blue = (GLint)(blue * 65536);
    r.alpha = (GLint)(alpha * 65536);
  }
  void guardsUntouched() {
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(row[i], 0xA5A5) << "guard " << i;
      EXPECT_EQ(row[36 + i], 0xA5A5) << "guard " << 36 + i;
    }
  }
};
StageRig *StageRig::current = nullptr;

GLuint ch555(GLushort p, int k) { return (p >> (10 - 5 * k)) & 31; }
GLuint ch565(GLushort p, int k) { return k == 0 ? p >> 11 : k == 1 ? (p >> 5) & 63 : p & 31; }

TEST(FastTables, DitherMaskAndSquareTables) {
  // Pixel (5, 6): M[2][1] = 11 in both directions.
  const GLint *ltr = __glDitherTables + (6 & 3) * DITHER_ROW_WORDS + (5 & 3);
  const GLint *rtl = __glDitherTables + DITHER_TABLE_WORDS + (6 & 3) * DITHER_ROW_WORDS + (-5 & 3);
  EXPECT_EQ(*ltr, 0xB000);
  EXPECT_EQ(*rtl, 0xB000);
  // Reading on gives the neighbours in the walk's direction: pixel 6 left to right, 4 right to left.
  EXPECT_EQ(ltr[1], 1 * 4096);  // M[2][2]
  EXPECT_EQ(rtl[1], 3 * 4096);  // M[2][0]
  const GLuint masks[][2] = {{0, 0}, {1, 0x80000000u}, {8, 0xFF000000u}, {31, 0xFFFFFFFEu}, {32, 0xFFFFFFFFu}};
  for (auto &m : masks) EXPECT_EQ(__glSpanMaskTable[m[0]], m[1]) << m[0];
  for (int x = 0; x <= 255; x++) {
    EXPECT_EQ(__glMul255(x, 255), (GLuint)x);
    EXPECT_EQ(__glMul255(x, 0), 0u);
    for (int y = 0; y <= 255; y += 17) {
      double exact = x * y / 255.0;
      EXPECT_EQ(__glMul255(x, y), __glMul255(y, x));
      EXPECT_GE(__glMul255(x, y) - exact, -1.44);
      EXPECT_LE(__glMul255(x, y) - exact, 0.44);
    }
  }
}


// Final stages: covered pixels get the value, uncovered ones and the guards keep theirs.
TEST(FinalStages, EntriesWriteCoveredPixelsOnly) {
  const GLuint mask = 0xC0000001u;  // pixels 0, 1 and 31 of the group
  struct Case {
    const char *name;
    bool g6;
    GLuint index;
    double red, green, blue, redDx;
    GLubyte texel[4];
    GLuint expect[3][3];  // channels of pixels 0, 1 and 31
  } cases[] = {
      // Smooth, not dithered: c >> 16 stepping per pixel position.
      {"555 smooth", false, 2, 4.5, 10.25, 30.75, 0.5, {}, {{4, 10, 30}, {5, 10, 30}, {20, 10, 30}}},
      {"565 smooth", true, 2, 4.5, 60.25, 30.75, 0.5, {}, {{4, 60, 30}, {5, 60, 30}, {20, 60, 30}}},
      // Smooth dithered from dither row 0 (0, 8, 2, 10 sixteenths): (c + d) >> 16.
      {"555 smooth dither", false, 3, 4.5, 10.5, 1.5, 0.0, {}, {{4, 10, 1}, {5, 11, 2}, {5, 11, 2}}},
      // GL_MODULATE, white texel, fragment 31.5 (byte 252): 31.
      {"555 modulate", false, 12, 31.5, 31.5, 31.5, 0.0, {255, 255, 255}, {{31, 31, 31}, {31, 31, 31}, {31, 31, 31}}},
      // GL_REPLACE dithered, texel 255 at the largest dither word would carry: stays 31 / 63.
      {"565 replace dither", true, 5, 0, 0, 0, 0.0, {255, 255, 255}, {{31, 63, 31}, {31, 63, 31}, {31, 63, 31}}},
      // GL_DECAL on an RGBA texel: alpha 0 is the fragment colour, alpha 255 the texel's.
      {"555 decal alpha 0", false, 40, 8.0, 16.0, 24.0, 0.0, {255, 0, 128, 0}, {{8, 16, 24}, {8, 16, 24}, {8, 16, 24}}},
      {"555 decal alpha 255", false, 40, 8.0, 16.0, 24.0, 0.0, {255, 0, 128, 255}, {{31, 0, 16}, {31, 0, 16}, {31, 0, 16}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StageRig rig;
    rig.color(c.red, c.green, c.blue, 0);
    rig.r.redDx = (GLint)(c.redDx * 65536);
    // Row 0 of the dither table read forward; the replace case reads the largest word (15).
    rig.r.ditherCursor = c.index == 5 ? __glDitherTables + 3 * DITHER_ROW_WORDS : __glDitherTables;
    for (int i = 0; i < 3; i++) memcpy(rig.texels + i * 4, c.texel, 4);
    if (c.index == 5 || c.index == 12) memcpy(rig.texels + 0, c.texel, 3), memcpy(rig.texels + 3, c.texel, 3), memcpy(rig.texels + 6, c.texel, 3);
    const SpanStage *table = c.g6 ? __glFinal565Stages : __glFinal555Stages;
    ASSERT_NE(table[c.index], nullptr);
    table[c.index](mask, &rig.r);
    const int pixels[3] = {0, 1, 31};
    for (int n = 0; n < 3; n++) {
      GLushort p = rig.row[4 + pixels[n]];
      for (int k = 0; k < 3; k++)
        EXPECT_EQ(c.g6 ? ch565(p, k) : ch555(p, k), c.expect[n][k]) << "pixel " << pixels[n] << " channel " << k;
    }
    for (int i = 2; i < 31; i++) EXPECT_EQ(rig.row[4 + i], 0xA5A5) << "uncovered " << i;
    rig.guardsUntouched();
    EXPECT_EQ(rig.texCalls, c.index >= 4 ? 1 : 0);
  }
}

TEST(FinalStages, FlatPackedValueAndTexelOrder) {
  StageRig rig;
  rig.r.redRow = 0x1234;
  __glFinal555Stages[0](0x84000000u, &rig.r);  // pixels 0 and 5
  EXPECT_EQ(rig.row[4], 0x1234);
  EXPECT_EQ(rig.row[9], 0x1234);
  EXPECT_EQ(rig.row[5], 0xA5A5);
  rig.guardsUntouched();

  // The second covered pixel (5) reads the second texel.
  StageRig tex;
  const GLubyte texels[6] = {8, 16, 24, 248, 0, 128};
  memcpy(tex.texels, texels, sizeof texels);
  __glFinal565Stages[4](0x84000000u, &tex.r);
  EXPECT_EQ(tex.row[4], (1 << 11) | (4 << 5) | 3);
  EXPECT_EQ(tex.row[9], (31 << 11) | (0 << 5) | 16);

  // Alpha-only textures: the stage writes nothing, not even through its texel stage.
  for (GLuint i = 56; i < 64; i++) {
    StageRig none;
    __glFinal555Stages[i](0xFFFFFFFFu, &none.r);
    for (GLushort p : none.row) EXPECT_EQ(p, 0xA5A5);
  }
  // The picker never produces these indexes: empty.
  for (GLuint i : {8u, 9u, 10u, 11u, 24u, 31u}) EXPECT_EQ(__glFinal555Stages[i], nullptr);
}

// The GL_MODULATE members over runs of covered pixels, which they may take a block at a time
// (eight in SSE2 lanes in the host build, four in MMX lanes in the i386 build's MMX members), give
// each pixel what the pixel loop gives it: a group drawn by the members that take blocks against the
// same group drawn by the plain members in two passes whose masks never cover 4 in a row. Every
// layout, shading, dither, texel kind and direction; runs of every length around a block's, masks
// with holes; random texels and colours, and texels and colour bytes at 0, at 255 and around the
// channel maxima 248 and 252 (the whole factor).
TEST(FinalStages, ModulateRunsGiveThePixelsOfSinglePixels) {
#if defined(__SSE2__) && defined(__x86_64__)
  const SpanStage *const blockTables[2] = {__glFinal555Stages, __glFinal565Stages};
#elif defined(__i386__)
  if (!__builtin_cpu_supports("mmx")) GTEST_SKIP() << "the MMX members need MMX";
  const SpanStage *const blockTables[2] = {__glFinal555MmxStages, __glFinal565MmxStages};
#else
  GTEST_SKIP() << "the GL_MODULATE members of this build have no blocks: runs and single pixels would both be "
                  "drawn by the same pixel loop";
  const SpanStage *const blockTables[2] = {__glFinal555Stages, __glFinal565Stages};
#endif
  struct Member {
    const char *name;
    GLuint index;  // SHADE_ENV_MODULATE, with or without SHADE_TEX_ALPHA, shading and dither bits
  };
  const Member members[] = {{"flat", 0x0C}, {"flat dither", 0x0D}, {"smooth", 0x0E}, {"smooth dither", 0x0F},
                            {"rgba flat", 0x2C}, {"rgba smooth dither", 0x2F}};
  const GLuint runs[] = {0xFFFFFFFFu, 0xFFFFF000u, 0x0FFFFFF0u, 0xFF00FFFFu, 0x7FFFFF80u, 0xF0000000u,
                         0xE0000000u, 0xFE000000u, 0x0000000Fu, 0xF7FFEFFFu, 0xFFFFFFFEu, 0x3C3C3C3Cu};
  // Texel bytes (cycled through, component by component) and the colour channels' bytes at the
  // first pixel and their steps per pixel in 1/16 of a byte; none: random.
  struct Values {
    const char *name;
    std::vector<GLubyte> texel;
    GLint byte, step16;
  };
  const Values values[] = {
      {"random", {}, 0, 0},
      {"zero", {0}, 0, 0},
      {"full", {255}, 255, 0},
      {"up through the maxima", {246, 247, 248, 249, 250, 251, 252, 253, 254, 255, 0, 1, 128}, 243, 6},
      {"down from the top", {255, 253, 252, 251, 249, 248, 247}, 255, -5},
  };
  std::mt19937 rng(16);
  int checked = 0;
  for (bool g6 : {false, true}) {
    const SpanStage *table = g6 ? __glFinal565Stages : __glFinal555Stages;
    const SpanStage *blockTable = blockTables[g6];
    for (const Values &v : values) {
      for (const Member &m : members) {
        for (GLint dir : {1, -1}) {
          for (GLuint mask : runs) {
            SCOPED_TRACE(testing::Message() << (g6 ? "565 " : "555 ") << v.name << ", " << m.name << " dir " << dir
                                            << std::hex << " mask " << mask);
            const bool rgba = (m.index & SHADE_TEX_ALPHA) != 0;
            const int bytes = rgba ? 4 : 3;
            GLubyte texels[32 * 4];
            GLint colour[3], steps[3];
            if (v.texel.empty()) {
              for (GLubyte &b : texels) b = (GLubyte)rng();
              std::uniform_int_distribution<GLint> start(0, 31 << 16), step(-(1 << 15), 1 << 15);
              for (int k = 0; k < 3; k++) colour[k] = start(rng) * (g6 && k == 1 ? 2 : 1), steps[k] = step(rng);
            } else {
              for (size_t i = 0; i < sizeof texels; i++) texels[i] = v.texel[i % v.texel.size()];
              // The channel byte is bits 13 to 20 of the 16.16 value (14 to 21 for the 6-bit green).
              for (int k = 0; k < 3; k++) {
                const int shift = g6 && k == 1 ? 14 : 13;
                colour[k] = (v.byte << shift) + (v.byte ? (1 << shift) - 1 : 0);
                steps[k] = v.step16 * (1 << (shift - 4));
              }
            }
            // The texels of the covered pixels of `m`, in order, from the texel of each pixel.
            auto draw = [&](const SpanStage *stages, StageRig &rig, GLuint covered) {
              int n = 0;
              for (int p = 0; p < 32; p++)
                if (covered & (0x80000000u >> p)) memcpy(rig.texels + bytes * n++, texels + bytes * p, (size_t)bytes);
              rig.r.red = colour[0], rig.r.green = colour[1], rig.r.blue = colour[2];
              rig.r.redDx = steps[0], rig.r.greenDx = steps[1], rig.r.blueDx = steps[2];
              rig.r.colorStep = 2 * dir;
              rig.r.colorAddr = (GLubyte *)&rig.row[dir > 0 ? 4 : 35];
              rig.r.ditherCursor = __glDitherTables + (dir > 0 ? 0 : DITHER_TABLE_WORDS) + DITHER_ROW_WORDS + 2;
              stages[m.index](covered, &rig.r);
            };
            StageRig runsRig;
            draw(blockTable, runsRig, mask);
            StageRig singles;
            draw(table, singles, mask & 0xEEEEEEEEu);
            draw(table, singles, mask & 0x11111111u);
            for (int i = 0; i < 40; i++) EXPECT_EQ(runsRig.row[i], singles.row[i]) << "pixel " << i - 4;
            runsRig.guardsUntouched();
            checked++;
          }
        }
      }
    }
  }
  EXPECT_EQ(checked, 2 * 5 * 6 * 2 * 12);
}

// Textured GL_MODULATE frames through the picker's chain: in the i386 build a context that may use
// MMX gets the MMX members, one kept from MMX (CTX_NO_MMX_SPANS) the plain ones, and both draw the
// same frame. Both layouts, flat and smooth, dither on and off; RGB texels over the whole byte range
// and vertex colours up to white, in triangles with the middle corner on either side, so that spans
// run both ways.
TEST(FinalStages, MmxMembersDrawTheFramesOfThePlainMembers) {
#if !defined(__i386__)
  GTEST_SKIP() << "only the i386 build has MMX members";
#else
  if (!__builtin_cpu_supports("mmx")) GTEST_SKIP() << "the MMX members need MMX";
  std::vector<GLubyte> image(16 * 16 * 3);
  for (size_t i = 0; i < image.size(); i++) image[i] = (GLubyte)(i * 37 + 11);
  struct Corner {
    GLfloat x, y, s, t, red, green, blue;
  };
  const Corner scene[][3] = {
      {{2, 3, 0, 0, 1, 1, 1}, {62, 9, 2.5f, 0, 0.97f, 0.99f, 0.5f}, {30, 61, 1, 3, 0.2f, 1, 0.98f}},
      {{61, 62, 0, 0, 1, 0.96f, 0}, {3, 50, 3, 0.5f, 0.5f, 1, 1}, {40, 2, 1, 2.5f, 1, 1, 1}},
      {{5, 40, 0.3f, 0.1f, 0.1f, 0.2f, 0.3f}, {20, 8, 1.3f, 2.2f, 1, 1, 1}, {58, 30, 0.8f, 1.7f, 0.99f, 0.01f, 0.9f}},
  };
  for (const PixelLayout *layout : {&kRGB555, &kRGB565}) {
    for (GLenum shade : {GL_FLAT, GL_SMOOTH}) {
      for (bool dither : {false, true}) {
        SCOPED_TRACE(testing::Message() << layout->name << (shade == GL_FLAT ? " flat" : " smooth")
                                        << (dither ? " dither" : ""));
        const GLuint index = SHADE_ENV_MODULATE | (shade == GL_SMOOTH ? (GLuint)SHADE_SMOOTH : 0u) | (dither ? 1u : 0u);
        std::vector<GLuint> frames[2];
        for (bool mmx : {true, false}) {
          Drawn d(*layout, 64, 64);
          ASSERT_NE(d.gc, nullptr);
          if (!mmx) d.gc->contextFlags |= CTX_NO_MMX_SPANS;
          __glTurnVertexCacheOff(d.gc);
          OrthoOverWindow64();
          glShadeModel(shade);
          dither ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
          glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 16, 16, 0, GL_RGB, GL_UNSIGNED_BYTE, image.data());
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
          glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
          glEnable(GL_TEXTURE_2D);
          glBegin(GL_TRIANGLES);
          for (const auto &triangle : scene)
            for (const Corner &c : triangle) {
              glColor3f(c.red, c.green, c.blue);
              glTexCoord2f(c.s, c.t);
              glVertex2f(c.x, c.y);
            }
          glEnd();
          glFinish();
          const SpanStage *table = layout == &kRGB555 ? (mmx ? __glFinal555MmxStages : __glFinal555Stages)
                                                      : (mmx ? __glFinal565MmxStages : __glFinal565Stages);
          EXPECT_EQ(d.gc->procs.spanStages[SPAN_FIRST], table[index]) << (mmx ? "MMX" : "plain") << " members";
          for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) frames[mmx].push_back(d.pixel(x, y));
        }
        EXPECT_EQ(frames[1], frames[0]);
        EXPECT_GT(std::count_if(frames[0].begin(), frames[0].end(), [](GLuint p) { return p != 0; }), 2000);
      }
    }
  }
#endif
}

// Colour stages: bytes of the covered entries of colorBuf, alpha only where the member has one.
TEST(ColorStages, EntriesFillColorBuf) {
  const GLuint mask = 0x80000001u;  // pixels 0 and 31
  struct Case {
    const char *name;
    bool g6;
    GLuint index;
    double red, green, blue, alpha;
    GLubyte texel[2][4];
    GLubyte env[4];
    GLubyte expect[2][4];  // pixels 0 and 31; 0x5A = untouched
  } cases[] = {
      {"555 flat", false, 0, 31.0, 31.0, 31.5, 200, {}, {}, {{248, 248, 252, 0x5A}, {248, 248, 252, 0x5A}}},
      {"565 flat alpha", true, 1, 31.0, 63.0, 0.0, 200, {}, {}, {{248, 252, 0, 200}, {248, 252, 0, 200}}},
      {"555 replace clamps", false, 4, 0, 0, 0, 0, {{249, 255, 10}, {255, 248, 247}}, {}, {{248, 248, 10, 0x5A}, {248, 248, 247, 0x5A}}},
      {"565 replace clamps green at 252", true, 4, 0, 0, 0, 0, {{253, 253, 253}, {252, 255, 0}}, {}, {{248, 252, 248, 0x5A}, {248, 252, 0, 0x5A}}},
      {"565 modulate white and black", true, 12, 10.0, 20.0, 30.0, 0, {{255, 255, 255}, {0, 0, 0}}, {}, {{80, 80, 240, 0x5A}, {0, 0, 0, 0x5A}}},
      // White (31.5 with the rounding half) is a whole factor: the texel as replace writes it.
      {"555 modulate by white", false, 12, 31.5, 31.5, 31.5, 0, {{200, 207, 255}, {7, 0, 248}}, {}, {{200, 207, 248, 0x5A}, {7, 0, 248, 0x5A}}},
      {"555 blend ends", false, 16, 10.0, 20.0, 30.0, 0, {{0, 0, 0}, {255, 255, 255}}, {1, 2, 3, 4}, {{80, 160, 240, 0x5A}, {1, 2, 3, 0x5A}}},
      {"555 decal ends", false, 40, 10.0, 20.0, 31.9, 0, {{250, 100, 7, 255}, {250, 100, 7, 0}}, {}, {{248, 100, 7, 0x5A}, {80, 160, 248, 0x5A}}},
      {"555 replace tex alpha", false, 37, 0, 0, 0, 90, {{1, 2, 3, 77}, {4, 5, 6, 78}}, {}, {{1, 2, 3, 77}, {4, 5, 6, 78}}},
      {"555 alpha replace", false, 57, 1.0, 2.0, 3.0, 90, {{33, 44}}, {}, {{8, 16, 24, 33}, {8, 16, 24, 44}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StageRig rig;
    rig.color(c.red, c.green, c.blue, c.alpha);
    GLint bytes = c.index >= 56 ? 1 : (c.index >= 32 ? 4 : 3);
    if (bytes == 1) {
      rig.texels[0] = c.texel[0][0];
      rig.texels[1] = c.texel[0][1];
    } else {
      memcpy(rig.texels, c.texel[0], (size_t)bytes);
      memcpy(rig.texels + bytes, c.texel[1], (size_t)bytes);
    }
    memcpy(rig.gc->span.texEnvColorBytes, c.env, 4);
    const SpanStage *table = c.g6 ? __glColor565Stages : __glColor555Stages;
    ASSERT_NE(table[c.index], nullptr);
    table[c.index](mask, &rig.r);
    for (int n = 0; n < 2; n++)
      for (int k = 0; k < 4; k++)
        EXPECT_EQ(rig.r.colorBuf[n ? 31 : 0][k], c.expect[n][k]) << "pixel " << n * 31 << " byte " << k;
    for (int i = 1; i < 31; i++)
      for (int k = 0; k < 4; k++) EXPECT_EQ(rig.r.colorBuf[i][k], 0x5A);
    EXPECT_EQ(rig.afterCalls, 1);
    EXPECT_EQ(rig.afterMask, mask);
    for (GLushort p : rig.row) EXPECT_EQ(p, 0xA5A5);
  }
}

TEST(ColorStages, SmoothStepsEveryPixelPosition) {
  StageRig rig;
  rig.color(1.0, 2.0, 3.0, 10.0);
  rig.r.redDx = 65536 / 2;
  rig.r.alphaDx = 65536;
  __glColor555Stages[3](0x80000001u, &rig.r);
  EXPECT_EQ(rig.r.colorBuf[0][0], 8);
  EXPECT_EQ(rig.r.colorBuf[31][0], (GLubyte)((1.0 + 15.5) * 8));
  EXPECT_EQ(rig.r.colorBuf[31][3], 41);
  EXPECT_EQ(rig.r.red, 65536);  // the record's fields are left as they were
}

}  // namespace
