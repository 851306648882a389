// Colour tables through their entry points: argument errors, the parameter queries, loads and
// partial loads seen through the colour-index texel fetch, copies from the frame buffer, and a
// reallocation that fails.
#include <string.h>

#include <string>

#include "texture_fixture.h"
#include "frame/glapi.h"
#include "raster/texel_format.h"

using texturetest::TextureContext;

namespace {

struct ColorTableCase {
  const char *name;
  GLenum target, internalFormat;
  GLsizei width;
  GLenum format, type;
  GLenum error;
};

const ColorTableCase kTableArgs[] = {
    {"rgba bytes", GL_TEXTURE_2D, GL_RGBA, 256, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
    {"width 0 is valid", GL_TEXTURE_1D, GL_RGB, 0, GL_RGB, GL_UNSIGNED_BYTE, GL_NO_ERROR},
    {"width 3", GL_TEXTURE_2D, GL_RGBA, 3, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
    {"negative width", GL_TEXTURE_2D, GL_RGBA, -4, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
    {"float rgba at the limit", GL_TEXTURE_2D, GL_RGBA, 2048, GL_RGBA, GL_FLOAT, GL_NO_ERROR},
    {"float rgba too large", GL_TEXTURE_2D, GL_RGBA, 4096, GL_RGBA, GL_FLOAT, GL_TABLE_TOO_LARGE_EXT},
    {"too large on a proxy", GL_PROXY_TEXTURE_2D, GL_RGBA, 4096, GL_RGBA, GL_FLOAT, GL_NO_ERROR},
    {"colour-index format", GL_TEXTURE_2D, GL_RGBA, 16, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
    {"packed type", GL_TEXTURE_2D, GL_RGBA, 16, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_EXT, GL_INVALID_ENUM},
    {"bad target", GL_COLOR_TABLE_EXT, GL_RGBA, 16, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
    {"bad internal format", GL_TEXTURE_2D, GL_COLOR_INDEX8_EXT, 16, GL_RGBA, GL_UNSIGNED_BYTE,
     GL_INVALID_ENUM},
    // The size check comes before the format check.
    {"too large beats bad format", GL_TEXTURE_2D, GL_RGBA, 65536, GL_COLOR_INDEX, GL_UNSIGNED_BYTE,
     GL_TABLE_TOO_LARGE_EXT},
    {"sized intensity", GL_TEXTURE_1D, GL_INTENSITY12, 8, GL_LUMINANCE, GL_SHORT, GL_NO_ERROR},
};

struct ColorTables : TextureContext {
  GLint param(GLenum target, GLenum pname) {
    GLint v = -1;
    glGetColorTableParameterivEXT(target, pname, &v);
    return v;
  }
  ColorTable &table(GLint target) { return bound(0, target)->colorTable; }

  // A 4 x 1 colour-index level 0 on the bound 2D object holding the indices given.
  TextureObject *indexedTexture(const GLubyte (&indices)[4]) {
    TextureObject *tex = bound(0, TEXTURE_TARGET_2D);
    fakeImage(tex, 0, 4, GL_COLOR_INDEX, GL_COLOR_INDEX8_EXT);
    TextureLevel *l = tex->levels[0];
    l->height = l->height0 = 1;
    l->log2Width = 2;
    memcpy(l->buffer, indices, 4);
    tex->pickedBaseFormat = GL_RGBA;
    return tex;
  }
  void texel(TextureObject *tex, GLint column, GLubyte out[4]) {
    memset(out, 0xEE, 4);
    __glFetchTexelCI8(tex->levels[0], tex, nullptr, 0, column, out);
  }
  // The red, green and blue of the four texels of indexedTexture.
  void expectRgb(TextureObject *tex, const GLubyte (&rgb)[4][3]) {
    GLubyte got[4];
    for (int i = 0; i < 4; i++) {
      SCOPED_TRACE(i);
      texel(tex, i, got);
      EXPECT_EQ(got[0], rgb[i][0]);
      EXPECT_EQ(got[1], rgb[i][1]);
      EXPECT_EQ(got[2], rgb[i][2]);
    }
  }
};

TEST_F(ColorTables, ArgumentChecksInOrder) {
  static GLfloat data[4 * 4096];
  for (const ColorTableCase &c : kTableArgs) {
    SCOPED_TRACE(c.name);
    glColorTableEXT(c.target, c.internalFormat, c.width, c.format, c.type, data);
    EXPECT_EQ(error(), c.error);
  }
  // The proxy that was too large ends up empty.
  EXPECT_EQ(param(GL_PROXY_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 0);
  EXPECT_EQ(error(), (GLenum)GL_NO_ERROR);
}

TEST_F(ColorTables, ParametersOfANewObjectAndAfterLoads) {
  EXPECT_EQ(param(GL_TEXTURE_2D, GL_COLOR_TABLE_FORMAT_EXT), GL_RGBA);
  EXPECT_EQ(param(GL_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 0);

  const GLubyte la[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  glColorTableEXT(GL_TEXTURE_2D, GL_LUMINANCE8_ALPHA8, 4, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, la);
  ASSERT_EQ(error(), (GLenum)GL_NO_ERROR);
  struct {
    GLenum pname;
    GLint value;
  } expected[] = {
      {GL_COLOR_TABLE_FORMAT_EXT, GL_LUMINANCE8_ALPHA8}, {GL_COLOR_TABLE_WIDTH_EXT, 4},
      {GL_COLOR_TABLE_RED_SIZE_EXT, 0},                  {GL_COLOR_TABLE_GREEN_SIZE_EXT, 0},
      {GL_COLOR_TABLE_BLUE_SIZE_EXT, 0},                 {GL_COLOR_TABLE_ALPHA_SIZE_EXT, 8},
      {GL_COLOR_TABLE_LUMINANCE_SIZE_EXT, 8},            {GL_COLOR_TABLE_INTENSITY_SIZE_EXT, 0},
  };
  for (const auto &e : expected) {
    SCOPED_TRACE(e.pname);
    EXPECT_EQ(param(GL_TEXTURE_2D, e.pname), e.value);
    GLfloat f = -1.0f;
    glGetColorTableParameterfvEXT(GL_TEXTURE_2D, e.pname, &f);
    EXPECT_EQ(f, (GLfloat)e.value);
  }
  EXPECT_EQ(error(), (GLenum)GL_NO_ERROR);

  // Unknown pname or target: an error and nothing written.
  GLint untouched = 77;
  glGetColorTableParameterivEXT(GL_TEXTURE_2D, GL_COLOR_TABLE_SCALE_EXT, &untouched);
  EXPECT_EQ(error(), (GLenum)GL_INVALID_ENUM);
  glGetColorTableParameterivEXT(GL_COLOR_TABLE_EXT, GL_COLOR_TABLE_WIDTH_EXT, &untouched);
  EXPECT_EQ(error(), (GLenum)GL_INVALID_ENUM);
  EXPECT_EQ(untouched, 77);

  // Width 0 empties the table but keeps its block.
  GLubyte *block = table(TEXTURE_TARGET_2D).data;
  glColorTableEXT(GL_TEXTURE_2D, GL_RGBA, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(param(GL_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 0);
  EXPECT_EQ(param(GL_TEXTURE_2D, GL_COLOR_TABLE_FORMAT_EXT), 0);
  EXPECT_EQ(param(GL_TEXTURE_2D, GL_COLOR_TABLE_ALPHA_SIZE_EXT), 0);
  EXPECT_EQ(table(TEXTURE_TARGET_2D).data, block);
}

TEST_F(ColorTables, GetColorTableIsAlwaysRefused) {
  GLubyte out[16];
  memset(out, 0x5A, sizeof out);
  glGetColorTableEXT(GL_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE, out);
  EXPECT_EQ(error(), (GLenum)GL_INVALID_ENUM);
  for (GLubyte b : out) EXPECT_EQ(b, 0x5A);
}

TEST_F(ColorTables, PalettedTextureSamplesThePalette) {
  const GLubyte indices[4] = {0, 1, 2, 3};
  TextureObject *tex = indexedTexture(indices);
  // Float entries in [0, 1] become bytes; a GL_RGB table gives no alpha.
  const GLfloat palette[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, 0.25f, 1}};
  glColorTableEXT(GL_TEXTURE_2D, GL_RGB, 4, GL_RGB, GL_FLOAT, palette);
  ASSERT_EQ(error(), (GLenum)GL_NO_ERROR);
  const GLubyte expected[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 64, 255}};
  GLubyte got[4];
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    texel(tex, i, got);
    EXPECT_EQ(got[0], expected[i][0]);
    EXPECT_EQ(got[1], expected[i][1]);
    EXPECT_EQ(got[2], expected[i][2]);
    EXPECT_EQ(got[3], 0xEE);
  }

  // Replacing entries 1 and 2 (BGRA bytes, unpack alignment and skip apply) changes those texels.
  const GLubyte bgra[3][4] = {{0xFF, 0xFF, 0xFF, 0xFF}, {10, 20, 30, 40}, {50, 60, 70, 80}};
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
  glColorSubTableEXT(GL_TEXTURE_2D, 1, 2, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bgra);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  ASSERT_EQ(error(), (GLenum)GL_NO_ERROR);
  const GLubyte replaced[4][3] = {{255, 0, 0}, {30, 20, 10}, {70, 60, 50}, {128, 64, 255}};
  expectRgb(tex, replaced);

  // A sub-table past the end is refused and changes nothing.
  glColorSubTableEXT(GL_TEXTURE_2D, 3, 2, GL_RGB, GL_FLOAT, palette);
  EXPECT_EQ(error(), (GLenum)GL_INVALID_VALUE);
  texel(tex, 3, got);
  EXPECT_EQ(got[0], 128);

  // Width 0 empties the table: every index samples zeros.
  glColorTableEXT(GL_TEXTURE_2D, GL_RGB, 0, GL_RGB, GL_FLOAT, palette);
  for (int i = 0; i < 4; i++) {
    texel(tex, i, got);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(got[2], 0);
  }
}

// A list keeps the table as the unpack modes gave it when recorded; the argument errors are
// recorded and come when the list runs; a proxy too large for a table ends up empty there too.
TEST_F(ColorTables, ListReplaysTheTablesUnpackedWhenRecorded) {
  const GLubyte indices[4] = {0, 1, 2, 3};
  TextureObject *tex = indexedTexture(indices);
  // Rows of 3 entries, the first skipped: the table is entries 1..4 of the client's row.
  GLubyte rgb[5][3] = {{9, 9, 9}, {10, 11, 12}, {20, 21, 22}, {30, 31, 32}, {40, 41, 42}};
  GLubyte bgra[3][4] = {{9, 9, 9, 9}, {60, 50, 40, 0}, {90, 80, 70, 0}};
  static GLfloat huge[4 * 4096];
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
  glNewList(5, GL_COMPILE);
  __gllc_ColorTableEXT(GL_TEXTURE_2D, GL_RGB, 4, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  __gllc_ColorSubTableEXT(GL_TEXTURE_2D, 2, 2, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bgra);
  __gllc_ColorTableEXT(GL_TEXTURE_2D, GL_RGB, 3, GL_RGB, GL_UNSIGNED_BYTE, rgb);               // width 3
  __gllc_ColorTableEXT(GL_TEXTURE_2D, GL_RGBA, 4096, GL_RGBA, GL_FLOAT, huge);                 // too large
  __gllc_ColorTableEXT(GL_PROXY_TEXTURE_2D, GL_RGBA, 4, GL_RGBA, GL_UNSIGNED_BYTE, rgb);  // never read
  __gllc_ColorTableEXT(GL_PROXY_TEXTURE_2D, GL_RGBA, 4096, GL_RGBA, GL_FLOAT, huge);
  glEndList();
  EXPECT_EQ(error(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(table(TEXTURE_TARGET_2D).width, 0);  // nothing loaded yet

  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  memset(rgb, 0, sizeof rgb);
  memset(bgra, 0, sizeof bgra);
  glCallList(5);
  // The first error recorded in the list is the one that stays.
  EXPECT_EQ(error(), (GLenum)GL_INVALID_VALUE);
  const GLubyte expected[4][3] = {{10, 11, 12}, {20, 21, 22}, {40, 50, 60}, {70, 80, 90}};
  expectRgb(tex, expected);
  // The too-large table on the real target was refused and left the table as it was.
  EXPECT_EQ(param(GL_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 4);
  EXPECT_EQ(param(GL_TEXTURE_2D, GL_COLOR_TABLE_FORMAT_EXT), GL_RGB);
  EXPECT_EQ(param(GL_PROXY_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 0);
}

TEST_F(ColorTables, SubTableOutsideALargerTable) {
  static GLubyte rgba[256 * 4];
  glColorTableEXT(GL_TEXTURE_2D, GL_RGBA, 256, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  ASSERT_EQ(error(), (GLenum)GL_NO_ERROR);
  glColorSubTableEXT(GL_TEXTURE_2D, 250, 10, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  EXPECT_EQ(error(), (GLenum)GL_INVALID_VALUE);
  glColorSubTableEXT(GL_PROXY_TEXTURE_2D, 0, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  EXPECT_EQ(error(), (GLenum)GL_INVALID_ENUM);
  glColorSubTableEXT(GL_TEXTURE_2D, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  EXPECT_EQ(error(), (GLenum)GL_INVALID_VALUE);
}

TEST_F(ColorTables, FailedGrowthKeepsTheTable) {
  const GLubyte two[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  glColorTableEXT(GL_TEXTURE_2D, GL_RGBA, 2, GL_RGBA, GL_UNSIGNED_BYTE, two);
  ASSERT_EQ(error(), (GLenum)GL_NO_ERROR);
  const ColorTable before = table(TEXTURE_TARGET_2D);

  auto realloc = gc->imports.realloc;
  gc->imports.realloc = texturetest::failingRealloc;
  static GLfloat big[1024 * 3];
  glColorTableEXT(GL_TEXTURE_2D, GL_RGB, 1024, GL_RGB, GL_FLOAT, big);
  EXPECT_EQ(error(), (GLenum)GL_OUT_OF_MEMORY);
  glCopyColorTableEXT(GL_TEXTURE_2D, GL_LUMINANCE, 0, 0, 64);
  EXPECT_EQ(error(), (GLenum)GL_OUT_OF_MEMORY);
  gc->imports.realloc = realloc;

  const ColorTable &after = table(TEXTURE_TARGET_2D);
  EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(after.data[4], 5);
  EXPECT_EQ(param(GL_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 2);
  EXPECT_EQ(param(GL_TEXTURE_2D, GL_COLOR_TABLE_FORMAT_EXT), GL_RGBA);
}

TEST_F(ColorTables, CopiedEntriesArriveAsUnitColours) {
  // Every row of the 5-6-5 window holds the same column pattern, so the copy's row does not
  // depend on the window's orientation.
  const GLuint columns[4] = {0xFFFF, 0xF800, 0x07E0, (16u << 11) | (32u << 5) | 8u};
  for (GLint y = 0; y < 64; y++)
    for (GLint x = 0; x < 4; x++) {
      DrawableSurface &s = window.set.surfaces[SURFACE_FRONT];
      memcpy(s.base + y * s.pitch + (x + 10) * 2, &columns[x], 2);
    }
  glReadBuffer(GL_FRONT);
  glCopyColorTableEXT(GL_TEXTURE_2D, GL_RGB, 10, 5, 4);
  ASSERT_EQ(error(), (GLenum)GL_NO_ERROR);
  const ColorTable &t = table(TEXTURE_TARGET_2D);
  ASSERT_EQ(t.width, 4);
  ASSERT_EQ(t.components, 3);
  const GLubyte expected[4][3] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {131, 129, 65}};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(t.data[3 * i + k], expected[i][k], 1) << k;
  }

  // A proxy target cannot be copied into.
  glCopyColorTableEXT(GL_PROXY_TEXTURE_2D, GL_RGB, 0, 0, 4);
  EXPECT_EQ(error(), (GLenum)GL_INVALID_ENUM);
}

}  // namespace
