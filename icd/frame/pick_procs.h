// Procedures that the pickers choose among and that no other header declares yet. Each is built
// by the subsystem that owns it; the declaration fixes the shape its slot calls it with.
#pragma once

#include "frame/gltypes.h"

// Gives the pickers prototypes for procedures that are defined elsewhere, so that a procedure's
// address can be put in a context slot. The shapes follow the primitive: point procedures take one
// vertex, line procedures two and triangle procedures three, while span stages take only the
// context and so must find their span there. The vertex types are only forward declared, because
// the prototypes pass pointers. A definition whose parameters differ from its prototype here is a
// separate C++ overload, so the mismatch shows up only at link time.
struct GlVertex;
struct Fragment;

// Vertex procedures of primitive assembly.
void __glPointVertex(GlContext *gc, GlVertex *v);
void __glPointVertexValidate(GlContext *gc, GlVertex *v);
void __glLineStripVertex(GlContext *gc, GlVertex *v);
void __glLineStripVertexValidate(GlContext *gc, GlVertex *v);
void __glLinesSecondVertex(GlContext *gc, GlVertex *v);

// Render-point procedures and point sizes.
void __glFeedbackPoint(GlContext *gc, GlVertex *v);
void __glSelectPoint(GlContext *gc, GlVertex *v);
void __glRenderAntiAliasedPoint(GlContext *gc, GlVertex *v);
void __glRenderAntiAliasedCIPoint(GlContext *gc, GlVertex *v);
void __glRenderAliasedPoint(GlContext *gc, GlVertex *v);
void __glRenderAliasedTexturedPoint(GlContext *gc, GlVertex *v);
void __glRenderWidePoint(GlContext *gc, GlVertex *v);
void __glRenderPointFogged(GlContext *gc, GlVertex *v);
// The four size procedures share one signature and return the size as a float, so one slot type
// can hold whichever is picked.
GLfloat __glAttenuatedAntiAliasedPointSize(GlContext *gc, GlVertex *v);
GLfloat __glClampAntiAliasedPointSize(GlContext *gc, GlVertex *v);
GLfloat __glAttenuatedPointSize(GlContext *gc, GlVertex *v);
GLfloat __glClampPointSize(GlContext *gc, GlVertex *v);

// Render-line procedures, line clipping and the line span procedures.
void __glFeedbackLine(GlContext *gc, GlVertex *a, GlVertex *b);
void __glSelectLine(GlContext *gc, GlVertex *a, GlVertex *b);
void __glRenderAntiAliasedLine(GlContext *gc, GlVertex *a, GlVertex *b);
void __glRenderAliasedLine(GlContext *gc, GlVertex *a, GlVertex *b);
// Line clipping comes in two forms with the same signature because __glPickLineClipProcs swaps
// them in one slot, by whether the shade model is GL_FLAT.
void __glClipCheckLineFlat(GlContext *gc, GlVertex *a, GlVertex *b);
void __glClipCheckLineSmooth(GlContext *gc, GlVertex *a, GlVertex *b);
// From here to the end of the group each stage has the same type, context in and GLboolean out,
// which lets them sit side by side in one array of procedures.
GLboolean __glLineStippleSpan(GlContext *gc);
GLboolean __glClipLineSpan(GlContext *gc);
GLboolean __glClipLineStippledSpan(GlContext *gc);
GLboolean __glStencilTestLineSpan(GlContext *gc);
GLboolean __glStencilTestLineStippledSpan(GlContext *gc);
GLboolean __glDepthTestStencilLineSpan(GlContext *gc);
GLboolean __glDepthTestStencilLineStippledSpan(GlContext *gc);
GLboolean __glStencilPassLineSpan(GlContext *gc);
GLboolean __glStencilPassLineStippledSpan(GlContext *gc);
GLboolean __glDepthTestLineSpan(GlContext *gc);
GLboolean __glDepthTestLineStippledSpan(GlContext *gc);
GLboolean __glAntiAliasLineSpan(GlContext *gc);
GLboolean __glAntiAliasLineStippledSpan(GlContext *gc);
GLboolean __glStoreLineCI8(GlContext *gc);
GLboolean __glStoreLineCI8Stippled(GlContext *gc);
GLboolean __glStoreLineCI8Flat(GlContext *gc);
GLboolean __glStoreLineCI8FlatStippled(GlContext *gc);
GLboolean __glStoreLineCI8Dither(GlContext *gc);
GLboolean __glStoreLineCI8DitherStippled(GlContext *gc);
GLboolean __glStoreLineCI8DitherFlat(GlContext *gc);
GLboolean __glStoreLineCI8DitherFlatStippled(GlContext *gc);
GLboolean __glStoreLine16(GlContext *gc);
GLboolean __glStoreLine16Stippled(GlContext *gc);
GLboolean __glStoreLine16Flat(GlContext *gc);
GLboolean __glStoreLine16FlatStippled(GlContext *gc);
GLboolean __glStoreLine16Dither(GlContext *gc);
GLboolean __glStoreLine16DitherStippled(GlContext *gc);
GLboolean __glStoreLineSpan(GlContext *gc);
GLboolean __glStoreLineStippledSpan(GlContext *gc);
GLboolean __glProcessWideLineSpan(GlContext *gc);
GLboolean __glProcessWideLineStippledSpan(GlContext *gc);
GLboolean __glStoreLineSpanTwoBuffers(GlContext *gc);
GLboolean __glStoreLineStippledSpanTwoBuffers(GlContext *gc);
GLboolean __glProcessLineSpan(GlContext *gc);
GLboolean __glProcessLineSpanFast(GlContext *gc);

// Fog span stages.
GLboolean __glFogSpan(GlContext *gc);
// A masked stage is the partner of the plain one. The general span picker adds both to its builder
// in a single call, so a new fog stage needs both forms.
GLboolean __glFogSpanMasked(GlContext *gc);
GLboolean __glFogSpanPerPixel(GlContext *gc);
GLboolean __glFogSpanPerPixelMasked(GlContext *gc);
GLfloat __glFogVertexFactor(GlContext *gc, GlVertex *v);
// __glPickFogProcs picks the linear factor only for GL_LINEAR fog, and picks no vertex factor when
// the fog hint is GL_NICEST.
GLfloat __glFogVertexLinearFactor(GlContext *gc, GlVertex *v);

// Triangles.
void __glNopTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
void __glFeedbackTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
void __glSelectTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
void __glRenderTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
// The flat and smooth fill forms are for polygons with both faces in GL_FILL; if either face has
// another mode, the triangle picker falls back to the general render procedure.
void __glRenderTriangleFillFlat(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
void __glRenderTriangleFillSmooth(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
void __glFillTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
void __glFillAntiAliasedTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
// The extra orCodes argument sets this apart from the render and fill procedures, so it cannot
// share a slot with them.
void __glClipTriangleProc(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c, GLuint orCodes);

// The fast span-stage picker of the triangle path: 1 when it installed the triangle slots.
GLint __glPickSpanStageProcs(GlContext *gc);

// Texture-coordinate generation (texture unit 0).
void __glCalcTexGenEyeLinear(GlContext *gc, GlVertex *v);
void __glCalcTexGenObjectLinear(GlContext *gc, GlVertex *v);
void __glCalcTexGenSphereMap(GlContext *gc, GlVertex *v);
void __glCopyTexCoords(GlContext *gc, GlVertex *v);
// The general form covers what the special ones do not, such as S and T generated with different
// modes, or R or Q generated.
void __glCalcTexGen(GlContext *gc, GlVertex *v);

// Pixel rectangles: (context, width, height, format, type, pixels, already-unpacked flag).
void __glPxDrawPixels(GlContext *gc, GLsizei width, GLsizei height, GLenum format, GLenum type,
                      const GLvoid *pixels, GLboolean packed);
