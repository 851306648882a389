// Render-triangle procedures: the software rasterizer's per-triangle entry. They decide the face
// from the signed window area, cull, choose the colour set for two-sided lighting, have the
// vertex pipeline complete what the later stages read, and draw the triangle as points, lines or
// filled according to the face's polygon mode.
#include "raster/triangle.h"

#include <math.h>
#include <string.h>

#include "frame/context.h"
#include "raster/depth.h"
#include "raster/polygon_offset.h"
#include "vertex/light_pick.h"
#include "vertex/pipeline.h"

// Rounds an x87 intermediate to single precision, so that the area and the zero-area test come
// out the same whatever the register precision.
static inline GLfloat single(GLfloat x) {
  volatile GLfloat v = x;
  return v;
}

static inline GLuint floatBits(GLfloat f) {
  GLuint u;
  memcpy(&u, &f, sizeof u);
  return u;
}

static inline bool signBit(GLfloat f) { return (floatBits(f) >> 31) != 0; }
static inline bool isZero(GLfloat f) { return (floatBits(f) & 0x7FFFFFFFu) == 0; }

// Every step is one operation on two floats, whose result x87 and SSE round to the same float:
// the x86-64 build does them in SSE registers, without this file's store and reload per variable.
#if defined(__x86_64__)
__attribute__((optimize("no-float-store"), target("fpmath=sse"), noipa))
static GLfloat signedArea(const GlVertex *a, const GlVertex *b, const GlVertex *c) {
  GLfloat dxAC = a->window[0] - c->window[0], dyBC = b->window[1] - c->window[1];
  GLfloat dxBC = b->window[0] - c->window[0], dyAC = a->window[1] - c->window[1];
  return dxAC * dyBC - dxBC * dyAC;
}
#else
// Inline: as a call the compiler passes the six window coordinates by value, each copied through
// the x87 stack, which costs a small triangle more than the area itself.
[[gnu::always_inline]] static inline GLfloat signedArea(const GlVertex *a, const GlVertex *b, const GlVertex *c) {
  GLfloat dxAC = single(a->window[0] - c->window[0]);
  GLfloat dyBC = single(b->window[1] - c->window[1]);
  GLfloat dxBC = single(b->window[0] - c->window[0]);
  GLfloat dyAC = single(a->window[1] - c->window[1]);
  return single(single(dxAC * dyBC) - single(dxBC * dyAC));
}
#endif

static inline GLubyte faceOf(GlContext *gc, GLfloat area) {
  return signBit(area) ? gc->picked.faceOfNegative : gc->picked.faceOfPositive;
}

// An unlit vertex lacking only its front colour has that colour already: completion would
// call the lighting's no-op and set the flag, which is done here without the two calls.
static inline void complete(GlContext *gc, GlVertex *v, GLuint needs) {
  const GLuint missing = needs & ~v->flags;
  if (!missing) return;
  const GlCompleteVertexProc proc = gc->procs.completeVertex[(v->flags & VTX_SIZE_4) >> 10];
  if (missing == VTX_FRONT_COLOR && gc->procs.calcColor == __glNopColor &&
      proc != __glCompleteVertexNop)
    v->flags |= needs;
  else
    proc(gc, v, needs);
}

static inline GLfloat *colorOf(GlVertex *v, GLuint set) { return set ? v->backColor : v->frontColor; }

// The fill procedures' set-up and span arithmetic run under NT's floating-point modes whatever
// the calling thread has loaded (frame/nt_modes.h): the entry points that draw have loaded them
// already, but a triangle also reaches here from procedures of the driver's own.
// A draw call takes the frame-buffer access once, at its first filled triangle, and keeps it to
// its end.
static void fillInAccessBracket(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  GlFrameAccess &ac = gc->access;
  if (ac.accessCount == 0) {
    if (ac.beginAccess && !ac.beginAccess(gc)) return;
    if (ac.batchOpen) {
      ac.batchHoldsAccess = GL_TRUE;
      ac.accessCount++;
    }
  }
  ac.accessCount++;
  {
    const GlNtModes ntModes{};
    gc->procs.fillTriangle(gc, a, b, c);
  }
  if (--ac.accessCount == 0 && ac.endAccess) ac.endAccess(gc);
}

bool __glOpenFillBatch(GlContext *gc) {
  GlFrameAccess &ac = gc->access;
  if (ac.batchOpen) return false;
  ac.batchOpen = GL_TRUE;
  ac.batchHoldsAccess = GL_FALSE;
  return true;
}

void __glCloseFillBatch(GlContext *gc) {
  GlFrameAccess &ac = gc->access;
  ac.batchOpen = GL_FALSE;
  if (!ac.batchHoldsAccess) return;
  ac.batchHoldsAccess = GL_FALSE;
  if (--ac.accessCount == 0 && ac.endAccess) ac.endAccess(gc);
}

// The polygon offset of the point and line modes: units x offsetUnit plus factor times the larger
// depth slope, the sum limited once as the fill path limits it (limiting the units term first
// would let a factor term of the other sign carry the offset to the wrong end). A degenerate
// triangle has no slope; it gets none rather than a division by zero. offsetUnit is a fraction of
// GL's depth range; window depths run over the window range, so the units term is taken in it,
// the same offset as filled triangles store.
GLfloat __glOutlineOffset(GlContext *gc, const GlVertex *a, const GlVertex *b, const GlVertex *c,
                          GLfloat area) {
  GLfloat factor = gc->polygonState.offsetFactor;
  const GLdouble range = gc->limits.depthScale;
  const GLdouble units = (GLdouble)gc->polygonState.offsetUnits * gc->buffers.depthBuffer.offsetUnit * range;
  if (isZero(factor) || isZero(area))
    return (GLfloat)__glOffsetAsStored(gc, __glLimitDepthOffset(units, range));
  GLfloat dxAC = a->window[0] - c->window[0], dxBC = b->window[0] - c->window[0];
  GLfloat dyAC = a->window[1] - c->window[1], dyBC = b->window[1] - c->window[1];
  GLfloat dzAC = a->window[2] - c->window[2], dzBC = b->window[2] - c->window[2];
  GLfloat x = single(dyAC * dzBC - dyBC * dzAC);
  GLfloat y = single(dzBC * dxAC - dzAC * dxBC);
  GLuint ax = floatBits(x) & 0x7FFFFFFFu, ay = floatBits(y) & 0x7FFFFFFFu;
  GLfloat larger = ax > ay ? fabsf(x) : fabsf(y);
  const GLdouble offset = __glLimitDepthOffset(units + (GLdouble)factor * (larger / fabsf(area)), range);
  return (GLfloat)__glOffsetAsStored(gc, offset);
}

void __glRenderTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  GLuint mode = gc->span.rasterMode;
  GLfloat area = signedArea(a, b, c);
  GLubyte face = faceOf(gc, area);
  if (face == gc->picked.cullFaceIndex) return;

  GlVertexBuffer &vb = gc->vertices;
  bool twoSided = (mode & MODE_TWOSIDED) != 0;
  GLuint set = twoSided ? face : 0;
  GLuint faceNeeds = (twoSided && face) ? vb.backNeeds : vb.frontNeeds;
  GlVertex *pv = vb.provokingVertex;
  if (mode & MODE_SMOOTH_COLOR) {
    a->color = colorOf(a, set);
    b->color = colorOf(b, set);
    c->color = colorOf(c, set);
    complete(gc, a, vb.vertexNeeds | faceNeeds);
    complete(gc, b, vb.vertexNeeds | faceNeeds);
    complete(gc, c, vb.vertexNeeds | faceNeeds);
  } else {
    pv->color = colorOf(pv, set);
    complete(gc, pv, faceNeeds & (VTX_FRONT_COLOR | VTX_BACK_COLOR | VTX_EYE_NORMAL | VTX_EYE));
    complete(gc, a, vb.vertexNeeds);
    complete(gc, b, vb.vertexNeeds);
    complete(gc, c, vb.vertexNeeds);
    a->color = b->color = c->color = pv->color;
  }

  GLubyte polygonMode = face ? gc->picked.backPolygonMode : gc->picked.frontPolygonMode;
  if (polygonMode == POLYGON_MODE_POINT || polygonMode == POLYGON_MODE_LINE) {
    bool offset = polygonMode == POLYGON_MODE_POINT ? (mode & MODE_OFFSET_POINT) != 0
                                                    : (mode & MODE_OFFSET_LINE) != 0;
    GLfloat za = a->window[2], zb = b->window[2], zc = c->window[2];
    if (offset) {
      GLfloat o = __glOutlineOffset(gc, a, b, c, area);
      a->window[2] = __glHeldOffsetDepth(gc, za, o);
      b->window[2] = __glHeldOffsetDepth(gc, zb, o);
      c->window[2] = __glHeldOffsetDepth(gc, zc, o);
    }
    if (polygonMode == POLYGON_MODE_POINT) {
      if (a->edgeFlag) gc->procs.renderPoint(gc, a);
      if (b->edgeFlag) gc->procs.renderPoint(gc, b);
      if (c->edgeFlag) gc->procs.renderPoint(gc, c);
    } else {
      if (a->edgeFlag) gc->procs.renderLine(gc, a, b);
      if (b->edgeFlag) gc->procs.renderLine(gc, b, c);
      if (c->edgeFlag) gc->procs.renderLine(gc, c, a);
    }
    a->window[2] = za;
    b->window[2] = zb;
    c->window[2] = zc;
  } else if (polygonMode == POLYGON_MODE_FILL && !isZero(area)) {
    fillInAccessBracket(gc, a, b, c);
  }

  a->color = a->frontColor;
  b->color = b->frontColor;
  c->color = c->frontColor;
  pv->color = pv->frontColor;
}

void __glRenderTriangleFillFlat(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  GLfloat area = signedArea(a, b, c);
  if (isZero(area)) return;
  GLubyte face = faceOf(gc, area);
  if (face == gc->picked.cullFaceIndex) return;
  GlVertexBuffer &vb = gc->vertices;
  bool twoSided = (gc->span.rasterMode & MODE_TWOSIDED) != 0;
  GLuint set = twoSided ? face : 0;
  GLuint faceNeeds = (twoSided && face) ? vb.backNeeds : vb.frontNeeds;
  GlVertex *pv = vb.provokingVertex;
  pv->color = colorOf(pv, set);
  complete(gc, pv, faceNeeds & (VTX_FRONT_COLOR | VTX_BACK_COLOR | VTX_EYE_NORMAL | VTX_EYE));
  complete(gc, a, vb.vertexNeeds);
  complete(gc, b, vb.vertexNeeds);
  complete(gc, c, vb.vertexNeeds);
  fillInAccessBracket(gc, a, b, c);
  pv->color = pv->frontColor;
}

void __glRenderTriangleFillSmooth(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  GLfloat area = signedArea(a, b, c);
  if (isZero(area)) return;
  GLubyte face = faceOf(gc, area);
  if (face == gc->picked.cullFaceIndex) return;
  GlVertexBuffer &vb = gc->vertices;
  bool twoSided = (gc->span.rasterMode & MODE_TWOSIDED) != 0;
  GLuint set = twoSided ? face : 0;
  GLuint needs = vb.vertexNeeds | ((twoSided && face) ? vb.backNeeds : vb.frontNeeds);
  a->color = colorOf(a, set);
  b->color = colorOf(b, set);
  c->color = colorOf(c, set);
  complete(gc, a, needs);
  complete(gc, b, needs);
  complete(gc, c, needs);
  fillInAccessBracket(gc, a, b, c);
  a->color = a->frontColor;
  b->color = b->frontColor;
  c->color = c->frontColor;
}

void __glNopTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {}
