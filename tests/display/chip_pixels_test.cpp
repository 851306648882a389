// Pictures the chip draws for a hardware-ready context on the board at 640x480x16: clears leave
// the exact values in video memory, and each scene equals the software path's picture of the same
// scene on every pixel farther than one pixel from an edge. The software picture is drawn first,
// on the emulated display without the board. Each test is its own process, and the channel's
// requests carry 32-bit addresses, so the tests run in the i386 build only.
#include <gtest/gtest.h>
#include <math.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "gdi/display_driver.h"
#include "hw/hw_context.h"
#include "hw/hw_texture.h"
#include "kvx/engine.h"
#include "kvx/kvx.h"
#include "opengl32/front.h"
#include "opengl32/opengl32.h"
#include "rmcore/rmcore.h"
#include "win32/user32.h"
#include "win32/registry_store.h"

namespace {

const int kSize = 64;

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

// `steps`: how many 5-bit steps a channel of the chip's pixel may stand from software's. The
// interpolated and blended scenes land one step apart on a few pixels where the two round a value
// near a step's boundary differently; flat colour must match exactly.
struct PixelScene {
  const char *name;
  void (*state)(void);
  int steps;
  std::vector<Tri> tris;
  GLuint textureKind;      // where the bound texture must lie on the board; 0: untextured
  void (*after)(void);     // runs after the triangles, before the finish
};

void PrintTo(const PixelScene &scene, std::ostream *out) { *out << scene.name; }

int ChannelSteps(uint16_t a, uint16_t b) {
  int most = 0;
  for (int shift : {0, 5, 10}) most = std::max(most, abs((a >> shift & 31) - (b >> shift & 31)));
  return most;
}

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

const PixelScene kScenes[] = {
    {"flat", Flat, 0, {{{{4, 4, 0, {1, 0, 0, 1}}, {60, 8.5f, 0, {0, 1, 0, 1}}, {20.25f, 58, 0, {0.75f, 0.25f, 1, 1}}}}}},
    {"smooth", Smooth, 1, {{{{4, 4, 0, {1, 0, 0, 1}}, {60, 8.5f, 0, {0, 1, 0, 1}}, {20.25f, 58, 0, {0, 0, 1, 1}}}}}},
    {"depth", DepthLess, 1,
     {{{{6, 6, -0.5f, {1, 0, 0, 1}}, {50, 10, -0.5f, {1, 1, 0, 1}}, {12, 50, -0.5f, {1, 0, 1, 1}}}},
      {{{14, 14, 0.5f, {0, 0, 1, 1}}, {58, 20, 0.5f, {0, 1, 1, 1}}, {30.5f, 58, 0.5f, {0, 1, 0, 1}}}}}},
    {"fog", Fogged, 1, {{{{4, 4, 0.9f, {1, 0, 0, 1}}, {60, 8.5f, -0.5f, {0, 1, 0, 1}}, {20.25f, 58, 0, {0, 0, 1, 1}}}}}},
    {"blend", Blended, 1,
     {{{{6, 6, 0, {1, 0, 0, 0.5f}}, {50, 10, 0, {1, 1, 0, 0.5f}}, {12, 50, 0, {1, 0, 1, 0.5f}}}},
      {{{14, 14, 0, {0, 0, 1, 0.5f}}, {58, 20, 0, {0, 1, 1, 0.75f}}, {30.5f, 58, 0, {0, 1, 0, 0.25f}}}}}},
    {"texture_video_memory", Replaced64, 0, {kTexturedTri}, HW_TEX_VIDEO},
    {"texture_pci_heap", Modulated16, 0, {kTexturedTri}, HW_TEX_PCI},
    // The chip reads the copy taken when the texels changed under queued triangles.
    {"texture_changed_after", Replaced16, 0, {kTexturedTri}, HW_TEX_PCI, NewTexels16},
};

void Draw(const PixelScene &scene) {
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Object z equals window depth x 2 - 1 after this projection.
  glOrtho(0, kSize, 0, kSize, 1, -1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0.25f, 0.75f, 1.0f, 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The chip does not dither: both pictures are compared undithered.
  glDisable(GL_DITHER);
  scene.state();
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

const HwContext *CurrentHardware(void) {
  const char *table = (const char *)KvglCurrentTable();
  return table ? (const HwContext *)(table - offsetof(GlContext, dispatch)) : nullptr;
}

class ChipPixels : public ::testing::Test {
protected:
  void SetUp() override {
    if (sizeof(void *) != 4) GTEST_SKIP() << "the channel's requests carry 32-bit addresses: i386 build only";
    RegistryStoreClear();
    ASSERT_TRUE(KvglSetDisplayFormat(16, FALSE));
  }
  void TearDown() override {
    if (open_) KvglDestroyWindow(&window_);
    if (booted_) GdiBoardShutdown(&board_);
  }

  // The scene's picture in software, rows from the top, as 5-5-5 words.
  std::vector<uint16_t> Software(const PixelScene &scene) {
    std::vector<uint16_t> pixels(kSize * kSize);
    KvglWindow window;
    if (!KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &window)) {
      ADD_FAILURE() << "no software window";
      return pixels;
    }
    Draw(scene);
    EXPECT_TRUE(KvglReadPixels(&window, KVGL_FRONT, pixels.data(), pixels.size()));
    KvglDestroyWindow(&window);
    return pixels;
  }

  // Boots the board and opens the window on its screen with a context whose chip channel is up.
  void OpenOnBoard(int format = KVGL_SINGLE_BUFFERED, int x = 0, int y = 0) {
    RmCoreReset(nullptr);
    DEVMODEW mode = GdiDevmode(640, 480, 16, 60);
    ASSERT_EQ(GdiBoardBoot(nullptr, &mode, &board_), GdiBoardReady);
    booted_ = true;
    KvUserSetScreenSize(640, 480);
    ASSERT_TRUE(KvglCreateWindow(x, y, kSize, kSize, format, &window_));
    open_ = true;
    const HwContext *hc = CurrentHardware();
    ASSERT_NE(hc, nullptr);
    ASSERT_TRUE(hc->hw.ready && !hc->hw.lost) << "the chip channel did not come up";
  }

  // A 16-bit word of the buffer at window (x, row from the top), read from video memory.
  uint16_t VideoWord(const BufferObject &buf, int x, int row) {
    const HwContext *hc = CurrentHardware();
    size_t bytes = 0;
    const BYTE *vram = KvxVideoMemory(&bytes);
    const size_t offset = (size_t)((uintptr_t)buf.base - hc->hw.frameBufferBase) + (size_t)row * buf.strideBytes +
                          (size_t)x * 2;
    if (offset + 2 > bytes) return 0xDEAD;
    return (uint16_t)(vram[offset] | vram[offset + 1] << 8);
  }

  // The screen's 16-bit word at (x, y), 640 pixels a row.
  static uint16_t ScreenWord(int x, int y) {
    size_t bytes = 0;
    const BYTE *vram = KvxVideoMemory(&bytes);
    const size_t offset = (size_t)y * 1280 + (size_t)x * 2;
    return offset + 2 > bytes ? 0xDEAD : (uint16_t)(vram[offset] | vram[offset + 1] << 8);
  }

  GdiBoard board_ = {};
  bool booted_ = false;
  KvglWindow window_ = {};
  bool open_ = false;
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

class ChipScenes : public ChipPixels, public ::testing::WithParamInterface<PixelScene> {};

TEST_P(ChipScenes, EqualTheSoftwarePictureInside) {
  const PixelScene &scene = GetParam();
  std::vector<uint16_t> software = Software(scene);
  OpenOnBoard();
  const HwContext *hc = CurrentHardware();
  const unsigned kicked = hc->hw.kickoffCount;
  Draw(scene);
  EXPECT_GT(hc->hw.kickoffCount, kicked);
  EXPECT_EQ(KvxErrorCount(), 0u);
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
      if (ChannelSteps(chip, soft) > scene.steps && differing++ < 8)
        ADD_FAILURE() << scene.name << " at " << x << "," << row << ": chip 0x" << std::hex << chip << ", software 0x"
                      << soft;
    }
  EXPECT_GT(compared, kSize * kSize / 4);
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ChipScenes, ::testing::ValuesIn(kScenes),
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
      if (ChannelSteps(screen, soft) > scene.steps && differing++ < 8)
        ADD_FAILURE() << scene.name << " at " << x << "," << row << ": screen 0x" << std::hex << screen
                      << ", software 0x" << soft;
    }
  EXPECT_GT(compared, kSize * kSize / 4);
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ChipSwapScenes, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<PixelScene> &info) { return std::string(info.param.name); });

// A window partly off the left edge at (-8, 10) and partly covered by a window in front over
// (10, 20) to (16, 80): the swap's blits leave the screen showing the back buffer only inside the
// three visible rectangles, each from the back buffer's matching place.
TEST_F(ChipPixels, ASwapShowsTheBackBufferOnlyInsideTheVisibleRectangles) {
  OpenOnBoard(KVGL_DOUBLE_BUFFERED, -8, 10);
  HWND cover = CreateWindowExA(0, "cover", "cover", WS_VISIBLE, 10, 20, 6, 60, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(cover, nullptr);
  const HwContext *hc = CurrentHardware();
  Draw(kScenes[1]);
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
