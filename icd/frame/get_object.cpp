// Queries of the indexed state records: clip planes, lights, materials, the texture environment,
// texture-coordinate generation, texture parameters and levels, and the pixel maps. They convert
// with the rules of the glGet family: colours kept in buffer scale are unscaled, other floats
// round to the nearest integer.
#include <math.h>

#include <type_traits>

#include "frame/get.h"
#include "frame/glapi.h"
#include "frame/state_util.h"

extern "C" void APIENTRY glGetClipPlane(GLenum plane, GLdouble *equation) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  GLuint index = plane - GL_CLIP_PLANE0;
  if (index >= (GLuint)gc->limits.maxClipPlanes) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const GLfloat *p = gc->transform.eyeClipPlanes[index];
  for (int k = 0; k < 4; k++) equation[k] = p[k];
}

// --- Lights, materials, texture environment and coordinate generation ---------------------------

// Values of one pname of an indexed record: a colour (unscaled first when kept in buffer scale) or
// plain floats, enums among them (every enum is exact as a float).
struct ObjectValues {
  GLint count;
  GLfloat floats[4];
  bool color;   // four colour components: integers span the whole integer range
  bool scaled;  // kept multiplied by the colour scales
};

static void Set(ObjectValues *v, const GLfloat *src, GLint n, bool color, bool scaled) {
  v->count = n;
  v->color = color;
  v->scaled = scaled;
  for (GLint k = 0; k < n; k++) v->floats[k] = src[k];
}

static void SetEnum(ObjectValues *v, GLenum e) {
  const GLfloat f = (GLfloat)e;
  Set(v, &f, 1, false, false);
}

template <typename T>
static void WriteValues(GlContext *gc, const ObjectValues &v, T *params) {
  if constexpr (std::is_floating_point_v<T>) {
    if (v.scaled) {
      GLfloat unscaled[4];
      __glUnscaleColor(gc, unscaled, v.floats);
      for (GLint k = 0; k < 4; k++) params[k] = (T)unscaled[k];
      return;
    }
    for (GLint k = 0; k < v.count; k++) params[k] = (T)v.floats[k];
  } else {
    if (v.scaled) {
      __glUnscaleColorInt(gc, params, v.floats);
      return;
    }
    for (GLint k = 0; k < v.count; k++)
      params[k] = v.color ? __glNormalizedToInt(gc, v.floats[k]) : __glFloatToNearestInt(v.floats[k]);
  }
}

// The frame of every query here: the record that `which` selects (null after its lookup recorded
// GL_INVALID_ENUM), the values of pname in it, then the caller's type.
template <typename Record, typename T>
static void GetRecordValues(GLenum which, GLenum pname, T *params,
                            const Record *(*lookup)(GlContext *gc, GLenum which),
                            bool (*gather)(GlContext *gc, const Record *r, GLenum pname,
                                           ObjectValues *v)) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  const Record *r = lookup(gc, which);
  if (!r) return;
  ObjectValues v;
  if (!gather(gc, r, pname, &v)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  WriteValues(gc, v, params);
}

static const LightSource *LightFor(GlContext *gc, GLenum light) {
  GLuint index = light - GL_LIGHT0;
  if (index >= (GLuint)gc->limits.maxLights) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  return &gc->lightingState.lightSources[index];
}

static bool GatherLight(GlContext *, const LightSource *s, GLenum pname, ObjectValues *v) {
  switch (pname) {
    case GL_AMBIENT: Set(v, s->ambient, 4, true, true); return true;
    case GL_DIFFUSE: Set(v, s->diffuse, 4, true, true); return true;
    case GL_SPECULAR: Set(v, s->specular, 4, true, true); return true;
    case GL_POSITION: Set(v, s->eyePosition, 4, false, false); return true;
    case GL_SPOT_DIRECTION: Set(v, s->spotDirection, 3, false, false); return true;
    case GL_SPOT_EXPONENT: Set(v, &s->spotExponent, 1, false, false); return true;
    case GL_SPOT_CUTOFF: Set(v, &s->spotCutoff, 1, false, false); return true;
    case GL_CONSTANT_ATTENUATION: Set(v, &s->constantAttenuation, 1, false, false); return true;
    case GL_LINEAR_ATTENUATION: Set(v, &s->linearAttenuation, 1, false, false); return true;
    case GL_QUADRATIC_ATTENUATION: Set(v, &s->quadraticAttenuation, 1, false, false); return true;
    default: return false;
  }
}

extern "C" void APIENTRY glGetLightfv(GLenum light, GLenum pname, GLfloat *params) {
  GetRecordValues(light, pname, params, LightFor, GatherLight);
}
extern "C" void APIENTRY glGetLightiv(GLenum light, GLenum pname, GLint *params) {
  GetRecordValues(light, pname, params, LightFor, GatherLight);
}

static const Material *MaterialFor(GlContext *gc, GLenum face) {
  if (face == GL_FRONT) return &gc->lightingState.frontMaterial;
  if (face == GL_BACK) return &gc->lightingState.backMaterial;
  __glSetError(GL_INVALID_ENUM);  // GL_FRONT_AND_BACK names two records
  return nullptr;
}

static bool GatherMaterial(GlContext *, const Material *m, GLenum pname, ObjectValues *v) {
  switch (pname) {
    case GL_AMBIENT: Set(v, m->ambient, 4, true, false); return true;
    case GL_DIFFUSE: Set(v, m->diffuse, 4, true, false); return true;
    case GL_SPECULAR: Set(v, m->specular, 4, true, false); return true;
    case GL_EMISSION: Set(v, m->emission, 4, true, true); return true;
    case GL_SHININESS: Set(v, &m->shininess, 1, false, false); return true;
    case GL_COLOR_INDEXES: {
      const GLfloat indexes[3] = {m->ambientIndex, m->diffuseIndex, m->specularIndex};
      Set(v, indexes, 3, false, false);
      return true;
    }
    case GL_INDEX_SHIFT: Set(v, &m->indexShift, 1, false, false); return true;
    case GL_INDEX_OFFSET: Set(v, &m->indexOffset, 1, false, false); return true;
    default: return false;
  }
}

extern "C" void APIENTRY glGetMaterialfv(GLenum face, GLenum pname, GLfloat *params) {
  GetRecordValues(face, pname, params, MaterialFor, GatherMaterial);
}
extern "C" void APIENTRY glGetMaterialiv(GLenum face, GLenum pname, GLint *params) {
  GetRecordValues(face, pname, params, MaterialFor, GatherMaterial);
}

static const TextureEnvironment *EnvironmentFor(GlContext *gc, GLenum target) {
  if (target != GL_TEXTURE_ENV) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  return gc->texture.units[gc->current.currentTexUnit].env;
}

static bool GatherEnvironment(GlContext *gc, const TextureEnvironment *env, GLenum pname,
                              ObjectValues *v) {
  switch (pname) {
    case GL_TEXTURE_ENV_MODE: SetEnum(v, env->mode); return true;
    case GL_TEXTURE_ENV_COLOR: {
      // The colour is kept in the front buffer's component range; bring it to the colour scales
      // first so that the common unscaling gives the value as set.
      const BufferObject &front = gc->buffers.frontBuffer;
      const GlLimits &l = gc->limits;
      const GLfloat toScale[4] = {front.redInvScale * l.redScale, front.greenInvScale * l.greenScale,
                                  front.blueInvScale * l.blueScale,
                                  front.alphaInvScale * l.alphaScale};
      GLfloat scaled[4];
      for (int k = 0; k < 4; k++) scaled[k] = env->color[k] * toScale[k];
      Set(v, scaled, 4, true, true);
      return true;
    }
    default: return false;
  }
}

extern "C" void APIENTRY glGetTexEnvfv(GLenum target, GLenum pname, GLfloat *params) {
  GetRecordValues(target, pname, params, EnvironmentFor, GatherEnvironment);
}
extern "C" void APIENTRY glGetTexEnviv(GLenum target, GLenum pname, GLint *params) {
  GetRecordValues(target, pname, params, EnvironmentFor, GatherEnvironment);
}

// Generation records belong to texture unit 0 only: the second unit's coordinates are never
// generated.
static const TexGenCoordState *GenerationFor(GlContext *gc, GLenum coord) {
  GLuint index = coord - GL_S;
  if (index > 3) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  return &gc->texture.units[0].texGen[index];
}

static bool GatherGeneration(GlContext *, const TexGenCoordState *g, GLenum pname,
                             ObjectValues *v) {
  switch (pname) {
    case GL_TEXTURE_GEN_MODE: SetEnum(v, g->mode); return true;
    case GL_OBJECT_PLANE: Set(v, g->objectPlane, 4, false, false); return true;
    case GL_EYE_PLANE: Set(v, g->eyePlane, 4, false, false); return true;
    default: return false;
  }
}

extern "C" void APIENTRY glGetTexGenfv(GLenum coord, GLenum pname, GLfloat *params) {
  GetRecordValues(coord, pname, params, GenerationFor, GatherGeneration);
}
extern "C" void APIENTRY glGetTexGendv(GLenum coord, GLenum pname, GLdouble *params) {
  GetRecordValues(coord, pname, params, GenerationFor, GatherGeneration);
}
extern "C" void APIENTRY glGetTexGeniv(GLenum coord, GLenum pname, GLint *params) {
  GetRecordValues(coord, pname, params, GenerationFor, GatherGeneration);
}

// --- Texture parameters and levels -------------------------------------------------------------

static const TextureObject *BoundTextureFor(GlContext *gc, GLenum target) {
  if (target != GL_TEXTURE_1D && target != GL_TEXTURE_2D) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  return __glLookupBoundTexture(gc, (GLint)gc->current.currentTexUnit, target);
}

// The priority of a bound object lives in the active unit's binding record until it is unbound.
static bool GatherTexParameter(GlContext *gc, const TextureObject *t, GLenum pname, ObjectValues *v) {
  switch (pname) {
    case GL_TEXTURE_WRAP_S: SetEnum(v, t->wrapS); return true;
    case GL_TEXTURE_WRAP_T: SetEnum(v, t->wrapT); return true;
    case GL_TEXTURE_MIN_FILTER: SetEnum(v, t->minFilter); return true;
    case GL_TEXTURE_MAG_FILTER: SetEnum(v, t->magFilter); return true;
    case GL_TEXTURE_BORDER_COLOR: Set(v, t->borderColor, 4, true, false); return true;
    case GL_TEXTURE_PRIORITY: {
      const TextureUnitState &unit = gc->texture.units[gc->current.currentTexUnit];
      Set(v, &unit.bindings[t->targetIndex].priority, 1, true, false);
      return true;
    }
    case GL_TEXTURE_RESIDENT: SetEnum(v, t->imageStored ? GL_TRUE : GL_FALSE); return true;
    default: return false;
  }
}

extern "C" void APIENTRY glGetTexParameterfv(GLenum target, GLenum pname, GLfloat *params) {
  GetRecordValues(target, pname, params, BoundTextureFor, GatherTexParameter);
}
extern "C" void APIENTRY glGetTexParameteriv(GLenum target, GLenum pname, GLint *params) {
  GetRecordValues(target, pname, params, BoundTextureFor, GatherTexParameter);
}

static bool GatherTexLevel(const TextureObject *t, const TextureLevel *l, GLenum pname, ObjectValues *v) {
  GLint value;
  switch (pname) {
    case GL_TEXTURE_WIDTH: value = l->width; break;
    // A 1D level stores the rows of its border above and below its one row of image.
    case GL_TEXTURE_HEIGHT: value = t->dimension == 1 ? l->height - 2 * l->border : l->height; break;
    case GL_TEXTURE_INTERNAL_FORMAT: value = (GLint)l->requestedFormat; break;
    case GL_TEXTURE_BORDER: value = l->border; break;
    case GL_TEXTURE_RED_SIZE: value = l->redSize; break;
    case GL_TEXTURE_GREEN_SIZE: value = l->greenSize; break;
    case GL_TEXTURE_BLUE_SIZE: value = l->blueSize; break;
    case GL_TEXTURE_ALPHA_SIZE: value = l->alphaSize; break;
    case GL_TEXTURE_LUMINANCE_SIZE: value = l->luminanceSize; break;
    case GL_TEXTURE_INTENSITY_SIZE: value = l->intensitySize; break;
    default: return false;
  }
  const GLfloat f = (GLfloat)value;
  Set(v, &f, 1, false, false);
  return true;
}

template <typename T> static void GetTexLevelValues(GLenum target, GLint level, GLenum pname, T *params) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  const TextureObject *tex = __glLookupBoundTexture(gc, (GLint)gc->current.currentTexUnit, target);
  if (!tex) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (level < 0 || level >= gc->limits.maxTextureLevels) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  ObjectValues v;
  if (!GatherTexLevel(tex, tex->levels[level], pname, &v)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  WriteValues(gc, v, params);
}

extern "C" void APIENTRY glGetTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat *params) {
  GetTexLevelValues(target, level, pname, params);
}
extern "C" void APIENTRY glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint *params) {
  GetTexLevelValues(target, level, pname, params);
}

// --- Pixel maps ---------------------------------------------------------------------------------

// The map, or null after recording GL_INVALID_ENUM (or GL_INVALID_OPERATION inside glBegin).
static const PixelMap *PixelMapFor(GlContext *gc, GLenum map, bool *integer) {
  if (__glInsideBegin(gc)) return nullptr;
  GLuint index = map - GL_PIXEL_MAP_I_TO_I;
  if (index >= PIXEL_MAP_COUNT) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  // The index-to-index and stencil-to-stencil maps hold integers, the others floats in [0, 1].
  *integer = map == GL_PIXEL_MAP_I_TO_I || map == GL_PIXEL_MAP_S_TO_S;
  return &gc->pixel.pixelMaps[index];
}

// A colour entry as an unsigned integer of the given full scale: entries are kept in [0, 1], so
// the integer forms scale them back the way the integer setters map integers onto [0, 1], and a
// value read back equals the value set.
static inline GLuint ColorEntryToUnsigned(GLfloat f, GLdouble fullScale) {
  GLdouble v = floor((GLdouble)f * fullScale + 0.5);
  if (!(v > 0.0)) return 0;  // negatives and NaN
  if (v >= fullScale) return (GLuint)fullScale;
  return (GLuint)v;
}

extern "C" void APIENTRY glGetPixelMapfv(GLenum map, GLfloat *values) {
  __GL_SETUP();
  bool integer;
  const PixelMap *m = PixelMapFor(gc, map, &integer);
  if (!m) return;
  for (GLint k = 0; k < m->size; k++) {
    values[k] = integer ? (GLfloat)((const GLint *)m->table)[k] : ((const GLfloat *)m->table)[k];
  }
}

extern "C" void APIENTRY glGetPixelMapuiv(GLenum map, GLuint *values) {
  __GL_SETUP();
  bool integer;
  const PixelMap *m = PixelMapFor(gc, map, &integer);
  if (!m) return;
  for (GLint k = 0; k < m->size; k++) {
    values[k] = integer ? ((const GLuint *)m->table)[k]
                        : ColorEntryToUnsigned(((const GLfloat *)m->table)[k], 4294967295.0);
  }
}

extern "C" void APIENTRY glGetPixelMapusv(GLenum map, GLushort *values) {
  __GL_SETUP();
  bool integer;
  const PixelMap *m = PixelMapFor(gc, map, &integer);
  if (!m) return;
  for (GLint k = 0; k < m->size; k++) {
    values[k] = integer ? (GLushort)((const GLuint *)m->table)[k]
                        : (GLushort)ColorEntryToUnsigned(((const GLfloat *)m->table)[k], 65535.0);
  }
}
