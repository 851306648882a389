// Triangle picker: culling and facing words, polygon modes, and the render and fill procedures,
// from the fast span-stage path when it takes the state, else the general path.
#include "frame/context.h"
#include "frame/enables.h"
#include "frame/pick_procs.h"
#include "frame/pick_util.h"
#include "frame/validate.h"

GLint __glPickSpanStageProcs(GlContext *gc) __attribute__((weak));

namespace {

void pickTriangle(GlContext *gc, GLushort render, GLushort fill) {
  __glPickSlot(gc->procs.renderTriangle, gc->picked.renderTriangle, render);
  __glPickSlot(gc->procs.fillTriangle, gc->picked.fillTriangle, fill);
}

}  // namespace

GLboolean __glPickCullFace(GlContext *gc) {
  GlPicked &picked = gc->picked;
  if (!(gc->span.rasterMode & MODE_CULL)) {
    picked.cullFaceIndex = CULL_NONE;
    return GL_TRUE;
  }
  switch (gc->polygonState.cull) {
    case GL_FRONT: picked.cullFaceIndex = CULL_FRONT_FACES; return GL_TRUE;
    case GL_BACK: picked.cullFaceIndex = CULL_BACK_FACES; return GL_TRUE;
    default: return GL_FALSE;
  }
}

void __glPickTriangleProcs(GlContext *gc) {
  GlPicked &picked = gc->picked;
  const RasterModeFlags mode = gc->span.rasterMode;
  const GlPolygonState &polygon = gc->polygonState;

  if (!__glPickCullFace(gc)) {
    pickTriangle(gc, PICKED_NOP_TRIANGLE, PICKED_NONE);  // both faces culled
    return;
  }

  // A positive signed area is counter-clockwise when window y grows upward; a y-inverted drawable
  // turns that around.
  const bool ccwFront = (polygon.frontFace == GL_CCW) != (gc->drawable.yInverted != 0);
  picked.faceOfPositive = ccwFront ? FACE_FRONT : FACE_BACK;
  picked.faceOfNegative = ccwFront ? FACE_BACK : FACE_FRONT;
  picked.frontPolygonMode = static_cast<GLubyte>(polygon.frontMode & 0xF);
  picked.backPolygonMode = static_cast<GLubyte>(polygon.backMode & 0xF);

  if (gc->renderMode == GL_FEEDBACK) {
    pickTriangle(gc, PICKED_FEEDBACK_TRIANGLE, PICKED_NONE);
    return;
  }
  if (gc->renderMode == GL_SELECT) {
    pickTriangle(gc, PICKED_SELECT_TRIANGLE, PICKED_NONE);
    return;
  }

  // The fast path knows nothing of a draw buffer without colour or of a missing alpha-test table;
  // the general path handles both.
  const bool alphaTableMissing =
      __glAlphaTableMissing(gc);
  if (gc->access.drawMask != 0 && !alphaTableMissing && __glPickSpanStageProcs &&
      __glPickSpanStageProcs(gc)) {
    picked.renderTriangle = PICKED_FAST_PATH_TRIANGLE;
    picked.fillTriangle = PICKED_FAST_PATH_TRIANGLE;
    return;
  }

  GLushort render = PICKED_RENDER_TRIANGLE;
  if (polygon.frontMode == GL_FILL && polygon.backMode == GL_FILL) {
    render = (mode & MODE_SMOOTH_COLOR) ? PICKED_RENDER_TRIANGLE_FILL_SMOOTH
                                        : PICKED_RENDER_TRIANGLE_FILL_FLAT;
  }
  const GLushort fill = (gc->enables.enableFlags & ENABLE_POLYGON_SMOOTH)
                            ? PICKED_FILL_ANTIALIASED_TRIANGLE
                            : PICKED_FILL_TRIANGLE;
  pickTriangle(gc, render, fill);
}
