// Antialiased polygons as an application sees them through opengl32 in a 64x64 window: two
// triangles that share an edge add up to one full coverage along it, for both subsample grids.
#include <gtest/gtest.h>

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
