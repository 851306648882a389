// The primitive handlers of the array path. Each draw is fetched in chunks of up to batchSize
// elements into the vertex buffer (or, with the locked range buffered, read straight from it);
// strips, fans, loops and polygons carry the vertices the next chunk still needs into the slots
// before the new elements. Every handler walks its vertices in one pass with a small record of
// the vertices it keeps, like primitive assembly does for glVertex.
#include "frame/context.h"
#include "vertex/clip.h"
#include "vertex/pipeline.h"
#include "vertex/vertex_util.h"

GlArrayPrimProc __glOgGenTriStrip(GlContext *gc, GLint mode, GLint withElements);

namespace {

// Carry table by mode: leading fixed slots, and slots before a later chunk's new elements.
struct CarryRow {
  GLint fixed, beforeNew;
};
const CarryRow kCarry[10] = {
    {0, 0}, {0, 0}, {1, 2}, {0, 1}, {0, 0}, {0, 2}, {1, 2}, {0, 0}, {0, 2}, {1, 2},
};

// What a handler keeps while it walks: the primitive's first vertex, the last two, how many
// vertices it has seen and how many the draw has.
struct Walk {
  GlVertex *first, *p1, *p2;
  GLint pos;
  GLint total;
};

inline GlVertexBuffer *VB(GlContext *gc) { return &gc->vertices; }


// A vertex the cull test skipped has no transform yet: fetch it again before clipping needs it.
void EnsureProjected(GlContext *gc, GlVertex *v) {
  if (v->flags & VTX_PROJECTED) return;
  GlArrayBlock *a = &gc->arrays;
  GLint slot = (GLint)(v - a->vertexBase);
  GLint element = (a->arrayFlags & ARRAYS_LOCK_BUFFERED) ? slot : __glArrayRemapIndex(gc, slot);
  a->refetchVertex(gc, v, element);
}

// The vertex cache draws a long strip, loop or polygon in batches: the line stipple runs on
// across them.
inline bool Continued(GlContext *gc) { return (gc->vertexCache.flags & VC_CONTINUED) != 0; }

inline GLuint Codes(const GlVertex *v) { return v->flags & CLIP_ALL_CULLED; }

inline void Triangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  if (!(Codes(a) | Codes(b) | Codes(c))) {
    gc->procs.renderTriangle(gc, a, b, c);
    return;
  }
  __glDoClipTriangle(gc, a, b, c);
}

inline void Segment(GlContext *gc, GlVertex *a, GlVertex *b) {
  if (!(Codes(a) | Codes(b))) {
    __glCompleteNeeds(gc, b, VB(gc)->frontNeeds);
    gc->procs.renderLine(gc, a, b);
    return;
  }
  __glArrayClipLine(gc, a, b);
}

// --- Per-mode steps: one call per vertex, in draw order -------------------------------------------

struct Points {
  static constexpr GLenum mode = GL_POINTS;
  static void Step(GlContext *gc, Walk &, GlVertex *v) {
    if (Codes(v)) return;
    __glCompleteNeeds(gc, v, VB(gc)->frontNeeds | VTX_FRONT_COLOR);
    gc->procs.renderPoint(gc, v);
  }
};

struct Lines {
  static constexpr GLenum mode = GL_LINES;
  static void Step(GlContext *gc, Walk &w, GlVertex *v) {
    if (w.pos & 1) {
      VB(gc)->lineStippleStarted = 0;
      VB(gc)->provokingVertex = v;
      GlVertex *a = w.p1;
      if (!(Codes(a) | Codes(v))) {
        __glCompleteNeeds(gc, a, VB(gc)->frontNeeds);
        __glCompleteNeeds(gc, v, VB(gc)->frontNeeds);
        gc->procs.renderLine(gc, a, v);
      } else {
        __glArrayClipLine(gc, a, v);
      }
    }
  }
};

struct LineStrip {
  static constexpr GLenum mode = GL_LINE_STRIP;
  static void Step(GlContext *gc, Walk &w, GlVertex *v) {
    if (w.pos == 0) {
      if (!Continued(gc)) VB(gc)->lineStippleStarted = 0;
      __glCompleteNeeds(gc, v, VB(gc)->frontNeeds);
      return;
    }
    VB(gc)->provokingVertex = v;
    Segment(gc, w.p1, v);
  }
};

struct LineLoop : LineStrip {
  static constexpr GLenum mode = GL_LINE_LOOP;
};

struct Triangles {
  static constexpr GLenum mode = GL_TRIANGLES;
  static void Step(GlContext *gc, Walk &w, GlVertex *v) {
    if (w.pos % 3 != 2) return;
    VB(gc)->lineStippleStarted = 0;
    VB(gc)->provokingVertex = v;
    Triangle(gc, w.p2, w.p1, v);
  }
};

struct TriStrip {
  static constexpr GLenum mode = GL_TRIANGLE_STRIP;
  static void Step(GlContext *gc, Walk &w, GlVertex *v) {
    v->edgeFlag = 1;
    if (w.pos < 2) return;
    VB(gc)->lineStippleStarted = 0;
    VB(gc)->provokingVertex = v;
    if (w.pos & 1)
      Triangle(gc, w.p1, w.p2, v);
    else
      Triangle(gc, w.p2, w.p1, v);
  }
};

struct TriFan {
  static constexpr GLenum mode = GL_TRIANGLE_FAN;
  static void Step(GlContext *gc, Walk &w, GlVertex *v) {
    v->edgeFlag = 1;
    if (w.pos < 2) return;
    VB(gc)->lineStippleStarted = 0;
    VB(gc)->provokingVertex = v;
    Triangle(gc, w.first, w.p1, v);
  }
};

struct Quads {
  static constexpr GLenum mode = GL_QUADS;
  // The quad's first two vertices are the ones before p2 and p1: the handler keeps a third.
  static void Step(GlContext *gc, Walk &w, GlVertex *v);
};

struct QuadStrip {
  static constexpr GLenum mode = GL_QUAD_STRIP;
  static void Step(GlContext *gc, Walk &w, GlVertex *v) {
    v->edgeFlag = 1;
    if (w.pos < 3 || !(w.pos & 1)) return;
    GlVertex *a = w.first, *b = w.p2, *c = w.p1, *d = v;  // first: the pair's older vertex
    VB(gc)->provokingVertex = d;
    VB(gc)->lineStippleStarted = 0;
    if (Codes(a) | Codes(b) | Codes(c) | Codes(d)) {
      __glArrayClipQuad(gc, a, b, d, c);
      return;
    }
    b->edgeFlag = 0;
    gc->procs.renderTriangle(gc, a, b, c);
    b->edgeFlag = 1;
    c->edgeFlag = 0;
    gc->procs.renderTriangle(gc, c, b, d);
    c->edgeFlag = 1;
  }
};

struct Polygon {
  static constexpr GLenum mode = GL_POLYGON;
  static void Step(GlContext *gc, Walk &w, GlVertex *v) {
    if (w.pos == 0) {
      if (!Continued(gc)) VB(gc)->lineStippleStarted = 0;
      VB(gc)->provokingVertex = v;
      return;
    }
    if (w.pos < 2) return;
    GlVertex *f = w.first;
    VB(gc)->provokingVertex = f;
    GLubyte fEdge = f->edgeFlag, vEdge = v->edgeFlag;
    if (w.pos != 2) f->edgeFlag = 0;
    if (w.pos != w.total - 1) v->edgeFlag = 0;
    Triangle(gc, f, w.p1, v);
    f->edgeFlag = fEdge;
    v->edgeFlag = vEdge;
  }
};

// Quads need the two vertices before p2 and p1: p2 and p1 hold the quad's second and third, and
// first holds its first (set at each quad start).
void Quads::Step(GlContext *gc, Walk &w, GlVertex *v) {
  switch (w.pos & 3) {
    case 0: w.first = v; return;
    case 1: case 2: return;
  }
  GlVertex *a = w.first, *b = w.p2, *c = w.p1, *d = v;
  VB(gc)->provokingVertex = d;
  VB(gc)->lineStippleStarted = 0;
  if (Codes(a) | Codes(b) | Codes(c) | Codes(d)) {
    __glArrayClipQuad(gc, a, b, c, d);
    return;
  }
  GLubyte bEdge = b->edgeFlag, dEdge = d->edgeFlag;
  b->edgeFlag = 0;
  gc->procs.renderTriangle(gc, a, b, d);
  b->edgeFlag = bEdge;
  d->edgeFlag = 0;
  gc->procs.renderTriangle(gc, b, c, d);
  d->edgeFlag = dEdge;
}

// Number of elements each mode draws from count (trailing partial primitives are dropped).
GLint Usable(GLenum mode, GLint count) {
  switch (mode) {
    case GL_POINTS: return count;
    case GL_LINES: return count < 2 ? 0 : count & ~1;
    case GL_LINE_LOOP: case GL_LINE_STRIP: return count < 2 ? 0 : count;
    case GL_TRIANGLES: return count < 3 ? 0 : count - count % 3;
    case GL_QUADS: return count & ~3;
    case GL_QUAD_STRIP: return count < 4 ? 0 : count & ~1;
    default: return count < 3 ? 0 : count;
  }
}

template <class M> inline void Feed(GlContext *gc, Walk &w, GlVertex *v) {
  if (w.pos == 0) w.first = v;
  // The quad strip keeps the older vertex of the previous pair in first.
  if (M::mode == GL_QUAD_STRIP && w.pos >= 2 && !(w.pos & 1)) w.first = w.p2;
  M::Step(gc, w, v);
  w.p2 = w.p1;
  w.p1 = v;
  w.pos++;
}

// n vertices from v, in draw order. Separate triangles whose chunk starts on a triangle draw
// three vertices at a time: nothing of the walk carries from one triangle to the next.
template <class M> inline void FeedRun(GlContext *gc, Walk &w, GlVertex *v, GLint n) {
  if (M::mode == GL_TRIANGLES && w.pos % 3 == 0 && n % 3 == 0 && n > 0) {
    for (GlVertex *end = v + n; v != end; v += 3) {
      VB(gc)->lineStippleStarted = 0;
      VB(gc)->provokingVertex = v + 2;
      Triangle(gc, v, v + 1, v + 2);
    }
    w.p2 = v - 2;
    w.p1 = v - 1;
    w.pos += n;
    return;
  }
  for (GLint i = 0; i < n; i++) Feed<M>(gc, w, v + i);
}

// The closing segment of a loop, from its last vertex back to its first.
void CloseLoop(GlContext *gc, Walk &w, GlVertex *first) {
  VB(gc)->provokingVertex = first;
  GlVertex *last = w.p1;
  if (!(Codes(last) | Codes(first)))
    gc->procs.renderLine(gc, last, first);
  else
    __glArrayClipLine(gc, last, first);
}

template <class M>
void Handle(GlContext *gc, GLint first, GLint count, const GLuint *elements) {
  GlArrayBlock *a = &gc->arrays;
  count = Usable(M::mode, count);
  if (count == 0) return;
  Walk w = {};
  w.total = count;
  GlVertex *base = a->vertexBase;
  if (!(a->arrayFlags & ARRAYS_FETCH_PER_DRAW)) {
    // The locked range is in the buffer: slot = element number.
    for (GLint i = 0; i < count; i++)
      Feed<M>(gc, w, base + (elements ? (GLint)elements[i] : first + i));
    if (M::mode == GL_LINE_LOOP) CloseLoop(gc, w, w.first);
    return;
  }
  const CarryRow &row = kCarry[M::mode];
  a->chunkMode = M::mode;
  a->chunkFirst = first;
  a->chunkElements = elements;
  GLint pos = first, done = 0, slot = 0;
  GlVertex *loopFirst = nullptr;
  if (a->vcCarried) {
    // The vertex cache already processed the first two slots.
    Feed<M>(gc, w, base);
    Feed<M>(gc, w, base + 1);
    slot = 2, done = 2, pos += 2;
  }
  while (done < count) {
    GLint n = count - done;
    if (n > a->batchSize) n = a->batchSize;
    a->chunkStart = pos;
    a->fetchBatch(gc, slot, elements ? pos - first : pos, n, elements);
    FeedRun<M>(gc, w, base + slot, n);
    if (done == 0) loopFirst = base;
    done += n;
    pos += n;
    if (done >= count || row.beforeNew == 0) {
      slot = 0;
      continue;
    }
    // Carry what the next chunk's primitives still need into the slots before its elements.
    if (row.fixed == 0 && row.beforeNew == 2) {
      __glCopyVertexSlot(base + 0, w.p2);
      __glCopyVertexSlot(base + 1, w.p1);
      w.p2 = base + 0, w.p1 = base + 1;
    } else if (row.fixed == 0) {
      __glCopyVertexSlot(base + 0, w.p1);
      w.p1 = base + 0;
    } else {
      __glCopyVertexSlot(base + 1, w.p1);
      w.p1 = base + 1;
    }
    slot = row.beforeNew;
  }
  if (M::mode == GL_LINE_LOOP) CloseLoop(gc, w, loopFirst);
}

}  // namespace

void __glCopyVertexSlot(GlVertex *dst, const GlVertex *src) {
  if (dst == src) return;
  *dst = *src;
  dst->color = dst->frontColor;
}

void __glDrawArraysPoints(GlContext *gc, GLint f, GLint n, const GLuint *e) { Handle<Points>(gc, f, n, e); }
void __glDrawArraysLines(GlContext *gc, GLint f, GLint n, const GLuint *e) { Handle<Lines>(gc, f, n, e); }
void __glDrawArraysLineLoop(GlContext *gc, GLint f, GLint n, const GLuint *e) { Handle<LineLoop>(gc, f, n, e); }
void __glDrawArraysLineStrip(GlContext *gc, GLint f, GLint n, const GLuint *e) { Handle<LineStrip>(gc, f, n, e); }
void __glDrawArraysTriangles(GlContext *gc, GLint f, GLint n, const GLuint *e) { Handle<Triangles>(gc, f, n, e); }
void __glDrawArraysTriStrip(GlContext *gc, GLint f, GLint n, const GLuint *e) { Handle<TriStrip>(gc, f, n, e); }
void __glDrawArraysTriFan(GlContext *gc, GLint f, GLint n, const GLuint *e) { Handle<TriFan>(gc, f, n, e); }
void __glDrawArraysQuads(GlContext *gc, GLint f, GLint n, const GLuint *e) { Handle<Quads>(gc, f, n, e); }
void __glDrawArraysQuadStrip(GlContext *gc, GLint f, GLint n, const GLuint *e) { Handle<QuadStrip>(gc, f, n, e); }
void __glDrawArraysPolygon(GlContext *gc, GLint f, GLint n, const GLuint *e) { Handle<Polygon>(gc, f, n, e); }

void __glDrawArraysTriStripGenerated(GlContext *gc, GLint first, GLint count,
                                     const GLuint *elements) {
  GlArrayPrimProc p = __glOgGenTriStrip(gc, GL_TRIANGLE_STRIP, elements ? 1 : 0);
  gc->arrays.primHandlers[GL_TRIANGLE_STRIP] = p;
  p(gc, first, count, elements);
}

// --- Clipping paths -----------------------------------------------------------------------------

void __glDoClipTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  EnsureProjected(gc, a);
  EnsureProjected(gc, b);
  EnsureProjected(gc, c);
  if (Codes(a) & Codes(b) & Codes(c)) return;
  gc->procs.clipTriangle(gc, a, b, c, Codes(a) | Codes(b) | Codes(c));
}

void __glArrayClipLine(GlContext *gc, GlVertex *a, GlVertex *b) {
  EnsureProjected(gc, a);
  EnsureProjected(gc, b);
  if (Codes(a) & Codes(b)) return;
  // In drawing order: the second end provokes a flat line's colour, and feedback lists the ends as
  // they were drawn.
  gc->procs.clipLine(gc, a, b);
}

void __glArrayClipQuad(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c, GlVertex *d) {
  GlVertex *list[4] = {a, b, c, d};
  GLuint all = CLIP_ALL_CULLED, any = 0;
  for (GlVertex *v : list) {
    EnsureProjected(gc, v);
    all &= Codes(v);
    any |= Codes(v);
  }
  if (all) return;
  __glClipPolygon(gc, list, 4, any);
}

GLint __glArrayRemapIndex(GlContext *gc, GLint slot) {
  GlArrayBlock *a = &gc->arrays;
  const CarryRow &row = kCarry[a->chunkMode <= GL_POLYGON ? a->chunkMode : 0];
  GLint pos;
  if (slot < row.fixed || a->chunkStart == a->chunkFirst)
    pos = a->chunkFirst + slot;
  else
    pos = a->chunkStart + slot - row.beforeNew;
  if (a->chunkElements) return (GLint)a->chunkElements[pos - a->chunkFirst];
  return pos;
}
