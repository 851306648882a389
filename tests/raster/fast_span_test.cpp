// The fast 16-bit span path: the fixed triangle rasterizer's coverage against centre sampling,
// windings, shared edges, degenerate and far-out triangles; the final and colour stages entry by
// entry; the stage picker's decisions; and the fast path against the general path.
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <map>
#include <random>

#include "depth_fixture.h"
#include "fixture.h"
#include "raster/fused_walk_vector.h"
#include "raster/spanrec.h"

using namespace rastertest;

namespace {

// A recording first stage: every group's row, leftmost pixel and mask, as a set of covered pixels.
struct Coverage {
  std::vector<std::pair<GLint, GLint>> pixels;  // (x, y)
  GLint calls = 0;
};
Coverage *gCoverage = nullptr;

void FASTCALL recordStage(GLuint mask, SpanRecord *r) {
  gCoverage->calls++;
  for (GLint i = 0; i < 32; i++) {
    if (!(mask & (0x80000000u >> i))) continue;
    GLint x = r->dir > 0 ? r->x + i : -r->x - i;
    gCoverage->pixels.push_back({x, r->y});
  }
}

// Exact centre sampling on the 1/16 grid: pixel (X, Y) is inside when its sample (X + 1, Y + 1)
// has top < Y + 1 <= bottom and left < X + 1 <= right, edges given in 1/16 units.
bool referenceCovers(const int64_t gx[3], const int64_t gy[3], int64_t X, int64_t Y) {
  int64_t sx = (X + 1) * 16, sy = (Y + 1) * 16;
  int64_t ymin = std::min({gy[0], gy[1], gy[2]}), ymax = std::max({gy[0], gy[1], gy[2]});
  if (!(ymin < sy && sy <= ymax)) return false;
  // left < sx <= right, with the edge crossings compared as exact fractions.
  bool haveLeft = false, haveRight = false;
  int64_t ln = 0, ld = 1, rn = 0, rd = 1;
  for (int e = 0; e < 3; e++) {
    int64_t x0 = gx[e], y0 = gy[e], x1 = gx[(e + 1) % 3], y1 = gy[(e + 1) % 3];
    if (y0 == y1) continue;
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    if (sy < y0 || sy > y1) continue;
    int64_t n = x0 * (y1 - y0) + (sy - y0) * (x1 - x0), d = y1 - y0;  // crossing = n / d
    // A crossing exactly at a vertex row is shared by two edges: both give the same value.
    if (!haveLeft || n * ld < ln * d) ln = n, ld = d, haveLeft = true;
    if (!haveRight || n * rd > rn * d) rn = n, rd = d, haveRight = true;
  }
  if (!haveLeft) return false;
  return ln < sx * ld && sx * rd <= rn;
}

struct FastRaster : Raster {
  explicit FastRaster(const PixelLayout &l, GLint w = 64, GLint h = 64) : Raster(l, w, h) {}
};

GlVertex gridVertex(int64_t gx, int64_t gy, GLfloat bias) {
  GlVertex v = makeVertex(0, 0, 1, 1, 1, 1);
  v.window[0] = (GLfloat)((double)bias + (double)gx / 16.0);
  v.window[1] = (GLfloat)((double)bias + (double)gy / 16.0);
  return v;
}

std::vector<std::pair<GLint, GLint>> rasterize(Raster &r, GlVertex *a, GlVertex *b, GlVertex *c) {
  Coverage cov;
  gCoverage = &cov;
  r.gc->procs.spanStages[SPAN_FIRST] = recordStage;
  r.gc->vertices.provokingVertex = c;
  __glRasterTriangle(r.gc, a, b, c);
  gCoverage = nullptr;
  std::sort(cov.pixels.begin(), cov.pixels.end());
  return cov.pixels;
}

TEST(FastRaster, CoverageMatchesCentreSamplingAtEveryOrigin) {
  // Window coordinates keep 1/16 pixel up to 2^19 in single precision. Triangles on the 1/16
  // grid, many with edges through sample points, around origins from the
  // usual window band to far outside it on both sides.
  const int64_t origins[] = {0, 100, -3000, -500000, 500000};
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> coord(0, 40 * 16), coarse(0, 40);
  Raster r(kRGB555, 16, 16);
  r.gc->span.rasterMode = MODE_RGBA;
  int mismatches = 0, triangles = 0;
  for (int64_t origin : origins) {
    for (int n = 0; n < 60; n++) {
      int64_t gx[3], gy[3];
      for (int k = 0; k < 3; k++) {
        // Half the triangles sit on whole and half pixels, where edges pass through samples.
        gx[k] = origin * 16 + (n & 1 ? coarse(rng) * 8 : coord(rng));
        gy[k] = origin * 16 + (n & 1 ? coarse(rng) * 8 : coord(rng));
      }
      GlVertex v[3] = {gridVertex(gx[0], gy[0], kBias), gridVertex(gx[1], gy[1], kBias),
                       gridVertex(gx[2], gy[2], kBias)};
      auto got = rasterize(r, &v[0], &v[1], &v[2]);
      std::vector<std::pair<GLint, GLint>> want;
      int64_t x0 = std::min({gx[0], gx[1], gx[2]}) / 16 - 2, x1 = std::max({gx[0], gx[1], gx[2]}) / 16 + 2;
      int64_t y0 = std::min({gy[0], gy[1], gy[2]}) / 16 - 2, y1 = std::max({gy[0], gy[1], gy[2]}) / 16 + 2;
      for (int64_t X = x0; X <= x1; X++)
        for (int64_t Y = y0; Y <= y1; Y++)
          if (referenceCovers(gx, gy, X, Y)) want.push_back({(GLint)X, (GLint)Y});
      std::sort(want.begin(), want.end());
      triangles++;
      if (got != want && mismatches++ < 3)
        ADD_FAILURE() << "origin " << origin << " triangle " << n << ": " << got.size()
                      << " pixels, reference " << want.size();
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << triangles;
}

}  // namespace

namespace {

// Draws one triangle through the fast path (the picker's chain) and another through the general
// fill walker, each into its own buffer of the same layout.
struct PathPair {
  Raster fast, general;
  PathPair(const PixelLayout &l, GLuint mode) : fast(l, 48, 40), general(l, 48, 40) {
    general.setMode(mode);
    fast.setMode(mode);
  }
};

void drawFast(Raster &r, GlVertex v[3], int provoking) {
  ASSERT_EQ(__glPickSpanStageProcs(r.gc), 1);
  r.gc->vertices.provokingVertex = &v[provoking];
  r.gc->procs.renderTriangle(r.gc, &v[0], &v[1], &v[2]);
}

void drawGeneral(Raster &r, GlVertex v[3], int provoking) {
  r.gc->vertices.provokingVertex = &v[provoking];
  if (r.gc->span.rasterMode & MODE_SMOOTH)
    __glRenderTriangleFillSmooth(r.gc, &v[0], &v[1], &v[2]);
  else
    __glRenderTriangleFillFlat(r.gc, &v[0], &v[1], &v[2]);
}

// Vertices on the 1/16 grid, where the fast path's snapping changes nothing: then the two paths
// agree exactly, flat and smooth, with and without dither.
TEST(FastPath, SamePixelsAsTheGeneralPath) {
  struct Case {
    const PixelLayout *layout;
    bool smooth, dither;
  } cases[] = {{&kRGB555, false, false}, {&kRGB555, false, true}, {&kRGB555, true, false},
               {&kRGB555, true, true},   {&kRGB565, false, false}, {&kRGB565, false, true},
               {&kRGB565, true, false},  {&kRGB565, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.layout->name) + (c.smooth ? " smooth" : " flat") +
                 (c.dither ? " dither" : ""));
    GLuint mode = MODE_RGBA | (c.smooth ? MODE_SMOOTH | MODE_SMOOTH_COLOR : 0) |
                  (c.dither ? (GLuint)MODE_DITHER : 0u);
    PathPair p(*c.layout, mode);
    const BufferObject &b = p.fast.front();
    GLfloat R = (GLfloat)b.redMax, G = (GLfloat)b.greenMax, B = (GLfloat)b.blueMax;
    GlVertex tri[2][3] = {{makeVertex(3.25f, 2.125f, R, 0, 0, 0), makeVertex(44.75f, 9.5f, 0, G, 0, 0),
                           makeVertex(19.1875f, 37.375f, 0, 0, B, 0)},
                          {}};
    for (int k = 0; k < 3; k++) tri[1][k] = tri[0][k];
    drawFast(p.fast, tri[0], 2);
    drawGeneral(p.general, tri[1], 2);
    int diff = 0, drawn = 0;
    for (GLint y = 0; y < 40; y++)
      for (GLint x = 0; x < 48; x++)
        if ((drawn += p.fast.pixel(x, y) != 0), p.fast.pixel(x, y) != p.general.pixel(x, y) && diff++ < 5)
          ADD_FAILURE() << x << "," << y << ": fast " << std::hex << p.fast.pixel(x, y)
                        << " general " << p.general.pixel(x, y);
    EXPECT_EQ(diff, 0);
    EXPECT_GT(drawn, 500);
  }
}

}  // namespace

namespace {

TEST(FastRaster, BothWindingsCoverTheSamePixels) {
  Raster r(kRGB565, 16, 16);
  r.gc->span.rasterMode = MODE_RGBA;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(0, 50 * 16);
  for (int n = 0; n < 40; n++) {
    int64_t gx[3], gy[3];
    for (int k = 0; k < 3; k++) gx[k] = coord(rng), gy[k] = coord(rng);
    GlVertex cw[3] = {gridVertex(gx[0], gy[0], kBias), gridVertex(gx[1], gy[1], kBias),
                      gridVertex(gx[2], gy[2], kBias)};
    GlVertex ccw[3] = {cw[0], cw[2], cw[1]};
    EXPECT_EQ(rasterize(r, &cw[0], &cw[1], &cw[2]), rasterize(r, &ccw[0], &ccw[1], &ccw[2])) << n;
  }
}

TEST(FastRaster, MeshCoversSharedEdgePixelsOnce) {
  // A 4 x 4 grid of jittered points split into triangles: every pixel inside the outer square is
  // drawn exactly once.
  Raster r(kRGB555, 16, 16);
  r.gc->span.rasterMode = MODE_RGBA;
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> jitter(-40, 40);
  int64_t px[4][4], py[4][4];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      bool border = i == 0 || i == 3 || j == 0 || j == 3;
      px[i][j] = 16 * (4 + 18 * i) + (border ? 0 : jitter(rng));
      py[i][j] = 16 * (4 + 18 * j) + (border ? 0 : jitter(rng));
    }
  std::map<std::pair<GLint, GLint>, int> hits;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      GlVertex a = gridVertex(px[i][j], py[i][j], kBias), b = gridVertex(px[i + 1][j], py[i + 1][j], kBias),
               c = gridVertex(px[i + 1][j + 1], py[i + 1][j + 1], kBias),
               d = gridVertex(px[i][j + 1], py[i][j + 1], kBias);
      GlVertex t1[3] = {a, b, c}, t2[3] = {a, c, d};
      for (auto &p : rasterize(r, &t1[0], &t1[1], &t1[2])) hits[p]++;
      for (auto &p : rasterize(r, &t2[0], &t2[1], &t2[2])) hits[p]++;
    }
  // The outer square spans 4..58 in both axes: samples X + 1 in (4, 58] cover pixels 4..57.
  int covered = 0;
  for (auto &h : hits) {
    EXPECT_EQ(h.second, 1) << h.first.first << "," << h.first.second;
    covered++;
  }
  EXPECT_EQ(covered, 54 * 54);
}

TEST(FastRaster, DegenerateTrianglesDrawNothingAndLeaveTheVertices) {
  Raster r(kRGB555, 16, 16);
  r.gc->span.rasterMode = MODE_RGBA | MODE_SMOOTH;
  const int64_t cases[][6] = {
      {16, 16, 160, 16, 400, 16},      // one row
      {16, 16, 16, 160, 16, 400},      // one column
      {16, 16, 160, 160, 320, 320},    // collinear
      {80, 80, 80, 80, 80, 80},        // one point
  };
  for (auto &c : cases) {
    GlVertex v[3] = {gridVertex(c[0], c[1], kBias), gridVertex(c[2], c[3], kBias),
                     gridVertex(c[4], c[5], kBias)};
    v[0].frontColor[0] = 7;
    r.gc->access.accessCount = 0;
    EXPECT_TRUE(rasterize(r, &v[0], &v[1], &v[2]).empty());
    EXPECT_EQ(r.gc->access.accessCount, 0);
    EXPECT_EQ(v[0].frontColor[0], 7.0f);
  }
}

TEST(FastRaster, RowsAndGroupsOfASpan) {
  Raster r(kRGB555, 64, 16);
  r.gc->span.rasterMode = MODE_RGBA;
  // top.y = 0.2, middle.y = bottom.y = 2.7 (1/16 grid: 0.1875 and 2.6875): rows 0 and 1 only.
  GlVertex v[3] = {gridVertex(16 * 10, 3, kBias), gridVertex(0, 43, kBias), gridVertex(16 * 45, 43, kBias)};
  auto pixels = rasterize(r, &v[0], &v[1], &v[2]);
  ASSERT_FALSE(pixels.empty());
  for (auto &p : pixels) EXPECT_TRUE(p.second == 0 || p.second == 1) << p.second;
  // A 40-pixel span: one full group, then the 8 highest bits.
  std::vector<GLuint> masks;
  static std::vector<GLuint> *sink;
  sink = &masks;
  struct Rec {
    static void FASTCALL stage(GLuint mask, SpanRecord *) { sink->push_back(mask); }
  };
  r.gc->procs.spanStages[SPAN_FIRST] = Rec::stage;
  GlVertex w[3] = {gridVertex(0, 0, kBias), gridVertex(16 * 80, 0, kBias), gridVertex(0, 16 * 2, kBias)};
  // Row 0 samples y = 1, where the triangle spans x in (0, 40]: pixels 0..39.
  r.gc->vertices.provokingVertex = &w[0];
  __glRasterTriangle(r.gc, &w[0], &w[1], &w[2]);
  ASSERT_GE(masks.size(), 2u);
  EXPECT_EQ(masks[0], 0xFFFFFFFFu);
  EXPECT_EQ(masks[1], 0xFF000000u);
}

// A buffer access that is refused abandons the triangle with the vertices restored.
TEST(FastRaster, RefusedAccessDrawsNothing) {
  Raster r(kRGB555, 16, 16);
  r.gc->span.rasterMode = MODE_RGBA;
  r.gc->access.beginAccess = [](GlContext *) -> GLboolean { return GL_FALSE; };
  GlVertex v[3] = {gridVertex(0, 0, kBias), gridVertex(160, 0, kBias), gridVertex(0, 160, kBias)};
  v[0].frontColor[1] = 3;
  EXPECT_TRUE(rasterize(r, &v[0], &v[1], &v[2]).empty());
  EXPECT_EQ(r.gc->access.accessCount, 0);
  EXPECT_EQ(v[0].frontColor[1], 3.0f);
}

// State -> does the fast path apply, the first stage and the fill procedure; the 0 cases leave the
// procedure table and the raster mode as they were.
TEST(SpanStagePicker, DecisionTable) {
  struct Case {
    const char *name;
    const PixelLayout *layout;
    GLuint mode;
    bool colorIndex;
    GLenum polygonMode;
    GLint expect;
    SpanStage first;
    GlTriangleProc render;
    bool indexPixels = false;  // the draw buffer holds one-byte colour indexes
  } cases[] = {
      {"555 flat", &kRGB555, MODE_RGBA, false, GL_FILL, 1, __glFinal555Stages[0], __glRenderTriangleFillFlat},
      {"555 flat dither", &kRGB555, MODE_RGBA | MODE_DITHER, false, GL_FILL, 1, __glFinal555Stages[1], __glRenderTriangleFillFlat},
      {"565 smooth dither", &kRGB565, MODE_RGBA | MODE_SMOOTH | MODE_SMOOTH_COLOR | MODE_DITHER, false, GL_FILL, 1, __glFinal565Stages[3], __glRenderTriangleFillSmooth},
      {"565 lines", &kRGB565, MODE_RGBA | MODE_SMOOTH | MODE_SMOOTH_COLOR, false, GL_LINE, 1, __glFinal565Stages[2], __glRenderTriangle},
      // No colour or final stages for these layouts; colour index only in one-byte index pixels.
      {"x888", &kXRGB8888, MODE_RGBA, false, GL_FILL, 0, nullptr, nullptr},
      {"332", &kRGB332, MODE_RGBA, false, GL_FILL, 0, nullptr, nullptr},
      {"index, 2 bytes", &kRGB555, 0, true, GL_FILL, 0, nullptr, nullptr},
      {"index, 1 byte of 3-3-2", &kRGB332, 0, true, GL_FILL, 0, nullptr, nullptr},
      {"index, 1 byte", &kRGB332, 0, true, GL_FILL, 1, __glIndexStages[0], __glRenderTriangleFillFlat, true},
      {"index smooth", &kRGB332, MODE_SMOOTH | MODE_SMOOTH_COLOR, true, GL_FILL, 1, __glIndexStages[2], __glRenderTriangleFillSmooth, true},
      {"index textured", &kRGB332, MODE_TEXTURE, true, GL_FILL, 0, nullptr, nullptr, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Raster r(*c.layout, 16, 16);
    r.setMode(c.mode);
    r.gc->visual.rgbaMode = c.colorIndex ? 0 : 1;
    if (c.indexPixels) r.gc->drawBuffer->layout = LAYOUT_CI8;
    r.gc->polygonState.frontMode = r.gc->polygonState.backMode = c.polygonMode;
    GlProcs before = r.gc->procs;
    EXPECT_EQ(__glPickSpanStageProcs(r.gc), c.expect);
    if (c.expect) {
      EXPECT_EQ(r.gc->procs.spanStages[SPAN_FIRST], c.first);
      EXPECT_EQ(r.gc->procs.renderTriangle, c.render);
      EXPECT_EQ(r.gc->procs.fillTriangle, __glRasterTriangle);
    } else {
      EXPECT_EQ(memcmp(&before, &r.gc->procs, sizeof before), 0);
      EXPECT_EQ(r.gc->span.rasterMode, c.mode);
    }
  }
}

}  // namespace

namespace {

// The fixed rasterizer's fused form (depth test and smooth 16-bit colour in one pass per group)
// draws what the chain of the depth stage and the final stage draws: colour and depth words alike,
// for crossing triangles, a triangle at the depth already stored (where GL_LESS and GL_LEQUAL
// part), triangles with a half of no rows, spans of every length up to the window's width, both
// windings, a triangle over the buffers' last words and many small ones off the grid. On the
// host the fused form walks its rows with vectors where the processor has them; the scalar
// walker is checked as well.
TEST(FastRaster, FusedDepthAndColourDrawsWhatTheChainDraws) {
  std::vector<bool> vectorWalks = {false};
#if defined(__x86_64__)
  const bool vectorUsable = __glFusedVectorRows;
  if (vectorUsable) vectorWalks.push_back(true);
#endif
  for (bool vectorWalk : vectorWalks) {
    SCOPED_TRACE(vectorWalk ? "vector walker" : "scalar walker");
#if defined(__x86_64__)
    __glFusedVectorRows = vectorWalk;
#endif
    struct Case {
      const DepthFormat *format;
      bool dither;
      GLenum func;
    } cases[] = {{&kDepthFormats[0], false, GL_LESS}, {&kDepthFormats[0], true, GL_LEQUAL},
                 {&kDepthFormats[2], true, GL_LESS},  {&kDepthFormats[2], false, GL_LEQUAL}};
    struct TriVertex {
      GLfloat x, y;
      GLdouble d;
    };
    // On the 1/16 grid; the third repeats the first's depth plane over part of it.
    const TriVertex scene[][3] = {
        {{1.5f, 2.25f, 0.2}, {62.5f, 4.75f, 0.8}, {30.25f, 61.5f, 0.5}},
        {{60.75f, 60.25f, 0.2}, {33.5f, 1.25f, 0.6}, {3.25f, 58.5f, 0.8}},
        {{1.5f, 2.25f, 0.2}, {30.25f, 61.5f, 0.5}, {62.5f, 4.75f, 0.8}},
        {{10.0625f, 20.5f, 0.1}, {12.5f, 22.0f, 0.1}, {11.25f, 25.1875f, 0.1}},
        // Top two and bottom two vertices in one row: one half of each has no rows.
        {{40.25f, 30.0625f, 0.3}, {52.5f, 30.75f, 0.3}, {46.0f, 36.5f, 0.3}},
        {{20.5f, 40.25f, 0.4}, {14.0f, 47.125f, 0.4}, {27.75f, 47.5f, 0.4}},
        // Up to the last pixel of the last row, in front of the first triangle's corner.
        {{64.0f, 64.0f, 0.05}, {38.5f, 63.5f, 0.15}, {63.75f, 41.0f, 0.1}},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.format->name) + (c.dither ? " dither " : " ") +
                   (c.func == GL_LESS ? "less" : "lequal"));
      DepthRaster fused(c.format->init), chain(c.format->init);
      for (DepthRaster *r : {&fused, &chain}) {
        r->gc->depthState.func = c.func;
        r->setMode(MODE_RGBA | MODE_SMOOTH | MODE_SMOOTH_COLOR | MODE_DEPTH | MODE_ZBUFFER |
                   (c.dither ? (GLuint)MODE_DITHER : 0u));
        r->clearDepth();
        ASSERT_EQ(__glPickSpanStageProcs(r->gc), 1);
      }
      EXPECT_NE(fused.gc->procs.fillTriangle, __glRasterTriangle);
      chain.gc->procs.fillTriangle = __glRasterTriangle;
      const BufferObject &b = fused.front();
      const GLfloat R = (GLfloat)b.redMax, G = (GLfloat)b.greenMax, B = (GLfloat)b.blueMax;
      for (DepthRaster *r : {&fused, &chain}) {
        GLfloat shade = 1.0f;
        for (const auto &t : scene) {
          GlVertex v[3] = {makeVertex(t[0].x, t[0].y, R * shade, 0, 0, 0),
                           makeVertex(t[1].x, t[1].y, 0, G, B * shade, 0),
                           makeVertex(t[2].x, t[2].y, R / 3, G * shade, B, 0)};
          for (int k = 0; k < 3; k++) v[k].window[2] = r->windowZ(t[k].d);
          r->gc->vertices.provokingVertex = &v[2];
          r->gc->procs.renderTriangle(r->gc, &v[0], &v[1], &v[2]);
          shade *= 0.7f;
        }
        // Then small triangles off the grid in any order of their corners, at random colours
        // and depths: the set-up's arithmetic is the same operation for operation.
        std::mt19937 random(7);
        std::uniform_real_distribution<GLfloat> at(0.0f, 58.0f), size(0.5f, 6.0f), unit(0.0f, 1.0f);
        for (int i = 0; i < 400; i++) {
          const GLfloat x = at(random), y = at(random);
          GlVertex v[3];
          for (GlVertex &corner : v) {
            corner = makeVertex(x + size(random), y + size(random), R * unit(random),
                                G * unit(random), B * unit(random), 0);
            corner.window[2] = r->windowZ(unit(random));
          }
          r->gc->vertices.provokingVertex = &v[2];
          r->gc->procs.renderTriangle(r->gc, &v[0], &v[1], &v[2]);
        }
      }
      int diff = 0, drawn = 0;
      for (GLint y = 0; y < 64; y++)
        for (GLint x = 0; x < 64; x++) {
          drawn += fused.pixel(x, y) != 0;
          if (fused.pixel(x, y) != chain.pixel(x, y) && diff++ < 5)
            ADD_FAILURE() << x << "," << y << ": fused " << std::hex << fused.pixel(x, y)
                          << " chain " << chain.pixel(x, y);
        }
      EXPECT_EQ(diff, 0);
      EXPECT_GT(drawn, 2000);
      const DrawableSurface &fz = fused.set.surfaces[SURFACE_DEPTH], &cz = chain.set.surfaces[SURFACE_DEPTH];
      ASSERT_EQ(fz.pitch * fz.height, cz.pitch * cz.height);
      EXPECT_EQ(memcmp(fz.base, cz.base, (size_t)(fz.pitch * fz.height)), 0);
    }
  }
#if defined(__x86_64__)
  __glFusedVectorRows = vectorUsable;
#endif
}

// States the fused form does not draw keep the chain behind the fixed rasterizer.
TEST(FastRaster, FusedFormOnlyForItsStates) {
  const struct {
    const char *name;
    GLenum func;
    GLboolean writes;
    GLuint mode;
  } cases[] = {
      {"greater", GL_GREATER, GL_TRUE, MODE_SMOOTH | MODE_SMOOTH_COLOR},
      {"no depth writes", GL_LESS, GL_FALSE, MODE_SMOOTH | MODE_SMOOTH_COLOR},
      {"flat", GL_LESS, GL_TRUE, 0},
      {"stencil", GL_LESS, GL_TRUE, MODE_SMOOTH | MODE_SMOOTH_COLOR | MODE_STENCIL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DepthRaster r(__glInitDepth16);
    r.gc->depthState.func = c.func;
    r.gc->depthState.writeEnable = c.writes;
    r.setMode(MODE_RGBA | MODE_DEPTH | MODE_ZBUFFER | c.mode);
    ASSERT_EQ(__glPickSpanStageProcs(r.gc), 1);
    EXPECT_EQ(r.gc->procs.fillTriangle, __glRasterTriangle);
  }
}

}  // namespace
