// Rectangle set-up, the draw and read clips and the x-zoom step table, against hand-worked cases
// in a 64 x 64 window at the window bias 6144 (coordinate resolution 1/2048).
#include <vector>

#include "pixel/pixel_fixture.h"

namespace pixeltest {
namespace {

// Runs tables of cases through the span set-up and clip calls and compares the fields they leave
// in one PixelSpanInfo. For a draw, the raster position and zoom go into gc first, set-up and the
// unpack modes fill info, the clip trims it and reports visibility, and the step table is built
// from the clipped result. Reads go straight from set-up to clip. A rejected rectangle has only
// its return value checked. Floats are compared exactly: near 6144 a GLfloat moves in steps of
// 1/2048, so B + h is representable.
const GLfloat h = 0.5f - 1.0f / 2048.0f;  // the half-pixel constant
constexpr GLint B = kBias;

class SpanClipTest : public PixelTest {
 protected:
  // Reused by every row of a test and not cleared between them, so each set-up call has to
  // overwrite what the previous row left.
  PixelSpanInfo info;
  GLshort steps[64];

  // DrawPixels of width x height at the raster position (biased window coordinates).
  bool drawClip(GLfloat rasterX, GLfloat rasterY, GLint width, GLint height, GLfloat zoomX, GLfloat zoomY) {
    // Position and zoom must be in gc before the set-up call, which gets neither as an argument.
    gc->current.rasterPos.window[0] = rasterX;
    gc->current.rasterPos.window[1] = rasterY;
    gc->pixel.transfer.zoomX = zoomX;
    gc->pixel.transfer.zoomY = zoomY;
    // Static, so the address given to the set-up call stays valid after this helper returns.
    static const GLubyte image[4] = {};
    __glPxInitDrawSpanInfo(gc, &info, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image);
    __glPxLoadUnpackModes(gc, &info, 0);
    // The fill pattern makes a write to the table visible: an untouched GLshort reads 0x5555.
    memset(steps, 0x55, sizeof steps);
    info.xSteps = steps;
    return __glPxClipDrawRect(gc, &info);
  }
};

TEST_F(SpanClipTest, DrawClipAndZoomStepsInX) {
  struct Case {
    const char *name;
    GLfloat rasterX, zoom;
    GLint width;
    bool visible;
    // endColumn is exclusive in the drawing direction, so a leftward draw reaching column B ends
    // at B - 1. columnCount counts window columns, while clippedWidth counts image pixels.
    GLint startColumn, endColumn, columnCount, clippedWidth, skipPixels;
    GLfloat drawX;
    std::vector<GLshort> steps;  // empty: no table
  };
  // Worked row, zoom 3 partly right: 4 pixels would cover 12 columns from 56, but the window ends
  // at 64. That leaves 8 columns, fed by 3 pixels with steps 3, 3 and 2. When magnifying, the
  // steps are columns per pixel and take the sign of the zoom, so zoom -2 gives -2. At zoom 1 or
  // -1 no table is expected.
  const Case cases[] = {
      {"inside, zoom 1", B + 0.5f, 1.0f, 10, true, B, B + 10, 10, 10, 0, B + h, {}},
      {"partly left", B - 3.5f, 1.0f, 10, true, B, B + 6, 6, 6, 4, B + h, {}},
      {"partly right", B + 59.5f, 1.0f, 10, true, B + 59, B + 64, 5, 5, 0, B + 59 + h, {}},
      {"wholly right", B + 66.5f, 1.0f, 10, false, 0, 0, 0, 0, 0, 0, {}},
      {"wholly left", B - 43.5f, 1.0f, 10, false, 0, 0, 0, 0, 0, 0, {}},
      {"zoom 2", B + 0.5f, 2.0f, 10, true, B, B + 20, 20, 10, 0, B + h, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
      {"zoom 3, partly right", B + 56.5f, 3.0f, 4, true, B + 56, B + 64, 8, 3, 0, B + 56 + h, {3, 3, 2}},
      // Each column shows the pixel that holds its centre, which here is where a pixel begins.
      {"zoom 0.5", B + 0.5f, 0.5f, 8, true, B, B + 4, 4, 7, 1, B + 0.5f + h, {2, 2, 2, 1, 1}},
      {"zoom 0.3", B + 0.25f, 0.3f, 10, true, B, B + 3, 3, 8, 2, B - 0.25f + 0.6f + h, {3, 4, 1, 1}},
      {"zoom -0.5, partly left", B + 2.5f, -0.5f, 8, true, B + 1, B - 1, 2, 3, 0, B + 2 + h - 1, {2, 1, 1}},
      {"zoom -1", B + 10.5f, -1.0f, 10, true, B + 9, B - 1, 10, 10, 0, B + 9 + h, {}},
      {"zoom -2, partly left", B + 6.5f, -2.0f, 5, true, B + 5, B - 1, 6, 3, 0, B + 5 + h, {-2, -2, -2}},
      {"zoom -1, wholly left", B - 0.5f, -1.0f, 10, false, 0, 0, 0, 0, 0, 0, {}},
      {"zoom 0", B + 0.5f, 0.0f, 10, false, 0, 0, 0, 0, 0, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(drawClip(c.rasterX, B + 0.5f, c.width, 4, c.zoom, 1.0f), c.visible);
    // The zeros in rejected rows are placeholders, not expected values.
    if (!c.visible) continue;
    EXPECT_EQ(info.startColumn, c.startColumn);
    EXPECT_EQ(info.endColumn, c.endColumn);
    EXPECT_EQ(info.columnCount, c.columnCount);
    EXPECT_EQ(info.width, c.clippedWidth);
    EXPECT_EQ(info.src.skipPixels, c.skipPixels);
    EXPECT_EQ(info.drawX, c.drawX);
    __glPxBuildZoomSteps(gc, &info);
    std::vector<GLshort> table;
    // The row's own list sets how many entries are compared. With an empty list both vectors are
    // empty, and the pattern check below does the work.
    if (!c.steps.empty()) table.assign(steps, steps + c.steps.size());
    EXPECT_EQ(table, c.steps);
    if (c.steps.empty()) {
      EXPECT_EQ((GLushort)steps[0], 0x5555);  // nothing written
    }
  }
}

TEST_F(SpanClipTest, DrawClipInY) {
  struct Case {
    const char *name;
    GLfloat rasterY, zoom;
    GLint height;
    GLubyte inverted;
    bool visible;
    // rowCount is in window rows and clippedHeight in image rows: at zoom 2 from row 60, 8 rows
    // are cut to 4, which need 2 image rows.
    GLint startRow, rowCount, clippedHeight, skipRows, ySign;
  };
  // Partly below: a start at -2.5 puts the first image row on window row -3, so 3 rows are skipped
  // and 7 of the 10 remain.
  const Case cases[] = {
      // Upright drawables add the coordinate resolution to the start.
      {"inside", B + 0.5f, 1.0f, 10, 0, true, B, 10, 10, 0, 1},
      {"partly below", B - 2.5f, 1.0f, 10, 0, true, B, 7, 7, 3, 1},
      {"partly above, zoom 2", B + 60.5f, 2.0f, 4, 0, true, B + 60, 4, 2, 0, 1},
      {"wholly above", B + 70.5f, 1.0f, 4, 0, false, 0, 0, 0, 0, 0},
      {"zoom -1", B + 10.5f, -1.0f, 4, 0, true, B + 9, 4, 4, 0, -1},
      // A y-inverted drawable draws downward in memory for a positive zoom.
      {"inverted", B + 10.5f, 1.0f, 4, 1, true, B + 9, 4, 4, 0, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Set for every row, because gc keeps the value from the row before.
    gc->drawable.yInverted = c.inverted;
    ASSERT_EQ(drawClip(B + 0.5f, c.rasterY, 4, c.height, 1.0f, c.zoom), c.visible);
    if (!c.visible) continue;
    EXPECT_EQ(info.startRow, c.startRow);
    EXPECT_EQ(info.rowCount, c.rowCount);
    EXPECT_EQ(info.height, c.clippedHeight);
    EXPECT_EQ(info.src.skipRows, c.skipRows);
    EXPECT_EQ(info.ySign, c.ySign);
  }
}

// The draw set-up itself: the x direction and the clamped zoom, the depth of the raster position
// and the destination format.
TEST_F(SpanClipTest, DrawSetUp) {
  // The clamp raises the magnitude to at least 1 and keeps the direction, so 0.5 becomes 1 and
  // -0.5 becomes -1. Both zeros count as leftward: only a zoom above zero gives xSign 1.
  struct Case {
    GLfloat zoom;
    GLint xSign;
    GLfloat clamped;
  } cases[] = {{2.0f, 1, 2.0f}, {0.5f, 1, 1.0f}, {-0.5f, -1, -1.0f}, {-2.0f, -1, -2.0f},
               {-1.0f, -1, -1.0f}, {0.0f, -1, -1.0f}, {-0.0f, -1, -1.0f}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.zoom);
    gc->current.rasterPos.window[2] = 0.5f;
    gc->pixel.transfer.zoomX = c.zoom;
    __glPxInitDrawSpanInfo(gc, &info, 4, 4, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(info.xSign, c.xSign);
    EXPECT_EQ(info.zoomXClamped, c.clamped);
    EXPECT_EQ(info.windowZ, 32767);  // trunc(0.5 x 65535)
    EXPECT_EQ(info.dst.format, (GLenum)GL_RGBA);  // indices become colours in an RGBA visual
    EXPECT_EQ(info.baseFormat, (GLenum)GL_RGBA);
  }
  // Switched only after the loop, whose rows expect the RGBA conversion; in an index visual the
  // indices keep their format.
  gc->visual.rgbaMode = 0;
  __glPxInitDrawSpanInfo(gc, &info, 4, 4, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(info.dst.format, (GLenum)GL_COLOR_INDEX);
}

TEST_F(SpanClipTest, ReadClip) {
  struct Case {
    const char *name;
    GLubyte inverted;
    GLint x, y, width, height;
    bool visible;
    GLint clippedWidth, clippedHeight, skipPixels, skipRows;
    GLfloat readX, readY;
  };
  // A rectangle ending exactly at the left edge (x -10, width 10) is still reported visible with
  // width 0, so true does not promise any pixels; x -11 is rejected. Inverted rows start at 63 - y
  // after clipping: y 62 gives B + 1, and y -2 first skips 2 rows, then starts at B + 63. In the
  // last row x + width exceeds the largest 32-bit signed integer, and the rectangle must still be
  // rejected.
  const Case cases[] = {
      {"partly left", 0, -5, 0, 10, 4, true, 5, 4, 5, 0, B, B},
      {"partly right", 0, 60, 0, 10, 4, true, 4, 4, 0, 0, B + 60, B},
      {"wholly right", 0, 70, 0, 10, 4, false, 0, 0, 0, 0, 0, 0},
      {"left by exactly its width", 0, -10, 0, 10, 4, true, 0, 4, 10, 0, B, B},
      {"wholly left", 0, -11, 0, 10, 4, false, 0, 0, 0, 0, 0, 0},
      {"partly below", 0, 0, -3, 4, 10, true, 4, 7, 0, 3, B, B},
      {"partly above", 0, 0, 62, 4, 4, true, 4, 2, 0, 0, B, B + 62},
      {"inverted, row 0 at the top", 1, 0, 0, 4, 4, true, 4, 4, 0, 0, B, B + 63},
      {"inverted, partly below", 1, 0, -2, 4, 4, true, 4, 2, 0, 2, B, B + 63},
      {"inverted, partly above", 1, 0, 62, 4, 4, true, 4, 2, 0, 0, B, B + 1},
      {"near the end of the range", 0, 0x7FFFFFF0, 0, 100, 4, false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gc->drawable.yInverted = c.inverted;
    __glPxInitReadSpanInfo(gc, &info, c.x, c.y, c.width, c.height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(__glPxClipReadRect(gc, &info), c.visible);
    if (!c.visible) continue;
    EXPECT_EQ(info.width, c.clippedWidth);
    EXPECT_EQ(info.height, c.clippedHeight);
    // The skips land on dst here, because a read writes into client memory; a draw adjusts src
    // instead.
    EXPECT_EQ(info.dst.skipPixels, c.skipPixels);
    EXPECT_EQ(info.dst.skipRows, c.skipRows);
    EXPECT_EQ(info.readX, c.readX);
    EXPECT_EQ(info.readY, c.readY);
  }
}

// Mode loading: the row length defaults to the width; images from display lists are read
// tightly packed whatever the modes.
TEST_F(SpanClipTest, ModeLoading) {
  // The third value is the row length, and its 0 selects the default. The pack modes hold 17
  // there, so a mix-up of the two sets would show.
  gc->pixel.unpackModes = {1, 1, 0, 2, 3, 8};
  gc->pixel.packModes = {1, 0, 17, 0, 0, 2};
  __glPxInitTexImageInfo(gc, &info, 5, 2, 1, GL_RGB, GL_UNSIGNED_SHORT, nullptr, 0);
  EXPECT_EQ(info.src.rowLength, 5);
  EXPECT_EQ(info.src.skipRows, 2);
  EXPECT_EQ(info.src.skipPixels, 3);
  EXPECT_EQ(info.src.alignment, 8);
  EXPECT_EQ(info.src.swapBytes, 1);
  // Same call with the last argument 1, the display list case. The modes in gc are still set, so
  // the values checked next show that they are ignored.
  __glPxInitTexImageInfo(gc, &info, 5, 2, 1, GL_RGB, GL_UNSIGNED_SHORT, nullptr, 1);
  EXPECT_EQ(info.src.rowLength, 5);
  // One sum checks that all four settings are zero.
  EXPECT_EQ(info.src.skipRows + info.src.skipPixels + info.src.swapBytes + info.src.lsbFirst, 0);
  EXPECT_EQ(info.src.alignment, 1);
  // A read takes the pack modes into dst, and the explicit row length 17 wins over the width 5.
  // The source side is described as RGBA floats whatever format the client asked for.
  __glPxInitReadSpanInfo(gc, &info, 0, 0, 5, 2, GL_RGB, GL_UNSIGNED_SHORT, nullptr);
  EXPECT_EQ(info.dst.rowLength, 17);
  EXPECT_EQ(info.dst.alignment, 2);
  EXPECT_EQ(info.src.format, (GLenum)GL_RGBA);
  EXPECT_EQ(info.src.type, (GLenum)GL_FLOAT);
}

}  // namespace
}  // namespace pixeltest
