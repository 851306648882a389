// The polygon clipper: polygons against the user clip planes and the view volume, and triangles
// against the visible rectangles of a partly covered window.
#pragma once

#include "frame/gltypes.h"
#include "vertex/vertex.h"

enum : GLint {
  CLIP_LIST_ENTRIES = 36,  // per plane stage: a polygon of 16 vertices gains at most one per plane
  CLIP_PLANES_MAX = 12,    // six frustum planes and six user planes
};

// The view-volume planes a x + b y + c z + d w >= 0 in clip space, indexed by clip-code bit (left,
// right, bottom, top, near, far).
extern const GLfloat __glFrustumClipPlanes[6][4];

// A position's signed distance from a plane; not negative is inside, so a negative zero is inside.
static inline GLfloat __glClipPlaneDistance(const GLfloat p[4], const GLfloat v[4]) {
  return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3] * v[3];
}
static inline bool __glClipInside(GLfloat d) { return d >= 0.0f; }

// The clippers' distance, in double precision: a coordinate of 1e30 must not swamp the small ones.
// Infinite or NaN distances come from coordinates no cut can be computed from; the clippers drop
// the primitive then.
static inline GLdouble __glClipDistanceD(const GLfloat p[4], const GLfloat v[4]) {
  return (GLdouble)p[0] * v[0] + (GLdouble)p[1] * v[1] + (GLdouble)p[2] * v[2] + (GLdouble)p[3] * v[3];
}
static inline bool __glClipDistanceUsable(GLdouble d) { return d - d == 0.0; }

// Puts a new vertex's position where the segment from `inside` toward `outside` meets the plane
// at fraction t: computed from the inside vertex in double precision, so that a far outside
// vertex does not cancel the digits near the plane, and for a frustum plane (bit 0 to 5, -1 for a
// user plane) with the cut coordinate exactly on it.
void __glClipCutPosition(GlVertex *v, const GlVertex *outside, const GlVertex *inside, GLdouble t,
                         GLint bit);

// Plane bit of the i-th clipping step: the user planes (bits 6 to 11) go first, then the frustum
// planes in table order, so that a new vertex's eye position is only interpolated while it is still
// needed.
static inline GLint __glClipPlaneBit(GLint step) { return step < 6 ? step + 6 : step - 6; }

// Window coordinates of a vertex that a clipper kept or made: x and y are held inside the viewport,
// since rounding may put a vertex cut at a viewport edge a hair beyond it.
void __glClipWindowCoords(GlContext *gc, GlVertex *v);

// Clips the polygon list[0 .. count - 1] (orCodes: the OR of the vertices' clip codes) and hands
// the pieces inside to the render procedures.
void __glClipPolygon(GlContext *gc, GlVertex **list, GLint count, GLuint orCodes);
// One plane stage: returns the number of vertices written to out, 0 when the polygon is dropped.
GLint __glClipFrustumPlane(GlContext *gc, GlVertex **in, GLint count, GlVertex **out,
                           const GLfloat plane[4]);
GLint __glClipUserPlane(GlContext *gc, GlVertex **in, GLint count, GlVertex **out,
                        const GLfloat plane[4]);
void __glClipTriangleProc(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c, GLuint orCodes);
void __glClipPolygonProc(GlContext *gc, GlVertex *first, GLint count);
void __glPolygonFan(GlContext *gc, GlVertex **list, GLint count);

// Triangles against the drawable's visible rectangles (a renderTriangle procedure; the real one
// waits in renderTriangleSaved).
void __glTriangleWindowClip(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
