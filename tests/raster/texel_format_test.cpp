// Texel fetch of every storage format, plain and bordered, at interior and border texels, against
// a reference decoder driven by a description of each layout; the colour-index fetch through the
// palette; and the hardware layer's alpha-4 format.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "frame/context.h"
#include "hw/hw_texture.h"
#include "raster/texel_format.h"

namespace {

// Where one output component comes from: a byte of the element, a bit field of the 16- or 8-bit
// element, a border-colour component, or nowhere (left as it was).
struct Source {
  enum Kind { NONE, BYTE, FIELD } kind;
  int at;    // byte index, or the field's shift
  int bits;  // field width
  // Index into the texture's borderColor, used when the texel lies outside a level without a
  // border. Luminance and intensity name component 0 for red, green and blue alike.
  int borderComponent;
};

// Describes one format independently of the fetch code: c lists the sources of the output bytes in
// the order red, green, blue, alpha, and the last row of fields holds the sizes that the format's
// record must report.
struct Layout {
  GLint index;
  const char *name;
  int bytes;
  Source c[4];
  GLint r, g, b, a, l, i;  // component sizes of the record
};

// N marks an output the fetch must not write, B takes a whole byte, and F takes a bit field given
// by its shift and width.
constexpr Source N = {Source::NONE, 0, 0, 0};
constexpr Source B(int at, int border) { return {Source::BYTE, at, 8, border}; }
constexpr Source F(int shift, int bits, int border) { return {Source::FIELD, shift, bits, border}; }

// For ARGB1555 the element 0xFC00 has bit 15 set for alpha and 31 in the five bits from 10 up for
// red; green and blue are 0.
const Layout kTexelLayouts[] = {
    {TEXEL_L8, "L8", 1, {B(0, 0), B(0, 0), B(0, 0), N}, 0, 0, 0, 0, 8, 0},
    {TEXEL_L8A8, "L8A8", 2, {B(0, 0), B(0, 0), B(0, 0), B(1, 3)}, 0, 0, 0, 8, 8, 0},
    {TEXEL_RGB888, "RGB888", 3, {B(0, 0), B(1, 1), B(2, 2), N}, 8, 8, 8, 0, 0, 0},
    {TEXEL_RGB332, "RGB332", 1, {F(5, 3, 0), F(2, 3, 1), F(0, 2, 2), N}, 3, 3, 2, 0, 0, 0},
    {TEXEL_RGB555, "RGB555", 2, {F(10, 5, 0), F(5, 5, 1), F(0, 5, 2), N}, 5, 5, 5, 0, 0, 0},
    {TEXEL_RGB565, "RGB565", 2, {F(11, 5, 0), F(5, 6, 1), F(0, 5, 2), N}, 5, 6, 5, 0, 0, 0},
    {TEXEL_RGBA8888, "RGBA8888", 4, {B(0, 0), B(1, 1), B(2, 2), B(3, 3)}, 8, 8, 8, 8, 0, 0},
    {TEXEL_RGBA4444, "RGBA4444", 2, {F(12, 4, 0), F(8, 4, 1), F(4, 4, 2), F(0, 4, 3)}, 4, 4, 4, 4, 0, 0},
    {TEXEL_ARGB4444, "ARGB4444", 2, {F(8, 4, 0), F(4, 4, 1), F(0, 4, 2), F(12, 4, 3)}, 4, 4, 4, 4, 0, 0},
    {TEXEL_RGBA5551, "RGBA5551", 2, {F(11, 5, 0), F(6, 5, 1), F(1, 5, 2), F(0, 1, 3)}, 5, 5, 5, 1, 0, 0},
    {TEXEL_ARGB1555, "ARGB1555", 2, {F(10, 5, 0), F(5, 5, 1), F(0, 5, 2), F(15, 1, 3)}, 5, 5, 5, 1, 0, 0},
    {TEXEL_A8, "A8", 1, {N, N, N, B(0, 3)}, 0, 0, 0, 8, 0, 0},
    {TEXEL_I8, "I8", 1, {B(0, 0), B(0, 0), B(0, 0), B(0, 0)}, 0, 0, 0, 0, 0, 8},
};

// n-bit field to 8 bits: the whole-number factors for 1, 2, 4 bits, the single-precision quotient
// 255 / (2^n - 1) for 3, 5 and 6 bits (written out: computed at run time on the x87 it would keep
// its excess precision), truncated.
int expand(unsigned v, int bits) {
  // Indexed by the field width; widths 0 and 7 have no factor. The rounded quotients lie just
  // below the true ones, so a full 5-bit field gives 31 * 8.2258062 = 254.99999, which truncates
  // to 254, while a full 4-bit field gives exactly 15 * 17 = 255.
  static const double k[9] = {0, 255, 85, 36.428570f, 17, 8.2258062f, 4.0476189f, 0, 1};
  return (int)((double)v * k[bits]);
}

// Decodes one output byte from the element's raw bytes. Callers must leave out components whose
// kind is NONE, because they have no value to compare.
int reference(const Layout &L, const GLubyte *element, int component) {
  const Source &s = L.c[component];
  if (s.kind == Source::BYTE) return element[s.at];
  // Two-byte elements are put together low byte first, and the field shifts count from the low bit
  // of that value.
  unsigned t = L.bytes == 2 ? (unsigned)(element[0] | element[1] << 8) : element[0];
  return expand((t >> s.at) & ((1u << s.bits) - 1), s.bits);
}

// Truncated after multiplying by 255, these become 127, 63, 255 and 25. They all differ, so a
// swapped component shows up.
const GLfloat kBorder[4] = {0.5f, 0.25f, 1.0f, 0.1f};

// Owns the texels of a level and points level.buffer into them. A copy would still point at the
// first object's storage, so pass it by reference.
struct Level {
  TextureLevel level{};
  std::vector<GLubyte> texels;
  Level(int w0, int h0, int border, int bytes) {
    level.width0 = w0;
    level.height0 = h0;
    // The border lies on both sides: 8 by 4 with border 1 is stored as 10 by 6. width0 and height0
    // keep the inner size.
    level.width = w0 + 2 * border;
    level.height = h0 + 2 * border;
    level.border = border;
    // Counting trailing zero bits gives the logarithm only for a nonzero power of two.
    level.log2Width = __builtin_ctz((unsigned)w0);
    texels.resize((size_t)level.width * (size_t)level.height * (size_t)bytes);
    // Neighbouring bytes differ (13, 110, 207, 48, ...), so a fetch from a wrong offset is
    // unlikely to go unnoticed.
    for (size_t k = 0; k < texels.size(); k++) texels[k] = (GLubyte)(k * 97 + 13 + (k >> 3) * 31);
    level.buffer = texels.data();
  }
};

TEST(TexelFormat, TableRecordsMatchTheirLayouts) {
  for (const Layout &L : kTexelLayouts) {
    const TexelFormat &f = __glTexelFormats[L.index];
    EXPECT_EQ(f.index, L.index) << L.name;
    EXPECT_EQ(f.bitsPerTexel, 8 * L.bytes) << L.name;
    const GLint sizes[6] = {f.redBits, f.greenBits, f.blueBits, f.alphaBits, f.luminanceBits, f.intensityBits};
    const GLint want[6] = {L.r, L.g, L.b, L.a, L.l, L.i};
    // The arrays hold plain integers without padding, so one memcmp compares all six sizes. Both
    // lists must keep the same order.
    EXPECT_EQ(memcmp(sizes, want, sizeof sizes), 0) << L.name;
  }
}

TEST(TexelFormat, EveryFormatFetchesInteriorAndBorderTexels) {
  TextureObject tex{};
  memcpy(tex.borderColor, kBorder, sizeof kBorder);
  for (const Layout &L : kTexelLayouts) {
    const TexelFormat &f = __glTexelFormats[L.index];
    Level plain(4, 2, 0, L.bytes), bordered(8, 4, 1, L.bytes);
    // Plain level: every texel inside, and the ring around it gives the border colour.
    for (int row = -1; row <= 2; row++) {
      for (int col = -1; col <= 4; col++) {
        // The marker 0xA5 must survive in components that the format does not supply, such as
        // alpha in RGB565.
        GLubyte got[4] = {0xA5, 0xA5, 0xA5, 0xA5};
        f.fetch(&plain.level, &tex, nullptr, row, col, got);
        const bool inside = row >= 0 && row < 2 && col >= 0 && col < 4;
        const GLubyte *e = plain.texels.data() + (size_t)(row * 4 + col) * (size_t)L.bytes;
        for (int c = 0; c < 4; c++) {
          int want = 0xA5;
          // Outside the level the border component times 255 is expected, truncated and not
          // rounded: 0.25 gives 63.
          if (L.c[c].kind != Source::NONE)
            want = inside ? reference(L, e, c) : (int)(kBorder[L.c[c].borderComponent] * 255.0);
          EXPECT_EQ(got[c], want) << L.name << " plain row " << row << " col " << col << " component " << c;
        }
      }
    }
    // Bordered level: rows and columns -1 .. size address the stored ring.
    for (int row = -1; row <= 4; row++) {
      for (int col = -1; col <= 8; col++) {
        GLubyte got[4] = {0xA5, 0xA5, 0xA5, 0xA5};
        f.borderFetch(&bordered.level, &tex, nullptr, row, col, got);
        // The stored row is 10 texels wide, and the ring shifts both coordinates by one: texel
        // (-1, -1) is element 0 and texel (0, 0) is element 11.
        const GLubyte *e = bordered.texels.data() + (size_t)((row + 1) * 10 + col + 1) * (size_t)L.bytes;
        for (int c = 0; c < 4; c++) {
          int want = L.c[c].kind == Source::NONE ? 0xA5 : reference(L, e, c);
          EXPECT_EQ(got[c], want) << L.name << " bordered row " << row << " col " << col << " component " << c;
        }
      }
    }
  }
}

// Full fields of 3, 5 and 6 bits reach only 254, those of 1, 2 and 4 bits reach 255. In RGB332
// this shows within one texel: red and green 254, blue 3 * 85 = 255. Alpha stays at its initial 0
// where the format has none.
TEST(TexelFormat, LargestFieldsAndBorderValues) {
  struct Case {
    GLint index;
    GLushort element;
    GLubyte want[4];
  } cases[] = {
      {TEXEL_RGB555, 0x7FFF, {254, 254, 254, 0}},
      {TEXEL_ARGB1555, 0xFFFF, {254, 254, 254, 255}},
      {TEXEL_ARGB4444, 0xF000, {0, 0, 0, 255}},
      {TEXEL_RGB565, 0xFFFF, {254, 254, 254, 0}},
      {TEXEL_RGB332, 0x00FF, {254, 254, 255, 0}},
  };
  TextureObject tex{};
  for (const Case &c : cases) {
    GLushort element = c.element;
    TextureLevel level{};
    level.width0 = level.height0 = level.width = level.height = 1;
    level.buffer = &element;
    GLubyte got[4] = {0, 0, 0, 0};
    __glTexelFormats[c.index].fetch(&level, &tex, nullptr, 0, 0, got);
    EXPECT_EQ(memcmp(got, c.want, 4), 0) << c.index << ": " << (int)got[0] << " " << (int)got[1] << " "
                                         << (int)got[2] << " " << (int)got[3];
  }
}

// A border colour's component reads as the byte of its product with 255, truncated: the exact
// product, which a long double holds, at the values whose bytes are known, at both sides of every
// k / 255 and across the whole range the texture parameter admits.
TEST(TexelFormat, BorderBytesAreTheComponentTimes255Truncated) {
  // The negative case wraps when it becomes a byte: -0.5 * 255 = -127.5 truncates to -127, which
  // is 129. The neighbour just below 1.0 gives 254, so rounding up would be noticed.
  const struct {
    GLfloat component;
    int want;
  } cases[] = {{0.0f, 0}, {-0.0f, 0}, {1.0f, 255}, {0.5f, 127}, {0.1f, 25}, {1.0f / 255.0f, 1},
               {nextafterf(1.0f / 255.0f, 0.0f), 0}, {128.0f / 255.0f, 128}, {nextafterf(1.0f, 0.0f), 254},
               {1e-30f, 0}, {-0.5f, 129}};
  for (const auto &c : cases) EXPECT_EQ(__glBorderByte(c.component), c.want) << c.component;
  // A float has 24 significant bits and 255 has 8, so the product needs at most 32 and is held
  // without rounding.
  const auto exact = [](GLfloat f) { return (GLubyte)(GLint)((long double)f * 255.0L); };
  for (int k = 1; k <= 255; k++) {
    const GLfloat near = (GLfloat)k / 255.0f;
    // The product crosses a whole number near k / 255, so the floats on either side are tried too.
    // For k = 255 the upper neighbour exceeds 1 and is skipped.
    for (GLfloat f : {nextafterf(near, 0.0f), near, nextafterf(near, 2.0f)})
      if (f <= 1.0f) ASSERT_EQ(__glBorderByte(f), exact(f)) << f;
  }
  // Bit patterns of non-negative floats rise with their values, so this walks from 0 towards 1.0
  // (0x3F800000) and samples every magnitude, including the denormals. The step of 61 keeps it to
  // about 17 million values.
  for (GLuint bits = 0; bits <= 0x3F800000u; bits += 61) {
    GLfloat f;
    memcpy(&f, &bits, sizeof f);
    ASSERT_EQ(__glBorderByte(f), exact(f)) << f;
  }
}

// A 4-entry RGBA palette; its entries are (10 e, 10 e + 1, 10 e + 2, 10 e + 3).
struct Palette {
  GLubyte entries[16];
  TextureObject tex{};
  Palette(GLenum baseFormat, int components, int width) {
    // Entries are packed by the component count: with three components entry 1 is bytes 3 to 5,
    // holding 10, 11, 12; with one component entry 3 is byte 3, holding 30.
    for (int k = 0; k < 16; k++) entries[k] = (GLubyte)(10 * (k / components) + k % components);
    // A width of 0 stands for a texture without a palette and therefore has no data either.
    // Otherwise data points into this object, which must not be copied.
    tex.colorTable.data = width ? entries : nullptr;
    tex.colorTable.width = width;
    tex.colorTable.baseFormat = baseFormat;
    tex.colorTable.components = components;
    // With this format the fetch looks the index up in the palette; GL_COLOR_INDEX would make it
    // return the index itself.
    tex.pickedBaseFormat = GL_RGBA;
  }
};

TEST(TexelFormat, ColourIndexFetchThroughThePalette) {
  // Indices wrap at the table's width of 4: 6 selects entry 2, and 0x1233 selects entry 3. An
  // empty table gives four zero bytes, whereas an unknown base format writes nothing.
  struct Case {
    const char *what;
    GLint format;
    GLenum tableFormat;
    int components, width;
    GLuint index;
    GLubyte want[4];  // 0xA5: left as it was
  } cases[] = {
      {"rgba entry 2", TEXEL_CI8, GL_RGBA, 4, 4, 2, {20, 21, 22, 23}},
      {"index past the table wraps", TEXEL_CI8, GL_RGBA, 4, 4, 6, {20, 21, 22, 23}},
      {"16-bit index past the table", TEXEL_CI16, GL_RGBA, 4, 4, 0x1233, {30, 31, 32, 33}},
      {"rgb", TEXEL_CI8, GL_RGB, 3, 4, 1, {10, 11, 12, 0xA5}},
      {"alpha", TEXEL_CI8, GL_ALPHA, 1, 4, 3, {0xA5, 0xA5, 0xA5, 30}},
      {"luminance", TEXEL_CI8, GL_LUMINANCE, 1, 4, 1, {10, 10, 10, 0xA5}},
      {"luminance alpha", TEXEL_CI8, GL_LUMINANCE_ALPHA, 2, 4, 2, {20, 20, 20, 21}},
      {"intensity", TEXEL_CI8, GL_INTENSITY, 1, 4, 3, {30, 30, 30, 30}},
      {"empty table", TEXEL_CI8, GL_RGBA, 4, 0, 200, {0, 0, 0, 0}},
      {"no base format", TEXEL_CI8, 0, 4, 4, 1, {0xA5, 0xA5, 0xA5, 0xA5}},
  };
  for (const Case &c : cases) {
    Palette p(c.tableFormat, c.components, c.width);
    // One 16-bit element serves both index sizes: an 8-bit fetch reads its first byte, which holds
    // the low half on a little-endian machine.
    GLushort element = (GLushort)c.index;
    TextureLevel level{};
    level.width0 = level.height0 = level.width = level.height = 1;
    level.buffer = &element;
    GLubyte got[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    __glTexelFormats[c.format].fetch(&level, &p.tex, nullptr, 0, 0, got);
    EXPECT_EQ(memcmp(got, c.want, 4), 0) << c.what << ": " << (int)got[0] << " " << (int)got[1] << " "
                                         << (int)got[2] << " " << (int)got[3];
  }
}

TEST(TexelFormat, ColourIndexFetchForAnIndexTextureAndAtTheBorder) {
  Palette p(GL_RGBA, 4, 4);
  GLushort element = 0x1234;
  TextureLevel level{};
  level.width0 = level.height0 = level.width = level.height = 1;
  level.buffer = &element;
  // With an index texture the palette is bypassed, although one is present: 0x1234 comes out as
  // 0x34 in the first byte.
  p.tex.pickedBaseFormat = GL_COLOR_INDEX;
  GLubyte got[4] = {0xA5, 0xA5, 0xA5, 0xA5};
  __glFetchTexelCI16(&level, &p.tex, nullptr, 0, 0, got);
  const GLubyte low[4] = {0x34, 0xA5, 0xA5, 0xA5};
  EXPECT_EQ(memcmp(got, low, 4), 0) << "the low 8 bits of the index and nothing else";

  p.tex.pickedBaseFormat = GL_RGBA;
  // The red border component serves as the index after scaling by 255 and truncating. The small
  // addition makes it about 3.03, so rounding in 3 / 255 cannot drop it to 2.
  p.tex.borderColor[0] = 3.0f / 255.0f + 1e-4f;  // index 3
  // Column 1 lies outside the single texel, so the index comes from the border colour instead of
  // the element.
  __glFetchTexelCI8(&level, &p.tex, nullptr, 0, 1, got);
  const GLubyte entry3[4] = {30, 31, 32, 33};
  EXPECT_EQ(memcmp(got, entry3, 4), 0);
}

TEST(TexelFormat, HardwareAlpha4) {
  TextureObject tex{};
  tex.borderColor[3] = 0.5f;
  GLushort texels[3 * 4] = {};
  // The top four bits hold the texel's number as its alpha. The low twelve are filled with other
  // bits that the fetch must ignore.
  for (int k = 0; k < 12; k++) texels[k] = (GLushort)(k << 12 | 0x0ABC);
  TextureLevel plain{};
  plain.width0 = plain.width = 2;
  plain.height0 = plain.height = 2;
  plain.log2Width = 1;
  plain.buffer = texels;
  GLubyte got[4] = {1, 2, 3, 4};
  // Row 1, column 1 of a two-wide level is element 3, and its 4-bit alpha widens to 3 * 17 = 51.
  // The first three bytes keep their values because the format supplies alpha alone.
  __glHwTexelFormatA4.fetch(&plain, &tex, nullptr, 1, 1, got);
  const GLubyte interior[4] = {1, 2, 3, 3 * 17};
  EXPECT_EQ(memcmp(got, interior, 4), 0);
  __glHwTexelFormatA4.fetch(&plain, &tex, nullptr, 2, 0, got);
  EXPECT_EQ(got[3], 127) << "border alpha";
  TextureLevel bordered{};
  // The same twelve texels are now read as a 2 by 1 level with a ring around it, 4 by 3 in
  // storage.
  bordered.width0 = 2;
  bordered.width = 4;
  bordered.height0 = 1;
  bordered.height = 3;
  bordered.buffer = texels;
  __glHwTexelFormatA4.borderFetch(&bordered, &tex, nullptr, 0, 0, got);
  EXPECT_EQ(got[3], 5 * 17) << "element (0 + 1) * 4 + 0 + 1";
  EXPECT_EQ(__glHwTexelFormatA4.alphaBits, 4);
  EXPECT_EQ(__glHwTexelFormatA4.index, 15);
}

TEST(TexelFormat, BorderedA8ReadsRowsByTheWidthWithBorder) {
  Level a8(8, 8, 1, 1);
  TextureObject tex{};
  GLubyte got[4] = {};
  __glFetchTexelA8Border(&a8.level, &tex, nullptr, 0, 0, got);
  // Texel (0, 0) is element 1 * 10 + 1 = 11, whose byte is 87. Stepping rows by the inner width of
  // 8 would read element 9, which holds 149.
  EXPECT_EQ(got[3], a8.texels[11]);
}

}  // namespace
