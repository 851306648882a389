// Point sizes that need work per vertex (clamping to the point-parameter range, attenuation by
// eye distance) and the disc coverage of antialiased points.
#include <math.h>

#include "frame/context.h"
#include "frame/pick_procs.h"
#include "raster/point.h"
#include "vertex/matrix.h"
#include "vertex/vertex.h"

namespace {

// The maximum is tested first, so a maximum below the minimum still wins for large sizes.
GLfloat clampSize(const GlPointState &p, GLfloat size) {
  if (size > p.sizeMax) return p.sizeMax;
  if (size < p.sizeMin) return p.sizeMin;
  return size;
}

// a + b d + c d^2 with d the vertex's eye distance, from the modelview matrix when the vertex
// has not been taken to eye coordinates.
GLfloat attenuation(const GlContext *gc, const GlVertex *v) {
  GLfloat z;
  if (v->flags & VTX_EYE) {
    z = v->eye[2];
  } else {
    const GLfloat *m = gc->transform.modelviewStack.top->matrix.m;
    z = m[2] * v->obj[0] + m[6] * v->obj[1] + m[10] * v->obj[2] + m[14] * v->obj[3];
  }
  const GLfloat d = fabsf(z);
  const GLfloat *k = gc->pointState.distanceAttenuation;
  return k[0] + k[1] * d + k[2] * d * d;
}

}  // namespace

GLfloat __glClampPointSize(GlContext *gc, GlVertex *) {
  return clampSize(gc->pointState, (GLfloat)gc->pointState.integerSize);
}

GLfloat __glClampAntiAliasedPointSize(GlContext *gc, GlVertex *) {
  return clampSize(gc->pointState, gc->pointState.snappedSize);
}

GLfloat __glAttenuatedPointSize(GlContext *gc, GlVertex *v) {
  const GLfloat size = (GLfloat)gc->pointState.integerSize * __glFastRsqrt(attenuation(gc, v));
  return clampSize(gc->pointState, size);
}

GLfloat __glAttenuatedAntiAliasedPointSize(GlContext *gc, GlVertex *v) {
  const GLfloat size = gc->pointState.snappedSize * sqrtf(1.0f / attenuation(gc, v));
  return clampSize(gc->pointState, size);
}

GLfloat __glDiscCoverage(GLfloat dx, GLfloat dy, GLfloat r2) {
  static const GLfloat offsets[4] = {-0.375f, -0.125f, 0.125f, 0.375f};
  GLint inside = 0;
  for (GLfloat oy : offsets) {
    const GLfloat y = dy + oy;
    for (GLfloat ox : offsets) {
      const GLfloat x = dx + ox;
      if (x * x + y * y <= r2) inside++;
    }
  }
  return (GLfloat)inside * 0.0625f;
}
