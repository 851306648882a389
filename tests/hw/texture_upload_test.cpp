// Texture upload in the chip's layout: the Morton index and its stepping, level addresses, the
// shapes non-square and small levels are stored in, and uploaded levels read back through the
// simulated chip's texel fetch.
#include "hw/hw_texture.h"
#include "kvx/triangle_fixture.h"

namespace {

struct IndexCase {
  GLuint x, y, index;
};
const IndexCase kIndexes[] = {{1, 0, 1}, {0, 1, 2}, {3, 3, 15}, {2, 1, 6}, {0, 0, 0}, {1023, 1023, 0xFFFFF},
                              {0x8000, 0, 0x40000000}};

TEST(Morton, Index) {
  for (const IndexCase &c : kIndexes) EXPECT_EQ(__glHwSpread(c.x) | __glHwSpread(c.y) << 1, c.index) << c.x << "," << c.y;
}

TEST(Morton, SpreadCoversEveryCoordinate) {
  GLuint wrong = 0;
  for (GLuint v = 0; v < 0x10000; v++) wrong += __glHwSpread(v) != Morton(v, 0);
  EXPECT_EQ(wrong, 0u);
}

// The copies step the spread coordinates instead of spreading each one.
TEST(Morton, SteppingEqualsSpread) {
  GLuint wrong = 0;
  GLuint Y = 0;
  for (GLuint y = 0; y < 1024; y++, Y = __glHwNextSpreadY(Y)) {
    GLuint X = 0;
    for (GLuint x = 0; x < 1024; x++, X = __glHwNextSpreadX(X)) wrong += (X | Y) != Morton(x, y);
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(Morton, LevelAddress) {
  HwTexMemory record = {};
  static GLubyte base[2 * (4096 + 1024 + 256 + 64)];
  record.cpuAddress = base;
  record.log2Top = 6;
  record.log2Bottom = 2;
  EXPECT_EQ(__glHwLevelAddress(&record, 0), base);
  EXPECT_EQ(__glHwLevelAddress(&record, 2), base + 2 * (4096 + 1024));
  EXPECT_EQ(__glHwLevelAddress(&record, 4), base + 2 * (4096 + 1024 + 256 + 64));
}

// A w x h level is stored as a square of the larger side (at least 4) in which stored texel
// (X, Y) is source texel (X * w / side, Y * h / side): narrow levels are widened, flat ones made
// taller, small ones repeated.
struct ShapeCase {
  GLint w, h, side;
};
const ShapeCase kShapes[] = {{2, 8, 8},  {16, 4, 16}, {1, 1, 4}, {2, 2, 4}, {2, 1, 4}, {1, 2, 4},
                             {4, 4, 4}, {8, 2, 8},  {1, 16, 16}, {32, 32, 32}};

TEST(Morton, LevelShapes) {
  for (const ShapeCase &c : kShapes) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    std::vector<GLushort> image((size_t)(c.w * c.h));
    for (GLint i = 0; i < c.w * c.h; i++) image[(size_t)i] = (GLushort)(0x1000 + i);
    // One guard texel past the level.
    std::vector<GLushort> stored((size_t)(c.side * c.side) + 1, 0xDEAD);
    HwTexMemory record = {};
    record.cpuAddress = (GLubyte *)stored.data();
    record.log2Top = record.log2Bottom = (GLubyte)__builtin_ctz((unsigned)c.side);
    __glHwUploadLevel(image.data(), 0, &record, c.w, c.h);
    GLuint wrong = 0;
    for (GLint Y = 0; Y < c.side; Y++)
      for (GLint X = 0; X < c.side; X++)
        wrong += stored[Morton((ULONG)X, (ULONG)Y)] != image[(size_t)(Y * c.h / c.side * c.w + X * c.w / c.side)];
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(stored.back(), 0xDEAD);
  }
}

// A sub-rectangle stored into a square level changes exactly its texels.
TEST(Morton, RectangleOnly) {
  std::vector<GLushort> image(64, 0x7FFF), stored(64, 0);
  __glHwSwizzleCopy(2, 1, 5, 3, 8, 8, 16, image.data(), stored.data());
  for (GLuint y = 0; y < 8; y++)
    for (GLuint x = 0; x < 8; x++)
      EXPECT_EQ(stored[Morton(x, y)], x >= 2 && x <= 5 && y >= 1 && y <= 3 ? 0x7FFF : 0) << x << "," << y;
}

// Levels 32 down to 4 uploaded into the PCI-heap block and read back through the heap's triangle
// object: every texel of every level is the image's.
using UploadReadBack = TriangleTest;

TEST_F(UploadReadBack, EveryTexelOfEveryLevel) {
  HwTexMemory record = {};
  record.cpuAddress = heap_ + 0x100;
  record.dmaOffset = 0x100;
  record.log2Top = 5;
  record.log2Bottom = 2;
  std::vector<std::vector<GLushort>> images;
  for (GLint n = 0; n <= 3; n++) {
    const GLint side = 32 >> n;
    images.emplace_back((size_t)(side * side));
    for (GLint i = 0; i < side * side; i++) images.back()[(size_t)i] = (GLushort)((n << 12 | i * 7) & 0x7FFF);
    __glHwUploadLevel(images.back().data(), n, &record, side, side);
  }
  State(kTriHeap, record.dmaOffset, 0x52100000, kDepthOff | kNoBlend, 0x800, 0xFFFFFFFF);
  for (GLint n = 0; n <= 3; n++) {
    const GLint side = 32 >> n;
    GLuint wrong = 0;
    for (GLint y = 0; y < side; y++)
      for (GLint x = 0; x < side; x++) {
        ULONG raw = 0, argb;
        ASSERT_TRUE(KvxTextureTexel(kTriHeap, (ULONG)n, (ULONG)x, (ULONG)y, &raw, &argb));
        wrong += raw != images[(size_t)n][(size_t)(y * side + x)];
      }
    EXPECT_EQ(wrong, 0u) << "level " << n;
  }
}

}  // namespace
