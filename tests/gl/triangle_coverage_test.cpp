// Which pixels a triangle covers, as an application sees it through opengl32: with every vertex
// on the 1/16-pixel grid, the fast path (no depth test) and the general path (depth test) both
// cover exactly the pixels whose centres lie inside, a centre on an edge decided by a fixed rule,
// computed here in exact integers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "opengl32/front.h"

namespace {

// Vertices in 1/16 pixel, y counted from the window's top row (the readback order).
struct Tri {
  int64_t x[3], y[3];
};

// Centre sampling in the window's own row order: pixel (X, r) has its centre at 16 X + 8,
// 16 r + 8. A centre on an edge belongs to the triangle when the edge is a right edge, or a
// horizontal edge at the bottom of the triangle as the window stores it.
bool Covers(Tri t, int64_t X, int64_t r) {
  auto edge = [](int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
  };
  int64_t area = edge(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2]);
  if (area == 0) return false;
  if (area < 0) {
    std::swap(t.x[1], t.x[2]);
    std::swap(t.y[1], t.y[2]);
  }
  const int64_t px = 16 * X + 8, py = 16 * r + 8;
  for (int i = 0; i < 3; i++) {
    const int j = (i + 1) % 3;
    const int64_t dx = t.x[j] - t.x[i], dy = t.y[j] - t.y[i];
    const int64_t e = edge(t.x[i], t.y[i], t.x[j], t.y[j], px, py);
    const bool inclusive = dy > 0 || (dy == 0 && dx < 0);
    if (e < 0 || (e == 0 && !inclusive)) return false;
  }
  return true;
}

// Draws the triangle white on black in a window of `size` pixels, one unit per pixel, and reads
// it back (rows from the top). Vertices are given in GL's own coordinates (y up).
std::vector<uint16_t> Draw(const KvglWindow &w, int size, const double gl[3][2], bool depth) {
  glViewport(0, 0, size, size);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, size, 0, size, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 0);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (depth) glEnable(GL_DEPTH_TEST);
  glShadeModel(GL_FLAT);
  glColor3f(1, 1, 1);
  glBegin(GL_TRIANGLES);
  for (int k = 0; k < 3; k++) glVertex2d(gl[k][0], gl[k][1]);
  glEnd();
  glFinish();
  glDisable(GL_DEPTH_TEST);
  std::vector<uint16_t> pixels((size_t)size * size, 0x1234);
  EXPECT_TRUE(KvglReadPixels(&w, KVGL_FRONT, pixels.data(), pixels.size()));
  return pixels;
}

Tri FromGl(const double gl[3][2], int size) {
  Tri t;
  for (int k = 0; k < 3; k++) {
    t.x[k] = (int64_t)(gl[k][0] * 16);
    t.y[k] = (int64_t)((size - gl[k][1]) * 16);
  }
  return t;
}

// Pixels that differ from the reference (a few reported).
int Mismatches(const std::vector<uint16_t> &pixels, int size, const Tri &t, int *inside) {
  int bad = 0;
  *inside = 0;
  for (int r = 0; r < size; r++) {
    for (int X = 0; X < size; X++) {
      const bool want = Covers(t, X, r);
      *inside += want;
      const uint16_t got = pixels[(size_t)r * size + X];
      if (got != (want ? 0x7FFF : 0) && bad++ < 3)
        ADD_FAILURE() << "pixel " << X << "," << size - 1 - r << " is " << std::hex << got;
    }
  }
  return bad;
}

// A long sloped triangle: its rows end where the centres say, on both paths.
TEST(GlTriangleCoverage, LongEdgesEndAtThePixelCentres) {
  const int kSize = 256;
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
  const double tri[3][2] = {{3, 1}, {250, 7}, {5, 240}};
  struct Row {
    int y, first, last;
  } rows[] = {{1, 3, 23}, {2, 3, 64}, {6, 3, 228}, {7, 3, 248}, {100, 4, 151}, {239, 5, 5}};
  for (bool depth : {false, true}) {
    SCOPED_TRACE(depth ? "general path" : "fast path");
    std::vector<uint16_t> pixels = Draw(w, kSize, tri, depth);
    for (const Row &row : rows) {
      const uint16_t *line = &pixels[(size_t)(kSize - 1 - row.y) * kSize];
      int first = -1, last = -1;
      for (int x = 0; x < kSize; x++)
        if (line[x]) {
          if (first < 0) first = x;
          last = x;
        }
      EXPECT_EQ(first, row.first) << "row " << row.y;
      EXPECT_EQ(last, row.last) << "row " << row.y;
    }
    int inside = 0;
    EXPECT_EQ(Mismatches(pixels, kSize, FromGl(tri, kSize), &inside), 0);
  }
  KvglDestroyWindow(&w);
}

TEST(GlTriangleCoverage, GridTrianglesCoverExactlyTheCentresInside) {
  const int kSize = 64;
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
  std::mt19937 rng(1916);
  std::uniform_int_distribution<int> fine(0, kSize * 16), coarse(0, kSize * 2);
  int badTriangles = 0, covered = 0;
  for (int n = 0; n < 120; n++) {
    double tri[3][2];
    for (int k = 0; k < 3; k++) {
      // Every other triangle on whole and half pixels, where edges run through centres.
      for (int c = 0; c < 2; c++) tri[k][c] = n & 1 ? coarse(rng) / 2.0 : fine(rng) / 16.0;
    }
    const Tri t = FromGl(tri, kSize);
    for (bool depth : {false, true}) {
      SCOPED_TRACE(testing::Message() << "triangle " << n << (depth ? " general" : " fast") << ": ("
                                      << tri[0][0] << "," << tri[0][1] << ") (" << tri[1][0] << ","
                                      << tri[1][1] << ") (" << tri[2][0] << "," << tri[2][1] << ")");
      int inside = 0;
      if (Mismatches(Draw(w, kSize, tri, depth), kSize, t, &inside) && badTriangles++ > 5) {
        FAIL() << "too many";
      }
      covered += inside;
    }
  }
  EXPECT_EQ(badTriangles, 0);
  EXPECT_GT(covered, 50000);
  KvglDestroyWindow(&w);
}

}  // namespace
