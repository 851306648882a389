// Texture coordinates along the longest spans: a 1024-texel texture drawn nearest over a quad 1600
// pixels wide, each texel a colour of its own, so that the texel every pixel read can be told back
// and held to OpenGL's, on the general path (near s = 0 and thousands of repeats away) and on the
// fast one (whose 16.16 steps drift).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "fixture.h"
#include "frame/glapi.h"
#include "vertex/vcache.h"

namespace {

using rastertest::Drawn;
using rastertest::PixelLayout;

constexpr int kWidth = 1600, kHeight = 4, kTexels = 1024;
// s across the quad: 10.5 / 65536 per pixel, halfway between two 16.16 steps, where a step
// rounded to 16.16 is furthest off (1/128 texel per pixel, 12.5 texels across the quad).
constexpr double kS1 = kWidth * 10.5 / 65536.0;

// Texel i as two 5-bit numbers, its low five bits in red and the others in blue, each scaled to
// a byte as a 5-bit channel holds it; for a 3-3-2 window i modulo 256 in its three channels.
int ChannelByte(int v, int levels) { return (v * 255 + levels / 2) / levels; }
int Level5(int byte) { return (byte * 31 + 127) / 255; }

struct WindowCase {
  const char *name;
  const PixelLayout *layout;
  bool forceGeneral;  // a 16-bit window, whose textures the fast path draws unless asked not to
  GLenum perspectiveHint;  // GL_FASTEST: s and t step affinely; otherwise divided by q per pixel
  GLenum minFilter = GL_NEAREST;  // a mipmap filter loads every level (the quad is magnified)
};

// The texel index that the pixel at (x, y) shows (modulo 256 in a 3-3-2 window).
int TexelShown(const Drawn &d, const WindowCase &w, int x, int y) {
  const GLuint p = d.pixel(x, y);
  if (w.layout->bits == 8) return (int)((p >> 5) & 7) + 8 * (int)((p >> 2) & 7) + 64 * (int)(p & 3);
  if (w.layout->bits == 16) return (int)((p >> 11) & 31) + 32 * (int)(p & 31);
  return Level5((int)((p >> 16) & 0xFF)) + 32 * Level5((int)(p & 0xFF));
}

// The s the quad's left and right edges carry (as the floats glTexCoord2f gives).
struct Span {
  GLfloat s0, s1;
};
Span SpanFrom(double s0) { return {(GLfloat)s0, (GLfloat)(s0 + kS1)}; }

// The quad over the whole window, s across it as the span gives, t from 0 to 1, textured nearest
// and repeating under GL_REPLACE in a window of the case's format: the texel each pixel shows,
// [y][x] in the window's rows from the top, and the number of triangles the general path drew.
std::vector<std::vector<int>> DrawWideQuad(const WindowCase &w, const Span &span, GLuint *generalTriangles) {
  std::vector<GLubyte> texels(kTexels * 3);
  for (int i = 0; i < kTexels; i++) {
    const bool in332 = w.layout->bits == 8;
    texels[i * 3 + 0] = (GLubyte)ChannelByte(in332 ? i & 7 : i & 31, in332 ? 7 : 31);
    texels[i * 3 + 1] = (GLubyte)(in332 ? ChannelByte((i >> 3) & 7, 7) : 0);
    texels[i * 3 + 2] = (GLubyte)(in332 ? ChannelByte((i >> 6) & 3, 3) : ChannelByte(i >> 5, 31));
  }
  std::vector<std::vector<int>> shown(kHeight, std::vector<int>(kWidth, -1));
  if (w.forceGeneral) setenv("__GL_DISABLE_FAST_SPANS", "1", 1);
  {
    Drawn d(*w.layout, kWidth, kHeight);
    EXPECT_NE(d.gc, nullptr);
    if (d.gc) {
      __glTurnVertexCacheOff(d.gc);
      glViewport(0, 0, kWidth, kHeight);
      glMatrixMode(GL_PROJECTION);
      glLoadIdentity();
      glOrtho(0, kWidth, 0, kHeight, -1, 1);
      glMatrixMode(GL_MODELVIEW);
      glLoadIdentity();
      glDisable(GL_DITHER);
      glHint(GL_PERSPECTIVE_CORRECTION_HINT, w.perspectiveHint);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      for (int level = 0; kTexels >> level >= 1 && (level == 0 || w.minFilter != GL_NEAREST); level++)
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, kTexels >> level, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)w.minFilter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
      glEnable(GL_TEXTURE_2D);
      const GLuint generalBefore = d.gc->span.trianglesBy[TRIANGLES_BY_GENERAL];
      // Clockwise from the top left corner: the quad's diagonal runs between pixels 599 and 600
      // of the second row from the top, where the left triangle's spans end and the right one's
      // start.
      glBegin(GL_QUADS);
      glTexCoord2f(span.s0, 1);
      glVertex2f(0, kHeight);
      glTexCoord2f(span.s1, 1);
      glVertex2f(kWidth, kHeight);
      glTexCoord2f(span.s1, 0);
      glVertex2f(kWidth, 0);
      glTexCoord2f(span.s0, 0);
      glVertex2f(0, 0);
      glEnd();
      glFinish();
      EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
      *generalTriangles = d.gc->span.trianglesBy[TRIANGLES_BY_GENERAL] - generalBefore;
      for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) shown[y][x] = TexelShown(d, w, x, y);
    }
  }
  unsetenv("__GL_DISABLE_FAST_SPANS");
  return shown;
}

// OpenGL's texel at the centre of a pixel in column x: floor(1024 s), repeated.
int OpenGlTexel(const Span &span, int x) {
  const double s = span.s0 + (x + 0.5) / kWidth * ((double)span.s1 - span.s0);
  return (int)((long long)floor(s * kTexels) & (kTexels - 1));
}

// Pixels whose texel stands more than allowed(x, y) from OpenGL's (the first few reported); the
// largest distance in *worst. Indexes are compared modulo `period` the short way round.
template <class Allowed>
int PixelsOff(const std::vector<std::vector<int>> &shown, const Span &span, Allowed allowed, int *worst,
              int period = kTexels) {
  int off = 0;
  *worst = 0;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const int d = ((shown[y][x] - OpenGlTexel(span, x)) % period + period) % period;
      const int miss = d < period - d ? d : period - d;
      *worst = miss > *worst ? miss : *worst;
      if (miss > allowed(x, y) && off++ < 4)
        ADD_FAILURE() << "pixel " << x << ", " << y << ": texel " << shown[y][x] << ", OpenGL "
                      << OpenGlTexel(span, x) << ", allowed " << allowed(x, y);
    }
  return off;
}

TEST(GeneralPathTexture, SpanOf1600PixelsReadsEachTexelWithinOneOfOpenGl) {
  const WindowCase windows[] = {
      {"8-8-8, affine", &rastertest::kXRGB8888, false, GL_FASTEST},
      {"8-8-8, perspective-correct", &rastertest::kXRGB8888, false, GL_NICEST},
      {"5-6-5 on the general path, affine", &rastertest::kRGB565, true, GL_FASTEST},
      {"3-3-2, affine", &rastertest::kRGB332, false, GL_FASTEST},
  };
  // Far from s = 0 a float's ulp is above the per-pixel step: 1000.3 and -3000.6 hold 2^-14 and
  // 2^-12 against a step of 2^-12.6.
  for (double s0 : {0.0, 1000.3, -3000.6})
    for (const WindowCase &w : windows) {
      SCOPED_TRACE(testing::Message() << w.name << ", s from " << s0);
      GLuint general = 0;
      const Span span = SpanFrom(s0);
      const std::vector<std::vector<int>> shown = DrawWideQuad(w, span, &general);
      EXPECT_EQ(general, 2u) << "the general path drew";
      int worst = 0;
      EXPECT_EQ(PixelsOff(shown, span, [](int, int) { return 1; }, &worst, w.layout->bits == 8 ? 256 : kTexels), 0)
          << "pixels more than one texel off; the worst by " << worst;
    }
}

// The fast path steps normalised coordinates in 16.16: each pixel's step is off by up to 2^-17
// of the texture, so a pixel n pixels along its span strays up to (n + 1) x 2^-17 x 1024 texels
// (the start rounded too), and the span's start by 2 x 2^-17 more for every row down the long edge
// it was stepped along. Both triangles' spans run from the right: the upper one's from the
// window's right edge, the lower one's from the quad's diagonal, where the upper one's have come
// up to 1000 pixels. The floor of the coordinate adds one texel.
TEST(FastPathTexture, AffineStepsDriftByTheirRoundingAlongASpan) {
  const WindowCase w = {"5-6-5, affine", &rastertest::kRGB565, false, GL_FASTEST};
  GLuint general = 0;
  const Span span = SpanFrom(0);
  const std::vector<std::vector<int>> shown = DrawWideQuad(w, span, &general);
  EXPECT_EQ(general, 0u) << "the fast path drew";
  // The diagonal runs from the top left corner to the bottom right one: row y from the top (its
  // centre kHeight - y - 1/2 up) has the lower triangle's pixels left of x = kWidth (y + 1/2) /
  // kHeight, whose last pixel starts its span.
  auto allowed = [](int x, int y) {
    const int diagonal = (int)ceil(kWidth * (y + 0.5) / kHeight - 0.5);  // first pixel centre past it
    const int start = x < diagonal ? diagonal - 1 : kWidth - 1;
    const int n = start - x;
    return (int)floor((n + 1 + 2 * y) * (double)kTexels / 131072.0) + 1;
  };
  int worst = 0;
  EXPECT_EQ(PixelsOff(shown, span, allowed, &worst), 0) << "the worst by " << worst;
}

// The fast perspective and mipmap stages take s from s/w and q/w as floats: the walk adds the
// 32-pixel step to a group's start and each half adds its 16-pixel step to that, every sum rounded
// to the float's ulp u at s, which far from s = 0 exceeds the step's own precision. After n pixels
// and y rows a pixel's s may thus stand up to (n / 32 + y + 3) u / 2 off (the row start is rounded
// once more), plus one for the texel's floor. Each case prints its worst pixel beside the general
// path's.
TEST(FastPathTexture, PerspectiveAndMipmapStagesStrayByTheirFloatStepsFarOut) {
  const WindowCase general = {"5-6-5 on the general path", &rastertest::kRGB565, true, GL_NICEST};
  const WindowCase fast[] = {
      {"5-6-5, perspective stage", &rastertest::kRGB565, false, GL_NICEST},
      {"5-6-5, mipmap stage", &rastertest::kRGB565, false, GL_NICEST, GL_NEAREST_MIPMAP_NEAREST},
  };
  for (double s0 : {1000.3, 1e4 + 0.3, -2e4 - 0.6}) {
    const Span span = SpanFrom(s0);
    int exponent = 0;
    frexp(fmax(fabs(span.s0), fabs(span.s1)), &exponent);
    const double ulpTexels = ldexp(1.0, exponent - 24) * kTexels;
    auto allowed = [ulpTexels](int, int y) {
      return (int)ceil((kWidth / 32.0 + y + 3) * ulpTexels / 2) + 1;
    };
    GLuint drawnByGeneral = 0;
    int generalWorst = 0;
    {
      SCOPED_TRACE(testing::Message() << general.name << ", s from " << s0);
      const std::vector<std::vector<int>> shown = DrawWideQuad(general, span, &drawnByGeneral);
      EXPECT_EQ(drawnByGeneral, 2u) << "the general path drew";
      EXPECT_EQ(PixelsOff(shown, span, allowed, &generalWorst), 0);
    }
    for (const WindowCase &w : fast) {
      SCOPED_TRACE(testing::Message() << w.name << ", s from " << s0);
      const std::vector<std::vector<int>> shown = DrawWideQuad(w, span, &drawnByGeneral);
      EXPECT_EQ(drawnByGeneral, 0u) << "the fast path drew";
      int worst = 0;
      EXPECT_EQ(PixelsOff(shown, span, allowed, &worst), 0) << "the worst by " << worst;
      printf("s from %.1f, %s: worst %d texels (allowed %d; general path %d)\n", s0, w.name, worst,
             allowed(0, kHeight - 1), generalWorst);
    }
  }
}

}  // namespace
