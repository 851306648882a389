// The polygon clipper against a double-precision Sutherland-Hodgman reference (positions and
// interpolated attributes), and the window-rectangle clipper over two visible rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/context.h"
#include "hw/drawable.h"
#include "vertex/clip.h"
#include "vertex/clip_interp.h"
#include "vertex/matrix.h"
#include "vertex/vertex.h"

namespace {

// One vertex as the reference sees it: clip position, eye position, RGBA, texture set 0.
struct RefVertex {
  double clip[4], eye[4], color[4], tex[4];
  // Flag of the edge that starts at this vertex and runs to the next one.
  int edge;
};

// The outline is closed implicitly: the last vertex joins the first.
typedef std::vector<RefVertex> RefPolygon;

// t = 0 gives the inside end and t = 1 the outside end. The edge flag stays unset, because it
// depends on the direction of the crossing; ClipRef fills it in.
RefVertex Lerp(const RefVertex &in, const RefVertex &out, double t) {
  RefVertex r;
  for (int k = 0; k < 4; k++) {
    r.clip[k] = in.clip[k] + t * (out.clip[k] - in.clip[k]);
    r.eye[k] = in.eye[k] + t * (out.eye[k] - in.eye[k]);
    r.color[k] = in.color[k] + t * (out.color[k] - in.color[k]);
    r.tex[k] = in.tex[k] + t * (out.tex[k] - in.tex[k]);
  }
  return r;
}

// Sutherland-Hodgman against a·p >= 0, where p is the clip or the eye position.
RefPolygon ClipRef(const RefPolygon &in, const double plane[4], bool eye) {
  RefPolygon out;
  auto dist = [&](const RefVertex &v) {
    const double *p = eye ? v.eye : v.clip;
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3] * p[3];
  };
  for (size_t i = 0; i < in.size(); i++) {
    // Each step handles the edge from prev to cur; for i = 0 of a triangle prev is vertex 2. An
    // empty polygon never enters the loop, so the modulo by its size is not reached.
    const RefVertex &prev = in[(i + in.size() - 1) % in.size()], &cur = in[i];
    double dp = dist(prev), dc = dist(cur);
    // A distance of exactly 0 counts as inside, here and in the test that keeps cur.
    if ((dc >= 0) != (dp >= 0)) {
      const RefVertex &inside = dc >= 0 ? cur : prev, &outside = dc >= 0 ? prev : cur;
      double di = dc >= 0 ? dc : dp, dout = dc >= 0 ? dp : dc;
      // di >= 0 and dout < 0, so the divisor is positive. Against the left plane x + w >= 0, the
      // edge from (0.5, -0.5) to (-2, 0) with w = 1 has di = 1.5 and dout = -1, so t = 0.6 and the
      // new vertex is (-1, -0.2).
      RefVertex v = Lerp(inside, outside, di / (di - dout));
      // On entering, the new vertex starts the rest of the edge from prev and inherits its flag.
      // On leaving, it starts the cut along the plane, which counts as a boundary edge.
      v.edge = dc >= 0 ? prev.edge : 1;
      out.push_back(v);
    }
    // Pushed after the crossing point, which lies before cur on the outline.
    if (dc >= 0) out.push_back(cur);
  }
  return out;
}

// Row p must describe the plane of bit CLIP_LEFT << p, since Codes and the reference loop both
// pair them by index. Row 0 is x + w >= 0, row 1 is w - x >= 0, and y and z follow in the same
// way.
const double kFrustum[6][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1},
                               {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};

// Values copied at the render call, so they outlast later changes to the vertices and their edge
// flags.
struct DrawnVertex {
  GLfloat window[3];
  GLfloat color[4];
  GLfloat tex[4];
  int edge;
};

// A zeroed context with just the state filled in that these tests rely on. Triangles that reach
// the render procedures are recorded in drawn instead of being rasterised.
struct ClipFixture : ::testing::Test {
  GlContext *gc = static_cast<GlContext *>(std::calloc(1, sizeof(GlContext)));
  GlVertex scratch[24];
  GLfloat planes[6][4] = {};
  // Record has the signature of a render procedure and gets no fixture pointer, so it finds the
  // running test's list through this static, which SetUp sets anew for each test.
  static std::vector<std::vector<DrawnVertex>> *triangles;
  std::vector<std::vector<DrawnVertex>> drawn;

  static void Record(GlContext *, GlVertex *a, GlVertex *b, GlVertex *c) {
    std::vector<DrawnVertex> t;
    for (GlVertex *v : {a, b, c}) {
      DrawnVertex d;
      memcpy(d.window, v->window, sizeof d.window);
      memcpy(d.color, v->frontColor, sizeof d.color);
      memcpy(d.tex, v->texture[0], sizeof d.tex);
      d.edge = v->edgeFlag;
      t.push_back(d);
    }
    triangles->push_back(t);
  }
  // Reports the requested parts as present without computing them; ToVertex has already filled in
  // the colours and texture coordinates.
  static void Complete(GlContext *, GlVertex *v, GLuint need) { v->flags |= need; }

  void SetUp() override {
    triangles = &drawn;
    memset(scratch, 0, sizeof scratch);
    gc->transform.clipScratch = scratch;
    gc->transform.eyeClipPlanes = planes;
    gc->limits.maxClipPlanes = 6;
    // A 64 x 64 viewport at the window bias 16.
    gc->transform.viewportXform = {32.0f, 48.0f, 32.0f, 48.0f, 0.5f, 0.5f};
    // Both render procedures lead to Record, so a triangle is captured whichever of them draws it.
    gc->procs.renderTriangle = Record;
    gc->procs.renderTriangleSaved = Record;
    gc->procs.polyClipInterp = __glClipInterpRGBATex;
    for (auto &p : gc->procs.completeVertex) p = Complete;
  }
  void TearDown() override { std::free(gc); }

  // Outcodes worked out independently in double precision: frustum bits from the clip position,
  // user plane bits from the eye position.
  static GLuint Codes(const RefVertex &r, GLuint userEnables, const GLfloat (*user)[4]) {
    GLuint codes = 0;
    for (int p = 0; p < 6; p++) {
      const double *f = kFrustum[p];
      if (f[0] * r.clip[0] + f[1] * r.clip[1] + f[2] * r.clip[2] + f[3] * r.clip[3] < 0) codes |= CLIP_LEFT << p;
    }
    for (int p = 0; p < 6; p++) {
      // The plane table may hold an equation for a plane that the case leaves disabled; such a
      // plane must not set a bit.
      if (!(userEnables & (1u << p))) continue;
      const GLfloat *u = user[p];
      if (u[0] * r.eye[0] + u[1] * r.eye[1] + u[2] * r.eye[2] + u[3] * r.eye[3] < 0) codes |= CLIP_USER0 << p;
    }
    return codes;
  }

  static void ToVertex(const RefVertex &r, GLuint codes, GlVertex *v) {
    memset(v, 0, sizeof *v);
    for (int k = 0; k < 4; k++) {
      v->clip[k] = (GLfloat)r.clip[k];
      v->eye[k] = (GLfloat)r.eye[k];
      v->frontColor[k] = (GLfloat)r.color[k];
      v->texture[0][k] = (GLfloat)r.tex[k];
    }
    // color points into the vertex itself, so a GlVertex copied elsewhere would still refer to the
    // original's colour.
    v->color = v->frontColor;
    v->edgeFlag = (GLubyte)r.edge;
    v->flags = codes | VTX_SIZE_4 | VTX_EYE;
  }
};
std::vector<std::vector<DrawnVertex>> *ClipFixture::triangles = nullptr;

// The eye position follows from the clip position by a fixed rule: x and y doubled, z = -3z - 1. A
// clip z of 0.9 thus gives an eye z of -3.7, beyond the plane z >= -3. Alpha is 1 and every edge
// is a boundary.
RefVertex V(double x, double y, double z, double w, double r, double g, double b, double s) {
  RefVertex v = {{x, y, z, w}, {x * 2, y * 2, -z * 3 - 1, 1}, {r, g, b, 1}, {s, 1 - s, 0, 1}, 1};
  return v;
}

// Sends each polygon through __glClipPolygon and the reference, then compares vertex by vertex in
// order, so the starting vertex and the winding have to agree as well as the shape.
TEST_F(ClipFixture, PolygonsMatchTheReferenceClipper) {
  struct Case {
    const char *name;
    RefPolygon polygon;
    GLuint userPlanes;  // enabled user planes: plane 0 is x + y <= 1.2 in eye space, plane 2 z >= -3
  } cases[] = {
      {"left plane only", {V(-2, 0, 0, 1, 1, 0, 0, 0), V(0.5, -0.5, 0, 1, 0, 1, 0, 1), V(0.5, 0.5, 0, 1, 0, 0, 1, 0.5)}, 0},
      {"left and near", {V(-1.8, 0, -1.5, 1, 1, 0, 0, 0), V(0.5, -0.5, 0.2, 1, 0, 1, 0, 1), V(0.4, 0.7, 0.3, 1, 0, 0, 1, 0.5)}, 0},
      {"four frustum planes", {V(-3, -3, 0, 1, 1, 0, 0, 0), V(3, -2.5, 0.5, 1, 0, 1, 0, 1), V(0, 3, -0.5, 1, 0, 0, 1, 0.5)}, 0},
      {"perspective w", {V(-1.5, 0.2, 0.5, 2, 1, 1, 0, 0), V(3, 0.1, 0.4, 2.5, 0, 1, 1, 1), V(0.2, 1.9, 0.1, 1.5, 1, 0, 1, 0.25)}, 0},
      {"quad across right and top", {V(0, 0, 0, 1, 1, 0, 0, 0), V(1.5, 0, 0, 1, 0, 1, 0, 1), V(1.5, 1.5, 0, 1, 0, 0, 1, 1), V(0, 1.5, 0, 1, 1, 1, 1, 0)}, 0},
      {"user plane", {V(0, 0, 0, 1, 1, 0, 0, 0), V(0.9, 0, 0, 1, 0, 1, 0, 1), V(0, 0.9, 0, 1, 0, 0, 1, 0.5)}, 1},
      {"user planes and frustum", {V(-1.5, 0, 0.2, 1, 1, 0, 0, 0), V(0.9, 0, 0.9, 1, 0, 1, 0, 1), V(0, 0.9, -0.9, 1, 0, 0, 1, 0.5)}, 5},
  };
  // Plane 0 reads -x - y + 1.2 >= 0 in eye space. The vertex (0.9, 0) has eye x = 1.8 and distance
  // -0.6, so it is cut off.
  planes[0][0] = -1, planes[0][1] = -1, planes[0][3] = 1.2f;
  planes[2][2] = 1, planes[2][3] = 3.0f;
  for (const Case &c : cases) {
    drawn.clear();
    GlVertex verts[4];
    GlVertex *list[4];
    GLuint orCodes = 0;
    for (size_t i = 0; i < c.polygon.size(); i++) {
      GLuint codes = Codes(c.polygon[i], c.userPlanes, planes);
      ToVertex(c.polygon[i], codes, &verts[i]);
      list[i] = &verts[i];
      orCodes |= codes;
    }
    // A case with no vertex outside any plane would not exercise the clipper.
    ASSERT_NE(orCodes, 0u) << c.name;
    __glClipPolygon(gc, list, (GLint)c.polygon.size(), orCodes);

    // User planes come first and the frustum second. The comparison goes by index, and the order
    // of the planes can change which vertex the result starts with.
    RefPolygon ref = c.polygon;
    for (int p = 0; p < 6; p++)
      if (c.userPlanes & (1u << p)) {
        double pl[4] = {planes[p][0], planes[p][1], planes[p][2], planes[p][3]};
        ref = ClipRef(ref, pl, true);
      }
    for (int p = 0; p < 6; p++)
      if (orCodes & (CLIP_LEFT << p)) ref = ClipRef(ref, kFrustum[p], false);
    // Has to precede the unsigned subtraction ref.size() - 2, and together with the count check it
    // guarantees that drawn[0] exists.
    ASSERT_GE(ref.size(), 3u) << c.name;
    // The fan P0 Pk Pk+1 gives back the polygon's vertex order.
    ASSERT_EQ(drawn.size(), ref.size() - 2) << c.name;
    // Five vertices are drawn as (0,1,2), (0,2,3), (0,3,4); the first two corners and then the
    // third of each triangle give back 0 to 4.
    std::vector<DrawnVertex> got = {drawn[0][0], drawn[0][1]};
    for (const auto &t : drawn) got.push_back(t[2]);
    for (size_t i = 0; i < ref.size(); i++) {
      const RefVertex &r = ref[i];
      // After the division by w, x = -1 lands at 16 and x = 1 at 80, the bounds checked without
      // tolerance below.
      double wx = r.clip[0] / r.clip[3] * 32 + 48, wy = r.clip[1] / r.clip[3] * 32 + 48;
      double wz = r.clip[2] / r.clip[3] * 0.5 + 0.5;
      EXPECT_NEAR(got[i].window[0], wx, 1e-3) << c.name << " vertex " << i;
      EXPECT_NEAR(got[i].window[1], wy, 1e-3) << c.name << " vertex " << i;
      EXPECT_NEAR(got[i].window[2], wz, 1e-5) << c.name << " vertex " << i;
      EXPECT_GE(got[i].window[0], 16.0f);
      EXPECT_LE(got[i].window[0], 80.0f);
      for (int k = 0; k < 4; k++) {
        // Attributes are interpolated linearly in clip space, so the reference values are compared
        // without a division by w.
        EXPECT_NEAR(got[i].color[k], r.color[k], 1e-5) << c.name << " vertex " << i << " colour " << k;
        EXPECT_NEAR(got[i].tex[k], r.tex[k], 1e-5) << c.name << " vertex " << i << " texture " << k;
      }
    }
    // Outer edges keep their flags (the cut along a plane is an edge), diagonals are hidden.
    for (size_t k = 0; k < drawn.size(); k++) {
      // Triangle k is (P0, Pk+1, Pk+2). Its middle edge is always on the outline, the edge leaving
      // P0 only in the first triangle, and the edge returning to P0 only in the last.
      EXPECT_EQ(drawn[k][0].edge, k == 0 ? ref[0].edge : 0) << c.name;
      EXPECT_EQ(drawn[k][1].edge, ref[k + 1].edge) << c.name;
      EXPECT_EQ(drawn[k][2].edge, k + 1 == drawn.size() ? ref[k + 2].edge : 0) << c.name;
    }
  }
}

// Polygons of which nothing may be drawn, not even one of the pieces.
TEST_F(ClipFixture, DroppedPolygons) {
  struct Case {
    const char *name;
    RefPolygon polygon;
    GLuint userPlanes;
  } cases[] = {
      // A concave outline that the left plane cuts into two pieces.
      {"concave, two pieces", {V(-2, -0.8, 0, 1, 0, 0, 0, 0), V(0.5, -0.8, 0, 1, 0, 0, 0, 0), V(-1.5, 0, 0, 1, 0, 0, 0, 0), V(0.5, 0.8, 0, 1, 0, 0, 0, 0), V(-2, 0.8, 0, 1, 0, 0, 0, 0)}, 0},
      // Wholly beyond the user plane (the quad path hands such polygons over): nothing is left.
      {"beyond the user plane", {V(0.7, 0.7, 0, 1, 0, 0, 0, 0), V(0.9, 0.6, 0, 1, 0, 0, 0, 0), V(0.6, 0.9, 0, 1, 0, 0, 0, 0)}, 1},
  };
  // Eye x and y are twice the clip values, so the limit of 2.4 means clip x + y <= 1.2. The second
  // case's vertices have sums of 1.4, 1.5 and 1.5, all outside.
  planes[0][0] = -1, planes[0][1] = -1, planes[0][3] = 2.4f;
  for (const Case &c : cases) {
    drawn.clear();
    GlVertex verts[5];
    GlVertex *list[5];
    GLuint orCodes = 0;
    for (size_t i = 0; i < c.polygon.size(); i++) {
      GLuint codes = Codes(c.polygon[i], c.userPlanes, planes);
      ToVertex(c.polygon[i], codes, &verts[i]);
      list[i] = &verts[i];
      orCodes |= codes;
    }
    __glClipPolygon(gc, list, (GLint)c.polygon.size(), orCodes | (c.userPlanes ? (GLuint)CLIP_USER0 : 0u));
    EXPECT_TRUE(drawn.empty()) << c.name;
  }
}

// Runs each interpolator on the same two ends and checks both the fields it must write and those
// it must leave alone.
TEST_F(ClipFixture, InterpolationVariantsWriteOnlyWhatTheyCarry) {
  GlVertex a = {}, b = {}, n;
  for (int k = 0; k < 4; k++) {
    a.clip[k] = 1.0f, b.clip[k] = 2.0f;
    a.frontColor[k] = 1.0f, a.backColor[k] = 4.0f, a.texture[0][k] = a.texture[1][k] = 8.0f;
  }
  a.frontColor[2] = 0.0f, b.frontColor[2] = 1.0f;  // red outside, blue inside
  a.frontColor[1] = 0.0f;
  a.eye[2] = -4.0f, b.eye[2] = -8.0f;
  a.fog = 0.25f, b.fog = 0.75f;
  struct Case {
    GlClipInterpProc proc;
    bool front, back, tex0, tex1, eyeZ;
    GLuint flags = 0;  // of both ends
    bool fog = false;
  } cases[] = {
      {__glClipInterpFlat, false, false, false, false, false},
      {__glClipInterpRGBA, true, false, false, false, false},
      {__glClipInterpRGBA2FogTex, true, true, true, false, true},
      {__glClipInterpCI2Tex2, true, true, true, true, false},
      // Ends with a fog factor and eye z (a board context under GL_NICEST): the new vertex gets
      // both, so that a primitive drawn in software fogs it per pixel from a fresh eye z.
      {__glClipInterpRGBAFog, true, false, false, false, true, VTX_FOG | VTX_EYE, true},
  };
  for (const Case &c : cases) {
    // Fills each float with 0x7F7F7F7F, about 3.4e38, which no expected value equals, so an
    // unwritten field is recognised.
    memset(&n, 0x7F, sizeof n);
    a.flags = b.flags = c.flags;
    // The factor is the weight of a, the outside end: clip gives 2 + 0.25 * (1 - 2) = 1.75, eye z
    // gives -8 + 0.25 * 4 = -7 and fog gives 0.75 - 0.125 = 0.625.
    c.proc(&n, &a, &b, 0.25f);
    EXPECT_EQ(n.fog == 0.625f, c.fog);
    EXPECT_EQ(n.clip[0], 1.75f);
    EXPECT_EQ(n.invW, 1.0f / 1.75f);
    // Exactly CLIP_ALL, also in the last row, where both ends carry VTX_FOG and VTX_EYE.
    EXPECT_EQ(n.flags, (GLuint)CLIP_ALL);
    EXPECT_EQ(n.frontColor[0] == 0.25f, c.front);
    // For the colour index variant just component 0 is checked.
    if (c.front && c.proc != __glClipInterpCI2Tex2) { EXPECT_EQ(n.frontColor[2], 0.75f); }
    EXPECT_EQ(n.backColor[0] == 1.0f, c.back);
    EXPECT_EQ(n.texture[0][0] == 2.0f, c.tex0);
    EXPECT_EQ(n.texture[1][0] == 2.0f, c.tex1);
    EXPECT_EQ(n.eye[2] == -7.0f, c.eyeZ);
  }
}

TEST_F(ClipFixture, TriangleOverTwoVisibleRectanglesIsDrawnOncePerRectangle) {
  // Two rectangles side by side, split at x = 30 (drawable coordinates), bias 16.
  RECT rects[2] = {{0, 0, 30, 64}, {30, 0, 64, 64}};
  // set and rects live on this test's stack; the context merely points at them.
  DrawableBufferSet set = {};
  set.visibleRectCount = 2;
  set.visibleRects = rects;
  gc->bufferSet = &set;
  gc->limits.windowBiasX = gc->limits.windowBiasY = 16;
  gc->limits.windowBiasXf = gc->limits.windowBiasYf = 16.0f;
  // Replaces the fixture's textured interpolator, as these vertices have colours only.
  gc->procs.polyClipInterp = __glClipInterpRGBA;

  GlVertex v[3] = {};
  // Less the bias, the triangle spans 4 to 54 in both directions, well within the 64 x 64 area, so
  // the common border is the one line that cuts it.
  const GLfloat pos[3][2] = {{20, 20}, {70, 30}, {40, 70}};
  for (int i = 0; i < 3; i++) {
    v[i].window[0] = pos[i][0], v[i].window[1] = pos[i][1], v[i].window[2] = 0.5f;
    v[i].clip[3] = 1.0f;
    v[i].frontColor[0] = (GLfloat)i;
    v[i].color = v[i].frontColor;
    v[i].edgeFlag = 1;
  }
  __glTriangleWindowClip(gc, &v[0], &v[1], &v[2]);
  ASSERT_FALSE(drawn.empty());
  // The count started at 0 in the zeroed context and has to be back there after the call.
  EXPECT_EQ(gc->access.accessCount, 0);

  // Each piece lies in one rectangle; the pieces' areas add up to the triangle's.
  auto area = [](const std::vector<DrawnVertex> &t) {
    return 0.5 * std::fabs((t[1].window[0] - t[0].window[0]) * (t[2].window[1] - t[0].window[1]) -
                           (t[2].window[0] - t[0].window[0]) * (t[1].window[1] - t[0].window[1]));
  };
  // Drawable x = 30 plus the bias is 46, and the cut lies half a pixel further, at 46.5. A float
  // holds that exactly, which lets the equality test below pick out the cut vertices.
  const double border = 30 + 16 + 0.5;
  double total = 0;
  std::vector<double> leftBorderY, rightBorderY;
  for (const auto &t : drawn) {
    bool left = true, right = true;
    for (const DrawnVertex &d : t) {
      // The small tolerance lets a vertex on the border count for both sides.
      left &= d.window[0] <= border + 1e-4;
      right &= d.window[0] >= border - 1e-4;
    }
    EXPECT_TRUE(left || right);
    for (const DrawnVertex &d : t)
      if (d.window[0] == (GLfloat)border) (left ? leftBorderY : rightBorderY).push_back(d.window[1]);
    total += area(t);
  }
  // The whole triangle has area 0.5 * (50 * 50 - 20 * 10) = 1150. A piece drawn twice would raise
  // the sum and a gap would lower it.
  EXPECT_NEAR(total, area({{{20, 20}}, {{70, 30}}, {{40, 70}}}), 1e-2);
  // The cut along the common border makes identical vertices on both sides.
  std::sort(leftBorderY.begin(), leftBorderY.end());
  std::sort(rightBorderY.begin(), rightBorderY.end());
  // Triangles of one piece share corners, so the same border vertex can be recorded several times.
  leftBorderY.erase(std::unique(leftBorderY.begin(), leftBorderY.end()), leftBorderY.end());
  rightBorderY.erase(std::unique(rightBorderY.begin(), rightBorderY.end()), rightBorderY.end());
  EXPECT_EQ(leftBorderY, rightBorderY);
  // The border crosses two edges, at y = 25.3 and about 61.33; the edge from (20, 20) to (40, 70)
  // ends before it.
  EXPECT_EQ(leftBorderY.size(), 2u);
}

}  // namespace
