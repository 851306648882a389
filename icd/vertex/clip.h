// The polygon clipper: polygons against the user clip planes and the view volume, and triangles
// against the visible rectangles of a partly covered window.
#pragma once

#include "frame/gltypes.h"
#include "vertex/vertex.h"

enum : GLint {
  CLIP_LIST_ENTRIES = 36,  // per plane stage: a polygon of 16 vertices gains at most one per plane
  CLIP_PLANES_MAX = 12,    // six frustum planes and six user planes
};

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
