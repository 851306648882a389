// Evaluator maps and grids: glMap1, glMap2, glMapGrid, and the maps' life with the context.
// Control points are kept packed so that evaluation walks them with fixed strides.
#include <string.h>

#include "frame/context_hooks.h"
#include "vertex/evaluator.h"
#include "vertex/vertex_util.h"

// Component count and default control point of each target, by index.
static const GLint kMapComponents[EVAL_TARGETS] = {4, 1, 3, 1, 2, 3, 4, 3, 4};
// Rows follow the EVAL_ indices and are padded to four floats; initialisation copies only the
// first kMapComponents[i] of a row. Reordering the indices means reordering both tables.
static const GLfloat kMapDefaults[EVAL_TARGETS][4] = {
    {1, 1, 1, 1}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1},
};

// Relies on the targets of both families being consecutive and in the order of the EVAL_ indices,
// so that a subtraction gives the table index: GL_MAP1_VERTEX_3 gives 7, hence 3 components.
GLint __glMapComponents(GLenum target) {
  if (target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4)
    return kMapComponents[target - GL_MAP1_COLOR_4];
  if (target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4)
    return kMapComponents[target - GL_MAP2_COLOR_4];
  return -1;
}

// Sizes count floats, not bytes; callers multiply by sizeof(GLfloat). A 4 by 4 map of 3 components
// needs 48.
GLint __glMap1DataSize(GLint k, GLint order) { return k * order; }
GLint __glMap2DataSize(GLint k, GLint uorder, GLint vorder) { return k * uorder * vorder; }

// stride counts floats from one point to the next. A packed source is copied in one block;
// otherwise the gaps are dropped: with k = 3 and stride = 5, floats 0 to 2 and 5 to 7 become the
// first six of dst.
void __glCopyMap1Points(GLint k, GLint order, GLint stride, const GLfloat *src, GLfloat *dst) {
  if (stride == k) {
    memcpy(dst, src, (size_t)k * (size_t)order * sizeof(GLfloat));
    return;
  }
  for (GLint i = 0; i < order; i++, src += stride, dst += k) memcpy(dst, src, (size_t)k * sizeof(GLfloat));
}

// stride counts doubles here. dst moves on by one float per component, which leaves the result
// packed whatever the stride.
void __glConvertMap1Points(GLint k, GLint order, GLint stride, const GLdouble *src, GLfloat *dst) {
  for (GLint i = 0; i < order; i++, src += stride)
    for (GLint c = 0; c < k; c++) *dst++ = (GLfloat)src[c];
}

void __glCopyMap2Points(GLint k, GLint uorder, GLint vorder, GLint ustride, GLint vstride,
                        const GLfloat *src, GLfloat *dst) {
  // One block copy is right only when both strides match the stored layout, with v running
  // fastest: for k = 3 and vorder = 4 that is vstride 3 and ustride 12.
  if (vstride == k && ustride == vorder * k) {
    memcpy(dst, src, (size_t)k * (size_t)uorder * (size_t)vorder * sizeof(GLfloat));
    return;
  }
  // Any other layout is rearranged point by point. A source with u running fastest, say ustride 3
  // and vstride 12, still ends up with v fastest in dst.
  for (GLint i = 0; i < uorder; i++)
    for (GLint j = 0; j < vorder; j++, dst += k)
      memcpy(dst, src + i * ustride + j * vstride, (size_t)k * sizeof(GLfloat));
}

void __glConvertMap2Points(GLint k, GLint uorder, GLint vorder, GLint ustride, GLint vstride,
                           const GLdouble *src, GLfloat *dst) {
  for (GLint i = 0; i < uorder; i++)
    for (GLint j = 0; j < vorder; j++) {
      const GLdouble *p = src + i * ustride + j * vstride;
      for (GLint c = 0; c < k; c++) *dst++ = (GLfloat)p[c];
    }
}

// Serves both the first set-up and a later reset, so each points field must be null or a live
// allocation on entry.
void __glInitEvaluators(GlContext *gc) {
  GlEvaluatorState *e = &gc->eval;
  for (GLint i = 0; i < EVAL_TARGETS; i++) {
    GLint k = kMapComponents[i];
    EvalMap1 *m1 = &e->map1[i];
    EvalMap2 *m2 = &e->map2[i];
    m1->k = k, m1->order = 1, m1->u1 = 0.0f, m1->u2 = 1.0f;
    m2->k = k, m2->uorder = m2->vorder = 1;
    m2->u1 = 0.0f, m2->u2 = 1.0f, m2->v1 = 0.0f, m2->v2 = 1.0f;
    // A reset after an earlier one keeps the arrays it finds and only shrinks their use.
    if (!m1->points) m1->points = (GLfloat *)gc->imports.alloc(gc, 4 * sizeof(GLfloat));
    // Four floats hold the single point of an order 1 map for every target. If the allocation
    // fails the pointer stays null, and evaluating that map then yields nothing.
    if (!m2->points) m2->points = (GLfloat *)gc->imports.alloc(gc, 4 * sizeof(GLfloat));
    if (m1->points) memcpy(m1->points, kMapDefaults[i], (size_t)k * sizeof(GLfloat));
    if (m2->points) memcpy(m2->points, kMapDefaults[i], (size_t)k * sizeof(GLfloat));
  }
  // One step per axis, which keeps the division by the step count valid before any glMapGrid call.
  e->grid.grid1 = EvalGrid1D{0.0f, 1.0f, 1};
  e->grid.grid2 = EvalGrid2D{0.0f, 1.0f, 1, 0.0f, 1.0f, 1};
}

void __glFreeEvaluators(GlContext *gc) {
  GlEvaluatorState *e = &gc->eval;
  for (GLint i = 0; i < EVAL_TARGETS; i++) {
    if (e->map1[i].points) gc->imports.free(gc, e->map1[i].points);
    if (e->map2[i].points) gc->imports.free(gc, e->map2[i].points);
    // Cleared so that a second call frees nothing twice and a later initialisation allocates
    // again.
    e->map1[i].points = nullptr;
    e->map2[i].points = nullptr;
  }
}

// Resizes a map's control-point array. On failure the old array (and so the old map) stays and
// GL_OUT_OF_MEMORY is recorded: an evaluator must never walk points it does not have.
static GLfloat *ResizePoints(GlContext *gc, GLfloat *old, GLint floats) {
  // After a success the old pointer may be dead, so the caller must store the result in the map at
  // once.
  GLfloat *p = (GLfloat *)gc->imports.realloc(gc, old, (size_t)floats * sizeof(GLfloat));
  if (!p) __glSetError(GL_OUT_OF_MEMORY);
  return p;
}

// The checks shared by both glMap1 forms; the map to change, or null after an error.
static EvalMap1 *CheckMap1(GlContext *gc, GLenum target, GLfloat u1, GLfloat u2, GLint stride,
                           GLint order) {
  if (__glInsideBegin(gc)) return nullptr;
  if (target < GL_MAP1_COLOR_4 || target > GL_MAP1_VERTEX_4) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  EvalMap1 *m = &gc->eval.map1[target - GL_MAP1_COLOR_4];
  // These limits are what evaluation relies on: distinct ends keep the domain scaling from
  // dividing by zero, and the order limit keeps the weights within the basis scratch. A stride
  // below k would make neighbouring points overlap.
  if (u1 == u2 || order < 1 || order > gc->limits.maxEvalOrder || stride < m->k) {
    __glSetError(GL_INVALID_VALUE);
    return nullptr;
  }
  return m;
}

static EvalMap2 *CheckMap2(GlContext *gc, GLenum target, GLfloat u1, GLfloat u2, GLint ustride,
                           GLint uorder, GLfloat v1, GLfloat v2, GLint vstride, GLint vorder) {
  if (__glInsideBegin(gc)) return nullptr;
  if (target < GL_MAP2_COLOR_4 || target > GL_MAP2_VERTEX_4) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  EvalMap2 *m = &gc->eval.map2[target - GL_MAP2_COLOR_4];
  GLint maxOrder = gc->limits.maxEvalOrder;
  // Both axes are held to the same order limit. Each stride is compared with k alone, so either
  // axis may be the one that runs fastest in the caller's array.
  if (u1 == u2 || v1 == v2 || uorder < 1 || uorder > maxOrder || vorder < 1 || vorder > maxOrder ||
      ustride < m->k || vstride < m->k) {
    __glSetError(GL_INVALID_VALUE);
    return nullptr;
  }
  return m;
}

extern "C" {

void APIENTRY glMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order,
                      const GLfloat *points) {
  __GL_SETUP_NT();
  EvalMap1 *m = CheckMap1(gc, target, u1, u2, stride, order);
  if (!m) return;
  // Memory comes before any change to the map, so a failure leaves its order, domain and points
  // matching each other.
  GLfloat *p = ResizePoints(gc, m->points, __glMap1DataSize(m->k, order));
  if (!p) return;
  m->points = p, m->order = order, m->u1 = u1, m->u2 = u2;
  __glCopyMap1Points(m->k, order, stride, points, p);
}

void APIENTRY glMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order,
                      const GLdouble *points) {
  __GL_SETUP_NT();
  // The domain is compared as the floats it is stored as.
  GLfloat fu1 = (GLfloat)u1, fu2 = (GLfloat)u2;
  // Two distinct doubles may round to the same float: 1.0 and 1.0 + 1e-12 are refused as an empty
  // domain.
  EvalMap1 *m = CheckMap1(gc, target, fu1, fu2, stride, order);
  if (!m) return;
  GLfloat *p = ResizePoints(gc, m->points, __glMap1DataSize(m->k, order));
  if (!p) return;
  m->points = p, m->order = order, m->u1 = fu1, m->u2 = fu2;
  __glConvertMap1Points(m->k, order, stride, points, p);
}

void APIENTRY glMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder,
                      GLfloat v1, GLfloat v2, GLint vstride, GLint vorder, const GLfloat *points) {
  __GL_SETUP_NT();
  EvalMap2 *m = CheckMap2(gc, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder);
  if (!m) return;
  GLfloat *p = ResizePoints(gc, m->points, __glMap2DataSize(m->k, uorder, vorder));
  if (!p) return;
  // Both orders change together with the array, because vorder sets the row stride with which
  // evaluation walks it.
  m->points = p, m->uorder = uorder, m->vorder = vorder;
  m->u1 = u1, m->u2 = u2, m->v1 = v1, m->v2 = v2;
  __glCopyMap2Points(m->k, uorder, vorder, ustride, vstride, points, p);
}

void APIENTRY glMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder,
                      GLdouble v1, GLdouble v2, GLint vstride, GLint vorder, const GLdouble *points) {
  __GL_SETUP_NT();
  GLfloat fu1 = (GLfloat)u1, fu2 = (GLfloat)u2, fv1 = (GLfloat)v1, fv2 = (GLfloat)v2;
  // Domains are narrowed before the check, as in glMap1d, so that the stored ends are known to
  // differ.
  EvalMap2 *m = CheckMap2(gc, target, fu1, fu2, ustride, uorder, fv1, fv2, vstride, vorder);
  if (!m) return;
  GLfloat *p = ResizePoints(gc, m->points, __glMap2DataSize(m->k, uorder, vorder));
  if (!p) return;
  m->points = p, m->uorder = uorder, m->vorder = vorder;
  m->u1 = fu1, m->u2 = fu2, m->v1 = fv1, m->v2 = fv2;
  __glConvertMap2Points(m->k, uorder, vorder, ustride, vstride, points, p);
}

void APIENTRY glMapGrid1f(GLint un, GLfloat u1, GLfloat u2) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  // GridParam divides by un. Equal ends are accepted, and every step then gives the same
  // parameter.
  if (un < 1) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  gc->eval.grid.grid1 = EvalGrid1D{u1, u2, un};
}

void APIENTRY glMapGrid1d(GLint un, GLdouble u1, GLdouble u2) {
  glMapGrid1f(un, (GLfloat)u1, (GLfloat)u2);
}

void APIENTRY glMapGrid2f(GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  // Both counts are checked before anything is stored, so one bad axis leaves the whole previous
  // grid in place.
  if (un < 1 || vn < 1) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  gc->eval.grid.grid2 = EvalGrid2D{u1, u2, un, v1, v2, vn};
}

// The begin and count checks are left to the float form.
void APIENTRY glMapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2) {
  glMapGrid2f(un, (GLfloat)u1, (GLfloat)u2, vn, (GLfloat)v1, (GLfloat)v2);
}

}  // extern "C"
