// A smooth-shaded triangle issued through the client driver's gl* entry points into memory colour
// buffers of 5-5-5, 5-6-5 and 32-bit visuals, compared with a reference rasterizer (pixel
// centres, the dither matrix, truncation). Pixels whose centre or colour lies within a hair of a
// decision boundary may go either way; every other pixel must match exactly. The MMX walk, whose
// 16-bit lanes round the colour steps by design (its own tests hold it to its lane model), is kept
// out of the context: the fused walk's x87 loop draws the 16-bit layouts, held to its model.
#include <math.h>

#include <memory>

#include "codegen/og_state.h"
#include "fixture.h"
#include "frame/glapi.h"
#include "frame/thread.h"
#include "walk_model.h"

using namespace rastertest;

namespace {

const int kW = 48, kH = 40;
const double kHair = 1e-3;

struct Vert {
  double x, y;    // GL window coordinates
  double rgb[3];  // [0, 1]
};

// Barycentric coordinates of (X, Y); false when the point lies within a hair of an edge.
bool barycentric(const Vert v[3], double X, double Y, double bary[3]) {
  double area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
  for (int e = 0; e < 3; e++) {
    const Vert &p = v[(e + 1) % 3], &q = v[(e + 2) % 3];
    bary[e] = ((q.x - p.x) * (Y - p.y) - (X - p.x) * (q.y - p.y)) / area;
    if (fabs(bary[e] * area) / hypot(q.x - p.x, q.y - p.y) < kHair) return false;
  }
  return true;
}

// Expected pixel at buffer (x, y), or -1 when it may go either way: coverage by the `cover`
// triangle, colour interpolated over the `v` triangle.
long expected(const Vert cover[3], const Vert v[3], const PixelLayout &l, int x, int y, bool dither) {
  double X = x + 0.5, Y = y + 0.5, bary[3];
  if (!barycentric(cover, X, Y, bary)) return -1;
  if (bary[0] < 0 || bary[1] < 0 || bary[2] < 0) return 0;
  if (!barycentric(v, X, Y, bary)) return -1;
  const GLuint masks[3] = {l.red, l.green, l.blue};
  double d = dither ? (2 * __glDitherMatrix[y & 3][x & 3] + 1) / 32.0 : 0.5;
  long pixel = 0;
  for (int k = 0; k < 3; k++) {
    int shift = __builtin_ctz(masks[k]);
    double max = (double)(masks[k] >> shift);
    double value = max * (bary[0] * v[0].rgb[k] + bary[1] * v[1].rgb[k] + bary[2] * v[2].rgb[k]) + d;
    if (fabs(value - floor(value + 0.5)) < kHair) return -1;
    pixel |= (long)floor(value) << shift;
  }
  return pixel;
}

TEST(GlEntryTriangle, SmoothTriangleInEveryLayoutWithAndWithoutDither) {
  const Vert tri[3] = {{3.3, 2.1, {1, 0, 0}}, {44.7, 9.6, {0, 1, 0}}, {19.2, 37.4, {0, 0, 1}}};
  struct Case {
    const PixelLayout *layout;
    bool dither;
  } cases[] = {{&kRGB555, false}, {&kRGB555, true}, {&kRGB565, false},
               {&kRGB565, true},  {&kXRGB8888, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.layout->name) + (c.dither ? " dither" : ""));
    Drawn d(*c.layout, kW, kH);
    // The test calls the core's glBegin and glEnd directly, which are the immediate ones: the
    // vertex cache's entries are reached only through the dispatch table.
    __glTurnVertexCacheOff(d.gc);
    ASSERT_NE(d.gc, nullptr);
    glViewport(0, 0, kW, kH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kW, 0, kH, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (c.dither)
      glEnable(GL_DITHER);
    else
      glDisable(GL_DITHER);
    glShadeModel(GL_SMOOTH);
#if defined(__i386__)
    // The 16-bit layouts take the fused walk.
    std::unique_ptr<walkmodel::Replay> replay;
    if (c.layout->bits == 16) {
      walkmodel::KeepMmxWalkOut(d.gc, true);
      glBegin(GL_TRIANGLES);
      glEnd();
      replay = std::make_unique<walkmodel::Replay>(d.gc, __glOgMmxAvailable() != GL_FALSE);
    }
#endif
    glBegin(GL_TRIANGLES);
    for (const Vert &v : tri) {
      glColor3d(v.rgb[0], v.rgb[1], v.rgb[2]);
      glVertex2d(v.x, v.y);
    }
    glEnd();
    glFinish();
    EXPECT_EQ(d.gc->error, (GLenum)GL_NO_ERROR);
#if defined(__i386__)
    if (replay) replay->End(1);
#endif
    // Both triangle paths snap window coordinates down to 1/16 pixel before they sample, and
    // interpolate over the snapped triangle.
    Vert snapped[3];
    for (int k = 0; k < 3; k++) {
      snapped[k] = tri[k];
      snapped[k].x = floor(tri[k].x * 16) / 16;
      snapped[k].y = floor(tri[k].y * 16) / 16;
    }
    int bad = 0, inside = 0;
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        long e = expected(snapped, snapped, *c.layout, x, y, c.dither);
        if (e < 0) continue;
        inside += e != 0;
        if (d.pixel(x, y) != (GLuint)e && bad++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << d.pixel(x, y) << ", expected " << e;
      }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(inside, 500);
  }
}

}  // namespace
