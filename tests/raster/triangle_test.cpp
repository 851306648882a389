// The general triangle path: render-triangle procedures, the fill walker and the span runner
// against a reference rasterizer (pixel centres, the dither matrix, truncation).
#include <math.h>

#include "fixture.h"
#include "frame/glapi.h"

using namespace rastertest;

namespace {

struct RefVertex {
  double x, y;   // buffer coordinates
  double c[4];   // buffer units
};

// Coverage and colour by the rules the walker implements, in double precision: pixel (i, j) is
// inside when its centre (i + 1, j + 1) has top < j + 1 <= bottom and left < i + 1 <= right on that
// row. Returns false outside.
bool referencePixel(const RefVertex v[3], GLint i, GLint j, double out[4]) {
  double X = i + 1, Y = j + 1;
  double left = INFINITY, right = -INFINITY;
  double ymin = fmin(v[0].y, fmin(v[1].y, v[2].y)), ymax = fmax(v[0].y, fmax(v[1].y, v[2].y));
  if (!(ymin < Y && Y <= ymax)) return false;
  for (int e = 0; e < 3; e++) {
    const RefVertex &p = v[e], &q = v[(e + 1) % 3];
    if (p.y == q.y || Y < fmin(p.y, q.y) || Y > fmax(p.y, q.y)) continue;
    double x = p.x + (Y - p.y) * (q.x - p.x) / (q.y - p.y);
    left = fmin(left, x);
    right = fmax(right, x);
  }
  if (!(left < X && X <= right)) return false;
  double dxA = v[0].x - v[2].x, dxB = v[1].x - v[2].x, dyA = v[0].y - v[2].y, dyB = v[1].y - v[2].y;
  double area = dyB * dxA - dyA * dxB;
  for (int k = 0; k < 4; k++) {
    double fA = v[0].c[k] - v[2].c[k], fB = v[1].c[k] - v[2].c[k];
    double gx = (fA * dyB - fB * dyA) / area, gy = (fB * dxA - fA * dxB) / area;
    out[k] = v[2].c[k] + gx * (X - v[2].x) + gy * (Y - v[2].y);
  }
  return true;
}

GLuint referenceValue(const BufferObject &b, const double c[4], GLint i, GLint j, bool dither) {
  double d = dither ? (2 * __glDitherMatrix[j & 3][i & 3] + 1) / 32.0 : 0.5;
  return (GLuint)(GLint)(c[0] + d) << b.redShift | (GLuint)(GLint)(c[1] + d) << b.greenShift |
         (GLuint)(GLint)(c[2] + d) << b.blueShift;
}

GlVertex toVertex(const RefVertex &r) {
  return makeVertex((GLfloat)r.x, (GLfloat)r.y, (GLfloat)r.c[0], (GLfloat)r.c[1], (GLfloat)r.c[2],
                    (GLfloat)r.c[3]);
}

// Draws the triangle through the smooth fill procedure with the vertices in the given order.
void draw(Raster &r, const RefVertex ref[3], const int order[3]) {
  GlVertex v[3] = {toVertex(ref[order[0]]), toVertex(ref[order[1]]), toVertex(ref[order[2]])};
  r.gc->vertices.provokingVertex = &v[2];
  __glRenderTriangleFillSmooth(r.gc, &v[0], &v[1], &v[2]);
  // The vertices come back as they were given.
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(v[k].color, v[k].frontColor);
    EXPECT_EQ(v[k].frontColor[0], (GLfloat)ref[order[k]].c[0]);
  }
}

// Dyadic coordinates and gradients, so the walker's single precision is exact and the reference
// may demand identical pixels. The first is a right triangle off the pixel centres; the second is
// a thin one with slopes 1.25, 1 and 0.75 whose long edge changes sides with the vertex order.
struct Shape {
  const char *name;
  RefVertex v[3];  // colours: red, green, blue as fractions of the maxima below
};

const Shape kShapes[] = {
    {"right", {{0.125, 0.375, {0, 0, 1, 0}}, {32.125, 0.375, {1, 0, 0, 0}}, {0.125, 32.375, {0, 1, 0, 0}}}},
    {"thin", {{4.625, 1.25, {1, 0, 0, 0}}, {24.625, 17.25, {0, 1, 0, 0}}, {36.625, 33.25, {0, 0, 1, 0}}}},
};

struct LayoutCase {
  const PixelLayout *layout;
  bool dither;
};

const LayoutCase kLayoutCases[] = {
    {&kRGB555, false}, {&kRGB555, true},   {&kRGB565, false},
    {&kRGB565, true},  {&kXRGB8888, false}, {&kARGB8888, false},
};

TEST(FillTriangle, SmoothTriangleMatchesTheReferenceInEveryLayout) {
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const LayoutCase &lc : kLayoutCases) {
    for (const Shape &shape : kShapes) {
      for (const auto &order : orders) {
        SCOPED_TRACE(std::string(lc.layout->name) + (lc.dither ? " dither " : " ") + shape.name +
                     " order " + std::to_string(order[0]) + std::to_string(order[1]) +
                     std::to_string(order[2]));
        Raster r(*lc.layout, 48, 40);
        r.setMode(MODE_RGBA | MODE_SMOOTH | MODE_SMOOTH_COLOR | (lc.dither ? (GLuint)MODE_DITHER : 0u));
        const BufferObject &b = r.front();
        RefVertex ref[3];
        for (int k = 0; k < 3; k++) {
          ref[k] = shape.v[k];
          ref[k].c[0] *= b.redMax;
          ref[k].c[1] *= b.greenMax;
          ref[k].c[2] *= b.blueMax;
          ref[k].c[3] = 0;
        }
        draw(r, ref, order);
        int mismatches = 0, inside = 0;
        for (GLint j = 0; j < 40; j++)
          for (GLint i = 0; i < 48; i++) {
            double c[4];
            GLuint expected = 0;
            if (referencePixel(ref, i, j, c)) {
              expected = referenceValue(b, c, i, j, lc.dither);
              inside++;
            }
            if (r.pixel(i, j) != expected && mismatches++ < 5)
              ADD_FAILURE() << "pixel " << i << "," << j << " is " << r.pixel(i, j) << ", expected "
                            << expected;
          }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(inside, 50);
      }
    }
  }
}

TEST(FillTriangle, SharedEdgesAreDrawnOnce) {
  // A quad split on its diagonal, odd coordinates, additive blending of one red unit: a pixel
  // drawn twice would hold 2, a gap 0.
  Raster r(kXRGB8888, 64, 64);
  r.gc->colorBufferState.blendSrc = GL_ONE;
  r.gc->colorBufferState.blendDst = GL_ONE;
  r.setMode(MODE_RGBA | MODE_BLEND);
  GlVertex q[4] = {makeVertex(2.3f, 1.7f, 1, 0, 0, 255), makeVertex(50.9f, 9.35f, 1, 0, 0, 255),
                   makeVertex(44.15f, 60.6f, 1, 0, 0, 255), makeVertex(6.05f, 40.8f, 1, 0, 0, 255)};
  r.gc->vertices.provokingVertex = &q[2];
  __glRenderTriangleFillFlat(r.gc, &q[0], &q[1], &q[2]);
  r.gc->vertices.provokingVertex = &q[3];
  __glRenderTriangleFillFlat(r.gc, &q[0], &q[2], &q[3]);
  // A fan around an inner point shares three more edges.
  GlVertex centre = makeVertex(30.45f, 30.55f, 1, 0, 0, 255);
  Raster fan(kXRGB8888, 64, 64);
  fan.gc->colorBufferState.blendSrc = GL_ONE;
  fan.gc->colorBufferState.blendDst = GL_ONE;
  fan.setMode(MODE_RGBA | MODE_BLEND);
  for (int k = 0; k < 4; k++) {
    fan.gc->vertices.provokingVertex = &centre;
    __glRenderTriangleFillFlat(fan.gc, &q[k], &q[(k + 1) % 4], &centre);
  }
  int drawn = 0;
  for (GLint j = 0; j < 64; j++)
    for (GLint i = 0; i < 64; i++) {
      GLuint red = r.pixel(i, j) >> 16;
      EXPECT_LE(red, 1u) << i << "," << j;
      EXPECT_EQ(fan.pixel(i, j), r.pixel(i, j)) << i << "," << j;
      drawn += (int)red;
    }
  // Inner pixels are all covered: the quad's area is about 2050 pixels.
  EXPECT_GT(drawn, 1950);
  EXPECT_LT(drawn, 2150);
  for (GLint i = 10; i < 40; i++) EXPECT_EQ(r.pixel(i, 30) >> 16, 1u) << i;
}

TEST(FillTriangle, CentreRules) {
  // A vertex exactly on a row centre ends the upper part there; a pixel centre on the right edge
  // is drawn, one on the left edge is not.
  Raster r(kXRGB8888, 16, 16);
  r.setMode(MODE_RGBA);
  GlVertex a = makeVertex(2, 2, 255, 0, 0, 0), b = makeVertex(10, 2, 255, 0, 0, 0),
           c = makeVertex(2, 6, 255, 0, 0, 0);
  r.gc->vertices.provokingVertex = &c;
  __glRenderTriangleFillFlat(r.gc, &a, &b, &c);
  // Rows with centres 3, 4, 5, 6 (j = 2..5); row 2 has x in (2, 8]: pixels 2..7.
  for (GLint j = 0; j < 16; j++)
    for (GLint i = 0; i < 16; i++) {
      double X = i + 1, Y = j + 1;
      bool inside = Y > 2 && Y <= 6 && X > 2 && X <= 10 - 2 * (Y - 2);
      EXPECT_EQ(r.pixel(i, j) != 0, inside) << i << "," << j;
    }
}

TEST(FillTriangle, EdgeSlopesStepWithTheFraction) {
  struct SlopeCase {
    GLfloat slope;
    GLint steps[4];
  } cases[] = {{-1.25f, {-1, -1, -2, -1}}, {1.25f, {1, 2, 1, 1}}};
  for (const SlopeCase &c : cases) {
    GlSpanState s = {};
    __glSetupRightEdge(&s, 100.5f, c.slope);
    EXPECT_EQ(s.rightX, 100);
    for (GLint k = 0; k < 4; k++) {
      GLint before = s.rightX;
      s.rightFrac = (GLint)((GLuint)s.rightFrac + (GLuint)s.rightFracStep);
      if (s.rightFrac < 0) {
        s.rightFrac &= 0x7FFFFFFF;
        s.rightX += s.rightStepBig;
      } else {
        s.rightX += s.rightStepSmall;
      }
      EXPECT_EQ(s.rightX - before, c.steps[k]) << c.slope << " row " << k;
    }
  }
}

TEST(FillTriangle, RowsOutsideTheClipBoxAreStepped) {
  Raster r(kXRGB8888, 16, 16);
  r.setMode(MODE_RGBA);
  r.gc->transform.clipBox[1] = kBias + 4;
  r.gc->transform.clipBox[3] = kBias + 6;
  GlVertex a = makeVertex(1, 1, 9, 0, 0, 0), b = makeVertex(15, 1, 9, 0, 0, 0),
           c = makeVertex(1, 15, 9, 0, 0, 0);
  r.gc->vertices.provokingVertex = &c;
  __glRenderTriangleFillFlat(r.gc, &a, &b, &c);
  for (GLint j = 0; j < 16; j++) EXPECT_EQ(r.pixel(2, j) != 0, j == 4 || j == 5) << j;
  // The rows kept the walk: row 5 (centre 6) is as wide as without the clip box, x in (1, 10].
  EXPECT_NE(r.pixel(9, 5), 0u);
  EXPECT_EQ(r.pixel(10, 5), 0u);
}

// Counts calls of the access hooks.
int gBegins, gEnds;
bool gRefuse;
GLboolean countingBegin(GlContext *) {
  gBegins++;
  return !gRefuse;
}
void countingEnd(GlContext *) { gEnds++; }

TEST(RenderTriangle, AccessBracketAndRefusedLock) {
  Raster r(kXRGB8888, 16, 16);
  r.setMode(MODE_RGBA);
  r.gc->access.beginAccess = countingBegin;
  r.gc->access.endAccess = countingEnd;
  GlVertex a = makeVertex(1, 1, 9, 0, 0, 0), b = makeVertex(9, 1, 9, 0, 0, 0),
           c = makeVertex(1, 9, 9, 0, 0, 0);
  r.gc->vertices.provokingVertex = &c;
  gBegins = gEnds = 0;
  gRefuse = true;
  __glRenderTriangleFillFlat(r.gc, &a, &b, &c);
  EXPECT_EQ(r.pixel(2, 2), 0u);
  EXPECT_EQ(gBegins, 1);
  EXPECT_EQ(gEnds, 0);
  EXPECT_EQ(r.gc->access.accessCount, 0);
  gRefuse = false;
  __glRenderTriangleFillFlat(r.gc, &a, &b, &c);
  EXPECT_NE(r.pixel(2, 2), 0u);
  EXPECT_EQ(gBegins, 2);
  EXPECT_EQ(gEnds, 1);
  // Already inside an access: no hook runs.
  r.gc->access.accessCount = 1;
  __glRenderTriangleFillFlat(r.gc, &a, &b, &c);
  EXPECT_EQ(gBegins, 2);
  EXPECT_EQ(gEnds, 1);
  EXPECT_EQ(r.gc->access.accessCount, 1);
}

// The general form's polygon modes, recorded through the point and line slots.
std::vector<std::string> gPrims;
const GlVertex *gBase;
std::string vertexName(const GlVertex *v) { return std::string(1, (char)('a' + (v - gBase))); }
void recordPoint(GlContext *, GlVertex *v) { gPrims.push_back("point " + vertexName(v)); }
void recordLine(GlContext *, GlVertex *a, GlVertex *b) {
  gPrims.push_back("line " + vertexName(a) + vertexName(b));
}
std::vector<GLfloat> gZ;
void recordPointZ(GlContext *, GlVertex *v) { gZ.push_back(v->window[2]); }

struct ModeCase {
  const char *name;
  GLubyte mode;
  GLubyte flags[3];
  std::vector<std::string> prims;
};

TEST(RenderTriangle, PolygonModesHonourEdgeFlags) {
  const ModeCase cases[] = {
      {"points", POLYGON_MODE_POINT, {1, 1, 1}, {"point a", "point b", "point c"}},
      {"points with b hidden", POLYGON_MODE_POINT, {1, 0, 1}, {"point a", "point c"}},
      {"lines", POLYGON_MODE_LINE, {1, 1, 1}, {"line ab", "line bc", "line ca"}},
      {"only b's edge", POLYGON_MODE_LINE, {0, 1, 0}, {"line bc"}},
      {"no edges", POLYGON_MODE_LINE, {0, 0, 0}, {}},
  };
  for (const ModeCase &c : cases) {
    SCOPED_TRACE(c.name);
    Raster r(kXRGB8888, 16, 16);
    r.setMode(MODE_RGBA);
    r.gc->procs.renderPoint = recordPoint;
    r.gc->procs.renderLine = recordLine;
    r.gc->picked.frontPolygonMode = r.gc->picked.backPolygonMode = c.mode;
    GlVertex v[3] = {makeVertex(1, 1, 9, 0, 0, 0), makeVertex(9, 1, 9, 0, 0, 0),
                     makeVertex(1, 9, 9, 0, 0, 0)};
    for (int k = 0; k < 3; k++) v[k].edgeFlag = c.flags[k];
    gBase = v;
    gPrims.clear();
    r.gc->vertices.provokingVertex = &v[2];
    __glRenderTriangle(r.gc, &v[0], &v[1], &v[2]);
    EXPECT_EQ(gPrims, c.prims);
    EXPECT_EQ(r.pixel(2, 2), 0u);
  }
}

TEST(RenderTriangle, CullingAndZeroArea) {
  Raster r(kXRGB8888, 16, 16);
  r.setMode(MODE_RGBA);
  r.gc->procs.renderPoint = recordPoint;
  GlVertex v[3] = {makeVertex(1, 1, 9, 0, 0, 0), makeVertex(9, 1, 9, 0, 0, 0),
                   makeVertex(1, 9, 9, 0, 0, 0)};
  gBase = v;
  r.gc->vertices.provokingVertex = &v[2];
  // Counter-clockwise in window coordinates: positive area, front face; culling the front face
  // draws nothing, culling the back face draws it.
  r.gc->picked.cullFaceIndex = 0;
  __glRenderTriangleFillFlat(r.gc, &v[0], &v[1], &v[2]);
  EXPECT_EQ(r.pixel(2, 2), 0u);
  r.gc->picked.cullFaceIndex = 1;
  __glRenderTriangleFillFlat(r.gc, &v[0], &v[1], &v[2]);
  EXPECT_NE(r.pixel(2, 2), 0u);
  r.setPixel(2, 2, 0);
  __glRenderTriangleFillFlat(r.gc, &v[0], &v[2], &v[1]);  // clockwise: back, culled
  EXPECT_EQ(r.pixel(2, 2), 0u);
  // Zero area: the point mode still draws the vertices, the fill draws nothing.
  GlVertex line[3] = {makeVertex(1, 1, 9, 0, 0, 0), makeVertex(5, 5, 9, 0, 0, 0),
                      makeVertex(9, 9, 9, 0, 0, 0)};
  gBase = line;
  gPrims.clear();
  r.gc->picked.cullFaceIndex = 2;
  r.gc->picked.frontPolygonMode = r.gc->picked.backPolygonMode = POLYGON_MODE_POINT;
  r.gc->vertices.provokingVertex = &line[2];
  __glRenderTriangle(r.gc, &line[0], &line[1], &line[2]);
  EXPECT_EQ(gPrims.size(), 3u);
}

TEST(RenderTriangle, PointOffsetOfADegenerateTriangleHasNoSlope) {
  // A factor with a zero-area triangle would divide by zero; the offset is the units term only,
  // held to the window's depth range, and the vertices get their depth back.
  Raster r(kXRGB8888, 16, 16);
  ASSERT_EQ(r.gc->limits.depthScale, 1.0f);
  r.setMode(MODE_RGBA | MODE_OFFSET_POINT);
  r.gc->buffers.depthBuffer.offsetUnit = 0.0625f;
  r.gc->polygonState.offsetFactor = 4.0f;
  r.gc->polygonState.offsetUnits = 3.0f;  // 0.1875
  r.gc->procs.renderPoint = recordPointZ;
  r.gc->picked.frontPolygonMode = r.gc->picked.backPolygonMode = POLYGON_MODE_POINT;
  GlVertex v[3] = {makeVertex(1, 1, 0, 0, 0, 0), makeVertex(5, 5, 0, 0, 0, 0),
                   makeVertex(9, 9, 0, 0, 0, 0)};
  for (int k = 0; k < 3; k++) v[k].window[2] = 0.4375f * (GLfloat)k;
  r.gc->vertices.provokingVertex = &v[2];
  gZ.clear();
  __glRenderTriangle(r.gc, &v[0], &v[1], &v[2]);
  ASSERT_EQ(gZ.size(), 3u);
  const GLfloat expected[3] = {0.1875f, 0.625f, 1.0f};  // 0.875 + 0.1875 held to 1
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(gZ[k], expected[k]);
    EXPECT_EQ(v[k].window[2], 0.4375f * (GLfloat)k);
  }
  // With area the factor adds the larger slope: z rises 1 per 16 pixels in x here.
  GlVertex t[3] = {makeVertex(0, 0, 0, 0, 0, 0), makeVertex(8, 0, 0, 0, 0, 0),
                   makeVertex(0, 8, 0, 0, 0, 0)};
  t[1].window[2] = 0.5f;
  r.gc->vertices.provokingVertex = &t[2];
  gZ.clear();
  __glRenderTriangle(r.gc, &t[0], &t[1], &t[2]);
  ASSERT_EQ(gZ.size(), 3u);
  EXPECT_FLOAT_EQ(gZ[0], 0.4375f);
  // Pushed toward the viewer past the near end, every vertex is held at 0.
  r.gc->polygonState.offsetUnits = -16.0f;
  gZ.clear();
  __glRenderTriangle(r.gc, &t[0], &t[1], &t[2]);
  ASSERT_EQ(gZ.size(), 3u);
  for (GLfloat z : gZ) EXPECT_EQ(z, 0.0f);
}

TEST(RenderTriangle, FlatTwoSidedBackFaceTakesTheProvokingBackColour) {
  Raster r(kXRGB8888, 16, 16);
  r.setMode(MODE_RGBA | MODE_TWOSIDED);
  GlVertex v[3] = {makeVertex(1, 1, 9, 0, 0, 0), makeVertex(1, 9, 9, 0, 0, 0),
                   makeVertex(9, 1, 9, 0, 0, 0)};  // clockwise: back
  GlVertex provoking = makeVertex(0, 0, 7, 0, 0, 0);
  provoking.backColor[1] = 200;
  r.gc->vertices.provokingVertex = &provoking;
  __glRenderTriangleFillFlat(r.gc, &v[0], &v[1], &v[2]);
  EXPECT_EQ(r.pixel(2, 2), 200u << 8);
  EXPECT_EQ(provoking.color, provoking.frontColor);
}

TEST(FillTriangle, SpanLongerThanTheSpanArraysIsCutToTheClipBox) {
  // A drawable is never wider than the longest span, but a triangle reaching far outside the
  // clip box on both sides must not overrun the span arrays.
  Raster r(kXRGB8888, 64, 8);
  r.setMode(MODE_RGBA, true);
  r.gc->viewportInside = GL_FALSE;
  GlVertex a = makeVertex(-3000, 0.5f, 5, 0, 0, 0), b = makeVertex(3000, 0.5f, 5, 0, 0, 0),
           c = makeVertex(0, 6.5f, 5, 0, 0, 0);
  r.gc->vertices.provokingVertex = &c;
  __glRenderTriangleFillFlat(r.gc, &a, &b, &c);
  for (GLint i = 0; i < 64; i++) EXPECT_EQ(r.pixel(i, 0), 5u << 16) << i;
}

}  // namespace

namespace {

#define GL(name) __GL_CALL(&__glGetCurrentContext()->dispatch, name)

// One glDrawArrays of three triangles on a drawable whose front surface locks: the call locks
// once for all its triangles and lets go before it returns; a call that fills nothing does not
// lock; a refused lock is asked for again by every triangle, and nothing is drawn.
TEST(RenderTriangle, ADrawArraysCallLocksOnceForAllItsTriangles) {
  struct Case {
    const char *name;
    GLfloat dx;  // where the triangles lie: 0 on the window, 100 past its right edge
    bool refuse;
    int locks, unlocks;
    bool drawn;
  } cases[] = {
      {"on the window", 0, false, 1, 1, true},
      {"all clipped away", 100, false, 0, 0, false},
      {"lock refused", 0, true, 3, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Drawn d(kXRGB8888, 16, 16);
    ASSERT_NE(d.gc, nullptr);
    DrawableSurface &front = d.set.surfaces[SURFACE_FRONT];
    front.lock = memLock;
    front.unlock = memUnlock;
    GL(Viewport)(0, 0, 16, 16);
    GL(MatrixMode)(GL_PROJECTION);
    GL(LoadIdentity)();
    GL(Ortho)(0, 16, 0, 16, -1, 1);
    GL(Color3f)(1, 1, 1);
    GLfloat v[9][2];
    for (int t = 0; t < 3; t++) {
      const GLfloat x = c.dx + 5.0f * (GLfloat)t;
      const GLfloat corners[3][2] = {{x + 0.5f, 1.5f}, {x + 4.5f, 1.5f}, {x + 0.5f, 9.5f}};
      memcpy(v[3 * t], corners, sizeof corners);
    }
    GL(VertexPointer)(2, GL_FLOAT, 0, v);
    GL(EnableClientState)(GL_VERTEX_ARRAY);
    GL(Finish)();
    d.controls[SURFACE_FRONT].refuseLock = c.refuse;
    callLog().clear();
    GL(DrawArrays)(GL_TRIANGLES, 0, 9);
    int locks = 0, unlocks = 0;
    for (const std::string &call : callLog()) {
      locks += call == "lock front";
      unlocks += call == "unlock front";
    }
    EXPECT_EQ(locks, c.locks);
    EXPECT_EQ(unlocks, c.unlocks);
    EXPECT_EQ(d.gc->access.accessCount, 0);
    EXPECT_EQ(d.gc->access.batchOpen, GL_FALSE);
    EXPECT_EQ(front.lockCount, 0);
    for (int t = 0; t < 3; t++) EXPECT_EQ(d.pixel(5 * t + 1, 2) != 0, c.drawn) << t;
  }
}

}  // namespace
