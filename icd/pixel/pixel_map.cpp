// glPixelMapfv, glPixelMapuiv and glPixelMapusv.
#include "frame/context.h"
#include "frame/state_util.h"
#include "pixel/pixel_round.h"

namespace {

// Sizes from here up would overflow the table's 32-bit byte count; they are refused before any
// allocation.
constexpr GLint kMapSizeLimit = 1 << 30;

// The float nearest 1/(2^32 - 1): unsigned-int map values scale to [0, 1] with it.
const GLfloat kUintToFloat = (GLfloat)(1.0 / 4294967295.0);

bool isIndexMap(GLenum map) { return map == GL_PIXEL_MAP_I_TO_I || map == GL_PIXEL_MAP_S_TO_S; }

GLint indexFrom(GLfloat v) { return __glPxRoundHalfAway(v, (GLint)__glFloatBits(v) > 0); }
GLint indexFrom(GLuint v) { return (GLint)v; }
GLint indexFrom(GLushort v) { return v; }
GLfloat colorFrom(GlContext *, GLfloat v) { return __glClampUnitBits(v); }
GLfloat colorFrom(GlContext *, GLuint v) { return __glToSingle((GLfloat)((long double)v * kUintToFloat)); }
GLfloat colorFrom(GlContext *gc, GLushort v) { return __glToSingle((GLfloat)v * gc->constants.ushortInvScale); }

template <class T>
void pixelMap(GLenum map, GLsizei mapsize, const T *values) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  if (map < GL_PIXEL_MAP_I_TO_I || map > GL_PIXEL_MAP_A_TO_A) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const bool fromIndex = map <= GL_PIXEL_MAP_I_TO_A;  // I_TO_I, S_TO_S and I_TO_R..I_TO_A
  if (fromIndex ? (mapsize <= 0 || (mapsize & (mapsize - 1)) != 0) : mapsize < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (mapsize >= kMapSizeLimit) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // Transfer tables built from the old map are stale from here on.
  __glMarkDirty(gc, DIRTY_PIXEL);
  if (mapsize == 0) {
    __glPxResetMap(gc, map);
    return;
  }
  PixelMap &m = gc->pixel.pixelMaps[map - GL_PIXEL_MAP_I_TO_I];
  if (m.table) gc->imports.free(gc, m.table);
  m.table = gc->imports.alloc(gc, (size_t)mapsize * sizeof(GLuint));
  if (!m.table) {
    m.size = 0;  // consumers take an empty map as no map
    return;
  }
  m.size = mapsize;
  if (isIndexMap(map)) {
    GLint *out = (GLint *)m.table;
    for (GLint i = 0; i < mapsize; i++) out[i] = indexFrom(values[i]);
  } else {
    GLfloat *out = (GLfloat *)m.table;
    for (GLint i = 0; i < mapsize; i++) out[i] = colorFrom(gc, values[i]);
  }
}

}  // namespace

extern "C" void APIENTRY glPixelMapfv(GLenum map, GLsizei mapsize, const GLfloat *values) {
  pixelMap(map, mapsize, values);
}
extern "C" void APIENTRY glPixelMapuiv(GLenum map, GLsizei mapsize, const GLuint *values) {
  pixelMap(map, mapsize, values);
}
extern "C" void APIENTRY glPixelMapusv(GLenum map, GLsizei mapsize, const GLushort *values) {
  pixelMap(map, mapsize, values);
}
