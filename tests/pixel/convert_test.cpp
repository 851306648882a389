// Memory-to-memory conversions, the road of texture images: bytes straight into 16-bit storage
// when no transfer applies, the general chain when one does, and a row copy when nothing changes.
#include <vector>

#include "pixel/modifiers.h"
#include "pixel/pixel_format.h"
#include "pixel/pixel_fixture.h"
#include "pixel/span_chain.h"

namespace pixeltest {
namespace {

class ConvertTest : public PixelTest {
 protected:
  PixelSpanInfo info;
  void setUp(GLint w, GLint h, GLenum srcFormat, GLenum srcType, const void *src, GLenum dstFormat, GLenum dstType,
             void *dst, GLubyte packed = 1) {
    memset(&info, 0, sizeof info);
    __glPxInitTexImageInfo(gc, &info, w, h, 1, srcFormat, srcType, src, packed);
    info.dst.format = info.baseFormat = dstFormat;
    info.dst.type = dstType;
    info.dst.pixels = dst;
    info.dst.rowLength = w;
    info.dst.alignment = 1;
    ASSERT_TRUE(__glPxInitUnpackAddress(gc, &info));
    ASSERT_TRUE(__glPxInitPackAddress(gc, &info));
  }
};

GLushort rgb565(int r, int g, int b) { return (GLushort)((r >> 3) << 11 | (g >> 2) << 5 | b >> 3); }

TEST_F(ConvertTest, BytesIntoStorageDirectlyOrThroughTheTransfer) {
  const GLubyte rgb[2][3 * 3] = {{255, 0, 0, 0, 255, 0, 200, 100, 50}, {8, 4, 16, 255, 255, 255, 0, 0, 0}};
  struct Case {
    const char *name;
    GLfloat redScale;
    std::vector<PixelSpanProc> chain;
  };
  const Case cases[] = {
      {"no transfer", 1.0f, {__glPxConvUbyteTexel565Rgb}},
      {"red halved", 0.5f, {__glPxUnpackUbyte, __glPxModifyRgb, __glPxReduceRgbScaled, __glPxPackTexel565}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gc->pixel.transfer.redScale = c.redScale;
    gc->pixel.pixelCache.modifyRgba = c.redScale != 1.0f;
    GLushort out[2][3] = {};
    setUp(3, 2, GL_RGB, GL_UNSIGNED_BYTE, rgb, GL_RGB, PX_STORAGE_565, out);
    __glPxConvertImage(gc, &info, 1);
    EXPECT_EQ(std::vector<PixelSpanProc>(info.modifiers, info.modifiers + info.modifierCount), c.chain);
    for (int y = 0; y < 2; y++) {
      for (int x = 0; x < 3; x++) {
        const GLubyte *p = rgb[y] + 3 * x;
        const GLushort t = out[y][x];
        if (c.redScale == 1.0f) {
          EXPECT_EQ(t, rgb565(p[0], p[1], p[2])) << x << "," << y;
        } else {
          // Through floats the fields are the components' share of their range, to within one.
          EXPECT_NEAR(t >> 11, p[0] * c.redScale * 31 / 255, 1.0) << x << "," << y;
          EXPECT_NEAR((t >> 5) & 63, p[1] * 63 / 255.0, 1.0) << x << "," << y;
          EXPECT_NEAR(t & 31, p[2] * 31 / 255.0, 1.0) << x << "," << y;
        }
      }
    }
  }
  gc->pixel.transfer.redScale = 1.0f;
  gc->pixel.pixelCache.modifyRgba = 0;
}

// Texture levels of the board's storage whose base format takes fewer components than the
// pixels bring: a luminance or intensity level takes red alone (replicated into the storage's
// channels), so the direct converters, which would keep the pixels' colours, are not used.
TEST_F(ConvertTest, LuminanceAndIntensityLevelsFromColourPixelsAreGrey) {
  struct Case {
    const char *name;
    GLenum srcFormat;
    GLint components;
    GLenum storageFormat, base, storage;
    GLushort expected;
  };
  // (200, 0, 0, 100): 200 -> 24 of 31, 11 of 15; 100 -> 5 of 15.
  const Case cases[] = {
      {"luminance from RGB", GL_RGB, 3, GL_RGB, GL_LUMINANCE, PX_STORAGE_X555, 0x8000 | 24 << 10 | 24 << 5 | 24},
      {"luminance from RGBA", GL_RGBA, 4, GL_RGB, GL_LUMINANCE, PX_STORAGE_X555, 0x8000 | 24 << 10 | 24 << 5 | 24},
      {"luminance from RGB into 5-6-5", GL_RGB, 3, GL_RGB, GL_LUMINANCE, PX_STORAGE_565, 24 << 11 | 49 << 5 | 24},
      {"luminance-alpha from RGBA", GL_RGBA, 4, GL_RGBA, GL_LUMINANCE_ALPHA, PX_STORAGE_4444, 0x5BBB},
      {"intensity from RGB", GL_RGB, 3, GL_RGBA, GL_INTENSITY, PX_STORAGE_4444, 0xBBBB},
      {"intensity from RGBA", GL_RGBA, 4, GL_RGBA, GL_INTENSITY, PX_STORAGE_4444, 0xBBBB},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GLubyte pixels[2 * 4];
    for (int i = 0; i < 2; i++) {
      const GLubyte p[4] = {200, 0, 0, 100};
      memcpy(pixels + i * c.components, p, (size_t)c.components);
    }
    GLushort out[2] = {};
    setUp(2, 1, c.srcFormat, GL_UNSIGNED_BYTE, pixels, c.storageFormat, c.storage, out);
    info.baseFormat = c.base;
    __glPxConvertImage(gc, &info, 1);
    EXPECT_EQ(out[0], c.expected) << std::hex << out[0];
    EXPECT_EQ(out[1], c.expected) << std::hex << out[1];
  }
}

TEST_F(ConvertTest, EqualLayoutsAreCopiedRowByRow) {
  // Source rows padded to 4 bytes, destination rows tight.
  const GLubyte src[2][8] = {{1, 2, 3, 4, 5, 6, 0xEE, 0xEE}, {7, 8, 9, 10, 11, 12, 0xEE, 0xEE}};
  GLubyte dst[13];
  memset(dst, 0xA5, sizeof dst);
  gc->pixel.unpackModes.alignment = 4;
  setUp(3, 2, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, src, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, dst, 0);
  __glPxConvertImage(gc, &info, 1);
  ASSERT_EQ(info.modifierCount, 1);
  EXPECT_EQ(info.modifiers[0], __glPxCopySpan);
  const GLubyte want[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xA5};
  EXPECT_EQ(memcmp(dst, want, sizeof want), 0);
}

}  // namespace
}  // namespace pixeltest
