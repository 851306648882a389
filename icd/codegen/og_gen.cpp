// Generated-routine requests of the fast span path. No code is emitted yet: the fused walk is
// declined, so the picker builds a stage chain, and the triangle routine is the fixed rasterizer,
// which walks the record itself and needs no generated walk.
#include "codegen/og_gen.h"
#include "raster/spanrec.h"

GlProc __glOgGenSpanWalk(GlContext *gc, GLint form) {
  (void)gc;
  (void)form;
  return nullptr;
}

GlTriangleProc __glOgGenTriangle(GlContext *gc, GLuint word) {
  (void)gc;
  (void)word;
  return __glRasterTriangle;
}
