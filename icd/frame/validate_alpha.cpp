// The alpha-test table: one byte per alpha index telling whether a fragment with that alpha
// passes, so that the span stages test alpha with one lookup instead of a comparison per function.
#include "frame/context.h"
#include "frame/validate.h"

GLboolean __glBuildAlphaTestTable(GlContext *gc) {
  BufferObject *front = &gc->buffers.frontBuffer;
  const GLint size = gc->limits.alphaTableSize;
  if (size <= 0) return GL_FALSE;

  // Same product as the span stages use to turn a fragment's alpha into an index.
  const GLfloat scaled =
      gc->colorBufferState.alphaRef * front->alphaScale * gc->limits.alphaTableScale;
  const GLint r = static_cast<GLint>(scaled);

  GLubyte *table = front->alphaTestTable;
  if (!table) {
    table = static_cast<GLubyte *>(gc->imports.alloc(gc, static_cast<size_t>(size)));
    if (!table) {
      __glSetError(GL_OUT_OF_MEMORY);
      return GL_FALSE;
    }
    front->alphaTestTable = table;
  }

  const GLenum func = gc->colorBufferState.alphaFunc;
  for (GLint i = 0; i < size; i++) {
    bool pass;
    switch (func) {
      case GL_NEVER: pass = false; break;
      case GL_LESS: pass = i < r; break;
      case GL_EQUAL: pass = i == r; break;
      case GL_LEQUAL: pass = i <= r; break;
      case GL_GREATER: pass = i > r; break;
      case GL_NOTEQUAL: pass = i != r; break;
      case GL_GEQUAL: pass = i >= r; break;
      default: pass = true; break;  // GL_ALWAYS
    }
    table[i] = pass ? 1 : 0;
  }
  return GL_TRUE;
}

GLboolean __glAlphaTableMissing(GlContext *gc) {
  return (gc->span.rasterMode & MODE_ALPHATEST) && !gc->buffers.frontBuffer.alphaTestTable;
}
