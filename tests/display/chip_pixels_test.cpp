// Pictures the chip draws for a hardware-ready context on the board at 640x480x16: clears leave
// the exact values in video memory, and each scene equals the software path's picture of the same
// scene on every pixel farther than one pixel from an edge, apart from the differences that each
// scene's tolerance names. The software picture is drawn first, on the emulated display without
// the board. Each test is its own process, and the channel's requests carry 32-bit addresses, so
// the tests run in the i386 build only.
#include <math.h>
#include <string.h>

#include <memory>
#include <ostream>

#include "chip_fixture.h"
#include "clipped_fog.h"
#include "gl/current_context.h"
#include "gl/mmx_in_use.h"
#include "hw/hw_texture.h"
#include "opengl32/opengl32.h"
#include "walk_model.h"

namespace {

// One triangle in window coordinates (kept on the 1/16 grid), with a colour, depth and texture
// coordinates a corner.
struct Corner {
  GLfloat x, y, z;
  GLfloat rgba[4];
  GLfloat st[2];
};
struct Tri {
  Corner c[3];
};

// Where a chip pixel may stand one 5-bit step from software's, and why.
enum Tolerance {
  EXACT,
  // Software steps each colour in 16.16 increments along a row and down the long edge, so its
  // value drifts from the exact plane by a few 2^-16 of a level per step; where the exact value
  // lies that close to half a level the two round to neighbouring levels. The chip evaluates the
  // plane at every sample.
  NEAR_HALF_LEVEL,
  // The vertex packet carries the fog amount as 255 − trunc(fog × 255), while software
  // interpolates fog × 255 unrounded: the fog factors stand up to one 255th apart, which moves a
  // fogged colour across a level on many pixels.
  TRUNCATED_FOG_AMOUNT,
  // The packet carries alpha rounded to 8 bits, and software's blend (generated MMX code) steps
  // 16-bit colour words per pixel and truncates its products; the chip blends the exact values.
  BLEND_PRECISION,
};

struct PixelScene {
  const char *name;
  void (*state)(void);
  Tolerance tolerance;
  std::vector<Tri> tris;
  GLuint textureKind;      // where the bound texture must lie on the board; 0: untextured
  void (*after)(void);     // runs after the triangles, before the finish
};

void PrintTo(const PixelScene &scene, std::ostream *out) { *out << scene.name; }

void Flat(void) { glShadeModel(GL_FLAT); }
void Smooth(void) {}
void DepthLess(void) {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
}
void Fogged(void) {
  glEnable(GL_FOG);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, 0.0f);
  glFogf(GL_FOG_END, 1.0f);
  const GLfloat grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  glFogfv(GL_FOG_COLOR, grey);
}
void Blended(void) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// A square RGBA texture of side `side` whose texels are pure colours, so that 16-bit storage
// keeps them exact; `shift` moves the pattern so that a later image differs on every texel.
void LoadTexture(GLint side, int shift, bool sub) {
  static const GLubyte kPalette[5][4] = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {255, 0, 255, 255}};
  std::vector<GLubyte> texels((size_t)side * side * 4);
  for (GLint t = 0; t < side; t++)
    for (GLint s = 0; s < side; s++)
      std::copy_n(kPalette[(s + 2 * t + shift) % 5], 4, &texels[((size_t)t * side + s) * 4]);
  if (sub)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  else
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
}
void Textured(GLint side, GLenum mode) {
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
  LoadTexture(side, 0, false);
  glEnable(GL_TEXTURE_2D);
}
void Replaced64(void) { Textured(64, GL_REPLACE); }
void Modulated16(void) { Textured(16, GL_MODULATE); }
void Replaced16(void) { Textured(16, GL_REPLACE); }
void NewTexels16(void) { LoadTexture(16, 1, true); }

// s = x / 64 and t = y / 64: a texel edge falls on a pixel edge, away from every sampled centre.
const Tri kTexturedTri = {{{4, 4, 0, {1, 1, 1, 1}, {4 / 64.0f, 4 / 64.0f}},
                           {60, 8.5f, 0, {1, 1, 1, 1}, {60 / 64.0f, 8.5f / 64.0f}},
                           {20.25f, 58, 0, {1, 1, 1, 1}, {20.25f / 64.0f, 58 / 64.0f}}}};

const PixelScene kPixelScenes[] = {
    {"flat", Flat, EXACT, {{{{4, 4, 0, {1, 0, 0, 1}}, {60, 8.5f, 0, {0, 1, 0, 1}}, {20.25f, 58, 0, {0.75f, 0.25f, 1, 1}}}}}},
    {"smooth", Smooth, NEAR_HALF_LEVEL, {{{{4, 4, 0, {1, 0, 0, 1}}, {60, 8.5f, 0, {0, 1, 0, 1}}, {20.25f, 58, 0, {0, 0, 1, 1}}}}}},
    {"depth", DepthLess, NEAR_HALF_LEVEL,
     {{{{6, 6, -0.5f, {1, 0, 0, 1}}, {50, 10, -0.5f, {1, 1, 0, 1}}, {12, 50, -0.5f, {1, 0, 1, 1}}}},
      {{{14, 14, 0.5f, {0, 0, 1, 1}}, {58, 20, 0.5f, {0, 1, 1, 1}}, {30.5f, 58, 0.5f, {0, 1, 0, 1}}}}}},
    {"fog", Fogged, TRUNCATED_FOG_AMOUNT,
     {{{{4, 4, 0.9f, {1, 0, 0, 1}}, {60, 8.5f, -0.5f, {0, 1, 0, 1}}, {20.25f, 58, 0, {0, 0, 1, 1}}}}}},
    // Fog factors 0 and 1 at the vertices: the fog amounts are whole in the packets.
    {"fog_whole_factors", Fogged, EXACT,
     {{{{4, 4, 1, {1, 0, 0, 1}}, {60, 8.5f, 0, {0, 1, 0, 1}}, {20.25f, 58, 0, {0, 0, 1, 1}}}}}},
    {"blend", Blended, BLEND_PRECISION,
     {{{{6, 6, 0, {1, 0, 0, 0.5f}}, {50, 10, 0, {1, 1, 0, 0.5f}}, {12, 50, 0, {1, 0, 1, 0.5f}}}},
      {{{14, 14, 0, {0, 0, 1, 0.5f}}, {58, 20, 0, {0, 1, 1, 0.75f}}, {30.5f, 58, 0, {0, 1, 0, 0.25f}}}}}},
    {"texture_video_memory", Replaced64, EXACT, {kTexturedTri}, HW_TEX_VIDEO},
    {"texture_pci_heap", Modulated16, EXACT, {kTexturedTri}, HW_TEX_PCI},
    // The chip reads the copy taken when the texels changed under queued triangles.
    {"texture_changed_after", Replaced16, EXACT, {kTexturedTri}, HW_TEX_PCI, NewTexels16},
};

// `software`: the picture of the software path, whose fused walk draws the untextured, unfogged
// and unblended scenes: with the MMX walk kept out of the context (its 16-bit lanes round the
// colour steps by design; its own tests hold it to its lane model), the x87 loop draws them, each
// triangle held to its model on the way.
void Draw(const PixelScene &scene, bool software = false) {
  Project();
  glClearColor(0.25f, 0.75f, 1.0f, 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The chip does not dither: both pictures are compared undithered.
  glDisable(GL_DITHER);
  scene.state();
#if defined(__i386__)
  std::unique_ptr<walkmodel::Replay> replay;
  if (software && (scene.state == Flat || scene.state == Smooth || scene.state == DepthLess)) {
    walkmodel::KeepMmxWalkOut(CurrentGlContext(), true);
    ValidateNow();
    replay = std::make_unique<walkmodel::Replay>(CurrentGlContext(), MmxInUse());
  }
#else
  (void)software;
#endif
  glBegin(GL_TRIANGLES);
  for (const Tri &t : scene.tris)
    for (const Corner &c : t.c) {
      glColor4fv(c.rgba);
      glTexCoord2fv(c.st);
      glVertex3f(c.x, c.y, c.z);
    }
  glEnd();
  if (scene.after) scene.after();
  glFinish();
#if defined(__i386__)
  if (replay) replay->End((int)scene.tris.size());
#endif
}

double SegmentDistance(double px, double py, const Corner &a, const Corner &b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  double t = ((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy);
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// Row `row` from the top: the pixel centre lies farther than one pixel from every edge.
bool Interior(const PixelScene &scene, int x, int row) {
  const double px = x + 0.5, py = kSize - 1 - row + 0.5;
  for (const Tri &t : scene.tris)
    for (int e = 0; e < 3; e++)
      if (SegmentDistance(px, py, t.c[e], t.c[(e + 1) % 3]) <= 1.0) return false;
  return true;
}

// Whether the exact colour of the first triangle covering the pixel's centre (the visible one in
// the scenes that allow it) lies within 1/64 of a level of half a level on some channel.
bool NearHalfLevel(const PixelScene &scene, int x, int row) {
  const double px = x + 0.5, py = kSize - 1 - row + 0.5;
  for (const Tri &t : scene.tris) {
    const Corner &a = t.c[0], &b = t.c[1], &c = t.c[2];
    const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    const double l1 = ((px - a.x) * (c.y - a.y) - (c.x - a.x) * (py - a.y)) / area;
    const double l2 = ((b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y)) / area;
    const double l0 = 1.0 - l1 - l2;
    if (l0 < 0 || l1 < 0 || l2 < 0) continue;
    for (int k = 0; k < 3; k++) {
      const double level = 31.0 * (l0 * a.rgba[k] + l1 * b.rgba[k] + l2 * c.rgba[k]);
      if (fabs(level - floor(level) - 0.5) < 1.0 / 64) return true;
    }
    return false;
  }
  return false;
}

// Whether the chip's pixel may stand where it does from the software's under the scene's tolerance.
bool Allowed(const PixelScene &scene, int x, int row, uint16_t chip, uint16_t soft) {
  const int steps = ChannelSteps(chip, soft);
  return steps == 0 || (steps == 1 && (scene.tolerance == TRUNCATED_FOG_AMOUNT || scene.tolerance == BLEND_PRECISION ||
                                       (scene.tolerance == NEAR_HALF_LEVEL && NearHalfLevel(scene, x, row))));
}

class ChipPixels : public ChipBoard {
protected:
  std::vector<uint16_t> Software(const PixelScene &scene) {
    return ChipBoard::Software([&] { Draw(scene, true); });
  }
};

TEST_F(ChipPixels, ClearsLeaveTheExactValuesInVideoMemory) {
  OpenOnBoard();
  const HwContext *hc = CurrentHardware();
  const unsigned kicked = hc->hw.kickoffCount;
  glClearColor(0.25f, 0.75f, 1.0f, 1.0f);
  glClearDepth(0.5);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glFinish();
  EXPECT_GT(hc->hw.kickoffCount, kicked) << "the clears went to the chip";
  const BufferObject &front = hc->gc.buffers.frontBuffer;
  const BufferObject &depth = hc->gc.buffers.depthBuffer;
  for (int row : {0, 31, kSize - 1})
    for (int x : {0, 40, kSize - 1}) {
      EXPECT_EQ(VideoWord(front, x, row) & 0x7FFF, 8 << 10 | 23 << 5 | 31) << x << "," << row;
      EXPECT_EQ(VideoWord(depth, x, row), 0x8000) << x << "," << row;
    }
}

// The chip's depth words are 16 bits whatever depth size GLFORCEZBITS forces on software
// contexts: a board context keeps drawing on the chip, its clears to 0 and 1 leave 0 and 0xFFFF
// in video memory and read back as exactly 0.0 and 1.0.
class ChipForcedDepth : public ChipPixels, public ::testing::WithParamInterface<const char *> {};

TEST_P(ChipForcedDepth, ClearsReadBackExactly) {
  setenv("GLFORCEZBITS", GetParam(), 1);
  OpenOnBoard();
  unsetenv("GLFORCEZBITS");
  const HwContext *hc = CurrentHardware();
  EXPECT_EQ(hc->gc.buffers.depthBuffer.bits, 16);
  for (const double clear : {0.0, 1.0}) {
    SCOPED_TRACE(testing::Message() << "cleared to " << clear);
    DrawOnChip([&] {
      glClearDepth(clear);
      glClear(GL_DEPTH_BUFFER_BIT);
      glFinish();
    });
    for (int row : {0, 31, kSize - 1})
      for (int x : {0, 40, kSize - 1})
        EXPECT_EQ(VideoWord(hc->gc.buffers.depthBuffer, x, row), clear == 0 ? 0 : 0xFFFF) << x << "," << row;
    GLfloat read[3] = {-1, -1, -1};
    glReadPixels(20, 30, 3, 1, GL_DEPTH_COMPONENT, GL_FLOAT, read);
    for (GLfloat d : read) EXPECT_EQ(d, (GLfloat)clear);
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Forced, ChipForcedDepth, ::testing::Values("24", "32"));

// Fog of a line and a triangle inside the window and clipped at its edges, both hints, linear and
// exponential (the table of tests/clipped_fog.h): the chip fogs by the factors of the vertices
// clipping makes, every pixel within a level of GL's fogged colour.
TEST_F(ChipPixels, ClippedFogIsWithinALevelOfGlsFog) {
  OpenOnBoard();
  for (const ClippedFogCase &c : ClippedFogCases()) {
    SCOPED_TRACE(ClippedFogName(c));
    const HwContext *hc = DrawOnChip([&] {
      DrawClippedFog(c);
      glFinish();
    });
    std::vector<uint16_t> rows((size_t)kSize * kSize);
    for (int row = 0; row < kSize; row++)
      for (int x = 0; x < kSize; x++) rows[(size_t)row * kSize + x] = VideoWord(hc->gc.buffers.frontBuffer, x, row);
    int lit = 0;
    EXPECT_EQ(ClippedFogWrong(c, rows, &lit), 0);
    EXPECT_GE(lit, ClippedFogLeast(c));
  }
}

// Quads sloped in depth and moved by polygon offsets past an end of the range, drawn by the chip
// under GL_ALWAYS: every depth word the chip writes is the pixel's depth plus the offset, held to
// the range, within one step of 65535 (0 and 0xFFFF exactly at its ends). The offset is
// factor x |right - left| / width plus units x 256 / 65535.
TEST_F(ChipPixels, OffsetDepthWordsAreHeldToTheRange) {
  const struct {
    int width;
    double left, right;  // window depth at the quad's left and right edges
    float factor, units;
  } cases[] = {
      {2, 0, 1, 1.5f, 0},   // 0.75 goes to 1.5
      {3, 0, 1, 2, 0},      // 0.83 goes to 1.5
      {4, 0, 1, 0.5f, 0},   // 0.875 goes to 1.0
      {64, 0, 1, 0, 200},   // o = 0.78
      {2, 0, 1, -1.5f, 0},  // 0.25 goes to -0.5
      {64, 0, 1, -48, 0},   // o = -0.75
  };
  OpenOnBoard();
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " px, factor " << c.factor << ", units " << c.units);
    const HwContext *hc = DrawOnChip([&] {
      Project();
      glClear(GL_DEPTH_BUFFER_BIT);
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_ALWAYS);
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(c.factor, c.units);
      const GLfloat zl = (GLfloat)(2 * c.left - 1), zr = (GLfloat)(2 * c.right - 1);
      glBegin(GL_QUADS);
      glVertex3f(0, 0, zl);
      glVertex3f((GLfloat)c.width, 0, zr);
      glVertex3f((GLfloat)c.width, kSize, zr);
      glVertex3f(0, kSize, zl);
      glEnd();
      glDisable(GL_POLYGON_OFFSET_FILL);
      glFinish();
    });
    const double o = c.factor * fabs(c.right - c.left) / c.width + c.units * 256.0 / 65535;
    int wrong = 0;
    for (int row = 0; row < kSize; row++)
      for (int x = 0; x < c.width; x++) {
        const double d = c.left + (c.right - c.left) * (x + 0.5) / c.width;
        const double held = d + o < 0 ? 0 : d + o > 1 ? 1 : d + o;
        const uint16_t word = VideoWord(hc->gc.buffers.depthBuffer, x, row);
        // Held to an end of the range, the word is 0 or 0xFFFF exactly.
        const double allowed = held == 0 || held == 1 ? 0 : 1;
        if (fabs(word - held * 65535) > allowed && wrong++ < 4)
          ADD_FAILURE() << "(" << x << ", row " << row << "): " << word << ", not " << held * 65535;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// A quad's outline and corners (the line and point polygon modes) at either end of the depth range,
// moved by polygon offset units toward the viewer or away, drawn by the chip under GL_ALWAYS over
// a depth of 0.5: every word under the outline's colour holds the quad's depth plus units x
// 256 / 65535, held to the range: 0 and 0xFFFF exactly at its ends.
TEST_F(ChipPixels, OutlineOffsetDepthWordsAreHeldToTheRange) {
  const struct {
    GLenum mode, offset;
  } outlines[] = {{GL_LINE, GL_POLYGON_OFFSET_LINE}, {GL_POINT, GL_POLYGON_OFFSET_POINT}};
  const struct {
    double depth;
    float units;
  } cases[] = {{0, -4}, {0, 4}, {1, -4}, {1, 4}};
  OpenOnBoard();
  for (const auto &o : outlines)
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << (o.mode == GL_LINE ? "lines" : "points") << " at depth " << c.depth
                                      << ", units " << c.units);
      const HwContext *hc = DrawOnChip([&] {
        Project();
        glClearColor(0, 0, 0, 0);
        glClearDepth(0.5);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        glPolygonMode(GL_FRONT_AND_BACK, o.mode);
        glEnable(o.offset);
        glPolygonOffset(0, c.units);
        glColor3f(0, 1, 0);
        const GLfloat z = (GLfloat)(2 * c.depth - 1);
        glBegin(GL_QUADS);
        glVertex3f(8, 8, z);
        glVertex3f(56, 8, z);
        glVertex3f(56, 56, z);
        glVertex3f(8, 56, z);
        glEnd();
        glDisable(o.offset);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glFinish();
      });
      const double sum = c.depth + c.units * 256.0 / 65535;
      const double held = sum < 0 ? 0 : sum > 1 ? 1 : sum;
      const double allowed = held == 0 || held == 1 ? 0 : 1;
      int green = 0, wrong = 0;
      for (int row = 0; row < kSize; row++)
        for (int x = 0; x < kSize; x++) {
          if ((VideoWord(hc->gc.buffers.frontBuffer, x, row) & 0x7FFF) != 31 << 5) continue;
          green++;
          const uint16_t word = VideoWord(hc->gc.buffers.depthBuffer, x, row);
          if (fabs(word - held * 65535) > allowed && wrong++ < 4)
            ADD_FAILURE() << "(" << x << ", row " << row << "): " << word << ", not " << held * 65535;
        }
      EXPECT_GE(green, o.mode == GL_LINE ? 4 * 40 : 4);
      EXPECT_EQ(wrong, 0);
    }
  glDisable(GL_DEPTH_TEST);
  glColor3f(1, 1, 1);
}

class ChipScenes : public ChipPixels, public ::testing::WithParamInterface<PixelScene> {};

TEST_P(ChipScenes, EqualTheSoftwarePictureInside) {
  const PixelScene &scene = GetParam();
  std::vector<uint16_t> software = Software(scene);
  OpenOnBoard();
  const HwContext *hc = DrawOnChip([&] { Draw(scene); });
  if (scene.textureKind) {
    const TextureObject *tex = hc->gc.textureUnits.bound[0][TEXTURE_TARGET_2D];
    ASSERT_NE(tex, nullptr);
    ASSERT_NE(tex->hwMemory, nullptr);
    EXPECT_EQ(tex->hwMemory->kind, scene.textureKind);
  }
  int compared = 0, differing = 0;
  for (int row = 0; row < kSize; row++)
    for (int x = 0; x < kSize; x++) {
      if (!Interior(scene, x, row)) continue;
      compared++;
      const uint16_t chip = VideoWord(hc->gc.buffers.frontBuffer, x, row) & 0x7FFF;
      const uint16_t soft = software[(size_t)row * kSize + x] & 0x7FFF;
      const bool allowed = Allowed(scene, x, row, chip, soft);
      if (!allowed && differing++ < 8)
        ADD_FAILURE() << scene.name << " at " << x << "," << row << ": chip 0x" << std::hex << chip << ", software 0x"
                      << soft;
    }
  EXPECT_GT(compared, kSize * kSize / 4);
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ChipScenes, ::testing::ValuesIn(kPixelScenes),
                         [](const ::testing::TestParamInfo<PixelScene> &info) { return std::string(info.param.name); });

// A double-buffered window swaps through the chip: the screen at the window equals the software
// picture of the scene, and the swap itself was one more kick-off.
class ChipSwapScenes : public ChipPixels, public ::testing::WithParamInterface<PixelScene> {};

TEST_P(ChipSwapScenes, ShowTheSoftwarePictureOnTheScreen) {
  const PixelScene &scene = GetParam();
  std::vector<uint16_t> software = Software(scene);
  OpenOnBoard(KVGL_DOUBLE_BUFFERED, 0, 0);
  const HwContext *hc = CurrentHardware();
  Draw(scene);
  const unsigned kicked = hc->hw.kickoffCount;
  ASSERT_TRUE(wglSwapBuffers(window_.hdc));
  EXPECT_EQ(hc->hw.kickoffCount, kicked + 1) << "one kick-off carries the blit";
  EXPECT_EQ(KvxErrorCount(), 0u);
  glFinish();  // the blit has landed once the chip answered the swap's notify
  int compared = 0, differing = 0;
  for (int row = 0; row < kSize; row++)
    for (int x = 0; x < kSize; x++) {
      if (!Interior(scene, x, row)) continue;
      compared++;
      const uint16_t screen = ScreenWord(x, row) & 0x7FFF;
      const uint16_t soft = software[(size_t)row * kSize + x] & 0x7FFF;
      if (!Allowed(scene, x, row, screen, soft) && differing++ < 8)
        ADD_FAILURE() << scene.name << " at " << x << "," << row << ": screen 0x" << std::hex << screen
                      << ", software 0x" << soft;
    }
  EXPECT_GT(compared, kSize * kSize / 4);
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ChipSwapScenes, ::testing::ValuesIn(kPixelScenes),
                         [](const ::testing::TestParamInfo<PixelScene> &info) { return std::string(info.param.name); });

// A window partly off the left edge at (-8, 10) and partly covered by a window in front over
// (10, 20) to (16, 80): the swap's blits leave the screen showing the back buffer only inside the
// three visible rectangles, each from the back buffer's matching place.
TEST_F(ChipPixels, ASwapShowsTheBackBufferOnlyInsideTheVisibleRectangles) {
  OpenOnBoard(KVGL_DOUBLE_BUFFERED, -8, 10);
  HWND cover = CreateWindowExA(0, "cover", "cover", WS_VISIBLE, 10, 20, 6, 60, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(cover, nullptr);
  const HwContext *hc = CurrentHardware();
  Draw(kPixelScenes[1]);
  size_t bytes = 0;
  BYTE *vram = KvxVideoMemory(&bytes);
  memset(vram, 0, 480 * 1280);
  const unsigned kicked = hc->hw.kickoffCount;
  ASSERT_TRUE(wglSwapBuffers(window_.hdc));
  EXPECT_EQ(hc->hw.kickoffCount, kicked + 1);
  glFinish();
  EXPECT_EQ(KvxErrorCount(), 0u);
  const RECT visible[3] = {{0, 10, 56, 20}, {0, 20, 10, 74}, {16, 20, 56, 74}};
  int wrong = 0;
  for (int y = 0; y < 90; y++)
    for (int x = 0; x < 70; x++) {
      bool inside = false;
      for (const RECT &r : visible) inside = inside || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
      const uint16_t want = inside ? VideoWord(hc->gc.buffers.backBuffer, x + 8, y - 10) : 0;
      if (ScreenWord(x, y) != want && wrong++ < 8)
        ADD_FAILURE() << "at " << x << "," << y << ": 0x" << std::hex << ScreenWord(x, y) << ", not 0x" << want;
    }
  EXPECT_EQ(wrong, 0);
  DestroyWindow(cover);
}

}  // namespace

// The pixels are drawn by software into the buffer the chip is still drawing the triangle into:
// the wrapper lets the chip finish first, so the pixels lie on top.
TEST_F(ChipPixels, DrawPixelsAfterChipTrianglesLandOnTop) {
  OpenOnBoard();
  const HwContext *hc = CurrentHardware();
  Project();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 0, 0);
  glBegin(GL_TRIANGLES);
  glVertex2f(2, 2), glVertex2f(62, 2), glVertex2f(32, 62);
  glEnd();
  ASSERT_EQ(hc->hw.pending, 1) << "the triangle waits in the queue";
  const unsigned kicked = hc->hw.kickoffCount;
  std::vector<GLubyte> blue(8 * 8 * 4);
  for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
  glRasterPos2i(28, 20);
  glDrawPixels(8, 8, GL_RGBA, GL_UNSIGNED_BYTE, blue.data());
  EXPECT_EQ(hc->hw.pending, 0);
  EXPECT_GT(hc->hw.kickoffCount, kicked);
  glFinish();
  EXPECT_EQ(KvxErrorCount(), 0u);
  // Rows from the top: window rows 20 to 27 are rows 36 to 43.
  const BufferObject &front = hc->gc.buffers.frontBuffer;
  for (int row : {36, 43})
    for (int x : {28, 35}) EXPECT_EQ(VideoWord(front, x, row) & 0x7FFF, 31) << x << "," << row;
  for (int row : {34, 45}) EXPECT_EQ(VideoWord(front, 31, row) & 0x7FFF, 31 << 10) << row;
  EXPECT_EQ(VideoWord(front, 40, 40) & 0x7FFF, 31 << 10);
}
