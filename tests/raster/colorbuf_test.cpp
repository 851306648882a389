// Memory colour buffer: fragment stores in every layout with dither, blend, logic op and write
// masks; read-back; every clear.
#include "fixture.h"

using namespace rastertest;

namespace {

struct StoreCase {
  const PixelLayout *layout;
  GLint x, y;         // buffer coordinates
  GLuint mode;        // MODE_DITHER / MODE_BLEND / MODE_LOGICOP bits
  GLenum sfactor, dfactor;
  GLenum logicOp;
  GLboolean redWrite;
  GLuint destination;
  GLfloat color[4];   // buffer units
  GLuint expected;
};

const StoreCase kStores[] = {
    // 5-6-5 truncates c + 0.5 without dither.
    {&kRGB565, 0, 0, 0, GL_ONE, GL_ZERO, GL_COPY, GL_TRUE, 0, {10.4f, 20.6f, 30.49f, 0}, 0x52BE},
    // Dither offset 1/32 at (0, 0): 30.97 stores 31, 30.96 stores 30.
    {&kRGB565, 0, 0, MODE_DITHER, GL_ONE, GL_ZERO, GL_COPY, GL_TRUE, 0, {30.97f, 0, 30.96f, 0}, 0xF81E},
    // Offset 17/32 at (1, 0).
    {&kRGB565, 1, 0, MODE_DITHER, GL_ONE, GL_ZERO, GL_COPY, GL_TRUE, 0, {5.5f, 10.4f, 0, 0}, 0x3140},
    // Offset 23/32 at (1, 2) on 5-5-5: 4.7 -> 5, 2.2 -> 2, 0.66 -> 1.
    {&kRGB555, 1, 2, MODE_DITHER, GL_ONE, GL_ZERO, GL_COPY, GL_TRUE, 0, {4.7f, 2.2f, 0.66f, 0}, 0x1441},
    // Red at alpha 0.2 over blue (no alpha bits: alpha scale 255): 6.2 -> 6, 24.8 -> 25.
    {&kRGB555, 0, 0, MODE_BLEND, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_COPY, GL_TRUE, 0x001F,
     {31, 0, 0, 51}, 0x1819},
    // Additive blend clamps at the channel maximum.
    {&kRGB555, 0, 0, MODE_BLEND, GL_ONE, GL_ONE, GL_COPY, GL_TRUE, (20 << 10) | (3 << 5) | 31,
     {20, 10, 5, 255}, 0x7DBF},
    {&kRGB565, 0, 0, MODE_LOGICOP, GL_ONE, GL_ZERO, GL_XOR, GL_TRUE, 0x0F0F, {31, 63, 31, 0}, 0xF0F0},
    {&kRGB565, 0, 0, MODE_LOGICOP, GL_ONE, GL_ZERO, GL_COPY_INVERTED, GL_TRUE, 0, {31, 0, 0, 0}, 0x07FF},
    // Red withheld: the destination's red bits stay.
    {&kRGB565, 0, 0, 0, GL_ONE, GL_ZERO, GL_COPY, GL_FALSE, 0xF800, {0, 63, 0, 0}, 0xFFE0},
    // Red withheld with a logic op: only green and blue take the result.
    {&kRGB565, 0, 0, MODE_LOGICOP, GL_ONE, GL_ZERO, GL_SET, GL_FALSE, 0x0000, {0, 0, 0, 0}, 0x07FF},
    // 32 bits with alpha: never dithered, alpha packed.
    {&kARGB8888, 0, 0, MODE_DITHER, GL_ONE, GL_ZERO, GL_COPY, GL_TRUE, 0, {1.4f, 2.6f, 250.49f, 128.2f},
     0x800103FA},
    {&kXRGB8888, 0, 0, MODE_LOGICOP, GL_ONE, GL_ZERO, GL_AND, GL_TRUE, 0x00FF00FF, {255, 255, 0, 0},
     0x00FF0000},
    {&kXRGB8888, 0, 0, MODE_BLEND, GL_ZERO, GL_ONE_MINUS_SRC_COLOR, GL_COPY, GL_TRUE, 0x00FF8040,
     {255, 0, 51, 0}, 0x00008033},
    {&kRGB332, 0, 0, 0, GL_ONE, GL_ZERO, GL_COPY, GL_TRUE, 0, {3.2f, 6.7f, 2.5f, 0}, 0x7F},
    {&kRGB332, 0, 0, MODE_DITHER, GL_ONE, GL_ZERO, GL_COPY, GL_TRUE, 0, {3.2f, 6.7f, 2.5f, 0}, 0x7A},
    {&kRGB888, 1, 1, 0, GL_ONE, GL_ZERO, GL_COPY, GL_TRUE, 0, {10.5f, 20.4f, 30.6f, 0}, 0x0B141F},
    {&kRGB888, 1, 1, MODE_BLEND, GL_ONE, GL_ONE, GL_COPY, GL_TRUE, 0x00F00101, {100, 1, 1, 255},
     0x00FF0202},
    // Colours extrapolated a little past the range at a primitive's edge are held to it: full red
    // stays full instead of carrying out of its field, a negative blue is 0.
    {&kXRGB8888, 0, 0, 0, GL_ONE, GL_ZERO, GL_COPY, GL_TRUE, 0, {256.4f, 128.0f, -0.9f, 0}, 0x00FF8000},
    {&kARGB8888, 0, 0, 0, GL_ONE, GL_ZERO, GL_COPY, GL_TRUE, 0, {-3.0f, 255.5f, 255.0f, 255.7f}, 0xFF00FFFF},
    {&kRGB888, 0, 0, 0, GL_ONE, GL_ZERO, GL_COPY, GL_TRUE, 0, {255.6f, 0, 255.9f, 0}, 0x00FF00FF},
    {&kRGB565, 0, 0, 0, GL_ONE, GL_ZERO, GL_COPY, GL_TRUE, 0, {31.6f, 63.7f, 10.0f, 0}, 0xFFEA},
    {&kRGB555, 3, 3, MODE_DITHER, GL_ONE, GL_ZERO, GL_COPY, GL_TRUE, 0, {31.2f, 0, 31.9f, 0}, 0x7C1F},
    {&kRGB332, 0, 0, 0, GL_ONE, GL_ZERO, GL_COPY, GL_TRUE, 0, {7.6f, 7.7f, 3.6f, 0}, 0xFF},
};

TEST(ColorBufferStore, FragmentStoresMatchTheTable) {
  for (const StoreCase &c : kStores) {
    SCOPED_TRACE(std::string(c.layout->name) + " mode " + std::to_string(c.mode) + " expected " +
                 std::to_string(c.expected));
    Raster r(*c.layout, 8, 8);
    r.gc->colorBufferState.blendSrc = c.sfactor;
    r.gc->colorBufferState.blendDst = c.dfactor;
    r.gc->colorBufferState.logicOp = c.logicOp;
    r.gc->colorBufferState.colorWriteMask[0] = c.redWrite;
    r.setMode(MODE_RGBA | c.mode);
    r.setPixel(c.x, c.y, c.destination);
    Fragment f = {kBias + c.x, kBias + c.y, 0, {c.color[0], c.color[1], c.color[2], c.color[3]}};
    r.front().storeFragment(&r.front(), &f);
    EXPECT_EQ(r.pixel(c.x, c.y), c.expected);
    // Neighbours are untouched.
    EXPECT_EQ(r.pixel(c.x + 1, c.y), 0u);
  }
}

TEST(ColorBufferStore, DrawBufferNoneChangesNothing) {
  Raster r(kRGB565, 4, 4);
  r.gc->colorBufferState.drawBuffer = GL_NONE;
  r.setMode(MODE_RGBA);
  r.setPixel(0, 0, 0x1234);
  Fragment f = {kBias, kBias, 0, {31, 63, 31, 0}};
  r.front().storeFragment(&r.front(), &f);
  EXPECT_EQ(r.pixel(0, 0), 0x1234u);
}

TEST(ColorBufferStore, OwnershipMaskSkipsPixelsTheWindowDoesNotOwn) {
  Raster r(kRGB565, 16, 2);
  // Row 0: the window owns pixels 0..6 and 8; pixel 7 (bit 0 of byte 0) and 9 are covered.
  r.setPixel(0, 0, 0xFE, SURFACE_MASK);
  r.setPixel(1, 0, 0x80, SURFACE_MASK);
  r.setMode(MODE_RGBA | MODE_WINDOW_CLIP);
  for (GLint x = 0; x < 10; x++) {
    Fragment f = {kBias + x, kBias, 0, {31, 0, 0, 0}};
    r.front().storeFragment(&r.front(), &f);
  }
  for (GLint x = 0; x < 10; x++) EXPECT_EQ(r.pixel(x, 0), (x == 7 || x == 9) ? 0u : 0xF800u) << x;
}

TEST(ColorBufferRead, ChannelsComeBackInBufferUnits) {
  struct ReadCase {
    const PixelLayout *layout;
    GLuint pixel;
    GLfloat expected[4];
  } cases[] = {
      {&kRGB565, 0xF81F, {31, 0, 31, 255}},
      {&kRGB555, 0x7FE0, {31, 31, 0, 255}},
      {&kRGB332, 0xE3, {7, 0, 3, 255}},
      {&kRGB888, 0x102030, {0x10, 0x20, 0x30, 255}},
      {&kXRGB8888, 0xAA102030, {0x10, 0x20, 0x30, 255}},
      {&kARGB8888, 0x80102030, {0x10, 0x20, 0x30, 0x80}},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.layout->name);
    Raster r(*c.layout, 4, 4);
    r.setPixel(2, 3, c.pixel);
    GLfloat out[4];
    r.front().readPixel(&r.front(), kBias + 2, kBias + 3, out);
    for (int k = 0; k < 4; k++) EXPECT_EQ(out[k], c.expected[k]);
    GLfloat run[2][4];
    r.front().readSpan(&r.front(), kBias + 2, kBias + 3, run, 2);
    EXPECT_EQ(run[0][0], c.expected[0]);
    EXPECT_EQ(run[1][0], 0.0f);
  }
}

TEST(ColorBufferPick, LayoutsAndMaxima) {
  struct PickCase {
    const PixelLayout *layout;
    GLint layoutCode, redMax, greenMax, blueMax;
  } cases[] = {
      {&kRGB332, LAYOUT_RGB332, 7, 7, 3},    {&kRGB555, LAYOUT_RGB555, 31, 31, 31},
      {&kRGB565, LAYOUT_RGB565, 31, 63, 31}, {&kRGB888, LAYOUT_RGB888, 255, 255, 255},
      {&kXRGB8888, LAYOUT_XRGB8888, 255, 255, 255}, {&kARGB8888, LAYOUT_NONE, 255, 255, 255},
  };
  for (const PickCase &c : cases) {
    SCOPED_TRACE(c.layout->name);
    Raster r(*c.layout, 4, 4);
    EXPECT_EQ(r.front().layout, c.layoutCode);
    EXPECT_EQ(r.front().redMax, c.redMax);
    EXPECT_EQ(r.front().greenMax, c.greenMax);
    EXPECT_EQ(r.front().blueMax, c.blueMax);
  }
}

TEST(ColorBufferPick, SixteenBitSpanStoreFollowsTheState) {
  Raster r(kRGB565, 4, 4);
  r.setMode(MODE_RGBA);
  EXPECT_EQ(r.front().storeSpan, __glStoreRGB16SpanFast);
  r.setMode(MODE_RGBA | MODE_DITHER);
  EXPECT_EQ(r.front().storeSpan, __glStoreRGB16SpanDithered);
  r.setMode(MODE_RGBA | MODE_BLEND);
  EXPECT_EQ(r.front().storeSpan, __glStoreRGB16Span);
  r.gc->colorBufferState.colorWriteMask[0] = GL_FALSE;
  r.setMode(MODE_RGBA);
  EXPECT_EQ(r.front().storeSpan, __glStoreRGB16Span);
  EXPECT_EQ(r.front().clear, __glClearColorBuffer);
  EXPECT_EQ(r.front().writeMask, 0x07FFu);
  EXPECT_EQ(r.front().keepMask, 0xF800u);
}

TEST(ColorBufferResize, SixteenBitRowsArePaddedToSixteenBytes) {
  Raster r(kRGB565, 4, 4);
  callLog().clear();
  EXPECT_EQ(r.front().resize(&r.front(), 13, 5, BUFFER_FRONT), 1);
  ASSERT_EQ(callLog().size(), 1u);
  EXPECT_EQ(callLog()[0], "update front 16x5");
  EXPECT_EQ(r.front().width, 16);
  EXPECT_EQ(r.front().height, 5);
}

// Clears: each variant over the clip box, or the visible rectangles with the window-clip bit.

struct ClearCase {
  const char *name;
  const PixelLayout *layout;
  bool fillProc;
  bool redWrite;
  BufferClearProc expectedProc;
  GLuint expected;  // the cleared pixel (from a destination of all ones when red is withheld)
};

const ClearCase kClears[] = {
    {"packed 16", &kRGB565, false, true, __glClearColorBufferPacked, 0x801F},
    {"fill 16", &kRGB565, true, true, __glClearColorBufferFill, 0x801F},
    {"masked 16", &kRGB565, false, false, __glClearColorBuffer, 0xF81F},
    {"packed 8", &kRGB332, false, true, __glClearColorBufferPacked, 0x83},
    {"24", &kRGB888, false, true, __glClearColorBuffer24, 0x0080FF},
    {"packed 32", &kARGB8888, false, true, __glClearColorBufferPacked, 0x400080FF},
    {"fill 32", &kXRGB8888, true, true, __glClearColorBufferFill, 0x000080FF},
    {"masked 32", &kXRGB8888, false, false, __glClearColorBuffer, 0x00FF80FF},
};

TEST(ColorBufferClear, EveryVariantClearsTheClipBoxOnly) {
  for (const ClearCase &c : kClears) {
    SCOPED_TRACE(c.name);
    Raster r(*c.layout, 8, 6, true);
    if (c.fillProc) r.set.surfaces[SURFACE_FRONT].fill = memFill;
    // Half intensity red lands on 0x10 (5 bits), 0x80 (8 bits), 4 (3 bits); 1/4 alpha on 0x40.
    GLfloat *cc = r.gc->colorBufferState.clearColor;
    cc[0] = 0.5f;
    cc[1] = 0.0f;
    cc[2] = 1.0f;
    cc[3] = 0.25f;
    if (c.layout == &kRGB888 || c.layout == &kXRGB8888 || c.layout == &kARGB8888) {
      cc[0] = 0.0f;
      cc[1] = 0.5f;
    }
    if (c.layout == &kRGB332) cc[0] = 4.0f / 7.0f;
    r.gc->colorBufferState.colorWriteMask[0] = c.redWrite;
    GLuint initial = c.redWrite ? 0u : 0xFFFFFFFFu;
    for (GLint y = 0; y < 6; y++)
      for (GLint x = 0; x < 8; x++) r.setPixel(x, y, initial);
    r.setMode(MODE_RGBA | MODE_DITHER);
    r.gc->transform.clipBox[0] = kBias + 2;
    r.gc->transform.clipBox[1] = kBias + 1;
    r.gc->transform.clipBox[2] = kBias + 5;
    r.gc->transform.clipBox[3] = kBias + 3;
    ASSERT_EQ(r.front().clear, c.expectedProc);
    r.front().clear(&r.front());
    GLuint outside = initial & (c.layout->bits == 32 ? 0xFFFFFFFFu : (1u << c.layout->bits) - 1);
    for (GLint y = 0; y < 6; y++)
      for (GLint x = 0; x < 8; x++) {
        bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
        EXPECT_EQ(r.pixel(x, y), inside ? c.expected : outside) << x << "," << y;
      }
    // The clear saved and restored the raster mode around its stores.
    EXPECT_EQ(r.gc->span.rasterMode, MODE_RGBA | MODE_DITHER);
  }
}

TEST(ColorBufferClear, WindowClipClearsEachVisibleRectangleMetWithTheClipBox) {
  RECT visible[2] = {{0, 0, 3, 2}, {5, 3, 8, 6}};
  for (BufferClearProc proc : {__glClearColorBuffer, __glClearColorBufferPacked}) {
    Raster r(kRGB565, 8, 6, true);
    r.set.visibleRects = visible;
    r.set.visibleRectCount = 2;
    r.gc->colorBufferState.clearColor[0] = 1.0f;
    r.setMode(MODE_RGBA | MODE_WINDOW_CLIP);
    // Own every pixel so that the masked clear's ownership test passes.
    for (GLint y = 0; y < 6; y++) r.setPixel(0, y, 0xFF, SURFACE_MASK);
    r.gc->transform.clipBox[0] = kBias + 1;  // cuts column 0 of the first rectangle
    callLog().clear();
    proc(&r.front());
    for (GLint y = 0; y < 6; y++)
      for (GLint x = 0; x < 8; x++) {
        bool inside = (x >= 1 && x < 3 && y < 2) || (x >= 5 && y >= 3);
        EXPECT_EQ(r.pixel(x, y), inside ? 0xF800u : 0u) << x << "," << y;
      }
    // One lock around every rectangle: the list is read under it, where the lock may replace it.
    EXPECT_EQ(callLog(), (std::vector<std::string>{"lock front", "unlock front"}));
  }
}

TEST(ColorBufferClear, RefusedLockDrawsNothingAndRestoresTheMode) {
  Raster r(kRGB565, 4, 4, true);
  r.gc->colorBufferState.clearColor[0] = 1.0f;
  r.gc->colorBufferState.colorWriteMask[1] = GL_FALSE;
  r.setMode(MODE_RGBA | MODE_BLEND | MODE_DITHER);
  r.controls[SURFACE_FRONT].refuseLock = true;
  r.front().clear(&r.front());
  EXPECT_EQ(r.pixel(0, 0), 0u);
  EXPECT_EQ(r.gc->span.rasterMode, MODE_RGBA | MODE_BLEND | MODE_DITHER);
}

}  // namespace

namespace {

int gValidations;
// Stands in for validation: the blend bit follows the enable.
void validateBlend(GlContext *gc) {
  gValidations++;
  if (gc->enables.enableFlags & ENABLE_BLEND)
    gc->span.rasterMode |= MODE_BLEND;
  else
    gc->span.rasterMode &= ~MODE_BLEND;
}

TEST(ColorBufferAccumReturn, StoresScaledClampedValuesWithoutBlending) {
  Raster r(kRGB565, 4, 1);
  r.gc->colorBufferState.blendSrc = GL_ONE;
  r.gc->colorBufferState.blendDst = GL_ONE;
  r.setMode(MODE_RGBA | MODE_BLEND);
  r.gc->procs.validate = validateBlend;
  for (int k = 0; k < 4; k++) r.gc->buffers.accumBuffer.accumInvScale[k] = 31.0f / 32767.0f;
  r.gc->buffers.accumBuffer.accumInvScale[1] = 63.0f / 32767.0f;
  r.setPixel(0, 0, 0xFFFF);
  r.setPixel(1, 0, 0xFFFF);
  // Half of full red; full green returned at twice its value clamps at the maximum; negative blue
  // clamps at zero.
  const GLshort accum[2][4] = {{16384, 0, 0, 0}, {0, 32767, -5000, 0}};
  gValidations = 0;
  r.front().returnSpan(&r.front(), kBias, kBias, accum, 1.0f, 1);
  r.front().returnSpan(&r.front(), kBias + 1, kBias, accum + 1, 2.0f, 1);
  EXPECT_EQ(r.pixel(0, 0), 16u << 11);
  EXPECT_EQ(r.pixel(1, 0), 63u << 5);
  EXPECT_EQ(gValidations, 4);  // off and on again around each call
  EXPECT_NE(r.gc->enables.enableFlags & ENABLE_BLEND, 0u);
  EXPECT_NE(r.gc->span.rasterMode & MODE_BLEND, 0u);
}

}  // namespace

namespace {

TEST(ColorBufferClear, SurfaceWithoutMemoryIsUnlockedAgain) {
  Raster r(kRGB565, 4, 4, true);
  r.setMode(MODE_RGBA);
  DrawableSurface &s = r.set.surfaces[SURFACE_FRONT];
  GLubyte *kept = s.base;
  s.base = nullptr;
  for (BufferClearProc proc : {__glClearColorBuffer, __glClearColorBufferPacked}) {
    callLog().clear();
    proc(&r.front());
    EXPECT_EQ(callLog(), (std::vector<std::string>{"lock front", "unlock front"}));
    EXPECT_EQ(s.lockCount, 0);
  }
  s.base = kept;
}

}  // namespace
