// Bad and extreme input through every primitive path: non-finite and huge vertices, w = 0 and
// tiny w, window boxes whose arithmetic passes INT_MAX, and polygon offsets of 1e30. The sanitizer
// build checks that no conversion or address goes wrong; these tests check the pixels.
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>

#include <vector>

#include "gl/window_size.h"
#include "opengl32/front.h"

namespace {

const float kNaN = NAN, kInf = INFINITY;

struct ExtremesWindow {
  KvglWindow w;
  ExtremesWindow() {
    EXPECT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1, 1, 1);
  }
  ~ExtremesWindow() { KvglDestroyWindow(&w); }
  std::vector<uint16_t> pixels() {
    glFinish();
    std::vector<uint16_t> p(kSize * kSize);
    EXPECT_TRUE(KvglReadPixels(&w, KVGL_FRONT, p.data(), p.size()));
    return p;
  }
  int lit() {
    int n = 0;
    for (uint16_t p : pixels()) n += p != 0;
    return n;
  }
};

// The primitive paths a vertex list can take: filled, outlined and point polygons, lines, points.
struct PrimitivePath {
  const char *name;
  GLenum mode;
  GLenum polygonMode;
};
const PrimitivePath kPrimitivePaths[] = {
    {"triangles", GL_TRIANGLES, GL_FILL}, {"polygon", GL_POLYGON, GL_FILL},
    {"polygon lines", GL_POLYGON, GL_LINE}, {"polygon points", GL_POLYGON, GL_POINT},
    {"line loop", GL_LINE_LOOP, GL_FILL},   {"points", GL_POINTS, GL_FILL},
};

void emit(const GLfloat v[][4], int n, GLenum mode) {
  glBegin(mode);
  for (int k = 0; k < n; k++) glVertex4fv(v[k]);
  glEnd();
}

}  // namespace

TEST(ExtremeValues, WindowCoveringPrimitivesCoverEveryPixel) {
  // A triangle whose inside holds the whole view volume, and a rectangle, at growing sizes; with
  // the identity projection and with one in window units.
  for (float s : {1e6f, 4e9f, 1e30f}) {
    for (bool ortho : {false, true}) {
      SCOPED_TRACE(testing::Message() << "size " << s << (ortho ? " window units" : " clip units"));
      for (int shape = 0; shape < 3; shape++) {
        ExtremesWindow f;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (ortho) glOrtho(0, kSize, 0, kSize, -1, 1);
        glShadeModel(shape == 1 ? GL_FLAT : GL_SMOOTH);
        if (shape == 2) {
          glRectf(-s, -s, s, s);
        } else {
          glBegin(GL_TRIANGLES);
          glVertex2f(-s, -s);
          glVertex2f(3 * s, -s);
          glVertex2f(-s, 3 * s);
          glEnd();
        }
        EXPECT_EQ(f.lit(), kSize * kSize) << "shape " << shape;
      }
    }
  }
}

TEST(ExtremeValues, UnusableVerticesDrawNothingOnEveryPath) {
  // The first vertex of an otherwise good triangle in the middle of the window.
  const GLfloat bad[][4] = {
      {kNaN, 0, 0, 1}, {0, kNaN, 0, 1}, {0, 0, kNaN, 1}, {0, 0, 0, kNaN}, {kInf, 0, 0, 1},
      {-kInf, 0, 0, 1}, {0, kInf, 0, 1}, {0, 0, 0, kInf}, {0, 0, 0, 0}, {0, 0, 0, -0.0f},
      {0, 0, 0, 1e-45f},
  };
  for (const PrimitivePath &path : kPrimitivePaths) {
    for (const auto &b : bad) {
      SCOPED_TRACE(testing::Message() << path.name << ": " << b[0] << " " << b[1] << " " << b[2] << " " << b[3]);
      ExtremesWindow f;
      glPolygonMode(GL_FRONT_AND_BACK, path.polygonMode);
      glEnable(GL_DEPTH_TEST);
      const GLfloat v[3][4] = {{b[0], b[1], b[2], b[3]}, {0.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}};
      emit(v, 3, path.mode);
      EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
      // A polygon with an unusable vertex is dropped whole, whatever its polygon mode.
      if (path.mode == GL_TRIANGLES || path.mode == GL_POLYGON) {
        EXPECT_EQ(f.lit(), 0);
      }
    }
  }
}

TEST(ExtremeValues, FeedbackAndSelectionReportOnlyFiniteValues) {
  const GLfloat bad[][4] = {{kNaN, 0, 0, 1}, {kInf, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1e-38f},
                            {1e38f, 1e38f, 0, 1}, {0.25f, 0.25f, 0, 1e-38f}};
  for (const PrimitivePath &path : kPrimitivePaths) {
    for (const auto &b : bad) {
      SCOPED_TRACE(testing::Message() << path.name << ": " << b[0] << " " << b[1] << " " << b[2] << " " << b[3]);
      ExtremesWindow f;
      glPolygonMode(GL_FRONT_AND_BACK, path.polygonMode);
      const GLfloat v[3][4] = {{b[0], b[1], b[2], b[3]}, {0.5f, -0.5f, 0.5f, 1}, {-0.5f, 0.5f, -0.5f, 1}};
      GLfloat feedback[256];
      glFeedbackBuffer(256, GL_3D, feedback);
      glRenderMode(GL_FEEDBACK);
      emit(v, 3, path.mode);
      GLint values = glRenderMode(GL_RENDER);
      ASSERT_GE(values, 0);
      // Tokens and counts are small integers; coordinates lie in the window and the depth range.
      for (GLint k = 0; k < values; k++) {
        EXPECT_TRUE(isfinite(feedback[k])) << k;
        EXPECT_GE(feedback[k], -1.0f) << k;
        EXPECT_LE(feedback[k], 2000.0f) << k;
      }
      GLuint hits[64];
      glSelectBuffer(64, hits);
      glRenderMode(GL_SELECT);
      glInitNames();
      glPushName(7);
      emit(v, 3, path.mode);
      GLint records = glRenderMode(GL_RENDER);
      ASSERT_GE(records, 0);
      ASSERT_LE(records, 1);
      if (records) {
        EXPECT_EQ(hits[0], 1u);
        EXPECT_LE(hits[1], hits[2]);  // the nearest depth comes first
        EXPECT_EQ(hits[3], 7u);
      }
      EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
  }
}

TEST(ExtremeValues, WindowBoxesPastIntMaxClampInsteadOfWrapping) {
  struct Box {
    const char *name;
    GLint vx, vy;
    GLsizei vw, vh;  // viewport
    GLint sx, sy;
    GLsizei sw, sh;  // scissor, enabled when sw > 0
    // Pixels set by a (scissored) clear and by a viewport-filling triangle; the triangle is only
    // counted without a scissor box.
    int clearLit, drawLit;
  };
  const Box boxes[] = {
      {"far viewport", 0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0, 0, kSize * kSize, 0},
      {"viewport far left", -0x7FFFFFFF, -0x7FFFFFFF, kSize, kSize, 0, 0, 0, 0, kSize * kSize, 0},
      {"viewport far left, wide", -0x7FFFFFFF, 0, 0x7FFFFFFF, kSize, 0, 0, 0, 0, kSize * kSize, 0},
      {"viewport wider than INT_MAX", 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0, 0, kSize * kSize, -1},
      {"scissor to INT_MAX", 0, 0, kSize, kSize, 1, 1, INT_MAX, INT_MAX, 63 * 63, -1},
      {"scissor past INT_MAX", 0, 0, kSize, kSize, 0x7FFFFFF0, 0, 0x7FFFFFFF, kSize, 0, -1},
      {"scissor from far left", 0, 0, kSize, kSize, -0x7FFFFFFF, -0x7FFFFFFF, INT_MAX, INT_MAX, 0, -1},
      {"scissor from left to INT_MAX", 0, 0, kSize, kSize, -10, -10, INT_MAX, 20, kSize * 10, -1},
  };
  for (const Box &b : boxes) {
    SCOPED_TRACE(b.name);
    ExtremesWindow f;
    glViewport(b.vx, b.vy, b.vw, b.vh);
    if (b.sw > 0) {
      glScissor(b.sx, b.sy, b.sw, b.sh);
      glEnable(GL_SCISSOR_TEST);
    }
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(f.lit(), b.clearLit);
    glClearColor(0, 0, 0, 0);
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    if (b.sw > 0) glEnable(GL_SCISSOR_TEST);
    for (GLenum mode : {GL_FILL, GL_LINE, GL_POINT}) {
      glPolygonMode(GL_FRONT_AND_BACK, mode);
      glBegin(GL_TRIANGLES);
      glVertex2f(-1, -1);
      glVertex2f(3, -1);
      glVertex2f(-1, 3);
      glEnd();
    }
    int lit = f.lit();
    if (b.drawLit >= 0) {
      EXPECT_EQ(lit, b.drawLit);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
}

TEST(ExtremeValues, HugePolygonOffsetsSaturateTheDepth) {
  struct Offset {
    GLfloat factor, units;
    bool drawn;  // a flat triangle at depth 0.5 over a buffer cleared to 1 with GL_LESS
  } offsets[] = {
      {1e30f, -1e30f, true}, {0, -1e30f, true}, {0, 1e30f, false}, {-1e30f, 1e30f, false},
      {kInf, 0, true},       {0, -kInf, true},  {0, kInf, false},
  };
  for (const Offset &o : offsets) {
    for (bool sloped : {false, true}) {
      SCOPED_TRACE(testing::Message() << o.factor << " " << o.units << (sloped ? " sloped" : " flat"));
      ExtremesWindow f;
      glEnable(GL_DEPTH_TEST);
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(o.factor, o.units);
      glBegin(GL_TRIANGLES);
      glVertex3f(-1, -1, 0);
      glVertex3f(3, -1, sloped ? 0.5f : 0);
      glVertex3f(-1, 3, 0);
      glEnd();
      int lit = f.lit();
      if (!sloped) {
        EXPECT_EQ(lit, o.drawn ? kSize * kSize : 0);
      }
      EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
  }
}

TEST(ExtremeValues, NonFiniteColoursClampLikeTheirSign) {
  // A positive NaN or infinity is full intensity, a negative one none.
  struct Case {
    GLfloat red;
    uint16_t pixel;
  } cases[] = {{1.0f, 0x7C00}, {kNaN, 0x7C00}, {-kNaN, 0}, {kInf, 0x7C00}, {-kInf, 0}, {1e30f, 0x7C00}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.red);
    ExtremesWindow f;
    glDisable(GL_DITHER);
    glColor4f(c.red, 0, 0, 1);
    glRectf(-1, -1, 1, 1);
    for (uint16_t p : f.pixels()) ASSERT_EQ(p, c.pixel);
  }
}
