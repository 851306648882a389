// Line clipping: segments of GL_LINES, GL_LINE_STRIP and GL_LINE_LOOP drawn in GL_FEEDBACK and
// GL_SELECT modes and compared with the clipped segments that the OpenGL 1.1 rules give, computed
// in double precision; and the calls that reach the render-line procedure.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "feedback_fixture.h"
#include "raster/line_clip.h"
#include "vertex/clip_interp.h"
#include "vertex_fixture.h"

namespace {

typedef std::array<double, 4> Vec4;

// One vertex as drawn: object position (which is the clip and the eye position: every matrix is
// the identity) and colour.
struct LineVertex {
  Vec4 p;
  Vec4 color;
};

// A visible end of a clipped segment in feedback terms: window x, y, z and colour.
struct RefEnd {
  double x, y, z;
  Vec4 color;
};

const Vec4 kFrustumPlanes[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1},
                          {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};

double Dot(const Vec4 &plane, const Vec4 &p) {
  return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3] * p[3];
}

// The part of a-b inside every plane, as the parameter range [t0, t1] along a to b; the colours
// are interpolated with the positions, or all b's (the provoking vertex) when flat.
bool ClipRef(const LineVertex &a, const LineVertex &b, const std::vector<Vec4> &user, bool flat,
             RefEnd *ea, RefEnd *eb) {
  std::vector<Vec4> planes = user;
  planes.insert(planes.end(), std::begin(kFrustumPlanes), std::end(kFrustumPlanes));
  double t0 = 0, t1 = 1;
  for (const Vec4 &plane : planes) {
    double d0 = Dot(plane, a.p), d1 = Dot(plane, b.p);
    if (d0 < 0 && d1 < 0) return false;
    if (d0 < 0) t0 = std::max(t0, d0 / (d0 - d1));
    if (d1 < 0) t1 = std::min(t1, d0 / (d0 - d1));
  }
  if (t0 > t1) return false;
  auto at = [&](double t, RefEnd *e) {
    Vec4 p, c;
    for (int k = 0; k < 4; k++) {
      p[k] = a.p[k] + t * (b.p[k] - a.p[k]);
      c[k] = flat ? b.color[k] : a.color[k] + t * (b.color[k] - a.color[k]);
    }
    e->x = (p[0] / p[3] + 1) * 32;
    e->y = (p[1] / p[3] + 1) * 32;
    e->z = (p[2] / p[3] + 1) / 2;
    e->color = c;
  };
  at(t0, ea);
  at(t1, eb);
  return true;
}

// The segments of a primitive by vertex index, in drawing order.
std::vector<std::pair<size_t, size_t>> Segments(GLenum mode, size_t n) {
  std::vector<std::pair<size_t, size_t>> s;
  if (mode == GL_LINES) {
    for (size_t i = 0; i + 1 < n; i += 2) s.push_back({i, i + 1});
    return s;
  }
  for (size_t i = 0; i + 1 < n; i++) s.push_back({i, i + 1});
  if (mode == GL_LINE_LOOP && n > 1) s.push_back({n - 1, 0});
  return s;
}

// Window coordinates off the pixel grid are good to a few float steps near the window bias.
const double kTolerance = 2e-3;

const Vec4 kPalette[4] = {{1, 0, 0, 1}, {0, 0.5, 1, 0.5}, {0.25, 1, 0, 0.75}, {0.5, 0.25, 0.75, 0}};

struct LineCase {
  const char *name;
  GLenum mode;
  std::vector<Vec4> points;  // vertex i gets colour kPalette[i % 4]
  std::vector<Vec4> user;    // user clip planes 0, 1, ... (eye space)
};

// The feedback buffer of GL_3D_COLOR that the rules give: a reset token before the first segment
// drawn in a primitive (every segment of GL_LINES is one), a line token before the others.
Want Expected(const LineCase &c, bool flat) {
  std::vector<LineVertex> v;
  for (size_t i = 0; i < c.points.size(); i++) v.push_back({c.points[i], kPalette[i % 4]});
  Want w;
  bool started = false;
  for (auto [i, j] : Segments(c.mode, v.size())) {
    RefEnd ea, eb;
    if (!ClipRef(v[i], v[j], c.user, flat, &ea, &eb)) continue;
    w.tok(started ? GL_LINE_TOKEN : GL_LINE_RESET_TOKEN);
    started = c.mode != GL_LINES;
    for (const RefEnd &e : {ea, eb}) w.add({e.x, e.y, e.z, e.color[0], e.color[1], e.color[2], e.color[3]});
  }
  return w;
}

void Draw(const LineCase &c) {
  glBegin(c.mode);
  for (size_t i = 0; i < c.points.size(); i++) {
    const Vec4 &col = kPalette[i % 4];
    glColor4d(col[0], col[1], col[2], col[3]);
    glVertex4d(c.points[i][0], c.points[i][1], c.points[i][2], c.points[i][3]);
  }
  glEnd();
}

// The same primitive from vertex and colour arrays.
void DrawArrays(const LineCase &c) {
  std::vector<GLdouble> xyzw, rgba;
  for (size_t i = 0; i < c.points.size(); i++) {
    xyzw.insert(xyzw.end(), c.points[i].begin(), c.points[i].end());
    rgba.insert(rgba.end(), kPalette[i % 4].begin(), kPalette[i % 4].end());
  }
  glVertexPointer(4, GL_DOUBLE, 0, xyzw.data());
  glColorPointer(4, GL_DOUBLE, 0, rgba.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glDrawArrays(c.mode, 0, (GLsizei)c.points.size());
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
}

class LineClipFeedbackTest : public FeedbackTest {
 protected:
  void SetPlanes(const std::vector<Vec4> &user) {
    for (GLenum i = 0; i < 6; i++) {
      if (i < user.size()) {
        glClipPlane(GL_CLIP_PLANE0 + i, user[i].data());
        glEnable(GL_CLIP_PLANE0 + i);
      } else {
        glDisable(GL_CLIP_PLANE0 + i);
      }
    }
  }
};

TEST_F(LineClipFeedbackTest, SegmentsAreClippedByEveryPlane) {
  const LineCase cases[] = {
      {"inside", GL_LINES, {{-0.5, -0.5, 0, 1}, {0.5, 0.25, 0.5, 1}}, {}},
      {"left", GL_LINES, {{-3, 0.2, 0, 1}, {0.5, -0.5, 0.25, 1}}, {}},
      {"right", GL_LINES, {{0.25, 0.5, -0.5, 1}, {2, -0.5, 0, 1}}, {}},
      {"bottom", GL_LINES, {{0, -2, 0, 1}, {0.5, 0.5, 0, 1}}, {}},
      {"top", GL_LINES, {{-0.5, 0, 0.5, 1}, {0.25, 4, 0, 1}}, {}},
      {"near", GL_LINES, {{0.5, 0.5, -3, 1}, {-0.5, 0, 0.5, 1}}, {}},
      {"far", GL_LINES, {{0, 0, 0, 1}, {0.5, -0.5, 2.5, 1}}, {}},
      {"through left and right", GL_LINES, {{-2, -0.5, 0, 1}, {2, 0.5, 0.25, 1}}, {}},
      {"one end past left and bottom", GL_LINES, {{-3, -3, 0, 1}, {0.5, 0.25, 0, 1}}, {}},
      {"homogeneous w", GL_LINES, {{-3, 0, 0, 2}, {1, 0.5, 0.5, 1}}, {}},
      {"second end behind the eye", GL_LINES, {{0.25, 0.25, 0, 1}, {0.5, -0.25, 0.5, -1}}, {}},
      {"first end behind the eye", GL_LINES, {{-0.5, 0.25, 0.25, -2}, {0, -0.5, 0, 1}}, {}},
      {"outside one plane", GL_LINES, {{2, 0, 0, 1}, {3, 0.5, 0, 1}}, {}},
      {"outside two planes, past the corner", GL_LINES, {{-2, 0.5, 0, 1}, {0.5, 3, 0, 1}}, {}},
      {"user plane", GL_LINES, {{-0.5, 0, 0, 1}, {0.5, 0.5, 0.5, 1}}, {{1, 0, 0, 0.25}}},
      {"user plane and left", GL_LINES, {{-2, -0.5, 0, 1}, {0.5, 0.5, -0.5, 1}},
       {{0, -1, 0, 0.25}}},
      {"two user planes", GL_LINES, {{-0.5, -0.5, 0, 1}, {0.5, 0.5, 0, 1}},
       {{1, 0, 0, 0.25}, {-1, -1, 0, 0.5}}},
      {"outside a user plane", GL_LINES, {{0, 0, 0, 1}, {0.5, 0.5, 0, 1}}, {{-1, 0, 0, -0.1}}},
      {"lines: dropped, clipped, inside", GL_LINES,
       {{2, 0, 0, 1}, {3, 0, 0, 1}, {0, 0, 0, 1}, {0, 2, 0, 1}, {-0.5, 0, 0, 1}, {0, 0.5, 0, 1}},
       {}},
      {"strip through the right and left planes", GL_LINE_STRIP,
       {{0, 0, 0, 1}, {2, 0.5, 0, 1}, {0.5, -0.5, 0.5, 1}, {-3, -0.2, 0, 1}, {-4, 0.5, 0, 1}},
       {}},
      {"strip whose first segment is outside", GL_LINE_STRIP,
       {{2, 0, 0, 1}, {3, 0, 0, 1}, {0, 0, 0, 1}, {0.5, 0.5, 0, 1}}, {}},
      {"strip across a user plane", GL_LINE_STRIP,
       {{-0.5, -0.5, 0, 1}, {0.5, -0.25, 0, 1}, {0.25, 0.5, 0, 1}}, {{0, 1, 0, 0}}},
      {"loop closing across the left plane", GL_LINE_LOOP,
       {{-2, 0.5, 0, 1}, {0.5, 0.5, 0, 1}, {0, -0.5, 0.5, 1}}, {}},
      {"loop of two across the near plane", GL_LINE_LOOP,
       {{0, 0, -2, 1}, {0.5, 0.5, 0.5, 1}}, {}},
      {"loop across a user plane", GL_LINE_LOOP,
       {{-0.5, -0.5, 0, 1}, {0.5, -0.5, 0, 1}, {0.5, 0.5, 0, 1}, {-0.5, 0.5, 0, 1}},
       {{1, -1, 0, 0}}},
  };
  for (bool arrays : {false, true}) {
    for (GLenum shade : {GL_SMOOTH, GL_FLAT}) {
      glShadeModel(shade);
      for (const LineCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (shade == GL_FLAT ? ", flat" : ", smooth") +
                     (arrays ? ", arrays" : ""));
        SetPlanes(c.user);
        ExpectFeedback(GL_3D_COLOR, [&] { arrays ? DrawArrays(c) : Draw(c); },
                       Expected(c, shade == GL_FLAT), kTolerance);
      }
    }
  }
}

TEST_F(LineClipFeedbackTest, ClippedEndsKeepTheirClipW) {
  // (-3, 0, 0, 2) to (1, 0.5, 0.5, 1) is cut where x = -w, at t = 1/3: (-5/3, 1/6, 1/6, 5/3).
  std::vector<GLfloat> got;
  const GLint n = Feedback(GL_4D_COLOR_TEXTURE, 64, [] {
    glBegin(GL_LINES);
    glVertex4f(-3, 0, 0, 2);
    glVertex4f(1, 0.5f, 0.5f, 1);
    glEnd();
  }, &got);
  ASSERT_EQ(n, 1 + 2 * 12);
  EXPECT_EQ(got[0], (GLfloat)GL_LINE_RESET_TOKEN);
  // x, y, z and w of each end; colour and texture follow each.
  const double ndc = (1.0 / 6) / (5.0 / 3);
  const double want[2][4] = {{0, 32 + 32 * ndc, (1 + ndc) / 2, 5.0 / 3}, {64, 48, 0.75, 1}};
  for (int e = 0; e < 2; e++)
    for (int k = 0; k < 4; k++) EXPECT_NEAR(got[1 + 12 * e + k], want[e][k], kTolerance) << e << " " << k;
}

TEST_F(LineClipFeedbackTest, ClippedVerticesCarryTheirTextureCoordinates) {
  // Texturing is off, yet feedback lists texture coordinates: each vertex is given s = x, t = y,
  // r = 0.25, so every listed vertex, cut or not, must show s and t equal to its own position.
  auto vertex = [](GLfloat x, GLfloat y) {
    glTexCoord4f(x, y, 0.25f, 1);
    glVertex2f(x, y);
  };
  std::vector<GLfloat> got;
  const GLint n = Feedback(GL_3D_COLOR_TEXTURE, 256, [&] {
    glBegin(GL_LINES);
    vertex(-3, 0.5f);
    vertex(0.5f, -0.25f);
    glEnd();
    glBegin(GL_TRIANGLES);
    vertex(-3, 0);
    vertex(0.5f, -0.5f);
    vertex(0.5f, 0.5f);
    glEnd();
  }, &got);
  ASSERT_GT(n, 0);
  int vertices = 0;
  for (GLint k = 0; k < n;) {
    const GLfloat token = got[k];
    GLint count = token == (GLfloat)GL_POLYGON_TOKEN ? (GLint)got[k + 1] : 2;
    k += token == (GLfloat)GL_POLYGON_TOKEN ? 2 : 1;
    for (GLint i = 0; i < count; i++, k += 11, vertices++) {
      SCOPED_TRACE(vertices);
      EXPECT_NEAR(got[k + 7], got[k] / 32 - 1, kTolerance);
      EXPECT_NEAR(got[k + 8], got[k + 1] / 32 - 1, kTolerance);
      EXPECT_NEAR(got[k + 9], 0.25, 1e-6);
      EXPECT_NEAR(got[k + 10], 1, 1e-6);
    }
  }
  EXPECT_EQ(vertices, 2 + 2 * 3);  // the cut triangle is a quadrilateral: two triangles
}

// With lighting the colour of a line's end comes from its eye normal: a modelview that turns the
// normal must reach the lit colour of unclipped and clipped segments alike.
TEST_F(LineClipFeedbackTest, LitLinesUseTheEyeNormal) {
  // Light 0 shines along +z in eye space with white diffuse; the default material gives
  // 0.2 x 0.2 scene ambient + 0.8 x max(n . l, 0). A 60-degree turn about x puts the normal
  // (0, 0, 1) at (0, -sin 60, cos 60): n . l = 0.5. Points on the x axis do not move.
  const double lit = 0.04 + 0.8 * 0.5;
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glMatrixMode(GL_MODELVIEW);
  glRotatef(60, 1, 0, 0);
  glNormal3f(0, 0, 1);
  struct Case {
    const char *name;
    GLfloat x0, x1;
  };
  const Case cases[] = {{"inside", -0.5f, 0.5f}, {"clipped", -2.0f, 0.5f}};
  for (GLenum shade : {GL_SMOOTH, GL_FLAT}) {
    glShadeModel(shade);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (shade == GL_FLAT ? ", flat" : ", smooth"));
      Want want;
      want.tok(GL_LINE_RESET_TOKEN);
      want.add({(std::max(c.x0, -1.0f) + 1) * 32.0, 32, 0.5, lit, lit, lit, 1});
      want.add({(c.x1 + 1) * 32.0, 32, 0.5, lit, lit, lit, 1});
      ExpectFeedback(GL_3D_COLOR, [&] {
        glBegin(GL_LINES);
        glVertex3f(c.x0, 0, 0);
        glVertex3f(c.x1, 0, 0);
        glEnd();
      }, want);
    }
  }
}

TEST_F(LineClipFeedbackTest, SelectionHitsAtTheClippedDepths) {
  struct Case {
    const char *name;
    Vec4 a, b;
    std::vector<Vec4> user;
    bool hit;
    double zMin, zMax;  // window depths of the visible part
  };
  const Case cases[] = {
      {"cut at the near plane", {0, 0, -3, 1}, {0.5f, 0, 0.5f, 1}, {}, true, 0, 0.75},
      {"cut at the far plane", {0, 0, 0, 1}, {0.5f, 0.5f, 3, 1}, {}, true, 0.5, 1},
      {"cut at the left plane", {-3, 0, -1, 1}, {1, 0, 1, 1}, {}, true, 0.5, 1},
      {"cut at a user plane", {-0.5, 0, -0.5, 1}, {0.5, 0, 0.5, 1}, {{1, 0, 0, 0}}, true, 0.5, 0.75},
      {"outside", {2, 0, 0, 1}, {3, 0, 1, 1}, {}, false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetPlanes(c.user);
    std::vector<GLuint> got;
    GLint hits = Select(16, [&] {
      glInitNames();
      glPushName(9);
      glBegin(GL_LINES);
      glVertex4dv(c.a.data());
      glVertex4dv(c.b.data());
      glEnd();
    }, &got);
    if (!c.hit) {
      EXPECT_EQ(hits, 0);
      EXPECT_EQ(got[0], kWordSentinel);
      continue;
    }
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(got[0], 1u);
    // The depth words are window z scaled by nearly 2^32: a few float steps of z apart at most.
    EXPECT_NEAR((double)got[1], (double)DepthWord((float)c.zMin), 2048.0);
    EXPECT_NEAR((double)got[2], (double)DepthWord((float)c.zMax), 2048.0);
    EXPECT_EQ(got[3], 9u);
    EXPECT_EQ(got[4], kWordSentinel);
  }
}

class LineClipIndexTest : public LineClipFeedbackTest {
 protected:
  void SetUp() override {
    rgba = false;
    LineClipFeedbackTest::SetUp();
  }
};

TEST_F(LineClipIndexTest, ClippedEndsInterpolateTheIndex) {
  // (-3, 0) index 4 to (1, 0) index 12 is cut at x = -1, half way: index 8.
  for (GLenum shade : {GL_SMOOTH, GL_FLAT}) {
    SCOPED_TRACE(shade == GL_FLAT ? "flat" : "smooth");
    glShadeModel(shade);
    Want want;
    want.tok(GL_LINE_RESET_TOKEN);
    want.add({0, 32, 0.5, shade == GL_FLAT ? 12.0 : 8.0});
    want.add({64, 32, 0.5, 12});
    ExpectFeedback(GL_3D_COLOR, [] {
      glBegin(GL_LINES);
      glIndexi(4);
      glVertex2f(-3, 0);
      glIndexi(12);
      glVertex2f(1, 0);
      glEnd();
    }, want);
  }
}

// --- The calls that reach the render-line procedure -------------------------------------------

// What the render-line procedure saw of one call.
struct LineCall {
  const GlVertex *a, *b;
  GLfloat wa[3], wb[3];
  const GLfloat *colorA, *colorB;
  GLfloat eyeA[4];
};

// One completion request: vertex id and need mask.
struct Completion {
  int id;
  GLuint need;
  bool operator==(const Completion &o) const { return id == o.id && need == o.need; }
};

struct LineClipRecordTest : VertexFixture {
  static std::vector<LineCall> *lineCalls;
  static std::vector<Completion> *completions;
  std::vector<LineCall> seen;
  std::vector<Completion> completed;

  static void Render(GlContext *, GlVertex *a, GlVertex *b) {
    LineCall c{a, b, {}, {}, a->color, b->color, {}};
    std::copy(a->window, a->window + 3, c.wa);
    std::copy(b->window, b->window + 3, c.wb);
    std::copy(a->eye, a->eye + 4, c.eyeA);
    lineCalls->push_back(c);
  }
  static void Complete(GlContext *, GlVertex *v, GLuint need) {
    completions->push_back({VertexId(v), need});
    v->flags |= need;
  }

  void SetUp() override {
    VertexFixture::SetUp();
    lineCalls = &seen;
    completions = &completed;
    gc->procs.renderLine = Render;
    gc->procs.lineClipInterp = __glClipInterpRGBA;
    // As a context starts: every record shows its own front colour.
    for (GlVertex &v : gc->vertices.vertexBuffer) v.color = v.frontColor;
  }

  // Completion only records what it is asked for; the masks are those of a lit, textured state.
  void RecordCompletions() {
    for (int i = 1; i < 4; i++) gc->procs.completeVertex[i] = Complete;
    gc->vertices.vertexNeeds = VTX_TEXTURE;
    gc->vertices.frontNeeds = VTX_TEXTURE | VTX_EYE_NORMAL;
  }

  bool IsOriginal(const GlVertex *v) const {
    const GlVertex *buf = gc->vertices.vertexBuffer;
    return v >= buf && v < buf + VERTEX_BUFFER_RECORDS;
  }
  double DrawableX(GLfloat x) { return __glWindowToDrawableX(gc, x); }
  double DrawableY(GLfloat y) { return __glWindowToDrawableY(gc, y); }

  // One GL_LINES segment; vertex ids are x * 100 (see VertexFixture).
  void Segment(GLfloat x0, GLfloat y0, GLfloat x1, GLfloat y1) {
    seen.clear();
    completed.clear();
    glBegin(GL_LINES);
    glVertex2f(x0, y0);
    glVertex2f(x1, y1);
    glEnd();
  }
};

std::vector<LineCall> *LineClipRecordTest::lineCalls = nullptr;
std::vector<Completion> *LineClipRecordTest::completions = nullptr;

TEST_F(LineClipRecordTest, InsideSegmentsReachRenderLineWithTheirOwnRecords) {
  RecordCompletions();
  const GLuint color = VTX_TEXTURE | VTX_EYE_NORMAL | VTX_FRONT_COLOR;
  struct Case {
    const char *name;
    GlLineProc check;
    std::vector<Completion> want;
  };
  const Case cases[] = {
      {"smooth", __glClipCheckLineSmooth, {{-25, color}, {50, color}}},
      // A flat line takes its colour from the second vertex only.
      {"flat", __glClipCheckLineFlat, {{-25, VTX_TEXTURE}, {50, color}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gc->procs.clipLine = c.check;
    Segment(-0.25f, 0.5f, 0.5f, -0.5f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(IsOriginal(seen[0].a));
    EXPECT_TRUE(IsOriginal(seen[0].b));
    EXPECT_EQ(VertexId(seen[0].a), -25);
    EXPECT_EQ(VertexId(seen[0].b), 50);
    EXPECT_EQ(DrawableX(seen[0].wa[0]), 24.0);
    EXPECT_EQ(DrawableY(seen[0].wb[1]), 16.0);
    EXPECT_EQ(completed, c.want);
  }
}

TEST_F(LineClipRecordTest, OutsideOnePlaneNothingIsCompletedOrDrawn) {
  RecordCompletions();
  for (GlLineProc check : {__glClipCheckLineSmooth, __glClipCheckLineFlat}) {
    gc->procs.clipLine = check;
    Segment(-2.0f, 0.0f, -1.5f, 0.5f);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(completed.empty());
  }
}

TEST_F(LineClipRecordTest, ClippedEndsAreNewRecordsAtTheCut) {
  RecordCompletions();
  for (GLenum shade : {GL_SMOOTH, GL_FLAT}) {
    SCOPED_TRACE(shade == GL_FLAT ? "flat" : "smooth");
    gc->lightingState.shadeModel = shade;
    gc->procs.clipLine = shade == GL_FLAT ? __glClipCheckLineFlat : __glClipCheckLineSmooth;
    // (0.5, 0) to (3, 0.5): the second end is cut at x = 1, a fifth of the way: y = 0.1.
    Segment(0.5f, 0.0f, 3.0f, 0.5f);
    ASSERT_EQ(seen.size(), 1u);
    const LineCall &c = seen[0];
    ASSERT_TRUE(IsOriginal(c.a));
    EXPECT_EQ(VertexId(c.a), 50);
    EXPECT_FALSE(IsOriginal(c.b));
    EXPECT_NEAR(DrawableX(c.wb[0]), 64.0, 1e-3);
    EXPECT_NEAR(DrawableY(c.wb[1]), 32 + 0.1 * 32, 1e-3);
    // Both ends were completed for interpolation with the front needs and the projection.
    const std::vector<Completion> want = {{50, VTX_TEXTURE | VTX_EYE_NORMAL | VTX_PROJECTED},
                                          {300, VTX_TEXTURE | VTX_EYE_NORMAL | VTX_PROJECTED}};
    EXPECT_EQ(completed, want);
    // The second vertex as entered: the record after the first.
    const GlVertex *second = c.a + 1;
    ASSERT_EQ(VertexId(second), 300);
    // Flat: the new end is drawn in the entered second vertex's colour; smooth: in its own.
    EXPECT_EQ(c.colorB, shade == GL_FLAT ? second->frontColor : c.b->frontColor);
    EXPECT_EQ(c.colorA, c.a->frontColor);
    // Afterwards every record points at its own colour again.
    EXPECT_EQ(c.b->color, c.b->frontColor);
    EXPECT_EQ(second->color, second->frontColor);
  }
}

TEST_F(LineClipRecordTest, UserPlaneCutsCarryTheEyePosition) {
  const GLdouble plane[4] = {1, 0, 0, 0.25};  // x >= -0.25
  glClipPlane(GL_CLIP_PLANE0, plane);
  glEnable(GL_CLIP_PLANE0);
  Validate(gc);
  gc->vertices.vertexNeeds = gc->vertices.frontNeeds = VTX_EYE;
  gc->procs.clipLine = __glClipCheckLineSmooth;
  // (-0.75, 0) to (0.25, 0.5) is cut half way, at (-0.25, 0.25).
  Segment(-0.75f, 0.0f, 0.25f, 0.5f);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(IsOriginal(seen[0].a));
  EXPECT_NEAR(seen[0].eyeA[0], -0.25, 1e-6);
  EXPECT_NEAR(seen[0].eyeA[1], 0.25, 1e-6);
  EXPECT_NEAR(DrawableX(seen[0].wa[0]), 24.0, 1e-3);
  EXPECT_NEAR(DrawableY(seen[0].wa[1]), 40.0, 1e-3);
}

}  // namespace
