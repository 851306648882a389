// The vertex-array generators. Until the x86 emitter serves them, each answers with the C++
// routine that does the same work for the current state: the batch routine of the array formats
// (or the buffered-vertex processor for the vertex cache) and the triangle-strip handler, which
// reads vertexBase at run time and so serves every base.
#include "frame/context.h"

enum : GLuint { OG_PIPE_BUFFERED = 0x8000 };

GlArrayBatchProc __glOgGenArrayPipe(GlContext *gc, GLint vertexSize, GLuint need) {
  (void)vertexSize;
  if (need & OG_PIPE_BUFFERED) return __glProcessBufferedVertices;
  return __glChooseArrayBatch(gc);
}

GlArrayPrimProc __glOgGenTriStrip(GlContext *gc, GLint mode, GLint withElements) {
  (void)gc, (void)mode, (void)withElements;
  return __glDrawArraysTriStrip;
}
