// The packed copy of client images and its size: bitmaps under bit offsets and bit order, rows
// under alignment and row length, swapped elements, and sizes no allocation could hold.
#include <limits.h>

#include <vector>

#include "pixel/image_unpack.h"
#include "pixel/pixel_fixture.h"

namespace pixeltest {
namespace {

// Checks the packed copy that __glUnpackImage2D makes of a client image and the byte count that
// __glImageSize gives for it. A case sets the context's unpack modes through modes(), then
// unpack() sizes the output from __glImageSize, runs the copy and returns the bytes for comparison
// with worked ones. The modes live in the shared context, so they have to be set before unpack()
// is called. The size test needs no context and compares the returned counts alone, where -1
// stands for a refused size.
class ImageUnpackTest : public PixelTest {
 protected:
  void modes(bool lsb, bool swap, GLint rowLength, GLint skipPixels, GLint skipRows, GLint alignment) {
    PixelStoreModes &m = gc->pixel.unpackModes;
    m.lsbFirst = lsb;
    m.swapBytes = swap;
    m.rowLength = rowLength;
    m.skipPixels = skipPixels;
    m.skipRows = skipRows;
    m.alignment = alignment;
  }
  std::vector<GLubyte> unpack(GLint w, GLint h, GLenum format, GLenum type, const void *pixels) {
    const GLint size = __glImageSize(w, h, format, type);
    EXPECT_GE(size, 0);
    // One guard byte past the end: the copy must not reach it.
    std::vector<GLubyte> out((size_t)size + 1, 0xA5);
    __glUnpackImage2D(gc, w, h, format, type, pixels, out.data());
    EXPECT_EQ(out.back(), 0xA5);
    out.pop_back();
    return out;
  }
};

TEST_F(ImageUnpackTest, Bitmaps) {
  // Two client rows 4 bytes apart (alignment 4).
  const GLubyte client[8] = {0x9D, 0x6E, 0xFF, 0xFF, 0x3C, 0xC3, 0xFF, 0xFF};
  // Mirrors a byte, 0x9D (10011101) to 0xB9 (10111001), so the lsb-first case can use the same
  // shift formula as the msb-first one.
  auto rev = [](GLubyte b) {
    GLubyte r = 0;
    for (int i = 0; i < 8; i++)
      if (b & (1 << i)) r |= (GLubyte)(0x80 >> i);
    return r;
  };
  struct Case {
    const char *name;
    bool lsb;
    GLint width, skipPixels;
    std::vector<GLubyte> want;
  };
  // With width 9 the second output byte keeps one bit: the top bit of 0x6E is 0 and that of 0xC3
  // is 1, hence 0x00 and 0x80. Skipping 5 leaves the low three bits of the first byte, 101 of 0x9D
  // and 100 of 0x3C, moved to the top as 0xA0 and 0x80.
  const Case cases[] = {
      // 10 bits from bit 3: the bits shifted left by 3, the next byte's top 3 bits appended, the
      // last output byte keeping its leading 2 bits.
      {"skip 3", false, 10, 3,
       {(GLubyte)(0x9D << 3 | 0x6E >> 5), (GLubyte)((0x6E << 3) & 0xC0), (GLubyte)(0x3C << 3 | 0xC3 >> 5),
        (GLubyte)((0xC3 << 3) & 0xC0)}},
      {"skip 3, lsb first", true, 10, 3,
       {(GLubyte)(rev(0x9D) << 3 | rev(0x6E) >> 5), (GLubyte)((rev(0x6E) << 3) & 0xC0),
        (GLubyte)(rev(0x3C) << 3 | rev(0xC3) >> 5), (GLubyte)((rev(0xC3) << 3) & 0xC0)}},
      {"no skip, width 9", false, 9, 0, {0x9D, 0x00, 0x3C, 0x80}},
      {"within one byte", false, 3, 5, {0xA0, 0x80}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    modes(c.lsb, false, 0, c.skipPixels, 0, 4);
    EXPECT_EQ(unpack(c.width, 2, GL_COLOR_INDEX, GL_BITMAP, client), c.want);
  }
}

TEST_F(ImageUnpackTest, RowsElementsAndSkips) {
  std::vector<GLubyte> client(64);
  // A byte's value is its offset, so the expected lists read as the client offsets that were
  // copied.
  for (size_t i = 0; i < client.size(); i++) client[i] = (GLubyte)i;
  struct Case {
    const char *name;
    GLenum format, type;
    GLint width, height;
    bool swap;
    GLint rowLength, skipPixels, skipRows, alignment;
    std::vector<GLubyte> want;
  };
  // With row length 5 a two-byte pixel gives rows of 10 bytes; skipping 2 rows and 1 pixel starts
  // at 2 * 10 + 2 = 22, and the next row at 32.
  const Case cases[] = {
      {"rgb bytes, rows 12 apart", GL_RGB, GL_UNSIGNED_BYTE, 3, 2, false, 0, 0, 0, 4,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {"bytes ignore the swap", GL_LUMINANCE, GL_UNSIGNED_BYTE, 2, 2, true, 0, 0, 0, 1, {0, 1, 2, 3}},
      {"shorts swapped", GL_LUMINANCE, GL_UNSIGNED_SHORT, 2, 1, true, 0, 0, 0, 1, {1, 0, 3, 2}},
      {"ints swapped", GL_RGBA, GL_INT, 1, 1, true, 0, 0, 0, 1, {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12}},
      {"row length and skips", GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2, 2, false, 5, 1, 2, 1,
       {22, 23, 24, 25, 32, 33, 34, 35}},
      {"one block when rows touch", GL_RGBA, GL_UNSIGNED_BYTE, 2, 3, false, 0, 0, 0, 8,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    modes(false, c.swap, c.rowLength, c.skipPixels, c.skipRows, c.alignment);
    EXPECT_EQ(unpack(c.width, c.height, c.format, c.type, client.data()), c.want);
  }
}

TEST(ImageSize, ExactOrRefusedAboveWhatCanBeAllocated) {
  struct Case {
    GLint width, height;
    GLenum format, type;
    GLint want;
  };
  // A bitmap row takes whole bytes: 17 bits need 3, times 3 rows is 9. INT_MAX bits need 2^28
  // bytes, so 7 rows still fit a GLint, while 8 rows make 2^31, one more than it holds. 65536 x
  // 32768 RGBA bytes are 2^33, which would wrap to 0.
  const Case cases[] = {
      {17, 3, GL_COLOR_INDEX, GL_BITMAP, 9},
      {3, 5, GL_RGB, GL_UNSIGNED_SHORT, 90},
      {0, 100, GL_RGBA, GL_FLOAT, 0},
      {65535, 8192, GL_RGBA, GL_UNSIGNED_BYTE, 2147450880},
      // Products that wrap 32 bits to small or negative numbers.
      {65536, 32768, GL_RGBA, GL_UNSIGNED_BYTE, -1},
      {65536, 65536, GL_RGBA, GL_FLOAT, -1},
      {INT_MAX, INT_MAX, GL_LUMINANCE, GL_UNSIGNED_BYTE, -1},
      {INT_MAX, INT_MAX, GL_COLOR_INDEX, GL_BITMAP, -1},
      {INT_MAX, 7, GL_COLOR_INDEX, GL_BITMAP, 268435456 * 7},
      {INT_MAX, 8, GL_COLOR_INDEX, GL_BITMAP, -1},
      {-1, 4, GL_RGB, GL_UNSIGNED_BYTE, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    EXPECT_EQ(__glImageSize(c.width, c.height, c.format, c.type), c.want);
  }
}

}  // namespace
}  // namespace pixeltest
