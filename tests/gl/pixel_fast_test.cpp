// The direct writers of glDrawPixels and glBitmap against the fragment path: for every state in
// which a direct writer runs, the same call with a stencil test that passes everything (which
// keeps the direct writers away and changes nothing else) must leave the same bytes in the 5-5-5
// colour buffer.
#include <gtest/gtest.h>

#include <vector>

#include "window64.h"

namespace {

std::vector<uint16_t> rawPixels(const Window &win) {
  glFinish();
  std::vector<uint16_t> px((size_t)kSize * kSize);
  EXPECT_TRUE(KvglReadPixels(&win.w, KVGL_FRONT, px.data(), px.size()));
  return px;
}

// Draws once directly and once through the fragments; returns both pictures.
template <typename Draw>
void drawBothWays(const Window &win, Draw draw, std::vector<uint16_t> *direct, std::vector<uint16_t> *generic) {
  glClear(GL_COLOR_BUFFER_BIT);
  draw();
  *direct = rawPixels(win);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 0, 0);
  draw();
  glDisable(GL_STENCIL_TEST);
  *generic = rawPixels(win);
}

bool anyLit(const std::vector<uint16_t> &px) {
  for (uint16_t p : px)
    if (p & 0x7FFF) return true;
  return false;
}

// A fixed pseudo-random image: every byte value turns up, so every rounding case is met.
std::vector<GLubyte> noise(size_t n) {
  std::vector<GLubyte> v(n);
  uint32_t s = 12345;
  for (GLubyte &b : v) {
    s = s * 1103515245u + 12345u;
    b = (GLubyte)(s >> 16);
  }
  return v;
}

TEST(DirectPixels, DrawPixelsStoreTheBytesOfTheFragmentPath) {
  Window win;
  ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  struct Format {
    GLenum format;
    int bytes;
  };
  const Format formats[] = {{GL_RGB, 3}, {GL_RGBA, 4}, {GL_BGRA_EXT, 4}, {GL_ABGR_EXT, 4}, {GL_LUMINANCE, 1}};
  const float zooms[][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  // Inside, and near or beyond the edges so that one zoom direction or the other crosses them.
  const float places[][2] = {{20.5f, 18.25f}, {3.0f, 2.5f}, {60.75f, 61.0f}, {-5.0f, -6.5f}};
  const int w = 23, h = 17;  // odd sizes: rows of 69 bytes need the alignment
  const std::vector<GLubyte> image = noise((size_t)w * h * 4 + 64);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  for (const Format &f : formats) {
    for (int dither = 0; dither < 2; dither++) {
      for (int alpha = 0; alpha < 2; alpha++) {
        for (const auto &z : zooms) {
          for (const auto &at : places) {
            SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << f.format << std::dec << " dither "
                                            << dither << " alpha test " << alpha << " zoom " << z[0] << ","
                                            << z[1] << " at " << at[0] << "," << at[1]);
            if (dither) glEnable(GL_DITHER); else glDisable(GL_DITHER);
            if (alpha) glEnable(GL_ALPHA_TEST); else glDisable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, 0.5f);
            glPixelZoom(z[0], z[1]);
            std::vector<uint16_t> direct, generic;
            drawBothWays(win, [&] {
              glRasterPos2f(0, 0);
              glBitmap(0, 0, 0, 0, at[0], at[1], nullptr);  // a position outside the window too
              glDrawPixels(w, h, f.format, GL_UNSIGNED_BYTE, image.data());
            }, &direct, &generic);
            const bool seen = (z[0] > 0 ? at[0] + w > 0 : at[0] > 0) && (z[1] > 0 ? at[1] + h > 0 : at[1] > 0);
            ASSERT_EQ(anyLit(generic), seen);
            ASSERT_EQ(direct, generic);
          }
        }
      }
    }
  }
  glPixelZoom(1, 1);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_DITHER);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(DirectPixels, BitmapsStoreTheBytesOfTheFragmentPath) {
  Window win;
  const std::vector<GLubyte> bits = noise(64 * 8);
  // Colours between the buffer's levels, so that the rounding of each channel shows.
  const float colours[][3] = {{1, 1, 1}, {0.3f, 0.52f, 0.77f}, {0.016f, 0.984f, 0.5f}};
  struct Place {
    float x, y, xorig, yorig;
    int width, height;
  };
  const Place places[] = {{10, 10, 0, 0, 37, 20}, {-7.5f, 3, 2.5f, 0, 40, 9},  {50, 58.3f, 0, 3, 30, 12},
                          {3, -4, -1.5f, 2, 17, 30}, {61, 30, 4, 4, 9, 64}};
  for (const auto &c : colours) {
    for (const Place &p : places) {
      SCOPED_TRACE(testing::Message() << "colour " << c[0] << " at " << p.x << "," << p.y << " size " << p.width
                                      << "x" << p.height);
      std::vector<uint16_t> direct, generic;
      drawBothWays(win, [&] {
        glColor3fv(c);
        glRasterPos2f(0, 0);
        glBitmap(0, 0, 0, 0, p.x, p.y, nullptr);
        glBitmap(p.width, p.height, p.xorig, p.yorig, 0, 0, bits.data());
      }, &direct, &generic);
      ASSERT_TRUE(anyLit(generic));
      ASSERT_EQ(direct, generic);
    }
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
