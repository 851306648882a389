// Blending: every factor as source and destination, the four single-pass pairs, the clamp.
#include "fixture.h"

using namespace rastertest;

namespace {

// Source (100, 50, 200, 51) over destination (40, 80, 120, 204) in an 8-bit-per-channel buffer
// with alpha: source alpha factor 0.2, destination alpha factor 0.8.
const GLfloat kSrc[4] = {100, 50, 200, 51};
const GLfloat kDst[4] = {40, 80, 120, 204};

// Values are in buffer units, 0 to 255, with alpha as the fourth channel, the same order as kSrc
// and kDst.
struct BlendCase {
  GLenum sfactor, dfactor;
  GLfloat expected[4];
};

const BlendCase kBlends[] = {
    {GL_ONE, GL_ZERO, {100, 50, 200, 51}},
    {GL_ZERO, GL_ONE, {40, 80, 120, 204}},
    {GL_ONE, GL_ONE, {140, 130, 255, 255}},  // clamped
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, {52, 74, 136, 173.4f}},
    {GL_SRC_ALPHA, GL_ZERO, {20, 10, 40, 10.2f}},
    {GL_SRC_ALPHA, GL_ONE, {60, 90, 160, 214.2f}},  // alpha blended too
    {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, {88, 56, 184, 81.6f}},
    {GL_DST_COLOR, GL_ZERO, {15.686275f, 15.686275f, 94.117647f, 40.8f}},
    {GL_ONE_MINUS_DST_COLOR, GL_ONE, {124.313725f, 114.313725f, 225.882353f, 214.2f}},
    {GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, {88, 56, 184, 81.6f}},
    {GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, {52, 74, 136, 173.4f}},
    {GL_SRC_ALPHA_SATURATE, GL_ONE, {60, 90, 160, 255}},  // alpha a_s + a_d clamped
    {GL_ONE, GL_SRC_COLOR, {115.686275f, 65.686275f, 255, 91.8f}},
    {GL_ZERO, GL_ONE_MINUS_SRC_COLOR, {24.313725f, 64.313725f, 25.882353f, 163.2f}},
    {GL_ONE_MINUS_SRC_ALPHA, GL_ONE, {120, 120, 255, 244.8f}},
    {GL_DST_ALPHA, GL_ZERO, {80, 40, 160, 40.8f}},
    {GL_ONE, GL_DST_ALPHA, {132, 114, 255, 214.2f}},
    {GL_ONE_MINUS_DST_ALPHA, GL_ZERO, {20, 10, 40, 10.2f}},
    {GL_ZERO, GL_ONE_MINUS_DST_ALPHA, {8, 16, 24, 40.8f}},
    {GL_ZERO, GL_SRC_ALPHA, {8, 16, 24, 40.8f}},
    {GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, {32, 64, 96, 163.2f}},
};

// The factors are set before setMode and the procedure is read from the context afterwards, so
// each case runs the blend installed for its own pair.
TEST(Blend, EveryFactorPair) {
  for (const BlendCase &c : kBlends) {
    SCOPED_TRACE(std::to_string(c.sfactor) + "," + std::to_string(c.dfactor));
    Raster r(kARGB8888, 2, 2);
    r.gc->colorBufferState.blendSrc = c.sfactor;
    r.gc->colorBufferState.blendDst = c.dfactor;
    r.setMode(MODE_RGBA | MODE_BLEND);
    GLfloat out[4];
    r.gc->procs.blendProcs.blend(r.gc, kSrc, kDst, out);
    // The tolerance covers the expected fractions, which are rounded to six decimals, and the
    // float error of the products.
    for (int k = 0; k < 4; k++) EXPECT_NEAR(out[k], c.expected[k], 1e-3f) << k;
  }
}

// Compares with EXPECT_EQ on purpose: at alpha 255 the factors are exactly 1 and 0, at alpha 0
// exactly 0 and 1, so even a small rounding error fails. The alpha channel is held to this too.
TEST(Blend, OpaqueAndTransparentSourceOverExactly) {
  Raster r(kARGB8888, 2, 2);
  r.gc->colorBufferState.blendSrc = GL_SRC_ALPHA;
  r.gc->colorBufferState.blendDst = GL_ONE_MINUS_SRC_ALPHA;
  r.setMode(MODE_RGBA | MODE_BLEND);
  const GLfloat opaque[4] = {100, 50, 200, 255}, clear[4] = {100, 50, 200, 0};
  GLfloat out[4];
  r.gc->procs.blendProcs.blend(r.gc, opaque, kDst, out);
  for (int k = 0; k < 4; k++) EXPECT_EQ(out[k], opaque[k]);
  r.gc->procs.blendProcs.blend(r.gc, clear, kDst, out);
  for (int k = 0; k < 4; k++) EXPECT_EQ(out[k], kDst[k]);
}

TEST(Blend, DestinationIsReadOnlyWhenAFactorNeedsIt) {
  struct ReadCase {
    GLenum sfactor, dfactor;
    bool reads;
  } cases[] = {
      {GL_SRC_ALPHA, GL_ZERO, false},
      {GL_ONE, GL_ZERO, false},
      {GL_DST_COLOR, GL_ZERO, true},
      {GL_SRC_ALPHA_SATURATE, GL_ZERO, true},
      {GL_ONE, GL_ONE, true},
  };
  // GL_SRC_ALPHA_SATURATE needs the destination even beside GL_ZERO, because its colour factor
  // depends on destination alpha. GL_ONE as dfactor needs it whatever the source factor is.
  for (const ReadCase &c : cases) {
    Raster r(kARGB8888, 2, 2);
    r.gc->colorBufferState.blendSrc = c.sfactor;
    r.gc->colorBufferState.blendDst = c.dfactor;
    r.setMode(MODE_RGBA | MODE_BLEND);
    EXPECT_EQ(r.gc->procs.blendProcs.blendFragment == __glBlendFragment, c.reads);
  }
}

TEST(Blend, VisualWithoutAlphaReadsDestinationAlphaAsFull) {
  // GL_DST_ALPHA then acts as GL_ONE and GL_ONE_MINUS_DST_ALPHA as GL_ZERO.
  Raster r(kRGB565, 2, 2);
  r.gc->colorBufferState.blendSrc = GL_DST_ALPHA;
  r.gc->colorBufferState.blendDst = GL_ONE_MINUS_DST_ALPHA;
  r.setMode(MODE_RGBA | MODE_BLEND);
  // The destination starts white, so a share of it leaking into the result would raise the stored
  // channels.
  r.setPixel(0, 0, 0xFFFF);
  Fragment f = {kBias, kBias, 0, {10, 20, 30, 0}};
  r.front().storeFragment(&r.front(), &f);
  EXPECT_EQ(r.pixel(0, 0), (10u << 11) | (20u << 5) | 30u);
}

TEST(Blend, DisabledBlendingInstallsTheEmptyBlend) {
  Raster r(kARGB8888, 2, 2);
  r.setMode(MODE_RGBA);
  EXPECT_EQ(r.gc->procs.blendProcs.blend, __glBlendNop);
  EXPECT_EQ(r.gc->procs.blendProcs.combine, __glBlendAdd);
}

}  // namespace
