// Clip checks, lazy completion and the vertex tails. Completion is lazy because most vertices of a
// rejected or culled primitive never need lighting, fog or texture coordinates: whoever needs an
// attribute asks for it with a need mask, and a vertex never computes a bit twice.
#include "frame/context.h"
#include "vertex/matrix.h"
#include "vertex/pipeline.h"
#include "vertex/vertex_util.h"

// --- Clip checks --------------------------------------------------------------------------------

// Codes of one coordinate against the planes -w and w, from the bit patterns: for w >= 0 the
// coordinate is out when |c| > w, on the side of its sign; for w < 0 every plane test holds when
// |c| < |w|, else the one on the side of c's sign. |c| = w (w >= 0) is inside.
static inline GLuint PlaneCodes(GLuint c, GLuint w, GLuint low, GLuint high) {
  GLuint ac = c & ~FLOAT_SIGN_BIT;
  if (!(w & FLOAT_SIGN_BIT)) {
    if (ac <= w) return 0;
    return (c & FLOAT_SIGN_BIT) ? low : high;
  }
  if (ac < (w & ~FLOAT_SIGN_BIT)) return low | high;
  return (c & FLOAT_SIGN_BIT) ? low : high;
}

// 1 / w as stored, a float: the callers have just computed it, and the compiler would otherwise
// hand on the x87 register's unrounded quotient where the generated vertex routines multiply by
// the stored float (the i386 and x86-64 builds chose differently), a window coordinate a unit apart
// in the last place. The empty statement says the stored word may have changed, so it is read back.
static inline void ProjectToWindow(GlContext *gc, GlVertex *v) {
  const GlViewportXform *vx = &gc->transform.viewportXform;
  __asm__("" : "+m"(v->invW));
  GLfloat invW = v->invW;
  v->window[0] = v->clip[0] * vx->xScale * invW + vx->xCenter;
  v->window[1] = v->clip[1] * vx->yScale * invW + vx->yCenter;
  v->window[2] = v->clip[2] * vx->zScale * invW + vx->zCenter;
}

// A w that is zero, denormal, infinite or NaN has no usable reciprocal: a vertex with such a w that
// the plane tests leave inside is sent to the clipper, which cuts it away or drops the primitive,
// instead of being projected. A NaN coordinate with a good w is outside by its bit pattern already.
static inline bool UnprojectableW(GLuint w) { return (w & ~FLOAT_SIGN_BIT) - 0x00800000u >= 0x7F000000u; }

GLuint __glClipCheckProject(GlContext *gc, GlVertex *v) {
  GLfloat invW = 1.0f / v->clip[3];
  GLuint w = __glFloatBits(v->clip[3]);
  GLuint codes = PlaneCodes(__glFloatBits(v->clip[0]), w, CLIP_LEFT, CLIP_RIGHT) |
                 PlaneCodes(__glFloatBits(v->clip[1]), w, CLIP_BOTTOM, CLIP_TOP) |
                 PlaneCodes(__glFloatBits(v->clip[2]), w, CLIP_NEAR, CLIP_FAR);
  if (!codes && UnprojectableW(w)) codes = CLIP_FRUSTUM;
  v->invW = invW;
  v->flags |= VTX_PROJECTED;
  if (!codes) ProjectToWindow(gc, v);
  return codes;
}

// Written as "not inside" so that a NaN coordinate is outside both of its planes.
static inline GLuint FrustumCodes(const GLfloat *c, bool withZ) {
  GLfloat w = c[3];
  GLuint codes = 0;
  if (!(c[0] >= -w)) codes |= CLIP_LEFT;
  if (!(c[0] <= w)) codes |= CLIP_RIGHT;
  if (!(c[1] >= -w)) codes |= CLIP_BOTTOM;
  if (!(c[1] <= w)) codes |= CLIP_TOP;
  if (withZ) {
    if (!(c[2] >= -w)) codes |= CLIP_NEAR;
    if (!(c[2] <= w)) codes |= CLIP_FAR;
  }
  if (!codes && UnprojectableW(__glFloatBits(w))) codes = CLIP_FRUSTUM;
  return codes;
}

// Two-coordinate vertices under a 2D combined matrix whose z translation lies in [-1, 1]: w is 1
// and z is that translation, so only x and y can clip and no division is needed.
GLuint __glClipCheckProject2D(GlContext *gc, GlVertex *v) {
  GLuint codes = FrustumCodes(v->clip, false);
  v->flags |= VTX_PROJECTED;
  v->invW = v->clip[3];
  if (!codes) {
    const GlViewportXform *vx = &gc->transform.viewportXform;
    v->window[0] = v->clip[0] * vx->xScale + vx->xCenter;
    v->window[1] = v->clip[1] * vx->yScale + vx->yCenter;
    v->window[2] = v->clip[2] * vx->zScale + vx->zCenter;
  }
  return codes;
}

GLuint __glClipCheckUser(GlContext *gc, GlVertex *v) {
  gc->procs.completeVertex[(v->flags & VTX_SIZE_MASK) >> VTX_SIZE_SHIFT](gc, v, VTX_EYE);
  GLuint codes = FrustumCodes(v->clip, true);
  GLuint enabled = gc->enables.clipPlaneEnables;
  for (GLint i = 0; i < gc->limits.maxClipPlanes; i++) {
    if (!(enabled & (1u << i))) continue;
    const GLfloat *p = gc->transform.eyeClipPlanes[i];
    GLfloat dot = p[0] * v->eye[0] + p[1] * v->eye[1] + p[2] * v->eye[2] + p[3] * v->eye[3];
    if (!(dot >= 0.0f)) codes |= CLIP_USER0 << i;
  }
  v->invW = 1.0f / v->clip[3];
  v->flags |= VTX_PROJECTED;
  if (!codes) ProjectToWindow(gc, v);
  return codes;
}

GLuint __glClipCheckUser2(GlContext *gc, GlVertex *v) {
  v->obj[2] = 0.0f;
  v->obj[3] = 1.0f;
  return __glClipCheckUser(gc, v);
}

GLuint __glClipCheckUser3(GlContext *gc, GlVertex *v) {
  v->obj[3] = 1.0f;
  return __glClipCheckUser(gc, v);
}

// --- Completion ---------------------------------------------------------------------------------

void __glCompleteVertexNop(GlContext *, GlVertex *, GLuint) {}

// The steps run in dependency order: eye coordinates before the eye normal, fog and texture
// coordinates (which read them), the normal before the colours (lighting reads it).
static inline void Complete(GlContext *gc, GlVertex *v, GLuint need, int size) {
  GLuint missing = need & ~v->flags;
  GlMatrixStackEntry *mv = gc->transform.modelviewStack.top;

  if (missing & VTX_EYE) {
    GlMatrix *m = &mv->matrix;
    if (size == 2)
      m->xform2(v->eye, v->obj, m);
    else if (size == 3)
      m->xform3(v->eye, v->obj, m);
    else
      m->xform4(v->eye, v->obj, m);
  }

  if (missing & VTX_EYE_NORMAL) {
    if (mv->inverseStale) gc->procs.updateInverse(gc, mv);
    GlMatrix *it = &mv->inverseTranspose;
    GLfloat *n = v->normal;
    const GLfloat *o = v->obj;
    // A general modelview moves the normal's plane with the vertex: the fourth component makes
    // the normal a plane through the vertex.
    if (it->type == MATRIX_GENERAL) {
      if (size == 2) {
        n[3] = -(n[0] * o[0] + n[1] * o[1]);
      } else if (size == 3) {
        n[3] = -(n[0] * o[0] + n[1] * o[1] + n[2] * o[2]);
      } else {
        GLfloat d = n[0] * o[0] + n[1] * o[1] + n[2] * o[2];
        n[3] = (__glFloatBits(o[3]) & ~FLOAT_SIGN_BIT) ? -d / o[3] : 0.0f;
      }
    } else if (size == 4) {
      n[3] = 0.0f;
    }
    if (gc->enables.enableFlags & ENABLE_NORMALIZE) {
      GLfloat t[4];
      it->xform3(t, n, it);
      gc->procs.normalize(n, t);
    } else {
      it->xform3(n, n, it);
    }
  }

  if (missing & VTX_FOG) v->fog = gc->procs.fogVertex(gc, v);

  if (missing & VTX_TEXTURE) {
    if (size == 2) {
      v->obj[2] = 0.0f;
      v->obj[3] = 1.0f;
    } else if (size == 3) {
      v->obj[3] = 1.0f;
    }
    gc->procs.calcTexture(gc, v);
  }

  if (missing & VTX_FRONT_COLOR) gc->procs.calcColor(gc, 0, v);
  if (missing & VTX_BACK_COLOR) gc->procs.calcColor(gc, 1, v);

  v->flags |= need;
}

void __glCompleteVertex2(GlContext *gc, GlVertex *v, GLuint need) { Complete(gc, v, need, 2); }
void __glCompleteVertex3(GlContext *gc, GlVertex *v, GLuint need) { Complete(gc, v, need, 3); }
void __glCompleteVertex4(GlContext *gc, GlVertex *v, GLuint need) { Complete(gc, v, need, 4); }

// --- Vertex tails -------------------------------------------------------------------------------

enum : unsigned {
  TAIL_NORMAL = 1,
  TAIL_COLOR = 2,
  TAIL_INDEX = 4,
  TAIL_TEX0 = 8,
  TAIL_TEX1 = 16,
};

template <unsigned What>
static inline void Tail(GlContext *gc, GlVertex *v) {
  const GlCurrentState *cur = &gc->current;
  if (What & TAIL_NORMAL) {
    v->normal[0] = cur->currentNormal[0];
    v->normal[1] = cur->currentNormal[1];
    v->normal[2] = cur->currentNormal[2];
  }
  if (What & TAIL_COLOR)
    for (int i = 0; i < 4; i++) v->frontColor[i] = cur->scaledColor[i];
  if (What & TAIL_INDEX) v->frontColor[0] = cur->currentIndex;
  if (What & TAIL_TEX0)
    for (int i = 0; i < 4; i++) v->texture[0][i] = cur->currentTexCoord[0][i];
  if (What & TAIL_TEX1)
    for (int i = 0; i < 4; i++) v->texture[1][i] = cur->currentTexCoord[1][i];
  gc->procs.primVertex(gc, v);
}

void __glVertexTailN(GlContext *gc, GlVertex *v) { Tail<TAIL_NORMAL>(gc, v); }
void __glVertexTailI(GlContext *gc, GlVertex *v) { Tail<TAIL_INDEX>(gc, v); }
void __glVertexTailC(GlContext *gc, GlVertex *v) { Tail<TAIL_COLOR>(gc, v); }
void __glVertexTailT(GlContext *gc, GlVertex *v) { Tail<TAIL_TEX0>(gc, v); }
void __glVertexTailCT(GlContext *gc, GlVertex *v) { Tail<TAIL_COLOR | TAIL_TEX0>(gc, v); }
void __glVertexTailNT(GlContext *gc, GlVertex *v) { Tail<TAIL_NORMAL | TAIL_TEX0>(gc, v); }
void __glVertexTailNIT(GlContext *gc, GlVertex *v) {
  Tail<TAIL_NORMAL | TAIL_INDEX | TAIL_TEX0>(gc, v);
}
void __glVertexTailNCT(GlContext *gc, GlVertex *v) {
  Tail<TAIL_NORMAL | TAIL_COLOR | TAIL_TEX0>(gc, v);
}
void __glVertexTailIT(GlContext *gc, GlVertex *v) { Tail<TAIL_INDEX | TAIL_TEX0>(gc, v); }
void __glVertexTailT2(GlContext *gc, GlVertex *v) { Tail<TAIL_TEX0 | TAIL_TEX1>(gc, v); }
void __glVertexTailCT2(GlContext *gc, GlVertex *v) {
  Tail<TAIL_COLOR | TAIL_TEX0 | TAIL_TEX1>(gc, v);
}
void __glVertexTailNT2(GlContext *gc, GlVertex *v) {
  Tail<TAIL_NORMAL | TAIL_TEX0 | TAIL_TEX1>(gc, v);
}
void __glVertexTailNCT2(GlContext *gc, GlVertex *v) {
  Tail<TAIL_NORMAL | TAIL_COLOR | TAIL_TEX0 | TAIL_TEX1>(gc, v);
}
void __glVertexTailIT2(GlContext *gc, GlVertex *v) {
  Tail<TAIL_INDEX | TAIL_TEX0 | TAIL_TEX1>(gc, v);
}
void __glVertexTailNIT2(GlContext *gc, GlVertex *v) {
  Tail<TAIL_NORMAL | TAIL_INDEX | TAIL_TEX0 | TAIL_TEX1>(gc, v);
}

// Indexed by the tail code: bit 0 normal, bit 1 colour (or index), bit 2 texture set 0, bit 3 both
// sets. Lighting starts the code at 1, no lighting at 2, so codes 0, 3 and 8 to 11 never occur.
static const GlVertexProc rgbaTails[16] = {
    nullptr,           __glVertexTailN,   __glVertexTailC,    nullptr,
    __glVertexTailT,   __glVertexTailNT,  __glVertexTailCT,   __glVertexTailNCT,
    nullptr,           nullptr,           nullptr,            nullptr,
    __glVertexTailT2,  __glVertexTailNT2, __glVertexTailCT2,  __glVertexTailNCT2,
};

// Colour-index mode has no colour to copy but the index; a second unit (codes 12 to 15) copies
// the index, the normal when bit 0 says so, and both sets.
static const GlVertexProc indexTails[16] = {
    nullptr,          __glVertexTailN,   __glVertexTailI,   nullptr,
    __glVertexTailT,  __glVertexTailNT,  __glVertexTailIT,  __glVertexTailNIT,
    nullptr,          nullptr,           nullptr,           nullptr,
    __glVertexTailT2, __glVertexTailNT2, __glVertexTailIT2, __glVertexTailNIT2,
};

const GlVertexProc *__glVertexTailTable(GLboolean rgba) { return rgba ? rgbaTails : indexTails; }
