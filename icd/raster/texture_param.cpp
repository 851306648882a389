// glTexParameter, glTexEnv and glTexGen: argument checks and the stored forms. Each vector entry
// point hands its values to one setter as floats or as integers; the setter converts enums,
// colours and priorities by the rules of the form it was given.
#include "frame/glapi.h"
#include "frame/state_util.h"
#include "frame/validate.h"

namespace {

// The values of one call: exactly one of the two pointers is set.
struct Values {
  // Borrowed from the caller and read only during the call. How many values may be read depends on
  // the pname: four for colours and planes, one otherwise.
  const GLfloat *f;
  const GLint *i;
};

// Reads only the first value, so it suits the scalar forms as well. A float enum is truncated:
// 9729.0 becomes 9729, which is GL_LINEAR.
GLenum enumOf(const Values &v) { return v.f ? (GLenum)__glTruncToInt(v.f[0]) : (GLenum)v.i[0]; }

// Colours and priorities: floats as given, integers mapped onto [-1, 1]; both clamped to [0, 1].
void unitColor(GlContext *gc, const Values &v, GLfloat out[4]) {
  if (v.f) {
    __glClampColor(gc, out, v.f);
  } else {
    __glScaleIntColorClamp(gc, out, v.i);
  }
}

// The integer scaling works on a whole colour, while a priority is a single value, so it is padded
// to four first; passing v.i directly would read past a scalar argument. INT_MAX gives 1, and
// negative values end at 0.
GLfloat unitValue(GlContext *gc, const Values &v) {
  if (v.f) return __glClampf(v.f[0], 0.0f, 1.0f);
  const GLint four[4] = {v.i[0], 0, 0, 0};
  GLfloat out[4];
  __glScaleIntColorClamp(gc, out, four);
  return out[0];
}

bool isWrap(GLenum e) { return e == GL_CLAMP || e == GL_REPEAT; }
bool isMinFilter(GLenum e) {
  return e == GL_NEAREST || e == GL_LINEAR || e == GL_NEAREST_MIPMAP_NEAREST || e == GL_LINEAR_MIPMAP_NEAREST ||
         e == GL_NEAREST_MIPMAP_LINEAR || e == GL_LINEAR_MIPMAP_LINEAR;
}
bool isMagFilter(GLenum e) { return e == GL_NEAREST || e == GL_LINEAR; }

// Each case validates its value before storing it, so a refused call leaves the object as it was.
// Proxy targets are not accepted here.
void texParameter(GLenum target, GLenum pname, const Values &v) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  if (target != GL_TEXTURE_1D && target != GL_TEXTURE_2D) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const GLint unit = (GLint)gc->current.currentTexUnit;
  TextureObject *tex = __glLookupBoundTexture(gc, unit, target);
  if (tex->refcount > 2) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  switch (pname) {
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T: {
      const GLenum e = enumOf(v);
      if (!isWrap(e)) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      (pname == GL_TEXTURE_WRAP_S ? tex->wrapS : tex->wrapT) = e;
      break;
    }
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_MAG_FILTER: {
      const GLenum e = enumOf(v);
      // The four mipmap filters are valid only for minification; magnification takes GL_NEAREST or
      // GL_LINEAR.
      if (pname == GL_TEXTURE_MIN_FILTER ? !isMinFilter(e) : !isMagFilter(e)) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      (pname == GL_TEXTURE_MIN_FILTER ? tex->minFilter : tex->magFilter) = e;
      break;
    }
    case GL_TEXTURE_BORDER_COLOR: unitColor(gc, v, tex->borderColor); break;
    case GL_TEXTURE_PRIORITY:
      // The object takes it when it is unbound.
      __glLookupTextureTargetState(gc, unit, target)->priority = unitValue(gc, v);
      break;
    default: __glSetError(GL_INVALID_ENUM); return;
  }
  // Reached only when a value was stored, since each refusal above returns first. Both marks are
  // needed: one on the object, one on the context.
  tex->changed = 1;
  __glMarkDirty(gc, DIRTY_GENERAL);
}

// GL_TEXTURE_BORDER_COLOR is missing because it takes four values, and a scalar entry point has
// only one to point at.
bool isScalarParameter(GLenum pname) {
  return pname == GL_TEXTURE_WRAP_S || pname == GL_TEXTURE_WRAP_T || pname == GL_TEXTURE_MIN_FILTER ||
         pname == GL_TEXTURE_MAG_FILTER || pname == GL_TEXTURE_PRIORITY;
}

void texEnv(GLenum target, GLenum pname, const Values &v) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  // The lower bound is tested first because the subtraction is unsigned. The distance from
  // GL_TEXTURE_ENV is then the index of the environment within the unit, and it must stay below
  // the unit's count.
  if (target < GL_TEXTURE_ENV || target - GL_TEXTURE_ENV >= (GLuint)gc->limits.textureEnvsPerUnit) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  TextureEnvironment *env = &gc->texture.units[gc->current.currentTexUnit].env[target - GL_TEXTURE_ENV];
  switch (pname) {
    case GL_TEXTURE_ENV_MODE: {
      const GLenum e = enumOf(v);
      // GL_ADD is taken only from the integer forms.
      if (e != GL_MODULATE && e != GL_DECAL && e != GL_BLEND && e != GL_REPLACE && (v.f || e != GL_ADD)) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      env->mode = e;
      break;
    }
    case GL_TEXTURE_ENV_COLOR: {
      GLfloat c[4];
      unitColor(gc, v, c);
      const BufferObject &front = gc->buffers.frontBuffer;
      // The colour is stored already multiplied by the front buffer's component scales, not as the
      // application gave it. With a redScale of 255, for example, a red of 0.5 is kept as 127.5.
      env->color[0] = c[0] * front.redScale;
      env->color[1] = c[1] * front.greenScale;
      env->color[2] = c[2] * front.blueScale;
      env->color[3] = c[3] * front.alphaScale;
      break;
    }
    default: __glSetError(GL_INVALID_ENUM); return;
  }
  __glMarkDirty(gc, DIRTY_TEXTURE);
}

void texGen(GLenum coord, GLenum pname, const Values &v) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  // A coord below GL_S wraps to a huge unsigned value, so the single test against 3 refuses both
  // sides of GL_S to GL_Q.
  const GLuint index = coord - GL_S;
  if (index > 3) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  TexGenCoordState *g = &gc->texture.units[0].texGen[index];
  GLfloat plane[4];
  // Four values are read only for the planes. For the mode, v may point at a single scalar
  // argument, and reading four would run past it.
  if (pname == GL_OBJECT_PLANE || pname == GL_EYE_PLANE) {
    for (int k = 0; k < 4; k++) plane[k] = v.f ? v.f[k] : (GLfloat)v.i[k];
  }
  switch (pname) {
    case GL_TEXTURE_GEN_MODE: {
      const GLenum e = enumOf(v);
      // Sphere mapping is accepted for S and T only; asking for it on R or Q gives
      // GL_INVALID_ENUM.
      const bool sphere = e == GL_SPHERE_MAP && (coord == GL_S || coord == GL_T);
      if (e != GL_EYE_LINEAR && e != GL_OBJECT_LINEAR && !sphere) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      g->mode = e;
      break;
    }
    case GL_OBJECT_PLANE: memcpy(g->objectPlane, plane, sizeof(plane)); break;
    case GL_EYE_PLANE: {
      GlMatrixStackEntry *mv = gc->transform.modelviewStack.top;
      // The inverse is brought up to date only when needed, and this has to happen before the next
      // line uses its transpose.
      if (mv->inverseStale) gc->procs.updateInverse(gc, mv);
      // The eye plane is stored transformed by the modelview matrix in force at this call, so
      // later changes of that matrix do not alter it. The object plane above is stored as given.
      mv->inverseTranspose.xform4(g->eyePlane, plane, &mv->inverseTranspose);
      break;
    }
    default: __glSetError(GL_INVALID_ENUM); return;
  }
  __glMarkDirty(gc, DIRTY_GENERAL);
}

// The scalar forms take only the pnames of one value; the check comes before the glBegin test.
bool refusedScalar(bool accepted) {
  if (!accepted) __glSetError(GL_INVALID_ENUM);
  return !accepted;
}

}  // namespace

extern "C" {

// The vector forms pass the pointer on without checking the pname; the setter refuses unknown
// names before it reads through it.
void APIENTRY glTexParameterfv(GLenum target, GLenum pname, const GLfloat *params) {
  texParameter(target, pname, Values{params, nullptr});
}
void APIENTRY glTexParameteriv(GLenum target, GLenum pname, const GLint *params) {
  texParameter(target, pname, Values{nullptr, params});
}
// Pointing at the parameter is sound because the setter uses it only until it returns.
void APIENTRY glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
  if (refusedScalar(isScalarParameter(pname))) return;
  texParameter(target, pname, Values{&param, nullptr});
}
void APIENTRY glTexParameteri(GLenum target, GLenum pname, GLint param) {
  if (refusedScalar(isScalarParameter(pname))) return;
  texParameter(target, pname, Values{nullptr, &param});
}

void APIENTRY glTexEnvfv(GLenum target, GLenum pname, const GLfloat *params) {
  texEnv(target, pname, Values{params, nullptr});
}
void APIENTRY glTexEnviv(GLenum target, GLenum pname, const GLint *params) {
  texEnv(target, pname, Values{nullptr, params});
}
// Values carries a float here, so GL_ADD is refused in this form, while glTexEnvi accepts it.
void APIENTRY glTexEnvf(GLenum target, GLenum pname, GLfloat param) {
  if (refusedScalar(pname == GL_TEXTURE_ENV_MODE)) return;
  texEnv(target, pname, Values{&param, nullptr});
}
void APIENTRY glTexEnvi(GLenum target, GLenum pname, GLint param) {
  if (refusedScalar(pname == GL_TEXTURE_ENV_MODE)) return;
  texEnv(target, pname, Values{nullptr, &param});
}

void APIENTRY glTexGenfv(GLenum coord, GLenum pname, const GLfloat *params) {
  texGen(coord, pname, Values{params, nullptr});
}
void APIENTRY glTexGeniv(GLenum coord, GLenum pname, const GLint *params) {
  texGen(coord, pname, Values{nullptr, params});
}
void APIENTRY glTexGendv(GLenum coord, GLenum pname, const GLdouble *params) {
  // Planes take four values, the mode one; other pnames are refused without reading any.
  const GLint n = pname == GL_TEXTURE_GEN_MODE ? 1 : (pname == GL_OBJECT_PLANE || pname == GL_EYE_PLANE) ? 4 : 0;
  // The setter knows only floats and integers, so the doubles are narrowed into a local copy that
  // lives until texGen returns.
  GLfloat f[4] = {0, 0, 0, 0};
  for (GLint k = 0; k < n; k++) f[k] = (GLfloat)params[k];
  texGen(coord, pname, Values{f, nullptr});
}
void APIENTRY glTexGenf(GLenum coord, GLenum pname, GLfloat param) {
  if (refusedScalar(pname == GL_TEXTURE_GEN_MODE)) return;
  texGen(coord, pname, Values{&param, nullptr});
}
// Leaves the pname check to glTexGenf. Narrowing does no harm to a mode, since enum values of this
// size are exact in a float.
void APIENTRY glTexGend(GLenum coord, GLenum pname, GLdouble param) { glTexGenf(coord, pname, (GLfloat)param); }
void APIENTRY glTexGeni(GLenum coord, GLenum pname, GLint param) {
  if (refusedScalar(pname == GL_TEXTURE_GEN_MODE)) return;
  texGen(coord, pname, Values{nullptr, &param});
}

}  // extern "C"
