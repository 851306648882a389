// Triangles through opengl32's gl* functions and the client driver, read back from the window's
// 5-5-5 front buffer and compared with a reference rasterizer: pixel centres, the 4 x 4 dither
// matrix and truncation. Pixels whose centre or colour lies within a hair of a decision boundary
// may go either way; every other pixel must match exactly. The MMX walk, whose 16-bit lanes round
// the colour steps by design (its own tests hold it to its lane model), is kept out of the
// context: the fused walk's x87 loop draws the triangle, held to its model on the way.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "gl/current_context.h"
#include "gl/window64.h"
#include "opengl32/front.h"
#include "walk_model.h"

namespace {

const double kHair = 1e-3;

const int kDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

struct Vert {
  double x, y;    // GL window coordinates (pixel centres at i + 0.5)
  double rgb[3];  // [0, 1]
};

// 1 inside, 0 outside, -1 too close to an edge to tell.
int coverage(const Vert v[3], double X, double Y, double bary[3]) {
  double area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
  bool sure = true;
  for (int e = 0; e < 3; e++) {
    const Vert &p = v[(e + 1) % 3], &q = v[(e + 2) % 3];
    double w = ((q.x - p.x) * (Y - p.y) - (X - p.x) * (q.y - p.y)) / area;
    double len = hypot(q.x - p.x, q.y - p.y);
    if (fabs(w * area) / len < kHair) sure = false;
    bary[e] = w;
  }
  bool inside = bary[0] >= 0 && bary[1] >= 0 && bary[2] >= 0;
  if (!sure) return -1;
  return inside ? 1 : 0;
}

// Expected 5-5-5 pixel at readback row r (rows from the top), or -1 when it may go either way.
// `internalRow` maps r to the row index the rasterizer used for its dither pattern.
long expectedPixel(const Vert v[3], int x, int r, bool dither, int internalRow) {
  double X = x + 0.5, Y = (kSize - 1 - r) + 0.5, bary[3];
  int c = coverage(v, X, Y, bary);
  if (c < 0) return -1;
  if (c == 0) return 0;
  double d = dither ? (2 * kDither[internalRow & 3][x & 3] + 1) / 32.0 : 0.5;
  long pixel = 0;
  for (int k = 0; k < 3; k++) {
    double value = 31.0 * (bary[0] * v[0].rgb[k] + bary[1] * v[1].rgb[k] + bary[2] * v[2].rgb[k]) + d;
    if (fabs(value - floor(value + 0.5)) < kHair) return -1;
    pixel |= (long)floor(value) << (10 - 5 * k);
  }
  return pixel;
}

std::vector<uint16_t> drawAndRead(const Vert v[3], bool dither) {
  KvglWindow w;
  std::vector<uint16_t> pixels(kSize * kSize, 0xFFFF);
  if (!KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w)) {
    ADD_FAILURE() << "no window";
    return pixels;
  }
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kSize, 0, kSize, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  if (dither)
    glEnable(GL_DITHER);
  else
    glDisable(GL_DITHER);
  glShadeModel(GL_SMOOTH);
#if defined(__i386__)
  walkmodel::KeepMmxWalkOut(CurrentGlContext(), true);
  ValidateNow();
  walkmodel::Replay replay(CurrentGlContext(), MmxInUse());
#endif
  glBegin(GL_TRIANGLES);
  for (int k = 0; k < 3; k++) {
    glColor3d(v[k].rgb[0], v[k].rgb[1], v[k].rgb[2]);
    glVertex2d(v[k].x, v[k].y);
  }
  glEnd();
  glFinish();
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
#if defined(__i386__)
  replay.End(1);
#endif
  EXPECT_TRUE(KvglReadPixels(&w, KVGL_FRONT, pixels.data(), pixels.size()));
  KvglDestroyWindow(&w);
  return pixels;
}

// Mismatches against the reference for one way of numbering the rows.
// The 16-bit span path snaps window coordinates down to 1/16 pixel before it samples; the
// reference does the same in the window's own row order.
int mismatches(const Vert given[3], const std::vector<uint16_t> &pixels, bool dither, bool fromTop,
               int *inside) {
  Vert v[3];
  for (int k = 0; k < 3; k++) {
    v[k] = given[k];
    v[k].x = floor(v[k].x * 16) / 16;
    v[k].y = fromTop ? kSize - floor((kSize - v[k].y) * 16) / 16 : floor(v[k].y * 16) / 16;
  }
  int bad = 0;
  *inside = 0;
  for (int r = 0; r < kSize; r++)
    for (int x = 0; x < kSize; x++) {
      long e = expectedPixel(v, x, r, dither, fromTop ? r : kSize - 1 - r);
      if (e < 0) continue;
      if (e) ++*inside;
      if (pixels[r * kSize + x] != (uint16_t)e) bad++;
    }
  return bad;
}

TEST(GlTriangle, SmoothTriangleMatchesTheReference) {
  const Vert tri[3] = {{5.3, 4.1, {1, 0, 0}}, {58.7, 12.6, {0, 1, 0}}, {27.2, 59.4, {0, 0, 1}}};
  for (bool dither : {false, true}) {
    SCOPED_TRACE(dither ? "dither on" : "dither off");
    std::vector<uint16_t> pixels = drawAndRead(tri, dither);
    int insideBottomUp = 0, insideTopDown = 0;
    int bottomUp = mismatches(tri, pixels, dither, false, &insideBottomUp);
    int topDown = mismatches(tri, pixels, dither, true, &insideTopDown);
    EXPECT_EQ(std::min(bottomUp, topDown), 0);
    EXPECT_GT(insideBottomUp, 1000);
  }
}

}  // namespace
