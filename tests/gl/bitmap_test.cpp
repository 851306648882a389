// glBitmap as an application sees it: glyphs under every unpack mode, the raster position's
// advance, the render modes and the errors; and display lists that keep client images as they
// were unpacked at compile time.
#include <gtest/gtest.h>
#include <limits.h>

#include <string>
#include <vector>

#include "window64.h"

namespace {

// A glyph as rows of '#' and '.', top row first.
struct Glyph {
  int width, height;
  const char *rows[12];
};

const Glyph kGlyphs[] = {
    {10, 12, {"..######..", ".#......#.", "#........#", "#........#", "##########", "#........#",
              "#........#", "#........#", "#........#", "#........#", "#........#", "##......##"}},
    {10, 12, {"#########.", "#........#", "#........#", "#.......#.", "########..", "#.......#.",
              "#........#", "#........#", "#........#", "#.......#.", "#########.", ".........."}},
    {10, 12, {"..#######.", ".#.......#", "#.........", "#.........", "#.........", "#.........",
              "#.........", "#.........", "#.........", "#.........", ".#.......#", "..#######."}},
};

bool glyphBit(const Glyph &g, int x, int y) {  // y counts from the bottom
  return g.rows[g.height - 1 - y][x] == '#';
}

struct Modes {
  bool lsbFirst;
  int rowLength, skipPixels, skipRows, alignment;
};

// The client bytes of a glyph laid out as the unpack modes describe it; the padding is set, so
// that a reader that strays into it lights pixels.
std::vector<GLubyte> encode(const Glyph &g, const Modes &m) {
  const int length = m.rowLength > 0 ? m.rowLength : g.width;
  int stride = (length + 7) / 8;
  stride = (stride + m.alignment - 1) / m.alignment * m.alignment;
  std::vector<GLubyte> out((size_t)stride * (m.skipRows + g.height) + 8, 0xFF);
  for (int y = 0; y < g.height; y++) {
    for (int x = 0; x < g.width; x++) {
      const int bit = m.skipPixels + x;
      GLubyte &b = out[(size_t)(m.skipRows + y) * stride + bit / 8];
      const int mask = m.lsbFirst ? 1 << (bit % 8) : 0x80 >> (bit % 8);
      if (glyphBit(g, x, y)) b |= mask; else b &= ~mask;
    }
  }
  return out;
}

void setUnpack(const Modes &m) {
  glPixelStorei(GL_UNPACK_LSB_FIRST, m.lsbFirst);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, m.rowLength);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, m.skipPixels);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, m.skipRows);
  glPixelStorei(GL_UNPACK_ALIGNMENT, m.alignment);
}

void rasterPosition(float out[4]) { glGetFloatv(GL_CURRENT_RASTER_POSITION, out); }

// A line of text: each glyph drawn at the raster position less its origin, the position moving
// by the advance; the expected picture is built from the glyph rows alone.
TEST(Bitmap, ALineOfGlyphsUnderEveryUnpackMode) {
  Window win;
  const Modes modes[] = {
      {false, 0, 0, 0, 1}, {true, 0, 0, 0, 1},   {false, 24, 0, 0, 4}, {false, 0, 5, 0, 1},
      {true, 19, 3, 2, 2}, {false, 30, 13, 1, 8}, {true, 0, 7, 3, 4},
  };
  const int x0 = 2, y0 = 30, advance = 11, xorig = 1, yorig = 3;
  for (const Modes &m : modes) {
    SCOPED_TRACE(testing::Message() << "lsb " << m.lsbFirst << " row " << m.rowLength << " skip " << m.skipPixels
                                    << "," << m.skipRows << " align " << m.alignment);
    glClear(GL_COLOR_BUFFER_BIT);
    setUnpack(m);
    glColor3f(1, 1, 1);
    glRasterPos2i(x0, y0);
    // Six glyphs, the last ones across the right edge.
    for (int k = 0; k < 6; k++) {
      const std::vector<GLubyte> bits = encode(kGlyphs[k % 3], m);
      glBitmap(10, 12, (float)xorig, (float)yorig, (float)advance, 0, bits.data());
    }
    setUnpack({false, 0, 0, 0, 4});
    float rp[4];
    rasterPosition(rp);
    EXPECT_EQ(rp[0], x0 + 6 * advance);
    EXPECT_EQ(rp[1], y0);
    const auto red = win.red();
    for (int y = 0; y < kSize; y++) {
      for (int x = 0; x < kSize; x++) {
        bool lit = false;
        for (int k = 0; k < 6; k++) {
          const int gx = x - (x0 + k * advance - xorig), gy = y - (y0 - yorig);
          if (gx >= 0 && gx < 10 && gy >= 0 && gy < 12 && glyphBit(kGlyphs[k % 3], gx, gy)) lit = true;
        }
        ASSERT_EQ(red[y][x], lit ? 31 : 0) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The raster position moves by the bitmap's advance whether anything is drawn or not, as long as
// it is valid; an invalid one neither draws nor moves; a bad size moves nothing.
TEST(Bitmap, RasterPositionAdvance) {
  Window win;
  const std::vector<GLubyte> bits(32, 0xFF);  // 16 x 8, rows 4 bytes apart
  const GLubyte *ones = bits.data();
  struct Case {
    const char *name;
    float x, y;         // the raster position asked for
    bool scissor;       // a scissor box away from the bitmap
    int width, height;
    bool valid;         // after glRasterPos
    float endX, endY;   // the position after glBitmap
    GLenum error;
    bool drawn;
  };
  const Case cases[] = {
      {"drawn", 10, 20, false, 16, 8, true, 15.5f, 17, GL_NO_ERROR, true},
      {"empty", 10, 20, false, 0, 0, true, 15.5f, 17, GL_NO_ERROR, false},
      {"scissored away", 10, 20, true, 16, 8, true, 15.5f, 17, GL_NO_ERROR, false},
      {"beyond the right edge", 63, 20, false, 16, 8, true, 68.5f, 17, GL_NO_ERROR, true},
      {"invalid", -200, 20, false, 16, 8, false, -1, -1, GL_NO_ERROR, false},
      {"negative width", 10, 20, false, -1, 8, true, 10, 20, GL_INVALID_VALUE, false},
      {"negative height", 10, 20, false, 16, -3, true, 10, 20, GL_INVALID_VALUE, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    glClear(GL_COLOR_BUFFER_BIT);
    // A position to compare against when the new one turns out invalid: the old one stays.
    glRasterPos2f(1, 2);
    float before[4];
    rasterPosition(before);
    glRasterPos2f(c.x, c.y);
    GLboolean valid = GL_FALSE;
    glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
    ASSERT_EQ(valid, c.valid ? GL_TRUE : GL_FALSE);
    if (c.scissor) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(40, 40, 8, 8);
    }
    glBitmap(c.width, c.height, 0, 0, 5.5f, -3, ones);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(glGetError(), c.error);
    if (c.valid) {
      float rp[4];
      rasterPosition(rp);
      EXPECT_EQ(rp[0], c.endX);
      EXPECT_EQ(rp[1], c.endY);
    }
    bool any = false;
    for (const auto &row : win.red())
      for (int v : row) any = any || v != 0;
    EXPECT_EQ(any, c.drawn);
  }
}

// Selection and feedback move the raster position and draw nothing; feedback records the token.
TEST(Bitmap, SelectAndFeedbackOnlyMoveThePosition) {
  Window win;
  // Eight rows 4 bytes apart (the default unpack alignment).
  std::vector<GLubyte> ones(32, 0xFF);
  GLuint names[16];
  glSelectBuffer(16, names);
  GLfloat feedback[64];
  glFeedbackBuffer(64, GL_2D, feedback);
  for (GLenum mode : {GL_SELECT, GL_FEEDBACK}) {
    SCOPED_TRACE(mode == GL_SELECT ? "select" : "feedback");
    glRasterPos2i(10, 10);
    glRenderMode(mode);
    glBitmap(8, 8, 0, 0, 4, 2, ones.data());
    float rp[4];
    rasterPosition(rp);
    const GLint values = glRenderMode(GL_RENDER);
    EXPECT_EQ(rp[0], 14);
    EXPECT_EQ(rp[1], 12);
    if (mode == GL_FEEDBACK) {
      ASSERT_EQ(values, 3);
      EXPECT_EQ(feedback[0], (GLfloat)GL_BITMAP_TOKEN);
      EXPECT_EQ(feedback[1], 10);
      EXPECT_EQ(feedback[2], 10);
    }
    for (const auto &row : win.red())
      for (int v : row) ASSERT_EQ(v, 0);
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Inside glBegin/glEnd glBitmap is an error; a bitmap too large for any allocation is
// GL_OUT_OF_MEMORY, immediately and in a list, and draws nothing.
TEST(Bitmap, ErrorsAndSizesNoAllocationCanHold) {
  Window win;
  const GLubyte ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  glBegin(GL_POINTS);
  glBitmap(8, 1, 0, 0, 1, 1, ones);
  glEnd();
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_OPERATION);
  glRasterPos2i(10, 10);
  glBitmap(INT_MAX, INT_MAX, 0, 0, 1, 1, ones);
  EXPECT_EQ(glGetError(), (GLenum)GL_OUT_OF_MEMORY);
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glBitmap(INT_MAX, 1 << 20, 0, 0, 1, 1, ones);
  glDrawPixels(1 << 16, 1 << 16, GL_RGBA, GL_FLOAT, ones);
  glEndList();
  EXPECT_EQ(glGetError(), (GLenum)GL_OUT_OF_MEMORY);
  glCallList(list);
  glDeleteLists(list, 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  for (const auto &row : win.red())
    for (int v : row) ASSERT_EQ(v, 0);
}

// Origins and moves as far as a float reaches put the bitmap outside the window: nothing is
// drawn, by the direct writer or through the fragment path (blending on), and a later bitmap at
// an ordinary position still draws.
TEST(Bitmap, OriginsAndMovesAsFarAsAFloatReachesDrawNothing) {
  Window win;
  const std::vector<GLubyte> ones(32, 0xFF);  // 8 x 8
  struct Case {
    const char *name;
    float xorig, yorig, xmove, ymove;  // the move comes from an empty bitmap first
  };
  const Case cases[] = {
      {"origin -3.4e38 in x", -3.4e38f, 0, 0, 0},   {"origin 3.4e38 in x", 3.4e38f, 0, 0, 0},
      {"origin -3.4e38 in y", 0, -3.4e38f, 0, 0},   {"origin 3.4e38 in y", 0, 3.4e38f, 0, 0},
      {"origin -1e30 in x", -1e30f, 0, 0, 0},       {"origin 1e30 in y", 0, 1e30f, 0, 0},
      {"moved 3.4e38 right", 0, 0, 3.4e38f, 0},     {"moved 3.4e38 left", 0, 0, -3.4e38f, 0},
      {"moved 3.4e38 up", 0, 0, 0, 3.4e38f},        {"moved 1e30 down", 0, 0, 0, -1e30f},
  };
  for (bool blend : {false, true}) {
    if (blend) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_ONE, GL_ZERO);
    }
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (blend ? ", blended" : ""));
      glClear(GL_COLOR_BUFFER_BIT);
      glRasterPos2i(10, 10);
      glBitmap(0, 0, 0, 0, c.xmove, c.ymove, nullptr);
      glBitmap(8, 8, c.xorig, c.yorig, 0, 0, ones.data());
      EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
      int lit = 0;
      for (const auto &row : win.red())
        for (int v : row) lit += v != 0;
      EXPECT_EQ(lit, 0);
      glRasterPos2i(10, 10);
      glBitmap(8, 8, 0, 0, 0, 0, ones.data());
      const auto red = win.red();
      lit = 0;
      for (int y = 10; y < 18; y++)
        for (int x = 10; x < 18; x++) lit += red[y][x] != 0;
      EXPECT_EQ(lit, 64);
    }
    glDisable(GL_BLEND);
  }
}

// A list keeps its bitmaps, pixel rectangles and stipple as the unpack modes of compile time
// described them: replayed under other modes it draws what the immediate calls drew.
TEST(DisplayListImages, ReplayIgnoresLaterPixelStoreModes) {
  Window win;
  const Modes compileModes = {true, 20, 3, 1, 2};
  const std::vector<GLubyte> glyph = encode(kGlyphs[0], compileModes);
  std::vector<GLubyte> rgb(20 * 6 * 2 * 3 + 64);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (GLubyte)(i * 37 + 11);
  GLubyte stipple[4 * 32 * 2 + 16];
  for (size_t i = 0; i < sizeof stipple; i++) stipple[i] = (GLubyte)(i * 13 + 5);
  auto draw = [&] {
    glColor3f(1, 1, 1);
    glRasterPos2i(3, 4);
    glBitmap(10, 12, 0, 0, 12, 0, glyph.data());
    glBitmap(10, 12, 0, 0, 12, 0, glyph.data());
    glRasterPos2i(30, 2);
    glDrawPixels(7, 6, GL_RGB, GL_UNSIGNED_SHORT, rgb.data());
    glEnable(GL_POLYGON_STIPPLE);
    glPolygonStipple(stipple);
    glRecti(4, 30, 60, 60);
    glDisable(GL_POLYGON_STIPPLE);
  };
  auto compileState = [&] {
    setUnpack(compileModes);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_TRUE);
  };
  auto otherState = [&] {
    setUnpack({false, 0, 0, 0, 4});
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
  };
  compileState();
  draw();
  const auto immediate = win.red();
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  draw();
  glEndList();
  otherState();
  glClear(GL_COLOR_BUFFER_BIT);
  glCallList(list);
  EXPECT_EQ(win.red(), immediate);
  // And the other way round: modes at replay that differ from the neutral ones.
  glClear(GL_COLOR_BUFFER_BIT);
  compileState();
  glCallList(list);
  otherState();
  EXPECT_EQ(win.red(), immediate);
  int lit = 0;
  for (const auto &row : immediate)
    for (int v : row) lit += v != 0;
  EXPECT_GT(lit, 100);
  glDeleteLists(list, 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
