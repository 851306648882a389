// Triangles against the visible rectangles of a partly covered window, in window space. Each
// rectangle is accepted or rejected whole by outcodes where it can be; otherwise the triangle is
// cut against its four sides and drawn as a fan. All vertices live in this frame.
#include "frame/context.h"
#include "frame/wgl.h"
#include "hw/drawable.h"
#include "vertex/clip.h"

namespace {

enum : GLuint {
  WIN_X0 = 0x10000,
  WIN_X1 = 0x20000,
  WIN_Y1 = 0x40000,
  WIN_Y0 = 0x80000,
};

enum : GLint {
  WIN_LIST = 7,  // a triangle cut by four sides has at most 7 vertices
  WIN_NEW = 8,   // two new vertices per side
};

struct WinVertex {
  GlVertex v;
  GLuint outcode;
};

struct WinRect {
  GLfloat x0, y0, x1, y1;  // the rectangle's sides moved by the float window bias
};

void Outcode(WinVertex *p, const WinRect &r) {
  GLfloat wx = p->v.window[0] - 0.5f, wy = p->v.window[1] - 0.5f;
  GLuint code = 0;
  if (r.x0 > wx) code |= WIN_X0;
  if (r.x1 < wx) code |= WIN_X1;
  if (r.y0 > wy) code |= WIN_Y0;
  if (r.y1 < wy) code |= WIN_Y1;
  p->outcode = code;
}

// Draws the convex list through the saved triangle procedure with the fan's edge-flag rule.
void DrawFan(GlContext *gc, WinVertex **p, GLint n) {
  GlTriangleProc render = gc->procs.renderTriangleSaved;
  if (n < 3) return;
  if (n == 3) {
    render(gc, &p[0]->v, &p[1]->v, &p[2]->v);
    return;
  }
  GLubyte saved = p[2]->v.edgeFlag;
  p[2]->v.edgeFlag = 0;
  render(gc, &p[0]->v, &p[1]->v, &p[2]->v);
  p[2]->v.edgeFlag = saved;
  GLubyte first = p[0]->v.edgeFlag;
  p[0]->v.edgeFlag = 0;
  for (GLint k = 2; k <= n - 3; k++) {
    saved = p[k + 1]->v.edgeFlag;
    p[k + 1]->v.edgeFlag = 0;
    render(gc, &p[0]->v, &p[k]->v, &p[k + 1]->v);
    p[k + 1]->v.edgeFlag = saved;
  }
  render(gc, &p[0]->v, &p[n - 2]->v, &p[n - 1]->v);
  p[0]->v.edgeFlag = first;
}

// Cuts the copies against one rectangle and draws what is inside.
void ClipToRect(GlContext *gc, WinVertex copies[3], const WinRect &r) {
  WinVertex made[WIN_NEW];
  GLint madeCount = 0;
  WinVertex *lists[2][WIN_LIST];
  WinVertex **cur = lists[0];
  GLint n = 3;
  for (int i = 0; i < 3; i++) cur[i] = &copies[i];

  static const GLuint sides[4] = {WIN_X0, WIN_X1, WIN_Y0, WIN_Y1};
  for (int s = 0; s < 4; s++) {
    const GLuint bit = sides[s];
    const bool xSide = bit == WIN_X0 || bit == WIN_X1;
    const GLfloat bound = (bit == WIN_X0 ? r.x0 : bit == WIN_X1 ? r.x1 : bit == WIN_Y0 ? r.y0 : r.y1) + 0.5f;
    WinVertex **next = lists[(s + 1) & 1];
    GLint m = 0;
    for (GLint i = 0; i < n; i++) {
      WinVertex *p = cur[i], *q = cur[(i + 1) % n];
      if (!(p->outcode & bit)) {
        if (m == WIN_LIST) return;  // more crossings than a convex triangle has: draw nothing here
        next[m++] = p;
      }
      if ((p->outcode ^ q->outcode) & bit) {
        if (m == WIN_LIST || madeCount == WIN_NEW) return;
        // The same edge gives the same point whichever triangle is cut: order the pair.
        WinVertex *e = p, *f = q;
        if (q->v.window[0] < p->v.window[0] ||
            (q->v.window[0] == p->v.window[0] && q->v.window[1] < p->v.window[1])) {
          e = q;
          f = p;
        }
        WinVertex *nv = &made[madeCount++];
        GLfloat t;
        if (xSide) {
          t = (e->v.window[0] - bound) / (e->v.window[0] - f->v.window[0]);
          nv->v.window[0] = bound;
          nv->v.window[1] = e->v.window[1] + t * (f->v.window[1] - e->v.window[1]);
        } else {
          t = (e->v.window[1] - bound) / (e->v.window[1] - f->v.window[1]);
          nv->v.window[1] = bound;
          nv->v.window[0] = e->v.window[0] + t * (f->v.window[0] - e->v.window[0]);
        }
        nv->v.window[2] = e->v.window[2] + t * (f->v.window[2] - e->v.window[2]);
        nv->v.color = nv->v.frontColor;
        gc->procs.polyClipInterp(&nv->v, &f->v, &e->v, t);
        // An entry point carries the edge it continues; the border segment is no edge.
        nv->v.edgeFlag = (p->outcode & bit) ? p->v.edgeFlag : 0;
        nv->v.flags = f->v.flags;
        Outcode(nv, r);
        nv->outcode &= ~bit;
        next[m++] = nv;
      }
    }
    cur = next;
    n = m;
    if (n < 3) return;
  }
  DrawFan(gc, cur, n);
}

}  // namespace

void __glTriangleWindowClip(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  GlFrameAccess *access = &gc->access;
  if (access->accessCount == 0 && access->beginAccess && !access->beginAccess(gc)) return;
  access->accessCount++;

  const DrawableBufferSet *set = gc->bufferSet;
  const GLint rects = set ? set->visibleRectCount : 0;
  const GLint *box = gc->transform.clipBox;
  const GLint bx = gc->limits.windowBiasX, by = gc->limits.windowBiasY;
  if (rects == 1 && gc->viewportInside && set->visibleRects[0].left + bx == box[0] &&
      set->visibleRects[0].top + by == box[1] && set->visibleRects[0].right + bx == box[2] &&
      set->visibleRects[0].bottom + by == box[3]) {
    gc->procs.renderTriangleSaved(gc, a, b, c);
  } else if (rects > 0) {
    const GLuint need = gc->vertices.frontNeeds | gc->vertices.backNeeds;
    GlVertex *in[3] = {a, b, c};
    WinVertex copies[3];
    for (int i = 0; i < 3; i++) {
      GlVertex *v = in[i];
      if (need & ~v->flags)
        gc->procs.completeVertex[(v->flags & VTX_SIZE_MASK) >> VTX_SIZE_SHIFT](gc, v, need);
      copies[i].v = *v;
      copies[i].v.color = copies[i].v.frontColor + (v->color - v->frontColor);
    }
    const GLfloat fbx = gc->limits.windowBiasXf, fby = gc->limits.windowBiasYf;
    for (GLint i = 0; i < rects; i++) {
      const RECT &rc = set->visibleRects[i];
      WinRect r = {(GLfloat)rc.left + fbx, (GLfloat)rc.top + fby, (GLfloat)rc.right + fbx,
                   (GLfloat)rc.bottom + fby};
      for (int k = 0; k < 3; k++) Outcode(&copies[k], r);
      if (!(copies[0].outcode | copies[1].outcode | copies[2].outcode)) {
        gc->procs.renderTriangleSaved(gc, a, b, c);
        continue;
      }
      if (copies[0].outcode & copies[1].outcode & copies[2].outcode) continue;
      ClipToRect(gc, copies, r);
    }
  }

  if (--access->accessCount == 0 && access->endAccess) access->endAccess(gc);
}
