// Antialiased polygons as an application sees them through opengl32 in a 64x64 window: two
// triangles that share an edge add up to one full coverage along it, for both subsample grids;
// the fully covered pixels get perspective-correct texture and the polygon offset.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "opengl32/front.h"
#include "window64.h"

namespace {

// Half-intensity red added by alpha: a pixel drawn once at full coverage gets about 15.5 of 31,
// a pixel split between the two triangles the sum of both shares, a pixel drawn twice at full
// coverage 31.
TEST(GlPolygonSmooth, SharedEdgeCoverageAddsUpToOne) {
  for (GLenum hint : {GL_DONT_CARE, GL_NICEST}) {
    Window win;
    glEnable(GL_POLYGON_SMOOTH);
    glHint(GL_POLYGON_SMOOTH_HINT, hint);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
    const float q[4][2] = {{8.3f, 6.2f}, {57.6f, 9.45f}, {54.1f, 58.7f}, {5.35f, 52.9f}};
    glBegin(GL_TRIANGLES);
    for (int k : {0, 1, 2, 0, 2, 3}) glVertex2f(q[k][0], q[k][1]);
    glEnd();
    const auto red = win.red();
    int checked = 0;
    // Pixels well inside the quad: either triangle's inside or the shared diagonal.
    for (int y = 14; y < 48; y++)
      for (int x = 14; x < 48; x++) {
        EXPECT_GE(red[y][x], 13) << x << "," << y << " hint " << hint;
        EXPECT_LE(red[y][x], 17) << x << "," << y << " hint " << hint;
        checked++;
      }
    EXPECT_EQ(checked, 34 * 34);
    // Outside the quad nothing is drawn; on its outer edges only part.
    EXPECT_EQ(red[2][2], 0);
    EXPECT_EQ(red[62][62], 0);
    EXPECT_GT(red[7][30], 0);
    EXPECT_LT(red[7][30], 13);
  }
}

}  // namespace

namespace {

// Every pixel of the window as the display's 16-bit words, indexed [y][x] with y up.
std::vector<std::vector<uint16_t>> Words(const Window &win) {
  glFinish();
  std::vector<uint16_t> px((size_t)kSize * kSize);
  EXPECT_TRUE(KvglReadPixels(&win.w, KVGL_FRONT, px.data(), px.size()));
  std::vector<std::vector<uint16_t>> out(kSize, std::vector<uint16_t>(kSize));
  for (int r = 0; r < kSize; r++)
    for (int x = 0; x < kSize; x++) out[kSize - 1 - r][x] = px[(size_t)r * kSize + x];
  return out;
}

// A floor seen in perspective, textured with 8 x 8 texels in four colours repeated 3 times.
void PerspectiveFloor() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-1, 1, -1, 1, 1, 10);
  glMatrixMode(GL_MODELVIEW);
  glBegin(GL_TRIANGLES);
  glTexCoord2f(0, 0), glVertex3f(-1.6f, -1.2f, -1.5f);
  glTexCoord2f(3, 0), glVertex3f(1.6f, -1.2f, -1.5f);
  glTexCoord2f(3, 3), glVertex3f(1.4f, 0.9f, -9.0f);
  glEnd();
}

void CheckerTexture() {
  // Red, green, blue and white in turn: every texel differs from each of its neighbours.
  static const GLubyte colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  GLubyte texels[8 * 8 * 3];
  for (int i = 0; i < 64; i++) memcpy(&texels[3 * i], colours[(i & 1) + 2 * ((i >> 3) & 1)], 3);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glEnable(GL_TEXTURE_2D);
}

// The fully covered pixels of a smooth polygon are the polygon's own: inside, a perspective-
// textured smooth triangle shows the checker of the same triangle drawn without antialiasing
// under the GL_NICEST perspective hint. A run starts at its first fully covered pixel rather than
// at the row's edge, so a texel boundary may fall a pixel over: a pixel may take the colour of a
// neighbour (without perspective the boundaries lie several pixels off over most of the floor).
TEST(GlPolygonSmooth, InsideMatchesThePerspectiveCorrectFill) {
  Window win;
  CheckerTexture();
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  PerspectiveFloor();
  const auto plain = Words(win);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_POLYGON_SMOOTH);
  PerspectiveFloor();
  const auto smooth = Words(win);
  // Pixels whose neighbours two pixels around are all drawn lie well inside.
  int inside = 0, differ = 0;
  for (int y = 2; y < kSize - 2; y++)
    for (int x = 2; x < kSize - 2; x++) {
      bool deep = true;
      for (int dy = -2; dy <= 2 && deep; dy++)
        for (int dx = -2; dx <= 2 && deep; dx++) deep = plain[y + dy][x + dx] != 0;
      if (!deep) continue;
      inside++;
      bool neighbour = false;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) neighbour = neighbour || plain[y + dy][x + dx] == smooth[y][x];
      differ += !neighbour;
    }
  EXPECT_GT(inside, 300);
  EXPECT_EQ(differ, 0);
}

// Polygon offset moves every fragment of a smooth polygon: the same quad drawn again with offset
// -20 wins the less-than test everywhere it covers; with +20 it loses everywhere.
TEST(GlPolygonSmooth, OffsetMovesEveryFragment) {
  struct Case {
    float units;
    int red, green;  // the two channels expected over the quad
  };
  for (const Case &c : {Case{-20, 0, 31}, Case{20, 31, 0}}) {
    Window win;
    glClearDepth(1);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    auto quad = [] {
      glBegin(GL_QUADS);
      glVertex3f(6.5f, 6.5f, 0.25f);
      glVertex3f(57.5f, 6.5f, 0.25f);
      glVertex3f(57.5f, 57.5f, 0.25f);
      glVertex3f(6.5f, 57.5f, 0.25f);
      glEnd();
    };
    glColor3f(1, 0, 0);
    quad();
    glEnable(GL_POLYGON_SMOOTH);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0, c.units);
    glColor3f(0, 1, 0);
    quad();
    const auto px = Words(win);
    int wrong = 0;
    for (int y = 7; y < 57; y++)
      for (int x = 7; x < 57; x++) wrong += ((px[y][x] >> 10) & 31) != c.red || ((px[y][x] >> 5) & 31) != c.green;
    EXPECT_EQ(wrong, 0) << "units " << c.units;
  }
}

}  // namespace
