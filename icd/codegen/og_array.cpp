// The vertex-batch generator. Until the x86 emitter serves it, it answers with the C++ routine
// that does the same work for the current state: the batch routine of the array formats (or the
// buffered-vertex processor for the vertex cache).
#include "codegen/og_varray.h"
#include "frame/context.h"

GlArrayBatchProc __glOgGenArrayPipe(GlContext *gc, GLint vertexSize, GLuint need) {
  (void)vertexSize;
  if (need & OG_PIPE_BUFFERED) return __glProcessBufferedVertices;
  return __glChooseArrayBatch(gc);
}
