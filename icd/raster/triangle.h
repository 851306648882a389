// The general software triangle path: the render-triangle procedures and the fill walker.
#pragma once

#include "frame/gltypes.h"

struct GlVertex;
struct GlSpanState;

// A face's polygon mode as the render procedures read it: the GL mode & 0xF.
enum : GLubyte {
  POLYGON_MODE_POINT = 0,
  POLYGON_MODE_LINE = 1,
  POLYGON_MODE_FILL = 2,
};

void __glRenderTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
void __glRenderTriangleFillFlat(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
void __glRenderTriangleFillSmooth(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
void __glNopTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
// The polygon offset of a triangle drawn as points or lines (signed window area `area`), in window
// depth as the depth buffer's words run; the vertices take it held to the range
// (__glHeldOffsetDepth).
GLfloat __glOutlineOffset(GlContext *gc, const GlVertex *a, const GlVertex *b, const GlVertex *c,
                          GLfloat area);

// The batch of a draw call (see GlFrameAccess): open returns false when one is open already, and
// only the call that opened it closes it, giving back the access its triangles held.
bool __glOpenFillBatch(GlContext *gc);
void __glCloseFillBatch(GlContext *gc);

// The fill walker: one span per row through the context's span runner.
void __glFillTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
void __glSetupLeftEdge(GlContext *gc, GLfloat x, GLfloat slope);
void __glSetupRightEdge(GlSpanState *span, GLfloat x, GLfloat slope);
void __glSetupLeftEdgeAttributes(GlContext *gc, GlVertex *v, const GLfloat *color, GLfloat fog,
                                 GLfloat rhoQ, GLfloat dx, GLfloat dy);
// The gradients of every interpolant of a triangle sorted by y (colours and depth already in
// buffer units), with the rho^2*q and fog attribute of each vertex; false for a sliver too thin
// to have any. A span whose start values __glSetupLeftEdgeAttributes has set goes through the
// span procedures with __glFillTriangleSpan (rows outside the clip box are not drawn).
bool __glSetupTriangleGradients(GlContext *gc, GlVertex *top, GlVertex *mid, GlVertex *bot, GlVertex *pv,
                                GLfloat rhoQ[3], GLfloat fog[3]);
void __glFillTriangleSpan(GlContext *gc, GLint x, GLint y, GLint length);
// s, t and q of the vertex's first coordinate set, each times its 1/w under perspective
// correction (raster mode bit MODE_TEX_PERSPECTIVE), as the fills interpolate them.
void __glTextureInterpolants(GLuint mode, const GlVertex *v, GLfloat f[3]);
