// Feedback and selection through a context built and made current as the window-system layer does:
// primitives drawn with glBegin/glEnd in GL_FEEDBACK and GL_SELECT render modes, compared with the
// values the OpenGL 1.1 rules give for a 64 x 64 viewport with identity matrices (object
// coordinates are normalized device coordinates: window x = (x + 1) * 32, y = (y + 1) * 32,
// z = (z + 1) / 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/thread.h"
#include "feedback_fixture.h"
#include "vertex/feedback.h"

namespace {

// The argument order fixes the winding, so callers that pass b and c swapped get the same triangle
// facing the other way.
void Triangle(const GLfloat a[3], const GLfloat b[3], const GLfloat c[3]) {
  glBegin(GL_TRIANGLES);
  glVertex3fv(a);
  glVertex3fv(b);
  glVertex3fv(c);
  glEnd();
}

// Every vertex has the same z, so a selection record of this triangle alone has equal minimum and
// maximum depths. In window space a, b, c run counterclockwise, which is front-facing until
// glFrontFace says otherwise.
void FlatTriangle(GLfloat z) {
  const GLfloat a[3] = {-0.5f, -0.5f, z}, b[3] = {0.5f, -0.5f, z}, c[3] = {0.0f, 0.5f, z};
  Triangle(a, b, c);
}

// The triangles of a run of GL_POLYGON_TOKEN records: their summed signed window area and the
// distinct window vertices; false when anything else is in the buffer.
bool ParseTriangles(const std::vector<GLfloat> &buf, GLint n, double *area,
                    std::set<std::pair<long, long>> *vertices, int *triangles) {
  *area = 0;
  *triangles = 0;
  // The loop has no step of its own: k advances by one whole record at the end of the body, so n
  // must be an exact sum of records to reach the return of true.
  for (GLint k = 0; k < n;) {
    // A GL_2D triangle takes 8 floats: the token, the count 3 and three x, y pairs. The length
    // test stands before the count is read, so a record cut short at n is refused rather than read
    // past.
    if (buf[k] != (GLfloat)GL_POLYGON_TOKEN || k + 8 > n || buf[k + 1] != 3.0f) return false;
    const GLfloat *p = &buf[k + 2];
    *area += 0.5 * ((p[2] - p[0]) * (p[5] - p[1]) - (p[4] - p[0]) * (p[3] - p[1]));
    // Coordinates are rounded to eighths of a pixel, so a corner shared by two triangles becomes
    // one set entry despite float noise: 48.00001 and 48 both give 384.
    for (int i = 0; i < 3; i++) vertices->insert({std::lround(p[2 * i] * 8), std::lround(p[2 * i + 1] * 8)});
    ++*triangles;
    k += 8;
  }
  return true;
}

// One point is drawn in each of the five feedback types, so that the expected lists differ only in
// which values follow x and y.
TEST_F(FeedbackTest, EveryTypeWritesItsVertexLayout) {
  // Object (1, -0.5, 1, 2): normalized (0.5, -0.25, 0.5), window (48, 24, 0.75), clip w 2.
  auto draw = [] {
    // Colour and texture coordinates are current state and must be set before the vertex that
    // picks them up.
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    glTexCoord4f(0.125f, 0.25f, 0.5f, 1.0f);
    glBegin(GL_POINTS);
    glVertex4f(1.0f, -0.5f, 1.0f, 2.0f);
    glEnd();
  };
  struct Case {
    GLenum type;
    std::vector<double> values;
  };
  // Only GL_4D_COLOR_TEXTURE carries w, placed between z and the colour. The x, y and z values are
  // window coordinates in every type, already divided by w.
  const Case cases[] = {
      {GL_2D, {48, 24}},
      {GL_3D, {48, 24, 0.75}},
      {GL_3D_COLOR, {48, 24, 0.75, 0.25, 0.5, 0.75, 1}},
      {GL_3D_COLOR_TEXTURE, {48, 24, 0.75, 0.25, 0.5, 0.75, 1, 0.125, 0.25, 0.5, 1}},
      {GL_4D_COLOR_TEXTURE, {48, 24, 0.75, 2, 0.25, 0.5, 0.75, 1, 0.125, 0.25, 0.5, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Want want;
    want.tok(GL_POINT_TOKEN).v.insert(want.v.end(), c.values.begin(), c.values.end());
    ExpectFeedback(c.type, draw, want);
  }
}

// A clipped point leaves no token behind, so the buffer holds just the record of the middle point:
// token, 32, 32.
TEST_F(FeedbackTest, PointsOutsideTheViewVolumeWriteNothing) {
  Want want;
  want.tok(GL_POINT_TOKEN).xy(0, 0);
  ExpectFeedback(GL_2D, [] {
    glBegin(GL_POINTS);
    // x = 1.5 lies beyond the right plane; the third point has x and y in range but z = -1.5 in
    // front of the near plane, so side and depth clipping are both covered.
    glVertex2f(1.5f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, -1.5f);
    glEnd();
  }, want);
}

TEST_F(FeedbackTest, LineStripsStartWithAResetToken) {
  const GLfloat q[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
  // Draws n consecutive corners of q from index first as one strip, so two calls give two strips
  // with no segment between them.
  auto strip = [&](int first, int n) {
    glBegin(GL_LINE_STRIP);
    for (int i = first; i < first + n; i++) glVertex2fv(q[i]);
    glEnd();
  };
  auto xy = [&](Want &w, int i) { w.xy(q[i][0], q[i][1]); };
  struct Case {
    const char *name;
    std::function<void()> draw;
    Want want;
  };
  // The expected values are filled in below by index, so the order of these entries matters. The
  // single vertex makes no segment, and its expected buffer stays empty.
  Case cases[] = {
      {"one strip", [&] { strip(0, 4); }, {}},
      {"two strips", [&] { strip(0, 2), strip(2, 2); }, {}},
      {"one vertex", [&] { strip(0, 1); }, {}},
  };
  // Each segment writes both its ends, so inner vertices of the strip appear twice: three segments
  // of 1 + 2 + 2 floats make 15.
  Want &one = cases[0].want;
  one.tok(GL_LINE_RESET_TOKEN), xy(one, 0), xy(one, 1);
  one.tok(GL_LINE_TOKEN), xy(one, 1), xy(one, 2);
  one.tok(GL_LINE_TOKEN), xy(one, 2), xy(one, 3);
  // The second glBegin starts a new strip, so its first segment carries the reset token again
  // instead of GL_LINE_TOKEN.
  Want &two = cases[1].want;
  two.tok(GL_LINE_RESET_TOKEN), xy(two, 0), xy(two, 1);
  two.tok(GL_LINE_RESET_TOKEN), xy(two, 2), xy(two, 3);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFeedback(GL_2D, c.draw, c.want);
  }
}

TEST_F(FeedbackTest, ShadeModelChoosesTheColoursOfLinesAndTriangles) {
  const GLfloat red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
  auto line = [&] {
    glBegin(GL_LINE_STRIP);
    glColor4fv(red);
    glVertex2f(-0.5f, 0.0f);
    glColor4fv(green);
    glVertex2f(0.5f, 0.0f);
    glEnd();
  };
  auto triangle = [&] {
    glBegin(GL_TRIANGLES);
    glColor4fv(red);
    glVertex2f(-0.5f, -0.5f);
    glColor4fv(green);
    glVertex2f(0.5f, -0.5f);
    glColor4fv(blue);
    glVertex2f(0.0f, 0.5f);
    glEnd();
  };
  // Appends one GL_3D_COLOR vertex; the fixed 0.5 is the window z of the object z 0 that
  // glVertex2f supplies.
  auto vtx = [](Want &w, double x, double y, const GLfloat *c) {
    w.xy(x, y).add({0.5, c[0], c[1], c[2], c[3]});
  };
  for (GLenum shade : {GL_SMOOTH, GL_FLAT}) {
    SCOPED_TRACE(shade == GL_FLAT ? "flat" : "smooth");
    glShadeModel(shade);
    const bool flat = shade == GL_FLAT;
    Want wl;
    wl.tok(GL_LINE_RESET_TOKEN);
    vtx(wl, -0.5, 0, flat ? green : red);  // the second vertex provokes
    vtx(wl, 0.5, 0, green);
    ExpectFeedback(GL_3D_COLOR, line, wl);
    // The triangle is listed as given; flat shading gives all three the third's colour.
    Want wt;
    // A polygon record has a vertex count after its token, unlike point and line records.
    wt.tok(GL_POLYGON_TOKEN).add({3});
    vtx(wt, -0.5, -0.5, flat ? blue : red);
    vtx(wt, 0.5, -0.5, flat ? blue : green);
    vtx(wt, 0, 0.5, blue);
    ExpectFeedback(GL_3D_COLOR, triangle, wt);
  }
}

// Every triangle of every polygon primitive lists its vertices in the order the application gave
// them (strips swap the older two of every second triangle to keep the orientation), in every
// feedback type and whether the vertices come one by one or from arrays.
TEST_F(FeedbackTest, TrianglesListTheirVerticesInTheGivenOrder) {
  // Eight vertices fill two quads or six strip triangles exactly, while GL_TRIANGLES uses six and
  // must drop the incomplete last group.
  const int kCount = 8;
  GLfloat xy[2 * kCount];
  // The points zigzag so that neighbouring triples enclose an area and each index has its own
  // place. Vertex i lies at window x = 4 + 8i and y = 16 + i when even, 48 + i when odd: vertex 1
  // is at (12, 49).
  for (int i = 0; i < kCount; i++) {
    xy[2 * i] = -0.875f + 0.25f * (GLfloat)i;
    xy[2 * i + 1] = (i & 1 ? 0.5f : -0.5f) + 0.03125f * (GLfloat)i;
  }
  using Tris = std::vector<std::vector<int>>;
  // Each inner list holds vertex indices in written order. Quads split along the diagonal from
  // their second to their fourth vertex, so 0 1 2 3 gives 0 1 3 and 1 2 3.
  struct Case {
    GLenum mode;
    Tris want;
  } cases[] = {
      {GL_TRIANGLES, {{0, 1, 2}, {3, 4, 5}}},
      {GL_TRIANGLE_STRIP, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5}, {4, 5, 6}, {6, 5, 7}}},
      {GL_TRIANGLE_FAN, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 7}}},
      {GL_QUADS, {{0, 1, 3}, {1, 2, 3}, {4, 5, 7}, {5, 6, 7}}},
      {GL_QUAD_STRIP, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5}, {4, 5, 6}, {6, 5, 7}}},
      {GL_POLYGON, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 7}}},
  };
  // The stride counts floats per vertex: position, then four for colour and four for texture
  // coordinates, for example 3 + 4 + 4 = 11.
  struct Type {
    GLenum type;
    int stride;
  } types[] = {{GL_2D, 2}, {GL_3D, 3}, {GL_3D_COLOR, 7}, {GL_3D_COLOR_TEXTURE, 11},
               {GL_4D_COLOR_TEXTURE, 12}};
  const GLushort elements[kCount] = {0, 1, 2, 3, 4, 5, 6, 7};
  enum Path { IMMEDIATE, DRAW_ARRAYS, DRAW_ELEMENTS, ARRAY_ELEMENT };
  // The array is set up once for the three paths that read it; the immediate path passes the same
  // coordinates by hand, so all four must give the same result.
  glVertexPointer(2, GL_FLOAT, 0, xy);
  glEnableClientState(GL_VERTEX_ARRAY);
  for (const Case &c : cases) {
    for (const Type &t : types) {
      for (Path path : {IMMEDIATE, DRAW_ARRAYS, DRAW_ELEMENTS, ARRAY_ELEMENT}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " type " << t.type << " path " << path);
        auto draw = [&] {
          switch (path) {
            case IMMEDIATE:
              glBegin(c.mode);
              for (int i = 0; i < kCount; i++) glVertex2fv(&xy[2 * i]);
              glEnd();
              break;
            case DRAW_ARRAYS:
              glDrawArrays(c.mode, 0, kCount);
              break;
            case DRAW_ELEMENTS:
              glDrawElements(c.mode, kCount, GL_UNSIGNED_SHORT, elements);
              break;
            case ARRAY_ELEMENT:
              glBegin(c.mode);
              for (int i = 0; i < kCount; i++) glArrayElement(i);
              glEnd();
              break;
          }
        };
        std::vector<GLfloat> buf;
        // 1024 floats are ample: the longest output is six triangles of 2 + 3 * 12 = 38 floats,
        // 228 in all.
        GLint n = Feedback(t.type, 1024, draw, &buf);
        Tris got;
        for (GLint k = 0; k < n;) {
          ASSERT_EQ(buf[k], (GLfloat)GL_POLYGON_TOKEN) << k;
          ASSERT_EQ(buf[k + 1], 3.0f) << k;
          std::vector<int> tri;
          for (int v = 0; v < 3; v++) {
            const GLfloat *p = &buf[k + 2 + v * t.stride];
            // Vertices are traced back to their index by window position. One that matches no
            // input stays -1 and makes the comparison below fail.
            int found = -1;
            for (int i = 0; i < kCount; i++)
              if (std::fabs(p[0] - (xy[2 * i] + 1) * 32) < 1e-3 && std::fabs(p[1] - (xy[2 * i + 1] + 1) * 32) < 1e-3)
                found = i;
            tri.push_back(found);
          }
          got.push_back(tri);
          // Steps over the token, the count and three vertices: 8 floats for GL_2D, 38 for
          // GL_4D_COLOR_TEXTURE.
          k += 2 + 3 * t.stride;
        }
        // The index lists are compared in order, so a triangle that covers the right corners but
        // starts at another vertex still fails.
        EXPECT_EQ(got, c.want);
      }
    }
  }
  glDisableClientState(GL_VERTEX_ARRAY);
}

TEST_F(FeedbackTest, PolygonModesAndEdgeFlags) {
  // The triangle a b c reaches the triangle procedure as given; vertex v's edge flag belongs to
  // the edge that starts at v.
  const GLfloat a[2] = {-0.5f, -0.5f}, b[2] = {0.5f, -0.5f}, c[2] = {0.0f, 0.5f};
  // Returns the drawing function for one set of flags. The flags are captured by value because
  // they are parameters of this outer lambda and are gone once it returns; the corners live as
  // long as the test.
  auto draw = [&](GLboolean ea, GLboolean eb, GLboolean ec) {
    return [&, ea, eb, ec] {
      glBegin(GL_TRIANGLES);
      glEdgeFlag(ea);
      glVertex2fv(a);
      glEdgeFlag(eb);
      glVertex2fv(b);
      glEdgeFlag(ec);
      glVertex2fv(c);
      glEnd();
      // The edge flag is current state that outlives glEnd, so it is set back to its default
      // before the next drawing.
      glEdgeFlag(GL_TRUE);
    };
  };
  auto P = [](Want &w, const GLfloat *p) { w.xy(p[0], p[1]); };
  struct Case {
    const char *name;
    GLenum mode;
    GLboolean ea, eb, ec;
    Want want;
  };
  // As with the indexed tables above, the code below fills in the wants by position. Entry 4, with
  // no edge flagged, keeps an empty want: no edge means no token at all.
  Case cases[] = {
      {"fill", GL_FILL, 1, 1, 1, {}},
      {"fill ignores edge flags", GL_FILL, 0, 0, 0, {}},
      {"line", GL_LINE, 1, 1, 1, {}},
      {"line without a-b", GL_LINE, 0, 1, 1, {}},
      {"line without any edge", GL_LINE, 0, 0, 0, {}},
      {"point", GL_POINT, 1, 1, 1, {}},
      {"point without b", GL_POINT, 1, 0, 1, {}},
  };
  for (int i : {0, 1}) {
    Want &w = cases[i].want;
    w.tok(GL_POLYGON_TOKEN).add({3}), P(w, a), P(w, b), P(w, c);
  }
  {
    Want &w = cases[2].want;
    w.tok(GL_LINE_RESET_TOKEN), P(w, a), P(w, b);
    w.tok(GL_LINE_TOKEN), P(w, b), P(w, c);
    w.tok(GL_LINE_TOKEN), P(w, c), P(w, a);
  }
  {
    // With a-b hidden, the reset token moves to the first edge that is really drawn, b-c.
    Want &w = cases[3].want;
    w.tok(GL_LINE_RESET_TOKEN), P(w, b), P(w, c);
    w.tok(GL_LINE_TOKEN), P(w, c), P(w, a);
  }
  {
    Want &w = cases[5].want;
    w.tok(GL_POINT_TOKEN), P(w, a), w.tok(GL_POINT_TOKEN), P(w, b), w.tok(GL_POINT_TOKEN), P(w, c);
    // In point mode a vertex is drawn only when its own edge flag is set, so clearing b's flag
    // removes just the middle point.
    Want &v = cases[6].want;
    v.tok(GL_POINT_TOKEN), P(v, a), v.tok(GL_POINT_TOKEN), P(v, c);
  }
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    glPolygonMode(GL_FRONT_AND_BACK, k.mode);
    ExpectFeedback(GL_2D, draw(k.ea, k.eb, k.ec), k.want);
  }
}

TEST_F(FeedbackTest, CullingAndTheBackPolygonMode) {
  const GLfloat a[3] = {-0.5f, -0.5f, 0}, b[3] = {0.5f, -0.5f, 0}, c[3] = {0.0f, 0.5f, 0};
  auto ccw = [&] { Triangle(a, b, c); };
  // Swapping the last two vertices reverses the winding while a stays first, so the expected
  // records also start at a.
  auto cw = [&] { Triangle(a, c, b); };
  Want ccwFill, cwFill, cwLines;
  ccwFill.tok(GL_POLYGON_TOKEN).add({3}).xy(-0.5, -0.5).xy(0.5, -0.5).xy(0, 0.5);
  cwFill.tok(GL_POLYGON_TOKEN).add({3}).xy(-0.5, -0.5).xy(0, 0.5).xy(0.5, -0.5);
  cwLines.tok(GL_LINE_RESET_TOKEN).xy(-0.5, -0.5).xy(0, 0.5);
  cwLines.tok(GL_LINE_TOKEN).xy(0, 0.5).xy(0.5, -0.5);
  cwLines.tok(GL_LINE_TOKEN).xy(0.5, -0.5).xy(-0.5, -0.5);

  // The face selected for culling must write nothing, while the other winding still writes its
  // full record.
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  ExpectFeedback(GL_2D, ccw, ccwFill);
  ExpectFeedback(GL_2D, cw, Want{});
  glCullFace(GL_FRONT);
  ExpectFeedback(GL_2D, ccw, Want{});
  ExpectFeedback(GL_2D, cw, cwFill);
  glCullFace(GL_FRONT_AND_BACK);
  ExpectFeedback(GL_2D, ccw, Want{});
  ExpectFeedback(GL_2D, cw, Want{});
  // Culling has to be off again here, since GL_FRONT_AND_BACK would discard both triangles before
  // the polygon mode could show.
  glDisable(GL_CULL_FACE);
  // Only the back mode changes: the clockwise triangle becomes an outline and the counterclockwise
  // one stays filled.
  glPolygonMode(GL_BACK, GL_LINE);
  ExpectFeedback(GL_2D, cw, cwLines);
  ExpectFeedback(GL_2D, ccw, ccwFill);
  // Reversing the front-face rule makes the clockwise triangle front-facing, so it takes the front
  // mode, which is still GL_FILL.
  glFrontFace(GL_CW);
  ExpectFeedback(GL_2D, cw, cwFill);
}

TEST_F(FeedbackTest, PolygonsAndClippedPolygonsCoverTheirWindowArea) {
  // An area of 0 marks a case whose expected area is computed from the window outline instead of
  // being given.
  struct Case {
    const char *name;
    std::vector<std::pair<float, float>> in;
    std::vector<std::pair<double, double>> window;  // the corners of what remains
    double area;
  };
  const Case cases[] = {
      {"pentagon",
       {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.75f, 0.25f}, {0.0f, 0.75f}, {-0.75f, 0.25f}},
       {{16, 16}, {48, 16}, {56, 40}, {32, 56}, {8, 40}},
       0},
      // Cut by x = 1 and y = 1: two corners of 0.125 each come off an area of 2.
      {"clipped triangle",
       {{-0.5f, -0.5f}, {1.5f, -0.5f}, {-0.5f, 1.5f}},
       {{16, 16}, {64, 16}, {64, 32}, {32, 64}, {16, 64}},
       1.75 * 32 * 32},
      {"clipped quad",
       {{-2.0f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-2.0f, 0.5f}},
       {{0, 16}, {48, 16}, {48, 48}, {0, 48}},
       1.5 * 32 * 32},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    double wantArea = c.area;
    if (wantArea == 0) {  // shoelace of the unclipped outline
      for (size_t i = 0; i < c.window.size(); i++) {
        // The index wraps so that the last corner joins the first and closes the outline. The
        // pentagon's terms add up to 1344 square pixels.
        const auto &p = c.window[i], &q = c.window[(i + 1) % c.window.size()];
        wantArea += 0.5 * (p.first * q.second - q.first * p.second);
      }
    }
    std::vector<GLfloat> got;
    GLint n = Feedback(GL_2D, 256, [&] {
      // Four corners are sent as a quad and all other counts as a polygon, so the three-cornered
      // case goes through GL_POLYGON.
      glBegin(c.in.size() == 4 ? GL_QUADS : GL_POLYGON);
      for (const auto &p : c.in) glVertex2f(p.first, p.second);
      glEnd();
    }, &got);
    double area;
    int triangles;
    std::set<std::pair<long, long>> vertices;
    ASSERT_TRUE(ParseTriangles(got, n, &area, &vertices, &triangles));
    // A convex outline of n corners splits into n - 2 triangles: the clipped triangle has five
    // corners left and so gives three.
    EXPECT_EQ(triangles, (int)c.window.size() - 2);
    // The areas are signed, so a piece written with reversed orientation would subtract from the
    // sum and be noticed here.
    EXPECT_NEAR(area, wantArea, 1e-2);
    std::set<std::pair<long, long>> want;
    for (const auto &p : c.window) want.insert({std::lround(p.first * 8), std::lround(p.second * 8)});
    // The area alone could miss a wrong corner, so the distinct vertices must also be exactly the
    // expected ones.
    EXPECT_EQ(vertices, want);
  }
}

TEST_F(FeedbackTest, APolygonOutlineHidesItsDiagonals) {
  const GLfloat p[5][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.75f, 0.25f}, {0.0f, 0.75f}, {-0.75f, 0.25f}};
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  std::vector<GLfloat> got;
  GLint n = Feedback(GL_2D, 256, [&] {
    glBegin(GL_POLYGON);
    for (const auto &v : p) glVertex2fv(v);
    glEnd();
  }, &got);
  auto key = [](GLfloat x, GLfloat y) { return std::make_pair(std::lround(x * 8), std::lround(y * 8)); };
  // An edge is held as the set of its two ends, so neither the direction nor the order in which
  // the edges are written matters.
  std::set<std::set<std::pair<long, long>>> edges, want;
  // A GL_2D line record is five floats: a token and two x, y pairs.
  ASSERT_EQ(n % 5, 0);
  for (GLint k = 0; k < n; k += 5) {
    ASSERT_TRUE(got[k] == (GLfloat)GL_LINE_TOKEN || got[k] == (GLfloat)GL_LINE_RESET_TOKEN);
    edges.insert({key(got[k + 1], got[k + 2]), key(got[k + 3], got[k + 4])});
  }
  for (int i = 0; i < 5; i++) {
    const GLfloat *a = p[i], *b = p[(i + 1) % 5];
    want.insert({key((a[0] + 1) * 32, (a[1] + 1) * 32), key((b[0] + 1) * 32, (b[1] + 1) * 32)});
  }
  // The set would hide an edge written twice, so the length is checked as well: five edges of five
  // floats. Drawing the two inner diagonals too would give 35.
  EXPECT_EQ(n, 25);
  EXPECT_EQ(edges, want);
}

TEST_F(FeedbackTest, PassThroughOnlyInFeedbackMode) {
  Want want;
  // Each pass-through is a token and its value, placed among the primitives in call order.
  want.tok(GL_PASS_THROUGH_TOKEN).add({2.5}).tok(GL_POINT_TOKEN).xy(0, 0).tok(GL_PASS_THROUGH_TOKEN).add({-1});
  ExpectFeedback(GL_2D, [] {
    glPassThrough(2.5f);
    glBegin(GL_POINTS);
    glVertex2f(0, 0);
    glEnd();
    glPassThrough(-1.0f);
  }, want);

  glPassThrough(1.0f);  // GL_RENDER: nothing, no error
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  std::vector<GLuint> words;
  // No hit is reported and no word is written: selection ignores the command without an error.
  EXPECT_EQ(Select(4, [] { glPassThrough(1.0f); }, &words), 0);
  EXPECT_EQ(words[0], kWordSentinel);
}

TEST_F(FeedbackTest, RasterPositionOfBitmapsAndPixelRectangles) {
  // The colour has to be set first, because glRasterPos stores the current colour along with the
  // position.
  glColor4f(0.5f, 0.25f, 1.0f, 0.75f);
  glRasterPos3f(-0.5f, 0.5f, 0.5f);
  struct Case {
    const char *name;
    // The record writers are called directly with the raster position as their vertex, so no
    // bitmap or image is needed.
    void (*write)(GlContext *, GlVertex *);
    GLenum token;
  };
  const Case cases[] = {
      {"bitmap", __glFeedbackBitmap, GL_BITMAP_TOKEN},
      {"draw pixels", __glFeedbackDrawPixels, GL_DRAW_PIXEL_TOKEN},
      {"copy pixels", __glFeedbackCopyPixels, GL_COPY_PIXEL_TOKEN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Want want;
    // The position (-0.5, 0.5, 0.5) gives window (16, 48, 0.75), followed by the colour that was
    // stored with it.
    want.tok(c.token).xy(-0.5, 0.5).add({0.75, 0.5, 0.25, 1.0, 0.75});
    ExpectFeedback(GL_3D_COLOR, [&] { c.write(gc, &gc->current.rasterPos); }, want);
  }
  // The raster position itself writes nothing.
  ExpectFeedback(GL_3D_COLOR, [] { glRasterPos2f(0, 0); }, Want{});
}

TEST_F(FeedbackTest, OverflowDropsTheRestAndReportsMinusOne) {
  auto twoPoints = [] {
    glBegin(GL_POINTS);
    glVertex2f(0, 0);
    glVertex2f(0.5f, 0.5f);
    glEnd();
  };
  // Two GL_2D points need six floats; object 0.5 becomes window 48.
  const GLfloat full[6] = {(GLfloat)GL_POINT_TOKEN, 32, 32, (GLfloat)GL_POINT_TOKEN, 48, 48};
  struct Case {
    GLint size;
    GLint result;
  };
  // Six floats just fit. With five only the last y is lost, yet the whole result is -1 instead of
  // a count.
  const Case cases[] = {{6, 6}, {5, -1}, {1, -1}, {0, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<GLfloat> got;
    EXPECT_EQ(Feedback(GL_2D, c.size, twoPoints, &got), c.result);
    for (GLint k = 0; k < c.size; k++) EXPECT_EQ(got[k], full[k]) << k;  // what fitted was written
  }
  // An empty mode is not an overflow.
  std::vector<GLfloat> got;
  EXPECT_EQ(Feedback(GL_2D, 0, [] {}, &got), 0);
}

TEST_F(FeedbackTest, RenderModeResultsAndRestarts) {
  GLfloat fb[16];
  GLuint sb[16];
  glFeedbackBuffer(16, GL_2D, fb);
  EXPECT_EQ(glRenderMode(GL_FEEDBACK), 0);  // leaving GL_RENDER
  // Writes two floats, the token and its value, which the next glRenderMode reports.
  glPassThrough(1);
  EXPECT_EQ(glRenderMode(GL_FEEDBACK), 2);  // the same mode restarts at the buffer's start
  // The restart discarded the earlier count, and nothing has been written since, so the result is
  // 0.
  EXPECT_EQ(glRenderMode(GL_RENDER), 0);
  glSelectBuffer(16, sb);
  EXPECT_EQ(glRenderMode(GL_SELECT), 0);
  glInitNames();
  glPushName(9);
  FlatTriangle(0);
  // The result belongs to the mode being left, not the one being entered.
  EXPECT_EQ(glRenderMode(GL_FEEDBACK), 1);  // leaving GL_SELECT: the hit count
  // The name stack keeps its contents when GL_SELECT is left and is emptied when it is entered.
  GLint depth = -1;
  glGetIntegerv(GL_NAME_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 1);
  glPassThrough(1);
  glPassThrough(2);
  // Two pass-throughs of two floats each.
  EXPECT_EQ(glRenderMode(GL_SELECT), 4);
  EXPECT_EQ(glRenderMode(GL_RENDER), 0);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  // Entering GL_SELECT again drops the name that was still on the stack above.
  glRenderMode(GL_SELECT);
  glGetIntegerv(GL_NAME_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 0);
}

TEST_F(FeedbackTest, CommandErrorsLeaveTheStateAlone) {
  GLfloat fb[4];
  GLuint sb[4];
  struct Case {
    const char *name;
    std::function<void()> call;
    GLenum error;
  };
  // One case passes both a bad type and a negative size; GL_INVALID_ENUM is expected there, so the
  // type is checked before the size.
  const Case cases[] = {
      {"render mode enum", [] { EXPECT_EQ(glRenderMode(GL_RENDER + 7), 0); }, GL_INVALID_ENUM},
      {"feedback without buffer", [] { EXPECT_EQ(glRenderMode(GL_FEEDBACK), 0); }, GL_INVALID_OPERATION},
      {"select without buffer", [] { EXPECT_EQ(glRenderMode(GL_SELECT), 0); }, GL_INVALID_OPERATION},
      {"type below", [&] { glFeedbackBuffer(4, GL_2D - 1, fb); }, GL_INVALID_ENUM},
      {"type above", [&] { glFeedbackBuffer(4, GL_4D_COLOR_TEXTURE + 1, fb); }, GL_INVALID_ENUM},
      {"type before size", [&] { glFeedbackBuffer(-1, GL_4D_COLOR_TEXTURE + 1, fb); }, GL_INVALID_ENUM},
      {"feedback size", [&] { glFeedbackBuffer(-1, GL_3D, fb); }, GL_INVALID_VALUE},
      {"select size", [&] { glSelectBuffer(-1, sb); }, GL_INVALID_VALUE},
  };
  // No buffer is ever accepted in this loop, so the mode must still be GL_RENDER and both pointers
  // null after each call. TakeError clears the error so that the next case starts clean.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    EXPECT_EQ(TakeError(), c.error);
    EXPECT_EQ(gc->renderMode, (GLenum)GL_RENDER);
    EXPECT_EQ(gc->nameStack.feedbackBuffer, nullptr);
    EXPECT_EQ(gc->nameStack.selectBuffer, nullptr);
  }

  // A buffer may not be replaced while its own mode is in force; the other one may.
  glFeedbackBuffer(4, GL_3D, fb);
  glSelectBuffer(4, sb);
  glRenderMode(GL_FEEDBACK);
  // The pointer, size and type all differ from those in force, so any part that was wrongly stored
  // would show below.
  glFeedbackBuffer(2, GL_2D, fb + 1);
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_OPERATION);
  EXPECT_EQ(gc->nameStack.feedbackBuffer, fb);
  EXPECT_EQ(gc->nameStack.feedbackType, (GLenum)GL_3D);
  glSelectBuffer(2, sb + 1);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  glRenderMode(GL_SELECT);
  glSelectBuffer(4, sb);
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_OPERATION);
  // The buffer in force is the one set during GL_FEEDBACK; the refused call must not bring back
  // sb.
  EXPECT_EQ(gc->nameStack.selectBuffer, sb + 1);
}

TEST_F(FeedbackTest, InsideBeginEndEveryCommandFails) {
  GLfloat fb[4];
  GLuint sb[4];
  glFeedbackBuffer(4, GL_2D, fb);
  glSelectBuffer(4, sb);
  // The mode is entered before the names are set, because name commands have no effect outside
  // GL_SELECT.
  glRenderMode(GL_SELECT);
  glInitNames();
  glPushName(5);
  // The arguments differ from the state in force, sizes 2 against 4 and name 6 against 5, so a
  // command that reported its error but still took effect would be caught.
  const std::pair<const char *, std::function<void()>> calls[] = {
      {"render mode", [] { EXPECT_EQ(glRenderMode(GL_RENDER), 0); }},
      {"feedback buffer", [&] { glFeedbackBuffer(2, GL_3D, fb); }},
      {"select buffer", [&] { glSelectBuffer(2, sb); }},
      {"pass through", [] { glPassThrough(1); }},
      {"init names", [] { glInitNames(); }},
      {"load name", [] { glLoadName(6); }},
      {"push name", [] { glPushName(6); }},
      {"pop name", [] { glPopName(); }},
  };
  for (const auto &c : calls) {
    SCOPED_TRACE(c.first);
    // Each command gets its own glBegin and glEnd pair, and the error is taken before glEnd so
    // that it can come only from the command under test.
    glBegin(GL_POINTS);
    c.second();
    EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_OPERATION);
    glEnd();
    EXPECT_EQ(gc->renderMode, (GLenum)GL_SELECT);
    // The top pointer lies one past the last name, so the difference is the stack depth.
    EXPECT_EQ(gc->nameStack.nameStackTop - gc->nameStack.nameStackBase, 1);
    EXPECT_EQ(gc->nameStack.nameStackBase[0], 5u);
    EXPECT_EQ(gc->nameStack.feedbackSize, 4);
    EXPECT_EQ(gc->nameStack.selectSize, 4);
  }
}

TEST_F(FeedbackTest, PickingSceneHitRecords) {
  // Window z of object z: 0.25 at -0.5, 0.5 at 0, 0.75 at 0.5; the far plane gives the largest
  // depth word, the near plane 0.
  std::vector<GLuint> got;
  GLint hits = Select(64, [] {
    glInitNames();
    glPushName(1);
    FlatTriangle(-0.5f);
    glLoadName(2);
    // Both triangles are drawn under the same names and so share one record, whose depths span
    // them: 0.5 to 0.75.
    FlatTriangle(0.5f);
    FlatTriangle(0.0f);
    glPushName(3);
    // All x values are 1.5 or more, beyond the right plane. The names 2, 3 therefore get no
    // record, and the later one shows 2, 4.
    const GLfloat a[3] = {1.5f, 0, 0}, b[3] = {2, 0, 0}, c[3] = {2, 1, 0};
    Triangle(a, b, c);  // outside: no hit
    glLoadName(4);
    glBegin(GL_POINTS);
    glVertex3f(0, 0, 1);
    glEnd();
    // Two pops empty the stack, so the line's record has a name count of 0 and no names.
    glPopName();
    glPopName();
    glBegin(GL_LINE_STRIP);
    // The line starts on the near plane and ends at window z 0.5, which gives the depths 0 and
    // DepthWord(0.5).
    glVertex3f(0, 0, -1);
    glVertex3f(0.5f, 0, 0);
    glEnd();
  }, &got);
  // A record is the name count, the minimum depth, the maximum depth and the names from the bottom
  // of the stack up.
  const std::vector<GLuint> want = {
      1, DepthWord(0.25f), DepthWord(0.25f), 1,                   //
      1, DepthWord(0.5f), DepthWord(0.75f), 2,                    //
      2, 4294964992u, 4294964992u, 2, 4,                          //
      0, 0, DepthWord(0.5f),                                      //
  };
  EXPECT_EQ(hits, 4);
  EXPECT_EQ(std::vector<GLuint>(got.begin(), got.begin() + want.size()), want);
  // The word after the four records is untouched, so the scene wrote exactly 4 + 4 + 5 + 3 = 16
  // words.
  EXPECT_EQ(got[want.size()], kWordSentinel);
}

TEST_F(FeedbackTest, EveryNameStackChangeStartsANewRecord) {
  std::vector<GLuint> got;
  GLint hits = Select(64, [] {
    glInitNames();
    glPushName(7);
    FlatTriangle(0);
    glLoadName(7);  // the same name: still a new record
    FlatTriangle(0);
    // The push and pop leave the stack as it was, yet the next hit still opens a record of its
    // own.
    glPushName(8);
    glPopName();
    FlatTriangle(0);
    glInitNames();
    FlatTriangle(0);
    glBegin(GL_POINTS);  // no change: the same record
    glVertex3f(0, 0, 0.5f);
    glEnd();
  }, &got);
  const GLuint d = DepthWord(0.5f), e = DepthWord(0.75f);
  // The first three records are alike, one for each change. The last has no names and joins the
  // triangle at 0.5 with the point at 0.75.
  const std::vector<GLuint> want = {1, d, d, 7, 1, d, d, 7, 1, d, d, 7, 0, d, e};
  EXPECT_EQ(hits, 4);
  EXPECT_EQ(std::vector<GLuint>(got.begin(), got.begin() + want.size()), want);
}

TEST_F(FeedbackTest, SelectionHonoursCullingAndRasterPositions) {
  const GLfloat a[3] = {-0.5f, -0.5f, 0}, b[3] = {0.5f, -0.5f, 0}, c[3] = {0.0f, 0.5f, 0};
  std::vector<GLuint> got;
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  GLint hits = Select(64, [&] {
    glInitNames();
    glPushName(1);
    Triangle(a, c, b);  // clockwise: culled
    glLoadName(2);
    Triangle(a, b, c);
    glLoadName(3);
    // A valid raster position counts as a hit by itself, at its window z: object 0.5 gives 0.75.
    glRasterPos3f(0, 0, 0.5f);
    glLoadName(4);
    glRasterPos3f(2, 0, 0);  // invalid: no hit
  }, &got);
  // Only the names 2 and 3 appear: the culled triangle under 1 and the invalid position under 4
  // leave no record.
  const std::vector<GLuint> want = {1, DepthWord(0.5f), DepthWord(0.5f), 2, 1, DepthWord(0.75f), DepthWord(0.75f), 3};
  EXPECT_EQ(hits, 2);
  EXPECT_EQ(std::vector<GLuint>(got.begin(), got.begin() + want.size()), want);
  EXPECT_EQ(got[want.size()], kWordSentinel);
}

TEST_F(FeedbackTest, ClippedPrimitivesHitAtTheirClippedDepths) {
  // A triangle from behind the near plane to z = 0 is cut at the near plane: depths 0 to 0.5.
  std::vector<GLuint> got;
  EXPECT_EQ(Select(16, [] {
    glInitNames();
    const GLfloat a[3] = {0, 0, -3}, b[3] = {0.5f, 0, 0}, c[3] = {0, 0.5f, 0};
    Triangle(a, b, c);
  }, &got), 1);
  // This word is the name count, 0 because nothing was pushed after glInitNames; the depths follow
  // it.
  EXPECT_EQ(got[0], 0u);
  // The near plane would be depth 0, but the cut vertex is computed in floats, so a small
  // remainder is allowed: 4096 is about a millionth of the full depth range.
  EXPECT_LT(got[1], 4096u);
  EXPECT_EQ(got[2], DepthWord(0.5f));
  EXPECT_EQ(got[3], kWordSentinel);
}

TEST_F(FeedbackTest, SelectionOverflow) {
  auto scene = [] {
    glInitNames();
    glPushName(1);
    glPushName(2);
    FlatTriangle(0);
    glPopName();
    FlatTriangle(0);
  };
  const GLuint d = DepthWord(0.5f);
  // The first record has five words because two names are on the stack; after the pop the second
  // has four.
  const GLuint full[] = {2, d, d, 1, 2, 1, d, d, 1};
  struct Case {
    GLint size;
    GLint hits;
  };
  // Nine words hold both records. Five hold the first one whole, but the result is still -1, since
  // the second was lost.
  const Case cases[] = {{9, 2}, {8, -1}, {5, -1}, {2, -1}, {0, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<GLuint> got;
    EXPECT_EQ(Select(c.size, scene, &got), c.hits);
    // The words that fitted must be right even after an overflow, down to a record cut in the
    // middle, as with size 2.
    for (GLint k = 0; k < c.size; k++) EXPECT_EQ(got[k], full[k]) << k;
  }
}

TEST_F(FeedbackTest, NameStackLimitsAndErrors) {
  GLuint sb[4];
  // Outside GL_SELECT the commands do nothing and raise nothing.
  glPushName(1);
  glPopName();
  glPopName();
  glLoadName(3);
  glInitNames();
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  GLint depth = -1;
  glGetIntegerv(GL_NAME_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 0);

  glSelectBuffer(4, sb);
  glRenderMode(GL_SELECT);
  // Entering GL_SELECT leaves the stack empty, so there is nothing to pop, nor any top name for
  // glLoadName to replace.
  glPopName();
  EXPECT_EQ(TakeError(), (GLenum)GL_STACK_UNDERFLOW);
  glLoadName(3);
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_OPERATION);
  GLint max = 0;
  glGetIntegerv(GL_MAX_NAME_STACK_DEPTH, &max);
  EXPECT_EQ(max, 128);
  // Pushes 0 to 127, filling the stack exactly; the error comes only with the next push.
  for (GLint i = 0; i < max; i++) glPushName((GLuint)i);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  glPushName(1000);
  EXPECT_EQ(TakeError(), (GLenum)GL_STACK_OVERFLOW);
  glGetIntegerv(GL_NAME_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 128);
  // The top pointer is one past the last name, so index -1 is the top. It still holds 127, which
  // shows that the refused 1000 was not stored.
  EXPECT_EQ(gc->nameStack.nameStackTop[-1], 127u);
  // Loading replaces the top name and needs no room, so it works on a full stack.
  glLoadName(55);
  EXPECT_EQ(gc->nameStack.nameStackTop[-1], 55u);
  glPopName();
  glGetIntegerv(GL_NAME_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 127);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(FeedbackTest, Queries) {
  GLfloat fb[12];
  GLuint sb[20];
  glFeedbackBuffer(12, GL_3D_COLOR, fb);
  glSelectBuffer(20, sb);
  struct Case {
    GLenum pname;
    GLint want;
  };
  const Case cases[] = {
      {GL_FEEDBACK_BUFFER_SIZE, 12},    {GL_FEEDBACK_BUFFER_TYPE, GL_3D_COLOR},
      {GL_SELECTION_BUFFER_SIZE, 20},   {GL_MAX_NAME_STACK_DEPTH, 128},
      {GL_RENDER_MODE, GL_SELECT},      {GL_NAME_STACK_DEPTH, 2},
  };
  // The mode must be in force before the pushes for the depth query to find two names.
  glRenderMode(GL_SELECT);
  glPushName(1);
  glPushName(2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pname);
    // Both variables start at -1, which no case expects, so a query that stores nothing fails.
    GLint i = -1;
    GLfloat f = -1;
    glGetIntegerv(c.pname, &i);
    glGetFloatv(c.pname, &f);
    EXPECT_EQ(i, c.want);
    EXPECT_EQ(f, (GLfloat)c.want);
  }
  GLvoid *p = nullptr;
  glGetPointerv(GL_FEEDBACK_BUFFER_POINTER, &p);
  EXPECT_EQ(p, (GLvoid *)fb);
  glGetPointerv(GL_SELECTION_BUFFER_POINTER, &p);
  EXPECT_EQ(p, (GLvoid *)sb);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(FeedbackTest, ListsRecordNameStackAndPassThroughCommands) {
  // Through the live table, as the application's calls arrive: while a list is compiled it holds
  // the compile procedures.
  GLfloat fb[8];
  GLuint sb[8];
  glFeedbackBuffer(8, GL_2D, fb);
  glSelectBuffer(8, sb);
  DispatchTable *live = &gc->dispatch;
  // GL_COMPILE records without executing; the commands act only when glCallList runs the list.
  glNewList(1, GL_COMPILE);
  __GL_CALL(live, PassThrough)(4.0f);
  __GL_CALL(live, InitNames)();
  __GL_CALL(live, PushName)(6);
  __GL_CALL(live, LoadName)(7);
  __GL_CALL(live, PushName)(8);
  __GL_CALL(live, PopName)();
  glEndList();
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  glRenderMode(GL_FEEDBACK);
  glCallList(1);
  // Only the pass-through wrote anything, a token and a value. The list's name commands had no
  // effect in feedback mode.
  EXPECT_EQ(glRenderMode(GL_SELECT), 2);
  EXPECT_EQ(fb[0], (GLfloat)GL_PASS_THROUGH_TOKEN);
  EXPECT_EQ(fb[1], 4.0f);
  // In GL_SELECT the same list works the other way round: the pass-through is ignored, 6 is pushed
  // and replaced by 7, and 8 is pushed and popped, leaving just 7.
  glCallList(1);
  EXPECT_EQ(gc->nameStack.nameStackTop - gc->nameStack.nameStackBase, 1);
  EXPECT_EQ(gc->nameStack.nameStackBase[0], 7u);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
}

// Runs the fixture with a colour index context. The flag must be changed before the base SetUp,
// which reads it to choose the visual.
class FeedbackIndexTest : public FeedbackTest {
 protected:
  void SetUp() override {
    rgba = false;
    FeedbackTest::SetUp();
  }
};

TEST_F(FeedbackIndexTest, ColourTypesWriteTheIndex) {
  Want want;
  // In index mode the colour is one value, 17, where RGBA would write four. The texture
  // coordinates follow, with glTexCoord1f filling the rest as 0, 0, 1.
  want.tok(GL_POINT_TOKEN).xy(0, 0).add({0.5, 17, 0.25, 0, 0, 1});
  ExpectFeedback(GL_3D_COLOR_TEXTURE, [] {
    glIndexi(17);
    glTexCoord1f(0.25f);
    glBegin(GL_POINTS);
    glVertex2f(0, 0);
    glEnd();
  }, want);
}

TEST_F(FeedbackTest, TwoSidedLightingWritesTheColourOfTheVisibleFace) {
  // No light and no scene ambient: a lit colour is the emission of the face's material (alpha from
  // its diffuse, 1 by default).
  const GLfloat red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, none[4] = {0, 0, 0, 0};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
  glMaterialfv(GL_FRONT, GL_EMISSION, red);
  glMaterialfv(GL_BACK, GL_EMISSION, green);
  glEnable(GL_LIGHTING);
  const GLfloat a[3] = {-0.5f, -0.5f, 0}, b[3] = {0.5f, -0.5f, 0}, c[3] = {0.0f, 0.5f, 0};
  // Clockwise order turns the back face to the viewer, so the choice between the two materials
  // becomes visible.
  auto cw = [&] { Triangle(a, c, b); };
  auto vtx = [](Want &w, double x, double y, const GLfloat *col) {
    w.xy(x, y).add({0.5, col[0], col[1], col[2], col[3]});
  };
  for (GLfloat twoSided : {0.0f, 1.0f}) {
    SCOPED_TRACE(twoSided);
    glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, twoSided);
    // With one-sided lighting even a back-facing triangle takes the front material; the back one
    // counts only when two-sided lighting is on.
    const GLfloat *col = twoSided ? green : red;
    Want want;
    want.tok(GL_POLYGON_TOKEN).add({3});
    vtx(want, -0.5, -0.5, col);
    vtx(want, 0, 0.5, col);
    vtx(want, 0.5, -0.5, col);
    ExpectFeedback(GL_3D_COLOR, cw, want);
  }
}

TEST_F(FeedbackTest, TheContextStaysCurrentWhileAModeIsInForce) {
  GLfloat fb[4];
  GLuint sb[4];
  glFeedbackBuffer(4, GL_2D, fb);
  glSelectBuffer(4, sb);
  for (GLenum mode : {GL_FEEDBACK, GL_SELECT}) {
    SCOPED_TRACE(mode);
    glRenderMode(mode);
    // The call must refuse and leave the context current, as the next check confirms.
    EXPECT_FALSE(gc->exports.loseCurrent(gc));
    EXPECT_EQ(__glGetCurrentContext(), gc);
    // Back in GL_RENDER, the next mode starts afresh and TearDown can release the context.
    glRenderMode(GL_RENDER);
  }
}

}  // namespace
