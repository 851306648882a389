// Client state: the vertex-array enables, and the cull-vertex position of GL_EXT_cull_vertex.
#include "frame/enables.h"
#include "frame/state_util.h"

struct ArrayEnable {
  GLenum array;
  GLuint formatField;  // the array's fields in enabledFormatMask
  GLuint enableBit;    // its bit in enabledArrays
};

// The format fields do not overlap and together fill all 32 bits, so switching one array never
// disturbs the field of another.
static const ArrayEnable kArrayEnables[] = {
    {GL_VERTEX_ARRAY, 0x000000FFu, ARRAY_VERTEX},
    {GL_NORMAL_ARRAY, 0x00000F00u, ARRAY_NORMAL},
    {GL_COLOR_ARRAY, 0x000FF000u, ARRAY_COLOR},
    {GL_INDEX_ARRAY, 0xF0000000u, ARRAY_INDEX},
    {GL_TEXTURE_COORD_ARRAY, 0x07F00000u, ARRAY_TEXCOORD},
    {GL_EDGE_FLAG_ARRAY, 0x08000000u, ARRAY_EDGEFLAG},
};

static const ArrayEnable *findArray(GLenum array) {
  for (const ArrayEnable &a : kArrayEnables) {
    if (a.array == array) return &a;
  }
  return nullptr;
}

// The 0 for an unknown array makes a caller's AND with the mask come out as disabled.
GLuint __glArrayFormatField(GLenum array) {
  const ArrayEnable *a = findArray(array);
  return a ? a->formatField : 0;
}

static void setClientState(GLenum array, bool on) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  const ArrayEnable *a = findArray(array);
  if (!a) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (on) {
    // Both masks describe the same set of arrays and must change together. Enabling sets the whole
    // field, for example all of 0x000FF000 for colours, and disabling clears the whole field.
    gc->arrays.enabledFormatMask |= a->formatField;
    gc->arrays.enabledArrays |= a->enableBit;
  } else {
    gc->arrays.enabledFormatMask &= ~a->formatField;
    gc->arrays.enabledArrays &= ~a->enableBit;
  }
  __glMarkDirty(gc, DIRTY_ARRAYS);
}

extern "C" void APIENTRY glEnableClientState(GLenum array) { setClientState(array, true); }

extern "C" void APIENTRY glDisableClientState(GLenum array) { setClientState(array, false); }

extern "C" void APIENTRY glCullParameterfvEXT(GLenum pname, GLfloat *params) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  GlTransformState &t = gc->transform;
  switch (pname) {
    case GL_CULL_VERTEX_EYE_POSITION_EXT:
      memcpy(t.cullEyePosition, params, sizeof t.cullEyePosition);
      // The flag records which of the two positions was given last: 0 for the eye position, 1 for
      // the object position. The other array keeps its old value.
      t.cullObjectPositionSet = 0;
      break;
    case GL_CULL_VERTEX_OBJECT_POSITION_EXT:
      memcpy(t.cullObjectPosition, params, sizeof t.cullObjectPosition);
      t.cullObjectPositionSet = 1;
      break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  __glMarkDirty(gc, DIRTY_GENERAL);
}

extern "C" void APIENTRY glCullParameterdvEXT(GLenum pname, GLdouble *params) {
  // Checked before the loop below, so params is not read for an unknown pname.
  if (pname != GL_CULL_VERTEX_EYE_POSITION_EXT && pname != GL_CULL_VERTEX_OBJECT_POSITION_EXT) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  GLfloat v[4];
  // Narrows the four components to single precision, the form in which the float entry stores
  // them.
  for (int i = 0; i < 4; i++) v[i] = (GLfloat)params[i];
  glCullParameterfvEXT(pname, v);
}
