// The per-vertex pipeline between glVertex and primitive assembly: clip checks, vertex tails, lazy
// completion, and the picker that installs them.
#pragma once

#include "frame/context.h"
#include "vertex/vertex.h"

// Clip checks: return the vertex's clip codes, store invW, set VTX_PROJECTED and, when the codes
// are 0, the window coordinates.
GLuint __glClipCheckProject(GlContext *gc, GlVertex *v);
GLuint __glClipCheckProject2D(GlContext *gc, GlVertex *v);
GLuint __glClipCheckUser2(GlContext *gc, GlVertex *v);
GLuint __glClipCheckUser3(GlContext *gc, GlVertex *v);
GLuint __glClipCheckUser(GlContext *gc, GlVertex *v);

// Completion by size code 1, 2, 3 (two, three, four coordinates) and the empty one for code 0.
void __glCompleteVertex2(GlContext *gc, GlVertex *v, GLuint need);
void __glCompleteVertex3(GlContext *gc, GlVertex *v, GLuint need);
void __glCompleteVertex4(GlContext *gc, GlVertex *v, GLuint need);
void __glCompleteVertexNop(GlContext *gc, GlVertex *v, GLuint need);


// Vertex tails: copy what the state needs from the current attributes, then call primVertex.
void __glVertexTailN(GlContext *gc, GlVertex *v);
void __glVertexTailI(GlContext *gc, GlVertex *v);
void __glVertexTailC(GlContext *gc, GlVertex *v);
void __glVertexTailT(GlContext *gc, GlVertex *v);
void __glVertexTailCT(GlContext *gc, GlVertex *v);
void __glVertexTailNT(GlContext *gc, GlVertex *v);
void __glVertexTailNIT(GlContext *gc, GlVertex *v);
void __glVertexTailNCT(GlContext *gc, GlVertex *v);
void __glVertexTailIT(GlContext *gc, GlVertex *v);
void __glVertexTailT2(GlContext *gc, GlVertex *v);
void __glVertexTailCT2(GlContext *gc, GlVertex *v);
void __glVertexTailNT2(GlContext *gc, GlVertex *v);
void __glVertexTailNCT2(GlContext *gc, GlVertex *v);
// Colour-index tails for a second texture unit.
void __glVertexTailIT2(GlContext *gc, GlVertex *v);
void __glVertexTailNIT2(GlContext *gc, GlVertex *v);

// The tails by tail code (bit 0 normal, bit 1 colour or index, bit 2 set 0, bit 3 both sets).
const GlVertexProc *__glVertexTailTable(GLboolean rgba);

// Installs clip checks, completion and the vertex tail for the current state.
void __glPickVertexProcs(GlContext *gc);

// Completes v with need through the completion procedure of its size, when anything is missing.
static inline void __glCompleteNeeds(GlContext *gc, GlVertex *v, GLuint need) {
  if (need & ~v->flags)
    gc->procs.completeVertex[(v->flags & VTX_SIZE_MASK) >> VTX_SIZE_SHIFT](gc, v, need);
}
