// The vertex cache as a software context runs it, read back from a memory colour buffer: the
// same pixels with the cache on and off and through glDrawArrays, in every primitive mode across
// the 36-vertex batches; and glMaterial between the vertices of a lit triangle lights the earlier
// vertices with the old material, with the cache as without it.
#include <math.h>

#include <vector>

#include "../raster/fixture.h"
#include "frame/glapi.h"
#include "frame/thread.h"

using namespace rastertest;

namespace {

constexpr int kSize = 64;

// Calls as an application makes them: through the current context's dispatch table.
#define GL(name) __GL_CALL(&__glGetCurrentContext()->dispatch, name)

void UseCache(GlContext *gc, bool on) {
  if (!on) {
    __glTurnVertexCacheOff(gc);
    return;
  }
  gc->vertexCache.enabled = 1;
  gc->dirtyMask |= DIRTY_GENERAL;
  gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
}

void PixelProjection() {
  GL(Viewport)(0, 0, kSize, kSize);
  GL(MatrixMode)(GL_PROJECTION);
  GL(LoadIdentity)();
  GL(Ortho)(0, kSize, 0, kSize, -1, 1);
  GL(MatrixMode)(GL_MODELVIEW);
  GL(LoadIdentity)();
}

std::vector<GLuint> Pixels(const Drawn &d) {
  std::vector<GLuint> p;
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) p.push_back(d.pixel(x, y));
  return p;
}

int Differ(const std::vector<GLuint> &a, const std::vector<GLuint> &b) {
  int n = 0;
  for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
  return n;
}

// Elements on a spiral whose later turns leave the window, or, for a polygon, once round a circle
// (convex); each with a colour of its own. Immediate mode clips a polygon whole, the cache clips
// its fan triangle by triangle: a smooth polygon stays inside the window.
void MakeShape(int n, bool convex, double radius, std::vector<GLfloat> *xy, std::vector<GLubyte> *rgba) {
  xy->clear();
  rgba->clear();
  for (int i = 0; i < n; i++) {
    double a = convex ? i * 6.28318 / n : i * 2.39996, r = convex ? radius : 6.0 + 34.0 * i / n;
    xy->push_back((GLfloat)(32.0 + r * cos(a)));
    xy->push_back((GLfloat)(32.0 + r * sin(a)));
    GLubyte c[4] = {(GLubyte)(i * 37), (GLubyte)(255 - i * 11), (GLubyte)(i * 97 + 40), 255};
    rgba->insert(rgba->end(), c, c + 4);
  }
}

TEST(VertexCachePixels, CacheOnAndOffAndArraysDrawTheSamePixels) {
  Drawn d(kRGB565, kSize, kSize);
  ASSERT_NE(d.gc, nullptr);
  ASSERT_EQ(d.gc->vertexCache.enabled, 1);
  PixelProjection();
  GL(ClearColor)(0, 0, 0, 0);
  std::vector<GLfloat> xy;
  std::vector<GLubyte> rgba;
  GL(EnableClientState)(GL_VERTEX_ARRAY);
  GL(EnableClientState)(GL_COLOR_ARRAY);
  const int counts[] = {35, 36, 37, 72, 73};
  for (GLenum shade : {GL_SMOOTH, GL_FLAT}) {
    GL(ShadeModel)(shade);
    for (GLenum mode = GL_POINTS; mode <= GL_POLYGON; mode++) {
      for (int count : counts) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode << " count " << count
                                          << (shade == GL_FLAT ? " flat" : " smooth"));
        MakeShape(count, mode == GL_POLYGON, shade == GL_FLAT ? 40.0 : 30.0, &xy, &rgba);
        GL(VertexPointer)(2, GL_FLOAT, 0, xy.data());
        GL(ColorPointer)(4, GL_UNSIGNED_BYTE, 0, rgba.data());
        std::vector<GLuint> drawn[2];
        for (bool cached : {false, true}) {
          UseCache(d.gc, cached);
          GL(Clear)(GL_COLOR_BUFFER_BIT);
          GL(Begin)(mode);
          for (int i = 0; i < count; i++) {
            GL(Color4ubv)(&rgba[4 * i]);
            GL(Vertex2fv)(&xy[2 * i]);
          }
          GL(End)();
          drawn[cached] = Pixels(d);
        }
        int lit = 0;
        for (GLuint p : drawn[0]) lit += p != 0;
        // Every polygon mode draws something; points and lines are compared as far as they draw.
        if (mode >= GL_TRIANGLES) { EXPECT_GT(lit, 30); }
        EXPECT_EQ(Differ(drawn[1], drawn[0]), 0) << "cached";
        GL(Clear)(GL_COLOR_BUFFER_BIT);
        GL(DrawArrays)(mode, 0, count);
        EXPECT_EQ(Differ(Pixels(d), drawn[0]), 0) << "glDrawArrays";
        EXPECT_EQ(d.gc->error, (GLenum)GL_NO_ERROR);
      }
    }
  }
}

TEST(VertexCachePixels, MaterialBetweenVerticesLightsTheEarlierOnesWithTheOldMaterial) {
  Drawn d(kXRGB8888, kSize, kSize);
  ASSERT_NE(d.gc, nullptr);
  PixelProjection();
  GL(Enable)(GL_LIGHTING);
  GL(Enable)(GL_LIGHT0);
  GL(ShadeModel)(GL_SMOOTH);
  const GLfloat red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  const GLfloat corners[3][2] = {{4, 4}, {60, 4}, {32, 60}};
  std::vector<GLuint> drawn[2];
  for (bool cached : {false, true}) {
    UseCache(d.gc, cached);
    GL(Clear)(GL_COLOR_BUFFER_BIT);
    GL(Materialfv)(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, red);
    GL(Normal3f)(0, 0, 1);
    GL(Begin)(GL_TRIANGLES);
    GL(Vertex2fv)(corners[0]);
    GL(Vertex2fv)(corners[1]);
    GL(Materialfv)(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, green);
    GL(Vertex2fv)(corners[2]);
    GL(End)();
    drawn[cached] = Pixels(d);
    EXPECT_EQ(d.gc->error, (GLenum)GL_NO_ERROR);
  }
  EXPECT_EQ(Differ(drawn[1], drawn[0]), 0);
  // Red where the first two vertices are, green at the third.
  GLuint low = d.pixel(32, 6), top = d.pixel(32, 56);
  EXPECT_GT((low >> 16) & 0xFF, (low >> 8) & 0xFF);
  EXPECT_GT((top >> 8) & 0xFF, (top >> 16) & 0xFF);
}

}  // namespace
