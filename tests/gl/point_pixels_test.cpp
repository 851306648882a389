// Points as an application sees them through opengl32 in a 64x64 window: the square of an
// aliased point for odd and even sizes, on and off pixel boundaries and across the window edge,
// the coverage of a small antialiased point, and sizes attenuated by eye distance.
#include <gtest/gtest.h>

#include <math.h>

#include "opengl32/front.h"
#include "window64.h"

namespace {

typedef void(APIENTRY *PointParameterfv)(GLenum pname, const GLfloat *params);
const GLenum kDistanceAttenuation = 0x8129;  // GL_DISTANCE_ATTENUATION_EXT

struct Lit {
  int count = 0, x0 = kSize, y0 = kSize, x1 = -1, y1 = -1;  // bounds inclusive
};

Lit Bounds(const std::vector<std::vector<int>> &red) {
  Lit l;
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      if (red[y][x] == 0) continue;
      l.count++;
      l.x0 = x < l.x0 ? x : l.x0;
      l.y0 = y < l.y0 ? y : l.y0;
      l.x1 = x > l.x1 ? x : l.x1;
      l.y1 = y > l.y1 ? y : l.y1;
    }
  return l;
}

TEST(GlPointPixels, AliasedSquareFollowsSizeAndCentre) {
  struct Case {
    float size, x, y;
    int x0, y0, x1, y1;  // expected square, clipped to the window
  } cases[] = {
      {1, 10.5f, 20.5f, 10, 20, 10, 20},
      {1, 10.0f, 20.0f, 10, 20, 10, 20},  // on a pixel corner: the pixel up and to the right
      {3, 10.3f, 20.9f, 9, 19, 11, 21},   // odd: centred on the pixel holding the point
      {3, 11.0f, 20.0f, 10, 19, 12, 21},
      {2, 10.4f, 20.6f, 9, 20, 10, 21},  // even: centred on the nearest pixel corner
      {4, 10.6f, 20.4f, 9, 18, 12, 21},
      {4, 10.0f, 20.0f, 8, 18, 11, 21},
      {5, 0.5f, 63.5f, 0, 61, 2, 63},  // across the window's left and top edges
      {6, 64.0f, 1.0f, 61, 0, 63, 3},
  };
  for (const Case &c : cases) {
    Window win;
    glPointSize(c.size);
    glColor3f(1, 1, 1);
    glBegin(GL_POINTS);
    glVertex2f(c.x, c.y);
    glEnd();
    const Lit l = Bounds(win.red());
    const std::string name = std::to_string(c.size) + " at " + std::to_string(c.x) + "," +
                             std::to_string(c.y);
    EXPECT_EQ(l.x0, c.x0) << name;
    EXPECT_EQ(l.y0, c.y0) << name;
    EXPECT_EQ(l.x1, c.x1) << name;
    EXPECT_EQ(l.y1, c.y1) << name;
    EXPECT_EQ(l.count, (c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1)) << name;
  }
}

TEST(GlPointPixels, PolygonPointModeDrawsEachVertexAsAPoint) {
  Window win;
  glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
  glPointSize(3);
  glColor3f(1, 1, 1);
  glBegin(GL_TRIANGLES);
  glVertex2f(10.5f, 10.5f);
  glVertex2f(40.5f, 10.5f);
  glVertex2f(20.5f, 50.5f);
  glEnd();
  const auto red = win.red();
  EXPECT_EQ(Bounds(red).count, 27);
  for (const auto &v : {std::pair{10, 10}, std::pair{40, 10}, std::pair{20, 50}})
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++) EXPECT_EQ(red[v.second + dy][v.first + dx], 31);
}

// With blending by alpha, a white point lights each pixel by 31 x its coverage.
TEST(GlPointPixels, SmoothPointOfSizeOneCoversThreeQuartersOfItsPixel) {
  Window win;
  glEnable(GL_POINT_SMOOTH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glPointSize(1);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_POINTS);
  glVertex2f(30.5f, 12.5f);
  glEnd();
  const auto red = win.red();
  const Lit l = Bounds(red);
  EXPECT_EQ(l.count, 1);
  EXPECT_NEAR(red[12][30], 31 * 12 / 16.0, 1.0);
}

TEST(GlPointPixels, LargeSmoothPointIsFullyCoveredInsideAndPartlyOnItsRim) {
  Window win;
  glEnable(GL_POINT_SMOOTH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glPointSize(9);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_POINTS);
  glVertex2f(32.5f, 32.5f);
  glEnd();
  const auto red = win.red();
  for (int y = 26; y <= 38; y++)
    for (int x = 26; x <= 38; x++) {
      const double d = hypot(x - 32, y - 32);  // pixel centre from the point's centre
      if (d <= 4.5 - 0.54) {
        EXPECT_EQ(red[y][x], 31) << x << "," << y;  // all samples inside
      }
      if (d >= 4.5 + 0.54) {
        EXPECT_EQ(red[y][x], 0) << x << "," << y;  // all samples outside
      }
    }
  EXPECT_GT(red[35][35], 0);  // the rim crosses the diagonal pixel's samples
  EXPECT_LT(red[35][35], 31);
}

// Attenuation (0, 0, 1): size / d for a point d units in front of the eye.
TEST(GlPointPixels, AttenuatedSizeFollowsTheEyeDistance) {
  struct Case {
    float linear, quadratic, distance;
    int side;  // trunc(8 / sqrt(a + b d + c d^2) + 0.5)
  } cases[] = {
      {0, 1, 4, 2}, {0, 1, 2, 4}, {0, 1, 1.6f, 5}, {1, 0, 4, 4}, {1, 0, 9, 3},
  };
  for (const Case &c : cases) {
    Window win;
    auto pointParameterfv = (PointParameterfv)(void *)wglGetProcAddress("glPointParameterfvEXT");
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSize, 0, kSize, -20, 20);
    glMatrixMode(GL_MODELVIEW);
    ASSERT_NE(pointParameterfv, nullptr);
    const GLfloat k[3] = {0, c.linear, c.quadratic};
    pointParameterfv(kDistanceAttenuation, k);
    glPointSize(8);
    glColor3f(1, 1, 1);
    glBegin(GL_POINTS);
    glVertex3f(20.5f, 20.5f, -c.distance);
    glEnd();
    const Lit l = Bounds(win.red());
    EXPECT_EQ(l.count, c.side * c.side) << c.distance;
    EXPECT_EQ(l.x1 - l.x0 + 1, c.side) << c.distance;
  }
}

}  // namespace
