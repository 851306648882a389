// Through opengl32 on an application context: the GL strings the board reports, and rectangles
// drawn into the window exactly as the quads they stand for.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <vector>

#include "gl/window_size.h"
#include "opengl32/front.h"

namespace {

// Compares the reported strings character by character, then compares rectangles by their pixels.
// Each case is drawn twice through DrawAndRead, once with glRectf and once as four explicit
// corners, and the two images must be equal. Every drawing gets its own window, so no state
// carries over between them. Lit then counts the non-black pixels, so that two equally blank
// images cannot pass where something should be painted.
TEST(GlStrings, AnApplicationContextReportsTheBoard) {
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_DOUBLE_BUFFERED, &w));
  EXPECT_STREQ((const char *)glGetString(GL_VENDOR), "Kelvra Corporation");
  EXPECT_STREQ((const char *)glGetString(GL_RENDERER), "KORA 128/KORA 128QL (PCI)");
  EXPECT_STREQ((const char *)glGetString(GL_VERSION), "1.1.0");
  EXPECT_STREQ((const char *)glGetString(GL_EXTENSIONS),
               "GL_EXT_abgr GL_EXT_bgra GL_EXT_compiled_vertex_array GL_EXT_cull_vertex "
               "GL_EXT_packed_pixels GL_EXT_point_parameters GL_EXT_vertex_array "
               "GL_SGI_compiled_vertex_array GL_SGI_cull_vertex GL_WIN_swap_hint "
               "WGL_Kelvra_gamma_control ");
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  // One past the last string name is not a valid enum, so the call returns null and sets the
  // error; reading the error clears it, hence the second glGetError.
  EXPECT_EQ(glGetString(GL_EXTENSIONS + 1), nullptr);
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_ENUM);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  KvglDestroyWindow(&w);
}

// Draws into a fresh single-buffered window and reads its front buffer back.
std::vector<uint16_t> DrawAndRead(const std::function<void()> &draw) {
  KvglWindow w;
  std::vector<uint16_t> pixels(kSize * kSize, 0xFFFF);
  if (!KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w)) {
    ADD_FAILURE() << "no window";
    return pixels;
  }
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kSize, 0, kSize, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DITHER);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glShadeModel(GL_SMOOTH);
  // All three channels are non-zero over a zero clear, which is what lets Lit tell painted pixels
  // from background.
  glColor3f(1.0f, 0.5f, 0.25f);
  draw();
  glFinish();
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_TRUE(KvglReadPixels(&w, KVGL_FRONT, pixels.data(), pixels.size()));
  KvglDestroyWindow(&w);
  return pixels;
}

int Lit(const std::vector<uint16_t> &pixels) {
  int n = 0;
  for (uint16_t p : pixels) n += p != 0;
  return n;
}

TEST(GlRect, DrawsThePixelsOfTheQuadItStandsFor) {
  struct Box {
    const char *name;
    float x1, y1, x2, y2;
    bool culled;  // clockwise in window coordinates: a back face
  };
  const Box boxes[] = {
      {"counter-clockwise", 5.3f, 7.6f, 49.2f, 40.2f, false},
      {"reversed x: clockwise", 49.2f, 7.6f, 5.3f, 40.2f, true},
      {"both reversed", 49.2f, 40.2f, 5.3f, 7.6f, false},
  };
  for (const Box &b : boxes) {
    SCOPED_TRACE(b.name);
    for (bool cull : {false, true}) {
      SCOPED_TRACE(cull ? "back faces culled" : "no culling");
      // Runs inside the draw callback because the enable must reach the context of each new
      // window.
      auto state = [cull] {
        if (cull) glEnable(GL_CULL_FACE);
      };
      std::vector<uint16_t> rect = DrawAndRead([&] {
        state();
        glRectf(b.x1, b.y1, b.x2, b.y2);
      });
      std::vector<uint16_t> quad = DrawAndRead([&] {
        state();
        glBegin(GL_QUADS);
        glVertex2f(b.x1, b.y1);
        glVertex2f(b.x2, b.y1);
        glVertex2f(b.x2, b.y2);
        glVertex2f(b.x1, b.y2);
        glEnd();
      });
      EXPECT_TRUE(rect == quad);
      // A pixel is painted when its centre is inside: columns 5.5 to 48.5 lie between 5.3 and
      // 49.2, which makes 44, and rows 8.5 to 39.5 between 7.6 and 40.2, which makes 32.
      if (cull && b.culled)
        EXPECT_EQ(Lit(rect), 0);
      else
        EXPECT_EQ(Lit(rect), 44 * 32);  // columns 5..48, rows 8..39
    }
  }
}

}  // namespace
