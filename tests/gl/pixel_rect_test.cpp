// glDrawPixels, glReadPixels and glCopyPixels as an application sees them: through opengl32 into
// a 64 x 64 window with a 5-5-5 colour buffer, depth and stencil.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <vector>

#include "gl/window_size.h"
#include "dib16.h"
#include "opengl32/front.h"
#include "win32/failure.h"

namespace {

constexpr int kImage = 16;

// The 8-bit value of a 5-bit level: what such a channel stores and reads back unchanged.
int level(int k) { return (int)lround(k * 255.0 / 31.0); }

// The value a 5-bit channel reads back as a float for an 8-bit level.
double stored(int c) { return lround(c * 31.0 / 255.0) / 31.0; }

struct Rgba {
  int c[4];
};

// The test image: every component a 5-bit level, alpha full.
Rgba imagePixel(int x, int y) {
  return {{level((x * 3 + y) % 32), level((x + y * 5) % 32), level((x * 7 + y * 2) % 32), 255}};
}

class PixelRect : public ::testing::Test {
 protected:
  KvglWindow w;
  void SetUp() override {
    ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, kSize, 0.0, kSize, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DITHER);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  void TearDown() override {
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    KvglDestroyWindow(&w);
  }
  // The whole window as RGBA bytes, rows from the bottom.
  std::vector<GLubyte> readWindow() {
    std::vector<GLubyte> px(kSize * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  void drawTestImage(float x, float y) {
    std::vector<GLubyte> img;
    for (int j = 0; j < kImage; j++)
      for (int i = 0; i < kImage; i++)
        for (int c : imagePixel(i, j).c) img.push_back((GLubyte)c);
    glRasterPos2f(x, y);
    glDrawPixels(kImage, kImage, GL_RGBA, GL_UNSIGNED_BYTE, img.data());
  }
};

// One image format: the components it stores per pixel, taken from an RGBA pixel, and the RGBA
// pixel that drawing those components gives in a buffer without alpha.
struct RectFormat {
  GLenum format;
  std::vector<int> order;  // 0..3 red..alpha
  bool luminance;
};

const RectFormat kRectFormats[] = {
    {GL_RGBA, {0, 1, 2, 3}, false},      {GL_RGB, {0, 1, 2}, false},       {GL_BGR_EXT, {2, 1, 0}, false},
    {GL_BGRA_EXT, {2, 1, 0, 3}, false},  {GL_ABGR_EXT, {3, 2, 1, 0}, false}, {GL_LUMINANCE, {0}, true},
    {GL_LUMINANCE_ALPHA, {0, 3}, true},  {GL_RED, {0}, false},            {GL_GREEN, {1}, false},
    {GL_BLUE, {2}, false},
};

struct Type {
  GLenum type;
  int bytes;
  int tolerance;  // signed types lose a little on the way
  std::function<void(double v, GLubyte *out)> put;
};

const Type kTypes[] = {
    {GL_UNSIGNED_BYTE, 1, 0, [](double v, GLubyte *o) { *o = (GLubyte)lround(v * 255); }},
    {GL_UNSIGNED_SHORT, 2, 0, [](double v, GLubyte *o) { GLushort s = (GLushort)lround(v * 65535); memcpy(o, &s, 2); }},
    {GL_UNSIGNED_INT, 4, 0, [](double v, GLubyte *o) { GLuint s = (GLuint)llround(v * 4294967295.0); memcpy(o, &s, 4); }},
    {GL_FLOAT, 4, 0, [](double v, GLubyte *o) { GLfloat s = (GLfloat)v; memcpy(o, &s, 4); }},
    {GL_BYTE, 1, 9, [](double v, GLubyte *o) { *o = (GLubyte)(GLbyte)lround(v * 127); }},
    {GL_SHORT, 2, 9, [](double v, GLubyte *o) { GLshort s = (GLshort)lround(v * 32767); memcpy(o, &s, 2); }},
    {GL_INT, 4, 9, [](double v, GLubyte *o) { GLint s = (GLint)llround(v * 2147483647.0); memcpy(o, &s, 4); }},
};

// Every colour format in every component type draws the image its components describe.
TEST_F(PixelRect, DrawEveryFormatAndTypeReadsBack) {
  for (const RectFormat &f : kRectFormats) {
    for (const Type &t : kTypes) {
      SCOPED_TRACE(testing::Message() << std::hex << "format 0x" << f.format << " type 0x" << t.type);
      glClear(GL_COLOR_BUFFER_BIT);
      std::vector<GLubyte> img;
      for (int j = 0; j < kImage; j++) {
        for (int i = 0; i < kImage; i++) {
          const Rgba p = imagePixel(i, j);
          for (int c : f.order) {
            GLubyte b[4];
            t.put(p.c[c] / 255.0, b);
            img.insert(img.end(), b, b + t.bytes);
          }
        }
      }
      glRasterPos2i(8, 8);
      glDrawPixels(kImage, kImage, f.format, t.type, img.data());
      const std::vector<GLubyte> px = readWindow();
      for (int j = 0; j < kImage; j++) {
        for (int i = 0; i < kImage; i++) {
          const Rgba p = imagePixel(i, j);
          int want[3];
          for (int c = 0; c < 3; c++) {
            bool has = false;
            for (int o : f.order) has |= o == c;
            want[c] = f.luminance ? p.c[0] : has ? p.c[c] : 0;
          }
          const GLubyte *got = &px[((8 + j) * kSize + 8 + i) * 4];
          for (int c = 0; c < 3; c++) ASSERT_NEAR(got[c], want[c], t.tolerance) << i << "," << j << " c" << c;
        }
      }
    }
  }
}

// A packed type holds the whole pixel in one element.
TEST_F(PixelRect, PackedFiveFiveFiveOneDrawsAndReads) {
  std::vector<GLushort> img;
  for (int j = 0; j < kImage; j++)
    for (int i = 0; i < kImage; i++) {
      const Rgba p = imagePixel(i, j);
      img.push_back((GLushort)((p.c[0] * 31 / 255) << 11 | (p.c[1] * 31 / 255) << 6 | (p.c[2] * 31 / 255) << 1 | 1));
    }
  glRasterPos2i(4, 4);
  glDrawPixels(kImage, kImage, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1_EXT, img.data());
  std::vector<GLushort> back(kImage * kImage);
  glReadPixels(4, 4, kImage, kImage, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1_EXT, back.data());
  EXPECT_EQ(back, img);
}

// Reading the same pixels in other formats and types gives the same values, converted.
TEST_F(PixelRect, ReadEveryFormatAndType) {
  drawTestImage(0, 0);
  for (const RectFormat &f : kRectFormats) {
    SCOPED_TRACE(testing::Message() << std::hex << "format 0x" << f.format);
    std::vector<GLfloat> got(kImage * kImage * 4);
    glReadPixels(0, 0, kImage, kImage, f.format, GL_FLOAT, got.data());
    std::vector<GLushort> us(kImage * kImage * 4);
    glReadPixels(0, 0, kImage, kImage, f.format, GL_UNSIGNED_SHORT, us.data());
    const size_t n = f.order.size();
    for (int j = 0; j < kImage; j++) {
      for (int i = 0; i < kImage; i++) {
        const Rgba p = imagePixel(i, j);
        for (size_t e = 0; e < n; e++) {
          const int c = f.order[e];
          double want = stored(p.c[c]);
          if (f.luminance && c == 0) want = fmin(1.0, stored(p.c[0]) + stored(p.c[1]) + stored(p.c[2]));
          const size_t k = (j * kImage + i) * n + e;
          ASSERT_NEAR(got[k], want, 1e-5) << i << "," << j << " e" << e;
          ASSERT_NEAR(us[k], want * 65535, 1.0) << i << "," << j << " e" << e;
        }
      }
    }
  }
}

// Zoomed draws, including negative, shrinking and clipped ones: each window pixel whose centre
// lies in the zoomed rectangle of an image pixel takes its colour.
TEST_F(PixelRect, ZoomCoversPixelCentres) {
  const float zooms[][2] = {{1, 1}, {2, 3}, {-1, 1}, {-2, 1}, {3, -2}, {0.5f, 0.5f}, {-0.5f, 0.7f}, {0.3f, -0.6f}, {2.5f, 1.5f}};
  const float rx = 24.25f, ry = 24.25f;
  for (const auto &z : zooms) {
    SCOPED_TRACE(testing::Message() << "zoom " << z[0] << "," << z[1]);
    glClear(GL_COLOR_BUFFER_BIT);
    glPixelZoom(z[0], z[1]);
    drawTestImage(rx, ry);
    glPixelZoom(1, 1);
    const std::vector<GLubyte> px = readWindow();
    for (int y = 0; y < kSize; y++) {
      for (int x = 0; x < kSize; x++) {
        const int i = (int)floor((x + 0.5 - rx) / z[0]), j = (int)floor((y + 0.5 - ry) / z[1]);
        const bool inside = i >= 0 && i < kImage && j >= 0 && j < kImage;
        const Rgba p = inside ? imagePixel(i, j) : Rgba{{0, 0, 0, 0}};
        for (int c = 0; c < 3; c++) ASSERT_EQ(px[(y * kSize + x) * 4 + c], p.c[c]) << x << "," << y;
      }
    }
  }
}

// A read that reaches past the window's edges writes only the pixels inside it.
TEST_F(PixelRect, ReadPartlyOutsideWritesOnlyInside) {
  drawTestImage(0, 0);
  const int x0 = -3, y0 = -2, n = 8;
  std::vector<GLubyte> px(n * n * 4, 0xAB);
  glReadPixels(x0, y0, n, n, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) {
      const int x = x0 + i, y = y0 + j;
      const bool inside = x >= 0 && y >= 0;
      const Rgba p = imagePixel(x, y);
      for (int c = 0; c < 4; c++)
        ASSERT_EQ(px[(j * n + i) * 4 + c], inside ? p.c[c] : 0xAB) << i << "," << j << " c" << c;
    }
  }
}

// Overlapping copies equal a copy from the image as it was before the call.
TEST_F(PixelRect, OverlappingCopyReadsTheOriginal) {
  struct Case {
    int dx, dy;
    float zx, zy;
  };
  const Case cases[] = {{1, 0, 1, 1},   {-1, 0, 1, 1}, {0, 1, 1, 1},     {0, -1, 1, 1},  {3, 5, 1, 1},
                        {-2, -3, 1, 1}, {1, 1, 2, 2},  {0, 2, 1, -1},    {0, 16, 1, -1}, {0, 15, 1, -2},
                        {0, 3, 1, 3},   {0, -9, 1, 3}, {2, 7, 1, 2},    {0, 0, 1, 2},   {0, 20, 1, -3},
                        // Mirrored onto odd offsets: the row that maps onto itself lies off the
                        // split of an even one.
                        {0, 15, 1, -1}, {1, 13, 1, -2}, {0, 9, 1, -3}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.dx << "," << k.dy << " zoom " << k.zx << "," << k.zy);
    glClear(GL_COLOR_BUFFER_BIT);
    drawTestImage(20, 20);
    const std::vector<GLubyte> before = readWindow();
    glPixelZoom(k.zx, k.zy);
    glRasterPos2i(20 + k.dx, 20 + k.dy);
    glCopyPixels(20, 20, kImage, kImage, GL_COLOR);
    glPixelZoom(1, 1);
    const std::vector<GLubyte> px = readWindow();
    const float rx = 20 + k.dx, ry = 20 + k.dy;
    for (int y = 0; y < kSize; y++) {
      for (int x = 0; x < kSize; x++) {
        const int i = (int)floor((x + 0.5 - rx) / k.zx), j = (int)floor((y + 0.5 - ry) / k.zy);
        const bool inside = i >= 0 && i < kImage && j >= 0 && j < kImage;
        const GLubyte *want = inside ? &before[((20 + j) * kSize + 20 + i) * 4] : &before[(y * kSize + x) * 4];
        for (int c = 0; c < 3; c++) ASSERT_EQ(px[(y * kSize + x) * 4 + c], want[c]) << x << "," << y;
      }
    }
  }
}

// A copy of the whole window onto itself reads through a few rows: with an allocation of the
// whole source's size refused, it still copies (and raises nothing).
TEST_F(PixelRect, WholeWindowCopyNeedsNoCopyOfTheSource) {
  struct Case {
    int rx, ry;
    float zy;
  };
  for (const Case &k : {Case{3, 5, 1}, Case{0, 64, -1}, Case{2, 0, 2}}) {
    SCOPED_TRACE(testing::Message() << k.rx << "," << k.ry << " zoom " << k.zy);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < 4; i++) drawTestImage(i * 16.0f, i * 16.0f);
    const std::vector<GLubyte> before = readWindow();
    PlatformFailGlobalAlloc((SIZE_T)kSize * kSize * 16, 1);
    glPixelZoom(1, k.zy);
    glRasterPos2i(k.rx, k.ry);
    glCopyPixels(0, 0, kSize, kSize, GL_COLOR);
    glPixelZoom(1, 1);
    PlatformFailGlobalAlloc(0, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const std::vector<GLubyte> px = readWindow();
    int wrong = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        const int i = x - k.rx, j = (int)floor((y + 0.5 - k.ry) / k.zy);
        const bool inside = i >= 0 && i < kSize && j >= 0 && j < kSize;
        const GLubyte *want = inside ? &before[(j * kSize + i) * 4] : &before[(y * kSize + x) * 4];
        for (int c = 0; c < 3; c++) wrong += px[(y * kSize + x) * 4 + c] != want[c];
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Columns [0, 16) of the window, the columns the copies below touch, filled with rows that all
// differ: row y's red and green tell y. Returns them as RGBA.
constexpr int kDistinctColumns = 16;
std::vector<GLubyte> drawDistinctRows() {
  std::vector<GLubyte> img((size_t)kDistinctColumns * kSize * 3);
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kDistinctColumns; x++) {
      GLubyte *p = &img[((size_t)y * kDistinctColumns + x) * 3];
      p[0] = (GLubyte)level(y % 32), p[1] = (GLubyte)level(y / 32 + 2 * (x % 8)), p[2] = (GLubyte)level(x);
    }
  glRasterPos2i(0, 0);
  glDrawPixels(kDistinctColumns, kSize, GL_RGB, GL_UNSIGNED_BYTE, img.data());
  std::vector<GLubyte> px((size_t)kDistinctColumns * kSize * 4);
  glReadPixels(0, 0, kDistinctColumns, kSize, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

// Copies rows [y, y + h) of those columns with the y zoom zy to the raster position (0, ry),
// moved there by an empty bitmap so that it may lie off the window, and counts the pixels that
// differ from GL's mapping of the picture before the copy: window row r takes source row
// floor((r + 0.5 - ry) / zy) where that lies in [0, h).
int copyMisses(int y, int h, float ry, float zy) {
  const std::vector<GLubyte> before = drawDistinctRows();
  glRasterPos2i(0, 0);
  glBitmap(0, 0, 0, 0, 0, ry, nullptr);
  glPixelZoom(1, zy);
  glCopyPixels(0, y, kDistinctColumns, h, GL_COLOR);
  glPixelZoom(1, 1);
  std::vector<GLubyte> px(before.size());
  glReadPixels(0, 0, kDistinctColumns, kSize, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  int misses = 0;
  for (int r = 0; r < kSize; r++) {
    const int j = (int)floor((r + 0.5 - ry) / zy);
    const int from = j >= 0 && j < h ? y + j : r;
    for (int x = 0; x < kDistinctColumns; x++)
      for (int c = 0; c < 3; c++)
        misses += px[((size_t)r * kDistinctColumns + x) * 4 + c] != before[((size_t)from * kDistinctColumns + x) * 4 + c];
  }
  return misses;
}

// A block flipped in place by a y zoom of -1, for every height: the heights whose flip misses.
std::vector<int> inPlaceFlipMisses() {
  std::vector<int> heights;
  for (int h = 1; h <= kSize; h++)
    if (copyMisses(0, h, (float)h, -1.0f)) heights.push_back(h);
  return heights;
}

// Overlapping copies of a 39-row block for y zooms of both signs, from a half to three, onto
// every offset from -45 to 45 rows (whole, and a quarter past, where no pixel centre lies on a
// row edge): the copies with a pixel that GL maps otherwise.
int zoomAndOffsetSweepMisses(int *cases) {
  int wrong = 0;
  *cases = 0;
  for (float z : {0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f})
    for (float zy : {z, -z})
      for (int off = -45; off <= 45; off++)
        for (float frac : {0.0f, 0.25f}) {
          // A half-step zoom from a whole position puts row edges on pixel centres.
          if (frac == 0.0f && z != floorf(z)) continue;
          const int y = 12, h = 39;
          const float ry = (float)(y + off) + frac;
          ++*cases;
          const int misses = copyMisses(y, h, ry, zy);
          if (misses && wrong++ < 5) ADD_FAILURE() << "zoom " << zy << " raster y " << ry << ": " << misses;
        }
  return wrong;
}

// Each row is read before anything is drawn over it, for every zoom sign: an in-place flip of
// every height (odd heights keep a middle row) and the zoom and offset sweep.
TEST_F(PixelRect, OverlappingCopiesReadEachRowFirst) {
  EXPECT_EQ(inPlaceFlipMisses(), std::vector<int>{});
  int cases;
  EXPECT_EQ(zoomAndOffsetSweepMisses(&cases), 0) << "of " << cases << " copies";
}

// The same in a bitmap kept bottom-up (a memory DC's DIB section of positive height), whose rows
// run the other way in memory.
TEST(PixelRectBottomUp, OverlappingCopiesReadEachRowFirst) {
  HDC hdc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = KvTestDib16(hdc, kSize, kSize, true, nullptr);
  SelectObject(hdc, bitmap);
  ASSERT_TRUE(SetPixelFormat(hdc, KVGL_SINGLE_BUFFERED, nullptr));
  HGLRC rc = wglCreateContext(hdc);
  ASSERT_TRUE(rc && wglMakeCurrent(hdc, rc));
  glMatrixMode(GL_PROJECTION);
  glOrtho(0.0, kSize, 0.0, kSize, -1.0, 1.0);
  glDisable(GL_DITHER);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  EXPECT_EQ(inPlaceFlipMisses(), std::vector<int>{});
  int cases;
  EXPECT_EQ(zoomAndOffsetSweepMisses(&cases), 0) << "of " << cases << " copies";
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  wglMakeCurrent(hdc, nullptr);
  wglDeleteContext(rc);
  DeleteDC(hdc);
  DeleteObject(bitmap);
}

// With texturing or fog on, every fragment of a drawn or copied rectangle takes the raster
// position's texel and fog, as a bitmap does.
TEST_F(PixelRect, TexturedAndFoggedRectangles) {
  const GLubyte texel[3] = {255, 0, 255};  // modulate: green goes
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  const GLfloat fogColour[4] = {0, 0, 1, 1};
  glFogfv(GL_FOG_COLOR, fogColour);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, 0);
  glFogf(GL_FOG_END, 2);
  struct Case {
    const char *what;
    GLenum cap;
    bool copy;
    GLubyte want[3];  // of the white source, in 8 bits
  };
  const Case cases[] = {
      {"drawn, textured", GL_TEXTURE_2D, false, {255, 0, 255}},
      {"copied, textured", GL_TEXTURE_2D, true, {255, 0, 255}},
      // Eye distance 1 of 2: half the fog colour.
      {"drawn, fogged", GL_FOG, false, {132, 132, 255}},
      {"copied, fogged", GL_FOG, true, {132, 132, 255}},
  };
  std::vector<GLubyte> white(kImage * kImage * 4, 255);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    glClear(GL_COLOR_BUFFER_BIT);
    glRasterPos2i(0, 0);
    glDrawPixels(kImage, kImage, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    glEnable(c.cap);
    glRasterPos3f(30, 30, -1);
    if (c.copy)
      glCopyPixels(0, 0, kImage, kImage, GL_COLOR);
    else
      glDrawPixels(kImage, kImage, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    glDisable(c.cap);
    const std::vector<GLubyte> px = readWindow();
    int wrong = 0;
    for (int y = 30; y < 30 + kImage; y++)
      for (int x = 30; x < 30 + kImage; x++)
        for (int k = 0; k < 3; k++) wrong += px[(y * kSize + x) * 4 + k] != c.want[k];
    EXPECT_EQ(wrong, 0) << "pixel (30, 30) is " << (int)px[(30 * kSize + 30) * 4] << ","
                        << (int)px[(30 * kSize + 30) * 4 + 1] << "," << (int)px[(30 * kSize + 30) * 4 + 2];
  }
}

// Depth and stencil images come back as they were drawn; drawn depth pixels are fragments that
// meet the depth test and carry the raster colour.
TEST_F(PixelRect, DepthAndStencilRoundTrip) {
  std::vector<GLfloat> depth(kImage * kImage);
  std::vector<GLubyte> stencil(kImage * kImage);
  for (int k = 0; k < kImage * kImage; k++) {
    depth[k] = (k % 97) / 96.0f;
    stencil[k] = (GLubyte)(k * 7);
  }
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glRasterPos2i(10, 10);
  glDrawPixels(kImage, kImage, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  glDrawPixels(kImage, kImage, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
  std::vector<GLfloat> depthBack(kImage * kImage);
  std::vector<GLubyte> stencilBack(kImage * kImage);
  glReadPixels(10, 10, kImage, kImage, GL_DEPTH_COMPONENT, GL_FLOAT, depthBack.data());
  glReadPixels(10, 10, kImage, kImage, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencilBack.data());
  for (int k = 0; k < kImage * kImage; k++) ASSERT_NEAR(depthBack[k], depth[k], 1.0 / 65535) << k;
  EXPECT_EQ(stencilBack, stencil);

  // Depth 0.5 everywhere, then a depth image nearer on the left half, farther on the right.
  glClearDepth(0.5);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDepthFunc(GL_LESS);
  for (int k = 0; k < kImage * kImage; k++) depth[k] = (k % kImage) < kImage / 2 ? 0.25f : 0.75f;
  glColor3f(1, 0, 0);
  glRasterPos2i(0, 0);
  glDrawPixels(kImage, kImage, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  const std::vector<GLubyte> px = readWindow();
  for (int y = 0; y < kImage; y++)
    for (int x = 0; x < kImage; x++)
      ASSERT_EQ(px[(y * kSize + x) * 4], x < kImage / 2 ? 255 : 0) << x << "," << y;
  glDisable(GL_DEPTH_TEST);
}

// Depth as unsigned ints in a 16-bit depth buffer: the top 16 bits of a drawn value are the
// stored value, which reads back by GL's conversion; drawn depth pixels carry the raster colour,
// whatever it is.
TEST_F(PixelRect, UnsignedIntDepthAndTheRasterColour) {
  GLint bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &bits);
  ASSERT_EQ(bits, 16);
  const GLuint in[6] = {0u, 0x80000000u, 0xFFFF0000u, 0xFFFFFFFFu, 0x12345678u, 0x0000FFFFu};
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  for (const float zoom : {1.0f, 2.0f}) {
    SCOPED_TRACE(testing::Message() << "zoom " << zoom);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(0.5f, 0.25f, 1.0f);
    glPixelZoom(zoom, 1);
    glRasterPos2i(3, 5);
    glDrawPixels(6, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, in);
    glPixelZoom(1, 1);
    GLuint back[12];
    glReadPixels(3, 5, 6 * (int)zoom, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, back);
    // Stored value k reads back as GL's k / 65535 x (2^32 - 1), k x 65537 exactly.
    for (int i = 0; i < 6 * (int)zoom; i++) EXPECT_EQ(back[i], (in[i / (int)zoom] >> 16) * 65537u) << i;
    GLubyte colour[4];
    glReadPixels(3, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, colour);
    EXPECT_EQ(colour[0], level(16));
    EXPECT_EQ(colour[1], level(8));
    EXPECT_EQ(colour[2], 255);
  }
  glDisable(GL_DEPTH_TEST);
}

// Scale and bias act as the GL rules say on reads: scaled, biased and clamped.
TEST_F(PixelRect, TransferScaleAndBias) {
  drawTestImage(0, 0);
  // On the way out: red halved, green raised by a quarter and clamped, blue through an inverting map.
  glPixelTransferf(GL_RED_SCALE, 0.5f);
  glPixelTransferf(GL_GREEN_BIAS, 0.25f);
  std::vector<GLfloat> got(kImage * kImage * 4);
  glReadPixels(0, 0, kImage, kImage, GL_RGBA, GL_FLOAT, got.data());
  for (int k = 0; k < kImage * kImage; k++) {
    const Rgba p = imagePixel(k % kImage, k / kImage);
    ASSERT_NEAR(got[k * 4 + 0], 0.5 * stored(p.c[0]), 1e-5) << k;
    ASSERT_NEAR(got[k * 4 + 1], fmin(1.0, stored(p.c[1]) + 0.25), 1e-5) << k;
    ASSERT_NEAR(got[k * 4 + 2], stored(p.c[2]), 1e-5) << k;
  }
  glPixelTransferf(GL_RED_SCALE, 1.0f);
  glPixelTransferf(GL_GREEN_BIAS, 0.0f);

}

// Colour maps on drawn pixels, through the byte tables and through the float chain alike; a map
// changed between two draws is the one the second draw uses.
TEST_F(PixelRect, ColourMapsOnDrawsFollowMapChanges) {
  const GLubyte bytes[4 * 3] = {0, 0, 255, 85, 255, 0, 170, 0, 255, 255, 255, 0};
  GLfloat floats[4 * 3];
  for (int i = 0; i < 12; i++) floats[i] = bytes[i] / 255.0f;
  const GLfloat maps[2][4] = {{1.0f, 0.0f, 20 / 31.0f, 10 / 31.0f}, {0.0f, 5 / 31.0f, 1.0f, 1.0f}};
  const GLfloat inverse[2] = {1.0f, 0.0f};
  glPixelMapfv(GL_PIXEL_MAP_G_TO_G, 2, inverse);
  glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 2, inverse);
  for (GLenum type : {GL_UNSIGNED_BYTE, GL_FLOAT}) {
    SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << type);
    glPixelTransferi(GL_MAP_COLOR, GL_TRUE);
    for (int m = 0; m < 2; m++) {
      glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 4, maps[m]);
      glRasterPos2i(2, 3 + m);
      glDrawPixels(4, 1, GL_RGB, type, type == GL_FLOAT ? (const void *)floats : (const void *)bytes);
    }
    glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
    GLubyte back[2][4 * 4];
    glReadPixels(2, 3, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, back);
    for (int m = 0; m < 2; m++) {
      for (int i = 0; i < 4; i++) {
        EXPECT_EQ(back[m][i * 4 + 0], level((int)lround(maps[m][i] * 31))) << m << " " << i;
        EXPECT_EQ(back[m][i * 4 + 1], bytes[i * 3 + 1] ? 0 : 255) << m << " " << i;
        EXPECT_EQ(back[m][i * 4 + 2], bytes[i * 3 + 2] ? 0 : 255) << m << " " << i;
      }
    }
  }
}

// Index shift, offset and the stencil map on stencil images.
TEST_F(PixelRect, StencilShiftOffsetAndMap) {
  const GLubyte in[4] = {1, 2, 3, 4};
  struct Case {
    GLint shift, offset;
    bool map;
    GLubyte want[4];
  };
  const GLuint sMap[4] = {9, 8, 7, 6};
  glPixelMapuiv(GL_PIXEL_MAP_S_TO_S, 4, sMap);
  const Case cases[] = {
      {0, 0, false, {1, 2, 3, 4}}, {1, 0, false, {2, 4, 6, 8}}, {-1, 3, false, {3, 4, 4, 5}},
      {0, 1, true, {7, 6, 9, 8}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.shift << " " << k.offset << " " << k.map);
    glPixelTransferi(GL_INDEX_SHIFT, k.shift);
    glPixelTransferi(GL_INDEX_OFFSET, k.offset);
    glPixelTransferi(GL_MAP_STENCIL, k.map);
    glRasterPos2i(0, 0);
    glDrawPixels(4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, in);
    glPixelTransferi(GL_INDEX_SHIFT, 0);
    glPixelTransferi(GL_INDEX_OFFSET, 0);
    glPixelTransferi(GL_MAP_STENCIL, GL_FALSE);
    GLubyte back[4];
    glReadPixels(0, 0, 4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, back);
    for (int i = 0; i < 4; i++) EXPECT_EQ(back[i], k.want[i]) << i;
  }
}

}  // namespace

// Values and positions as far as a float reaches: a stencil index beyond the int range keeps no
// bits (a small one keeps its low bits under the mask), and a rectangle whose start lies ~1e30
// pixels off the window draws nothing, under either zoom sign.
TEST_F(PixelRect, FarValuesAndPositionsStayInRange) {
  const GLfloat indices[4] = {1e30f, -1e30f, 5.7f, -1.0f};
  glRasterPos2i(2, 2);
  glDrawPixels(4, 1, GL_STENCIL_INDEX, GL_FLOAT, indices);
  GLubyte stencil[4] = {9, 9, 9, 9};
  glReadPixels(2, 2, 4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
  const GLubyte wanted[4] = {0, 0, 5, 255};
  for (int i = 0; i < 4; i++) EXPECT_EQ(stencil[i], wanted[i]) << "index " << indices[i];

  const std::vector<GLubyte> before = readWindow();
  const GLubyte white[16 * 4] = {255};
  for (float move : {-1e30f, 1e30f})
    for (float zoom : {1.0f, -1.0f}) {
      glRasterPos2i(8, 8);
      glBitmap(0, 0, 0, 0, move, move, nullptr);
      glPixelZoom(zoom, zoom);
      glDrawPixels(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, white);
      glPixelZoom(1, 1);
    }
  EXPECT_TRUE(readWindow() == before) << "a rectangle off the window drew";
}

// A y zoom so large that the second row's edge lies billions of pixels away: the first row still
// covers every pixel between the raster position and the window's edge, and nothing else is drawn.
TEST_F(PixelRect, HugeYZoomFillsToTheWindowEdge) {
  std::vector<GLubyte> img(4 * 4 * 4, 255);
  struct Case {
    const char *name;
    float zoomY;
    std::function<void()> draw;
  };
  const Case cases[] = {
      {"draw, down", -4e9f, [&] { glDrawPixels(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, img.data()); }},
      {"draw, up", 4e9f, [&] { glDrawPixels(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, img.data()); }},
      // The source below is white too, so both copies draw white wherever they reach.
      {"copy, down", -4e9f, [&] { glCopyPixels(40, 40, 4, 4, GL_COLOR); }},
      {"copy overlapping, up", 4e9f, [&] { glCopyPixels(8, 8, 4, 4, GL_COLOR); }},
      {"copy overlapping, up by 16", 16.0f, [&] { glCopyPixels(8, 8, 4, 4, GL_COLOR); }},
  };
  for (const Case &c : cases) {
    glClear(GL_COLOR_BUFFER_BIT);
    glRasterPos2i(40, 40);
    glDrawPixels(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, img.data());  // the copy sources
    glRasterPos2i(8, 8);
    glDrawPixels(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, img.data());
    glRasterPos2i(8, 8);
    glPixelZoom(1.0f, c.zoomY);
    c.draw();
    glPixelZoom(1.0f, 1.0f);
    const std::vector<GLubyte> px = readWindow();
    int wrong = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        const bool source = (x >= 40 && x < 44 && y >= 40 && y < 44) || (x >= 8 && x < 12 && y >= 8 && y < 12);
        const bool column = x >= 8 && x < 12;
        const bool drawn = column && (c.zoomY < 0 ? y < 8 : y >= 8);
        wrong += (px[(y * kSize + x) * 4] == 255) != (source || drawn);
      }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}
