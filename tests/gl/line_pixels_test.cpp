// Lines as an application sees them through opengl32 in a 64x64 window: joints of a closed loop,
// the line stipple's counter across a strip and its restart, wide stippled lines, the depth test
// and polygon edges drawn in GL_LINE mode with edge flags.
#include <gtest/gtest.h>

#include <math.h>

#include <chrono>
#include <string>

#include <vector>

#include "opengl32/front.h"
#include "window64.h"

namespace {

// Pixel index of a GL coordinate for endpoints inside a pixel's diamond.
int Pixel(double v) { return (int)floor(v); }

TEST(GlLinePixels, ClosedLoopLightsEveryJointPixelOnce) {
  Window win;
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glColor3f(0.25f, 0.25f, 0.25f);  // 8 of 31 once, 16 where a pixel is drawn twice
  // Every vertex lies inside its pixel's diamond, so each joint pixel belongs to the segment that
  // leaves it.
  const double loop[][2] = {{10.3, 8.6}, {50.45, 12.4}, {56.6, 40.3}, {30.5, 55.7}, {8.4, 30.55}};
  const int n = sizeof loop / sizeof loop[0];
  glBegin(GL_LINE_LOOP);
  for (const auto &v : loop) glVertex2d(v[0], v[1]);
  glEnd();
  int expected = 0;
  for (int i = 0; i < n; i++) {
    const double *a = loop[i], *b = loop[(i + 1) % n];
    const int dx = abs(Pixel(b[0]) - Pixel(a[0])), dy = abs(Pixel(b[1]) - Pixel(a[1]));
    expected += dx > dy ? dx : dy;
  }
  const auto red = win.red();
  int lit = 0;
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      if (red[y][x] == 0) continue;
      lit++;
      EXPECT_EQ(red[y][x], 8) << "pixel " << x << "," << y;
    }
  EXPECT_EQ(lit, expected);
  for (const auto &v : loop) EXPECT_EQ(red[Pixel(v[1])][Pixel(v[0])], 8) << v[0] << "," << v[1];
}

// Horizontal lines along pixel centres of a row; `drawn(k)` is whether the k-th pixel of the row
// (from x = 0) is lit.
struct StippleCase {
  const char *name;
  GLenum primitive;
  GLushort pattern;
  GLint factor;
  std::vector<double> xs;  // vertex x coordinates along the row
  bool (*drawn)(int k);
};

TEST(GlLinePixels, StippleCounterContinuesAlongAStripAndRestartsPerPrimitive) {
  const StippleCase cases[] = {
      {"strip continues across the joint", GL_LINE_STRIP, 0x00FF, 2, {0.5, 10.5, 50.5},
       [](int k) { return k % 32 < 16; }},
      {"separate lines restart", GL_LINES, 0x00FF, 2, {0.5, 10.5, 10.5, 50.5},
       [](int k) { return k < 10 ? k % 32 < 16 : (k - 10) % 32 < 16; }},
      {"single bits", GL_LINE_STRIP, 0xAAAA, 1, {0.5, 7.5, 33.5},
       [](int k) { return (k & 1) != 0; }},
  };
  Window win;
  glEnable(GL_LINE_STIPPLE);
  glColor3f(1, 1, 1);
  for (const StippleCase &c : cases) {
    SCOPED_TRACE(c.name);
    glClear(GL_COLOR_BUFFER_BIT);
    glLineStipple(c.factor, c.pattern);
    // The same primitive twice on two rows: the second glBegin starts the pattern afresh.
    for (double y : {10.5, 20.5}) {
      glBegin(c.primitive);
      for (double x : c.xs) glVertex2d(x, y);
      glEnd();
    }
    const auto red = win.red();
    int last = 0;
    for (double x : c.xs) last = last > (int)x ? last : (int)x;
    for (int row : {10, 20})
      for (int k = 0; k < last; k++)
        EXPECT_EQ(red[row][k] != 0, c.drawn(k)) << "row " << row << " pixel " << k;
  }
}

TEST(GlLinePixels, WideStippledLineRepeatsTheMaskOnEveryRow) {
  Window win;
  glEnable(GL_LINE_STIPPLE);
  glLineStipple(3, 0x0F0F);
  glLineWidth(3);
  glColor3f(1, 1, 1);
  glBegin(GL_LINES);
  glVertex2d(2.5, 30.5);
  glVertex2d(60.5, 30.5);
  glEnd();
  const auto red = win.red();
  for (int x = 2; x < 60; x++) {
    const bool on = ((x - 2) / 3) % 8 < 4;
    for (int y = 28; y <= 32; y++) {
      const bool row = y >= 29 && y <= 31;  // three rows, the middle one on the line
      EXPECT_EQ(red[y][x] != 0, on && row) << x << "," << y;
    }
  }
}

TEST(GlLinePixels, DepthTestAndPolygonEdgesFollowTheState) {
  Window win;
  glColor3f(1, 1, 1);
  // Depth: a line at window depth 0.5 against cleared depths on both sides.
  struct {
    double clearDepth;
    GLenum func;
    bool drawn;
  } depthCases[] = {{1.0, GL_LESS, true}, {0.25, GL_LESS, false}, {0.25, GL_GREATER, true},
                    {1.0, GL_NEVER, false}};
  glEnable(GL_DEPTH_TEST);
  for (const auto &c : depthCases) {
    glClearDepth(c.clearDepth);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthFunc(c.func);
    glBegin(GL_LINES);
    glVertex3d(5.5, 5.5, 0);
    glVertex3d(40.5, 20.5, 0);
    glEnd();
    const auto red = win.red();
    EXPECT_EQ(red[5][5] != 0, c.drawn) << c.clearDepth << " " << c.func;
    EXPECT_EQ(red[20][39] != 0, c.drawn) << c.clearDepth << " " << c.func;
  }
  glDisable(GL_DEPTH_TEST);

  // A quad in GL_LINE mode whose second vertex starts a hidden edge.
  glClear(GL_COLOR_BUFFER_BIT);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glBegin(GL_QUADS);
  glVertex2d(10.5, 10.5);
  glEdgeFlag(GL_FALSE);
  glVertex2d(50.5, 10.5);
  glEdgeFlag(GL_TRUE);
  glVertex2d(50.5, 50.5);
  glVertex2d(10.5, 50.5);
  glEnd();
  const auto red = win.red();
  EXPECT_NE(red[10][30], 0);  // bottom edge
  EXPECT_EQ(red[30][50], 0);  // right edge, flag clear
  EXPECT_NE(red[50][30], 0);  // top edge
  EXPECT_NE(red[30][10], 0);  // left edge
  EXPECT_EQ(red[20][40], 0);  // not filled
}


// Drawing into both buffers: each buffer blends the line's own colour with what it holds.
TEST(GlLinePixels, FrontAndBackEachGetTheLineColour) {
  Window win(KVGL_DOUBLE_BUFFERED);
  glDrawBuffer(GL_FRONT);
  glClearColor(1, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glDrawBuffer(GL_BACK);
  glClearColor(0, 0, 1, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glDrawBuffer(GL_FRONT_AND_BACK);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glColor3f(0, 1, 0);
  glBegin(GL_LINES);
  glVertex2d(3.5, 7.5);
  glVertex2d(60.5, 40.5);
  glEnd();
  glFinish();
  std::vector<uint16_t> front((size_t)kSize * kSize), back((size_t)kSize * kSize);
  ASSERT_TRUE(KvglReadPixels(&win.w, KVGL_FRONT, front.data(), front.size()));
  ASSERT_TRUE(KvglReadPixels(&win.w, KVGL_BACK, back.data(), back.size()));
  int lit = 0;
  for (size_t i = 0; i < front.size(); i++) {
    const bool onLine = front[i] != 0x7C00;
    lit += onLine;
    EXPECT_EQ(front[i], onLine ? 0x7FE0 : 0x7C00) << i;
    EXPECT_EQ(back[i], onLine ? 0x03FF : 0x001F) << i;
  }
  EXPECT_EQ(lit, 57);
}

// A mipmapped line takes its level from rho along the line, as OpenGL defines it for lines: the
// change of the texel coordinates per pixel of the line's length, d(s / q) = (s' q - s q') / q^2
// with s and q linear along it. Each level of the 64 x 64 texture is one red level (4 x (the level
// + 1)), so every pixel shows the level it took: the one of lambda = log2(rho), rounded, ties down. The
// sampler's log2 comes from rho squared's float bits, within 0.05 of the exact one, so pixels whose
// lambda lies that close to a boundary are not held to a level.
TEST(GlLinePixels, MipmappedLinesTakeRhoAlongTheLine) {
  const struct {
    const char *name;
    double from[2], to[2];
    double s[2], q[2];  // s / q and q at each end; t / q is 0.5 throughout
    int pixels;
  } cases[] = {
      // q from 1 to 4: rho falls 16 times along the line, lambda from 4.19 to 0.19.
      {"horizontal, q from 1 to 4", {0.5, 32.5}, {63.5, 32.5}, {0, 4.5}, {1, 4}, 63},
      // rho over the line's length, 66.2 pixels, not its 58 rows: lambda 2.4, where rows give 2.59.
      {"sloped, y-major", {8.5, 2.5}, {40.5, 60.5}, {0, 5.46}, {1, 1}, 58},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Window win;
    for (GLint level = 0, side = 64; side >= 1; level++, side /= 2) {
      const GLubyte red = (GLubyte)((4 * (level + 1) * 255 + 15) / 31);
      std::vector<GLubyte> texels((size_t)side * side * 3, 0);
      for (size_t i = 0; i < texels.size(); i += 3) texels[i] = red;
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_LINES);
    glTexCoord4d(c.s[0] * c.q[0], 0.5 * c.q[0], 0, c.q[0]);
    glVertex2d(c.from[0], c.from[1]);
    glTexCoord4d(c.s[1] * c.q[1], 0.5 * c.q[1], 0, c.q[1]);
    glVertex2d(c.to[0], c.to[1]);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    const auto red = win.red();
    const double dx = c.to[0] - c.from[0], dy = c.to[1] - c.from[1], length = sqrt(dx * dx + dy * dy);
    const int major = fabs(dx) >= fabs(dy) ? 0 : 1;
    // s' q - s q' over the homogeneous coordinates, per pixel of length, in level-0 texels.
    const double across = 64 * (c.s[1] * c.q[1] * c.q[0] - c.s[0] * c.q[0] * c.q[1]) / length;
    int lit = 0, held = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        if (red[y][x] == 0) continue;
        lit++;
        // The pixel's place along the line, by its centre on the major axis.
        const double centre[2] = {x + 0.5, y + 0.5};
        const double u = (centre[major] - c.from[major]) / (c.to[major] - c.from[major]);
        const double q = c.q[0] + (c.q[1] - c.q[0]) * u;
        const double lambda = log2(fabs(across) / (q * q));
        const double nearest = lambda <= 0.5 ? 0 : ceil(lambda + 0.5) - 1;
        if (fabs(lambda - floor(lambda) - 0.5) < 0.05) continue;
        held++;
        EXPECT_EQ(red[y][x], 4 * ((int)nearest + 1)) << "pixel " << x << "," << y << ", lambda " << lambda;
      }
    EXPECT_EQ(lit, c.pixels);
    EXPECT_GT(held, c.pixels * 3 / 4);
  }
}

// Widths far past GL_LINE_WIDTH_RANGE (10 here) draw as the widest the range allows, at once: a
// horizontal line lights ten rows, a GL_LINE rectangle ten rows along each of its horizontal
// edges.
TEST(GlLinePixels, HugeWidthsDrawAtTheTopOfTheRangeWithoutDelay) {
  struct Shape {
    const char *name;
    bool stipple;
    bool polygon;
    int rows;  // rows lit between x = 20 and 45, clear of the rectangle's upright edges
  };
  const Shape shapes[] = {{"line", false, false, 10}, {"stippled line", true, false, 10},
                          {"GL_LINE polygon", false, true, 20}};
  const float widths[] = {1e9f, 1e30f, INFINITY, NAN};
  Window win;
  GLfloat range[2] = {};
  glGetFloatv(GL_LINE_WIDTH_RANGE, range);
  ASSERT_EQ(range[1], 10.0f);
  glColor3f(1, 1, 1);
  glLineStipple(1, 0x0F0F);
  for (const Shape &shape : shapes)
    for (float width : widths) {
      SCOPED_TRACE(std::string(shape.name) + " width " + std::to_string(width));
      glClear(GL_COLOR_BUFFER_BIT);
      glLineWidth(width);
      ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
      if (shape.stipple) glEnable(GL_LINE_STIPPLE);
      glPolygonMode(GL_FRONT_AND_BACK, shape.polygon ? GL_LINE : GL_FILL);
      const auto start = std::chrono::steady_clock::now();
      if (shape.polygon) {
        glBegin(GL_QUADS);
        glVertex2d(4.5, 20.5);
        glVertex2d(60.5, 20.5);
        glVertex2d(60.5, 44.5);
        glVertex2d(4.5, 44.5);
        glEnd();
      } else {
        glBegin(GL_LINES);
        glVertex2d(4.5, 30.5);
        glVertex2d(60.5, 30.5);
        glEnd();
      }
      const auto red = win.red();
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      glDisable(GL_LINE_STIPPLE);
      EXPECT_LT(seconds, 1.0);
      int rows = 0;
      for (int y = 0; y < kSize; y++) {
        bool lit = false;
        for (int x = 20; x < 46; x++) lit = lit || red[y][x] != 0;
        rows += lit;
      }
      EXPECT_EQ(rows, shape.rows);
    }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

}  // namespace
