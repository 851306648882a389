// Fog setters. The colour is kept scaled, with the colour-buffer and byte forms that the span
// stages read recomputed whenever it changes.
#include "frame/state.h"
#include "frame/state_util.h"

// Sets fog parameters: the scalar calls go through the vector calls, and both vector calls end in
// fogv, which checks one value, stores it and marks the context dirty. A new colour is clamped and
// scaled first, and only then are its two other forms derived from it. The colour-buffer form
// multiplies by a ratio, while the byte form undoes the scale and truncates, so a channel at half
// its scale gives 127.5 and is stored as 127.
static void updateFogColorForms(GlContext *gc) {
  GlFogState &fog = gc->fogState;
  const GLfloat ratio[3] = {gc->limits.redRatio, gc->limits.greenRatio, gc->limits.blueRatio};
  const GLfloat inv[3] = {gc->limits.invRedScale, gc->limits.invGreenScale, gc->limits.invBlueScale};
  for (int i = 0; i < 3; i++) {
    fog.fbColor[i] = fog.color[i] * ratio[i];
    fog.byteColor[i] = (GLubyte)(GLint)(fog.color[i] * inv[i] * 255.0f);
  }
}

// One value of pname, given either as floats or as integers (the other pointer is null).
static void fogv(GlContext *gc, GLenum pname, const GLfloat *fv, const GLint *iv) {
  if (__glInsideBegin(gc)) return;
  GlFogState &fog = gc->fogState;
  switch (pname) {
    case GL_FOG_INDEX: {
      GLint index = fv ? __glTruncToInt(fv[0]) : iv[0];
      // Out-of-range indices wrap instead of failing: with a mask of 255, 300 becomes 44 and -1
      // becomes 255.
      GLuint masked = (GLuint)index & __glFullIndexMask(gc);
      fog.index = (GLfloat)masked;
      fog.indexByte = (GLubyte)masked;
      break;
    }
    case GL_FOG_DENSITY:
      if (fv ? __glIsNegativeBits(fv[0]) : iv[0] < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
      }
      fog.density = fv ? fv[0] : (GLfloat)iv[0];
      break;
    case GL_FOG_START:
      fog.start = fv ? fv[0] : (GLfloat)iv[0];
      break;
    case GL_FOG_END:
      fog.end = fv ? fv[0] : (GLfloat)iv[0];
      break;
    case GL_FOG_MODE: {
      GLint mode = fv ? __glTruncToInt(fv[0]) : iv[0];
      if (mode != GL_EXP && mode != GL_EXP2 && mode != GL_LINEAR) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      fog.mode = (GLenum)mode;
      break;
    }
    case GL_FOG_COLOR:
      if (fv) {
        __glClampAndScaleColor(gc, fog.color, fv);
      } else {
        __glClampAndScaleIntColor(gc, fog.color, iv);
      }
      updateFogColorForms(gc);
      break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  // Runs after every accepted parameter, since mode, start and end may arrive in any order. In
  // other modes the factor may be out of date, but selecting GL_LINEAR refreshes it. Start 10 and
  // end 50 give 1 / 40 = 0.025.
  if (fog.mode == GL_LINEAR) {
    fog.linearScale = fog.end == fog.start ? 0.0f : 1.0f / (fog.end - fog.start);
  }
  __glMarkDirty(gc, DIRTY_GENERAL);
}

// The five scalar names are consecutive and GL_FOG_COLOR comes right after them, so it is
// excluded.
static bool isScalarFogName(GLenum pname) { return pname >= GL_FOG_INDEX && pname <= GL_FOG_MODE; }

extern "C" void APIENTRY glFogfv(GLenum pname, const GLfloat *params) {
  __GL_SETUP_NT();
  fogv(gc, pname, params, nullptr);
}

extern "C" void APIENTRY glFogiv(GLenum pname, const GLint *params) {
  __GL_SETUP_NT();
  fogv(gc, pname, nullptr, params);
}

extern "C" void APIENTRY glFogf(GLenum pname, GLfloat param) {
  // Must come before the vector call: GL_FOG_COLOR would make it read four values from the address
  // of a single argument.
  if (!isScalarFogName(pname)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  glFogfv(pname, &param);
}

extern "C" void APIENTRY glFogi(GLenum pname, GLint param) {
  if (!isScalarFogName(pname)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  glFogiv(pname, &param);
}
