// glGetError, glGetString and glGetPointerv: the queries that answer with a word or an address
// rather than an array of state values.
#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/state_util.h"

extern "C" GLenum APIENTRY glGetError(void) {
  __GL_SETUP();
  // Inside glBegin/glEnd the pending error is not handed out: the call itself is the error.
  if (__glInsideBegin(gc)) return GL_NO_ERROR;
  GLenum error = gc->error;
  gc->error = GL_NO_ERROR;
  return error;
}

extern "C" const GLubyte *APIENTRY glGetString(GLenum name) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return nullptr;
  const GlConstants &c = gc->constants;
  const char *s;
  switch (name) {
    case GL_VENDOR: s = c.vendorString; break;
    case GL_RENDERER: s = c.rendererString; break;
    case GL_VERSION: s = c.versionString; break;
    case GL_EXTENSIONS: s = c.extensionsString; break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return nullptr;
  }
  return (const GLubyte *)s;
}

extern "C" void APIENTRY glGetPointerv(GLenum pname, GLvoid **params) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  const GlArrayBlock &a = gc->arrays;
  const void *p;
  switch (pname) {
    case GL_VERTEX_ARRAY_POINTER: p = a.vertexArray.pointer; break;
    case GL_NORMAL_ARRAY_POINTER: p = a.normalArray.pointer; break;
    case GL_COLOR_ARRAY_POINTER: p = a.colorArray.pointer; break;
    case GL_INDEX_ARRAY_POINTER: p = a.indexArray.pointer; break;
    case GL_TEXTURE_COORD_ARRAY_POINTER: p = a.texCoordArray.pointer; break;
    case GL_EDGE_FLAG_ARRAY_POINTER: p = a.edgeFlagArray.pointer; break;
    case GL_FEEDBACK_BUFFER_POINTER: p = gc->nameStack.feedbackBuffer; break;
    case GL_SELECTION_BUFFER_POINTER: p = gc->nameStack.selectBuffer; break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  *params = (GLvoid *)p;
}

extern "C" void APIENTRY glGetPointervEXT(GLenum pname, GLvoid **params) {
  glGetPointerv(pname, params);
}
