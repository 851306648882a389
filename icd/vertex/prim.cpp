// glBegin, glEnd and the ten primitive state machines. No step loops over vertices or tests the
// mode: each vertex costs one indirect call and a few stores. Strips, fans and loops recycle two to
// four records of the 16-record buffer, and a polygon is drawn in pieces of at most 15 vertices.
#include "frame/context.h"
#include "frame/window_watch.h"
#include "frame/glapi.h"
#include "vertex/clip.h"
#include "vertex/light_pick.h"
#include "vertex/pipeline.h"
#include "vertex/prim.h"
#include "vertex/vertex_util.h"

static inline GlVertexBuffer *VB(GlContext *gc) { return &gc->vertices; }
static inline GlVertex *First(GlContext *gc) { return gc->vertices.vertexBuffer; }
static inline void Advance(GlContext *gc) { gc->vertices.vertexNext++; }

// A vertex that only waits for the rest of its primitive: keep it and go on to the next state.
static inline void Hold(GlContext *gc, GlVertex *v, GLubyte edgeFlag, GlVertexProc next) {
  v->edgeFlag = edgeFlag;
  Advance(gc);
  gc->procs.primVertex = next;
}

// The same for strips and fans, whose edges are all boundary edges and whose vertex is kept in
// one of the circulating slots.
static inline void HoldKept(GlContext *gc, GlVertex *v, int slot, GlVertexProc next) {
  VB(gc)->keptVertex[slot] = v;
  Hold(gc, v, 1, next);
}

// Accept, reject or clip on the OR and AND of the clip codes.
static inline void Triangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  GLuint orCodes = (a->flags | b->flags | c->flags) & CLIP_ALL_CULLED;
  if (!orCodes) {
    gc->procs.renderTriangle(gc, a, b, c);
    return;
  }
  if (a->flags & b->flags & c->flags & CLIP_ALL_CULLED) return;  // all outside one plane
  gc->procs.clipTriangle(gc, a, b, c, orCodes);
}

void __glNop(GlContext *) {}
void __glNopVertex(GlContext *, GlVertex *) {}

// --- glBegin / glEnd ----------------------------------------------------------------------------

extern "C" void APIENTRY glBegin(GLenum mode) {
  __GL_SETUP_NT();
  __glFollowWindowIfChanged(gc);
  switch (gc->beginMode) {
    case BEGIN_MODE_OUTSIDE:
      if (mode > GL_POLYGON) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      gc->beginMode = BEGIN_MODE_INSIDE;
      gc->procs.beginPrim[mode](gc);
      return;
    case BEGIN_MODE_NEEDS_VALIDATION:
      // Validation may have installed another glBegin in the live table: let it take the call.
      if (__glValidateForReentry(gc))
        ((void(APIENTRY *)(GLenum))gc->dispatch.slots[GL_SLOT_Begin])(mode);
      return;
    default:
      __glSetError(GL_INVALID_OPERATION);
      return;
  }
}

extern "C" void APIENTRY glEnd(void) {
  __GL_SETUP_NT();
  if (gc->beginMode != BEGIN_MODE_INSIDE) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  gc->procs.endPrim(gc);
  // State that changed inside glBegin/glEnd is validated before the next primitive.
  gc->beginMode = gc->dirtyMask ? BEGIN_MODE_NEEDS_VALIDATION : BEGIN_MODE_OUTSIDE;
}

void __glEndPrimitive(GlContext *gc) {
  gc->procs.primVertex = __glNopVertex;
  gc->procs.endPrim = __glEndPrimitive;
}

void __glEndPoints(GlContext *gc) { __glEndPrimitive(gc); }

static void BeginCommon(GlContext *gc, GlVertexProc first) {
  VB(gc)->vertexNext = First(gc);
  gc->procs.primVertex = first;
  gc->procs.finishVertices = __glFinishPendingVertices;
}

// --- Points -------------------------------------------------------------------------------------

void __glBeginPoints(GlContext *gc) {
  VB(gc)->vertexNext = First(gc);
  gc->procs.primVertex = gc->procs.pointVertex;
  gc->procs.finishVertices = __glNop;
  gc->procs.endPrim = __glEndPoints;
}

// Every point uses the first record: vertexNext never moves.
void __glPointVertex(GlContext *gc, GlVertex *v) {
  if (v->flags & CLIP_ALL_CULLED) return;
  gc->procs.renderPoint(gc, v);
}

void __glPointVertexValidate(GlContext *gc, GlVertex *v) {
  if (v->flags & CLIP_ALL_CULLED) return;
  __glCompleteNeeds(gc, v, VB(gc)->frontNeeds | VTX_FRONT_COLOR);
  gc->procs.renderPoint(gc, v);
}

// --- Lines --------------------------------------------------------------------------------------

void __glBeginLines(GlContext *gc) { BeginCommon(gc, __glLinesFirstVertex); }

void __glLinesFirstVertex(GlContext *gc, GlVertex *) {
  Advance(gc);
  gc->procs.primVertex = gc->procs.linesSecondVertex;
}

// Every segment goes through clipLine, which does its own accept, reject and clip.
void __glLinesSecondVertex(GlContext *gc, GlVertex *v) {
  GlVertex *first = First(gc);
  VB(gc)->vertexNext = first;
  VB(gc)->lineStippleStarted = 0;
  gc->procs.primVertex = __glLinesFirstVertex;
  gc->procs.clipLine(gc, first, v);
}

// --- Line strips and loops ----------------------------------------------------------------------

void __glBeginLineStrip(GlContext *gc) {
  BeginCommon(gc, __glLineStripFirstVertex);
  VB(gc)->lineStippleStarted = 0;
}

void __glLineStripFirstVertex(GlContext *gc, GlVertex *v) {
  GlVertexBuffer *vb = VB(gc);
  vb->keptVertex[0] = v;
  gc->procs.finishVertices = __glFinishLast;
  Advance(gc);
  gc->procs.primVertex = gc->procs.lineStripVertex;
  if (vb->frontNeeds) __glCompleteNeeds(gc, v, vb->frontNeeds);
}

// The two records alternate: the new vertex's successor takes the record of the one before it.
void __glLineStripVertex(GlContext *gc, GlVertex *v) {
  GlVertexBuffer *vb = VB(gc);
  GlVertex *a = vb->keptVertex[0];
  vb->vertexNext = a;
  vb->keptVertex[0] = v;
  if ((a->flags | v->flags) & CLIP_ALL_CULLED)
    gc->procs.clipLine(gc, a, v);
  else
    gc->procs.renderLine(gc, a, v);
}

void __glLineStripVertexValidate(GlContext *gc, GlVertex *v) {
  GlVertexBuffer *vb = VB(gc);
  GlVertex *a = vb->keptVertex[0];
  vb->vertexNext = a;
  vb->keptVertex[0] = v;
  if ((a->flags | v->flags) & CLIP_ALL_CULLED) {
    if (a->flags & v->flags & CLIP_ALL_CULLED) return;
    gc->procs.clipLine(gc, a, v);
    return;
  }
  __glCompleteNeeds(gc, v, vb->frontNeeds);
  gc->procs.renderLine(gc, a, v);
}

void __glBeginLineLoop(GlContext *gc) {
  BeginCommon(gc, __glLineLoopFirstVertex);
  VB(gc)->lineStippleStarted = 0;
  gc->procs.endPrim = __glEndLineLoop;
}

// The first vertex keeps the first record for the whole loop.
void __glLineLoopFirstVertex(GlContext *gc, GlVertex *) {
  Advance(gc);
  gc->procs.primVertex = __glLineLoopSecondVertex;
}

void __glLineLoopSecondVertex(GlContext *gc, GlVertex *v) {
  Advance(gc);
  VB(gc)->keptVertex[0] = v;
  gc->procs.primVertex = gc->procs.lineStripVertex;
  gc->procs.finishVertices = __glFinishFirstAndLast;
  gc->procs.clipLine(gc, First(gc), v);
}

// Closes the loop; with exactly two vertices the segment is drawn back the other way.
void __glEndLineLoop(GlContext *gc) {
  GlVertexProc p = gc->procs.primVertex;
  if (p != __glLineLoopFirstVertex && p != __glLineLoopSecondVertex)
    gc->procs.clipLine(gc, VB(gc)->keptVertex[0], First(gc));
  __glEndPrimitive(gc);
}

// --- Independent triangles ----------------------------------------------------------------------

void __glBeginTriangles(GlContext *gc) { BeginCommon(gc, __glTrianglesVertex1); }

void __glTrianglesVertex1(GlContext *gc, GlVertex *v) {
  Hold(gc, v, gc->current.currentEdgeFlag, __glTrianglesVertex2);
}

void __glTrianglesVertex2(GlContext *gc, GlVertex *v) {
  Hold(gc, v, gc->current.currentEdgeFlag, __glTrianglesVertex3);
}

void __glTrianglesVertex3(GlContext *gc, GlVertex *v) {
  GlVertexBuffer *vb = VB(gc);
  v->edgeFlag = gc->current.currentEdgeFlag;
  vb->lineStippleStarted = 0;
  vb->provokingVertex = v;
  vb->vertexNext = First(gc);
  gc->procs.primVertex = __glTrianglesVertex1;
  Triangle(gc, &vb->vertexBuffer[0], &vb->vertexBuffer[1], v);
}

// --- Triangle strips ----------------------------------------------------------------------------
// Edge flags of strips and fans are always 1, whatever the current edge flag says.

void __glBeginTriangleStrip(GlContext *gc) { BeginCommon(gc, __glTriangleStripVertex1); }

void __glTriangleStripVertex1(GlContext *gc, GlVertex *v) {
  HoldKept(gc, v, 1, __glTriangleStripVertex2);
}

void __glTriangleStripVertex2(GlContext *gc, GlVertex *v) {
  HoldKept(gc, v, 0, __glTriangleStripOddVertex);
  gc->procs.finishVertices = __glFinishLastTwo;
}

// Three records circulate. The triangles are (1, 2, 3), (3, 2, 4), (3, 4, 5), ...: each keeps
// the strip's orientation and lists its vertices in the order they were given where it can.
static inline void StripStep(GlContext *gc, GlVertex *v, GlVertex **p, GlVertex **pp) {
  GlVertexBuffer *vb = VB(gc);
  *p = vb->keptVertex[0];
  *pp = vb->keptVertex[1];
  v->edgeFlag = 1;
  vb->lineStippleStarted = 0;
  vb->provokingVertex = v;
  vb->vertexNext = *pp;
  vb->keptVertex[0] = v;
  vb->keptVertex[1] = *p;
}

void __glTriangleStripOddVertex(GlContext *gc, GlVertex *v) {
  GlVertex *p, *pp;
  StripStep(gc, v, &p, &pp);
  gc->procs.primVertex = __glTriangleStripEvenVertex;
  Triangle(gc, pp, p, v);
}

void __glTriangleStripEvenVertex(GlContext *gc, GlVertex *v) {
  GlVertex *p, *pp;
  StripStep(gc, v, &p, &pp);
  gc->procs.primVertex = __glTriangleStripOddVertex;
  Triangle(gc, p, pp, v);
}

// --- Triangle fans ------------------------------------------------------------------------------

void __glBeginTriangleFan(GlContext *gc) { BeginCommon(gc, __glTriangleFanVertex1); }

void __glTriangleFanVertex1(GlContext *gc, GlVertex *v) {
  Hold(gc, v, 1, __glTriangleFanVertex2);
}

void __glTriangleFanVertex2(GlContext *gc, GlVertex *v) {
  HoldKept(gc, v, 0, __glTriangleFanVertex);
  gc->procs.finishVertices = __glFinishFirstAndLast;
}

// The centre keeps the first record; the second and third alternate.
void __glTriangleFanVertex(GlContext *gc, GlVertex *v) {
  GlVertexBuffer *vb = VB(gc);
  GlVertex *p = vb->keptVertex[0];
  v->edgeFlag = 1;
  vb->lineStippleStarted = 0;
  vb->provokingVertex = v;
  vb->keptVertex[0] = v;
  vb->vertexNext = p;
  Triangle(gc, First(gc), p, v);
}

// --- Quads --------------------------------------------------------------------------------------

void __glBeginQuads(GlContext *gc) { BeginCommon(gc, __glQuadsVertex1); }

void __glQuadsVertex1(GlContext *gc, GlVertex *v) {
  Hold(gc, v, gc->current.currentEdgeFlag, __glQuadsVertex2);
}

void __glQuadsVertex2(GlContext *gc, GlVertex *v) {
  Hold(gc, v, gc->current.currentEdgeFlag, __glQuadsVertex3);
}

void __glQuadsVertex3(GlContext *gc, GlVertex *v) {
  Hold(gc, v, gc->current.currentEdgeFlag, __glQuadsVertex4);
}

// Accept and reject of a quad on the OR and AND of its four codes; a quad that needs clipping goes
// to the clipper whole, in outline order.
static inline void Quad(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c, GlVertex *d,
                        bool *accepted) {
  GLuint orCodes = (a->flags | b->flags | c->flags | d->flags) & CLIP_ALL_CULLED;
  *accepted = orCodes == 0;
  if (!orCodes) return;
  if (a->flags & b->flags & c->flags & d->flags & CLIP_ALL_CULLED) return;
  GlVertex *list[4] = {a, b, c, d};
  __glClipPolygon(gc, list, 4, orCodes);
}

// The quad a-b-c-d is split along b-d; both half-edges of the diagonal are hidden.
void __glQuadsVertex4(GlContext *gc, GlVertex *d) {
  GlVertexBuffer *vb = VB(gc);
  d->edgeFlag = gc->current.currentEdgeFlag;
  vb->provokingVertex = d;
  vb->lineStippleStarted = 0;
  gc->procs.primVertex = __glQuadsVertex1;
  vb->vertexNext = First(gc);
  GlVertex *a = &vb->vertexBuffer[0], *b = &vb->vertexBuffer[1], *c = &vb->vertexBuffer[2];
  bool accepted;
  Quad(gc, a, b, c, d, &accepted);
  if (!accepted) return;
  GLubyte bEdge = b->edgeFlag;
  b->edgeFlag = 0;
  gc->procs.renderTriangle(gc, a, b, d);
  b->edgeFlag = bEdge;
  d->edgeFlag = 0;
  gc->procs.renderTriangle(gc, b, c, d);
}

// --- Quad strips --------------------------------------------------------------------------------

void __glBeginQuadStrip(GlContext *gc) { BeginCommon(gc, __glQuadStripVertex1); }

void __glQuadStripVertex1(GlContext *gc, GlVertex *v) {
  HoldKept(gc, v, 2, __glQuadStripVertex2);
}

void __glQuadStripVertex2(GlContext *gc, GlVertex *v) {
  HoldKept(gc, v, 1, __glQuadStripOddVertex);
}

void __glQuadStripOddVertex(GlContext *gc, GlVertex *v) {
  HoldKept(gc, v, 0, __glQuadStripEvenVertex);
  gc->procs.finishVertices = __glFinishLastThree;
}

// Four records circulate. The quad is a-b-d-c, split along b-c with the diagonal hidden.
void __glQuadStripEvenVertex(GlContext *gc, GlVertex *d) {
  GlVertexBuffer *vb = VB(gc);
  GlVertex *a = vb->keptVertex[2], *b = vb->keptVertex[1], *c = vb->keptVertex[0];
  d->edgeFlag = 1;
  vb->lineStippleStarted = 0;
  vb->provokingVertex = d;
  vb->vertexNext = a;
  vb->keptVertex[1] = d;
  vb->keptVertex[2] = c;
  gc->procs.primVertex = __glQuadStripOddVertex;
  gc->procs.finishVertices = __glFinishKeptPair;
  bool accepted;
  Quad(gc, a, b, d, c, &accepted);
  if (!accepted) return;
  b->edgeFlag = 0;
  gc->procs.renderTriangle(gc, a, b, c);
  c->edgeFlag = 0;
  b->edgeFlag = 1;
  gc->procs.renderTriangle(gc, c, b, d);
  c->edgeFlag = 1;
}

// --- Polygons -----------------------------------------------------------------------------------

void __glBeginPolygon(GlContext *gc) {
  BeginCommon(gc, __glPolygonVertex);
  VB(gc)->lineStippleStarted = 0;
  gc->procs.endPrim = __glEndPolygon;
}

// A full buffer is drawn as a 15-vertex piece; the polygon goes on as a fan of pieces sharing the
// first vertex and the last vertex of the previous piece, with the edges between pieces hidden.
void __glPolygonVertex(GlContext *gc, GlVertex *v) {
  GlVertexBuffer *vb = VB(gc);
  GlVertex *buf = vb->vertexBuffer;
  v->edgeFlag = gc->current.currentEdgeFlag;
  if (v != &buf[VERTEX_BUFFER_RECORDS - 1]) {
    Advance(gc);
    return;
  }
  GlVertex *last = &buf[VERTEX_BUFFER_RECORDS - 2];
  GLubyte lastEdge = last->edgeFlag;
  last->edgeFlag = 0;  // its closing edge back to the first vertex is a diagonal
  gc->procs.clipPolygon(gc, buf, VERTEX_BUFFER_RECORDS - 1);
  last->edgeFlag = lastEdge;
  buf[1] = *last;
  buf[2] = *v;
  vb->vertexNext = &buf[3];
  buf[0].edgeFlag = 0;  // now leads to the copied vertex: a diagonal
}

void __glEndPolygon(GlContext *gc) {
  GlVertexBuffer *vb = VB(gc);
  GLint n = (GLint)(vb->vertexNext - vb->vertexBuffer);
  if (n >= 3) gc->procs.clipPolygon(gc, vb->vertexBuffer, n);
  __glEndPrimitive(gc);
}

// --- Finish procedures --------------------------------------------------------------------------

void __glFinishPendingVertices(GlContext *gc) {
  GlVertexBuffer *vb = VB(gc);
  for (GlVertex *v = vb->vertexBuffer; v < vb->vertexNext; v++)
    __glCompleteNeeds(gc, v, vb->finishNeeds);
}

void __glFinishFirstAndLast(GlContext *gc) {
  GlVertexBuffer *vb = VB(gc);
  __glCompleteNeeds(gc, &vb->vertexBuffer[0], vb->finishNeeds);
  __glCompleteNeeds(gc, vb->keptVertex[0], vb->finishNeeds);
}

void __glFinishLast(GlContext *gc) {
  GlVertexBuffer *vb = VB(gc);
  __glCompleteNeeds(gc, vb->keptVertex[0], vb->finishNeeds);
}

void __glFinishLastTwo(GlContext *gc) {
  GlVertexBuffer *vb = VB(gc);
  __glCompleteNeeds(gc, vb->keptVertex[0], vb->finishNeeds);
  __glCompleteNeeds(gc, vb->keptVertex[1], vb->finishNeeds);
}

void __glFinishLastThree(GlContext *gc) {
  GlVertexBuffer *vb = VB(gc);
  for (int i = 0; i < 3; i++) __glCompleteNeeds(gc, vb->keptVertex[i], vb->finishNeeds);
}

void __glFinishKeptPair(GlContext *gc) {
  GlVertexBuffer *vb = VB(gc);
  __glCompleteNeeds(gc, vb->keptVertex[1], vb->finishNeeds);
  __glCompleteNeeds(gc, vb->keptVertex[2], vb->finishNeeds);
}

// --- Set-up -------------------------------------------------------------------------------------

void __glInitPrimitiveProcs(GlContext *gc) {
  static const GlProc begins[10] = {
      __glBeginPoints,    __glBeginLines,         __glBeginLineLoop,     __glBeginLineStrip,
      __glBeginTriangles, __glBeginTriangleStrip, __glBeginTriangleFan,  __glBeginQuads,
      __glBeginQuadStrip, __glBeginPolygon,
  };
  for (int i = 0; i < 10; i++) gc->procs.beginPrim[i] = begins[i];
  gc->procs.endPrim = __glEndPrimitive;
  gc->procs.primVertex = __glNopVertex;
  gc->procs.finishVertices = __glNop;
  // Until the point and line pickers run: the forms for state that needs no completion.
  gc->procs.pointVertex = __glPointVertex;
  gc->procs.lineStripVertex = __glLineStripVertex;
  gc->procs.linesSecondVertex = __glLinesSecondVertex;
  for (int i = 0; i < 4; i++) gc->procs.completeVertex[i] = __glCompleteVertexNop;
  // Until lighting is validated: the unlit form, which leaves the colour the tail copied.
  gc->procs.calcColor = __glNopColor;
  gc->procs.calcRasterColor = __glNopColor;
}
