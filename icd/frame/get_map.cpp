// glGetMapfv, glGetMapdv and glGetMapiv: the order, domain and control points of an evaluator map
// as glMap1 and glMap2 left them. Domains and points are floats and convert to integers by
// rounding to the nearest; the orders are counts and are copied.
#include <type_traits>

#include "frame/get.h"
#include "frame/glapi.h"
#include "frame/state_util.h"
#include "vertex/evaluator.h"

// One map's answer, gathered as floats and integers before the caller's type is known.
struct MapValues {
  GLint orders[2];
  GLint orderCount;
  GLfloat domain[4];
  GLint domainCount;
  const GLfloat *points;  // null when the map has no control points
  GLint pointCount;
};

// The map that target names, or false for a target that is no evaluator map.
static bool GatherMap(GlContext *gc, GLenum target, MapValues *v) {
  if (target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4) {
    const EvalMap1 &m = gc->eval.map1[target - GL_MAP1_COLOR_4];
    *v = MapValues{{m.order, 0}, 1, {m.u1, m.u2}, 2, m.points, m.k * m.order};
    return true;
  }
  if (target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4) {
    const EvalMap2 &m = gc->eval.map2[target - GL_MAP2_COLOR_4];
    *v = MapValues{{m.uorder, m.vorder}, 2, {m.u1, m.u2, m.v1, m.v2}, 4, m.points,
                   m.k * m.uorder * m.vorder};
    return true;
  }
  return false;
}

template <typename T>
static inline T FromFloat(GLfloat f) {
  if constexpr (std::is_floating_point_v<T>)
    return (T)f;
  else
    return __glFloatToNearestInt(f);
}

template <typename T>
static void GetMap(GLenum target, GLenum query, T *v) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  MapValues m;
  if (!GatherMap(gc, target, &m)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  switch (query) {
    case GL_COEFF:
      if (!m.points) return;  // the map's array was never allocated: there is nothing to give
      for (GLint k = 0; k < m.pointCount; k++) v[k] = FromFloat<T>(m.points[k]);
      return;
    case GL_ORDER:
      for (GLint k = 0; k < m.orderCount; k++) v[k] = (T)m.orders[k];
      return;
    case GL_DOMAIN:
      for (GLint k = 0; k < m.domainCount; k++) v[k] = FromFloat<T>(m.domain[k]);
      return;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
}

extern "C" void APIENTRY glGetMapfv(GLenum target, GLenum query, GLfloat *v) {
  GetMap(target, query, v);
}
extern "C" void APIENTRY glGetMapdv(GLenum target, GLenum query, GLdouble *v) {
  GetMap(target, query, v);
}
extern "C" void APIENTRY glGetMapiv(GLenum target, GLenum query, GLint *v) {
  GetMap(target, query, v);
}
