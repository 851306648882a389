// The clip-line procedures and the line clipper. Clipping a segment only ever moves its ends, so
// the clipper keeps at most one new record per plane crossed, taken from the context's clip scratch
// records that the polygon clipper uses too (the two never run nested: polygon edges reach the
// render-line procedure directly).
#include "raster/line_clip.h"

#include <float.h>

#include "frame/context.h"
#include "vertex/clip.h"
#include "vertex/pipeline.h"
#include "vertex/vertex.h"

namespace {

inline GLuint Codes(const GlVertex *v) { return v->flags & CLIP_ALL; }

// The colour of a segment comes from lighting when lighting is on, which reads the eye normal (and
// for local lights the eye position): the need mask of a coloured end is therefore the front one,
// not only the bits every vertex needs.
template <bool Flat>
inline void ClipCheckLine(GlContext *gc, GlVertex *a, GlVertex *b) {
  const GLuint ca = Codes(a), cb = Codes(b);
  if (ca | cb) {
    if (ca & cb) return;  // both outside one plane
    __glClipLine(gc, a, b);
    return;
  }
  const GlVertexBuffer *vb = &gc->vertices;
  const GLuint colored = vb->frontNeeds | VTX_FRONT_COLOR;
  __glCompleteNeeds(gc, a, Flat ? vb->vertexNeeds & ~VTX_FRONT_COLOR : colored);
  __glCompleteNeeds(gc, b, colored);
  gc->procs.renderLine(gc, a, b);
}

// Replaces the end `out` of the segment by its cut with a plane at fraction t from `in` toward it.
// The new record gets a fresh scratch record, never the one it is interpolated from: the
// interpolation procedures read the source's flags after writing the new record's.
GlVertex *Cut(GlContext *gc, GlVertex **pool, GlVertex *out, GlVertex *in, GLdouble t, GLint bit) {
  const bool user = bit >= 6;
  GlVertex *n = (*pool)++;
  gc->procs.lineClipInterp(n, out, in, (GLfloat)t);
  __glClipCutPosition(n, out, in, t, user ? -1 : bit);
  if (user)
    for (int k = 0; k < 4; k++) n->eye[k] = in->eye[k] + t * (out->eye[k] - in->eye[k]);
  // Without a size code the new end's completion is the empty procedure: it keeps what the
  // interpolation gave it.
  n->flags = in->flags & ~VTX_SIZE_MASK;
  n->color = n->frontColor;
  return n;
}

}  // namespace

void __glClipCheckLineSmooth(GlContext *gc, GlVertex *a, GlVertex *b) {
  ClipCheckLine<false>(gc, a, b);
}

void __glClipCheckLineFlat(GlContext *gc, GlVertex *a, GlVertex *b) {
  ClipCheckLine<true>(gc, a, b);
}

void __glClipLine(GlContext *gc, GlVertex *a, GlVertex *b) {
  GlTransformState *xf = &gc->transform;
  if (!xf->clipScratch) return;
  // Interpolation reads every attribute the segment will be drawn with.
  const GLuint needs = gc->vertices.frontNeeds | VTX_PROJECTED;
  __glCompleteNeeds(gc, a, needs);
  __glCompleteNeeds(gc, b, needs);

  GlVertex *const provoking = b;
  GlVertex *pool = xf->clipScratch;  // twelve planes take at most twelve records
  const GLuint planes = (Codes(a) | Codes(b)) >> 16;
  for (GLint step = 0; step < CLIP_PLANES_MAX; step++) {
    const GLint bit = __glClipPlaneBit(step);
    if (!(planes & (1u << bit))) continue;
    const bool user = bit >= 6;
    const GLfloat *plane = user ? xf->eyeClipPlanes[bit - 6] : __glFrustumClipPlanes[bit];
    const GLdouble d0 = __glClipDistanceD(plane, user ? a->eye : a->clip);
    const GLdouble d1 = __glClipDistanceD(plane, user ? b->eye : b->clip);
    if (!__glClipDistanceUsable(d0) || !__glClipDistanceUsable(d1)) return;
    if (!(d0 >= 0.0)) {
      if (!(d1 >= 0.0)) return;
      a = Cut(gc, &pool, a, b, d1 / (d1 - d0), bit);
    } else if (!(d1 >= 0.0)) {
      b = Cut(gc, &pool, b, a, d0 / (d0 - d1), bit);
    }
  }
  if (!(a->clip[3] >= FLT_MIN) || !(b->clip[3] >= FLT_MIN)) return;  // an end that projects nowhere

  __glClipWindowCoords(gc, a);
  __glClipWindowCoords(gc, b);

  // Both ends are complete (step above; a new end needs nothing). A flat line is drawn in the lit
  // colour of its original second vertex, also when that vertex was cut away.
  if (gc->lightingState.shadeModel == GL_FLAT) {
    b->color = provoking->frontColor;
    gc->procs.renderLine(gc, a, b);
    b->color = b->frontColor;
  } else {
    gc->procs.renderLine(gc, a, b);
  }
}
