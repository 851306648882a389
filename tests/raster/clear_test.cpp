// glClear through its entry point: the mask check and which colour buffers it clears.
#include "fixture.h"
#include "frame/glapi.h"
#include "frame/thread.h"

using namespace rastertest;

namespace {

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
  glClear(GL_COLOR_BUFFER_BIT | 0x1);
  EXPECT_EQ(r.gc->error, (GLenum)GL_INVALID_VALUE);
  EXPECT_EQ(r.pixel(0, 0), 0u);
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

}  // namespace
