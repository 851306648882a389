// The chip's triangle state words from the GL state: control and alpha words, the blend table and
// its second passes, the texture words and the lightmap form of luminance textures.
#include "hw_fixture.h"

using HwState = HwRecord;

namespace {

// Checks how GL state is turned into the words the chip takes for triangles. A test changes fields
// of the context, texture, environment or texture memory, then calls Control(), which returns the
// control word and leaves the other words and flags in the channel state. Those results describe
// the state as it was at that call, so each change needs another one before anything is compared.
// Tables pair GL settings with expected words, and the lightmap tests also look at the texels,
// which are converted in place. The last test sends the finished words to the push buffer.
struct DepthCase {
  bool test;
  GLenum func;
  GLboolean writes;
  GLuint control;
};

// Untextured, unblended, alpha test off: depth bits, then 0xC00 (no blend) and 0xF0 (no texture).
const DepthCase kDepthCases[] = {
    {false, GL_LESS, GL_TRUE, 0x4081CF0},    {true, GL_NEVER, GL_TRUE, 0x3311CF0},
    {true, GL_LESS, GL_TRUE, 0x3321CF0},     {true, GL_LEQUAL, GL_FALSE, 0x3041CF0},
    {true, GL_GREATER, GL_TRUE, 0x3351CF0},  {true, GL_ALWAYS, GL_FALSE, 0x3081CF0},
};

struct BlendCase {
  GLenum src, dst;
  // The entry is the blend part of the control word, to be combined with the depth and texture
  // bits; second is the blend word of the extra pass, or NONE when one pass will do.
  GLuint entry, second;
};

const GLuint NONE = HW_NO_SECOND_PASS;
const BlendCase kBlendCases[] = {
    {GL_ZERO, GL_ZERO, 0xC0000000, NONE},
    {GL_ZERO, GL_SRC_COLOR, 0x60000100, NONE},
    {GL_ZERO, GL_ONE_MINUS_SRC_COLOR, 0x60000500, NONE},
    {GL_ZERO, GL_SRC_ALPHA, 0x80000900, NONE},
    {GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, 0x80000100, NONE},
    {GL_ONE, GL_ONE, 0x10000100, NONE},
    {GL_ONE, GL_SRC_COLOR, 0x60000100, 0x10000000},
    {GL_ONE, GL_ONE_MINUS_SRC_COLOR, 0x60000500, 0x10000000},
    {GL_ONE, GL_SRC_ALPHA, 0x80000900, 0x10000000},
    {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 0x80000100, 0x10000000},
    {GL_SRC_ALPHA, GL_ZERO, 0x40000100, NONE},
    {GL_SRC_ALPHA, GL_ONE, 0x00000100, NONE},
    {GL_SRC_ALPHA, GL_SRC_COLOR, 0x60000100, 0x10000000},
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, 0x60000500, 0x10000000},
    {GL_SRC_ALPHA, GL_SRC_ALPHA, 0x10000100, 0x80000800},
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 0x00000100, NONE},
    {GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, 0x40000900, NONE},
    {GL_ONE_MINUS_SRC_ALPHA, GL_ONE, 0x10000100, NONE},
    {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_COLOR, 0x60000000, 0x10000000},
    {GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, 0x60000400, 0x10000000},
    {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, 0x00000900, NONE},
    {GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 0x10000000, 0x80000100},
    {GL_DST_COLOR, GL_ZERO, 0x60000100, NONE},
    {GL_DST_COLOR, GL_ONE, 0x20000100, NONE},
    {GL_DST_COLOR, GL_SRC_COLOR, 0x20000100, NONE},
    {GL_DST_COLOR, GL_SRC_ALPHA, 0x20000100, NONE},
    {GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, 0x20000900, NONE},
    {GL_ONE_MINUS_DST_COLOR, GL_ONE, 0x10000100, NONE},
    // The default word: (ONE, ZERO), and the destination-alpha and saturate factors anywhere.
    {GL_ONE, GL_ZERO, 0x40000D00, NONE},
    {GL_DST_ALPHA, GL_ONE, 0x40000D00, NONE},
    {GL_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, 0x40000D00, NONE},
    {GL_SRC_ALPHA_SATURATE, GL_ONE, 0x40000D00, NONE},
    {GL_ONE_MINUS_DST_COLOR, GL_ZERO, 0x40000D00, NONE},
};

}  // namespace

// The digit at bits 16 to 19 is the function's offset from GL_NEVER plus 1, and 0x300000 is added
// when depth is written: GL_GREATER with writes gives 5 and 3, hence 0x3351CF0. With the test off
// the word holds 8, as for GL_ALWAYS, and no write bits, although the first case has writes
// enabled.
TEST_F(HwState, DepthFunctionAndWritesInTheControlWord) {
  for (const DepthCase &c : kDepthCases) {
    // Assigned whole, so the depth bit of the previous case cannot linger.
    gc->span.rasterMode = c.test ? MODE_RGBA | MODE_DEPTH : MODE_RGBA;
    gc->depthState.func = c.func;
    gc->depthState.writeEnable = c.writes;
    EXPECT_EQ(Control(), c.control) << std::hex << c.func << " writes " << (int)c.writes;
    // With the alpha test off the word is that of GL_ALWAYS, 8, with a reference of 0.
    EXPECT_EQ(state->triState[HW_STATE_ALPHA], 0x800u);
    EXPECT_EQ(state->secondPass, HW_NO_SECOND_PASS);
  }
}

// The alpha word is the function's number, counted from GL_NEVER as 1, above an 8-bit reference:
// GL_GREATER is 5, and 0.5 * 255 = 127.5 is cut to 0x7F, giving 0x57F. In the control word the
// test sets 0x100 and changes the digit at bits 24 to 27: 4 with neither test, 3 with depth, 1
// with alpha, 2 with both.
TEST_F(HwState, AlphaTestWordAndControlBits) {
  gc->span.rasterMode |= MODE_ALPHATEST;
  gc->colorBufferState.alphaFunc = GL_GREATER;
  gc->colorBufferState.alphaRef = 0.5f;
  EXPECT_EQ(Control(), 0x1081DF0u);
  EXPECT_EQ(state->triState[HW_STATE_ALPHA], 0x57Fu);

  gc->span.rasterMode |= MODE_DEPTH;
  gc->colorBufferState.alphaFunc = GL_NEVER;
  gc->colorBufferState.alphaRef = 1.0f;
  EXPECT_EQ(Control(), 0x2321DF0u);
  EXPECT_EQ(state->triState[HW_STATE_ALPHA], 0x1FFu);
}

TEST_F(HwState, EveryBlendPairAndItsSecondPass) {
  for (const BlendCase &c : kBlendCases) {
    Blend(c.src, c.dst);
    // For (GL_ONE, GL_SRC_ALPHA) this is 0x4081000 | 0x80000900 | 0xF0 = 0x840819F0.
    EXPECT_EQ(Control(), (0x4081000u | c.entry | 0xF0u)) << std::hex << c.src << "," << c.dst;
    EXPECT_EQ(state->secondPass, c.second) << std::hex << c.src << "," << c.dst;
    EXPECT_EQ(__glHwBlendNeedsTwoPasses(gc), c.second != NONE);
  }
  // The table ends with a one-pass pair, so this shows that the second pass comes back after a
  // state that had none.
  Blend(GL_ONE, GL_SRC_ALPHA);
  Control();
  EXPECT_EQ(state->secondPass, 0x10000000u);
}

// This pair leaves the destination as it is, so no colour may be written. The alpha test would
// normally put 1 in the masked field and so turn writing on again.
TEST_F(HwState, ZeroOneLeavesTheColourWriteBitsClearEvenWithTheAlphaTest) {
  Blend(GL_ZERO, GL_ONE);
  EXPECT_EQ(Control() & 0x07000000u, 0u);
  gc->span.rasterMode |= MODE_ALPHATEST;
  EXPECT_EQ(Control(), 0x40081DF0u);
  EXPECT_EQ(Control() & 0x07000000u, 0u);
}

TEST_F(HwState, BlendFactorIndices) {
  const GLenum factors[] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                            GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR,
                            GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE};
  // The index is the factor's position in the list: 0 and 1 for GL_ZERO and GL_ONE, then the order
  // of the GL constants from GL_SRC_COLOR, so GL_DST_ALPHA, 0x304, is 6.
  for (GLint i = 0; i < 11; i++) EXPECT_EQ(__glHwBlendFactorIndex(factors[i]), i);
}

TEST_F(HwState, FormatCodes) {
  const struct {
    GLint format;
    GLuint code;
  } cases[] = {{TEXEL_RGB555, 0x100000}, {TEXEL_RGB565, 0x300000}, {TEXEL_ARGB4444, 0x200000},
               {TEXEL_A4, 0x200000},     {TEXEL_ARGB1555, 0},      {TEXEL_RGBA4444, 0},
               {TEXEL_L8, 0},            {TEXEL_CI8, 0}};
  // The four formats at the end of the table share code 0, and TEXEL_A4 has the code of
  // TEXEL_ARGB4444.
  for (const auto &c : cases) EXPECT_EQ(__glHwTexFormatCode(c.format), c.code) << c.format;
}

// On top of 0x4081C50, clamping s adds 0x20, clamping t adds 0x80, and a linear filter on either
// side adds 2: clamped s with a linear magnification filter gives 0x4081C72. That same linear
// filter moves the texel centre from 0.5 to 0.8 and brings in the bias. The mipmapped minification
// filter changes the format word from 0x33100000 to 0x30100000.
TEST_F(HwState, TextureWordsWrapAndFilter) {
  Texturing();
  const struct {
    GLenum wrapS, wrapT, minFilter, magFilter;
    GLuint control, format;
    GLfloat centre, bias;
  } cases[] = {
      {GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST, 0x4081C50, 0x33100000, 0.5f, 0.0f},
      {GL_CLAMP, GL_CLAMP, GL_LINEAR, GL_LINEAR, 0x4081CF2, 0x33100000, 0.8f, 7.0f / 128.0f},
      {GL_REPEAT, GL_CLAMP, GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, 0x4081CD2, 0x30100000, 0.8f, 7.0f / 128.0f},
      {GL_CLAMP, GL_REPEAT, GL_NEAREST, GL_LINEAR, 0x4081C72, 0x33100000, 0.8f, 7.0f / 128.0f},
  };
  for (const auto &c : cases) {
    tex.wrapS = c.wrapS, tex.wrapT = c.wrapT, tex.minFilter = c.minFilter, tex.magFilter = c.magFilter;
    EXPECT_EQ(Control(), c.control) << std::hex << c.control;
    EXPECT_EQ(state->triState[HW_STATE_TEX_FORMAT], c.format);
    EXPECT_EQ(state->triState[HW_STATE_TEX_OFFSET], 0x1000u);
    EXPECT_EQ(state->texelCentre, c.centre);
    EXPECT_EQ(state->texCoordBias, c.bias);
  }
  EXPECT_EQ(state->triangleObject, (GLuint)HW_TEX_PCI);
  // Control() works out the words without sending them, so the object still waits to be bound by
  // the next state load.
  EXPECT_EQ(state->rebindObject, 1);
  EXPECT_EQ(state->stateKind, HW_STATE_NONE);
  EXPECT_EQ(state->triStateDirty, 0);
}

TEST_F(HwState, TexturingOffOrNotResidentDrawsWithTheWhiteTexture) {
  HwTexMemory white = {};
  white.dmaOffset = 0x2000;
  white.kind = HW_TEX_VIDEO;
  state->whiteTexture = &white;
  env.mode = GL_DECAL;
  Texturing();
  // Not resident, and no memory to be had.
  memory.flags = 0;
  // With the list empty there is no other texture to evict, so the texture cannot be made resident
  // and the white one takes its place.
  state->lruHead = state->lruTail = nullptr;
  EXPECT_EQ(Control(), 0x4081CF0u);
  EXPECT_EQ(state->triState[HW_STATE_TEX_FORMAT], 0x22100000u);
  EXPECT_EQ(state->triState[HW_STATE_TEX_OFFSET], 0x2000u);
  EXPECT_EQ(state->triangleObject, (GLuint)HW_TEX_VIDEO);
  // A resident RGB texture under GL_DECAL would switch the vertex colour off; with the white
  // texture it has to stay on, since the colour can come from nowhere else.
  EXPECT_EQ(state->useVertexColour, 1);
  EXPECT_EQ(state->texCoordBias, 0.0f);
}

// An alpha texture carries no colour, so even GL_REPLACE has to take the colour from the vertices.
TEST_F(HwState, VertexColourByEnvironment) {
  Texturing();
  const struct {
    GLenum env, base;
    GLubyte use;
  } cases[] = {{GL_MODULATE, GL_RGB, 1}, {GL_BLEND, GL_RGB, 1}, {GL_REPLACE, GL_ALPHA, 1},
               {GL_REPLACE, GL_RGBA, 0}, {GL_DECAL, GL_RGB, 0}};
  for (const auto &c : cases) {
    env.mode = c.env;
    level.baseFormat = c.base;
    Control();
    EXPECT_EQ(state->useVertexColour, c.use) << std::hex << c.env << " " << c.base;
  }
}

// Without fog the word is all ones; with it, the bytes are packed as red, green, blue below a top
// byte of 0xFF.
TEST_F(HwState, FogColourWord) {
  gc->fogState.byteColor[0] = 0x12, gc->fogState.byteColor[1] = 0x34, gc->fogState.byteColor[2] = 0x56;
  Control();
  EXPECT_EQ(state->triState[HW_STATE_FOG_COLOR], 0xFFFFFFFFu);
  gc->span.rasterMode |= MODE_FOG;
  Control();
  EXPECT_EQ(state->triState[HW_STATE_FOG_COLOR], 0xFF123456u);
}

TEST_F(HwState, LightmapBlendUsesTheAlphaFourForm) {
  Texturing();
  level.baseFormat = GL_LUMINANCE;
  level.formatIndex = TEXEL_A4;
  texels.assign(64, 0x8FFF);
  env.mode = GL_REPLACE;
  // The result uses 0x80000100, the table's entry for GL_ZERO with GL_ONE_MINUS_SRC_ALPHA: once
  // the luminance sits in alpha, the alpha factor does the work of the colour factor.
  Blend(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
  // (0x4081000 | 0x60000500 | 0x50) & 0x0FFFF2FF | 0x80000100.
  EXPECT_EQ(Control(), 0x84081150u);
  EXPECT_EQ(state->triState[HW_STATE_TEX_FORMAT], 0x33200000u);
  EXPECT_EQ(state->secondPass, HW_NO_SECOND_PASS);
  EXPECT_EQ(state->alpha4Active, 1);
  EXPECT_EQ(texels[0], 0x8FFF);  // already in the form: not converted again
}

TEST_F(HwState, LightmapConversionMarksTheTextureForUploadAndChangingTheBlendUndoesIt) {
  Texturing();
  // Video memory (nothing to give back in this record) that the texture may not have again.
  memory.kind = HW_TEX_VIDEO;
  memory.flags |= TEX_NO_VIDMEM;
  level.baseFormat = GL_LUMINANCE;
  // The alpha is the red field cut from five bits to four, with the colour bits all set: 31
  // becomes 15 (0xFFFF), 16 becomes 8 (0x8FFF), 0 stays 0 (0x0FFF).
  texels[0] = 0x7C00, texels[1] = 0x4210, texels[2] = 0x0000;
  env.mode = GL_REPLACE;
  Blend(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
  Control();
  EXPECT_EQ(level.formatIndex, TEXEL_A4);
  EXPECT_EQ(texels[0], 0xFFFF);
  EXPECT_EQ(texels[1], 0x8FFF);
  EXPECT_EQ(texels[2], 0x0FFF);
  // The chip's copy holds the old texels: it must be uploaded again before the chip reads it.
  EXPECT_EQ(memory.flags & TEX_RESIDENT, 0);
  EXPECT_EQ(state->alpha4Active, 1);

  // Marked resident again, as after an upload, so that the check below can see the conversion back
  // clear the flag a second time.
  memory.flags = TEX_RESIDENT | TEX_NO_VIDMEM;
  state->lruHead = state->lruTail = &memory;
  Blend(GL_ZERO, GL_SRC_COLOR);
  Control();
  // Going back doesn't restore the first texels: 0x4210 had 16 in each field and returns as 17,
  // since the alpha form keeps four bits.
  EXPECT_EQ(level.formatIndex, TEXEL_RGB555);
  EXPECT_EQ(texels[0], 0xFFFF);  // alpha 15: 31 in every field
  EXPECT_EQ(texels[1], 0xC631);  // alpha 8: 17
  EXPECT_EQ(texels[2], 0x8000);
  EXPECT_EQ(memory.flags & TEX_RESIDENT, 0);
  EXPECT_EQ(state->alpha4Active, 0);
}

// A header holds its word count from bit 18 up: 0x42000 announces one word, the object, and
// 0x182304 announces six state words. The first load thus takes 2 + 7 = 9 words. It clears
// rebindObject, so the second sends the 7 state words alone, starting at word 9 and ending at 16.
TEST_F(HwState, StateLoadWritesTheObjectOnlyWhenItChanged) {
  Control();
  __glHwLoadTriangleState(state);
  ASSERT_EQ(Written(), 9u);
  EXPECT_EQ(half[0], 0x42000u);
  EXPECT_EQ(half[1], (GLuint)HW_TEX_VIDEO);
  EXPECT_EQ(half[2], 0x182304u);
  for (int i = 0; i < HW_STATE_WORDS; i++) EXPECT_EQ(half[3 + i], state->triState[i]);
  EXPECT_EQ(state->rebindObject, 0);
  EXPECT_EQ(state->stateKind, HW_STATE_TRIANGLE);
  __glHwLoadTriangleState(state);
  EXPECT_EQ(Written(), 16u);
  EXPECT_EQ(half[9], 0x182304u);
}
