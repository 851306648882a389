// Image addressing and single span modifiers against worked values: the edge cases of the
// conversions in both directions, bitmaps, shrinking copies and the direct texel conversions.
#include <stdint.h>

#include <vector>

#include "pixel/modifiers.h"
#include "pixel/pixel_fixture.h"
#include "pixel/pixel_format.h"

namespace pixeltest {
namespace {

// Runs the image address set-up and single span modifiers on their own, without a span chain, and
// compares the results with worked values. The shared PixelSpanInfo is zeroed before a test
// starts; the test fills in the fields its procedure needs, then calls it directly or through
// run(), which feeds it one row and returns the output. Since info lasts for the whole test,
// settings such as the bit offset, the step array and the elements per group carry over from one
// call to the next and have to be set again where a later call needs other values.
class ModifierTest : public PixelTest {
 protected:
  PixelSpanInfo info;
  void SetUp() override {
    PixelTest::SetUp();
    memset(&info, 0, sizeof info);
    // Set after the memset, which would wipe it: a zoom of 0 is not neutral as the other zeroed
    // fields are.
    info.zoomX = 1.0f;
  }
  // One row of n pixels through one modifier.
  template <class In, class Out>
  std::vector<Out> run(PixelSpanProc proc, const std::vector<In> &in, GLint pixels, size_t outCount) {
    info.width = pixels;
    // The output starts zeroed, so a caller that asks for more elements than the modifier should
    // write can see from a trailing 0 that it stopped in time. In and Out must match the element
    // types of the modifier, which gets bare pointers.
    std::vector<Out> out(outCount);
    proc(gc, &info, in.data(), out.data());
    return out;
  }
};

TEST_F(ModifierTest, AddressSetUp) {
  struct Case {
    const char *name;
    GLenum format, type;
    GLint rowLength, skipRows, skipPixels, alignment, swapBytes;
    GLint rowStride, offset, bitOffset, swapCounts;
    GLubyte aligned;
  } cases[] = {
      {"bitmap skip 11", GL_COLOR_INDEX, GL_BITMAP, 16, 0, 11, 4, 0, 4, 1, 3, 0, 0},
      {"bitmap row of 9, alignment 1", GL_COLOR_INDEX, GL_BITMAP, 9, 2, 8, 1, 0, 2, 5, 0, 0, 1},
      {"RGB ubyte, alignment 4", GL_RGB, GL_UNSIGNED_BYTE, 10, 1, 2, 4, 0, 32, 38, 0, 0, 1},
      {"RGB ubyte, alignment 1", GL_RGB, GL_UNSIGNED_BYTE, 10, 1, 2, 1, 0, 30, 36, 0, 0, 1},
      {"swap with ubyte counts for nothing", GL_RGBA, GL_UNSIGNED_BYTE, 3, 0, 0, 8, 1, 16, 0, 0, 0, 1},
      {"swap with 4_4_4_4", GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_EXT, 3, 0, 1, 4, 1, 8, 2, 0, 1, 0},
      {"luminance-alpha short, alignment 8", GL_LUMINANCE_ALPHA, GL_SHORT, 5, 1, 1, 8, 0, 24, 28, 0, 0, 1},
      {"storage 565", GL_RGB, PX_STORAGE_565, 3, 1, 1, 1, 0, 6, 8, 0, 0, 1},
  };
  // The stride is the row's bytes rounded up to the alignment, and the offset is skipped rows
  // times stride plus skipped pixels. Ten RGB byte pixels take 30 bytes, 32 at alignment 4, so one
  // row and two pixels skipped give 32 + 6 = 38. For bitmaps the skipped pixels split into bytes
  // and bits: 11 is byte 1, bit 3.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Only the address matters. The expected offsets run past this one byte, but the test compares
    // addresses and reads no pixel there.
    static const GLubyte base[1] = {};
    info.width = 2;
    info.height = 2;
    info.src = PixelImageDesc{};
    info.src.format = c.format;
    info.src.type = c.type;
    info.src.pixels = base;
    info.src.rowLength = c.rowLength;
    info.src.skipRows = c.skipRows;
    info.src.skipPixels = c.skipPixels;
    info.src.alignment = c.alignment;
    info.src.swapBytes = c.swapBytes;
    ASSERT_TRUE(__glPxInitUnpackAddress(gc, &info));
    EXPECT_EQ(info.src.rowStride, c.rowStride);
    EXPECT_EQ((const GLubyte *)info.src.rowAddress - base, c.offset);
    EXPECT_EQ(info.src.bitOffset, c.bitOffset);
    // The field is both request and result: byte pixels go in with a swap of 1 and come out with
    // 0, as single bytes have no order, while the 4_4_4_4 elements keep it.
    EXPECT_EQ(info.src.swapBytes, c.swapCounts);
    EXPECT_EQ(info.src.aligned, c.aligned);
    // Both flags were zeroed in SetUp, so the 1 found here comes from the address set-up.
    EXPECT_EQ(info.clampToUnit, 1);
    EXPECT_EQ(info.scaleToBuffer, 1);
  }
}

// Sizes whose product overflows 32 bits are refused, not wrapped into a small stride.
TEST_F(ModifierTest, AddressSetUpRefusesImagesBeyondTheAddressSpace) {
  struct Case {
    GLint rowLength, skipRows, height;
    bool fits32, fits64;  // in an i386 and in an x86-64 address space
  } cases[] = {
      {1 << 20, 0, 1, true, true},
      {1 << 28, 0, 1, false, false},  // a row of 2^32 bytes
      {1 << 26, 0x7FFFFFFF, 1, false, true},
      {16, 0x7FFFFFFF, 0x7FFFFFFF, false, true},
  };
  // A pixel of four floats takes 16 bytes. A row of 2^28 pixels is thus 2^32 bytes and is refused
  // on either platform, while 2^26 pixels make a stride of 2^30, which overflows 32 bits only once
  // multiplied by the skipped rows.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rowLength);
    info.width = 1;
    info.height = c.height;
    info.dst = PixelImageDesc{};
    info.dst.format = GL_RGBA;
    info.dst.type = GL_FLOAT;
    info.dst.pixels = nullptr;
    info.dst.rowLength = c.rowLength;
    info.dst.skipRows = c.skipRows;
    info.dst.alignment = 4;
    // The pointer size picks the column, since the same image may be addressable in one build and
    // not in the other.
    const bool fits = sizeof(void *) == 4 ? c.fits32 : c.fits64;
    EXPECT_EQ(__glPxInitPackAddress(gc, &info), fits);
  }
}

TEST_F(ModifierTest, UnpackConversions) {
  // With one element per group the width passed to run() is the number of values converted.
  info.src.elementsPerGroup = 1;
  const std::vector<GLbyte> bytes = {127, 0, -128};
  // Signed bytes convert as (2c + 1) / 255: 127 gives 255/255, -128 gives -255/255, and 0 gives
  // 1/255 rather than 0.
  auto b = run<GLbyte, GLfloat>(__glPxUnpackByte, bytes, 3, 3);
  EXPECT_EQ(b[0], 1.0f);
  EXPECT_EQ(floatBits(b[1]), floatBits(0.0039215689f));
  EXPECT_EQ(b[2], -1.0f);
  // The signed result goes through the clamp as a second step, where -1 becomes 0 and the small
  // positive value of a zero byte survives.
  auto clamped = run<GLfloat, GLfloat>(__glPxClampUnpacked, b, 3, 3);
  EXPECT_EQ(clamped, (std::vector<GLfloat>{1.0f, 0.0039215689f, 0.0f}));

  auto ub = run<GLubyte, GLfloat>(__glPxUnpackUbyte, std::vector<GLubyte>{255, 0}, 2, 2);
  EXPECT_EQ(ub, (std::vector<GLfloat>{1.0f, 0.0f}));
  auto us = run<GLushort, GLfloat>(__glPxUnpackUshort, std::vector<GLushort>{65535}, 1, 1);
  EXPECT_EQ(us[0], 1.0f);
  auto ss = run<GLshort, GLfloat>(__glPxUnpackShort, std::vector<GLshort>{32767, -32768}, 2, 2);
  EXPECT_EQ(ss, (std::vector<GLfloat>{1.0f, -1.0f}));
  auto ui = run<GLuint, GLfloat>(__glPxUnpackUint, std::vector<GLuint>{0xFFFFFFFFu}, 1, 1);
  EXPECT_EQ(ui[0], 1.0000006f);  // no clamp follows an unsigned type
  // With no right shift ahead a 32-bit index keeps its low 24 bits, which a float holds exactly.
  auto idx = run<GLuint, GLfloat>(__glPxUnpackIndexUint, std::vector<GLuint>{0x87654321u, 7}, 2, 2);
  EXPECT_EQ(idx, (std::vector<GLfloat>{(GLfloat)0x654321, 7.0f}));
  auto idxs = run<GLbyte, GLfloat>(__glPxUnpackIndexByte, std::vector<GLbyte>{-3}, 1, 1);
  EXPECT_EQ(idxs[0], -3.0f);

  // The texel layouts keep alpha in the top bits, the client types in the lowest. So 0x8F00 as a
  // 4444 texel is alpha 8/15 and red 1, while 0x0F30 as a 4_4_4_4 short is red 0, green 1, blue
  // 3/15 and alpha 0.
  struct Packed {
    PixelSpanProc proc;
    GLuint value;
    std::vector<GLfloat> out;
  } packed[] = {
      {__glPxUnpackUshort5551, 0xF801, {1.0f, 0.0f, 0.0f, 1.0f}},
      {__glPxUnpackTexel4444, 0x8F00, {1.0f, 0.0f, 0.0f, (GLfloat)(8.0 / 15.0)}},
      {__glPxUnpackTexel565, 0x07E0, {0.0f, 1.0f, 0.0f}},
      {__glPxUnpackTexel555, 0xFC00, {1.0f, 0.0f, 0.0f}},  // bit 15 ignored
      {__glPxUnpackTexel1555, 0x801F, {0.0f, 0.0f, 1.0f, 1.0f}},
      {__glPxUnpackUshort4444, 0x0F30, {0.0f, 1.0f, (GLfloat)(3.0 / 15.0), 0.0f}},
      {__glPxUnpackUint1010102, 0x00000003, {0.0f, 0.0f, 0.0f, 1.0f}},
      {__glPxUnpackUint8888, 0xFF000080, {1.0f, 0.0f, 0.0f, (GLfloat)(128.0 / 255.0)}},
  };
  for (const Packed &p : packed) {
    SCOPED_TRACE(p.value);
    std::vector<GLfloat> out;
    // These two read 32-bit elements. Passed as a GLushort, 0xFF000080 would be cut to 0x0080 and
    // lose its red.
    if (p.proc == __glPxUnpackUint1010102 || p.proc == __glPxUnpackUint8888) {
      out = run<GLuint, GLfloat>(p.proc, std::vector<GLuint>{p.value}, 1, p.out.size());
    } else {
      out = run<GLushort, GLfloat>(p.proc, std::vector<GLushort>{(GLushort)p.value}, 1, p.out.size());
    }
    EXPECT_EQ(out, p.out);
  }
  // 0xE3 is 111 000 11: full red, no green, full blue.
  auto rgb = run<GLubyte, GLfloat>(__glPxUnpackUbyte332, std::vector<GLubyte>{0xE3}, 1, 3);
  EXPECT_EQ(rgb, (std::vector<GLfloat>{1.0f, 0.0f, 1.0f}));
}

TEST_F(ModifierTest, BitmapsAndShrinkingCopies) {
  // Skip 11: byte 1, bit offset 3. The first pixel is bit 3 (LSB first) or bit 4 (MSB first).
  struct Case {
    GLint lsbFirst;
    GLubyte byte;
    GLfloat first;
  } cases[] = {{1, 0x08, 1.0f}, {1, 0x10, 0.0f}, {0, 0x10, 1.0f}, {0, 0x08, 0.0f}};
  for (const Case &c : cases) {
    info.src.lsbFirst = c.lsbFirst;
    info.src.bitOffset = 3;
    auto out = run<GLubyte, GLfloat>(__glPxUnpackBitmap, std::vector<GLubyte>{c.byte, 0xFF}, 2, 2);
    EXPECT_EQ(out[0], c.first);
  }

  // Steps 2, 2, 2, 2 over 8 pixels pick pixels 0, 2, 4, 6 and read no further entry.
  GLshort steps[5] = {2, 2, 2, 2, 0x7777};
  info.xSteps = steps;
  info.zoomX = 0.5f;
  info.columnCount = 4;
  info.src.elementsPerGroup = 3;
  info.src.type = GL_UNSIGNED_SHORT;
  std::vector<GLushort> row(24);
  // A component holds its pixel's number in both bytes, 0x0202 for pixel 2, so the expected values
  // read the same in either byte order.
  for (int i = 0; i < 24; i++) row[i] = (GLushort)(i / 3 * 0x101);
  // Four pixels of three components fill 12 elements; the thirteenth stays 0 if the copy stops
  // where it should.
  auto picked = run<GLushort, GLushort>(__glPxShrinkUnpack2, row, 8, 13);
  EXPECT_EQ(picked, (std::vector<GLushort>{0, 0, 0, 0x202, 0x202, 0x202, 0x404, 0x404, 0x404, 0x606, 0x606,
                                           0x606, 0}));
  auto swapped = run<GLushort, GLushort>(__glPxSwapUnpackShrink2, row, 8, 13);
  EXPECT_EQ(swapped[3], 0x202);
  EXPECT_EQ(swapped[12], 0);
  // The RGBA pick works on groups of four, so the three left from the RGB row is replaced. The
  // step array stays in use and again selects pixels 0, 2, 4 and 6, whose bytes start at 0, 8, 16
  // and 24.
  info.src.elementsPerGroup = 4;
  std::vector<GLubyte> rgba(32);
  for (int i = 0; i < 32; i++) rgba[i] = (GLubyte)i;
  auto pickedRgba = run<GLubyte, GLubyte>(__glPxPickRgbaUbyte, rgba, 8, 17);
  EXPECT_EQ(pickedRgba,
            (std::vector<GLubyte>{0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27, 0}));

  // The shrinking bitmap walk emits the first bit of each step group.
  GLshort bitSteps[4] = {3, 2, 3, 1};
  // The first three steps, 3 + 2 + 3, already cover the 8 pixels of the row, so three values are
  // expected and the rest of the output stays 0.
  info.xSteps = bitSteps;
  info.src.bitOffset = 0;
  info.src.lsbFirst = 0;
  auto bits = run<GLubyte, GLfloat>(__glPxUnpackBitmapShrink, std::vector<GLubyte>{0x94, 0x00}, 8, 5);
  EXPECT_EQ(bits, (std::vector<GLfloat>{1.0f, 1.0f, 1.0f, 0.0f, 0.0f}));  // bits 0, 3, 5 of 10010100
}

TEST_F(ModifierTest, ExpansionsAndReductions) {
  const std::vector<GLfloat> la = {0.5f, 0.25f};
  // The storage form leaves luminance in red alone with green and blue 0; the general form below
  // copies it into all three colours.
  EXPECT_EQ((run<GLfloat, GLfloat>(__glPxExpandLumAlphaStorage, la, 1, 4)), (std::vector<GLfloat>{0.5f, 0, 0, 0.25f}));
  EXPECT_EQ((run<GLfloat, GLfloat>(__glPxExpandLuminanceAlpha, la, 1, 4)),
            (std::vector<GLfloat>{0.5f, 0.5f, 0.5f, 0.25f}));
  // Scaled: the colour-buffer units, and the alpha scale for a lacking alpha.
  gc->buffers.frontBuffer.greenScale = 63.0f;
  gc->buffers.frontBuffer.alphaScale = 15.0f;
  EXPECT_EQ((run<GLfloat, GLfloat>(__glPxExpandGreenScaled, std::vector<GLfloat>{1.0f}, 1, 4)),
            (std::vector<GLfloat>{0, 63.0f, 0, 15.0f}));
  EXPECT_EQ((run<GLfloat, GLfloat>(__glPxExpandAbgr, std::vector<GLfloat>{1, 2, 3, 4}, 1, 4)),
            (std::vector<GLfloat>{4, 3, 2, 1}));
  EXPECT_EQ((run<GLfloat, GLfloat>(__glPxReduceBgra, std::vector<GLfloat>{1, 2, 3, 4}, 1, 4)),
            (std::vector<GLfloat>{3, 2, 1, 4}));

  // Reads take luminance as the sum of the colours, at most 1; other requests take red.
  const std::vector<GLfloat> yellow = {255.0f, 255.0f, 0.0f, 127.5f};
  EXPECT_EQ((run<GLfloat, GLfloat>(__glPxReduceLuminanceScaled, yellow, 1, 1)), (std::vector<GLfloat>{1.0f}));
  auto lumAlpha = run<GLfloat, GLfloat>(__glPxReduceLuminanceAlphaScaled, std::vector<GLfloat>{51, 51, 0, 255}, 1, 2);
  EXPECT_FLOAT_EQ(lumAlpha[0], 0.4f);
  EXPECT_EQ(lumAlpha[1], 1.0f);
  EXPECT_EQ((run<GLfloat, GLfloat>(__glPxReduceRedScaled, yellow, 1, 1)), (std::vector<GLfloat>{1.0f}));
  EXPECT_EQ((run<GLfloat, GLfloat>(__glPxReplicateLuminance, std::vector<GLfloat>{0.5f, 0.25f}, 2, 6)),
            (std::vector<GLfloat>{0.5f, 0.5f, 0.5f, 0.25f, 0.25f, 0.25f}));
}

TEST_F(ModifierTest, PackConversions) {
  info.dst.elementsPerGroup = 1;
  const std::vector<GLfloat> values = {1.0f, 0.5f, 0.0f, -1.0f};
  // Unsigned types round, 0.5 * 255 = 127.5 to 128. Signed ones invert (2c + 1) / 255, so 0.5
  // gives (127.5 - 1) / 2 = 63.25, stored as 63, and -1 gives -128. The unsigned calls convert
  // three values, leaving the negative one out.
  EXPECT_EQ((run<GLfloat, GLubyte>(__glPxPackUbyte, values, 3, 3)), (std::vector<GLubyte>{255, 128, 0}));
  EXPECT_EQ((run<GLfloat, GLbyte>(__glPxPackByte, values, 4, 4)), (std::vector<GLbyte>{127, 63, 0, -128}));
  EXPECT_EQ((run<GLfloat, GLushort>(__glPxPackUshort, values, 3, 3)), (std::vector<GLushort>{65535, 32768, 0}));
  EXPECT_EQ((run<GLfloat, GLshort>(__glPxPackShort, values, 4, 4)), (std::vector<GLshort>{32767, 16383, 0, -32768}));
  // The 32-bit results stop short of the full range. 2^32 - 1 is no float value and rounds to
  // 2^32, which a GLuint cannot hold; the signed limits are likewise kept inside the type, at
  // equal distance from 0.
  EXPECT_EQ((run<GLfloat, GLuint>(__glPxPackUint, values, 1, 1)), (std::vector<GLuint>{0xFFFFF700u}));
  EXPECT_EQ((run<GLfloat, GLint>(__glPxPackInt, values, 4, 4)), (std::vector<GLint>{2147482496, 1073741248, 0, -2147482496}));

  // Packed fields truncate where the byte conversions round: 0.5 * 15 = 7.5 is stored as 7, both
  // in the alpha of the 4444 texel (0x70F0) and in the green of the 4_4_4_4 short (0x170F).
  struct Packed {
    PixelSpanProc proc;
    std::vector<GLfloat> in;
    GLuint out;
  } packed[] = {
      {__glPxPackUshort5551, {1.0f, 0.0f, 0.0f, 0.99f}, 0xF800},  // only 1.0 sets the alpha bit
      {__glPxPackUshort5551, {1.0f, 0.0f, 1.0f, 1.0f}, 0xF83F},
      {__glPxPackTexel555, {0.0f, 0.0f, 0.0f}, 0x8000},           // bit 15 always set
      {__glPxPackTexel1555, {1.0f, 0.0f, 0.0f, 1.0f}, 0xFC00},
      {__glPxPackTexel4444, {0.0f, 1.0f, 0.0f, 0.5f}, 0x70F0},
      {__glPxPackTexel565, {0.0f, 1.0f, 0.0f}, 0x07E0},
      {__glPxPackTexelA4, {1.0f}, 0xFFFF},
      {__glPxPackUshort4444, {(GLfloat)(1.0 / 15), 0.5f, 0.0f, 1.0f}, 0x170F},
  };
  for (const Packed &p : packed) {
    SCOPED_TRACE(p.out);
    EXPECT_EQ((run<GLfloat, GLushort>(p.proc, p.in, 1, 1))[0], p.out);
  }
  // 3/7 is field value 3, so the byte is 111 011 11.
  EXPECT_EQ((run<GLfloat, GLubyte>(__glPxPackUbyte332, std::vector<GLfloat>{1.0f, (GLfloat)(3.0 / 7), 1.0f}, 1, 1))[0],
            0xEF);
  EXPECT_EQ((run<GLfloat, GLuint>(__glPxPackUint1010102, std::vector<GLfloat>{1.0f, 0.0f, 0.0f, 1.0f}, 1, 1))[0],
            0xFFC00003u);
  EXPECT_EQ((run<GLfloat, GLuint>(__glPxPackUint8888, std::vector<GLfloat>{0.0f, 0.0f, 1.0f, 0.0f}, 1, 1))[0],
            0x0000FF00u);

  // Indices: truncated, unsigned types keep the low bits, signed ones mask the sign away.
  const std::vector<GLfloat> indices = {257.9f, -1.0f};
  // 257 is 0x101, so eight or seven low bits leave 1. All bits of -1 are set, which gives 255 in
  // an unsigned byte and 127 in a signed one.
  EXPECT_EQ((run<GLfloat, GLubyte>(__glPxPackIndexUbyte, indices, 2, 2)), (std::vector<GLubyte>{1, 255}));
  EXPECT_EQ((run<GLfloat, GLbyte>(__glPxPackIndexByte, indices, 2, 2)), (std::vector<GLbyte>{1, 127}));
  EXPECT_EQ((run<GLfloat, GLshort>(__glPxPackIndexShort, indices, 2, 2)), (std::vector<GLshort>{257, 32767}));
  EXPECT_EQ((run<GLfloat, GLuint>(__glPxPackIndexUint, indices, 2, 2)), (std::vector<GLuint>{257, 0xFFFFFFFFu}));
}

// Bits outside the row keep their values in the first and the last byte.
TEST_F(ModifierTest, BitmapPacking) {
  struct Case {
    GLint bitOffset, lsbFirst, width;
    std::vector<GLubyte> before, after;
  } cases[] = {
      {0, 0, 10, {0x00, 0x15}, {0xAA, 0x95}},        // ten bits: a whole byte, the top two of the next
      {0, 1, 10, {0x00, 0xA8}, {0x55, 0xA9}},        // LSB first: the low two bits
      {3, 0, 3, {0xFF, 0xFF}, {0xF7, 0xFF}},         // bits 4, 3, 2 of the first byte: 1, 0, 1
      {6, 1, 4, {0x00, 0x00}, {0x40, 0x01}},         // bits 6, 7 of the first, 0, 1 of the second
  };
  // Alternating bits make a shifted or mirrored result visible: ten pixels pack to 0xAA when the
  // top bit comes first and to 0x55 when the lowest does.
  const std::vector<GLfloat> pattern = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bitOffset);
    info.dst.bitOffset = c.bitOffset;
    info.dst.lsbFirst = c.lsbFirst;
    info.width = c.width;
    // The row starts from the "before" bytes because the packer has to merge into them: 0x15 keeps
    // its low six bits and gains 10 on top, giving 0x95.
    std::vector<GLubyte> row = c.before;
    __glPxPackIndexBitmap(gc, &info, pattern.data(), row.data());
    EXPECT_EQ(row, c.after);
  }
}

TEST_F(ModifierTest, BytePackStages) {
  // One 2-byte element per pixel of a packed type, whatever the component count before it.
  info.dst.type = GL_UNSIGNED_SHORT_4_4_4_4_EXT;
  // Four components per group would mean 16 bytes for two pixels, far past the 6 of out. The
  // packed type has to win, and the last two bytes have to stay 0xEE.
  info.dst.elementsPerGroup = 4;
  std::vector<GLubyte> out(6, 0xEE);
  const GLushort texels[2] = {0x1234, 0xABCD};
  info.width = 2;
  __glPxSwapPack2(gc, &info, texels, out.data());
  EXPECT_EQ(out, (std::vector<GLubyte>{0x12, 0x34, 0xAB, 0xCD, 0xEE, 0xEE}));
  // An unpacked type goes by the elements per group again, so the single word has its four bytes
  // reversed in place of the first four of out.
  info.dst.type = GL_FLOAT;
  info.dst.elementsPerGroup = 1;
  const GLuint words[1] = {0x11223344};
  info.width = 1;
  __glPxSwapPack4(gc, &info, words, out.data());
  EXPECT_EQ(out[0], 0x11);
  EXPECT_EQ(out[3], 0x44);
}

TEST_F(ModifierTest, DirectTexelConversions) {
  // The direct conversions drop low bits without rounding: 0x3F becomes nibble 3, and {0xF8, 0x04,
  // 0x08} becomes fields 31, 1 and 1, so 0xF821. One-bit alpha is the byte's top bit, set for 0x80
  // and clear for 0x7F. The 555 texels have bit 15 set whatever the input.
  struct Case {
    const char *name;
    PixelSpanProc proc;
    std::vector<GLubyte> in;
    GLushort texel;
  } cases[] = {
      {"565 L", __glPxConvUbyteTexel565L, {0xFF}, 0xFFFF},
      {"565 RGB", __glPxConvUbyteTexel565Rgb, {0xF8, 0x04, 0x08}, 0xF821},
      {"565 RGBA", __glPxConvUbyteTexel565Rgba, {0x00, 0xFC, 0x00, 0x12}, 0x07E0},
      {"555 L", __glPxConvUbyteTexel555L, {0x08}, 0x8421},
      {"555 RGB", __glPxConvUbyteTexel555Rgb, {0xFF, 0x00, 0x00}, 0xFC00},
      {"555 RGBA", __glPxConvUbyteTexel555Rgba, {0x00, 0x00, 0xFF, 0xFF}, 0x801F},
      {"1555 LA", __glPxConvUbyteTexel1555La, {0x08, 0x80}, 0x8421},
      {"1555 RGBA", __glPxConvUbyteTexel1555Rgba, {0xFF, 0x00, 0x00, 0x7F}, 0x7C00},
      {"4444 I", __glPxConvUbyteTexel4444I, {0x3F}, 0x3333},
      {"4444 LA", __glPxConvUbyteTexel4444La, {0xFF, 0x80}, 0x8FFF},
      {"4444 RGBA", __glPxConvUbyteTexel4444Rgba, {0x10, 0x20, 0x30, 0x40}, 0x4123},
      {"A4", __glPxConvUbyteTexelA4, {0x9C}, 0x9CFF | 0x0FFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GLubyte> in = c.in;
    // The second copy checks the step from one source pixel to the next, for example 3 bytes for
    // RGB and 2 for luminance-alpha.
    in.insert(in.end(), c.in.begin(), c.in.end());  // two pixels
    auto out = run<GLubyte, GLushort>(c.proc, in, 2, 2);
    EXPECT_EQ(out[0], c.texel);
    EXPECT_EQ(out[1], c.texel);
  }
}

}  // namespace
}  // namespace pixeltest
