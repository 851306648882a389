/*
 * Exercises the unlit colour path on a zeroed context that the fixture allocates, gives one scale
 * per channel and frees afterwards. The tests change the context, call a scaling, pick or
 * validation function directly, then read back the scaled colour or the installed procedure
 * pointers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "frame/context.h"
#include "vertex/light_pick.h"

namespace {

struct ColorPickFixture : ::testing::Test {
  GlContext *gc = static_cast<GlContext *>(std::calloc(1, sizeof(GlContext)));
  void SetUp() override {
    gc->limits.redScale = 31.0f;
    gc->limits.greenScale = 63.0f;
    gc->limits.blueScale = 31.0f;
    gc->limits.alphaScale = 255.0f;
    gc->visual.rgbaMode = 1;
  }
  void TearDown() override { std::free(gc); }
};

TEST_F(ColorPickFixture, ScaledColourClampsOnTheBitPattern) {
  struct Case {
    GLfloat in;
    GLfloat redOut;
  } cases[] = {
      {-0.0f, 0.0f}, {-0.5f, 0.0f}, {0.0f, 0.0f}, {0.5f, 15.5f}, {1.0f, 31.0f}, {7.0f, 31.0f},
      {std::numeric_limits<float>::infinity(), 31.0f},
  };
  for (const Case &c : cases) {
    gc->current.currentColor[0] = c.in;
    gc->current.currentColor[1] = 0.25f;
    __glScaleCurrentColor(gc);
    EXPECT_EQ(gc->current.scaledColor[0], c.redOut) << "input " << c.in;
    EXPECT_EQ(gc->current.scaledColor[1], 0.25f * 63.0f);
    // EXPECT_EQ treats -0.0f and 0.0f as equal, so the -0.0f row needs this separate look at the
    // sign.
    EXPECT_FALSE(std::signbit(gc->current.scaledColor[0]));
  }
}

TEST_F(ColorPickFixture, UnlitRgbaColourFollowsTheCurrentColourFromThePickOn) {
  gc->procs.applyColor = __glNopContext;
  gc->current.currentColor[0] = 1.0f;  // set while the no-op was installed
  __glPickColorMaterialProcs(gc);
  EXPECT_EQ(gc->procs.applyColor, &__glScaleCurrentColor);
  // Nothing has called applyColor since the colour was set, so the pick itself must have scaled
  // it: 1.0 * 31 = 31.
  EXPECT_EQ(gc->current.scaledColor[0], 31.0f);

  gc->enables.enableFlags |= ENABLE_LIGHTING;
  __glPickColorMaterialProcs(gc);
  EXPECT_EQ(gc->procs.applyColor, &__glNopContext);

  // With lighting off again, colour index mode alone must be enough to bring the no-op back.
  gc->enables.enableFlags = 0;
  gc->visual.rgbaMode = 0;
  __glPickColorMaterialProcs(gc);
  EXPECT_EQ(gc->procs.applyColor, &__glNopContext);
}

TEST_F(ColorPickFixture, UnlitVerticesNeedNoColourProcedure) {
  __glValidateLighting(gc);
  EXPECT_EQ(gc->procs.calcColor, &__glNopColor);
  EXPECT_EQ(gc->procs.calcRasterColor, &__glNopColor);
}

}  // namespace
