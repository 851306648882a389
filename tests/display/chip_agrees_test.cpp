// The board draws what software draws: one case a row (a state, a few primitives, one pixel and
// the colour OpenGL gives it), run in software on the emulated display and then on the chip of the
// board at 640x480x16, and both must give that colour. Dithering is off, so the colour's nearest
// 5-bit level is the answer; where the exact value lies half-way between two levels either one is.
// Rows read through the scan-out compare the DAC's 8-bit output instead. Each row is a place where
// the chip's picture once parted from software's: queued chip work under glAccum, clears under the
// colour and depth masks, blend pairs the chip's table cannot encode, the fragment alpha of
// textures without alpha, where the bilinear filter lands and that it wraps across the texture's
// edge, mipmaps blended between levels, and the gamma ramp at 1.0.
#include <math.h>

#include <ostream>

#include "chip_fixture.h"

namespace {

struct ChipCase {
  const char *name;
  void (*draw)(void);
  int x, y;       // the pixel, window coordinates (y up)
  float rgb[3];   // OpenGL's colour there, 0 to 1
  bool scanOut;   // read through the scan-out and the DAC instead of from video memory
};

void PrintTo(const ChipCase &c, std::ostream *out) { *out << c.name; }

void Start(GLfloat r, GLfloat g, GLfloat b) {
  Project();
  glDisable(GL_DITHER);
  glClearColor(r, g, b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Quad(GLfloat z, GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  glColor4f(r, g, b, a);
  glBegin(GL_QUADS);
  glVertex3f(0, 0, z);
  glVertex3f(kSize, 0, z);
  glVertex3f(kSize, kSize, z);
  glVertex3f(0, kSize, z);
  glEnd();
}

// The whole window textured with (0, 0) to (extent, extent), in a white colour of alpha a.
void TexturedQuad(GLfloat extent, GLfloat a) {
  glEnable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, a);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(0, 0);
  glTexCoord2f(extent, 0);
  glVertex2f(kSize, 0);
  glTexCoord2f(extent, extent);
  glVertex2f(kSize, kSize);
  glTexCoord2f(0, extent);
  glVertex2f(0, kSize);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

void Blend(GLenum source, GLenum destination) {
  glEnable(GL_BLEND);
  glBlendFunc(source, destination);
}

// The byte of a 5-bit level, as the texture's 16-bit storage keeps it exactly.
GLubyte LevelByte(int level) { return (GLubyte)((level * 255 + 15) / 31); }

// A side x side RGB level of one grey.
void GreyLevel(GLint level, GLsizei side, int grey) {
  // Rows of 3-byte texels are packed: a 2 x 2 level is 12 bytes, not the 14 that the default
  // 4-byte row alignment would read.
  std::vector<GLubyte> texels((size_t)side * side * 3, LevelByte(grey));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
}

void AccumAfterQueuedWork() {
  Start(0, 0, 0);
  Quad(0, 1, 0, 0, 1);
  glAccum(GL_LOAD, 1.0f);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glAccum(GL_RETURN, 1.0f);
}

void ClearUnderPartialColourMask() {
  Start(0, 0.6f, 0);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void ClearUnderEmptyColourMask() {
  Start(0.2f, 0.4f, 0.6f);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Depth cleared to 0.5, then a clear to 1.0 with depth writes off: a quad at depth 0.75 stays
// hidden.
void DepthClearUnderDepthMask() {
  glClearDepth(0.5);
  Start(0, 0, 0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_FALSE);
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glDepthMask(GL_TRUE);
  Quad(0.5f, 0, 1, 0, 1);
}

void OneMinusDestinationColour() {
  Start(1, 1, 0);
  Blend(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
  Quad(0, 1, 1, 1, 1);
}

void AdditiveTriangles() {
  Start(0, 0, 1);
  Blend(GL_SRC_ALPHA, GL_ONE);
  Quad(0, 1, 0, 0, 0.5f);
}

// The display stores no alpha: destination alpha reads 1, so the source counts for nothing.
void OneMinusDestinationAlpha() {
  Start(0, 0, 1);
  Blend(GL_ONE_MINUS_DST_ALPHA, GL_ONE);
  Quad(0, 1, 0, 0, 1);
}

void AdditiveLine() {
  Start(0, 0, 1);
  Blend(GL_SRC_ALPHA, GL_ONE);
  glColor4f(1, 0, 0, 0.5f);
  glBegin(GL_LINES);
  glVertex2f(0, 32.5f);
  glVertex2f(kSize, 32.5f);
  glEnd();
}

void RgbTextureKeepsFragmentAlpha(GLint env) {
  Start(0, 0, 0);
  GreyLevel(0, 4, 31);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, env);
  Blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  TexturedQuad(1, 0.5f);
}
void ReplaceRgbTexture() { RgbTextureKeepsFragmentAlpha(GL_REPLACE); }
void DecalRgbTexture() { RgbTextureKeepsFragmentAlpha(GL_DECAL); }

// Four columns of levels 0, 8, 16 and 24 across the window: texel centres at x = 8, 24, 40, 56.
void BilinearRamp() {
  Start(0, 0, 0);
  GLubyte texels[4 * 4 * 3];
  for (int i = 0; i < 16; i++)
    for (int k = 0; k < 3; k++) texels[i * 3 + k] = LevelByte(8 * (i % 4));
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  TexturedQuad(1, 1);
}

// Level 0 white and every smaller level black, minified by the square root of 2 (lambda 0.5):
// half of each.
void TrilinearBetweenLevels() {
  Start(0, 0, 0);
  for (GLint level = 0, side = 64; side >= 1; level++, side /= 2) GreyLevel(level, side, level == 0 ? 31 : 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  TexturedQuad(1.41421356f, 1);
}

void WhiteOnTheScreen() { Start(1, 1, 1); }

const ChipCase kCases[] = {
    {"accum_after_queued_work", AccumAfterQueuedWork, 32, 32, {1, 0, 0}, false},
    {"clear_under_partial_colour_mask", ClearUnderPartialColourMask, 32, 32, {1, 0.6f, 1}, false},
    {"clear_under_empty_colour_mask", ClearUnderEmptyColourMask, 32, 32, {0.2f, 0.4f, 0.6f}, false},
    {"depth_clear_under_depth_mask", DepthClearUnderDepthMask, 32, 32, {0, 0, 0}, false},
    {"blend_one_minus_dst_colour", OneMinusDestinationColour, 32, 32, {0, 0, 1}, false},
    {"blend_additive_triangles", AdditiveTriangles, 32, 32, {0.5f, 0, 1}, false},
    {"blend_one_minus_dst_alpha", OneMinusDestinationAlpha, 32, 32, {0, 0, 1}, false},
    {"blend_additive_line", AdditiveLine, 32, 32, {0.5f, 0, 1}, false},
    {"replace_rgb_texture_alpha", ReplaceRgbTexture, 32, 32, {0.5f, 0.5f, 0.5f}, false},
    {"decal_rgb_texture_alpha", DecalRgbTexture, 32, 32, {0.5f, 0.5f, 0.5f}, false},
    // u = 24.5 / 16 - 0.5 = 1.03125 texels: level 8.25.
    {"bilinear_lands_on_texel_centres", BilinearRamp, 24, 32, {8.25f / 31, 8.25f / 31, 8.25f / 31}, false},
    // u = 2.5 / 16 - 0.5 = -0.34375: GL_REPEAT weighs the last column (level 24) by 0.34375 and the
    // first (level 0) by the rest; a filter that clamped there would give 0.
    {"bilinear_repeat_wraps_across_the_edge", BilinearRamp, 2, 32, {8.25f / 31, 8.25f / 31, 8.25f / 31}, false},
    {"trilinear_blends_two_levels", TrilinearBetweenLevels, 32, 32, {0.5f, 0.5f, 0.5f}, false},
    {"gamma_one_is_the_identity", WhiteOnTheScreen, 32, 32, {1, 1, 1}, true},
};

// Each channel of a 5-5-5 word is the colour's nearest level (either, half-way).
bool NearestLevels(uint16_t word, const float rgb[3]) {
  for (int k = 0; k < 3; k++)
    if (fabs((word >> (10 - 5 * k) & 31) - rgb[k] * 31.0) > 0.5 + 1e-4) return false;
  return true;
}

// Each byte of 0x00RRGGBB is the colour's byte.
bool ExactBytes(ULONG rgb8, const float rgb[3]) {
  for (int k = 0; k < 3; k++)
    if (fabs((double)(rgb8 >> (16 - 8 * k) & 0xFF) - rgb[k] * 255.0) > 0.5) return false;
  return true;
}

// The 5-5-5 word as the DAC's identity ramp shows it.
ULONG Widened(uint16_t word) {
  ULONG out = 0;
  for (int k = 0; k < 3; k++) {
    const ULONG c = word >> (10 - 5 * k) & 31;
    out |= (c << 3 | c >> 2) << (16 - 8 * k);
  }
  return out;
}

class ChipAgrees : public ChipBoard, public ::testing::WithParamInterface<ChipCase> {};

TEST_P(ChipAgrees, WithSoftwareOnThePixel) {
  const ChipCase &c = GetParam();
  const int row = kSize - 1 - c.y;
  const uint16_t soft = Software(c.draw)[(size_t)row * kSize + c.x] & 0x7FFF;
  OpenOnBoard();
  DrawOnChip(c.draw);
  glFinish();
  ASSERT_EQ(CurrentHardware()->hw.lost, 0) << "the chip's channel was lost";
  if (c.scanOut) {
    std::vector<ULONG> screen(640 * 480);
    ULONG width = 0, height = 0;
    ASSERT_TRUE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height));
    ASSERT_EQ(width, 640u);
    const ULONG board = screen[(size_t)row * width + c.x] & 0xFFFFFF;
    EXPECT_TRUE(ExactBytes(Widened(soft), c.rgb)) << "software 0x" << std::hex << Widened(soft);
    EXPECT_TRUE(ExactBytes(board, c.rgb)) << "board 0x" << std::hex << board;
    return;
  }
  const uint16_t board = ScreenWord(c.x, row) & 0x7FFF;
  EXPECT_TRUE(NearestLevels(soft, c.rgb)) << "software 0x" << std::hex << soft;
  EXPECT_TRUE(NearestLevels(board, c.rgb)) << "board 0x" << std::hex << board;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChipAgrees, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ChipCase> &info) { return std::string(info.param.name); });

}  // namespace
