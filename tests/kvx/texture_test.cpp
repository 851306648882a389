// Textures as the 3D engine reads them: texels read back through a triangle object's texture
// context (video memory through 0x100C, the PCI-heap block through 0x100D) in Morton order, level
// addressing, the four texel formats, and textured triangles with nearest and bilinear filters,
// wrap and clamp, perspective-correct coordinates and the choice of level.
#include "triangle_fixture.h"

namespace {

class TextureTest : public TriangleTest {
protected:
  // Writes level `level` of a texture whose level 0 has side 2^log2Top, texel (x, y) = f(x, y).
  template <typename F>
  static void Upload(BYTE *base, ULONG log2Top, ULONG level, F f) {
    ULONG offset = 0;
    for (ULONG i = 0; i < level; i++) offset += 2u << (2 * (log2Top - i));
    ULONG side = 1u << (log2Top - level);
    for (ULONG y = 0; y < side; y++)
      for (ULONG x = 0; x < side; x++) {
        USHORT t = (USHORT)f(x, y);
        memcpy(base + offset + 2 * Morton(x, y), &t, 2);
      }
  }
  // Four 5-5-5 texels across a 4 x 4 level, the same in every row.
  static USHORT Column(ULONG x) {
    static const USHORT kColumns[4] = {0x7C00, 0x03E0, 0x001F, 0x7FFF};
    return kColumns[x & 3];
  }
  void Textured(ULONG control, ULONG format = 0x22100000, ULONG offset = kTextureOffset) {
    State(object_, offset, format, kDepthOff | kNoBlend | control, 0x800, 0xFFFFFFFF);
  }
  static Packet T(float x, float y, float s, float t, float rhw = 1) { return {0, 0, 0xFFFFFFFF, x, y, 0.5f, rhw, s, t}; }
  void Quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
    Triangle(T(x0, y0, s0, t0), T(x1, y0, s1, t0), T(x1, y1, s1, t1));
    Triangle(T(x0, y0, s0, t0), T(x1, y1, s1, t1), T(x0, y1, s0, t1));
  }
};

const ULONG kRepeat = 0x50, kClamp = 0xF0, kBilinear = 2;

struct TexelCase {
  ULONG x, y, index;
};
const TexelCase kTexels[] = {{1, 0, 1}, {0, 1, 2}, {3, 3, 15}, {2, 1, 6}, {0, 0, 0}};

TEST_F(TextureTest, TexelsInMortonOrder) {
  for (ULONG object : {kTriVideo, kTriHeap}) {
    BYTE *base = object == kTriVideo ? fb_ + kTextureOffset : heap_;
    for (ULONG i = 0; i < 16; i++) {
      USHORT t = (USHORT)(0x100 + i);
      memcpy(base + 2 * i, &t, 2);
    }
    State(object, object == kTriVideo ? kTextureOffset : 0, 0x22100000, kDepthOff | kNoBlend | kRepeat, 0x800,
          0xFFFFFFFF);
    for (const TexelCase &c : kTexels) {
      ULONG raw = 0, argb = 0;
      ASSERT_TRUE(KvxTextureTexel(object, 0, c.x, c.y, &raw, &argb));
      EXPECT_EQ(raw, 0x100 + c.index) << c.x << "," << c.y;
    }
    ULONG raw, argb;
    EXPECT_FALSE(KvxTextureTexel(object, 0, 4, 0, &raw, &argb));
    EXPECT_FALSE(KvxTextureTexel(object, 1, 0, 0, &raw, &argb));
  }
}

// Level 2 of a texture whose level 0 is 64 x 64 starts 2 x (4096 + 1024) bytes in.
TEST_F(TextureTest, LevelsOneAfterAnother) {
  Upload(fb_ + kTextureOffset, 6, 2, [](ULONG x, ULONG y) { return 0x4000 | y << 4 | x; });
  USHORT marker;
  memcpy(&marker, fb_ + kTextureOffset + 2 * (4096 + 1024) + 2 * Morton(3, 2), 2);
  EXPECT_EQ(marker, 0x4023);
  State(kTriVideo, kTextureOffset, 0x62100000, kDepthOff | kNoBlend | kRepeat, 0x800, 0xFFFFFFFF);
  ULONG raw, argb;
  ASSERT_TRUE(KvxTextureTexel(kTriVideo, 2, 3, 2, &raw, &argb));
  EXPECT_EQ(raw, 0x4023u);
  ASSERT_TRUE(KvxTextureTexel(kTriVideo, 4, 3, 3, &raw, &argb));
  EXPECT_FALSE(KvxTextureTexel(kTriVideo, 5, 0, 0, &raw, &argb));
}

struct FormatCase {
  ULONG code;
  USHORT texel;
  ULONG argb;
};
const FormatCase kFormats[] = {
    {0x000000, 0x8000 | 31 << 10, 0xFFFF0000}, {0x000000, 31, 0x000000FF},   // 1-5-5-5
    {0x100000, 31 << 5, 0xFF00FF00},           {0x100000, 0x8000, 0xFF000000},  // 5-5-5
    {0x200000, 0x8F00, 0x88FF0000},            {0x200000, 0x0A5F, 0x00AA55FF},  // 4-4-4-4
    {0x300000, 0x07E0, 0xFF00FF00},            {0x300000, 0xF81F, 0xFFFF00FF},  // 5-6-5
};

TEST_F(TextureTest, TexelFormats) {
  for (const FormatCase &c : kFormats) {
    memcpy(fb_ + kTextureOffset, &c.texel, 2);
    State(kTriVideo, kTextureOffset, 0x22000000 | c.code, kDepthOff | kNoBlend | kRepeat, 0x800, 0xFFFFFFFF);
    ULONG raw, argb;
    ASSERT_TRUE(KvxTextureTexel(kTriVideo, 0, 0, 0, &raw, &argb));
    EXPECT_EQ(argb, c.argb) << std::hex << c.code << " " << c.texel;
  }
}

struct DrawCase {
  const char *name;
  ULONG control;
  float s0, s1;         // s across the 16 pixels of the quad; t from 0 to 1 down it
  ULONG column[16];     // the texel column each pixel of a row shows
};
const DrawCase kDraws[] = {
    {"nearest, 4 pixels a texel", kRepeat, 0, 1, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}},
    {"repeat", kRepeat, 0, 2, {0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3}},
    {"clamp", kClamp, 0, 2, {0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
    {"repeat from below zero", kRepeat, -1, 0, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}},
    {"clamp below zero", kClamp, -1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3}},
};

TEST_F(TextureTest, TexturedQuads) {
  for (ULONG object : {kTriVideo, kTriHeap}) {
    object_ = object;
    BYTE *base = object == kTriVideo ? fb_ + kTextureOffset : heap_;
    Upload(base, 2, 0, [](ULONG x, ULONG) { return Column(x); });
    for (const DrawCase &c : kDraws) {
      SCOPED_TRACE(c.name);
      Clear(0);
      Textured(c.control, 0x22100000, object == kTriVideo ? kTextureOffset : 0);
      Quad(0, 0, 16, 16, c.s0, 0, c.s1, 1);
      for (ULONG x = 0; x < 16; x++) EXPECT_EQ(Pixel(x, 5), Column(c.column[x])) << x;
      EXPECT_EQ(Pixel(16, 5), 0);
    }
  }
}

// With the driver's coordinate bias (7/16 of a texel) taken off, texel centres fall on pixel
// corners at one texel a pixel, as GL puts them; half a texel further each pixel shows the mean
// of two neighbours.
TEST_F(TextureTest, Bilinear) {
  const float bias = 7.0f / 64;
  Upload(fb_ + kTextureOffset, 2, 0, [](ULONG x, ULONG) { return 0xF000 | (4 * x) << 8; });
  Textured(kRepeat | kBilinear, 0x22200000);
  Clear(0);
  Quad(0, 0, 4, 4, -bias, -bias, 1 - bias, 1 - bias);
  for (ULONG x = 0; x < 4; x++) {
    ULONG red = (ULONG)floor(68.0 * x * 31.0 / 255.0 + 0.5);
    EXPECT_EQ(Pixel(x, 1), red << 10) << x;
  }
  Clear(0);
  Quad(0, 0, 4, 4, 0.125f - bias, -bias, 1.125f - bias, 1 - bias);
  for (ULONG x = 0; x < 3; x++) {
    ULONG red = (ULONG)floor((68.0 * x + 34.0) * 31.0 / 255.0 + 0.5);
    EXPECT_EQ(Pixel(x, 1), red << 10) << x;
  }
  EXPECT_EQ(Pixel(3, 1), 12u << 10);  // between 204 and 0 (wrapped): 102
}

// s from 0 to 0.9 along an edge whose far end has 1/w = 1/3: a third of the way in s at the middle
// of the screen edge comes out as 0.225, not 0.45.
TEST_F(TextureTest, PerspectiveCorrect) {
  Upload(fb_ + kTextureOffset, 2, 0, [](ULONG x, ULONG) { return Column(x); });
  Textured(kClamp);
  Clear(0);
  Triangle(T(0.5f, 0.5f, 0, 0), T(16.5f, 0.5f, 0.9f, 0, 1.0f / 3), T(0.5f, 16.5f, 0, 0));
  EXPECT_EQ(Pixel(8, 0), Column(0));   // s 0.225
  EXPECT_EQ(Pixel(14, 0), Column(2));  // s 0.63
}

// An 8 x 8 texture with levels 0 (red) and 1 (green): one texel a pixel shows level 0, two a
// pixel level 1.
TEST_F(TextureTest, LevelByTexelsPerPixel) {
  Upload(fb_ + kTextureOffset, 3, 0, [](ULONG, ULONG) { return 0x7C00; });
  Upload(fb_ + kTextureOffset, 3, 1, [](ULONG, ULONG) { return 0x03E0; });
  Textured(kRepeat, 0x32100000);
  Clear(0);
  Quad(0, 0, 8, 8, 0, 0, 1, 1);
  Quad(16, 0, 20, 4, 0, 0, 1, 1);
  EXPECT_EQ(Pixel(3, 3), 0x7C00);
  EXPECT_EQ(Pixel(17, 2), 0x03E0);
  Textured(kRepeat, 0x33100000);  // bottom level = top: no mipmaps
  Quad(16, 0, 20, 4, 0, 0, 1, 1);
  EXPECT_EQ(Pixel(17, 2), 0x7C00);
}

// Bilinear with a non-zero quality word blends the two levels around lambda: 8 texels over 6
// pixels (lambda 0.415) is 58.5% red level 0 and 41.5% green level 1; under magnification level
// 0 alone, from the last level's number on that level alone. A quality word of 0 takes the
// nearest level instead.
TEST_F(TextureTest, TrilinearBlendsTwoLevels) {
  Upload(fb_ + kTextureOffset, 3, 0, [](ULONG, ULONG) { return 0x7C00; });
  Upload(fb_ + kTextureOffset, 3, 1, [](ULONG, ULONG) { return 0x03E0; });
  Textured(kRepeat | kBilinear, 0x32100000);
  Clear(0);
  Quad(0, 0, 16, 16, 0, 0, 1, 1);
  Quad(16, 0, 22, 6, 0, 0, 1, 1);
  Quad(24, 0, 26, 2, 0, 0, 1, 1);
  EXPECT_EQ(Pixel(5, 5), 0x7C00);
  EXPECT_EQ(Pixel(18, 2), 18 << 10 | 13 << 5);  // bytes 149 and 106
  EXPECT_EQ(Pixel(25, 1), 0x03E0);
  w_.Set(1, object_, {{0x30C, 0}});
  Quad(16, 0, 22, 6, 0, 0, 1, 1);
  EXPECT_EQ(Pixel(18, 2), 0x7C00);
}

// A texture that runs past its context's limit draws nothing and reports once.
TEST_F(TextureTest, TexturePastItsContext) {
  object_ = kTriHeap;
  Textured(kRepeat, 0x22100000, kHeapBytes - 16);
  Clear(0);
  Quad(0, 0, 16, 16, 0, 0, 1, 1);
  EXPECT_EQ(Count(0), 64u * 64u);
  std::vector<std::string> reports = TakeReports();
  ASSERT_EQ(reports.size(), 2u);  // one for each triangle
  EXPECT_NE(reports[0].find("texture"), std::string::npos) << reports[0];
  EXPECT_EQ(KvxErrorCount(), 2u);
}

}  // namespace
