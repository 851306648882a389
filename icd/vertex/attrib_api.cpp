// Current-attribute entry points: colour, index, normal, texture coordinates, edge flag and the
// SGIS texture selection. They only store; a vertex takes what its state needs when it is entered.
#include <type_traits>

#include "frame/context.h"
#include "frame/glapi.h"
#include "vertex/light_pick.h"
#include "vertex/vertex_util.h"

// --- Component conversions ----------------------------------------------------------------------
// Signed integers map [min, max] onto [-1, 1] by (2c + 1) / (2^n - 1); unsigned ones map [0, max]
// onto [0, 1]. Every division is a multiplication by the context's stored factor.

static inline GLfloat Convert(GlContext *gc, GLubyte c) { return gc->ubyteToFloat[c]; }
static inline GLfloat Convert(GlContext *gc, GLbyte c) {
  return (GLfloat)(2 * c + 1) * gc->constants.ubyteInvScale;
}
static inline GLfloat Convert(GlContext *gc, GLushort c) {
  return (GLfloat)c * gc->constants.ushortInvScale;
}
static inline GLfloat Convert(GlContext *gc, GLshort c) {
  return (GLfloat)(2 * c + 1) * gc->constants.ushortInvScale;
}
static inline GLfloat Convert(GlContext *gc, GLuint c) {
  return (GLfloat)c * gc->constants.uintInvScale;
}
static inline GLfloat Convert(GlContext *gc, GLint c) {
  // 2c + 1 overflows 32 bits: form it in floating point.
  return (GLfloat)(2.0 * (GLdouble)c + 1.0) * gc->constants.uintInvScale;
}
static inline GLfloat Convert(GlContext *, GLfloat c) { return c; }
static inline GLfloat Convert(GlContext *, GLdouble c) { return (GLfloat)c; }

// --- Colour -------------------------------------------------------------------------------------

// The conversions and the scaling of unlit RGBA drawing (__glScaleCurrentColor) are x87
// arithmetic, which NT's x87 control word alone decides: so glColor, next to glVertex the most
// frequent call, leaves MXCSR alone. Colour material changes the material, under NT's modes.
template <typename T>
static inline void SetColor(T r, T g, T b, T a, bool hasAlpha) {
  const GlNtX87Mode ntModes{};
  __GL_SETUP();
  GLfloat *c = gc->current.currentColor;
  c[0] = Convert(gc, r);
  c[1] = Convert(gc, g);
  c[2] = Convert(gc, b);
  c[3] = hasAlpha ? Convert(gc, a) : 1.0f;
  const GlProc apply = gc->procs.applyColor;
  if (apply == __glScaleCurrentColor) {
    __glScaleCurrentColor(gc);
  } else if (apply != __glNopContext) {
    const GlNtModes allModes{};
    apply(gc);
  }
}

#define COLOR_FORMS(T, s)                                                              \
  extern "C" void APIENTRY glColor3##s(T r, T g, T b) { SetColor<T>(r, g, b, r, false); } \
  extern "C" void APIENTRY glColor3##s##v(const T *v) {                               \
    SetColor<T>(v[0], v[1], v[2], v[0], false);                                        \
  }                                                                                    \
  extern "C" void APIENTRY glColor4##s(T r, T g, T b, T a) { SetColor<T>(r, g, b, a, true); } \
  extern "C" void APIENTRY glColor4##s##v(const T *v) { SetColor<T>(v[0], v[1], v[2], v[3], true); }

COLOR_FORMS(GLbyte, b)
COLOR_FORMS(GLdouble, d)
COLOR_FORMS(GLfloat, f)
COLOR_FORMS(GLint, i)
COLOR_FORMS(GLshort, s)
COLOR_FORMS(GLubyte, ub)
COLOR_FORMS(GLuint, ui)
COLOR_FORMS(GLushort, us)

// --- Index --------------------------------------------------------------------------------------

// The index is kept as given: masking to the buffer's bits happens where it is drawn.
#define INDEX_FORMS(T, s)                                                 \
  extern "C" void APIENTRY glIndex##s(T c) {                            \
    __GL_SETUP_NT();                                                        \
    gc->current.currentIndex = (GLfloat)c;                               \
  }                                                                      \
  extern "C" void APIENTRY glIndex##s##v(const T *c) {                  \
    __GL_SETUP_NT();                                                        \
    gc->current.currentIndex = (GLfloat)c[0];                            \
  }

INDEX_FORMS(GLdouble, d)
INDEX_FORMS(GLfloat, f)
INDEX_FORMS(GLint, i)
INDEX_FORMS(GLshort, s)
INDEX_FORMS(GLubyte, ub)

// --- Normal -------------------------------------------------------------------------------------

template <typename T>
static inline void StoreNormal(GlContext *gc, T x, T y, T z) {
  GLfloat *n = gc->current.currentNormal;
  n[0] = Convert(gc, x);
  n[1] = Convert(gc, y);
  n[2] = Convert(gc, z);
}

// A float normal is stored as given; the others are scaled or rounded, under NT's modes.
template <typename T>
static inline void SetNormal(T x, T y, T z) {
  __GL_SETUP();
  if constexpr (std::is_same_v<T, GLfloat>) {
    StoreNormal(gc, x, y, z);
  } else {
    const GlNtModes ntModes{};
    StoreNormal(gc, x, y, z);
  }
}

#define NORMAL_FORMS(T, s)                                                         \
  extern "C" void APIENTRY glNormal3##s(T x, T y, T z) { SetNormal<T>(x, y, z); } \
  extern "C" void APIENTRY glNormal3##s##v(const T *v) { SetNormal<T>(v[0], v[1], v[2]); }

NORMAL_FORMS(GLbyte, b)
NORMAL_FORMS(GLdouble, d)
NORMAL_FORMS(GLfloat, f)
NORMAL_FORMS(GLint, i)
NORMAL_FORMS(GLshort, s)

// --- Texture coordinates ------------------------------------------------------------------------

// Missing t and r are 0, a missing q is 1. Integers are taken as coordinates, not scaled.
template <typename T>
static inline void StoreTexCoord(GLfloat *dst, int count, T s, T t, T r, T q) {
  dst[0] = (GLfloat)s;
  dst[1] = count >= 2 ? (GLfloat)t : 0.0f;
  dst[2] = count >= 3 ? (GLfloat)r : 0.0f;
  dst[3] = count >= 4 ? (GLfloat)q : 1.0f;
}

// Floats and shorts become the coordinates exactly; doubles and wide integers are rounded to
// floats, under NT's modes.
template <typename T>
static inline void SetTexCoord(int count, T s, T t, T r, T q) {
  __GL_SETUP();
  GLfloat *dst = gc->current.currentTexCoord[gc->current.currentTexCoordSet];
  if constexpr (std::is_same_v<T, GLfloat> || std::is_same_v<T, GLshort>) {
    StoreTexCoord(dst, count, s, t, r, q);
  } else {
    const GlNtModes ntModes{};
    StoreTexCoord(dst, count, s, t, r, q);
  }
}

// The target picks one of the four current sets; the context's set count is not consulted.
template <typename T>
static inline void SetMultiTexCoord(GLenum target, int count, T s, T t, T r, T q) {
  __GL_SETUP_NT();
  GLuint set = target - GL_TEXTURE0_SGIS;
  if (set >= CURRENT_TEX_COORD_SETS) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  StoreTexCoord(gc->current.currentTexCoord[set], count, s, t, r, q);
}

#define TEXCOORD_FORMS(T, s)                                                                   \
  extern "C" void APIENTRY glTexCoord1##s(T a) { SetTexCoord<T>(1, a, 0, 0, 0); }              \
  extern "C" void APIENTRY glTexCoord1##s##v(const T *v) { SetTexCoord<T>(1, v[0], 0, 0, 0); } \
  extern "C" void APIENTRY glTexCoord2##s(T a, T b) { SetTexCoord<T>(2, a, b, 0, 0); }         \
  extern "C" void APIENTRY glTexCoord2##s##v(const T *v) { SetTexCoord<T>(2, v[0], v[1], 0, 0); } \
  extern "C" void APIENTRY glTexCoord3##s(T a, T b, T c) { SetTexCoord<T>(3, a, b, c, 0); }    \
  extern "C" void APIENTRY glTexCoord3##s##v(const T *v) {                                     \
    SetTexCoord<T>(3, v[0], v[1], v[2], 0);                                                    \
  }                                                                                            \
  extern "C" void APIENTRY glTexCoord4##s(T a, T b, T c, T d) { SetTexCoord<T>(4, a, b, c, d); } \
  extern "C" void APIENTRY glTexCoord4##s##v(const T *v) {                                     \
    SetTexCoord<T>(4, v[0], v[1], v[2], v[3]);                                                 \
  }                                                                                            \
  extern "C" void APIENTRY glMultiTexCoord1##s##SGIS(GLenum target, T a) {                     \
    SetMultiTexCoord<T>(target, 1, a, 0, 0, 0);                                                \
  }                                                                                            \
  extern "C" void APIENTRY glMultiTexCoord1##s##vSGIS(GLenum target, const T *v) {             \
    SetMultiTexCoord<T>(target, 1, v[0], 0, 0, 0);                                             \
  }                                                                                            \
  extern "C" void APIENTRY glMultiTexCoord2##s##SGIS(GLenum target, T a, T b) {                \
    SetMultiTexCoord<T>(target, 2, a, b, 0, 0);                                                \
  }                                                                                            \
  extern "C" void APIENTRY glMultiTexCoord2##s##vSGIS(GLenum target, const T *v) {             \
    SetMultiTexCoord<T>(target, 2, v[0], v[1], 0, 0);                                          \
  }                                                                                            \
  extern "C" void APIENTRY glMultiTexCoord3##s##SGIS(GLenum target, T a, T b, T c) {           \
    SetMultiTexCoord<T>(target, 3, a, b, c, 0);                                                \
  }                                                                                            \
  extern "C" void APIENTRY glMultiTexCoord3##s##vSGIS(GLenum target, const T *v) {             \
    SetMultiTexCoord<T>(target, 3, v[0], v[1], v[2], 0);                                       \
  }                                                                                            \
  extern "C" void APIENTRY glMultiTexCoord4##s##SGIS(GLenum target, T a, T b, T c, T d) {      \
    SetMultiTexCoord<T>(target, 4, a, b, c, d);                                                \
  }                                                                                            \
  extern "C" void APIENTRY glMultiTexCoord4##s##vSGIS(GLenum target, const T *v) {             \
    SetMultiTexCoord<T>(target, 4, v[0], v[1], v[2], v[3]);                                    \
  }

TEXCOORD_FORMS(GLdouble, d)
TEXCOORD_FORMS(GLfloat, f)
TEXCOORD_FORMS(GLint, i)
TEXCOORD_FORMS(GLshort, s)

// --- Edge flag ----------------------------------------------------------------------------------

extern "C" void APIENTRY glEdgeFlag(GLboolean flag) {
  __GL_SETUP();
  gc->current.currentEdgeFlag = flag;
}

extern "C" void APIENTRY glEdgeFlagv(const GLboolean *flag) {
  __GL_SETUP();
  gc->current.currentEdgeFlag = flag[0];
}

// --- Texture unit and coordinate-set selection --------------------------------------------------

// Index of target below limit, or -1 with the error recorded.
static GLint SelectIndex(GlContext *gc, GLenum target, GLint limit) {
  if (__glInsideBegin(gc)) return -1;
  GLuint index = target - GL_TEXTURE0_SGIS;
  if (index >= CURRENT_TEX_COORD_SETS) {
    __glSetError(GL_INVALID_ENUM);
    return -1;
  }
  if ((GLint)index >= limit) {
    __glSetError(GL_INVALID_OPERATION);
    return -1;
  }
  return (GLint)index;
}

extern "C" void APIENTRY glSelectTextureSGIS(GLenum target) {
  __GL_SETUP();
  GLint index = SelectIndex(gc, target, gc->limits.textureUnits);
  if (index >= 0) gc->current.currentTexUnit = (GLuint)index;
}

extern "C" void APIENTRY glSelectTextureCoordSetSGIS(GLenum target) {
  __GL_SETUP();
  GLint index = SelectIndex(gc, target, gc->limits.textureCoordSets);
  if (index >= 0) gc->current.currentTexCoordSet = (GLuint)index;
}
