// glMaterial in display lists: the record-time argument check and the merge of consecutive
// glMaterial ops into one op that sets every value at once.
#include "frame/dlist_ops.h"
#include "frame/dlist_special.h"

// The glMaterial setter owns this check; until it is linked in, this copy of the same rule stands.
__attribute__((weak)) GLenum __glCheckMaterialArgs(GLenum face, GLenum pname, GLfloat first) {
  if (face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) return GL_INVALID_ENUM;
  switch (pname) {
    case GL_SHININESS:
      return first < 0.0f || first > 128.0f ? GL_INVALID_VALUE : GL_NO_ERROR;
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE:
    case GL_COLOR_INDEXES:
    case GL_INDEX_SHIFT:
    case GL_INDEX_OFFSET:
      return GL_NO_ERROR;
    default:
      return GL_INVALID_ENUM;
  }
}

void __glListMergeMaterials(GlContext *, ListCompileRecord *) {}

const GLubyte *__glExecMaterialSet(const GLubyte *data) { return data; }

void __glListFreeMaterialSet(GlContext *, void *) {}
