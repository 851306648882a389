// The direct writers of an 8-bit colour-index draw buffer: bitmaps store the raster index where a
// bit is set, unsigned-byte index images are copied as they are, in either x direction, clipped.
#include <vector>

#include "frame/pick_procs.h"
#include "pixel/fast_direct.h"
#include "pixel/pixel_fixture.h"
#include "raster/bitmap.h"

namespace pixeltest {
namespace {

class DirectIndexTest : public PixelTest {
 protected:
  std::vector<GLubyte> memory = std::vector<GLubyte>(kSize * kSize, 0xEE);
  void SetUp() override {
    PixelTest::SetUp();
    gc->visual.rgbaMode = 0;
    BufferObject &buf = gc->buffers.frontBuffer;
    buf.owner = gc;
    buf.base = memory.data();
    buf.bytesPerPixel = 1;
    buf.stridePixels = kSize;
    gc->drawBuffer = &buf;
    gc->colorBufferState.drawBuffer = GL_FRONT;
    gc->renderMode = GL_RENDER;
    gc->span.rasterMode = 0;
    GlVertex &rp = gc->current.rasterPos;
    rp.color = rp.frontColor;
    rp.frontColor[0] = 5.0f;
    gc->current.rasterPosValid = 1;
  }
  void rasterAt(GLfloat x, GLfloat y) {
    gc->current.rasterPos.window[0] = kBias + x + 0.5f;
    gc->current.rasterPos.window[1] = kBias + y + 0.5f;
  }
  GLubyte at(int x, int y) const { return memory[(size_t)y * kSize + x]; }
};

TEST_F(DirectIndexTest, BitmapStoresTheIndexWhereBitsAreSet) {
  // 11 x 3, rows of two bytes: each row a different pattern, bits 5..0 of the second byte unused.
  const GLubyte bits[6] = {0xA5, 0xC0, 0xFF, 0x20, 0x81, 0xFF};
  auto bit = [&](int i, int j) { return (bits[j * 2 + i / 8] & (0x80 >> (i % 8))) != 0; };
  struct Case {
    const char *name;
    GLfloat x, y;
  };
  const Case cases[] = {{"inside", 10, 20}, {"across the left edge", -4, 5}, {"across the top", 30, 62}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(memory.begin(), memory.end(), 0xEE);
    rasterAt(c.x, c.y);
    const BitmapInfo info = {11, 3, 0, 0, 2, 1};
    __glPxBitmap8(gc, &info, bits);
    EXPECT_EQ(gc->current.rasterPos.window[0], kBias + c.x + 2.5f);
    for (int y = 0; y < kSize; y++) {
      for (int x = 0; x < kSize; x++) {
        const int i = x - (int)c.x, j = y - (int)c.y;
        const bool set = i >= 0 && i < 11 && j >= 0 && j < 3 && bit(i, j);
        ASSERT_EQ(at(x, y), set ? 5 : 0xEE) << x << "," << y;
      }
    }
  }
}

TEST_F(DirectIndexTest, IndexBytesAreCopiedInEitherDirection) {
  const int w = 7, h = 3;
  GLubyte image[w * h];
  for (int k = 0; k < w * h; k++) image[k] = (GLubyte)(k * 11 + 1);
  gc->pixel.unpackModes.alignment = 1;
  for (GLfloat zoomX : {1.0f, -1.0f}) {
    SCOPED_TRACE(testing::Message() << "zoom " << zoomX);
    std::fill(memory.begin(), memory.end(), 0xEE);
    gc->pixel.transfer.zoomX = zoomX;
    rasterAt(zoomX > 0 ? 60 : 3, 10);  // partly outside to the right, or to the left
    __glPxDrawPixels(gc, w, h, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, image, GL_FALSE);
    for (int y = 0; y < kSize; y++) {
      for (int x = 0; x < kSize; x++) {
        // At zoom -1 pixel i covers the column whose centre lies in (3 - i - 1, 3 - i].
        const int i = zoomX > 0 ? x - 60 : 2 - x, j = y - 10;
        const bool inside = i >= 0 && i < w && j >= 0 && j < h;
        ASSERT_EQ(at(x, y), inside ? image[j * w + i] : 0xEE) << x << "," << y;
      }
    }
  }
  gc->pixel.transfer.zoomX = 1.0f;
}

}  // namespace
}  // namespace pixeltest
