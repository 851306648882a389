// Triangles through opengl32 on the generated path against the fixed rasterizer, which
// "__GL_DISABLE_OG_TRIANGLE" selects: identical pixels for vertices on the 1/16-pixel grid, and
// within one colour step off it, over a table of states; and a draw-buffer switch between front
// and back under the same cached routine.
#include <stdlib.h>

#include <random>
#include <vector>

#include "gl/window64.h"

namespace {

struct State {
  const char *name;
  bool smooth, dither, depth, fog;
  GLenum depthFunc;
};

const State kStates[] = {
    {"flat", false, false, false, false, GL_LESS},
    {"smooth", true, false, false, false, GL_LESS},
    {"smooth dither", true, true, false, false, GL_LESS},
    {"flat dither depth", false, true, true, false, GL_LEQUAL},
    {"smooth depth less", true, false, true, false, GL_LESS},
    {"smooth depth greater", true, false, true, false, GL_GREATER},
    {"smooth fog depth", true, false, true, true, GL_LESS},
};

// Draws the same random triangles (on the grid or a hair off it) with the state, and reads the
// front buffer back.
std::vector<uint16_t> Scene(const Window &w, const State &s, bool generated, double offGrid) {
  if (generated)
    unsetenv("__GL_DISABLE_OG_TRIANGLE");
  else
    setenv("__GL_DISABLE_OG_TRIANGLE", "1", 1);
  glClearDepth(s.depthFunc == GL_GREATER ? 0.0 : 1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  s.dither ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
  s.depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
  glDepthFunc(s.depthFunc);
  if (s.fog) {
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, -1.0f);
    glFogf(GL_FOG_END, 1.0f);
  } else {
    glDisable(GL_FOG);
  }
  glShadeModel(s.smooth ? GL_SMOOTH : GL_FLAT);  // also revalidates under the switch just set
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> grid(0, 64 * 16), level(0, 255);
  glBegin(GL_TRIANGLES);
  for (int n = 0; n < 3 * 24; n++) {
    glColor3ub((GLubyte)level(rng), (GLubyte)level(rng), (GLubyte)level(rng));
    const double x = grid(rng) / 16.0 + offGrid, y = grid(rng) / 16.0 + offGrid;
    glVertex3d(x, y, level(rng) / 128.0 - 1.0);
  }
  glEnd();
  glFinish();
  unsetenv("__GL_DISABLE_OG_TRIANGLE");
  glDisable(GL_FOG);
  glDisable(GL_DEPTH_TEST);
  std::vector<uint16_t> px((size_t)kSize * kSize);
  EXPECT_TRUE(KvglReadPixels(&w.w, KVGL_FRONT, px.data(), px.size()));
  return px;
}

// Largest difference of one 5-bit channel between the two pictures, and the pixels that differ.
int Compare(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b, int *differing) {
  int worst = 0;
  *differing = 0;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i] == b[i]) continue;
    (*differing)++;
    for (int shift : {0, 5, 10}) {
      const int d = abs(((a[i] >> shift) & 31) - ((b[i] >> shift) & 31));
      worst = d > worst ? d : worst;
    }
  }
  return worst;
}

TEST(GlGeneratedTriangles, SamePixelsAsTheFixedPath) {
  Window w;
  for (const State &s : kStates) {
    for (double offGrid : {0.0, 0.01}) {
      SCOPED_TRACE(testing::Message() << s.name << (offGrid ? " off the grid" : " on the grid"));
      std::vector<uint16_t> fixed = Scene(w, s, false, offGrid);
      std::vector<uint16_t> generated = Scene(w, s, true, offGrid);
      int lit = 0;
      for (uint16_t p : fixed) lit += p != 0;
      EXPECT_GT(lit, kSize * kSize / 4);
      int differing = 0;
      const int worst = Compare(generated, fixed, &differing);
      if (offGrid == 0.0)
        EXPECT_EQ(differing, 0);
      else
        EXPECT_LE(worst, 1);
    }
  }
}

// A routine cached for one draw buffer draws into the other after glDrawBuffer.
TEST(GlGeneratedTriangles, DrawBufferSwitchReachesTheChosenBuffer) {
  Window w(KVGL_DOUBLE_BUFFERED);
  glDrawBuffer(GL_FRONT_AND_BACK);
  glClear(GL_COLOR_BUFFER_BIT);
  glShadeModel(GL_SMOOTH);
  const struct {
    GLenum buffer;
    double x0;
  } draws[] = {{GL_BACK, 2}, {GL_FRONT, 34}, {GL_BACK, 18}};
  for (const auto &d : draws) {
    glDrawBuffer(d.buffer);
    glBegin(GL_TRIANGLES);
    glColor3f(1, 1, 1);
    glVertex2d(d.x0, 2);
    glVertex2d(d.x0 + 12, 2);
    glVertex2d(d.x0, 40);
    glEnd();
  }
  glFinish();
  std::vector<uint16_t> front((size_t)kSize * kSize), back((size_t)kSize * kSize);
  ASSERT_TRUE(KvglReadPixels(&w.w, KVGL_FRONT, front.data(), front.size()));
  ASSERT_TRUE(KvglReadPixels(&w.w, KVGL_BACK, back.data(), back.size()));
  // Row 60 from the top is GL row 3: lit from x0 on in the buffer drawn to, dark in the other.
  auto lit = [](const std::vector<uint16_t> &px, int x) { return px[(size_t)60 * kSize + x] != 0; };
  EXPECT_TRUE(lit(back, 3) && lit(back, 19) && !lit(back, 35));
  EXPECT_TRUE(!lit(front, 3) && !lit(front, 19) && lit(front, 35));
}

}  // namespace
