// Evaluation of the curve and surface maps: glEvalCoord, glEvalPoint and glEvalMesh. Evaluated
// attributes belong to the evaluated vertex only, so every entry restores the current colour,
// index, normal and texture coordinates it touched. Vertices go out through executingTable so
// that evaluation inside display-list compilation records what the equivalent calls would.
#include <string.h>

#include "frame/glapi.h"
#include "frame/window_watch.h"
#include "vertex/evaluator.h"
#include "vertex/vertex_util.h"

// Evaluates polynomial curve and surface maps at a parameter and sends the resulting vertices to
// the executing dispatch table. A core function scales the parameter to the map's domain, takes
// Bernstein weights from a scratch shared by the maps of that evaluation, and sums the packed
// control points. Colour or index, normal and texture coordinates go into the current attributes
// before the vertex is issued, because the vertex call takes them from there. Colour and index are
// put back by the core after its vertex; the normal and texture set 0 are put back by the callers,
// once per point or once per mesh.
void __glBernsteinBasis(GLint n, GLfloat t, GLfloat *b) {
  if (n == 1) {
    b[0] = 1.0f;
    return;
  }
  GLfloat s = 1.0f - t;
  b[0] = s, b[1] = t;
  // Raise the degree one step at a time; going from the top keeps b[j - 1] unchanged until used.
  for (GLint m = 2; m < n; m++) {
    // Each pass turns the weights of order m into those of order m + 1. For n = 3 and t = 0.25 the
    // start is 0.75, 0.25; the pass m = 2 sets b[2] = 0.0625, b[1] = 0.1875 + 0.1875 = 0.375 and
    // b[0] = 0.5625, which again sum to 1.
    b[m] = b[m - 1] * t;
    for (GLint j = m - 1; j > 0; j--) b[j] = b[j] * s + b[j - 1] * t;
    b[0] = b[0] * s;
  }
}

// The slopes are differences of the basis one order lower, so b first holds that lower basis, d is
// read from it, and only then is b raised to order n in place. For n = 3 and t = 0.25, b starts as
// 0.75, 0.25 and d becomes -0.75, 0.5, 0.25; the true derivatives are twice that, the factor n - 1
// being left out.
void __glBernsteinBasisDeriv(GLint n, GLfloat t, GLfloat *b, GLfloat *d) {
  if (n == 1) {
    b[0] = 1.0f, d[0] = 0.0f;
    return;
  }
  if (n == 2) {
    b[0] = 1.0f - t, b[1] = t;
    d[0] = -1.0f, d[1] = 1.0f;
    return;
  }
  __glBernsteinBasis(n - 1, t, b);
  d[0] = -b[0];
  for (GLint i = 1; i <= n - 2; i++) d[i] = b[i - 1] - b[i];
  d[n - 1] = b[n - 2];
  GLfloat s = 1.0f - t;
  GLint m = n - 1;
  b[m] = b[m - 1] * t;
  for (GLint j = m - 1; j > 0; j--) b[j] = b[j] * s + b[j - 1] * t;
  b[0] = b[0] * s;
}

// One axis of the basis scratch: maps of the same order at the same parameter share it.
struct BasisAxis {
  GLboolean valid;
  // False means slopes holds nothing usable, while basis is good either way.
  GLboolean withSlopes;
  GLint order;
  // The parameter after scaling to the map's domain, so maps with different domains share an entry
  // only when it comes out equal.
  GLfloat t;
  GLfloat basis[EVAL_MAX_ORDER];
  GLfloat slopes[EVAL_MAX_ORDER];
};

// Lives on the stack of one core call. Nothing initialises the arrays, so both valid flags must be
// cleared before the first lookup. Curve maps use u alone.
struct BasisScratch {
  BasisAxis u, v;
};

// Returns the weights for this order and parameter, recomputing them unless the single cached
// entry matches exactly. An entry with slopes also serves a request without them, but not the
// reverse. The returned pointer is into the scratch, so the next miss on the same axis overwrites
// what it points to.
static const GLfloat *AxisBasis(BasisAxis *a, GLint order, GLfloat t, GLboolean slopes) {
  if (!a->valid || a->order != order || a->t != t || (slopes && !a->withSlopes)) {
    if (slopes)
      __glBernsteinBasisDeriv(order, t, a->basis, a->slopes);
    else
      __glBernsteinBasis(order, t, a->basis);
    a->valid = GL_TRUE, a->withSlopes = slopes, a->order = order, a->t = t;
  }
  return a->basis;
}

static GLboolean EvalMap1At(const EvalMap1 *m, GLfloat u, BasisScratch *bs, GLfloat *out) {
  // On failure out is left untouched, which lets callers pass a current attribute directly. The
  // domain test also keeps the division below from being by zero.
  if (m->u1 == m->u2 || !m->points) return GL_FALSE;
  // Scales the domain to 0..1: with u1 = 2 and u2 = 6, u = 3 gives 0.25. Nothing is clamped, so a
  // parameter outside the domain extends the polynomial.
  GLfloat s = (u - m->u1) / (m->u2 - m->u1);
  const GLfloat *b = AxisBasis(&bs->u, m->order, s, GL_FALSE);
  for (GLint c = 0; c < m->k; c++) {
    GLfloat sum = 0.0f;
    for (GLint i = 0; i < m->order; i++) sum += b[i] * m->points[i * m->k + c];
    out[c] = sum;
  }
  return GL_TRUE;
}

// A surface point and, when du and dv are given, its partials with respect to s and t.
static GLboolean EvalMap2At(const EvalMap2 *m, GLfloat u, GLfloat v, BasisScratch *bs, GLfloat *out,
                            GLfloat *du, GLfloat *dv) {
  if (m->u1 == m->u2 || m->v1 == m->v2 || !m->points) return GL_FALSE;
  GLfloat s = (u - m->u1) / (m->u2 - m->u1);
  GLfloat t = (v - m->v1) / (m->v2 - m->v1);
  // Only du is tested, so a caller that passes du must pass dv too.
  GLboolean slopes = du != nullptr;
  const GLfloat *bu = AxisBasis(&bs->u, m->uorder, s, slopes);
  const GLfloat *bv = AxisBasis(&bs->v, m->vorder, t, slopes);
  // These point at stale or unset values when no slopes were asked for; the loops read them only
  // under the slopes test.
  const GLfloat *su = bs->u.slopes, *sv = bs->v.slopes;
  for (GLint c = 0; c < m->k; c++) {
    GLfloat sum = 0.0f, sumU = 0.0f, sumV = 0.0f;
    for (GLint i = 0; i < m->uorder; i++) {
      // The first float of component c in row i; successive j are k floats apart. With k = 3,
      // vorder = 4, i = 2 and c = 1 the row starts at float 25 and goes on at 28, 31 and 34.
      const GLfloat *row = m->points + i * m->vorder * m->k + c;
      // Each row is summed along v first and the row results are then weighted along u, so the
      // point and both partials come out of one walk over the control points.
      GLfloat inner = 0.0f, innerV = 0.0f;
      for (GLint j = 0; j < m->vorder; j++) {
        inner += bv[j] * row[j * m->k];
        if (slopes) innerV += sv[j] * row[j * m->k];
      }
      sum += bu[i] * inner;
      if (slopes) sumU += su[i] * inner, sumV += bu[i] * innerV;
    }
    out[c] = sum;
    if (slopes) du[c] = sumU, dv[c] = sumV;
  }
  return GL_TRUE;
}

static inline GLboolean IsRgba(GlContext *gc) { return (gc->span.rasterMode & MODE_RGBA) != 0; }

// What an evaluation changed in the current attributes and must put back after its vertex.
struct EvalSaved {
  // At most one of the two is set; both stay false when no colour or index map gave a value, and
  // the restore then does nothing.
  GLboolean color, index;
  GLfloat currentColor[4];
  GLfloat currentIndex;
};

// val is read only when found is true, so the caller may pass it unset otherwise. The flags are
// cleared first because the restore runs in either case.
static void SetEvalColor(GlContext *gc, GLboolean found, const GLfloat *val, EvalSaved *saved) {
  saved->color = saved->index = GL_FALSE;
  if (!found) return;
  if (IsRgba(gc)) {
    saved->color = GL_TRUE;
    memcpy(saved->currentColor, gc->current.currentColor, sizeof saved->currentColor);
    memcpy(gc->current.currentColor, val, 4 * sizeof(GLfloat));
    // scaledColor is derived from currentColor, so it has to be refreshed after the override here
    // and again after the restore.
    gc->procs.applyColor(gc);
  } else {
    saved->index = GL_TRUE;
    saved->currentIndex = gc->current.currentIndex;
    gc->current.currentIndex = val[0];
  }
}

static void RestoreEvalColor(GlContext *gc, const EvalSaved *saved) {
  if (saved->color) {
    memcpy(gc->current.currentColor, saved->currentColor, sizeof saved->currentColor);
    gc->procs.applyColor(gc);
  }
  if (saved->index) gc->current.currentIndex = saved->currentIndex;
}

static void SetEvalTexCoord(GlContext *gc, const GLfloat *val, GLint k) {
  // Components the map does not supply keep these defaults: a two-component result 0.5, 0.25 is
  // stored as 0.5, 0.25, 0, 1.
  GLfloat tc[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  memcpy(tc, val, (size_t)k * sizeof(GLfloat));
  memcpy(gc->current.currentTexCoord[0], tc, sizeof tc);
}

static void IssueVertex(GlContext *gc, const GLfloat *p, GLboolean four) {
  if (four)
    __GL_CALL(gc->executingTable, Vertex4fv)(p);
  else
    __GL_CALL(gc->executingTable, Vertex3fv)(p);
}

// Leaves the normal and texture set 0 changed, so the caller must hold them in an
// EvalWrapperSaved.
static void EvalCoord1Core(GlContext *gc, GLfloat u) {
  GlEvaluatorState *e = &gc->eval;
  GLuint en = gc->enables.map1Enables;
  BasisScratch bs;
  bs.u.valid = bs.v.valid = GL_FALSE;
  GLfloat val[4];

  GLint colorMap = IsRgba(gc) ? EVAL_COLOR_4 : EVAL_INDEX;
  GLboolean found = (en & (1u << colorMap)) && EvalMap1At(&e->map1[colorMap], u, &bs, val);
  EvalSaved saved;
  SetEvalColor(gc, found, val, &saved);

  // The enabled texture map with the most components wins. The break is outside the evaluation
  // test, so a winner that cannot be evaluated does not hand over to a smaller map.
  for (GLint t = EVAL_TEXTURE_COORD_4; t >= EVAL_TEXTURE_COORD_1; t--) {
    if (!(en & (1u << t))) continue;
    if (EvalMap1At(&e->map1[t], u, &bs, val)) SetEvalTexCoord(gc, val, e->map1[t].k);
    break;
  }
  if (en & (1u << EVAL_NORMAL)) EvalMap1At(&e->map1[EVAL_NORMAL], u, &bs, gc->current.currentNormal);

  // The four-component vertex map takes precedence. With neither enabled no vertex is issued, and
  // the attributes are still put back.
  GLint vmap = (en & (1u << EVAL_VERTEX_4)) ? EVAL_VERTEX_4
               : (en & (1u << EVAL_VERTEX_3)) ? EVAL_VERTEX_3 : -1;
  if (vmap >= 0 && EvalMap1At(&e->map1[vmap], u, &bs, val)) IssueVertex(gc, val, vmap == EVAL_VERTEX_4);

  RestoreEvalColor(gc, &saved);
}

// out must not overlap a or b, since out[0] is written before a[0] and b[0] are read.
static void Cross(GLfloat *out, const GLfloat *a, const GLfloat *b) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

static void EvalCoord2Core(GlContext *gc, GLfloat u, GLfloat v) {
  GlEvaluatorState *e = &gc->eval;
  GLuint en = gc->enables.map2Enables;
  BasisScratch bs;
  bs.u.valid = bs.v.valid = GL_FALSE;
  // The point has its own buffer because it may be computed first but is issued last, and the
  // colour and texture maps reuse val in between.
  GLfloat val[4], point[4];

  GLint vmap = (en & (1u << EVAL_VERTEX_4)) ? EVAL_VERTEX_4
               : (en & (1u << EVAL_VERTEX_3)) ? EVAL_VERTEX_3 : -1;
  GLboolean havePoint = GL_FALSE;
  // Automatic normals replace an enabled normal map, but only when a vertex map is there to derive
  // them from; otherwise the normal map is used.
  if ((gc->enables.enableFlags & ENABLE_AUTO_NORMAL) && vmap >= 0) {
    GLfloat du[4], dv[4];
    havePoint = EvalMap2At(&e->map2[vmap], u, v, &bs, point, du, dv);
    if (havePoint) {
      if (vmap == EVAL_VERTEX_4) {
        // Rational surface: the partials of the projected point, up to a positive factor.
        GLfloat w = point[3], duw = du[3], dvw = dv[3];
        // The quotient rule without its division by w squared. With x = 2, w = 2, dx = 3 and dw =
        // 1 this gives 3 * 2 - 2 * 1 = 4, where the true partial is 1; only the direction matters,
        // as the normal is normalized below.
        for (int c = 0; c < 3; c++) {
          du[c] = du[c] * w - point[c] * duw;
          dv[c] = dv[c] * w - point[c] * dvw;
        }
      }
      GLfloat n[3];
      Cross(n, du, dv);
      gc->procs.normalize(gc->current.currentNormal, n);
    }
  } else {
    if (en & (1u << EVAL_NORMAL))
      EvalMap2At(&e->map2[EVAL_NORMAL], u, v, &bs, gc->current.currentNormal, nullptr, nullptr);
    if (vmap >= 0) havePoint = EvalMap2At(&e->map2[vmap], u, v, &bs, point, nullptr, nullptr);
  }

  GLint colorMap = IsRgba(gc) ? EVAL_COLOR_4 : EVAL_INDEX;
  GLboolean found =
      (en & (1u << colorMap)) && EvalMap2At(&e->map2[colorMap], u, v, &bs, val, nullptr, nullptr);
  EvalSaved saved;
  SetEvalColor(gc, found, val, &saved);

  for (GLint t = EVAL_TEXTURE_COORD_4; t >= EVAL_TEXTURE_COORD_1; t--) {
    if (!(en & (1u << t))) continue;
    if (EvalMap2At(&e->map2[t], u, v, &bs, val, nullptr, nullptr)) SetEvalTexCoord(gc, val, e->map2[t].k);
    break;
  }

  if (havePoint) IssueVertex(gc, point, vmap == EVAL_VERTEX_4);
  RestoreEvalColor(gc, &saved);
}

// What every evaluation entry keeps for the caller: the scaled colour, normal and texture set 0.
struct EvalWrapperSaved {
  GLfloat scaledColor[4];
  GLfloat normal[3];
  GLfloat texCoord[4];
};

static void SaveCurrent(GlContext *gc, EvalWrapperSaved *s) {
  memcpy(s->scaledColor, gc->current.scaledColor, sizeof s->scaledColor);
  memcpy(s->normal, gc->current.currentNormal, sizeof s->normal);
  memcpy(s->texCoord, gc->current.currentTexCoord[0], sizeof s->texCoord);
}

static void RestoreCurrent(GlContext *gc, const EvalWrapperSaved *s) {
  memcpy(gc->current.scaledColor, s->scaledColor, sizeof s->scaledColor);
  memcpy(gc->current.currentNormal, s->normal, sizeof s->normal);
  memcpy(gc->current.currentTexCoord[0], s->texCoord, sizeof s->texCoord);
}

void __glEvalCoord1Proc(GlContext *gc, GLfloat u) {
  EvalWrapperSaved s;
  SaveCurrent(gc, &s);
  EvalCoord1Core(gc, u);
  RestoreCurrent(gc, &s);
}

void __glEvalCoord2Proc(GlContext *gc, GLfloat u, GLfloat v) {
  EvalWrapperSaved s;
  SaveCurrent(gc, &s);
  EvalCoord2Core(gc, u, v);
  RestoreCurrent(gc, &s);
}

// Parameter of grid step i: the end exactly at i = n, so that the last step lands on it.
static GLfloat GridParam(GLfloat a, GLfloat b, GLint n, GLint i) {
  // Returning b avoids the rounding of i * delta + a, so adjoining grids meet exactly. The
  // division relies on glMapGrid refusing n below 1. Steps outside 0..n are not refused: from 0 to
  // 1 with n = 4, step 1 gives 0.25 and step 6 gives 1.5.
  if (i == n) return b;
  GLfloat delta = (b - a) / (GLfloat)n;
  GLfloat p = (GLfloat)i * delta + a;
  return p;
}

// The shared start of both meshes; false when the mesh must not be drawn.
static bool MeshStart(GlContext *gc) {
  // The single-point entries do not come through here, since they are legal between glBegin and
  // glEnd and a mesh is not.
  if (__glInsideBegin(gc)) return false;
  __glFollowWindowIfChanged(gc);
  // Pending validation is finished before the mesh saves attributes or evaluates its first point.
  if (gc->beginMode == BEGIN_MODE_NEEDS_VALIDATION) {
    gc->procs.validate(gc);
    gc->beginMode = BEGIN_MODE_OUTSIDE;
  }
  return true;
}

extern "C" {

void APIENTRY glEvalCoord1f(GLfloat u) {
  __GL_SETUP_NT();
  gc->procs.evalCoord1(gc, u);
}
void APIENTRY glEvalCoord1fv(const GLfloat *u) { glEvalCoord1f(u[0]); }
void APIENTRY glEvalCoord1d(GLdouble u) { glEvalCoord1f((GLfloat)u); }
void APIENTRY glEvalCoord1dv(const GLdouble *u) { glEvalCoord1f((GLfloat)u[0]); }

void APIENTRY glEvalCoord2f(GLfloat u, GLfloat v) {
  __GL_SETUP_NT();
  gc->procs.evalCoord2(gc, u, v);
}
void APIENTRY glEvalCoord2fv(const GLfloat *u) { glEvalCoord2f(u[0], u[1]); }
void APIENTRY glEvalCoord2d(GLdouble u, GLdouble v) { glEvalCoord2f((GLfloat)u, (GLfloat)v); }
void APIENTRY glEvalCoord2dv(const GLdouble *u) { glEvalCoord2f((GLfloat)u[0], (GLfloat)u[1]); }

void APIENTRY glEvalPoint1(GLint i) {
  __GL_SETUP_NT();
  const EvalGrid1D *g = &gc->eval.grid.grid1;
  gc->procs.evalCoord1(gc, GridParam(g->u1, g->u2, g->un, i));
}

void APIENTRY glEvalPoint2(GLint i, GLint j) {
  __GL_SETUP_NT();
  const EvalGrid2D *g = &gc->eval.grid.grid2;
  gc->procs.evalCoord2(gc, GridParam(g->u1, g->u2, g->un, i), GridParam(g->v1, g->v2, g->vn, j));
}

void APIENTRY glEvalMesh1(GLenum mode, GLint i1, GLint i2) {
  __GL_SETUP_NT();
  if (!MeshStart(gc)) return;
  GLenum prim;
  switch (mode) {
    case GL_POINT: prim = GL_POINTS; break;
    case GL_LINE: prim = GL_LINE_STRIP; break;
    default: __glSetError(GL_INVALID_ENUM); return;
  }
  const EvalGrid1D *g = &gc->eval.grid.grid1;
  EvalWrapperSaved s;
  // One save covers the whole strip: the core may overwrite the normal and texture set 0 at every
  // point, and the caller's values are needed again only after End.
  SaveCurrent(gc, &s);
  __GL_CALL(gc->executingTable, Begin)(prim);
  for (GLint i = i1; i <= i2; i++) EvalCoord1Core(gc, GridParam(g->u1, g->u2, g->un, i));
  __GL_CALL(gc->executingTable, End)();
  RestoreCurrent(gc, &s);
}

void APIENTRY glEvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2) {
  __GL_SETUP_NT();
  if (!MeshStart(gc)) return;
  if (mode != GL_POINT && mode != GL_LINE && mode != GL_FILL) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const EvalGrid2D *g = &gc->eval.grid.grid2;
  DispatchTable *t = gc->executingTable;
  auto U = [g](GLint i) { return GridParam(g->u1, g->u2, g->un, i); };
  auto V = [g](GLint j) { return GridParam(g->v1, g->v2, g->vn, j); };
  EvalWrapperSaved s;
  SaveCurrent(gc, &s);
  // Shared points are evaluated again for each primitive that uses them: evaluation is a pure
  // function of the parameters, so the vertices equal those of a cached replay.
  if (mode == GL_POINT) {
    __GL_CALL(t, Begin)(GL_POINTS);
    for (GLint i = i1; i <= i2; i++)
      for (GLint j = j1; j <= j2; j++) EvalCoord2Core(gc, U(i), V(j));
    __GL_CALL(t, End)();
  } else if (mode == GL_FILL) {
    // One strip joins grid lines i and i + 1, two vertices per j. For i 0..2 and j 0..3 that is
    // two strips of eight vertices; with i1 == i2 nothing is drawn.
    for (GLint i = i1; i < i2; i++) {
      __GL_CALL(t, Begin)(GL_QUAD_STRIP);
      for (GLint j = j2; j >= j1; j--) {
        EvalCoord2Core(gc, U(i), V(j));
        EvalCoord2Core(gc, U(i + 1), V(j));
      }
      __GL_CALL(t, End)();
    }
  } else {
    for (GLint i = i1; i < i2; i++) {
      for (GLint j = j1; j <= j2; j++) {
        // An L from (i, j + 1) through (i, j) to (i + 1, j); at j2 only the second leg is left.
        // Together with the closing line below, each grid segment is drawn once: on a single cell
        // the strips cover two sides, one side and the last side.
        __GL_CALL(t, Begin)(GL_LINE_STRIP);
        if (j != j2) EvalCoord2Core(gc, U(i), V(j + 1));
        EvalCoord2Core(gc, U(i), V(j));
        EvalCoord2Core(gc, U(i + 1), V(j));
        __GL_CALL(t, End)();
      }
    }
    // The loop stops before grid line i2, so its segments along v are drawn here. With i1 == i2
    // this line is the whole mesh.
    GLint m = i1 < i2 ? i2 : i1;
    __GL_CALL(t, Begin)(GL_LINE_STRIP);
    for (GLint j = j2; j >= j1; j--) EvalCoord2Core(gc, U(m), V(j));
    __GL_CALL(t, End)();
  }
  RestoreCurrent(gc, &s);
}

}  // extern "C"
