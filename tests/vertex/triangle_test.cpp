// An immediate-mode triangle through a context built and made current the way the window-system
// layer does it: the vertex procedures come from the context's own procedure table and pickers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/thread.h"
#include "windowless_imports.h"


namespace {

struct Seen {
  GlVertex v[3];
};
std::vector<Seen> *seen;
// Completes the vertices as a smooth-shading render procedure does before recording them.
void Record(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  for (GlVertex *v : {a, b, c})
    if (gc->vertices.frontNeeds & ~v->flags)
      gc->procs.completeVertex[(v->flags & VTX_SIZE_MASK) >> VTX_SIZE_SHIFT](gc, v, gc->vertices.frontNeeds);
  seen->push_back({{*a, *b, *c}});
}

TEST(ImmediateTriangle, ReachesRenderTriangleInWindowCoordinates) {
  GlImports imports = WindowlessImports64();
  WglVisual visual{};
  visual.rgbaMode = 1;
  visual.redBits = visual.greenBits = visual.blueBits = 8;
  visual.colorBits = 24;
  GlContext *gc = __glCreateContext(&imports, &visual);
  ASSERT_NE(gc, nullptr);
  ASSERT_TRUE(gc->exports.makeCurrent(gc));
  // The immediate path itself, as application (hardware) contexts run it: without the vertex
  // cache, which draws through the array handlers.
  __glTurnVertexCacheOff(gc);

  // Draw with whatever validation picks, then watch the render slot.
  if (gc->beginMode == BEGIN_MODE_NEEDS_VALIDATION) {
    gc->procs.validate(gc);
    gc->beginMode = BEGIN_MODE_OUTSIDE;
  }
  // Smooth shading asks for the front colour, which completion computes without lighting too.
  EXPECT_NE(gc->vertices.frontNeeds & VTX_FRONT_COLOR, 0u);
  const GLfloat scaled[4] = {10, 20, 30, 40};
  std::vector<Seen> calls;
  seen = &calls;
  gc->procs.renderTriangle = Record;

  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  for (int i = 0; i < 4; i++) gc->current.scaledColor[i] = scaled[i];
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(0, 1);
  glEnd();
  EXPECT_EQ(gc->error, (GLenum)GL_NO_ERROR);
  ASSERT_EQ(calls.size(), 1u);
  // In the order given.
  const GLfloat wantX[3] = {0, 64, 32}, wantY[3] = {0, 0, 64};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(calls[0].v[i].window[0], wantX[i] + 6144.5f) << i;
    EXPECT_EQ(calls[0].v[i].window[1], wantY[i] + 6144.5f) << i;
    EXPECT_EQ(calls[0].v[i].flags & CLIP_ALL, 0u);
    EXPECT_NE(calls[0].v[i].flags & VTX_FRONT_COLOR, 0u);
    for (int k = 0; k < 4; k++) EXPECT_EQ(calls[0].v[i].frontColor[k], scaled[k]) << i;
  }
  gc->exports.loseCurrent(gc);
  gc->exports.destroy(gc);
  __glSetContextSlot(nullptr);
}

}  // namespace
