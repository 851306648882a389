// The MMX span walk through opengl32, for spans of one to a few pixels, spans that start and end
// in every lane of their four-pixel groups, long spans, both span directions and the window's
// corners, in 5-5-5, 5-6-5 and 3-3-2 windows whose rows end in padding: every triangle it draws is
// exactly its lane model's (walk_model.h), the padding and the spare row behind the pixels stay as
// they were, and the x87 unit is left with an empty register stack. Flat colours, which the lanes
// carry whole, give the fixed rasterizer's pixels ("__GL_DISABLE_OG_TRIANGLE"), blended or not
// (the 3-3-2 window's unblended fixed path is the general span path, which rounds colours
// otherwise); smooth colours step by rounded words by design and are held to the lane model alone.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <memory>

#include "gl/current_context.h"
#include "gl/screen_formats.h"
#include "gl/window64.h"
#include "walk_model.h"
#include "window_buffers.h"

namespace {

#if defined(__i386__)

constexpr int kWidth = 61;  // rows end in padding bytes
constexpr GLubyte kGuard = 0xA5;


struct WalkState {
  const char *name;
  bool smooth, dither, blend;
};
const WalkState kWalkStates[] = {
    {"smooth", true, false, false},
    {"flat dither", false, true, false},
    {"smooth dither blend", true, true, true},
    {"flat blend", false, false, true},
};

// A triangle in window pixels with one colour (and alpha) per vertex.
struct WalkTri {
  float x[3], y[3];
  float rgba[3][4];
};

// The scenes, each drawn over a cleared window on its own: the whole window in two triangles of
// either winding (every corner, full groups), and thin slanted triangles in both windings whose
// rows are spans of one to nine pixels starting at every lane.
std::vector<std::vector<WalkTri>> Scenes() {
  const float a[4] = {0.9f, 0.1f, 0.4f, 0.6f}, b[4] = {0.2f, 0.8f, 0.7f, 0.3f},
              c[4] = {0.5f, 0.4f, 0.1f, 0.9f};
  std::vector<std::vector<WalkTri>> scenes;
  scenes.push_back({{{0, kWidth, kWidth}, {0, 0, kSize}, {{a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, {c[0], c[1], c[2], c[3]}}},
                    {{0, 0, kWidth}, {0, kSize, kSize}, {{c[0], c[1], c[2], c[3]}, {a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}}}});
  for (float x0 : {0.0f, 0.25f, 0.5f, 0.75f}) {
    std::vector<WalkTri> thin;
    // Widening downwards (a long left edge), widening upwards at the right edge, counter-clockwise
    // and clockwise.
    thin.push_back({{x0, x0 + 1.0f, x0 + 9.0f}, {0.5f, 0.5f, 63.5f},
                    {{a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, {c[0], c[1], c[2], c[3]}}});
    thin.push_back({{kWidth - x0, kWidth - 9.0f - x0, kWidth - 1.0f - x0}, {0.5f, 63.5f, 0.5f},
                    {{b[0], b[1], b[2], b[3]}, {c[0], c[1], c[2], c[3]}, {a[0], a[1], a[2], a[3]}}});
    thin.push_back({{20.0f + x0, 24.0f + x0, 28.0f + x0}, {0.0f, 64.0f, 0.0f},
                    {{c[0], c[1], c[2], c[3]}, {a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}}});
    scenes.push_back(thin);
  }
  return scenes;
}

// The window's front DIB: pixels, pitch and rows (the visible ones and the spare one).
GLubyte *FrontBits(const KvglWindow &w, int *pitch, int *rows) {
  HBITMAP bitmap = (HBITMAP)GetPropA(w.hwnd, KVGL_FRONT_BITMAP_PROP);
  DIBSECTION ds;
  if (!bitmap || GetObjectA(bitmap, sizeof ds, &ds) != (int)sizeof ds) return nullptr;
  *pitch = ds.dsBm.bmWidthBytes;
  *rows = ds.dsBm.bmHeight;
  return (GLubyte *)ds.dsBm.bmBits;
}

// Draws a scene with the state over a cleared window whose padding and spare row hold guard
// bytes, and returns the DIB's bytes; `cleared` gets the cleared pixel. The generated path's
// triangles are held to the walk's model, and the MMX walk must draw some of them.
std::vector<GLubyte> Draw(const KvglWindow &w, int bytes, const WalkState &s,
                          const std::vector<WalkTri> &scene, bool fixed, unsigned *cleared,
                          unsigned *tagWord) {
  if (fixed)
    setenv("__GL_DISABLE_OG_TRIANGLE", "1", 1);
  else
    unsetenv("__GL_DISABLE_OG_TRIANGLE");
  glDisable(GL_DITHER);
  glDisable(GL_BLEND);
  glClearColor(0.3f, 0.55f, 0.7f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  int pitch = 0, rows = 0;
  GLubyte *bits = FrontBits(w, &pitch, &rows);
  EXPECT_NE(bits, nullptr);
  if (!bits) return {};
  *cleared = bytes == 2 ? bits[0] | bits[1] << 8 : bits[0];
  const int rowBytes = kWidth * bytes;
  for (int r = 0; r < rows; r++)
    for (int b = r < kSize ? rowBytes : 0; b < pitch; b++) bits[r * pitch + b] = kGuard;
  s.dither ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
  if (s.blend) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  glShadeModel(s.smooth ? GL_SMOOTH : GL_FLAT);
  std::unique_ptr<walkmodel::Replay> replay;
  if (!fixed) {
    ValidateNow();
    replay = std::make_unique<walkmodel::Replay>(CurrentGlContext(), true);
  }
  glBegin(GL_TRIANGLES);
  for (const WalkTri &t : scene)
    for (int k = 0; k < 3; k++) {
      glColor4fv(t.rgba[k]);
      glVertex2f(t.x[k], t.y[k]);
    }
  glEnd();
  glFinish();
  GLuint env[7];
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(env) : : "memory");
  *tagWord = env[2] & 0xFFFF;
  if (replay) {
    EXPECT_EQ(replay->caught, (int)scene.size());
    EXPECT_GT(replay->byMmx, 0);
    EXPECT_EQ(replay->Finish(), 0) << "bytes where the walk differs from its model";
  }
  unsetenv("__GL_DISABLE_OG_TRIANGLE");
  return std::vector<GLubyte>(bits, bits + (size_t)pitch * rows);
}

// A window of each format, with the projection of window pixels; `pitch`, `rows` of its DIB.
bool OpenWindow(const Format &f, KvglWindow *w, int *pitch, int *rows) {
  if (!KvglSetDisplayFormat(f.bits, f.green6) ||
      !KvglCreateWindow(0, 0, kWidth, kSize, KVGL_SINGLE_BUFFERED, w))
    return false;
  glViewport(0, 0, kWidth, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, 0, kSize, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  return FrontBits(*w, pitch, rows) != nullptr;
}

// Runs `check` in a window of every format for every state that `keep` takes and every scene.
template <typename Check>
void EachCase(bool (*keep)(const WalkState &s, int bytes), Check check) {
  const auto scenes = Scenes();
  for (const Format &f : kFormats) {
    KvglWindow w{};
    int pitch = 0, rows = 0;
    ASSERT_TRUE(OpenWindow(f, &w, &pitch, &rows)) << f.name;
    const int bytes = f.bits / 8;
    for (const WalkState &s : kWalkStates)
      if (keep(s, bytes))
        for (size_t n = 0; n < scenes.size(); n++) {
          SCOPED_TRACE(std::string(f.name) + " " + s.name + " scene " + std::to_string(n));
          check(w, bytes, pitch, rows, s, scenes[n], n == 0);
        }
    KvglDestroyWindow(&w);
  }
  KvglSetDisplayFormat(16, false);
}

// The two-triangle scene covers the window, each thin scene some hundred pixels (blends into
// 3-3-2 leave some of them as they were).
int LeastLit(bool wholeWindow) { return wholeWindow ? kWidth * kSize / 3 : 40; }

TEST(GlMmxWalk, SamePixelsAsItsLaneModel) {
  if (!MmxInUse()) GTEST_SKIP() << "no MMX code without MMX";
  EachCase([](const WalkState &, int) { return true; },
           [](const KvglWindow &w, int bytes, int pitch, int rows, const WalkState &s,
              const std::vector<WalkTri> &scene, bool wholeWindow) {
             const int rowBytes = kWidth * bytes;
             ASSERT_GT(pitch, rowBytes) << "rows end in padding";
             ASSERT_GT(rows, kSize) << "a spare row";
             unsigned tag = 0, cleared = 0;
             const std::vector<GLubyte> mmx = Draw(w, bytes, s, scene, false, &cleared, &tag);
             ASSERT_EQ(mmx.size(), (size_t)pitch * rows);
             EXPECT_EQ(tag, 0xFFFFu) << "x87 registers left in use";
             int lit = 0, guards = 0;
             for (int r = 0; r < rows; r++)
               for (int b = 0; b < pitch; b++)
                 if (r >= kSize || b >= rowBytes) guards += mmx[(size_t)r * pitch + b] != kGuard;
             for (int r = 0; r < kSize; r++)
               for (int x = 0; x < kWidth; x++) lit += PixelAt(mmx, pitch, bytes, r, x) != cleared;
             EXPECT_GT(lit, LeastLit(wholeWindow));
             EXPECT_EQ(guards, 0) << "padding or spare row written";
           });
}

TEST(GlMmxWalk, FlatColoursSamePixelsAsTheFixedPath) {
  if (!MmxInUse()) GTEST_SKIP() << "no MMX code without MMX";
  EachCase([](const WalkState &s, int bytes) { return !s.smooth && (s.blend || bytes == 2); },
           [](const KvglWindow &w, int bytes, int pitch, int, const WalkState &s,
              const std::vector<WalkTri> &scene, bool wholeWindow) {
             unsigned tagMmx = 0, tagFixed = 0, cleared = 0;
             const std::vector<GLubyte> mmx = Draw(w, bytes, s, scene, false, &cleared, &tagMmx);
             const std::vector<GLubyte> fixed = Draw(w, bytes, s, scene, true, &cleared, &tagFixed);
             ASSERT_EQ(mmx.size(), fixed.size());
             int wrong = 0, lit = 0;
             for (int r = 0; r < kSize; r++)
               for (int x = 0; x < kWidth; x++) {
                 const unsigned p = PixelAt(mmx, pitch, bytes, r, x), q = PixelAt(fixed, pitch, bytes, r, x);
                 if (p != q && wrong++ < 3)
                   ADD_FAILURE() << "row " << r << " x " << x << ": MMX walk " << std::hex << p
                                 << ", fixed path " << q;
                 lit += q != cleared;
               }
             EXPECT_EQ(wrong, 0);
             EXPECT_GT(lit, LeastLit(wholeWindow));
           });
}

#endif

}  // namespace
