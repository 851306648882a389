// Light, light-model, material and colour-material setters. Light colours, the light-model ambient
// and the material emission are stored multiplied by the colour scales; the material's ambient,
// diffuse and specular colours stay unscaled.
#include <math.h>

#include "frame/state.h"
#include "frame/state_util.h"
#include "frame/dlist_handwritten.h"
#include "vertex/light.h"

// (2c + 1) / (2^32 - 1), without scaling or clamping.
static GLfloat intToUnit(GlContext *gc, GLint c) {
  // Doubles are needed because 2c + 1 leaves the 32-bit integer range: for c = 2147483647 it is
  // 4294967295, which scales to 1.0. c = -2147483648 gives -4294967295 and so -1.0, while c = 0
  // gives about 2.3e-10 and not zero.
  return (GLfloat)((2.0 * (GLdouble)c + 1.0) * (GLdouble)gc->constants.uintInvScale);
}

// Above the limit, compared on the bit pattern so that positive NaNs count as above.
static bool aboveBits(GLfloat value, GLfloat limit) {
  // As signed integers, patterns with the sign bit set are negative, so a negative value or
  // negative NaN never counts as above a positive limit. Range checks therefore pair this test
  // with __glIsNegativeBits for the lower end.
  return (GLint)__glFloatBits(value) > (GLint)__glFloatBits(limit);
}

// Works from light->position as the client last gave it, in object coordinates, and from the
// modelview matrix on top at this call. The GL_POSITION case does not run it again, so a later
// position leaves the stored direction as it is.
static void setSpotDirection(GlContext *gc, GLint index, const GLfloat d[3]) {
  LightSource *light = &gc->lightingState.lightSources[index];
  light->spotDirection[0] = d[0];
  light->spotDirection[1] = d[1];
  light->spotDirection[2] = d[2];
  light->spotDirection[3] = 1.0f;

  // The direction is a plane through the light position; planes go to eye space with the inverse
  // transpose of the modelview matrix.
  const GLfloat *p = light->position;
  GLfloat plane[4] = {d[0], d[1], d[2], 0.0f};
  // Masking off the sign makes w = -0.0 count as zero too. With w zero there is no finite point to
  // put the plane through and the division is skipped, leaving plane[3] at 0. Otherwise, position
  // (0, 0, 5, 1) with direction (0, 0, -1) gives plane[3] = 5, and the plane -z + 5 = 0 holds at z
  // = 5.
  if ((__glFloatBits(p[3]) & 0x7FFFFFFFu) != 0) {
    plane[3] = -(p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / p[3];
  }
  GlMatrixStackEntry *top = gc->transform.modelviewStack.top;
  // The inverse is brought up to date only on demand, so this must come before the transform
  // below, which would otherwise use the inverse of an earlier matrix.
  if (top->inverseStale) gc->procs.updateInverse(gc, top);
  top->inverseTranspose.xform4(light->spotDirection, plane, &top->inverseTranspose);
  // The derived records may not exist yet. Where they do, the unit-length copy is refreshed here,
  // while light->spotDirection keeps the transformed length.
  if (gc->lights.lightDerived) {
    gc->procs.normalize(gc->lights.lightDerived[index].spotDirection, light->spotDirection);
  }
}

// Values are given either as floats or as integers (the other pointer is null).
static void lightv(GlContext *gc, GLenum lightName, GLenum pname, const GLfloat *fv, const GLint *iv) {
  if (__glInsideBegin(gc)) return;
  GLint index = (GLint)(lightName - GL_LIGHT0);
  if (lightName < GL_LIGHT0 || index >= gc->limits.maxLights) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  LightSource *light = &gc->lightingState.lightSources[index];
  // First parameter for the single-valued names. Integers are converted by value, not mapped to a
  // unit range: 45 becomes 45.0.
  GLfloat value = fv ? fv[0] : (GLfloat)iv[0];
  switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR: {
      GLfloat *dst = pname == GL_AMBIENT ? light->ambient
                     : pname == GL_DIFFUSE ? light->diffuse
                                           : light->specular;
      if (fv) {
        __glScaleColor(gc, dst, fv);
      } else {
        __glScaleIntColor(gc, dst, iv);
      }
      break;
    }
    case GL_POSITION: {
      for (int i = 0; i < 4; i++) light->position[i] = fv ? fv[i] : (GLfloat)iv[i];
      const GlMatrix *mv = &gc->transform.modelviewStack.top->matrix;
      // The eye position is fixed with the modelview matrix current at this call, so later matrix
      // changes do not move the light. The untransformed position is kept as well because
      // setSpotDirection needs it.
      mv->xform4(light->eyePosition, light->position, mv);
      break;
    }
    case GL_SPOT_DIRECTION: {
      GLfloat d[3];
      for (int i = 0; i < 3; i++) d[i] = fv ? fv[i] : (GLfloat)iv[i];
      setSpotDirection(gc, index, d);
      break;
    }
    case GL_SPOT_EXPONENT:
      // The accepted range is 0 to 128 with both ends included. -0.0 passes, and NaNs of either
      // sign fail: negative ones in the first test, positive ones in the second. Integers are
      // compared before any conversion.
      if (fv ? (__glIsNegativeBits(value) || aboveBits(value, 128.0f)) : (iv[0] < 0 || iv[0] > 128)) {
        __glSetError(GL_INVALID_VALUE);
        return;
      }
      light->spotExponent = value;
      break;
    case GL_SPOT_CUTOFF: {
      // 180 is the one value accepted outside 0 to 90, so it is tested apart from the range: 90
      // and 180 are stored, 91 and 179 are errors.
      bool noSpot = fv ? value == 180.0f : iv[0] == 180;
      bool bad = fv ? (__glIsNegativeBits(value) || aboveBits(value, 90.0f)) : (iv[0] < 0 || iv[0] > 90);
      if (!noSpot && bad) {
        __glSetError(GL_INVALID_VALUE);
        return;
      }
      light->spotCutoff = value;
      break;
    }
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
      // Attenuation factors have a lower bound only; -0.0 passes.
      if (fv ? __glIsNegativeBits(value) : iv[0] < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
      }
      if (pname == GL_CONSTANT_ATTENUATION) {
        light->constantAttenuation = value;
      } else if (pname == GL_LINEAR_ATTENUATION) {
        light->linearAttenuation = value;
      } else {
        light->quadraticAttenuation = value;
      }
      break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  // Reached only when a value was stored. The error paths return earlier and leave both the light
  // and the dirty mask untouched.
  __glMarkDirty(gc, DIRTY_LIGHTING);
}

// Relies on the exponent, cutoff and three attenuation names having consecutive values in the GL
// headers, with GL_POSITION and GL_SPOT_DIRECTION just below them.
static bool isScalarLightName(GLenum pname) {
  return pname >= GL_SPOT_EXPONENT && pname <= GL_QUADRATIC_ATTENUATION;
}

extern "C" void APIENTRY glLightfv(GLenum light, GLenum pname, const GLfloat *params) {
  __GL_SETUP_NT();
  lightv(gc, light, pname, params, nullptr);
}

extern "C" void APIENTRY glLightiv(GLenum light, GLenum pname, const GLint *params) {
  __GL_SETUP_NT();
  lightv(gc, light, pname, nullptr, params);
}

extern "C" void APIENTRY glLightf(GLenum light, GLenum pname, GLfloat param) {
  // lightv reads three or four elements for the colour, position and direction names, but &param
  // supplies one, so those names must be stopped here.
  if (!isScalarLightName(pname)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  glLightfv(light, pname, &param);
}

extern "C" void APIENTRY glLighti(GLenum light, GLenum pname, GLint param) {
  if (!isScalarLightName(pname)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  glLightiv(light, pname, &param);
}

// Takes its values like lightv: one of fv and iv is null, and the other decides the conversion.
static void lightModelv(GlContext *gc, GLenum pname, const GLfloat *fv, const GLint *iv) {
  if (__glInsideBegin(gc)) return;
  GlLightModelState &model = gc->lightingState.lightModel;
  // A float flag is set by any value but a zero of either sign.
  bool flag = fv ? (__glFloatBits(fv[0]) & 0x7FFFFFFFu) != 0 : iv[0] != 0;
  switch (pname) {
    case GL_LIGHT_MODEL_LOCAL_VIEWER:
      model.localViewer = flag ? 1 : 0;
      break;
    case GL_LIGHT_MODEL_TWO_SIDE:
      model.twoSide = flag ? 1 : 0;
      break;
    case GL_LIGHT_MODEL_AMBIENT:
      if (fv) {
        __glScaleColor(gc, model.lightModelAmbient, fv);
      } else {
        __glScaleIntColor(gc, model.lightModelAmbient, iv);
      }
      break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  __glMarkDirty(gc, DIRTY_LIGHTING);
}

// GL_LIGHT_MODEL_AMBIENT is left out because it reads four values, which the single-value entry
// points cannot supply.
static bool isScalarLightModelName(GLenum pname) {
  return pname == GL_LIGHT_MODEL_LOCAL_VIEWER || pname == GL_LIGHT_MODEL_TWO_SIDE;
}

extern "C" void APIENTRY glLightModelfv(GLenum pname, const GLfloat *params) {
  __GL_SETUP_NT();
  lightModelv(gc, pname, params, nullptr);
}

extern "C" void APIENTRY glLightModeliv(GLenum pname, const GLint *params) {
  __GL_SETUP_NT();
  lightModelv(gc, pname, nullptr, params);
}

extern "C" void APIENTRY glLightModelf(GLenum pname, GLfloat param) {
  if (!isScalarLightModelName(pname)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  glLightModelfv(pname, &param);
}

extern "C" void APIENTRY glLightModeli(GLenum pname, GLint param) {
  if (!isScalarLightModelName(pname)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  glLightModeliv(pname, &param);
}

// Argument checks of glMaterial: face, then pname, then the shininess range. The list compiler
// runs the same check, so a list refuses exactly what the immediate command refuses.
GLenum __glCheckMaterialArgs(GLenum face, GLenum pname, GLfloat first) {
  if (face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) return GL_INVALID_ENUM;
  switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE:
    case GL_COLOR_INDEXES:
    case GL_INDEX_SHIFT:
    case GL_INDEX_OFFSET:
      return GL_NO_ERROR;
    case GL_SHININESS:
      // The only name for which first matters: -0.0 and 128 are accepted, 128.5 and NaNs give
      // GL_INVALID_VALUE.
      return __glIsNegativeBits(first) || aboveBits(first, 128.0f) ? GL_INVALID_VALUE : GL_NO_ERROR;
    default:
      return GL_INVALID_ENUM;
  }
}

// Stores pname into one face's material and returns its change mask. Integer colours are mapped
// onto [-1, 1] unscaled; the emission goes through the scaled conversion like every stored
// colour that drawing consumes directly.
static GLuint storeMaterial(GlContext *gc, Material *m, GLenum pname, const GLfloat *fv, const GLint *iv) {
  GLfloat colour[4];
  // Converts the unscaled colours once, so that GL_AMBIENT_AND_DIFFUSE can copy the same result
  // twice. For the other names colour stays unset, and the second switch does not read it for
  // them.
  switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_AMBIENT_AND_DIFFUSE:
      for (int i = 0; i < 4; i++) colour[i] = fv ? fv[i] : intToUnit(gc, iv[i]);
      break;
    default:
      break;
  }
  switch (pname) {
    case GL_AMBIENT:
      memcpy(m->ambient, colour, sizeof colour);
      return MATERIAL_AMBIENT;
    case GL_DIFFUSE:
      memcpy(m->diffuse, colour, sizeof colour);
      return MATERIAL_DIFFUSE;
    case GL_SPECULAR:
      memcpy(m->specular, colour, sizeof colour);
      return MATERIAL_SPECULAR;
    case GL_AMBIENT_AND_DIFFUSE:
      memcpy(m->ambient, colour, sizeof colour);
      memcpy(m->diffuse, colour, sizeof colour);
      return MATERIAL_AMBIENT | MATERIAL_DIFFUSE;
    case GL_EMISSION:
      if (fv) {
        __glScaleColor(gc, m->emission, fv);
      } else {
        __glScaleIntColor(gc, m->emission, iv);
      }
      return MATERIAL_EMISSION;
    case GL_SHININESS:
      m->shininess = fv ? fv[0] : (GLfloat)iv[0];
      return MATERIAL_SHININESS;
    case GL_COLOR_INDEXES:
      // Colour indexes are plain numbers, so integers are converted by value, without the mapping
      // used for colours.
      m->ambientIndex = fv ? fv[0] : (GLfloat)iv[0];
      m->diffuseIndex = fv ? fv[1] : (GLfloat)iv[1];
      m->specularIndex = fv ? fv[2] : (GLfloat)iv[2];
      return MATERIAL_INDEXES;
    case GL_INDEX_SHIFT:
      m->indexShift = fv ? fv[0] : (GLfloat)iv[0];
      return MATERIAL_INDEXES;
    case GL_INDEX_OFFSET:
      m->indexOffset = fv ? fv[0] : (GLfloat)iv[0];
      return MATERIAL_INDEXES;
    default:
      // materialv has already refused unknown names through __glCheckMaterialArgs; an empty mask
      // would mean that nothing changed.
      return 0;
  }
}

// Legal between glBegin and glEnd; marks nothing dirty, the derived records are updated at once.
static void materialv(GlContext *gc, GLenum face, GLenum pname, const GLfloat *fv, const GLint *iv) {
  // Integers are converted first so that one float range check serves both forms. For names other
  // than GL_SHININESS the value passed is ignored.
  GLenum error = __glCheckMaterialArgs(face, pname, fv ? fv[0] : (GLfloat)iv[0]);
  if (error != GL_NO_ERROR) {
    __glSetError(error);
    return;
  }
  // Vertices already given in this primitive are completed with the old material.
  if (gc->beginMode == BEGIN_MODE_INSIDE && gc->vertices.finishNeeds != 0 && gc->procs.finishVertices) {
    gc->procs.finishVertices(gc);
  }
  // A face that is not named keeps an empty mask, so __glValidateMaterials is told of changes only
  // for the faces written. GL_FRONT_AND_BACK runs both stores before that single call.
  GLuint frontChanges = 0, backChanges = 0;
  if (face == GL_BACK || face == GL_FRONT_AND_BACK) {
    backChanges = storeMaterial(gc, &gc->lightingState.backMaterial, pname, fv, iv);
  }
  if (face == GL_FRONT || face == GL_FRONT_AND_BACK) {
    frontChanges = storeMaterial(gc, &gc->lightingState.frontMaterial, pname, fv, iv);
  }
  __glValidateMaterials(gc, frontChanges, backChanges);
  // While colour material is enabled, the tracked parameters follow the current colour. Applying
  // it after the store lets the colour prevail over a value just given for a tracked parameter.
  if ((gc->enables.enableFlags & ENABLE_COLOR_MATERIAL) && gc->procs.applyColor) {
    gc->procs.applyColor(gc);
  }
}

extern "C" void APIENTRY glMaterialfv(GLenum face, GLenum pname, const GLfloat *params) {
  __GL_SETUP_NT();
  materialv(gc, face, pname, params, nullptr);
}

extern "C" void APIENTRY glMaterialiv(GLenum face, GLenum pname, const GLint *params) {
  __GL_SETUP_NT();
  materialv(gc, face, pname, nullptr, params);
}

extern "C" void APIENTRY glMaterialf(GLenum face, GLenum pname, GLfloat param) {
  if (pname != GL_SHININESS) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  glMaterialfv(face, pname, &param);
}

extern "C" void APIENTRY glMateriali(GLenum face, GLenum pname, GLint param) {
  // These are the names for which storeMaterial reads a single value; the others would read past
  // param.
  if (pname != GL_SHININESS && pname != GL_INDEX_SHIFT && pname != GL_INDEX_OFFSET) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  glMaterialiv(face, pname, &param);
}

extern "C" void APIENTRY glColorMaterial(GLenum face, GLenum mode) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // Only colour parameters can track the current colour, so shininess and the index names are
  // refused. Face and mode are both checked before either is stored, so an error leaves the
  // previous pair intact.
  switch (mode) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE:
      break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  gc->lightingState.colorMaterialFace = face;
  gc->lightingState.colorMaterialParameter = mode;
  // With colour material disabled the pair is only recorded. When enabled, the procedures are
  // picked before the colour is applied, so that the current colour goes to the new face and
  // parameter at once; nothing is marked dirty.
  if (gc->enables.enableFlags & ENABLE_COLOR_MATERIAL) {
    if (gc->procs.pickColorMaterialProcs) gc->procs.pickColorMaterialProcs(gc);
    if (gc->procs.applyColor) gc->procs.applyColor(gc);
  }
}
