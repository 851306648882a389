// The vertex cache. While it is in use, glBegin, glEnd and the three glVertex*fv slots of the
// executing table only store vertices; a batch of up to 36 is transformed and clip-tested at once
// by a batch procedure and drawn by the array path's primitive handlers over the same buffer.
// What a primitive needs beyond one batch is carried into the next: strip and fan vertices
// (already processed), a loop's first vertex, a polygon's first and last.
#include "frame/context.h"
#include "frame/window_watch.h"
#include "frame/glapi.h"
#include "raster/triangle.h"
#include "vertex/pipeline.h"
#include "vertex/vertex_util.h"

GlArrayBatchProc __glOgGenArrayPipe(GlContext *gc, GLint vertexSize, GLuint need);

GLubyte __glDisableOgVcache;

namespace {

// The code generator's need word for "process the vertices already in the buffer".
const GLuint kPipeBuffered = 0x8000;

// --- Attribute copies ---------------------------------------------------------------------------
// Colour: 0 none, 1 the scaled RGBA colour, 2 the colour index.

template <bool N, int C, bool T>
inline void CopyAttrs(GlContext *gc, GlVertex *v) {
  const GlCurrentState *cur = &gc->current;
  if (N) {
    v->normal[0] = cur->currentNormal[0];
    v->normal[1] = cur->currentNormal[1];
    v->normal[2] = cur->currentNormal[2];
  }
  if (C == 1)
    for (int i = 0; i < 4; i++) v->frontColor[i] = cur->scaledColor[i];
  if (C == 2) v->frontColor[0] = cur->currentIndex;
  if (T) {
    // The second set goes along: a second texture unit reads it, as it does in immediate mode.
    for (int i = 0; i < 4; i++) v->texture[0][i] = cur->currentTexCoord[0][i];
    for (int i = 0; i < 4; i++) v->texture[1][i] = cur->currentTexCoord[1][i];
  }
}

}  // namespace

void __glVcCopyAttrsN(GlContext *gc, GlVertex *v) { CopyAttrs<true, 0, false>(gc, v); }
void __glVcCopyAttrsC(GlContext *gc, GlVertex *v) { CopyAttrs<false, 1, false>(gc, v); }
void __glVcCopyAttrsI(GlContext *gc, GlVertex *v) { CopyAttrs<false, 2, false>(gc, v); }
void __glVcCopyAttrsNC(GlContext *gc, GlVertex *v) { CopyAttrs<true, 1, false>(gc, v); }
void __glVcCopyAttrsNI(GlContext *gc, GlVertex *v) { CopyAttrs<true, 2, false>(gc, v); }
void __glVcCopyAttrsT(GlContext *gc, GlVertex *v) { CopyAttrs<false, 0, true>(gc, v); }
void __glVcCopyAttrsNT(GlContext *gc, GlVertex *v) { CopyAttrs<true, 0, true>(gc, v); }
void __glVcCopyAttrsCT(GlContext *gc, GlVertex *v) { CopyAttrs<false, 1, true>(gc, v); }
void __glVcCopyAttrsIT(GlContext *gc, GlVertex *v) { CopyAttrs<false, 2, true>(gc, v); }
void __glVcCopyAttrsNCT(GlContext *gc, GlVertex *v) { CopyAttrs<true, 1, true>(gc, v); }
void __glVcCopyAttrsNIT(GlContext *gc, GlVertex *v) { CopyAttrs<true, 2, true>(gc, v); }

// By need code (bit 0 normal, bit 1 colour or index, bit 2 texture coordinates); code 0 does not
// occur. Columns: RGBA, colour index.
static const GlVcCopyAttrsProc kCopyAttrs[8][2] = {
    {nullptr, nullptr},
    {__glVcCopyAttrsN, __glVcCopyAttrsN},
    {__glVcCopyAttrsC, __glVcCopyAttrsI},
    {__glVcCopyAttrsNC, __glVcCopyAttrsNI},
    {__glVcCopyAttrsT, __glVcCopyAttrsT},
    {__glVcCopyAttrsNT, __glVcCopyAttrsNT},
    {__glVcCopyAttrsCT, __glVcCopyAttrsIT},
    {__glVcCopyAttrsNCT, __glVcCopyAttrsNIT},
};

// --- Context life and the picker ----------------------------------------------------------------

void __glInitVertexCache(GlContext *gc) {
  GlVertexCache *vc = &gc->vertexCache;
  vc->enabled = 1;
  __glReadEnvSwitch("__GL_VCACHE", &vc->enabled);
  __glReadEnvSwitch("__GL_DISABLE_OG_VCACHE", &__glDisableOgVcache);
  vc->vertices = gc->arrays.bufferMemory;
  vc->count = vc->processed = 0;
  vc->step = 0;
  vc->flags = 0;
  // Without a vertex buffer there is nowhere to store vertices: immediate mode keeps its own path.
  if (!vc->vertices) vc->enabled = 0;
}

// The slots belong to the array path, which frees them.
void __glFreeVertexCache(GlContext *gc) {
  GlVertexCache *vc = &gc->vertexCache;
  vc->vertices = nullptr;
  vc->count = vc->processed = 0;
}

void __glTurnVertexCacheOff(GlContext *gc) {
  if (!gc->vertexCache.enabled) return;
  gc->vertexCache.enabled = 0;
  gc->dirtyMask |= DIRTY_GENERAL;
  if (gc->beginMode != BEGIN_MODE_INSIDE) gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
}

void __glPickVertexCacheProcs(GlContext *gc) {
  GlVertexCache *vc = &gc->vertexCache;
  DispatchTable *t = gc->executingTable;
  t->slots[GL_SLOT_Begin] = (GlDispatchProc)__glVcBegin;
  t->slots[GL_SLOT_End] = (GlDispatchProc)__glVcEnd;
  t->slots[GL_SLOT_Vertex2fv] = (GlDispatchProc)__glVcVertex2fv;
  t->slots[GL_SLOT_Vertex3fv] = (GlDispatchProc)__glVcVertex3fv;
  t->slots[GL_SLOT_Vertex4fv] = (GlDispatchProc)__glVcVertex4fv;
  gc->procs.finishVertices = __glVcApplyCurrentAttrs;

  if (gc->renderMode == GL_RENDER && !__glDisableOgVcache) {
    vc->batch2 = __glVcBatchGenerated2;
    vc->batch3 = __glVcBatchGenerated3;
    vc->batch4 = __glVcBatchGenerated4;
  } else {
    vc->batch2 = vc->batch3 = vc->batch4 = __glProcessBufferedVertices;
  }

  GLuint code;
  if (gc->renderMode == GL_FEEDBACK) {
    code = 7;  // feedback reports every attribute
  } else {
    GLuint en = gc->enables.enableFlags;
    code = (en & ENABLE_LIGHTING) ? 1u : 2u;
    if (en & ENABLE_CULL_VERTEX) code |= 1;
    if (gc->picked.enabledUnits) {
      code |= 4;
      if (__glSphereMapEnabled(gc)) code |= 1;
    }
  }
  vc->copyAttrs = kCopyAttrs[code][(gc->span.rasterMode & MODE_RGBA) ? 0 : 1];
}

// --- Batch procedures ---------------------------------------------------------------------------

template <GLint Size>
static void BatchGenerated(GlContext *gc, GLint slot, GLint element, GLint count) {
  GlArrayBatchProc p = __glOgGenArrayPipe(gc, Size, kPipeBuffered);
  GlVertexCache *vc = &gc->vertexCache;
  gc->arrays.batchProc = p;
  if (Size == 2) vc->batch2 = p;
  if (Size == 3) vc->batch3 = p;
  if (Size == 4) vc->batch4 = p;
  p(gc, slot, element, count);
}

void __glVcBatchGenerated2(GlContext *gc, GLint s, GLint e, GLint n) { BatchGenerated<2>(gc, s, e, n); }
void __glVcBatchGenerated3(GlContext *gc, GLint s, GLint e, GLint n) { BatchGenerated<3>(gc, s, e, n); }
void __glVcBatchGenerated4(GlContext *gc, GLint s, GLint e, GLint n) { BatchGenerated<4>(gc, s, e, n); }

// --- Flush --------------------------------------------------------------------------------------

namespace {

inline void Reset(GlVertexCache *vc) {
  vc->count = vc->processed = 0;
  vc->flags &= ~(VC_COMPLETED | VC_CONTINUED);
}

// Keeps the first n slots (already moved into place) for the next batch of the same primitive.
inline void Carry(GlVertexCache *vc, GLint n) {
  vc->count = vc->processed = n;
  vc->flags = (vc->flags & ~VC_COMPLETED) | VC_CONTINUED;
}

// Draws n slots from `from` with the handler `h`: the handlers count slots from vertexBase.
inline void Draw(GlContext *gc, GlArrayPrimProc h, GlVertex *from, GLint n) {
  gc->arrays.vertexBase = from;
  h(gc, 0, n, nullptr);
}

void FlushMode(GlContext *gc, GLint reason) {
  GlVertexCache *vc = &gc->vertexCache;
  GlArrayBlock *a = &gc->arrays;
  GlVertex *V = vc->vertices;
  GLint n = vc->count;
  bool full = reason == VC_FLUSH_FULL;
  GlArrayPrimProc *handlers = a->primHandlers;
  switch (vc->mode) {
    case GL_POINTS:
    case GL_LINES:
    case GL_TRIANGLES:
    case GL_QUADS:
      // A full batch of 36 holds whole primitives of every kind.
      Draw(gc, handlers[vc->mode], V, n);
      Reset(vc);
      return;

    case GL_LINE_STRIP:
      Draw(gc, handlers[GL_LINE_STRIP], V, n);
      if (!full) break;
      // The last vertex starts the next piece and is processed again with it.
      __glCopyVertexSlot(V, V + n - 1);
      Carry(vc, 1);
      return;

    case GL_TRIANGLE_STRIP:
    case GL_QUAD_STRIP:
      // The strip slot may hold a routine generated for another vertexBase; the plain handler
      // reads the base at run time.
      Draw(gc, vc->mode == GL_TRIANGLE_STRIP ? __glDrawArraysTriStrip : handlers[GL_QUAD_STRIP], V, n);
      if (!full) break;
      __glCopyVertexSlot(V, V + n - 2);
      __glCopyVertexSlot(V + 1, V + n - 1);
      Carry(vc, 2);
      a->vcCarried = 1;
      return;

    case GL_TRIANGLE_FAN:
      Draw(gc, handlers[GL_TRIANGLE_FAN], V, n);
      if (!full) break;
      __glCopyVertexSlot(V + 1, V + n - 1);  // slot 0 keeps the centre
      Carry(vc, 2);
      a->vcCarried = 1;
      return;

    case GL_POLYGON: {
      GLubyte lastEdge = V[n - 1].edgeFlag;
      if (full) {
        vc->flags |= VC_POLYGON_CONTINUED;
        // The edge back to the first vertex is not a boundary yet.
        V[n - 1].edgeFlag = 0;
      } else {
        vc->flags &= ~VC_POLYGON_CONTINUED;
      }
      Draw(gc, handlers[GL_POLYGON], V, n);
      if (!full) break;
      // The carried vertex keeps its own edge flag: glEdgeFlag may have changed since it was given.
      __glCopyVertexSlot(V + 1, V + n - 1);
      V[1].edgeFlag = lastEdge;
      V[0].edgeFlag = 0;  // its edge to the carried vertex is internal
      Carry(vc, 2);
      a->vcCarried = 1;
      return;
    }

    case GL_LINE_LOOP:
      if (!full && !(vc->flags & VC_LOOP_STARTED)) {
        Draw(gc, handlers[GL_LINE_LOOP], V, n);
        break;
      }
      // Drawn in pieces of a line strip; slot 0 keeps the loop's first vertex throughout.
      if (full) {
        if (!(vc->flags & VC_LOOP_STARTED)) {
          vc->flags |= VC_LOOP_STARTED;
          Draw(gc, handlers[GL_LINE_STRIP], V, n);
        } else {
          Draw(gc, handlers[GL_LINE_STRIP], V + 1, n - 1);
        }
        __glCopyVertexSlot(V + 1, V + n - 1);
        Carry(vc, 2);
        return;
      }
      // The last piece closes the loop through a copy of the first vertex.
      __glCopyVertexSlot(V + n, V);
      vc->flags &= ~VC_LOOP_STARTED;
      Draw(gc, handlers[GL_LINE_STRIP], V + 1, n);
      break;

    default:
      break;
  }
  Reset(vc);
}

}  // namespace

void __glFlushVertexCache(GlContext *gc, GLint reason) {
  GlVertexCache *vc = &gc->vertexCache;
  if (vc->count == 0) return;
  GlArrayBlock *a = &gc->arrays;
  GLint size = (vc->sizesSeen & 4) ? 4 : (vc->sizesSeen & 2) ? 3 : 2;

  GlXformProc xform = a->xformProc;
  GlClipCheckProc clipCheck = a->clipCheckProc;
  GLuint arrayFlags = a->arrayFlags;
  GlArrayBatchProc batch = a->batchProc;
  GlArrayRefetchProc refetch = a->refetchVertex;
  GlVertex *base = a->vertexBase;

  GlMatrix *combined = &gc->transform.modelviewStack.top->combined;
  GlVcBatchProc sized;
  if (size == 2) {
    a->xformProc = combined->xform2, a->clipCheckProc = gc->procs.clipCheck2, sized = vc->batch2;
  } else if (size == 3) {
    a->xformProc = combined->xform3, a->clipCheckProc = gc->procs.clipCheck3, sized = vc->batch3;
  } else {
    a->xformProc = combined->xform4, a->clipCheckProc = gc->procs.clipCheck4, sized = vc->batch4;
  }
  a->arrayFlags = (a->arrayFlags & ~ARRAYS_LOCK_BUFFERED) | ARRAYS_FETCH_PER_DRAW;
  a->batchProc = (vc->flags & VC_COMPLETED) ? __glProcessBufferedVertices : sized;
  a->refetchVertex = __glProcessOneVertex;
  a->vertexBase = vc->vertices;
  if (!a->fetchBatch) a->fetchBatch = __glArrayFetchBatch;

  GlFrameAccess *ac = &gc->access;
  bool access = ac->accessCount != 0 || !ac->beginAccess || ac->beginAccess(gc);
  if (access) {
    ac->accessCount++;
    const bool opened = __glOpenFillBatch(gc);
    FlushMode(gc, reason);
    if (opened) __glCloseFillBatch(gc);
    if (--ac->accessCount == 0 && ac->endAccess) ac->endAccess(gc);
  } else {
    // Nothing can be drawn: the batch is dropped.
    vc->count = vc->processed = 0;
    vc->flags &= ~VC_COMPLETED;
  }

  a->xformProc = xform;
  a->clipCheckProc = clipCheck;
  a->arrayFlags = arrayFlags;
  a->batchProc = batch;
  a->refetchVertex = refetch;
  a->vertexBase = base;
}

// --- Entry points -------------------------------------------------------------------------------

extern "C" void APIENTRY __glVcBegin(GLenum mode) {
  __GL_SETUP_NT();
  __glFollowWindowIfChanged(gc);
  switch (gc->beginMode) {
    case BEGIN_MODE_NEEDS_VALIDATION:
      // Validation may have put the ordinary glBegin back: the live table takes the call.
      if (__glValidateForReentry(gc))
        ((void(APIENTRY *)(GLenum))gc->dispatch.slots[GL_SLOT_Begin])(mode);
      return;
    case BEGIN_MODE_INSIDE:
      __glSetError(GL_INVALID_OPERATION);
      return;
    default:
      break;
  }
  if (mode > GL_POLYGON) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  GlVertexCache *vc = &gc->vertexCache;
  vc->mode = mode;
  gc->beginMode = BEGIN_MODE_INSIDE;
  vc->step = 1;
  // The cache overwrites the buffer's first slots: a buffered locked range is fetched again.
  gc->arrays.arrayFlags |= ARRAYS_FETCH_PER_DRAW;
  vc->sizesSeen = 0;
  gc->arrays.vcCarried = 0;
}

extern "C" void APIENTRY __glVcEnd(void) {
  __GL_SETUP_NT();
  if (gc->beginMode != BEGIN_MODE_INSIDE) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  GlVertexCache *vc = &gc->vertexCache;
  __glFlushVertexCache(gc, VC_FLUSH_END);
  vc->step = 0;
  // A batch that could not be drawn may leave a loop or polygon marked as started.
  vc->count = vc->processed = 0;
  vc->flags = 0;
  gc->arrays.vcCarried = 0;
  gc->beginMode = gc->dirtyMask ? BEGIN_MODE_NEEDS_VALIDATION : BEGIN_MODE_OUTSIDE;
}

template <GLint Size>
static inline void CacheVertex(const GLfloat *p) {
  __GL_SETUP_NT();
  GlVertexCache *vc = &gc->vertexCache;
  // Outside glBegin/glEnd nothing is stored: slot 0 may hold a buffered locked element.
  if (!vc->step) return;
  if (vc->count == VC_BATCH) __glFlushVertexCache(gc, VC_FLUSH_FULL);
  GlVertex *v = vc->vertices + vc->count;
  vc->count += vc->step;
  vc->sizesSeen |= Size == 2 ? 1u : Size == 3 ? 2u : 4u;
  v->obj[0] = p[0];
  v->obj[1] = p[1];
  v->obj[2] = Size >= 3 ? p[2] : 0.0f;
  v->obj[3] = Size == 4 ? p[3] : 1.0f;
  v->flags = Size == 2 ? VTX_SIZE_2 : Size == 3 ? VTX_SIZE_3 : VTX_SIZE_4;
  v->edgeFlag = gc->current.currentEdgeFlag;
  v->color = v->frontColor;
  vc->copyAttrs(gc, v);
}

extern "C" void APIENTRY __glVcVertex2fv(const GLfloat *v) { CacheVertex<2>(v); }
extern "C" void APIENTRY __glVcVertex3fv(const GLfloat *v) { CacheVertex<3>(v); }
extern "C" void APIENTRY __glVcVertex4fv(const GLfloat *v) { CacheVertex<4>(v); }

// Completes the vertices stored so far with the state they were given under, before a material
// or colour-material change inside glBegin/glEnd reaches them.
void __glVcApplyCurrentAttrs(GlContext *gc) {
  GlVertexCache *vc = &gc->vertexCache;
  GLuint need = gc->vertices.finishNeeds;
  for (GLint i = vc->processed; i < vc->count; i++) {
    GlVertex *v = vc->vertices + i;
    if ((v->flags & need) != need)
      gc->procs.completeVertex[(v->flags & VTX_SIZE_MASK) >> VTX_SIZE_SHIFT](gc, v, need);
  }
  vc->flags |= VC_COMPLETED;
  vc->processed = vc->count;
}
