// The generated vertex-batch and strip routines as an application sees them: lit strips, integer
// colour arrays, cull-vertex and a user clip plane leave the pixels of a context made with the C
// routines ("__GL_DISABLE_OG_VARRAY" and "__GL_DISABLE_OG_DRAWVERTEXES" set), within a step of
// the 5-bit channels where lighting is summed in another order. (An application's contexts draw
// without the vertex cache: its generated form is compared with the C one in the code
// generator's tests.)
#include <math.h>
#include <stdlib.h>

#include "window64.h"

namespace {

struct Element {
  GLfloat normal[3];
  GLfloat pos[3];
  GLint color[4];
};

// Rows of strips over the window on a bumped surface: normals turn toward and away from the
// lights; colours as signed integers over their whole range.
std::vector<Element> Grid(int rows, int columns) {
  std::vector<Element> v;
  const float cell = (float)kSize / (float)columns;
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c <= columns; c++) {
      for (int edge = 1; edge >= 0; edge--) {
        const float x = (float)c * cell, y = (float)(r + edge) * cell * (float)columns / (float)rows;
        float n[3] = {-0.7f * cosf(0.3f * x) * sinf(0.2f * y), -0.7f * sinf(0.3f * x) * cosf(0.2f * y), 1.0f};
        const float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const GLint k = (GLint)(v.size() * 2654435761u);
        v.push_back({{n[0] / len, n[1] / len, n[2] / len}, {x, y, 0.3f * sinf(0.1f * x)}, {k, k ^ 0x5A5A5A5A, -k, 0x7FFFFFFF}});
      }
    }
  }
  return v;
}

enum ArrayScene { LIT_ARRAYS, INT_COLOURS, CULL_AND_PLANE };

constexpr int kRows = 8, kColumns = 12;

void DrawScene(ArrayScene scene, const std::vector<Element> &v) {
  glShadeModel(GL_SMOOTH);
  glEnable(GL_DEPTH_TEST);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (scene != INT_COLOURS) {
    glEnable(GL_LIGHTING);
    static const GLfloat directions[3][4] = {{0.3f, 0.5f, 1.0f, 0}, {-1.0f, 0.2f, 0.6f, 0}, {0.1f, -0.7f, 0.7f, 0}};
    static const GLfloat colours[3][4] = {{0.8f, 0.6f, 0.4f, 1}, {0.2f, 0.7f, 0.3f, 1}, {0.4f, 0.2f, 0.7f, 1}};
    for (int i = 0; i < 3; i++) {
      glEnable(GL_LIGHT0 + i);
      glLightfv(GL_LIGHT0 + i, GL_POSITION, directions[i]);
      glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, colours[i]);
      glLightfv(GL_LIGHT0 + i, GL_SPECULAR, colours[(i + 1) % 3]);
    }
    const GLfloat specular[4] = {0.9f, 0.9f, 0.9f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 20.0f);
  }
  const GLsizei stride = (GLsizei)sizeof(Element);
  glVertexPointer(3, GL_FLOAT, stride, v[0].pos);
  glNormalPointer(GL_FLOAT, stride, v[0].normal);
  glColorPointer(4, GL_INT, stride, v[0].color);
  glEnableClientState(GL_VERTEX_ARRAY);
  if (scene == INT_COLOURS) glEnableClientState(GL_COLOR_ARRAY);
  else glEnableClientState(GL_NORMAL_ARRAY);
  if (scene == CULL_AND_PLANE) {
    // Vertices whose normals face away from an eye at (0, 0, 1) and the part left of x = 40 - y / 2
    // are dropped.
    typedef void(APIENTRY * CullParameterfv)(GLenum, GLfloat *);
    auto cullParameterfv = (CullParameterfv)(void *)wglGetProcAddress("glCullParameterfvEXT");
    ASSERT_NE(cullParameterfv, nullptr);
    GLfloat eye[4] = {0.3f, 0.2f, 1.0f, 0.0f};
    cullParameterfv(GL_CULL_VERTEX_EYE_POSITION_EXT, eye);
    glEnable(GL_CULL_VERTEX_EXT);
    glCullFace(GL_BACK);
    const GLdouble plane[4] = {1, 0.5, 0, -40};
    glClipPlane(GL_CLIP_PLANE0, plane);
    glEnable(GL_CLIP_PLANE0);
  }
  const GLsizei perRow = (kColumns + 1) * 2;
  for (int r = 0; r < kRows; r++) glDrawArrays(GL_TRIANGLE_STRIP, r * perRow, perRow);
  glFinish();
}

// The scene's pixels, in a context made with the generated routines or with the C ones.
std::vector<uint16_t> Render(ArrayScene scene, bool generated) {
  const char *off = generated ? "0" : "1";
  for (const char *name : {"__GL_DISABLE_OG_VARRAY", "__GL_DISABLE_OG_DRAWVERTEXES"}) setenv(name, off, 1);
  std::vector<uint16_t> px((size_t)kSize * kSize);
  {
    Window w;
    // The switches are read as the context is made: later contexts generate again.
    for (const char *name : {"__GL_DISABLE_OG_VARRAY", "__GL_DISABLE_OG_DRAWVERTEXES"}) setenv(name, "0", 1);
    DrawScene(scene, Grid(kRows, kColumns));
    EXPECT_TRUE(KvglReadPixels(&w.w, KVGL_FRONT, px.data(), px.size()));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
  return px;
}

TEST(GlGeneratedArrays, SamePixelsAsTheCRoutines) {
  for (ArrayScene scene : {LIT_ARRAYS, INT_COLOURS, CULL_AND_PLANE}) {
    SCOPED_TRACE(scene);
    const std::vector<uint16_t> want = Render(scene, false), got = Render(scene, true);
    int drawn = 0, worst = 0;
    for (size_t i = 0; i < want.size(); i++) {
      drawn += want[i] != 0;
      for (int shift : {0, 5, 10}) {
        const int d = abs((int)((got[i] >> shift) & 31) - (int)((want[i] >> shift) & 31));
        worst = d > worst ? d : worst;
      }
    }
    EXPECT_LE(worst, 1);
    // The scenes cover the window, less what culling and the plane take away.
    EXPECT_GT(drawn, scene == CULL_AND_PLANE ? 300 : 3000);
    EXPECT_LT(drawn, scene == CULL_AND_PLANE ? 3500 : kSize * kSize + 1);
  }
}

}  // namespace
