// A polygon in line mode on the chip's context: the general triangle writer hands the edges of
// each triangle to the render-line procedure, and a triangle rejected by a clip plane in the middle
// of the polygon must not take outline edges of its neighbours with it.
#include <math.h>

#include <vector>

#include "frame/glapi.h"
#include "hw/hw_state.h"
#include "hw_pickers_fixture.h"

namespace {

struct Segment {
  GLfloat x0, y0, x1, y1;
};
std::vector<Segment> g_lines;
GLfloat g_biasX, g_biasY;

// Stands in for whichever render-line procedure the pickers chose: the edges the writer asks for.
void RecordLine(GlContext *, GlVertex *a, GlVertex *b) {
  g_lines.push_back({a->window[0] - g_biasX, a->window[1] - g_biasY, b->window[0] - g_biasX, b->window[1] - g_biasY});
}

// A convex hexagon fanned around v0 into (0 1 2), (0 2 3), (0 3 4), (0 4 5). The clip plane keeps
// x >= 40: v0 to v3 lie outside it, so the first two triangles (the second in the middle of the
// polygon) are rejected whole, and the last two are clipped.
const GLfloat kHexagon[6][2] = {{20, 4}, {8, 24}, {12, 50}, {34, 60}, {56, 44}, {54, 14}};
const GLdouble kPlane[4] = {1, 0, 0, -40};
const GLfloat kClipX = 40;

bool On(GLfloat x, GLfloat y, GLfloat ex, GLfloat ey) { return fabsf(x - ex) < 0.07f && fabsf(y - ey) < 0.07f; }

// The part of edge a -> b with x >= kClipX (the edges that reach it cross the plane once).
Segment VisiblePart(const GLfloat *a, const GLfloat *b) {
  Segment s = {a[0], a[1], b[0], b[1]};
  const GLfloat t = (kClipX - a[0]) / (b[0] - a[0]);
  if (a[0] < kClipX) s.x0 = kClipX, s.y0 = a[1] + t * (b[1] - a[1]);
  if (b[0] < kClipX) s.x1 = kClipX, s.y1 = a[1] + t * (b[1] - a[1]);
  return s;
}

struct HwPolygonOutline : HwPickers {
  void SetUp() override {
    HwPickers::SetUp();
    OrthoOverWindow64();
    glClipPlane(GL_CLIP_PLANE0, kPlane);
    glEnable(GL_CLIP_PLANE0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glVertexPointer(2, GL_FLOAT, 0, kHexagon);
    glEnableClientState(GL_VERTEX_ARRAY);
    Validate();
    ASSERT_EQ(gc->procs.renderTriangle, __glHwTriangleGeneral);
    g_biasX = gc->limits.windowBiasXf;
    g_biasY = gc->limits.windowBiasYf;
    gc->procs.renderLine = RecordLine;
    g_lines.clear();
  }
};

}  // namespace

TEST_F(HwPolygonOutline, MiddleTriangleOutsideAClipPlaneKeepsEveryVisibleOutlineEdge) {
  const struct {
    const char *name;
    void (*draw)();
  } paths[] = {
      {"arrays", [] { glDrawArrays(GL_POLYGON, 0, 6); }},
      {"begin/end", [] {
         glBegin(GL_POLYGON);
         for (const GLfloat *v : kHexagon) glVertex2fv(v);
         glEnd();
       }},
  };
  for (const auto &path : paths) {
    SCOPED_TRACE(path.name);
    g_lines.clear();
    path.draw();
    ASSERT_EQ(gc->procs.renderLine, RecordLine) << "no validation between the set-up and the polygon";
    // Window coordinates carry half a pixel; window y grows downward on an inverted drawable.
    const bool inverted = gc->drawable.yInverted != 0;
    auto windowX = [](GLfloat x) { return x + 0.5f; };
    auto windowY = [inverted](GLfloat y) { return inverted ? 64.5f - y : y + 0.5f; };
    // Outline edges v3 -> v4, v4 -> v5 and v5 -> v0 reach x >= 40: each is drawn once, as far as it
    // is visible. Besides them only segments along the plane are drawn (a clipped polygon's
    // boundary there); never the diagonal v0 -> v4 inside the polygon.
    const int visible[3][2] = {{3, 4}, {4, 5}, {5, 0}};
    for (const auto &e : visible) {
      const Segment want = VisiblePart(kHexagon[e[0]], kHexagon[e[1]]);
      int found = 0;
      for (const Segment &s : g_lines) {
        const bool forward = On(s.x0, s.y0, windowX(want.x0), windowY(want.y0)) &&
                             On(s.x1, s.y1, windowX(want.x1), windowY(want.y1));
        found += forward;
      }
      EXPECT_EQ(found, 1) << "edge v" << e[0] << " -> v" << e[1];
    }
    for (const Segment &s : g_lines) {
      const bool alongPlane = fabsf(s.x0 - windowX(kClipX)) < 0.07f && fabsf(s.x1 - windowX(kClipX)) < 0.07f;
      bool outline = false;
      for (const auto &e : visible) {
        const Segment want = VisiblePart(kHexagon[e[0]], kHexagon[e[1]]);
        outline |= On(s.x0, s.y0, windowX(want.x0), windowY(want.y0)) && On(s.x1, s.y1, windowX(want.x1), windowY(want.y1));
      }
      EXPECT_TRUE(alongPlane || outline) << s.x0 << "," << s.y0 << " -> " << s.x1 << "," << s.y1;
    }
  }
}
