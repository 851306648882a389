// Aliased and antialiased lines on the general path: the pixels of the diamond-exit rule for a
// table of slopes, directions, sub-pixel ends and widths; fast stores against the generic store;
// antialiased coverage against the coverage function evaluated per pixel; segments longer than
// the span buffers.
#include <math.h>

#include <random>

#include "depth_fixture.h"
#include "raster/line.h"
#include "raster/line_walk.h"

using namespace rastertest;

namespace {

constexpr GLint kSize = 64;

// Buffer coordinates (pixel p has its centre at p + 1, as in makeVertex).
struct Seg {
  double x0, y0, x1, y1;
};

// True when the segment passes through the open diamond |x - cx| + |y - cy| < 0.5: the distance
// is convex and piecewise linear along the segment, so its minimum is at an end or where x or y
// crosses the centre.
bool crossesDiamond(const Seg &s, double cx, double cy) {
  auto g = [&](double t) {
    return fabs(s.x0 + t * (s.x1 - s.x0) - cx) + fabs(s.y0 + t * (s.y1 - s.y0) - cy);
  };
  double best = fmin(g(0), g(1));
  if (s.x1 != s.x0) {
    double t = (cx - s.x0) / (s.x1 - s.x0);
    if (t > 0 && t < 1) best = fmin(best, g(t));
  }
  if (s.y1 != s.y0) {
    double t = (cy - s.y0) / (s.y1 - s.y0);
    if (t > 0 && t < 1) best = fmin(best, g(t));
  }
  return best < 0.5;
}

// The reference rasterizer: a width-1 pixel is lit when the segment leaves its diamond (passes
// through it and does not end inside). A wider line keeps the lit major positions and covers the
// `width` minor rows (columns) from floor(minor - width / 2), minor taken on the line at the
// major position's centre.
std::vector<bool> reference(const Seg &s, int width) {
  std::vector<bool> lit(kSize * kSize, false);
  const bool yMajor = fabs(s.y1 - s.y0) >= fabs(s.x1 - s.x0);
  for (int j = 0; j < kSize; j++)
    for (int i = 0; i < kSize; i++) {
      const double cx = i + 1, cy = j + 1;
      if (!crossesDiamond(s, cx, cy)) continue;
      if (fabs(s.x1 - cx) + fabs(s.y1 - cy) < 0.5) continue;
      if (width == 1) {
        lit[j * kSize + i] = true;
        continue;
      }
      const double major = yMajor ? cy : cx;
      const double t = yMajor ? (major - s.y0) / (s.y1 - s.y0) : (major - s.x0) / (s.x1 - s.x0);
      const double minor = yMajor ? s.x0 + t * (s.x1 - s.x0) : s.y0 + t * (s.y1 - s.y0);
      const int first = (int)floor(minor - width * 0.5);
      for (int k = first; k < first + width; k++) {
        const int x = yMajor ? k : i, y = yMajor ? j : k;
        if (x >= 0 && x < kSize && y >= 0 && y < kSize) lit[y * kSize + x] = true;
      }
    }
  return lit;
}

void pickLines(Raster &r, GLuint mode, GLint width, GLfloat aaWidth = 1.0f) {
  GlContext *gc = r.gc;
  r.setMode(mode);
  gc->access.drawMask = BUFFER_FRONT;
  gc->lineState.integerWidth = width;
  gc->lineState.snappedWidth = aaWidth;
  __glPickLineProcs(gc);
}

GlVertex vertex(double x, double y, GLfloat red = 200, GLfloat green = 100, GLfloat blue = 50,
                GLfloat alpha = 255) {
  return makeVertex((GLfloat)x, (GLfloat)y, red, green, blue, alpha);
}

void drawLine(Raster &r, const Seg &s) {
  GlVertex a = vertex(s.x0, s.y0), b = vertex(s.x1, s.y1);
  r.gc->procs.renderLine(r.gc, &a, &b);
}

int compare(const Raster &r, const std::vector<bool> &want) {
  int bad = 0;
  for (int j = 0; j < kSize; j++)
    for (int i = 0; i < kSize; i++) {
      const bool got = r.pixel(i, j) != 0;
      if (got != want[j * kSize + i] && bad++ < 4)
        ADD_FAILURE() << "pixel " << i << "," << j << (got ? " drawn" : " missing");
    }
  return bad;
}

void clear(Raster &r) {
  DrawableSurface &s = r.set.surfaces[SURFACE_FRONT];
  memset(s.base, 0, (size_t)s.pitch * kSize);
}

TEST(AliasedLine, PixelsFollowTheDiamondExitRule) {
  Raster r(kXRGB8888, kSize, kSize);
  // Slopes, all eight directions, diagonals (y-major), horizontal and vertical, ends on centres
  // and off them, ends within one diamond, a segment starting outside every diamond.
  std::vector<Seg> segs = {
      {1.0, 1.0, 5.0, 1.0},       {5.0, 1.0, 1.0, 1.0},      {10.35, 20.2, 50.7, 31.6},
      {50.7, 31.6, 10.35, 20.2},   {20.2, 10.35, 31.6, 50.7},  {31.6, 50.7, 20.2, 10.35},
      {10.4, 50.3, 55.6, 40.9},   {40.1, 5.2, 30.3, 60.4},   {5.5, 5.5, 40.5, 40.5},
      {40.25, 5.75, 5.25, 40.75}, {30.0, 3.0, 30.0, 60.0},   {30.1, 30.2, 30.3, 30.1},
      {12.45, 7.3, 13.7, 7.35},   {3.1, 60.2, 62.9, 2.6},    {33.33, 33.33, 33.34, 60.0},
  };
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> coord(1.0, kSize - 1.0);
  for (int n = 0; n < 60; n++) segs.push_back({coord(rng), coord(rng), coord(rng), coord(rng)});
  int badSegments = 0;
  for (int width : {1, 2, 3}) {
    pickLines(r, MODE_RGBA | MODE_SMOOTH | MODE_SMOOTH_COLOR, width);
    for (const Seg &s : segs) {
      SCOPED_TRACE(testing::Message() << "width " << width << " (" << s.x0 << "," << s.y0
                                      << ") -> (" << s.x1 << "," << s.y1 << ")");
      clear(r);
      drawLine(r, s);
      if (compare(r, reference(s, width)) && ++badSegments > 4) FAIL() << "too many";
    }
  }
}

TEST(AliasedLine, SegmentLongerThanTheSpanBuffersIsDrawnWhole) {
  // Clipped to a 2048-pixel viewport, this segment counts 2049 pixels: its start rounds down to
  // the pixel left of the window and its end leaves the last column's diamond.
  Raster r(kRGB565, 2048, 4);
  pickLines(r, MODE_RGBA | MODE_SMOOTH | MODE_SMOOTH_COLOR, 1);
  GlVertex a = vertex(0.5, 2.0, 31, 0, 0, 0), b = vertex(2048.5, 2.3, 0, 0, 31, 0);
  r.gc->procs.renderLine(r.gc, &a, &b);
  EXPECT_EQ(r.gc->line.length, 2049);
  int bad = 0;
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 2048; i++) {
      const GLuint v = r.pixel(i, j);
      const bool ok = j == 1 ? v != 0 && (GLint)(v >> 11) <= 31 - i / 67 + 1 : v == 0;
      if (!ok && bad++ < 4) ADD_FAILURE() << "pixel " << i << "," << j << " is " << v;
    }
  EXPECT_EQ(bad, 0);
  // The walk and the colours continue across the pieces: the far end is blue.
  EXPECT_EQ(r.pixel(2047, 1) & 0x1F, 31u);
  EXPECT_EQ(r.pixel(2047, 1) >> 11, 0u);
}

// A line's first pixel centre lies up to half a pixel before its first end, where its depth runs
// on past the end: a line from window depth 0 stores 0 there and one from 1 the buffer's largest
// value, in every format (the 24-bit one also in its mirrored phase, after clears under GL_LESS),
// and no fragment leaves the range. Lines in both directions along both axes; the first end lies
// 0.2 past its first pixel centre, the second end on its last pixel's far side.
TEST(AliasedLine, DepthIsHeldToTheRangeAtEveryFragment) {
  struct Phase {
    const DepthFormat *format;
    int clears;
  };
  const Phase phases[] = {{&kDepthFormats[0], 1}, {&kDepthFormats[1], 1}, {&kDepthFormats[1], 140},
                          {&kDepthFormats[2], 1}};
  const struct {
    Seg s;
    int firstX, firstY;  // the first pixel
  } lines[] = {
      {{11.2, 20.0, 50.7, 20.0}, 10, 19},
      {{50.8, 30.0, 11.3, 30.0}, 50, 29},
      {{20.0, 11.2, 20.0, 50.7}, 19, 10},
      {{40.0, 50.8, 40.0, 11.3}, 39, 50},
  };
  for (const Phase &phase : phases)
    for (const auto &line : lines)
      for (GLdouble from : {0.0, 1.0}) {
        SCOPED_TRACE(testing::Message() << phase.format->name << " bits after " << phase.clears << " clears, ("
                                        << line.s.x0 << ", " << line.s.y0 << ") from depth " << from);
        DepthRaster r(phase.format->init, kSize, kSize);
        for (int i = 0; i < phase.clears; i++) r.clearDepth();
        r.gc->depthState.func = GL_ALWAYS;
        r.validateDepth();
        pickLines(r, MODE_RGBA | MODE_SMOOTH | MODE_SMOOTH_COLOR | MODE_DEPTH | MODE_ZBUFFER, 1);
        GlVertex a = vertex(line.s.x0, line.s.y0), b = vertex(line.s.x1, line.s.y1);
        a.window[2] = r.windowZ(from);
        b.window[2] = r.windowZ(0.5);
        r.gc->procs.renderLine(r.gc, &a, &b);
        ASSERT_EQ(r.gc->line.length, 40);
        EXPECT_EQ(r.readDepth(line.firstX, line.firstY), from);
        // Along the line the depth runs monotonically towards 0.5 and never past it.
        const int dx = line.s.x1 > line.s.x0 ? 1 : line.s.x1 < line.s.x0 ? -1 : 0;
        const int dy = line.s.y1 > line.s.y0 ? 1 : line.s.y1 < line.s.y0 ? -1 : 0;
        GLdouble before = from;
        for (int k = 1; k < 40; k++) {
          const GLdouble d = r.readDepth(line.firstX + k * dx, line.firstY + k * dy);
          EXPECT_TRUE(from == 0.0 ? d >= before && d <= 0.5 : d <= before && d >= 0.5) << "pixel " << k << ": " << d;
          before = d;
        }
      }
}

// Steep short lines, whose window depth changes by more than half the range a pixel: their depth
// step passes 2^31 fragment units, which the span's 32-bit walk wraps; the held ends take the
// unwrapped step. Every fragment stores the line's window z interpolated at its pixel centre along
// the major axis, held to [0, 1], within one stored step (2^-22 in the 24- and 32-bit formats, the
// float set-up's precision), in every format; drawn again under
// GL_EQUAL every fragment passes. {1.75-pixel horizontal, 1.95-pixel diagonal} x {z 1 -> 0, 0 -> 1},
// in GL's window coordinates (10.3, 20.5) -> (12.05, 20.5) and (38.3, 53.3) -> (36.35, 55.1); before
// the unwrapped step the first stored 65535 at its last pixel, the second 65535 at all three.
TEST(AliasedLine, SteepShortLinesStoreTheirInterpolatedDepth) {
  const struct {
    const char *name;
    Seg s;
    GLint length;
  } lines[] = {
      {"1.75-px horizontal", {10.8, 21.0, 12.55, 21.0}, 2},
      {"1.95-px diagonal", {38.8, 53.8, 36.85, 55.6}, 3},
  };
  const GLdouble ends[2][2] = {{1.0, 0.0}, {0.0, 1.0}};
  for (const DepthFormat &format : kDepthFormats)
    for (const auto &line : lines)
      for (const auto &z : ends) {
        SCOPED_TRACE(testing::Message() << format.name << " bits, " << line.name << ", z " << z[0] << " -> " << z[1]);
        DepthRaster r(format.init, kSize, kSize);
        r.clearDepth();
        r.gc->depthState.func = GL_ALWAYS;
        r.validateDepth();
        const GLuint mode = MODE_RGBA | MODE_SMOOTH | MODE_SMOOTH_COLOR | MODE_DEPTH | MODE_ZBUFFER;
        pickLines(r, mode, 1);
        GlVertex a = vertex(line.s.x0, line.s.y0), b = vertex(line.s.x1, line.s.y1);
        a.window[2] = r.windowZ(z[0]);
        b.window[2] = r.windowZ(z[1]);
        // The walk as the set-up gives it (drawing moves its start to each run's).
        __glInitLineData(r.gc, &a, &b);
        const LineState l = r.gc->line;
        r.gc->procs.renderLine(r.gc, &a, &b);
        ASSERT_EQ(l.length, line.length);
        const GLdouble range = (GLdouble)r.depth().depthScale;
        EXPECT_GT((GLdouble)llabs(r.gc->line.zStep), range / 2) << "a step past half the range";
        // One stored step, or in the deep formats, whose steps are finer than the set-up's float
        // arithmetic (the slope and the first fragment's depth are floats), 2^-22 of the range.
        const GLdouble step = std::max(1.0 / (GLdouble)(r.depth().depthScale >> r.depth().depthShift), 1.0 / (1 << 22));
        // The ends' places as the vertices hold them.
        const int axis = l.yMajor ? 1 : 0;
        const GLdouble major0 = (GLdouble)a.window[axis] - kBias, major1 = (GLdouble)b.window[axis] - kBias;
        std::vector<std::pair<GLint, GLint>> pixels;
        LineWalk w = __glLineWalkStart(l);
        for (GLint k = 0; k < l.length; k++, __glLineWalkStep(w)) {
          const GLint x = w.x - kBias, y = w.y - kBias;
          pixels.push_back({x, y});
          const GLdouble centre = (l.yMajor ? w.y : w.x) + 1 - kBias;
          const GLdouble t = (centre - major0) / (major1 - major0);
          const GLdouble want = std::min(1.0, std::max(0.0, z[0] + t * (z[1] - z[0])));
          const GLdouble got = r.readDepth(x, y);
          EXPECT_LE(fabs(got - want), step) << "pixel " << k << " (" << x << ", " << y << "): " << got << " where the line has " << want;
        }
        // The same line again under GL_EQUAL, in another colour, passes at every fragment.
        std::vector<GLuint> before;
        for (const auto &p : pixels) before.push_back(r.pixel(p.first, p.second));
        r.gc->depthState.func = GL_EQUAL;
        r.validateDepth();
        pickLines(r, mode, 1);
        GlVertex c = vertex(line.s.x0, line.s.y0, 0, 0, 0, 0), d = vertex(line.s.x1, line.s.y1, 0, 0, 0, 0);
        c.window[2] = a.window[2];
        d.window[2] = b.window[2];
        r.gc->procs.renderLine(r.gc, &c, &d);
        for (size_t k = 0; k < pixels.size(); k++)
          EXPECT_NE(r.pixel(pixels[k].first, pixels[k].second), before[k]) << "GL_EQUAL failed at pixel " << k;
      }
}

// The fast stores write what the generic fragment store writes for the same pixels.
TEST(FastLineStore, MatchesTheGenericStore) {
  struct Case {
    const char *name;
    GLuint mode;
  };
  const GLuint base = MODE_RGBA;
  const Case cases[] = {
      {"flat", base},
      {"smooth", base | MODE_SMOOTH | MODE_SMOOTH_COLOR},
      {"flat dithered", base | MODE_DITHER},
      {"smooth dithered", base | MODE_SMOOTH | MODE_SMOOTH_COLOR | MODE_DITHER},
      {"smooth stippled", base | MODE_SMOOTH | MODE_SMOOTH_COLOR | MODE_LINE_STIPPLE},
      {"flat dithered stippled", base | MODE_DITHER | MODE_LINE_STIPPLE},
  };
  // Colour values off the 1/32 steps where truncation after the dither offset and rounding to
  // nearest tie.
  const Seg segs[] = {{2.3, 3.1, 61.7, 40.2}, {60.2, 62.1, 7.7, 1.3}, {30.4, 2.2, 33.1, 62.6}};
  for (const PixelLayout *layout : {&kRGB565, &kRGB555}) {
    Raster r(*layout, kSize, kSize);
    r.gc->lineState.stipple = 0x3C5A;
    r.gc->lineState.stippleRepeat = 2;
    for (const Case &c : cases) {
      for (const Seg &s : segs) {
        SCOPED_TRACE(testing::Message() << layout->name << " " << c.name << " (" << s.x0 << ","
                                        << s.y0 << ")");
        std::vector<GLuint> pixels[2];
        for (int generic = 0; generic < 2; generic++) {
          pickLines(r, c.mode, 1);
          GlLineSpanProcs &p = r.gc->procs.lineSpanProcs;
          ASSERT_NE(p.plain[p.storeIndex], __glStoreLineSpan);  // a fast store was picked
          if (generic) {
            p.plain[p.storeIndex] = __glStoreLineSpan;
            p.masked[p.storeIndex] = __glStoreLineStippledSpan;
          }
          clear(r);
          r.gc->vertices.lineStippleStarted = 0;
          GlVertex a = vertex(s.x0, s.y0, 3.37f, 50.61f, 0.21f, 1), b = vertex(s.x1, s.y1, 29.13f, 2.29f, 30.7f, 1);
          r.gc->vertices.provokingVertex = &b;
          r.gc->procs.renderLine(r.gc, &a, &b);
          for (int j = 0; j < kSize; j++)
            for (int i = 0; i < kSize; i++) pixels[generic].push_back(r.pixel(i, j));
        }
        int drawn = 0;
        for (GLuint v : pixels[1]) drawn += v != 0;
        EXPECT_GT(drawn, 20);
        EXPECT_EQ(pixels[0], pixels[1]);
      }
    }
  }
}

// 8-bit index stores round to nearest with ties to even, and the dithered forms add the matrix
// offset of the pixel; masked forms skip dead pixels.
TEST(FastLineStore, IndexStoresRoundAndDither) {
  Raster r(kXRGB8888, kSize, kSize);
  GlContext *gc = r.gc;
  GLubyte pixels[4 * 8] = {};
  BufferObject buf = {};
  buf.base = pixels;
  buf.bytesPerPixel = 1;
  buf.stridePixels = 8;
  gc->span.spanBuffer = &buf;
  LineState &l = gc->line;
  l.startX = kBias;
  l.startY = kBias;
  l.xLittle = l.xBig = 1;
  l.yLittle = 0;
  l.yBig = 1;
  l.fraction = 0;
  l.fractionStep = 0x40000000;  // a carry every second pixel
  gc->span.spanLength = 4;
  struct Case {
    GLboolean (*store)(GlContext *);
    GLfloat index[4];
    GLubyte want[4];  // at (0,0), (1,0), (2,1), (3,1)
  };
  const Case cases[] = {
      {__glStoreLineCI8, {254.6f, 254.5f, 253.5f, 7.49f}, {255, 254, 254, 7}},
      {__glStoreLineCI8Flat, {254.6f, 1, 2, 3}, {255, 255, 255, 255}},
      // Offsets -0.46875, 0.03125 at (0,0), (1,0) and 0.40625, -0.09375 at (2,1), (3,1).
      {__glStoreLineCI8Dither, {10.5f, 10.5f, 10.7f, 10.6f}, {10, 11, 11, 11}},
      {__glStoreLineCI8DitherFlat, {10.5f, 0, 0, 0}, {10, 11, 11, 10}},
      {__glStoreLineCI8Stippled, {100, 101, 102, 103}, {100, 0, 102, 0}},
      {__glStoreLineCI8DitherFlatStippled, {10.5f, 0, 0, 0}, {10, 0, 11, 0}},
  };
  for (const Case &c : cases) {
    memset(pixels, 0, sizeof pixels);
    for (int i = 0; i < 4; i++) gc->span.spanColors[i][0] = c.index[i];
    gc->span.spanMask[0] = 0xA0000000u;  // pixels 0 and 2 alive
    EXPECT_EQ(c.store(gc), GL_FALSE);
    const GLubyte got[4] = {pixels[0], pixels[1], pixels[8 + 2], pixels[8 + 3]};
    for (int i = 0; i < 4; i++) EXPECT_EQ(got[i], c.want[i]) << "case " << (&c - cases) << " pixel " << i;
  }
}

// Coverage of an antialiased line at the pixel centre: across the line 1 within h = width / 2 - 0.5
// and a one-pixel ramp beyond, along it one-pixel ramps at both ends.
double referenceCoverage(const Seg &s, double width, int i, int j) {
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, len = sqrt(dx * dx + dy * dy);
  const double px = i + 1.0 - s.x0, py = j + 1.0 - s.y0;
  const double along = (px * dx + py * dy) / len, perp = (py * dx - px * dy) / len;
  const double h = width * 0.5 - 0.5, e = len - 0.5;
  double c = fabs(perp) <= h ? 1.0 : h + 1.0 - fabs(perp);
  if (c <= 0) return 0;
  if (along < 0.5) c *= along + 0.5;
  else if (along > e) c *= e - along + 1.0;
  return c > 0 ? c : 0;
}

TEST(AntialiasedLine, CoverageFollowsTheDistancesWithinATolerance) {
  Raster r(kARGB8888, kSize, kSize);
  r.gc->enables.enableFlags |= ENABLE_LINE_SMOOTH;
  const Seg segs[] = {
      {5.0, 30.0, 60.0, 30.0},   {10.35, 20.2, 50.7, 31.6},  {50.7, 31.6, 10.35, 20.2},
      {20.2, 10.35, 31.6, 50.7},  {31.6, 50.7, 20.2, 10.35},  {8.4, 52.3, 55.6, 9.9},
      {12.5, 12.5, 40.5, 40.5},  {32.2, 5.1, 32.2, 58.8},
  };
  for (double width : {1.0, 1.5, 3.0}) {
    pickLines(r, MODE_RGBA | MODE_SMOOTH | MODE_SMOOTH_COLOR, 1, (GLfloat)width);
    for (const Seg &s : segs) {
      SCOPED_TRACE(testing::Message() << "width " << width << " (" << s.x0 << "," << s.y0
                                      << ") -> (" << s.x1 << "," << s.y1 << ")");
      clear(r);
      GlVertex a = vertex(s.x0, s.y0, 255, 255, 255, 255), b = vertex(s.x1, s.y1, 255, 255, 255, 255);
      r.gc->procs.renderLine(r.gc, &a, &b);
      int bad = 0, covered = 0;
      for (int j = 0; j < kSize; j++)
        for (int i = 0; i < kSize; i++) {
          const double want = referenceCoverage(s, width, i, j) * 255.0;
          const double got = (double)(r.pixel(i, j) >> 24);
          covered += got > 0;
          if (fabs(got - want) > 1.5 && bad++ < 4)
            ADD_FAILURE() << "pixel " << i << "," << j << " alpha " << got << " want " << want;
        }
      EXPECT_EQ(bad, 0);
      EXPECT_GT(covered, 40);
    }
  }
}


// The coverage procedure on single pixels: across and along ramps, the stipple sampled between
// two pattern bits, and colour-index coverage in the index's low four bits.
TEST(AntialiasedLine, CoverageProcedureWeighsOnePixel) {
  Raster r(kARGB8888, kSize, kSize);
  GlContext *gc = r.gc;
  LineState &l = gc->line;
  l.startX = l.startY = kBias + 10;
  l.xLittle = l.xBig = 1;
  l.yLittle = l.yBig = 0;
  l.euclidLength = 10;
  gc->lineState.stipple = 0xAAAA;
  l.stippleScale = 1;
  struct Case {
    GLfloat width, perp, along, stippleOffset;  // stippleOffset < -1: no stipple
    bool rgba;
    GLfloat color, want;  // alpha (RGBA) or index in, alpha or index out; want < 0: rejected
  };
  const Case cases[] = {
      {1, 0.25f, 5, -9, true, 1, 0.75f},       {1, -0.25f, 5, -9, true, 1, 0.75f},
      {1, 1.0f, 5, -9, true, 1, -1},           {3, 1.5f, 5, -9, true, 1, 0.5f},
      {3, 2.0f, 5, -9, true, 1, -1},           {1, 0, -0.25f, -9, true, 0.8f, 0.2f},
      {1, 0, -0.5f, -9, true, 1, -1},          {1, 0, 10.25f, -9, true, 1, 0.25f},
      {1, 0, 10.5f, -9, true, 1, -1},          {1, 0, 1.25f, 1.0f, true, 1, 0.25f},
      {1, 0, 2.25f, 1.0f, true, 1, 0.75f},     {1, 0, 5, -9, false, 37.9f, 47},
      {1, 0.5f, 5, -9, false, 37.9f, 40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    GLuint mode = c.rgba ? (GLuint)MODE_RGBA : 0u;
    if (c.stippleOffset > -1) mode |= MODE_LINE_STIPPLE;
    gc->span.rasterMode = mode;
    gc->lineState.snappedWidth = c.width;
    l.perp = c.perp;
    l.along = c.along;
    l.stippleOffset = c.stippleOffset;
    gc->span.spanLength = 1;
    gc->span.killed = GL_FALSE;
    gc->span.spanColors[0][0] = gc->span.spanColors[0][3] = c.color;
    const GLboolean result = __glAntiAliasLineSpan(gc);
    EXPECT_EQ(result != 0, c.want < 0);
    EXPECT_EQ(gc->span.killed != 0, c.want < 0);
    if (c.want >= 0) {
      EXPECT_NEAR(gc->span.spanColors[0][c.rgba ? 3 : 0], c.want, 1e-5);
    }
  }
}

}  // namespace
