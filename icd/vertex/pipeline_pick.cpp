// The vertex picker: clip checks by user planes and combined-matrix shape, completion by need,
// the immediate-mode entry points, and the vertex tail by what the state needs copied.
#include "frame/context.h"
#include "frame/glapi.h"
#include "vertex/matrix.h"
#include "vertex/pipeline.h"
#include "vertex/vertex_util.h"

// The two-dimensional check needs w = 1 and a z that cannot clip: a 2D-or-narrower combined matrix
// whose z translation lies in [-1, 1] (tested on the bit pattern).
static bool Use2DClipCheck(const GlMatrix *combined) {
  if (combined->type < MATRIX_2D) return false;
  GLuint z = __glFloatBits(combined->m[14]);
  if (z & FLOAT_SIGN_BIT) return z <= FLOAT_MINUS_ONE_BITS;
  return z <= FLOAT_ONE_BITS;
}

// Sphere-map generation reads the eye normal, so the normal must be copied.
static bool SphereMapGeneration(GlContext *gc) {
  GLuint e = gc->enables.unitEnables[0];
  const TexGenCoordState *g = gc->texture.units[0].texGen;
  return ((e & UNIT_TEXGEN_S) && g[0].mode == GL_SPHERE_MAP) ||
         ((e & UNIT_TEXGEN_T) && g[1].mode == GL_SPHERE_MAP);
}

static GLuint TailCode(GlContext *gc) {
  GLuint code = (gc->enables.enableFlags & ENABLE_LIGHTING) ? 1u : 2u;
  GLuint units = gc->picked.enabledUnits;
  if (units) {
    code += 4;
    if (units & ~1u) code += 8;
    // The normal bit is ORed, not added: under lighting it is set already, and adding would
    // turn "normal" into "colour" and drop the normal that both lighting and the sphere map read.
    if (SphereMapGeneration(gc)) code |= 1;
  }
  return code;
}

void __glPickVertexProcs(GlContext *gc) {
  GlProcs *p = &gc->procs;
  if (gc->enables.clipPlaneEnables) {
    p->clipCheck2 = __glClipCheckUser2;
    p->clipCheck3 = __glClipCheckUser3;
    p->clipCheck4 = __glClipCheckUser;
  } else {
    p->clipCheck3 = p->clipCheck4 = __glClipCheckProject;
    p->clipCheck2 = Use2DClipCheck(&gc->transform.modelviewStack.top->combined)
                        ? __glClipCheckProject2D
                        : __glClipCheckProject;
  }

  p->completeVertex[0] = __glCompleteVertexNop;
  if (gc->vertices.frontNeeds == 0) {
    p->completeVertex[1] = p->completeVertex[2] = p->completeVertex[3] = __glCompleteVertexNop;
  } else {
    p->completeVertex[1] = __glCompleteVertex2;
    p->completeVertex[2] = __glCompleteVertex3;
    p->completeVertex[3] = __glCompleteVertex4;
  }

  if (gc->vertexCache.enabled) {
    __glPickVertexCacheProcs(gc);
    return;
  }

  DispatchTable *t = gc->executingTable;
  t->slots[GL_SLOT_Begin] = (GlDispatchProc)glBegin;
  t->slots[GL_SLOT_End] = (GlDispatchProc)glEnd;
  t->slots[GL_SLOT_Vertex2fv] = (GlDispatchProc)glVertex2fv;
  t->slots[GL_SLOT_Vertex3fv] = (GlDispatchProc)glVertex3fv;
  t->slots[GL_SLOT_Vertex4fv] = (GlDispatchProc)glVertex4fv;

  GLboolean rgba = (gc->span.rasterMode & MODE_RGBA) != 0;
  if (gc->renderMode == GL_FEEDBACK) {
    // Feedback reports colour, normal and texture coordinates whatever the state needs.
    p->vertexTail = rgba ? __glVertexTailNCT : __glVertexTailNIT;
    return;
  }
  p->vertexTail = __glVertexTailTable(rgba)[TailCode(gc)];
}
