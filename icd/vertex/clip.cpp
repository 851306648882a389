// Sutherland-Hodgman clipping of polygons, one plane at a time: user planes first in eye space,
// then the frustum planes in clip space. New vertices come from the context's scratch pool, which
// is sized so that twelve planes can never exhaust it; nothing is allocated per polygon.
#include "vertex/clip.h"

#include <float.h>
#include <stdint.h>

#include "frame/context.h"
#include "frame/enables.h"
#include "hw/hw_context.h"
#include "vertex/vertex_util.h"

const GLfloat __glFrustumClipPlanes[6][4] = {
    {1, 0, 0, 1},   // left
    {-1, 0, 0, 1},  // right
    {0, 1, 0, 1},   // bottom
    {0, -1, 0, 1},  // top
    {0, 0, 1, 1},   // near
    {0, 0, -1, 1},  // far
};

// Holds v inside [lo, hi]; NaN goes to lo.
static inline GLfloat Hold(GLfloat v, GLfloat lo, GLfloat hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

void __glClipWindowCoords(GlContext *gc, GlVertex *v) {
  const GlViewportXform *vx = &gc->transform.viewportXform;
  const GLfloat xLo = vx->xCenter - vx->xScale, xHi = vx->xCenter + vx->xScale;
  const GLfloat ay = vx->yScale < 0.0f ? -vx->yScale : vx->yScale;
  const GLfloat yLo = vx->yCenter - ay, yHi = vx->yCenter + ay;
  const GLfloat az = vx->zScale < 0.0f ? -vx->zScale : vx->zScale;
  const GLfloat invW = 1.0f / v->clip[3];
  v->invW = invW;
  v->window[0] = Hold(v->clip[0] * invW * vx->xScale + vx->xCenter, xLo, xHi);
  v->window[1] = Hold(v->clip[1] * invW * vx->yScale + vx->yCenter, yLo, yHi);
  v->window[2] = Hold(v->clip[2] * invW * vx->zScale + vx->zCenter, vx->zCenter - az, vx->zCenter + az);
}

void __glClipCutPosition(GlVertex *v, const GlVertex *outside, const GlVertex *inside, GLdouble t,
                         GLint bit) {
  if (t < 0.0) t = 0.0;
  if (t > 1.0) t = 1.0;
  for (int k = 0; k < 4; k++)
    v->clip[k] = (GLfloat)(inside->clip[k] + t * ((GLdouble)outside->clip[k] - inside->clip[k]));
  if (bit >= 0 && bit < 6) {
    // Left, bottom and near are c = -w; right, top and far c = w.
    GLfloat w = v->clip[3];
    v->clip[bit >> 1] = (bit & 1) ? w : -w;
  }
  v->invW = 1.0f / v->clip[3];
}

// The clip-code bit of a frustum plane from the table, -1 for any other plane.
static GLint FrustumBit(const GLfloat plane[4]) {
  uintptr_t at = (uintptr_t)plane, table = (uintptr_t)__glFrustumClipPlanes;
  if (at < table || at >= table + sizeof __glFrustumClipPlanes) return -1;
  return (GLint)((at - table) / sizeof __glFrustumClipPlanes[0]);
}

template <bool User>
static GLint ClipStage(GlContext *gc, GlVertex **in, GLint count, GlVertex **out,
                       const GLfloat plane[4]) {
  GlVertex *pool = gc->transform.clipVertexNext;
  GlVertex *prev = in[count - 1];
  GLdouble dprev = __glClipDistanceD(plane, User ? prev->eye : prev->clip);
  GLint made = 0, n = 0;
  const GlClipInterpProc interp = gc->procs.polyClipInterp;
  if (!__glClipDistanceUsable(dprev)) return 0;
  for (GLint i = 0; i < count; i++) {
    GlVertex *cur = in[i];
    GLdouble dcur = __glClipDistanceD(plane, User ? cur->eye : cur->clip);
    if (!__glClipDistanceUsable(dcur)) {
      gc->transform.clipVertexNext = pool;
      return 0;
    }
    if ((dcur >= 0.0) != (dprev >= 0.0)) {
      // A convex polygon crosses a plane at most twice; anything else is not drawn. The third
      // crossing is refused before it takes a record, so twelve stages stay within the pool.
      if (made == 2) {
        gc->transform.clipVertexNext = pool;
        return 0;
      }
      made++;
      GlVertex *nv = pool++;
      GlVertex *outside = dcur >= 0.0 ? prev : cur;
      GlVertex *inside = dcur >= 0.0 ? cur : prev;
      GLdouble t = dcur >= 0.0 ? dcur / (dcur - dprev) : dprev / (dprev - dcur);
      interp(nv, outside, inside, (GLfloat)t);
      __glClipCutPosition(nv, outside, inside, t, User ? -1 : FrustumBit(plane));
      if (User)
        for (int k = 0; k < 4; k++) nv->eye[k] = inside->eye[k] + t * (outside->eye[k] - inside->eye[k]);
      nv->color = nv->frontColor;
      // Entering: the new vertex continues prev's edge. Leaving: the segment along the plane is a
      // boundary edge of the clipped polygon.
      nv->edgeFlag = dcur >= 0.0 ? prev->edgeFlag : 1;
      nv->flags = (nv->flags & CLIP_ALL) | (prev->flags & ~CLIP_ALL);
      out[n++] = nv;
    }
    if (dcur >= 0.0) out[n++] = cur;
    prev = cur;
    dprev = dcur;
  }
  gc->transform.clipVertexNext = pool;
  return n;
}

GLint __glClipFrustumPlane(GlContext *gc, GlVertex **in, GLint count, GlVertex **out,
                           const GLfloat plane[4]) {
  return ClipStage<false>(gc, in, count, out, plane);
}

GLint __glClipUserPlane(GlContext *gc, GlVertex **in, GLint count, GlVertex **out,
                        const GLfloat plane[4]) {
  return ClipStage<true>(gc, in, count, out, plane);
}

// Software contexts draw every clipped polygon as a fan; a hardware context's batch procedure may
// stand in for it.
static inline void DrawPolygon(GlContext *gc, GlVertex **list, GLint count) {
  HwContext *hc = (gc->contextFlags & CTX_HARDWARE) ? (HwContext *)gc : nullptr;
  if (hc && hc->polygonProc)
    hc->polygonProc(gc, list, count);
  else
    __glPolygonFan(gc, list, count);
}

void __glClipPolygon(GlContext *gc, GlVertex **list, GLint count, GLuint orCodes) {
  GlVertexBuffer *vb = &gc->vertices;
  const GLuint need = vb->frontNeeds | vb->backNeeds | VTX_PROJECTED;
  gc->transform.clipVertexNext = gc->transform.clipScratch;
  GLuint planes = (orCodes & CLIP_ALL) >> 16;
  if (!planes) {
    DrawPolygon(gc, list, count);
    return;
  }
  if (!gc->transform.clipScratch || count > (GLint)VERTEX_BUFFER_RECORDS) return;

  // Interpolation reads every attribute of both faces.
  for (GLint i = 0; i < count; i++) {
    GlVertex *v = list[i];
    if (need & ~v->flags)
      gc->procs.completeVertex[(v->flags & VTX_SIZE_MASK) >> VTX_SIZE_SHIFT](gc, v, need);
  }

  GlVertex *lists[2][CLIP_LIST_ENTRIES];
  GlVertex **cur = list;
  GLint which = 0;
  for (GLint p = 0; p < CLIP_PLANES_MAX; p++) {
    GLint bit = __glClipPlaneBit(p);
    if (!(planes & (1u << bit))) continue;
    GlVertex **next = lists[which];
    which ^= 1;
    if (bit >= 6)
      count = __glClipUserPlane(gc, cur, count, next, gc->transform.eyeClipPlanes[bit - 6]);
    else
      count = __glClipFrustumPlane(gc, cur, count, next, __glFrustumClipPlanes[bit]);
    if (count < 3) return;
    cur = next;
  }

  // A vertex left with a w of zero (or one too small to divide by) projects nowhere: only
  // (0, 0, 0, 0) or cuts next to it are inside every plane with such a w.
  for (GLint i = 0; i < count; i++)
    if (!(cur[i]->clip[3] >= FLT_MIN)) return;
  for (GLint i = 0; i < count; i++) __glClipWindowCoords(gc, cur[i]);
  DrawPolygon(gc, cur, count);
}

void __glClipTriangleProc(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c, GLuint orCodes) {
  GlVertex *list[3] = {a, b, c};
  __glClipPolygon(gc, list, 3, orCodes);
}

void __glClipPolygonProc(GlContext *gc, GlVertex *first, GLint count) {
  if (count > (GLint)VERTEX_BUFFER_RECORDS) return;
  gc->vertices.provokingVertex = first;  // a polygon is flat-shaded with its first vertex
  GlVertex *list[VERTEX_BUFFER_RECORDS];
  GLuint andCodes = ~0u, orCodes = 0;
  for (GLint i = 0; i < count; i++) {
    list[i] = &first[i];
    andCodes &= first[i].flags;
    orCodes |= first[i].flags;
  }
  if (andCodes & CLIP_ALL) return;  // wholly outside one plane
  if (orCodes & CLIP_ALL_CULLED)
    __glClipPolygon(gc, list, count, orCodes);
  else
    DrawPolygon(gc, list, count);
}

void __glPolygonFan(GlContext *gc, GlVertex **p, GLint n) {
  GlTriangleProc render = gc->procs.renderTriangle;
  if (n == 3) {
    render(gc, p[0], p[1], p[2]);
    return;
  }
  // Interior diagonals are hidden; every outer edge keeps its own flag.
  GLubyte saved = p[2]->edgeFlag;
  p[2]->edgeFlag = 0;
  render(gc, p[0], p[1], p[2]);
  p[2]->edgeFlag = saved;
  GLubyte first = p[0]->edgeFlag;
  p[0]->edgeFlag = 0;
  for (GLint k = 2; k <= n - 3; k++) {
    saved = p[k + 1]->edgeFlag;
    p[k + 1]->edgeFlag = 0;
    render(gc, p[0], p[k], p[k + 1]);
    p[k + 1]->edgeFlag = saved;
  }
  render(gc, p[0], p[n - 2], p[n - 1]);
  p[0]->edgeFlag = first;
}
