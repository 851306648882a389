// Vertex arrays as an application sees them: through opengl32 into a window of the emulated
// display, glDrawArrays, glDrawElements and glBegin/glArrayElement/glEnd leave exactly the pixels
// of the glBegin/glColor/glVertex/glEnd sequence they stand for, in every primitive mode and
// across the 36-element chunks.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "gl/window_size.h"
#include "opengl32/front.h"

namespace {

// Element i on a spiral around the window centre, the later ones beyond the window's edges
// (clipped), each with a colour of its own. A polygon must be convex: its elements go once round a
// circle. Immediate mode clips a polygon whole while the arrays clip its fan triangle by triangle:
// the two cover the same pixels, but smooth shading of colours that do not lie in one plane
// follows the triangles, so a smooth polygon stays inside the window.
struct Shape {
  std::vector<GLfloat> xy;
  std::vector<GLubyte> rgba;
};

Shape MakeShape(int n, bool convex, double radius) {
  Shape s;
  for (int i = 0; i < n; i++) {
    double a = convex ? i * 6.28318 / n : i * 2.39996, r = convex ? radius : 6.0 + 34.0 * i / n;
    s.xy.push_back((GLfloat)(32.0 + r * cos(a)));
    s.xy.push_back((GLfloat)(32.0 + r * sin(a)));
    GLubyte c[4] = {(GLubyte)(i * 37), (GLubyte)(255 - i * 11), (GLubyte)(i * 97 + 40), 255};
    s.rgba.insert(s.rgba.end(), c, c + 4);
  }
  return s;
}

enum ArrayPath { IMMEDIATE, DRAW_ARRAYS, DRAW_ELEMENTS, ARRAY_ELEMENT };

std::vector<uint16_t> Draw(const KvglWindow &w, const Shape &s, ArrayPath path, GLenum mode, int first,
                           int count) {
  glClear(GL_COLOR_BUFFER_BIT);
  std::vector<GLushort> indices;
  switch (path) {
    case IMMEDIATE:
      glBegin(mode);
      for (int i = first; i < first + count; i++) {
        glColor4ubv(&s.rgba[4 * i]);
        glVertex2fv(&s.xy[2 * i]);
      }
      glEnd();
      break;
    case DRAW_ARRAYS:
      glDrawArrays(mode, first, count);
      break;
    case DRAW_ELEMENTS:
      for (int i = first; i < first + count; i++) indices.push_back((GLushort)i);
      glDrawElements(mode, count, GL_UNSIGNED_SHORT, indices.data());
      break;
    case ARRAY_ELEMENT:
      glBegin(mode);
      for (int i = first; i < first + count; i++) glArrayElement(i);
      glEnd();
      break;
  }
  glFinish();
  std::vector<uint16_t> pixels(kSize * kSize, 0xFFFF);
  EXPECT_TRUE(KvglReadPixels(&w, KVGL_FRONT, pixels.data(), pixels.size()));
  return pixels;
}

// A single-buffered window whose object coordinates are its pixels, cleared to black.
bool OpenWindow(KvglWindow *w) {
  if (!KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, w)) return false;
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kSize, 0, kSize, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 0);
  return true;
}

TEST(GlVertexArrays, EveryDrawLeavesTheImmediateModePixels) {
  KvglWindow w;
  ASSERT_TRUE(OpenWindow(&w));
  glShadeModel(GL_SMOOTH);

  const int first = 2;
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);

  const int counts[] = {35, 36, 37, 72, 73};
  for (GLenum shade : {GL_SMOOTH, GL_FLAT}) {
    glShadeModel(shade);
    for (GLenum mode = GL_POINTS; mode <= GL_POLYGON; mode++) {
      for (int count : counts) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode << " count " << count
                                          << (shade == GL_FLAT ? " flat" : " smooth"));
        Shape shape = MakeShape(first + count, mode == GL_POLYGON, shade == GL_FLAT ? 40.0 : 30.0);
        glVertexPointer(2, GL_FLOAT, 0, shape.xy.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, shape.rgba.data());
        std::vector<uint16_t> want = Draw(w, shape, IMMEDIATE, mode, first, count);
        int lit = 0;
        for (uint16_t p : want) lit += p != 0;
        // Every polygon mode draws something; points and lines are compared as far as they draw.
        if (mode >= GL_TRIANGLES) { EXPECT_GT(lit, 30); }
        for (ArrayPath path : {DRAW_ARRAYS, DRAW_ELEMENTS, ARRAY_ELEMENT}) {
          std::vector<uint16_t> got = Draw(w, shape, path, mode, first, count);
          int differ = 0;
          for (size_t i = 0; i < got.size(); i++) differ += got[i] != want[i];
          EXPECT_EQ(differ, 0) << "path " << path;
        }
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
      }
    }
  }
  KvglDestroyWindow(&w);
}

// A draw of the same arrays after a change of the polygon mode or the culled face follows the new
// state, as glBegin/glEnd does: the array validation made for the first draw is made again.
TEST(GlVertexArrays, LaterPolygonModeAndCullFaceReachTheNextDraw) {
  KvglWindow w;
  ASSERT_TRUE(OpenWindow(&w));
  // A 16 x 16 quad facing the viewer, normals towards it (for the per-vertex cull).
  static const GLfloat xy[8] = {20.5f, 20.5f, 36.5f, 20.5f, 36.5f, 36.5f, 20.5f, 36.5f};
  static const GLfloat normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, xy);
  glNormalPointer(GL_FLOAT, 0, normals);
  struct Case {
    const char *what;
    void (*before)();  // the state of the first draw
    void (*change)();  // made between the draws
    int lit;           // pixels the second draw lights
  };
  const Case cases[] = {
      {"line after fill", [] {}, [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, 64},
      {"point after fill", [] {}, [] { glPolygonMode(GL_FRONT_AND_BACK, GL_POINT); }, 4},
      {"fill after line", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); },
       [] { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); }, 256},
      {"back culled after front, per vertex",
       [] {
         glEnable(GL_CULL_FACE);
         glEnable(GL_CULL_VERTEX_EXT);
         glCullFace(GL_FRONT);
       },
       [] { glCullFace(GL_BACK); }, 256},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glDisable(GL_CULL_VERTEX_EXT);
    glCullFace(GL_BACK);
    c.before();
    glDrawArrays(GL_QUADS, 0, 4);
    c.change();
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    glDrawArrays(GL_QUADS, 0, 4);
    glFinish();
    std::vector<uint16_t> got(kSize * kSize);
    ASSERT_TRUE(KvglReadPixels(&w, KVGL_FRONT, got.data(), got.size()));
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; i++) glVertex2fv(&xy[2 * i]);
    glEnd();
    glFinish();
    std::vector<uint16_t> want(kSize * kSize);
    ASSERT_TRUE(KvglReadPixels(&w, KVGL_FRONT, want.data(), want.size()));
    int lit = 0, differ = 0;
    for (size_t i = 0; i < got.size(); i++) {
      lit += got[i] != 0;
      differ += got[i] != want[i];
    }
    EXPECT_EQ(lit, c.lit);
    EXPECT_EQ(differ, 0);
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_CULL_FACE);
  glDisable(GL_CULL_VERTEX_EXT);
  KvglDestroyWindow(&w);
}

}  // namespace
