// Colour-index windows through opengl32 on an 8-bit screen: clears, drawing with the index write
// mask, dither and logic op, and a resized window; and what the pixel formats of each screen depth
// describe.
#include <gtest/gtest.h>

#include <vector>

#include "gl/window_size.h"
#include "opengl32/front.h"

namespace {

// A 64x64 window on a screen of the given depth; the screen goes back to 16-bit 5-5-5 afterwards.
struct ScreenWindow {
  KvglWindow w{};
  bool made = false;
  ScreenWindow(int bits, BOOL green6, int format, int width = kSize, int height = kSize) {
    EXPECT_TRUE(KvglSetDisplayFormat(bits, green6));
    made = KvglCreateWindow(0, 0, width, height, format, &w);
    EXPECT_TRUE(made);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  ~ScreenWindow() {
    if (made) KvglDestroyWindow(&w);
    KvglSetDisplayFormat(16, FALSE);
  }
  // The stored index of every pixel, indexed [y][x] with y up as in GL.
  std::vector<std::vector<int>> indices(int width = kSize, int height = kSize) const {
    glFinish();
    std::vector<uint8_t> rgb((size_t)width * height * 3);
    EXPECT_TRUE(KvglReadPixelsRGB(&w, KVGL_FRONT, rgb.data(), (size_t)width * height));
    std::vector<std::vector<int>> out(height, std::vector<int>(width));
    for (int r = 0; r < height; r++)
      for (int x = 0; x < width; x++) out[height - 1 - r][x] = rgb[3 * ((size_t)r * width + x)];
    return out;
  }
};

void rect(int x0, int y0, int x1, int y1) {
  glBegin(GL_QUADS);
  glVertex2i(x0, y0);
  glVertex2i(x1, y0);
  glVertex2i(x1, y1);
  glVertex2i(x0, y1);
  glEnd();
}

TEST(IndexWindow, ClearsAndDrawsWithMaskDitherAndLogicOp) {
  ScreenWindow win(8, FALSE, KVGL_INDEX_SINGLE_BUFFERED);
  GLint indexBits = 0, rgba = 1;
  glGetIntegerv(GL_INDEX_BITS, &indexBits);
  glGetIntegerv(GL_RGBA_MODE, &rgba);
  EXPECT_EQ(indexBits, 8);
  EXPECT_EQ(rgba, 0);

  glDisable(GL_DITHER);
  glClearIndex(0xA5);
  glClear(GL_COLOR_BUFFER_BIT);

  glIndexi(0x3C);
  rect(0, 0, 16, 16);  // plain store
  glIndexMask(0x0F);
  rect(16, 0, 32, 16);  // only the low four bits change
  glIndexMask(0xFF);
  glEnable(GL_INDEX_LOGIC_OP);
  glLogicOp(GL_XOR);
  rect(32, 0, 48, 16);  // 0xA5 ^ 0x3C
  glLogicOp(GL_INVERT);
  rect(48, 0, 64, 16);  // ~0xA5
  glDisable(GL_INDEX_LOGIC_OP);
  glEnable(GL_DITHER);
  glIndexf(3.5f);
  // 3.5 + (2b + 1)/32 truncated: 3 where b < 8, else 4. The window's rows run from the top, so
  // GL row y is buffer row 63 - y, and the matrix is indexed by the buffer row.
  rect(0, 16, 64, 32);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  auto px = win.indices();
  struct Expect {
    int x, y, index;
  } expected[] = {
      {5, 5, 0x3C}, {20, 5, 0xAC}, {40, 5, 0xA5 ^ 0x3C}, {50, 5, 0x5A}, {5, 40, 0xA5},
      {0, 16, 4},   {1, 16, 3},    {0, 17, 3},           {2, 18, 4},    {3, 19, 4},  // b 15, 7, 3, 14, 10
  };
  for (const Expect &e : expected) EXPECT_EQ(px[e.y][e.x], e.index) << e.x << "," << e.y;

  // The pixel paths read the same indices back.
  GLubyte read[4] = {0, 0, 0, 0};
  glReadPixels(14, 5, 4, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, read);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  for (int i = 0; i < 4; i++) EXPECT_EQ(read[i], i < 2 ? 0x3C : 0xAC) << i;

  // Accumulation belongs to RGBA contexts only.
  glAccum(GL_LOAD, 1.0f);
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_OPERATION);
}

TEST(IndexWindow, FastAndMaskedClearsAndAResize) {
  ScreenWindow win(8, FALSE, KVGL_INDEX_DOUBLE_BUFFERED, 13, 7);
  glDrawBuffer(GL_FRONT);
  glDisable(GL_DITHER);
  glClearIndex(2.7f);
  glClear(GL_COLOR_BUFFER_BIT);  // whole mask: truncates
  auto px = win.indices(13, 7);
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 13; x++) ASSERT_EQ(px[y][x], 2) << x << "," << y;

  glIndexMask(0xF0);
  glClearIndex(0x37);
  glClear(GL_COLOR_BUFFER_BIT);  // masked: the high nibble of 0x37.5 -> 0x30, the low one stays
  px = win.indices(13, 7);
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 13; x++) ASSERT_EQ(px[y][x], 0x32) << x << "," << y;

  // The window grows: at the next make-current the buffers follow, and a clear covers the new
  // size (rows of 29 one-byte pixels are padded to 32).
  ASSERT_TRUE(SetWindowPos(win.w.hwnd, nullptr, 0, 0, 29, 11, SWP_NOMOVE | SWP_NOZORDER));
  ASSERT_TRUE(wglMakeCurrent(win.w.hdc, nullptr));
  ASSERT_TRUE(wglMakeCurrent(win.w.hdc, win.w.hglrc));
  win.w.width = 29;
  win.w.height = 11;
  glViewport(0, 0, 29, 11);
  glScissor(0, 0, 29, 11);
  glIndexMask(0xFF);
  glClearIndex(9);
  glClear(GL_COLOR_BUFFER_BIT);
  px = win.indices(29, 11);
  for (int y = 0; y < 11; y++)
    for (int x = 0; x < 29; x++) ASSERT_EQ(px[y][x], 9) << x << "," << y;
}

TEST(ScreenFormats, EachDepthDescribesItsPixelFormats) {
  struct Case {
    int bits;
    BOOL green6;
    int count;
    BYTE colorBits, red, redShift, green, greenShift, blue;
  } cases[] = {
      {8, FALSE, 4, 8, 3, 5, 3, 2, 2},       {16, FALSE, 2, 16, 5, 10, 5, 5, 5},
      {16, TRUE, 2, 16, 5, 11, 6, 5, 5},     {32, FALSE, 2, 32, 8, 16, 8, 8, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits * 10 + c.green6);
    ScreenWindow win(c.bits, c.green6, KVGL_SINGLE_BUFFERED);
    PIXELFORMATDESCRIPTOR pfd;
    EXPECT_EQ(DescribePixelFormat(win.w.hdc, 1, sizeof pfd, &pfd), c.count);
    EXPECT_EQ(pfd.iPixelType, PFD_TYPE_RGBA);
    EXPECT_EQ(pfd.cColorBits, c.colorBits);
    EXPECT_EQ(pfd.cRedBits, c.red);
    EXPECT_EQ(pfd.cRedShift, c.redShift);
    EXPECT_EQ(pfd.cGreenBits, c.green);
    EXPECT_EQ(pfd.cGreenShift, c.greenShift);
    EXPECT_EQ(pfd.cBlueBits, c.blue);
    EXPECT_EQ(GetDeviceCaps(win.w.hdc, BITSPIXEL), c.bits);
    GLint red = 0, green = 0;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    EXPECT_EQ(red, c.red);
    EXPECT_EQ(green, c.green);
    if (c.count == 4) {
      EXPECT_EQ(DescribePixelFormat(win.w.hdc, 3, sizeof pfd, &pfd), 4);
      EXPECT_EQ(pfd.iPixelType, PFD_TYPE_COLORINDEX);
      EXPECT_EQ(pfd.cAccumBits, 0);
      EXPECT_EQ(DescribePixelFormat(win.w.hdc, 4, sizeof pfd, &pfd), 4);
      EXPECT_TRUE(pfd.dwFlags & PFD_DOUBLEBUFFER);
    }
    EXPECT_EQ(DescribePixelFormat(win.w.hdc, c.count + 1, sizeof pfd, &pfd), 0);
  }
  EXPECT_FALSE(KvglSetDisplayFormat(24, FALSE));
  EXPECT_FALSE(KvglSetDisplayFormat(8, TRUE));
}

}  // namespace
