// A context built and made current as the window-system layer does, with a 64 x 64 viewport and
// identity matrices, for drawing in the GL_FEEDBACK and GL_SELECT render modes: object coordinates
// are normalized device coordinates, window x = (x + 1) * 32, y = (y + 1) * 32, z = (z + 1) / 2.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <vector>

#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/thread.h"
#include "windowless_imports.h"

namespace feedback_fixture {

inline const GLfloat kSentinel = -12345.0f;
inline const GLuint kWordSentinel = 0xDEADBEEFu;

// The expected contents of a feedback buffer, built from tokens and window-space values.
struct Want {
  std::vector<double> v;
  Want &tok(GLenum t) {
    v.push_back((double)t);
    return *this;
  }
  Want &add(std::initializer_list<double> values) {
    v.insert(v.end(), values);
    return *this;
  }
  // A GL_2D vertex of an object point.
  Want &xy(double x, double y) { return add({(x + 1) * 32, (y + 1) * 32}); }
};

// The selection depth word of a window z in [0, 1]: scaled by 2^32 - 2304 and truncated.
inline GLuint DepthWord(float z) {
  volatile float d = z * 4294964992.0f;
  return (GLuint)(double)d;
}

class FeedbackTest : public ::testing::Test {
 protected:
  GlContext *gc = nullptr;
  bool rgba = true;

  void SetUp() override {
    GlImports imports = WindowlessImports64();
    WglVisual visual{};
    visual.rgbaMode = rgba ? 1 : 0;
    if (rgba) {
      visual.redBits = visual.greenBits = visual.blueBits = 8;
      visual.colorBits = 24;
    } else {
      visual.indexBits = 8;
      visual.colorBits = 8;
    }
    gc = __glCreateContext(&imports, &visual);
    ASSERT_NE(gc, nullptr);
    ASSERT_TRUE(gc->exports.makeCurrent(gc));
    // Immediate mode as application (hardware) contexts run it: without the vertex cache, whose
    // glBegin and glEnd only the dispatch table reaches and which draws polygons as triangles.
    __glTurnVertexCacheOff(gc);
    glViewport(0, 0, 64, 64);
    glDepthRange(0, 1);
    ASSERT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  }
  void TearDown() override {
    if (gc->renderMode != GL_RENDER) glRenderMode(GL_RENDER);
    gc->exports.loseCurrent(gc);
    gc->exports.destroy(gc);
    __glSetContextSlot(nullptr);
  }

  GLenum TakeError() {
    GLenum e = gc->error;
    gc->error = GL_NO_ERROR;
    return e;
  }

  // Draws in GL_FEEDBACK mode into a buffer of `size` floats (followed by guard values that must
  // survive) and returns what leaving the mode reports; `out` gets the buffer.
  GLint Feedback(GLenum type, GLint size, const std::function<void()> &draw,
                 std::vector<GLfloat> *out) {
    std::vector<GLfloat> buffer(size + 8, kSentinel);
    glFeedbackBuffer(size, type, buffer.data());
    EXPECT_EQ(glRenderMode(GL_FEEDBACK), 0);
    draw();
    GLint n = glRenderMode(GL_RENDER);
    EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
    for (size_t k = size; k < buffer.size(); k++) EXPECT_EQ(buffer[k], kSentinel) << "written past the end at " << k;
    buffer.resize(size);
    *out = buffer;
    return n;
  }

  // tolerance: window coordinates carry the window bias, so that values off the pixel grid are
  // only good to a few steps of a float near the bias.
  void ExpectFeedback(GLenum type, const std::function<void()> &draw, const Want &want,
                      double tolerance = 1e-4) {
    std::vector<GLfloat> got;
    GLint n = Feedback(type, 256, draw, &got);
    ASSERT_EQ(n, (GLint)want.v.size());
    for (GLint k = 0; k < n; k++) EXPECT_NEAR(got[k], want.v[k], tolerance) << "value " << k;
  }

  // Selection into a buffer of `size` words with guards behind it.
  GLint Select(GLint size, const std::function<void()> &draw, std::vector<GLuint> *out) {
    std::vector<GLuint> buffer(size + 8, kWordSentinel);
    glSelectBuffer(size, buffer.data());
    EXPECT_EQ(glRenderMode(GL_SELECT), 0);
    draw();
    GLint hits = glRenderMode(GL_RENDER);
    EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
    for (size_t k = size; k < buffer.size(); k++) EXPECT_EQ(buffer[k], kWordSentinel) << "written past the end at " << k;
    buffer.resize(size);
    *out = buffer;
    return hits;
  }
};

}  // namespace feedback_fixture

using feedback_fixture::DepthWord;
using feedback_fixture::FeedbackTest;
using feedback_fixture::kSentinel;
using feedback_fixture::kWordSentinel;
using feedback_fixture::Want;
