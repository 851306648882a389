// Textures that the fast span path and the general path read alike, as an application sees it
// through opengl32: a strip of 8 pixels whose s runs from -1 to 1 is drawn as triangles and as a
// line, on the fast path and on the general path ("__GL_DISABLE_FAST_SPANS") of the 16-bit windows
// and on the general path of the 8-8-8 and 3-3-2 ones (which have no textured fast path). Every
// pixel is held to OpenGL's texel for its s, and the two paths of a window to each other.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <vector>

#include "gl/current_context.h"
#include "gl/window64.h"

namespace {

constexpr int kStrip = 8;  // pixels, s from -1 to 1 across them, 4 texels wide: two repeats
constexpr int kX0 = 8, kY0 = 8, kRows = 4;

struct Rgb {
  int c[3];
};

// A texture of 4 x 4 texels, its wrap and filter, and OpenGL's texel at s (t inside the texture)
// in 8-bit components.
struct Texture {
  const char *name;
  void (*load)();
  Rgb (*expected)(double s);
};

// Columns red, green, blue, white; nearest, repeating. OpenGL takes the texel floor(4 s) modulo 4,
// so that the negative side repeats the positive one.
const Rgb kColumns[4] = {{{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}, {{255, 255, 255}}};
void LoadColumns() {
  GLubyte texels[4][4][3];
  for (int row = 0; row < 4; row++)
    for (int col = 0; col < 4; col++)
      for (int k = 0; k < 3; k++) texels[row][col][k] = (GLubyte)kColumns[col].c[k];
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}
Rgb ColumnAt(double s) { return kColumns[(int)floor(4 * s) & 3]; }

// One grey level, bilinear, clamped, with a red border colour: OpenGL reads the border of a
// luminance or intensity texture by its red alone, so the negative side is grey too, half border
// and half texel. The level, 123, is one that 5-bit storage holds, and the fast path's truncating
// GL_REPLACE keeps the grey of both sides at the level that the general path rounds to.
constexpr int kGrey = 123;
template <GLenum BASE>
void LoadGrey() {
  GLubyte texels[4 * 4];
  for (GLubyte &t : texels) t = kGrey;
  glTexImage2D(GL_TEXTURE_2D, 0, (GLint)BASE, 4, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels);
  const GLfloat border[4] = {1, 0, 0, 1};
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
}
Rgb GreyAt(double s) {
  const int v = s < 0 ? (255 + kGrey) / 2 : kGrey;
  return {{v, v, v}};
}

const Texture kTextures[] = {
    {"nearest, repeat, across s = 0", LoadColumns, ColumnAt},
    {"luminance border, linear, clamp", LoadGrey<GL_LUMINANCE>, GreyAt},
    {"intensity border, linear, clamp", LoadGrey<GL_INTENSITY>, GreyAt},
};

struct WindowFormat {
  const char *name;
  int bits;
  bool green6;
  int channelBits[3];
  bool fastPath;  // has a textured fast path
};

const WindowFormat kWindows[] = {
    {"5-5-5", 16, false, {5, 5, 5}, true},
    {"5-6-5", 16, true, {5, 6, 5}, true},
    {"8-8-8", 32, false, {8, 8, 8}, false},
    {"3-3-2", 8, false, {3, 3, 2}, false},
};

enum Primitive { TRIANGLES, LINE };

// The strip's pixels in 8-bit red, green, blue as the window holds them, for one texture drawn
// with GL_REPLACE; the general path on request.
std::vector<Rgb> DrawStrip(const WindowFormat &f, const Texture &tex, Primitive primitive, bool general) {
  if (general)
    setenv("__GL_DISABLE_FAST_SPANS", "1", 1);
  else
    unsetenv("__GL_DISABLE_FAST_SPANS");
  std::vector<Rgb> strip;
  EXPECT_TRUE(KvglSetDisplayFormat(f.bits, f.green6));
  {
    Window win;
    tex.load();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    const GLuint generalBefore = CurrentGlContext()->span.trianglesBy[TRIANGLES_BY_GENERAL];
    if (primitive == TRIANGLES) {
      glBegin(GL_QUADS);
      glTexCoord2f(-1, 0.25f);
      glVertex2f(kX0, kY0);
      glTexCoord2f(1, 0.25f);
      glVertex2f(kX0 + kStrip, kY0);
      glTexCoord2f(1, 0.75f);
      glVertex2f(kX0 + kStrip, kY0 + kRows);
      glTexCoord2f(-1, 0.75f);
      glVertex2f(kX0, kY0 + kRows);
      glEnd();
    } else {
      // Through the pixel centres of one row: its fragments lie where the quad's do.
      glBegin(GL_LINES);
      glTexCoord2f(-1, 0.5f);
      glVertex2f(kX0, kY0 + 0.5f);
      glTexCoord2f(1, 0.5f);
      glVertex2f(kX0 + kStrip, kY0 + 0.5f);
      glEnd();
    }
    glFinish();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    if (primitive == TRIANGLES) {
      EXPECT_EQ(CurrentGlContext()->span.trianglesBy[TRIANGLES_BY_GENERAL] != generalBefore, general || !f.fastPath)
          << "the path that drew";
    }
    std::vector<uint8_t> rgb((size_t)kSize * kSize * 3);
    EXPECT_TRUE(KvglReadPixelsRGB(&win.w, KVGL_FRONT, rgb.data(), (size_t)kSize * kSize));
    const int row = kSize - 1 - kY0;  // rows from the top
    for (int x = kX0; x < kX0 + kStrip; x++) {
      const uint8_t *p = &rgb[((size_t)row * kSize + x) * 3];
      strip.push_back({{p[0], p[1], p[2]}});
    }
  }
  KvglSetDisplayFormat(16, FALSE);
  unsetenv("__GL_DISABLE_FAST_SPANS");
  return strip;
}

TEST(GlTexturePaths, NegativeCoordinatesAndLuminanceBordersGiveOpenGlTexelsOnEveryPath) {
  for (const Texture &tex : kTextures)
    for (const WindowFormat &f : kWindows)
      for (Primitive primitive : {TRIANGLES, LINE}) {
        SCOPED_TRACE(testing::Message() << tex.name << ", " << f.name << (primitive == LINE ? ", line" : ", triangles"));
        std::vector<Rgb> byPath[2];
        for (int general = f.fastPath ? 0 : 1; general < 2; general++) {
          byPath[general] = DrawStrip(f, tex, primitive, general != 0);
          for (int i = 0; i < kStrip; i++) {
            const Rgb want = tex.expected(-1.0 + 2.0 * (i + 0.5) / kStrip);
            for (int k = 0; k < 3; k++) {
              // One level of the window's channel, and one of the 5-bit storage of textures
              // without border (255 is held as 254, 128 as 123).
              const int tolerance = 255 / ((1 << f.channelBits[k]) - 1) + 9;
              EXPECT_LE(abs(byPath[general][i].c[k] - want.c[k]), tolerance)
                  << (general ? "general" : "fast") << " path, pixel " << i << " component " << k << ": "
                  << byPath[general][i].c[k] << ", OpenGL " << want.c[k];
            }
          }
        }
        if (!f.fastPath) continue;
        for (int i = 0; i < kStrip; i++)
          for (int k = 0; k < 3; k++)
            EXPECT_EQ(byPath[0][i].c[k], byPath[1][i].c[k]) << "pixel " << i << " component " << k;
      }
}

}  // namespace
