// Pixels whose value is known exactly, on the fast span path and on the general one: textures of
// one base format made from pixels of another, filtered texels, additive blending over a ramp,
// per-pixel fog. Both paths compute the same arithmetic here, so they must agree to
// the bit.
#include "../textured_quad.h"
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "opengl32/front.h"
#include "window64.h"

namespace {

std::vector<uint16_t> FrontPixels(const Window &win) {
  glFinish();
  std::vector<uint16_t> px((size_t)kSize * kSize);
  EXPECT_TRUE(KvglReadPixels(&win.w, KVGL_FRONT, px.data(), px.size()));
  return px;
}

// The three 5-bit channels of the pixel at (x, y), y up as in GL.
struct Rgb5 {
  int r, g, b;
  bool operator==(const Rgb5 &o) const { return r == o.r && g == o.g && b == o.b; }
};
Rgb5 At(const std::vector<uint16_t> &px, int x, int y) {
  const uint16_t p = px[(size_t)(kSize - 1 - y) * kSize + x];
  return {(p >> 10) & 31, (p >> 5) & 31, p & 31};
}
std::ostream &operator<<(std::ostream &os, const Rgb5 &c) { return os << c.r << "," << c.g << "," << c.b; }

// ---- Texture levels of one base format made from pixels of another ----

struct LevelCase {
  const char *name;
  GLint internalFormat;
  GLenum format;
  GLubyte pixel[4];
  Rgb5 drawn;      // a white quad textured with it under GL_REPLACE
  GLubyte alpha;   // the level's alpha as glGetTexImage returns it (1 for intensity, as for luminance)
};

// A luminance or intensity level takes red alone from colour pixels (and an intensity level its
// alpha from it too), an alpha level alpha alone. The levels are kept in the board's 16-bit
// formats: luminance in 5-5-5 (200 -> 24 -> 197 -> 24), luminance-alpha and intensity in 4-4-4-4
// (200 -> 11 -> 187 -> 23, alpha 100 -> 5 -> 85).
const LevelCase kLevels[] = {
    {"luminance from RGB", GL_LUMINANCE, GL_RGB, {200, 0, 0, 0}, {24, 24, 24}, 255},
    {"luminance from RGBA", GL_LUMINANCE, GL_RGBA, {200, 0, 0, 100}, {24, 24, 24}, 255},
    {"luminance-alpha from RGBA", GL_LUMINANCE_ALPHA, GL_RGBA, {200, 0, 0, 100}, {23, 23, 23}, 85},
    {"intensity from RGB", GL_INTENSITY, GL_RGB, {200, 0, 0, 0}, {23, 23, 23}, 255},
    {"intensity from RGBA", GL_INTENSITY, GL_RGBA, {200, 0, 0, 100}, {23, 23, 23}, 255},
    {"intensity from luminance-alpha", GL_INTENSITY, GL_LUMINANCE_ALPHA, {200, 100, 0, 0}, {23, 23, 23}, 255},
    {"alpha from luminance", GL_ALPHA, GL_LUMINANCE, {200, 0, 0, 0}, {31, 31, 31}, 255},
    {"RGB from red", GL_RGB, GL_RED, {200, 0, 0, 0}, {24, 0, 0}, 255},
    // Where the components match, the direct conversion keeps the top bits (200 -> 25).
    {"luminance from luminance", GL_LUMINANCE, GL_LUMINANCE, {200, 0, 0, 0}, {25, 25, 25}, 255},
    {"RGB from RGBA", GL_RGB, GL_RGBA, {200, 100, 40, 7}, {25, 12, 5}, 255},
};

TEST(ExactPixels, LevelsKeepTheComponentsOfTheirBaseFormat) {
  for (const LevelCase &c : kLevels) {
    SCOPED_TRACE(c.name);
    Window win;
    GLubyte image[4 * 4 * 4];
    const int n = c.format == GL_RGBA ? 4 : c.format == GL_RGB ? 3 : c.format == GL_LUMINANCE_ALPHA ? 2 : 1;
    for (int i = 0; i < 16; i++)
      for (int k = 0; k < n; k++) image[i * n + k] = c.pixel[k];
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, c.internalFormat, 4, 4, 0, c.format, GL_UNSIGNED_BYTE, image);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    TexturedQuad(0, 0, 64, 64, 1, 1);
    GLubyte texels[4 * 4 * 4];
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(texels[3], c.alpha);
    const std::vector<uint16_t> px = FrontPixels(win);
    for (int y = 0; y < kSize; y += 7)
      for (int x = 0; x < kSize; x += 7) ASSERT_EQ(At(px, x, y), c.drawn) << "pixel " << x << "," << y;
  }
}

// ---- States whose pixels are known exactly on both paths ----

// A texture of one colour, filtered: every weight set gives that colour back. (40, 60, 160) is
// kept as 5-5-5 (5, 7, 20), fetched as (41, 57, 164), which white leaves at (5, 7, 20).
void UniformTexture(GLenum filter) {
  GLubyte texels[8 * 8 * 3];
  for (int i = 0; i < 64; i++) texels[3 * i] = 40, texels[3 * i + 1] = 60, texels[3 * i + 2] = 160;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)filter);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
}

// Columns 2k and 2k + 1 hold red and blue k, green 31 - k (k = 0 .. 31), drawn flat and exact.
void Ramp() {
  glShadeModel(GL_FLAT);
  glBegin(GL_QUADS);
  for (int x = 0; x < 32; x++) {
    glColor3f(x / 31.0f, (31 - x) / 31.0f, x / 31.0f);
    glVertex2i(2 * x, 0);
    glVertex2i(2 * x + 2, 0);
    glVertex2i(2 * x + 2, 64);
    glVertex2i(2 * x, 64);
  }
  glEnd();
}

// Per-pixel fog over a quad at one eye distance: both paths evaluate the fog equation on the same
// distance (no interpolation between them), so each pixel is the equation's value, rounded.
void FoggedQuad(GLenum mode, float density, float z, const float color[3], const float fogColor[3]) {
  glEnable(GL_FOG);
  glFogi(GL_FOG_MODE, (GLint)mode);
  glFogf(GL_FOG_DENSITY, density);
  glFogf(GL_FOG_START, 0.0f);
  glFogf(GL_FOG_END, 1.0f);
  const GLfloat fc[4] = {fogColor[0], fogColor[1], fogColor[2], 1};
  glFogfv(GL_FOG_COLOR, fc);
  glHint(GL_FOG_HINT, GL_NICEST);
  glShadeModel(GL_FLAT);
  glColor3fv(color);
  glBegin(GL_QUADS);
  glVertex3f(0, 0, z);
  glVertex3f(64, 0, z);
  glVertex3f(64, 64, z);
  glVertex3f(0, 64, z);
  glEnd();
}

struct ExactCase {
  const char *name;
  void (*draw)();
  // The expected pixel at (x, y), or nothing when only the two paths are compared.
  bool (*expected)(int x, int y, Rgb5 *out);
  // Per-pixel fog: both paths step the same 16.16 eye distance, but the fast path applies the
  // equation in double precision and the general path in single, so a colour that lands on a
  // rounding edge may fall either side. Exactly this many pixels differ, by one step, in 5-5-5
  // and in 5-6-5 (before the fog stage worked on the store's scale, a quarter of the fogged
  // pixels were a step off; before the general path took the distance in 16.16, 5 and 97).
  int fogSteps555 = 0, fogSteps565 = 0;
};

// Pixels that differ, each by at most one step in every channel when the case allows any.
int Differences(const ExactCase &c, const std::vector<uint16_t> &fast, const std::vector<uint16_t> &general,
                bool green6) {
  const int allowed = green6 ? c.fogSteps565 : c.fogSteps555;
  struct Field {
    int shift, mask;
  };
  const Field fields[3] = {{green6 ? 11 : 10, 31}, {5, green6 ? 63 : 31}, {0, 31}};
  int differ = 0;
  for (size_t i = 0; i < fast.size(); i++) {
    if (fast[i] == general[i]) continue;
    bool near = allowed > 0;
    for (const Field &f : fields)
      near = near && abs((fast[i] >> f.shift & f.mask) - (general[i] >> f.shift & f.mask)) <= 1;
    if (!near && differ < 3) ADD_FAILURE() << "pixel " << i % kSize << "," << kSize - 1 - (int)(i / kSize)
                                           << ": fast " << std::hex << fast[i] << " general " << general[i];
    differ++;
  }
  return differ;
}

const ExactCase kExact[] = {
    {"bilinear modulate, one colour",
     [] {
       UniformTexture(GL_LINEAR);
       glColor3f(1, 1, 1);
       TexturedQuad(3.3f, 2.7f, 61.1f, 60.9f, 2.3f, 1.7f);
     },
     [](int x, int y, Rgb5 *out) {
       *out = {5, 7, 20};
       return x >= 5 && x < 60 && y >= 4 && y < 60;
     }},
    {"nearest modulate, one colour",
     [] {
       UniformTexture(GL_NEAREST);
       glColor3f(1, 1, 1);
       TexturedQuad(3.3f, 2.7f, 61.1f, 60.9f, 2.3f, 1.7f);
     },
     [](int x, int y, Rgb5 *out) {
       *out = {5, 7, 20};
       return x >= 5 && x < 60 && y >= 4 && y < 60;
     }},
    {"one plus one",
     [] {
       Ramp();
       glEnable(GL_BLEND);
       glBlendFunc(GL_ONE, GL_ONE);
       glColor3f(3 / 31.0f, 0, 1);
       glRecti(0, 0, 64, 64);
     },
     [](int x, int, Rgb5 *out) {
       const int r = x / 2 + 3;
       *out = {r > 31 ? 31 : r, 31 - x / 2, 31};
       return true;
     }},
    // F = 0.75: (0.75 x 20 + 0.25 x 27.9, 0.75 x 5 + 0.25 x 9.3, 0.75 x 30 + 0.25 x 21.7)
    {"fog per pixel, linear, one distance",
     [] {
       const float color[3] = {20 / 31.0f, 5 / 31.0f, 30 / 31.0f}, fog[3] = {0.9f, 0.3f, 0.7f};
       FoggedQuad(GL_LINEAR, 1.0f, -0.25f, color, fog);
     },
     [](int, int, Rgb5 *out) {
       *out = {22, 6, 28};
       return true;
     }},
    // F = e^-1: (0.368 x 31, 0.632 x 31, 0.368 x 10 + 0.632 x 15.5)
    {"fog per pixel, exp, one distance",
     [] {
       const float color[3] = {1, 0, 10 / 31.0f}, fog[3] = {0, 1, 0.5f};
       FoggedQuad(GL_EXP, 2.0f, -0.5f, color, fog);
     },
     [](int, int, Rgb5 *out) {
       *out = {11, 20, 13};
       return true;
     }},
    // F = e^-0.81: (0.445 x 7 + 0.555 x 3.1, 0.445 x 31 + 0.555 x 24.8, 0.445 x 12 + 0.555 x 12.4)
    {"fog per pixel, exp2, one distance",
     [] {
       const float color[3] = {7 / 31.0f, 1, 12 / 31.0f}, fog[3] = {0.1f, 0.8f, 0.4f};
       FoggedQuad(GL_EXP2, 1.5f, -0.6f, color, fog);
     },
     [](int, int, Rgb5 *out) {
       *out = {5, 28, 12};
       return true;
     }},
    {"fog per pixel, linear, flat colours",
     [] {
       glEnable(GL_FOG);
       glFogi(GL_FOG_MODE, GL_LINEAR);
       glFogf(GL_FOG_START, 0.0f);
       glFogf(GL_FOG_END, 1.0f);
       const GLfloat fogColor[4] = {0.9f, 0.3f, 0.7f, 1};
       glFogfv(GL_FOG_COLOR, fogColor);
       glHint(GL_FOG_HINT, GL_NICEST);
       glShadeModel(GL_FLAT);
       glBegin(GL_TRIANGLES);
       glColor3f(20 / 31.0f, 5 / 31.0f, 30 / 31.0f);
       glVertex3f(2, 2, 0.9f);
       glVertex3f(62, 5, -0.1f);
       glVertex3f(30, 62, -0.95f);
       glColor3f(1, 1, 0);
       glVertex3f(60, 60, -0.2f);
       glVertex3f(4, 40, -0.8f);
       glVertex3f(40, 3, -0.5f);
       glEnd();
     },
     nullptr, 0, 84},
    {"fog per pixel, exp2, flat colours",
     [] {
       glEnable(GL_FOG);
       glFogi(GL_FOG_MODE, GL_EXP2);
       glFogf(GL_FOG_DENSITY, 1.3f);
       const GLfloat fogColor[4] = {0.1f, 0.8f, 0.4f, 1};
       glFogfv(GL_FOG_COLOR, fogColor);
       glHint(GL_FOG_HINT, GL_NICEST);
       glShadeModel(GL_FLAT);
       glBegin(GL_TRIANGLES);
       glColor3f(7 / 31.0f, 1, 12 / 31.0f);
       glVertex3f(2, 2, -0.9f);
       glVertex3f(62, 5, -0.1f);
       glVertex3f(30, 62, -0.6f);
       glEnd();
     },
     nullptr},
};

std::vector<uint16_t> DrawExact(const ExactCase &c, bool general, bool green6) {
  UsePath(general);
  std::vector<uint16_t> px;
  EXPECT_TRUE(KvglSetDisplayFormat(16, green6 ? TRUE : FALSE));
  {
    Window win;
    c.draw();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    px = FrontPixels(win);
  }
  KvglSetDisplayFormat(16, FALSE);
  unsetenv("__GL_DISABLE_FAST_SPANS");
  return px;
}

TEST(ExactPixels, FastAndGeneralPathsGiveTheKnownPixels) {
  for (const ExactCase &c : kExact) {
    SCOPED_TRACE(c.name);
    const std::vector<uint16_t> fast = DrawExact(c, false, false), general = DrawExact(c, true, false);
    EXPECT_EQ(Differences(c, fast, general, false), c.fogSteps555);
    int wrong = 0, checked = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        Rgb5 want;
        if (!c.expected || !c.expected(x, y, &want)) continue;
        checked++;
        if (!(At(fast, x, y) == want) && wrong++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << At(fast, x, y) << ", expected " << want;
      }
    EXPECT_EQ(wrong, 0) << "of " << checked;
    // Something was drawn.
    int lit = 0;
    for (uint16_t p : fast) lit += p != 0;
    EXPECT_GT(lit, 300);
  }
}

// ---- Textures against the window formats ----

struct RgbFormat {
  const char *name;
  int bits;
  BOOL green6;
};
const RgbFormat kRgbFormats[] = {{"3-3-2", 8, FALSE}, {"5-5-5", 16, FALSE}, {"5-6-5", 16, TRUE}, {"8-8-8", 32, FALSE}};

// The window as RGBA bytes, rows from the bottom.
std::vector<GLubyte> WindowBytes() {
  std::vector<GLubyte> px((size_t)kSize * kSize * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

// A square RGB image of `size` texels made by `texel` (of the texel's index in the image), as
// level 0; a border repeats the edge texels.
void RgbLevel(int size, bool border, GLubyte (*texel)(int i, int k)) {
  const int b = border ? 1 : 0, n = size + 2 * b;
  std::vector<GLubyte> image((size_t)n * n * 3);
  auto inside = [&](int v) { return v < b ? 0 : v >= size + b ? size - 1 : v - b; };
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++)
      for (int k = 0; k < 3; k++) image[((size_t)y * n + x) * 3 + k] = texel(inside(y) * size + inside(x), k);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, n, n, border ? 1 : 0, GL_RGB, GL_UNSIGNED_BYTE, image.data());
}

// A texture of one colour under the linear filter, magnified and minified, with and without a
// border (of the same colour), in every RGB window format on both paths, is one colour: the one
// the nearest filter gives. The single-precision weights need not add up to 1, and a truncated
// sum came back a level low on about a third of the pixels.
TEST(ExactPixels, UniformTextureStaysUniformUnderTheLinearFilter) {
  struct Case {
    const char *name;
    int size;
    float repeats;
    GLenum min, mag;
  };
  const Case cases[] = {{"magnified", 8, 2.3f, GL_LINEAR, GL_LINEAR},
                        {"minified", 32, 7.1f, GL_LINEAR, GL_NEAREST}};
  for (const RgbFormat &f : kRgbFormats) {
    for (const Case &c : cases) {
      for (bool border : {false, true}) {
        for (bool general : {false, true}) {
          SCOPED_TRACE(testing::Message() << f.name << ", " << c.name << (border ? ", bordered" : "")
                                          << (general ? ", general path" : ", fast path"));
          UsePath(general);
          ASSERT_TRUE(KvglSetDisplayFormat(f.bits, f.green6));
          std::vector<GLubyte> filtered, nearest;
          {
            Window win;
            RgbLevel(c.size, border, [](int, int k) -> GLubyte { return k == 0 ? 21 : k == 1 ? 60 : 163; });
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            glEnable(GL_TEXTURE_2D);
            for (int pass = 0; pass < 2; pass++) {
              glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, pass ? GL_NEAREST : (GLint)c.min);
              glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, pass ? GL_NEAREST : (GLint)c.mag);
              glClear(GL_COLOR_BUFFER_BIT);
              TexturedQuad(0, 0, 64, 64, c.repeats, c.repeats);
              (pass ? nearest : filtered) = WindowBytes();
            }
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
          }
          KvglSetDisplayFormat(16, FALSE);
          const GLubyte *want = &nearest[((size_t)32 * kSize + 32) * 4];
          int wrong = 0;
          for (size_t i = 0; i < filtered.size(); i += 4)
            for (const std::vector<GLubyte> *px : {&filtered, &nearest})
              for (int k = 0; k < 3; k++) wrong += (*px)[i + k] != want[k];
          EXPECT_EQ(wrong, 0) << "of " << kSize * kSize << " pixels; the colour " << (int)want[0] << ","
                              << (int)want[1] << "," << (int)want[2];
        }
      }
    }
  }
  unsetenv("__GL_DISABLE_FAST_SPANS");
}

// GL_MODULATE of a white fragment is GL_REPLACE: white is a full factor, texel by texel, with
// every byte value in each component, with and without a border, through the 16-bit final
// stages and through the colour stages (fog at full colour keeps one in the chain).
TEST(ExactPixels, ModulateByWhiteIsReplace) {
  for (const RgbFormat &f : kRgbFormats) {
    for (bool border : {false, true}) {
      for (bool fog : {false, true}) {
        for (bool general : {false, true}) {
          SCOPED_TRACE(testing::Message() << f.name << (border ? ", bordered" : "") << (fog ? ", fog" : "")
                                          << (general ? ", general path" : ", fast path"));
          UsePath(general);
          ASSERT_TRUE(KvglSetDisplayFormat(f.bits, f.green6));
          std::vector<GLubyte> px[2];
          {
            Window win;
            // 16 x 16 texels, 4 x 4 pixels each: red runs through every byte, green down, blue
            // in a stride.
            RgbLevel(16, border, [](int i, int k) -> GLubyte {
              return (GLubyte)(k == 0 ? i : k == 1 ? 255 - i : i * 97);
            });
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glEnable(GL_TEXTURE_2D);
            if (fog) {
              // Linear fog from 0 to 1 in eye distance: at distance 0 the colour stays whole.
              glEnable(GL_FOG);
              glFogi(GL_FOG_MODE, GL_LINEAR);
              glFogf(GL_FOG_START, 0.0f);
              glFogf(GL_FOG_END, 1.0f);
            }
            glColor3f(1, 1, 1);
            for (int pass = 0; pass < 2; pass++) {
              glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, pass ? GL_MODULATE : GL_REPLACE);
              glClear(GL_COLOR_BUFFER_BIT);
              TexturedQuad(0, 0, 64, 64, 1, 1);
              px[pass] = WindowBytes();
            }
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
          }
          KvglSetDisplayFormat(16, FALSE);
          int wrong = 0;
          for (size_t i = 0; i < px[0].size(); i += 4) {
            bool same = true;
            for (int k = 0; k < 3; k++) same = same && px[0][i + k] == px[1][i + k];
            if (!same && wrong++ < 3)
              ADD_FAILURE() << "pixel " << i / 4 % kSize << "," << i / 4 / kSize << ": replace " << (int)px[0][i]
                            << "," << (int)px[0][i + 1] << "," << (int)px[0][i + 2] << ", modulate "
                            << (int)px[1][i] << "," << (int)px[1][i + 1] << "," << (int)px[1][i + 2];
          }
          EXPECT_EQ(wrong, 0);
        }
      }
    }
  }
  unsetenv("__GL_DISABLE_FAST_SPANS");
}

// The 5-6-5 layout: the same states, the two paths compared (green has its own step there).
TEST(ExactPixels, FastAndGeneralPathsAgreeOn565) {
  for (const ExactCase &c : kExact) {
    SCOPED_TRACE(c.name);
    const std::vector<uint16_t> fast = DrawExact(c, false, true), general = DrawExact(c, true, true);
    EXPECT_EQ(Differences(c, fast, general, true), c.fogSteps565);
  }
}

}  // namespace
