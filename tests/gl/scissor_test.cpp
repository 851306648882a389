// The scissor box and the viewport bound every triangle path, as an application sees it through
// opengl32: a quad larger than the window paints exactly the pixels of the scissor box that lie
// in the window, whichever rasterizer the state picks, and nothing outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gl/window_size.h"
#include "opengl32/front.h"

namespace {

enum ScissorPath { FAST, FAST_SMOOTH, DEPTH, BLEND };
const char *const kPathNames[] = {"fast flat", "fast smooth", "depth test", "blend"};

struct Box {
  const char *name;
  bool scissor;
  GLint x, y, w, h;
  GLint viewport[4];
};

// Pixels (rows from the top) painted by a white quad from (-40, -40) to (104, 104) drawn after
// a black clear, in the given state.
std::vector<uint16_t> DrawQuad(const KvglWindow &w, const Box &b, ScissorPath path) {
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, kSize, kSize);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glViewport(b.viewport[0], b.viewport[1], b.viewport[2], b.viewport[3]);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit per pixel of the window whatever the viewport, window origin at 0.
  glOrtho(b.viewport[0], b.viewport[0] + b.viewport[2], b.viewport[1], b.viewport[1] + b.viewport[3],
          -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glScissor(b.x, b.y, b.w, b.h);
  if (b.scissor) glEnable(GL_SCISSOR_TEST);
  glShadeModel(path == FAST_SMOOTH ? GL_SMOOTH : GL_FLAT);
  if (path == DEPTH) glEnable(GL_DEPTH_TEST);
  if (path == BLEND) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
  }
  glBegin(GL_QUADS);
  glColor3f(1, 1, 1);
  glVertex2f(-40, -40);
  glVertex2f(104, -40);
  glVertex2f(104, 104);
  glVertex2f(-40, 104);
  glEnd();
  glFinish();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  std::vector<uint16_t> pixels(kSize * kSize, 0x1234);
  EXPECT_TRUE(KvglReadPixels(&w, KVGL_FRONT, pixels.data(), pixels.size()));
  return pixels;
}

TEST(GlScissor, QuadsPaintExactlyTheScissorBoxOnEveryPath) {
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
  const Box boxes[] = {
      {"no scissor", false, 0, 0, 0, 0, {0, 0, kSize, kSize}},
      {"empty", true, 0, 0, 0, 0, {0, 0, kSize, kSize}},
      {"inside", true, 40, 4, 12, 40, {0, 0, kSize, kSize}},
      {"one column", true, 10, 0, 1, kSize, {0, 0, kSize, kSize}},
      {"partly outside", true, -8, 50, 30, 30, {0, 0, kSize, kSize}},
      {"whole window", true, 0, 0, kSize, kSize, {0, 0, kSize, kSize}},
      {"beyond the window", true, -100, -100, 300, 300, {0, 0, kSize, kSize}},
      {"viewport beyond the window", false, 0, 0, 0, 0, {-16, -24, 112, 100}},
      {"inside, viewport beyond", true, 20, 30, 9, 7, {-16, -24, 112, 100}},
      {"upper half, viewport upper half", true, 0, 32, kSize, 32, {0, 32, kSize, 32}},
      {"lower half, viewport upper half", true, 0, 0, kSize, 32, {0, 32, kSize, 32}},
  };
  for (const Box &b : boxes) {
    // What the viewport lets through (the quad covers it), met with the scissor box.
    GLint x0 = b.viewport[0], y0 = b.viewport[1], x1 = x0 + b.viewport[2], y1 = y0 + b.viewport[3];
    if (b.scissor) {
      x0 = std::max(x0, b.x), y0 = std::max(y0, b.y);
      x1 = std::min(x1, b.x + b.w), y1 = std::min(y1, b.y + b.h);
    }
    for (ScissorPath path : {FAST, FAST_SMOOTH, DEPTH, BLEND}) {
      SCOPED_TRACE(testing::Message() << b.name << ", " << kPathNames[path]);
      std::vector<uint16_t> pixels = DrawQuad(w, b, path);
      int wrong = 0, painted = 0;
      for (int r = 0; r < kSize; r++) {
        for (int x = 0; x < kSize; x++) {
          const int y = kSize - 1 - r;
          const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
          const uint16_t want = inside ? 0x7FFF : 0;
          painted += pixels[r * kSize + x] != 0;
          if (pixels[r * kSize + x] != want && wrong++ < 3)
            ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << pixels[r * kSize + x];
        }
      }
      EXPECT_EQ(wrong, 0) << painted << " painted";
      EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
  }
  KvglDestroyWindow(&w);
}

}  // namespace
