// The span-array pipeline: the runners and the stages.
#include "fixture.h"

using namespace rastertest;

namespace {

// A flat red span of `length` pixels at buffer (x, y) through the context's runner.
void runSpan(Raster &r, GLint x, GLint y, GLint length, GLfloat red = 7) {
  // Both coordinates carry kBias, as do the clip box edges the tests set, so a caller passes plain
  // buffer positions. The channels other than red, alpha included, are zero.
  GlSpanState &s = r.gc->span;
  s.spanX = kBias + x;
  s.spanY = kBias + y;
  s.spanLength = length;
  s.spanColor[0] = red;
  s.spanColor[1] = s.spanColor[2] = s.spanColor[3] = 0;
  s.spanBuffer = r.gc->drawBuffer;
  r.gc->procs.spanProcs.run(r.gc);
}

// The two ends of a span are clipped in different ways. Pixels past the right edge just shorten
// spanLength and the call returns GL_FALSE; pixels left of the box keep their place in the span
// and are cleared in spanMask, with GL_TRUE returned. A span wholly outside is marked killed and
// its length stays as it was.
TEST(SpanClip, CasesAgainstTheClipBox) {
  struct ClipCase {
    const char *name;
    GLint x, length;
    GLboolean result, killed;
    GLint newLength;
    GLuint firstWord;
  } cases[] = {
      {"inside", 4, 8, GL_FALSE, GL_FALSE, 8, 0},
      {"wholly left", -10, 10, GL_TRUE, GL_TRUE, 10, 0},
      {"wholly right", 20, 5, GL_TRUE, GL_TRUE, 5, 0},
      {"three left of the box", 1, 10, GL_TRUE, GL_FALSE, 10, 0x1FC00000},
      {"cut on the right only", 10, 20, GL_FALSE, GL_FALSE, 10, 0},
  };
  for (const ClipCase &c : cases) {
    SCOPED_TRACE(c.name);
    Raster r(kXRGB8888, 32, 4);
    // The box takes in x = 4 to 19, the right edge being exclusive. A span at x = 1 of length 10
    // thus loses pixels 0-2 and keeps 3-9, which are bits 28 to 22 of the first word: 0x1FC00000.
    r.gc->transform.clipBox[0] = kBias + 4;
    r.gc->transform.clipBox[2] = kBias + 20;
    GlSpanState &s = r.gc->span;
    s.killed = GL_FALSE;
    s.spanX = kBias + c.x;
    s.spanLength = c.length;
    EXPECT_EQ(__glClipSpan(r.gc), c.result);
    EXPECT_EQ(s.killed, c.killed);
    EXPECT_EQ(s.spanLength, c.newLength);
    // The mask is compared only for a span that is partly dead; the other cases are settled by the
    // result, the flag and the length.
    if (c.result && !c.killed) { EXPECT_EQ(s.spanMask[0], c.firstWord); }
  }
}

TEST(SpanRunner, MovesToTheMaskedArrayAtTheFirstDeath) {
  Raster r(kXRGB8888, 32, 4);
  r.setMode(MODE_RGBA, true);
  r.gc->viewportInside = GL_FALSE;
  r.gc->transform.clipBox[0] = kBias + 3;
  r.gc->transform.clipBox[2] = kBias + 30;
  // The span covers x = 0 to 39, wider than the 32-pixel buffer, so both kinds of clipping apply
  // at once: the right end is cut at 30 and the first three pixels die through the mask. The store
  // must then leave x = 0 to 2 untouched.
  runSpan(r, 0, 1, 40);
  for (GLint i = 0; i < 32; i++) EXPECT_EQ(r.pixel(i, 1), (i >= 3 && i < 30) ? 7u << 16 : 0u) << i;
}

TEST(SpanStipple, RotatedRowWordAndZeroRow) {
  Raster r(kXRGB8888, 80, 4);
  GlSpanState &s = r.gc->span;
  // The top bit of a row word stands for the x that are multiples of 32. The span runs from x = 33
  // to 72, so only x = 64 is hit.
  s.stipple[2] = 0x80000000u;
  s.spanX = kBias + 33;
  s.spanY = kBias + 2;
  s.spanLength = 40;
  s.killed = GL_FALSE;
  EXPECT_TRUE(__glStippleSpan(r.gc));
  EXPECT_FALSE(s.killed);
  EXPECT_EQ(s.spanMask[0], 0x00000001u);  // pixel 31 of the span: x = 64
  EXPECT_EQ(s.spanMask[1], 0u);           // pixels 32..39 (x = 65..72)
  s.spanY = kBias + 3;                    // an empty row kills the span
  EXPECT_TRUE(__glStippleSpan(r.gc));
  EXPECT_TRUE(s.killed);
  // An inverted drawable reads the rows from the top.
  r.gc->drawable.yInverted = GL_TRUE;
  // The empty row above left the flag set, so it is cleared before the next call is judged.
  s.killed = GL_FALSE;
  s.spanY = kBias + 1;  // row 4 - 1 - 1 = 2
  EXPECT_TRUE(__glStippleSpan(r.gc));
  EXPECT_FALSE(s.killed);
}

TEST(SpanAlphaTest, LevelsAreClampedToTheTable) {
  Raster r(kARGB8888, 8, 1);
  GLubyte table[256] = {};
  for (int i = 128; i < 256; i++) table[i] = 1;  // GL_GREATER 0.5
  r.front().alphaTestTable = table;
  GlSpanState &s = r.gc->span;
  // -3 and 300 lie outside the table's 256 entries: -3 is read as level 0 and fails, 300 as level
  // 255 and passes.
  const GLfloat alphas[] = {255, -3, 200, 127, 128, 300};
  s.spanLength = 6;
  for (int i = 0; i < 6; i++) s.spanColors[i][3] = alphas[i];
  EXPECT_TRUE(__glAlphaTestSpan(r.gc));
  EXPECT_FALSE(s.killed);
  EXPECT_EQ(s.spanMask[0], 0xAC000000u);  // 255, 200, 128 and 300 pass
  // The table is a local declared after r and so goes out of scope first; clearing the pointer
  // keeps r from holding a dangling one while it is destroyed.
  r.front().alphaTestTable = nullptr;
}

TEST(SpanStencil, DepthPassOperationWithoutDepthTest) {
  Raster r(kXRGB8888, 8, 1);
  GLubyte pass[256];
  for (int i = 0; i < 256; i++) pass[i] = (GLubyte)(i + 1);
  r.gc->buffers.stencilBuffer.stencilDepthPassTable = pass;
  GLubyte stencil[4] = {0, 5, 9, 254};
  GlSpanState &s = r.gc->span;
  s.stencilAddress = stencil;
  s.spanLength = 4;
  // GL_FALSE says that no pixel died: this stage only replaces each stencil value by its table
  // entry, here 254 by 255.
  EXPECT_FALSE(__glStencilPassSpan(r.gc));
  EXPECT_EQ(stencil[0], 1);
  EXPECT_EQ(stencil[3], 255);
}

TEST(SpanStencil, TestFailsThroughTheFailTable) {
  Raster r(kXRGB8888, 8, 1);
  GLubyte test[256] = {}, fail[256];
  // Value 3 alone passes, so of {3, 4, 3} the middle pixel dies, giving the mask bits 101, and
  // only its stencil byte goes through the fail table.
  test[3] = 1;
  for (int i = 0; i < 256; i++) fail[i] = 0x80;
  r.gc->buffers.stencilBuffer.stencilTestTable = test;
  r.gc->buffers.stencilBuffer.stencilFailTable = fail;
  GLubyte stencil[3] = {3, 4, 3};
  GlSpanState &s = r.gc->span;
  s.stencilAddress = stencil;
  s.spanLength = 3;
  s.killed = GL_FALSE;
  EXPECT_TRUE(__glStencilTestSpan(r.gc));
  EXPECT_EQ(s.spanMask[0], 0xA0000000u);
  EXPECT_EQ(stencil[1], 0x80);
  EXPECT_EQ(stencil[2], 3);
}

// A 16-bit less-than compare that writes what passes.
GLboolean lessAndWrite(GLuint v, GLubyte *stored) {
  GLushort *p = (GLushort *)stored;
  // Equal depths fail and leave the stored value alone, which is why the pixel that reaches
  // exactly 100 is hidden in the test below.
  if (v >= *p) return GL_FALSE;
  *p = (GLushort)v;
  return GL_TRUE;
}

TEST(SpanDepth, InterpolatedTestKillsHiddenPixels) {
  Raster r(kXRGB8888, 40, 1);
  BufferObject &d = r.gc->buffers.depthBuffer;
  d.depthShift = 16;
  d.epochBase = 0;
  r.gc->procs.depthTestSpan = lessAndWrite;
  GLushort depth[40];
  for (int i = 0; i < 40; i++) depth[i] = 100;
  GlSpanState &s = r.gc->span;
  s.depthAddress = (GLubyte *)depth;
  s.spanLength = 40;
  s.spanZ = 90u << 16;
  s.zDxInt = 1 << 15;  // half a unit per pixel
  // The step over a whole group of 32 has to match the pixel step: 2^15 x 32 = 2^20, which is 16
  // units after the shift by 16, and 90 + 16 = 106.
  s.zDx32 = s.zDxInt << 5;
  s.killed = GL_FALSE;
  EXPECT_TRUE(__glDepthTestSpan(r.gc));
  // The step keeps its fraction: pixel i stores 90 + i / 2, so the first 20 pass and the rest,
  // from 100 on, are hidden (the next group of 32 goes on from 106).
  EXPECT_EQ(s.spanMask[0], 0xFFFFF000u);
  EXPECT_EQ(s.spanMask[1], 0u);
  EXPECT_EQ(depth[0], 90);
  EXPECT_EQ(depth[19], 99);
  EXPECT_EQ(depth[20], 100);
  EXPECT_EQ(depth[33], 100);
}

TEST(SpanRunner, TwoBuffersGetTheSamePixelsEachBlendedWithItsOwnDestination) {
  Raster r(kXRGB8888, 8, 2);
  r.gc->colorBufferState.blendSrc = GL_ONE;
  r.gc->colorBufferState.blendDst = GL_ONE;
  r.setMode(MODE_RGBA | MODE_BLEND, true);
  r.gc->viewportInside = GL_FALSE;
  r.gc->transform.clipBox[0] = kBias + 2;
  GlSpanProcs &p = r.gc->procs.spanProcs;
  // Stages before this index run once for the span and the rest once per buffer, so the clip
  // result has to hold for both stores.
  p.firstPerBuffer = 2;  // clip and shading once, the store per buffer
  p.run = __glProcessSpanTwoBuffers;
  r.gc->drawBuffer = &r.gc->buffers.backBuffer;
  for (GLint i = 0; i < 8; i++) {
    r.setPixel(i, 0, 10u << 16, SURFACE_FRONT);
    r.setPixel(i, 0, 20u << 16, SURFACE_BACK);
  }
  runSpan(r, 0, 0, 6, 5);
  // Red 5 is added to 10 in front and to 20 in back. A source colour changed by the first blend
  // would show up as a wrong sum in the second buffer. Pixels 0-1 are clipped and 6-7 lie past the
  // span's end, so they keep their old values.
  for (GLint i = 0; i < 8; i++) {
    bool drawn = i >= 2 && i < 6;
    EXPECT_EQ(r.pixel(i, 0, SURFACE_FRONT), (drawn ? 15u : 10u) << 16) << i;
    EXPECT_EQ(r.pixel(i, 0, SURFACE_BACK), (drawn ? 25u : 20u) << 16) << i;
  }
}

}  // namespace
