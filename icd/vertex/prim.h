// Primitive assembly: glBegin/glEnd and the ten primitive modes, each a chain of small vertex
// procedures that keep what they need, install their successor and hand complete points, segments,
// triangles, quads and polygons to the render or clip procedures.
#pragma once

#include "frame/gltypes.h"
#include "vertex/vertex.h"

void __glNop(GlContext *gc);
void __glNopVertex(GlContext *gc, GlVertex *v);

// Installs the ten begin procedures, the idle end and vertex procedures and the starting point,
// line, completion and colour procedures (procedure-table set-up).
void __glInitPrimitiveProcs(GlContext *gc);

// Begin procedures, by primitive mode.
void __glBeginPoints(GlContext *gc);
void __glBeginLines(GlContext *gc);
void __glBeginLineLoop(GlContext *gc);
void __glBeginLineStrip(GlContext *gc);
void __glBeginTriangles(GlContext *gc);
void __glBeginTriangleStrip(GlContext *gc);
void __glBeginTriangleFan(GlContext *gc);
void __glBeginQuads(GlContext *gc);
void __glBeginQuadStrip(GlContext *gc);
void __glBeginPolygon(GlContext *gc);

// End procedures.
void __glEndPrimitive(GlContext *gc);
void __glEndPoints(GlContext *gc);
void __glEndLineLoop(GlContext *gc);
void __glEndPolygon(GlContext *gc);

// Vertex procedures the point and line pickers choose among.
void __glPointVertex(GlContext *gc, GlVertex *v);
void __glPointVertexValidate(GlContext *gc, GlVertex *v);
void __glLineStripVertex(GlContext *gc, GlVertex *v);
void __glLineStripVertexValidate(GlContext *gc, GlVertex *v);
void __glLinesSecondVertex(GlContext *gc, GlVertex *v);

// The remaining state-machine steps.
void __glLinesFirstVertex(GlContext *gc, GlVertex *v);
void __glLineStripFirstVertex(GlContext *gc, GlVertex *v);
void __glLineLoopFirstVertex(GlContext *gc, GlVertex *v);
void __glLineLoopSecondVertex(GlContext *gc, GlVertex *v);
void __glTrianglesVertex1(GlContext *gc, GlVertex *v);
void __glTrianglesVertex2(GlContext *gc, GlVertex *v);
void __glTrianglesVertex3(GlContext *gc, GlVertex *v);
void __glTriangleStripVertex1(GlContext *gc, GlVertex *v);
void __glTriangleStripVertex2(GlContext *gc, GlVertex *v);
void __glTriangleStripOddVertex(GlContext *gc, GlVertex *v);
void __glTriangleStripEvenVertex(GlContext *gc, GlVertex *v);
void __glTriangleFanVertex1(GlContext *gc, GlVertex *v);
void __glTriangleFanVertex2(GlContext *gc, GlVertex *v);
void __glTriangleFanVertex(GlContext *gc, GlVertex *v);
void __glQuadsVertex1(GlContext *gc, GlVertex *v);
void __glQuadsVertex2(GlContext *gc, GlVertex *v);
void __glQuadsVertex3(GlContext *gc, GlVertex *v);
void __glQuadsVertex4(GlContext *gc, GlVertex *v);
void __glQuadStripVertex1(GlContext *gc, GlVertex *v);
void __glQuadStripVertex2(GlContext *gc, GlVertex *v);
void __glQuadStripOddVertex(GlContext *gc, GlVertex *v);
void __glQuadStripEvenVertex(GlContext *gc, GlVertex *v);
void __glPolygonVertex(GlContext *gc, GlVertex *v);

// Finish procedures: complete the vertices the open primitive still holds with finishNeeds, so
// that a state change between glBegin and glEnd leaves them with the old state's results.
void __glFinishPendingVertices(GlContext *gc);
void __glFinishFirstAndLast(GlContext *gc);
void __glFinishLast(GlContext *gc);
void __glFinishLastTwo(GlContext *gc);
void __glFinishLastThree(GlContext *gc);
void __glFinishKeptPair(GlContext *gc);
