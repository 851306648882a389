// Point, line and polygon setters, the polygon stipple, the shade model and the hints.
#include "frame/state.h"
#include "frame/state_util.h"
#include "pixel/image_unpack.h"

extern "C" void APIENTRY glCullFace(GLenum mode) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (mode != GL_FRONT && mode != GL_BACK && mode != GL_FRONT_AND_BACK) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  gc->polygonState.cull = mode;
  __glMarkDirty(gc, DIRTY_POLYGON);
}

extern "C" void APIENTRY glFrontFace(GLenum mode) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (mode != GL_CW && mode != GL_CCW) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  gc->polygonState.frontFace = mode;
  __glMarkDirty(gc, DIRTY_POLYGON);
}

// The mode is checked before the face; an accepted point or line mode already tells validation that
// the point or line procedures may change, even if the face then fails.
extern "C" void APIENTRY glPolygonMode(GLenum face, GLenum mode) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  switch (mode) {
    case GL_POINT:
      gc->dirtyMask |= DIRTY_POINT;
      break;
    case GL_LINE:
      gc->dirtyMask |= DIRTY_LINE;
      break;
    case GL_FILL:
      break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  switch (face) {
    case GL_FRONT:
      gc->polygonState.frontMode = mode;
      break;
    case GL_BACK:
      gc->polygonState.backMode = mode;
      break;
    case GL_FRONT_AND_BACK:
      gc->polygonState.frontMode = mode;
      gc->polygonState.backMode = mode;
      break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  __glMarkDirty(gc, DIRTY_POLYGON);
}

extern "C" void APIENTRY glPolygonOffset(GLfloat factor, GLfloat units) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  gc->polygonState.offsetFactor = factor;
  gc->polygonState.offsetUnits = units;
  __glMarkDirty(gc, DIRTY_POLYGON);
}

void __glConvertStipple(GlContext *gc) {
  const GLubyte *b = gc->polygonStipple;
  for (GLuint row = 0; row < POLYGON_STIPPLE_ROWS; row++, b += 4) {
    gc->span.stipple[row] = ((GLuint)b[0] << 24) | ((GLuint)b[1] << 16) | ((GLuint)b[2] << 8) | b[3];
  }
}

// Unpacks the client's 32 x 32 bitmap (GL_COLOR_INDEX, GL_BITMAP) with the current unpack modes
// into rows of 4 bytes, most significant bit leftmost.
void __glUnpackStipple(GlContext *gc, const GLubyte *src, GLubyte *dst) {
  __glUnpackImage2D(gc, 32, 32, GL_COLOR_INDEX, GL_BITMAP, src, dst);
}

// Installs an already unpacked stipple: the immediate command and the list's op both end here.
void __glApplyPolygonStipple(GlContext *gc, const GLubyte *rows) {
  if (__glInsideBegin(gc)) return;
  memcpy(gc->polygonStipple, rows, sizeof gc->polygonStipple);
  gc->procs.convertStipple(gc);
  __glMarkDirty(gc, DIRTY_POLYGON);
}

extern "C" void APIENTRY glPolygonStipple(const GLubyte *mask) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  GLubyte rows[POLYGON_STIPPLE_BYTES];
  __glUnpackStipple(gc, mask, rows);
  __glApplyPolygonStipple(gc, rows);
}

extern "C" void APIENTRY glShadeModel(GLenum mode) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (mode != GL_FLAT && mode != GL_SMOOTH) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  gc->lightingState.shadeModel = mode;
  __glMarkDirty(gc, DIRTY_GENERAL);
}

// Rounded width or size for the aliased procedures: at least 1. Values at or beyond 2^31 (the
// infinities and positive NaNs included) saturate instead of converting to an undefined integer.
static GLint integerWidth(GLfloat value) {
  GLint bits = (GLint)__glFloatBits(value);
  if (bits < 0x3F800000) return 1;
  if (bits >= 0x4F000000) return 0x7FFFFFFF;
  return (GLint)(value + 0.5f);
}

// Snapped to [min, max] in steps of the granularity. The value is positive here, so comparing bit
// patterns orders it like the value and sends +inf and positive NaNs to the maximum.
static GLfloat snappedWidth(GLfloat value, GLfloat min, GLfloat max, GLfloat granularity) {
  GLuint bits = __glFloatBits(value);
  if (bits <= __glFloatBits(min)) return min;
  if (bits >= __glFloatBits(max)) return max;
  return min + granularity * (GLfloat)(GLint)((value - min) / granularity + 0.5f);
}

extern "C" void APIENTRY glLineWidth(GLfloat width) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  if ((GLint)__glFloatBits(width) <= 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  gc->lineState.requestedWidth = width;
  gc->lineState.integerWidth = integerWidth(width);
  gc->lineState.snappedWidth = snappedWidth(width, gc->limits.lineWidthMin, gc->limits.lineWidthMax,
                                            gc->limits.lineWidthGranularity);
  __glMarkDirty(gc, DIRTY_LINE);
}

extern "C" void APIENTRY glLineStipple(GLint factor, GLushort pattern) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (factor < 1) factor = 1;
  if (factor > 256) factor = 256;
  gc->lineState.stippleRepeat = (GLushort)factor;
  gc->lineState.stipple = pattern;
  __glMarkDirty(gc, DIRTY_LINE);
}

extern "C" void APIENTRY glPointSize(GLfloat size) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  if ((GLint)__glFloatBits(size) <= 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  gc->pointState.requestedSize = size;
  gc->pointState.integerSize = integerWidth(size);
  gc->pointState.snappedSize = snappedWidth(size, gc->limits.pointSizeMin, gc->limits.pointSizeMax,
                                            gc->limits.pointSizeGranularity);
  __glMarkDirty(gc, DIRTY_POINT);
}

extern "C" void APIENTRY glPointParameterfvEXT(GLenum pname, const GLfloat *params) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  GLfloat *target;
  switch (pname) {
    case GL_POINT_SIZE_MIN_EXT:
      target = &gc->pointState.sizeMin;
      break;
    case GL_POINT_SIZE_MAX_EXT:
      target = &gc->pointState.sizeMax;
      break;
    case GL_POINT_FADE_THRESHOLD_SIZE_EXT:
      target = &gc->pointState.fadeThresholdSize;
      break;
    case GL_DISTANCE_ATTENUATION_EXT:
      gc->pointState.distanceAttenuation[0] = params[0];
      gc->pointState.distanceAttenuation[1] = params[1];
      gc->pointState.distanceAttenuation[2] = params[2];
      __glMarkDirty(gc, DIRTY_POINT);
      return;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  if (__glIsNegativeBits(params[0])) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  *target = params[0];
  __glMarkDirty(gc, DIRTY_POINT);
}

extern "C" void APIENTRY glPointParameterfEXT(GLenum pname, GLfloat param) {
  if (pname < GL_POINT_SIZE_MIN_EXT || pname > GL_POINT_FADE_THRESHOLD_SIZE_EXT) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  glPointParameterfvEXT(pname, &param);
}

extern "C" void APIENTRY glHint(GLenum target, GLenum mode) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (mode != GL_DONT_CARE && mode != GL_FASTEST && mode != GL_NICEST) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  GlHintState &h = gc->hintState;
  switch (target) {
    case GL_PERSPECTIVE_CORRECTION_HINT:
      h.perspectiveCorrection = mode;
      __glMarkDirty(gc, DIRTY_GENERAL);
      return;
    case GL_POINT_SMOOTH_HINT:
      h.pointSmooth = mode;
      __glMarkDirty(gc, DIRTY_POINT);
      return;
    case GL_LINE_SMOOTH_HINT:
      h.lineSmooth = mode;
      __glMarkDirty(gc, DIRTY_LINE);
      return;
    case GL_POLYGON_SMOOTH_HINT:
      h.polygonSmooth = mode;
      __glMarkDirty(gc, DIRTY_POLYGON);
      return;
    case GL_FOG_HINT:
      h.fog = mode;
      __glMarkDirty(gc, DIRTY_GENERAL);
      return;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
}
