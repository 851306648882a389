// glClear through its entry point: the mask check and which colour buffers it clears.
#include <vector>

#include "fixture.h"
#include "frame/glapi.h"
#include "frame/thread.h"

using namespace rastertest;

namespace {

// glClear takes no context argument and works on the current one, so the fixture makes its own
// context current for its lifetime and puts the previous one back in the destructor.
struct CurrentRaster : Raster {
  GlContext *previous;
  CurrentRaster() : Raster(kRGB565, 4, 4) {
    previous = __glGetCurrentContext();
    __glSetContextSlot(gc);
    gc->renderMode = GL_RENDER;
    gc->colorBufferState.clearColor[0] = 1.0f;
  }
  ~CurrentRaster() { __glSetContextSlot(previous); }
};

// Full red is 0xF800 in 5-6-5. Both buffers are checked in each case, so clearing one that was not
// selected also fails.
TEST(Clear, ColourBuffersByDrawBuffer) {
  struct DrawCase {
    GLenum drawBuffer;
    GLuint front, back;
  } cases[] = {
      {GL_FRONT, 0xF800, 0}, {GL_BACK, 0, 0xF800}, {GL_FRONT_AND_BACK, 0xF800, 0xF800}, {GL_NONE, 0, 0}};
  for (const DrawCase &c : cases) {
    CurrentRaster r;
    r.gc->colorBufferState.drawBuffer = c.drawBuffer;
    r.setMode(MODE_RGBA);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(r.pixel(3, 3, SURFACE_FRONT), c.front) << c.drawBuffer;
    EXPECT_EQ(r.pixel(3, 3, SURFACE_BACK), c.back) << c.drawBuffer;
    EXPECT_EQ(r.gc->error, (GLenum)GL_NO_ERROR);
  }
}

TEST(Clear, BadMaskAndInsideBeginAreErrors) {
  CurrentRaster r;
  r.setMode(MODE_RGBA);
  // The unknown bit makes the whole call fail: the valid colour bit beside it clears nothing.
  glClear(GL_COLOR_BUFFER_BIT | 0x1);
  EXPECT_EQ(r.gc->error, (GLenum)GL_INVALID_VALUE);
  EXPECT_EQ(r.pixel(0, 0), 0u);
  // The error is reset by hand so that the next check sees the one raised inside begin.
  r.gc->error = GL_NO_ERROR;
  r.gc->beginMode = BEGIN_MODE_INSIDE;
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(r.gc->error, (GLenum)GL_INVALID_OPERATION);
  EXPECT_EQ(r.pixel(0, 0), 0u);
  r.gc->beginMode = BEGIN_MODE_OUTSIDE;
  r.gc->error = GL_NO_ERROR;
  r.gc->renderMode = GL_SELECT;  // only GL_RENDER clears
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(r.pixel(0, 0), 0u);
}

// The buffers a mask names are cleared colour first, then accumulation, stencil and depth, each
// only when the visual has it; a buffer the visual lacks is no error.
std::vector<const BufferObject *> clearedOrder;
// Replaces the real clears and notes only which buffer was passed. The list is shared by all
// cases, so each one must empty it before calling glClear.
void recordClear(BufferObject *buf) { clearedOrder.push_back(buf); }

TEST(Clear, OrderOfBuffersAndBuffersTheVisualLacks) {
  struct Case {
    GLbitfield mask;
    bool accum, stencil, depth;
    int want;  // how many of colour, accumulation, stencil, depth in that order
  };
  // The second case names depth before stencil, which shows that the order comes from glClear and
  // not from how the mask is written. The third names three buffers the visual lacks and expects
  // neither a clear nor an error.
  const Case cases[] = {
      {GL_COLOR_BUFFER_BIT | GL_ACCUM_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, true, true, true, 4},
      {GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, true, true, true, 2},
      {GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT, false, false, false, 0},
      {0, true, true, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << c.mask);
    CurrentRaster r;
    r.setMode(MODE_RGBA);
    GlBufferObjects &b = r.gc->buffers;
    r.gc->colorBufferState.drawBuffer = GL_FRONT;
    // The recorders go in after setMode, because setMode installs a clear procedure in the colour
    // buffer and would overwrite this one.
    b.frontBuffer.clear = recordClear;
    b.accumBuffer.accumClear = recordClear;
    b.stencilBuffer.clear = recordClear;
    b.depthBuffer.depthClear = recordClear;
    r.gc->visual.haveAccum = c.accum;
    r.gc->visual.haveStencil = c.stencil;
    r.gc->visual.haveDepth = c.depth;
    clearedOrder.clear();
    glClear(c.mask);
    // The position in this array is the expected order, so the loop below builds the wanted list
    // already sorted.
    const BufferObject *all[4] = {&b.frontBuffer, &b.accumBuffer, &b.stencilBuffer, &b.depthBuffer};
    std::vector<const BufferObject *> want;
    for (int i = 0; i < 4; i++) {
      const GLbitfield bits[4] = {GL_COLOR_BUFFER_BIT, GL_ACCUM_BUFFER_BIT, GL_STENCIL_BUFFER_BIT, GL_DEPTH_BUFFER_BIT};
      const bool has[4] = {true, c.accum, c.stencil, c.depth};
      if ((c.mask & bits[i]) && has[i]) want.push_back(all[i]);
    }
    // Checks the computed list against the count written in the table, so that a mistake in the
    // loop above cannot pass as an empty match.
    EXPECT_EQ((int)want.size(), c.want);
    EXPECT_EQ(clearedOrder, want);
    EXPECT_EQ(r.gc->error, (GLenum)GL_NO_ERROR);
  }
}

}  // namespace
