// The three matrix stacks and the operations on the current matrix. The modelview top caches
// projection x modelview in `combined`; a projection change is noticed by sequence id, so only the
// top is rebuilt, and a modelview change applies the same operation to the cached product.
#include <cmath>

#include "frame/context.h"
#include "vertex/matrix.h"
#include "vertex/vertex_util.h"

// Keeps the modelview, projection and texture stacks and everything derived from their tops. A
// change writes the top matrix, repicks its transform procedures, then refreshes what depends on
// it: the combined matrix for modelview and projection, the texture generation procedures for
// texture. The modelview inverse is only marked stale by loads and multiplications, and
// updateInverse rebuilds it later along with the cull position and the light vectors. Work goes
// through gc->procs, so the procedure table must be filled before the state is initialised.
static GlMatrixStackEntry *ModelviewTop(GlContext *gc) { return gc->transform.modelviewStack.top; }
static GlMatrixStackEntry *ProjectionTop(GlContext *gc) {
  return gc->transform.projectionStack.top;
}

// Every modelview entry is made stale (0) and the projection entries get 1, 2, 3 ... from the base,
// so every later comparison mismatches and rebuilds.
void __glRenumberProjections(GlContext *gc) {
  GlTransformState *t = &gc->transform;
  GLint mvDepth = gc->limits.maxModelviewStackDepth;
  GLint projDepth = gc->limits.maxProjectionStackDepth;
  // Entries above the current tops are renumbered too, so both loops rely on each stack having
  // been allocated to its full limit.
  for (GLint i = 0; i < mvDepth; i++) t->modelviewStack.base[i].projectionSeq = 0;
  for (GLint i = 0; i < projDepth; i++) t->projectionStack.base[i].projectionSeq = (GLuint)i + 1;
  t->projectionSeqCounter = (GLuint)projDepth + 1;
}

// A new sequence id for the projection top, returned.
static GLuint NewProjectionSeq(GlContext *gc) {
  GlTransformState *t = &gc->transform;
  // The counter wraps to 0 after 0xFFFFFFFF. Renumbering then gives the top its id: with a
  // projection depth of 2 and the top at index 1, the top gets 2 and the counter restarts at 3.
  // Without this, a reused id could match an old modelview entry and leave its outdated product in
  // place.
  if (++t->projectionSeqCounter == 0)
    __glRenumberProjections(gc);
  else
    t->projectionStack.top->projectionSeq = t->projectionSeqCounter;
  return t->projectionStack.top->projectionSeq;
}

// Rebuild the modelview top's combined matrix for the projection top.
static void RebuildCombined(GlContext *gc) {
  GlMatrixStackEntry *mv = ModelviewTop(gc);
  GlMatrixStackEntry *proj = ProjectionTop(gc);
  mv->projectionSeq = proj->projectionSeq;
  // The second operand is applied to a vertex last: this argument order yields projection x
  // modelview in column-vector terms.
  gc->procs.multMatrix(&mv->combined, &mv->matrix, &proj->matrix);
  gc->procs.updateCombined(gc, &mv->combined);
}

void __glUpdateMVP(GlContext *gc, GlMatrix *combined) {
  // The type comes from the two stack tops, not from the product's elements, so both tops must
  // already carry their final types. It also replaces whatever type a matrix operation left on the
  // combined matrix.
  __glMatrixProductType(combined, &ModelviewTop(gc)->matrix, &ProjectionTop(gc)->matrix);
  gc->procs.pickMatrixXforms(gc, combined);
  // The two-dimensional clip check depends on the combined type.
  gc->procs.pickVertexProcs(gc);
}

void __glComputeCullPosition(GlContext *gc, GlMatrixStackEntry *entry) {
  GlTransformState *t = &gc->transform;
  // A position given in object space needs no matrix, so a stale inverse does not matter here.
  if (t->cullObjectPositionSet) {
    for (int i = 0; i < 4; i++) t->cullPosition[i] = t->cullObjectPosition[i];
    return;
  }
  if (entry->inverseStale) return;  // the next updateInverse calls again
  __glTransposeMatrix(&entry->transpose, &entry->matrix);
  // The entry stores the inverse in transposed form; transposing it again gives the plain inverse
  // needed for points.
  __glTransposeMatrix(&entry->inverse, &entry->inverseTranspose);
  // A transposed matrix does not keep its source's shape: transform in full.
  entry->transpose.type = MATRIX_GENERAL;
  entry->inverse.type = MATRIX_GENERAL;
  gc->procs.pickMatrixXforms(gc, &entry->transpose);
  gc->procs.pickMatrixXforms(gc, &entry->inverse);
  GLfloat out[4];
  // A nonzero w marks a point, which goes back to object space through the inverse. With w of 0 or
  // -0.0 it is a direction d, and the transpose serves because d · (Mv) equals (Mᵀd) · v.
  if ((__glFloatBits(t->cullEyePosition[3]) & ~FLOAT_SIGN_BIT) != 0) {
    entry->inverse.xform4(out, t->cullEyePosition, &entry->inverse);
  } else {
    entry->transpose.xform4(out, t->cullEyePosition, &entry->transpose);
    // The transpose puts the dot product of the translation column and the direction here; a
    // direction must not depend on translation, so it is dropped.
    out[3] = 0.0f;
  }
  for (int i = 0; i < 4; i++) t->cullPosition[i] = out[i];
}

void __glUpdateInverseModelView(GlContext *gc, GlMatrixStackEntry *entry) {
  gc->procs.invertMatrix(&entry->inverseTranspose, &entry->matrix);
  gc->procs.pickInverseXforms(gc, &entry->inverseTranspose);
  // Must be cleared before computeCullPosition, which returns early while the flag is set and
  // would leave the old cull position.
  entry->inverseStale = 0;
  gc->procs.computeCullPosition(gc, entry);
  __glTransformLightVectors(gc);
}

// --- The current matrix -------------------------------------------------------------------------

void __glLoadCurrentMatrix(GlContext *gc, const GlMatrix *m) {
  GlTransformState *t = &gc->transform;
  switch (t->matrixMode) {
    case GL_MODELVIEW: {
      GlMatrixStackEntry *mv = ModelviewTop(gc);
      gc->procs.copyMatrix(&mv->matrix, m);
      // The inverse is not computed here; cull position and light vectors wait for updateInverse
      // as well.
      mv->inverseStale = 1;
      gc->procs.pickMatrixXforms(gc, &mv->matrix);
      RebuildCombined(gc);
      break;
    }
    case GL_PROJECTION: {
      GlMatrixStackEntry *proj = ProjectionTop(gc);
      gc->procs.copyMatrix(&proj->matrix, m);
      gc->procs.pickMatrixXforms(gc, &proj->matrix);
      // The new id comes before the rebuild so that the modelview top records it. Modelview
      // entries lower in the stack keep the old id and are rebuilt when a pop reaches them.
      NewProjectionSeq(gc);
      RebuildCombined(gc);
      break;
    }
    case GL_TEXTURE: {
      GlMatrixStackEntry *tex = t->textureStack.top;
      gc->procs.copyMatrix(&tex->matrix, m);
      gc->procs.pickMatrixXforms(gc, &tex->matrix);
      gc->procs.pickTexGenProcs(gc);
      break;
    }
    default:
      break;
  }
}

// Applies op to the top matrix of the current mode. In modelview mode op runs twice with the same
// arg, so it must leave arg unchanged and must multiply on the right.
void __glModifyCurrentMatrix(GlContext *gc, const void *arg, GlMatrixOp op) {
  GlTransformState *t = &gc->transform;
  switch (t->matrixMode) {
    case GL_MODELVIEW: {
      GlMatrixStackEntry *mv = ModelviewTop(gc);
      op(gc, &mv->matrix, arg);
      mv->inverseStale = 1;
      gc->procs.pickMatrixXforms(gc, &mv->matrix);
      // Since P x (M x S) equals (P x M) x S, the cached product takes the same operation without
      // a full multiply. This holds only while combined matches the projection top, which the
      // projection paths maintain.
      op(gc, &mv->combined, arg);
      gc->procs.updateCombined(gc, &mv->combined);
      break;
    }
    case GL_PROJECTION: {
      GlMatrixStackEntry *proj = ProjectionTop(gc);
      op(gc, &proj->matrix, arg);
      gc->procs.pickMatrixXforms(gc, &proj->matrix);
      NewProjectionSeq(gc);
      // Here the factor lands between the two matrices, as (P x S) x M, so the cached product
      // cannot be adjusted in place and is multiplied anew.
      RebuildCombined(gc);
      break;
    }
    case GL_TEXTURE: {
      GlMatrixStackEntry *tex = t->textureStack.top;
      op(gc, &tex->matrix, arg);
      gc->procs.pickMatrixXforms(gc, &tex->matrix);
      gc->procs.pickTexGenProcs(gc);
      break;
    }
    default:
      break;
  }
}

// current = current x s.
void __glMultMatrixTyped(GlContext *gc, GlMatrix *current, const void *arg) {
  const GlMatrix *s = (const GlMatrix *)arg;
  // current is both an operand and the result, so multMatrix has to accept an output that aliases
  // its last operand.
  gc->procs.multMatrix(current, s, current);
  __glMatrixProductType(current, s, current);
}

// Scaling and translating keep a matrix's shape except that the identity stops being one.
static void CapAtScaleTranslate(GlMatrix *m) {
  // Larger type values stand for more special shapes, so the type is only ever lowered; a general
  // matrix stays general.
  if (m->type > MATRIX_SCALE_TRANSLATE) m->type = MATRIX_SCALE_TRANSLATE;
}

void __glScaleMatrix(GlContext *, GlMatrix *m, const void *arg) {
  const GLfloat *s = (const GLfloat *)arg;
  CapAtScaleTranslate(m);
  // Multiplying on the right by a scale multiplies whole columns, and the translation column stays
  // as it is. All four rows take part because the combined matrix may have a projective bottom
  // row.
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 4; r++) m->m[4 * c + r] *= s[c];
}

void __glTranslateMatrix(GlContext *, GlMatrix *m, const void *arg) {
  const GLfloat *v = (const GLfloat *)arg;
  CapAtScaleTranslate(m);
  // Only the last column changes, by the offsets along the matrix's own axes. After scaling the
  // identity by 2, translating by (1, 0, 0) adds 1 x 2 to m[12].
  for (int r = 0; r < 4; r++)
    m->m[12 + r] += v[0] * m->m[r] + v[1] * m->m[4 + r] + v[2] * m->m[8 + r];
}

void __glRotateCurrent(GlContext *gc, GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  GlMatrix r;
  // Only the upper 3x3 part is written below, so the remaining elements must come from the
  // identity.
  gc->procs.makeIdentity(&r);
  GLfloat axis[3] = {x, y, z}, n[3];
  gc->procs.normalize(n, axis);
  GLfloat a = n[0], b = n[1], c = n[2];
  GLfloat rad = angle * 0.017453292f;
  GLfloat s = sinf(rad), co = cosf(rad);
  GLfloat t = 1.0f - co;
  // Axis-angle form with a unit axis. For 90 degrees about (0, 0, 5) the axis becomes (0, 0, 1), s
  // is about 1 and co about 0, so m[1] is about 1 and m[4] about -1: the x axis turns onto y.
  r.m[0] = a * a + (1.0f - a * a) * co;
  r.m[5] = b * b + (1.0f - b * b) * co;
  r.m[10] = c * c + (1.0f - c * c) * co;
  r.m[1] = a * b * t + c * s;
  r.m[4] = a * b * t - c * s;
  r.m[2] = c * a * t - b * s;
  r.m[8] = c * a * t + b * s;
  r.m[6] = b * c * t + a * s;
  r.m[9] = b * c * t - a * s;
  // Tests the arguments as passed, counting -0.0 as zero. Such a rotation leaves z alone and keeps
  // the cheaper 2D type; the slightest x or y makes it affine.
  bool aboutZ = (__glFloatBits(x) & ~FLOAT_SIGN_BIT) == 0 && (__glFloatBits(y) & ~FLOAT_SIGN_BIT) == 0;
  r.type = aboutZ ? MATRIX_2D : MATRIX_AFFINE;
  __glModifyCurrentMatrix(gc, &r, __glMultMatrixTyped);
}

void __glScaleCurrent(GlContext *gc, GLfloat x, GLfloat y, GLfloat z) {
  GLfloat v[3] = {x, y, z};
  __glModifyCurrentMatrix(gc, v, __glScaleMatrix);
}

void __glTranslateCurrent(GlContext *gc, GLfloat x, GLfloat y, GLfloat z) {
  GLfloat v[3] = {x, y, z};
  __glModifyCurrentMatrix(gc, v, __glTranslateMatrix);
}

// --- Stacks -------------------------------------------------------------------------------------

// Overflow and underflow leave the stack as it is and record the error; the caller then stops.
static bool CanPush(const GlMatrixStack *s, GLint depth) {
  // The last usable index is depth - 1. With a depth of 2, a push from index 0 succeeds and one
  // from index 1 reports overflow.
  if (s->top < s->base + depth - 1) return true;
  __glSetError(GL_STACK_OVERFLOW);
  return false;
}

static bool CanPop(const GlMatrixStack *s) {
  // The base entry can't be popped, so a stack keeps at least one matrix.
  if (s->top != s->base) return true;
  __glSetError(GL_STACK_UNDERFLOW);
  return false;
}

void __glPushModelView(GlContext *gc) {
  GlMatrixStack *s = &gc->transform.modelviewStack;
  if (!CanPush(s, gc->limits.maxModelviewStackDepth)) return;
  // The whole entry is copied, with its combined matrix, inverse, stale flag and projection id.
  // The new top equals the old one, so nothing needs recomputing.
  s->top[1] = s->top[0];
  s->top++;
}

void __glPopModelView(GlContext *gc) {
  GlMatrixStack *s = &gc->transform.modelviewStack;
  if (!CanPop(s)) return;
  s->top--;
  GlMatrixStackEntry *mv = s->top;
  GlMatrixStackEntry *proj = ProjectionTop(gc);
  // The projection may have changed while this entry lay below the top; differing ids show that
  // its saved product belongs to another projection.
  if (mv->projectionSeq != proj->projectionSeq) {
    mv->projectionSeq = proj->projectionSeq;
    gc->procs.multMatrix(&mv->combined, &mv->matrix, &proj->matrix);
  }
  // Needed even when the saved product is still good, because the context's vertex procedures were
  // picked for the entry just popped.
  gc->procs.updateCombined(gc, &mv->combined);
  // The cull position is held once per context, not per entry, so it must follow the restored
  // matrix. If that entry's inverse is stale, this waits for updateInverse.
  gc->procs.computeCullPosition(gc, mv);
  __glTransformLightVectors(gc);
}

void __glLoadIdentityModelView(GlContext *gc) {
  GlMatrixStackEntry *mv = ModelviewTop(gc);
  gc->procs.makeIdentity(&mv->matrix);
  // The identity is its own inverse transpose, so it is set directly and the entry leaves here
  // with a current inverse.
  gc->procs.makeIdentity(&mv->inverseTranspose);
  mv->inverseStale = 0;
  gc->procs.pickMatrixXforms(gc, &mv->matrix);
  gc->procs.pickInverseXforms(gc, &mv->inverseTranspose);
  RebuildCombined(gc);
  gc->procs.computeCullPosition(gc, mv);
  __glTransformLightVectors(gc);
}

void __glPushProjection(GlContext *gc) {
  GlMatrixStack *s = &gc->transform.projectionStack;
  if (!CanPush(s, gc->limits.maxProjectionStackDepth)) return;
  s->top[1].matrix = s->top[0].matrix;
  // The copy shares its id, so a push and pop with no change between them costs no multiply. If
  // the projection has id 5 and a load in between makes it 6, the pop brings back 5, finds 6 in
  // the modelview top and rebuilds.
  s->top[1].projectionSeq = s->top[0].projectionSeq;
  s->top++;
}

void __glPopProjection(GlContext *gc) {
  GlMatrixStack *s = &gc->transform.projectionStack;
  if (!CanPop(s)) return;
  s->top--;
  GlMatrixStackEntry *mv = ModelviewTop(gc);
  if (mv->projectionSeq != s->top->projectionSeq) {
    mv->projectionSeq = s->top->projectionSeq;
    gc->procs.multMatrix(&mv->combined, &mv->matrix, &s->top->matrix);
  }
  // The restored projection may have another type even where no multiply was needed, so type and
  // procedures are refreshed on both paths.
  gc->procs.updateCombined(gc, &mv->combined);
}

void __glLoadIdentityProjection(GlContext *gc) {
  GlMatrixStackEntry *proj = ProjectionTop(gc);
  gc->procs.makeIdentity(&proj->matrix);
  gc->procs.pickMatrixXforms(gc, &proj->matrix);
  NewProjectionSeq(gc);
  RebuildCombined(gc);
}

void __glPushTextureMatrix(GlContext *gc) {
  GlMatrixStack *s = &gc->transform.textureStack;
  if (!CanPush(s, gc->limits.maxTextureStackDepth)) return;
  // Only the matrix is copied: no combined product, inverse or sequence id is kept for texture
  // entries.
  s->top[1].matrix = s->top[0].matrix;
  s->top++;
}

void __glPopTextureMatrix(GlContext *gc) {
  GlMatrixStack *s = &gc->transform.textureStack;
  if (!CanPop(s)) return;
  s->top--;
  // The restored matrix still has the transform procedures picked for it; only the context-wide
  // texture generation choice has to be made again.
  gc->procs.pickTexGenProcs(gc);
}

void __glLoadIdentityTextureMatrix(GlContext *gc) {
  GlMatrixStackEntry *tex = gc->transform.textureStack.top;
  gc->procs.makeIdentity(&tex->matrix);
  gc->procs.pickMatrixXforms(gc, &tex->matrix);
  gc->procs.pickTexGenProcs(gc);
}

// --- Life of the transform state ----------------------------------------------------------------

void __glAllocClipPlanes(GlContext *gc) {
  // An existing array is kept, so repeated calls neither leak nor clear the planes.
  if (!gc->transform.eyeClipPlanes)
    gc->transform.eyeClipPlanes = (GLfloat(*)[4])gc->imports.calloc(
        gc, (size_t)gc->limits.maxClipPlanes, sizeof(GLfloat[4]));
}

static void AllocStack(GlContext *gc, GlMatrixStack *s, GLint depth) {
  if (!s->base)
    s->base = (GlMatrixStackEntry *)gc->imports.calloc(gc, (size_t)depth, sizeof(GlMatrixStackEntry));
  // Set on every call: initialising again reuses the block but drops whatever was pushed.
  s->top = s->base;
}

void __glInitTransformState(GlContext *gc) {
  GlTransformState *t = &gc->transform;
  AllocStack(gc, &t->modelviewStack, gc->limits.maxModelviewStackDepth);
  AllocStack(gc, &t->projectionStack, gc->limits.maxProjectionStackDepth);
  AllocStack(gc, &t->textureStack, gc->limits.maxTextureStackDepth);
  // Also the bound of the loop that prepares these vertices below. With 6 clip planes it gives 24.
  GLint scratch = 2 * gc->limits.maxClipPlanes + 12;
  if (!t->clipScratch)
    t->clipScratch = (GlVertex *)gc->imports.calloc(gc, (size_t)scratch, sizeof(GlVertex));

  t->matrixMode = GL_MODELVIEW;
  __glSetDepthRange(gc, 0.0, 1.0);

  GlMatrixStackEntry *mv = t->modelviewStack.top;
  gc->procs.makeIdentity(&mv->matrix);
  gc->procs.makeIdentity(&mv->inverseTranspose);
  // Both factors are the identity here, so their product is set directly instead of multiplied.
  gc->procs.makeIdentity(&mv->combined);
  mv->inverseStale = 0;
  gc->procs.pickMatrixXforms(gc, &mv->matrix);
  gc->procs.pickInverseXforms(gc, &mv->inverseTranspose);

  GlMatrixStackEntry *proj = t->projectionStack.top;
  gc->procs.makeIdentity(&proj->matrix);
  gc->procs.pickMatrixXforms(gc, &proj->matrix);
  mv->projectionSeq = proj->projectionSeq;

  // Has to wait until the projection top is set up, because the combined type is derived from both
  // tops.
  gc->procs.updateCombined(gc, &mv->combined);

  for (int i = 0; i < 4; i++) t->cullEyePosition[i] = t->cullObjectPosition[i] = 0.0f;
  // With w left at 0 this is the direction (0, 0, 1), so the default cull position takes the
  // transpose path, not the inverse.
  t->cullEyePosition[2] = t->cullObjectPosition[2] = 1.0f;
  t->cullObjectPositionSet = 0;
  gc->procs.computeCullPosition(gc, mv);
  __glTransformLightVectors(gc);

  GlMatrixStackEntry *tex = t->textureStack.top;
  gc->procs.makeIdentity(&tex->matrix);
  gc->procs.pickMatrixXforms(gc, &tex->matrix);

  for (GLint i = 0; i < scratch; i++) {
    // Each vertex points into itself, so the pointer has to be set per element and would still
    // refer to the old vertex after a plain structure copy.
    t->clipScratch[i].color = t->clipScratch[i].frontColor;
    t->clipScratch[i].flags = VTX_SIZE_4;
  }

  gc->current.currentNormal[2] = 1.0f;
}

void __glFreeTransformState(GlContext *gc) {
  GlTransformState *t = &gc->transform;
  // The array holds copies of the pointers, so freeing through it does not clear the members. They
  // are nulled below so that a second call frees nothing and a later initialisation allocates
  // again.
  void *blocks[] = {t->eyeClipPlanes, t->modelviewStack.base, t->projectionStack.base,
                    t->textureStack.base, t->clipScratch};
  for (void *b : blocks)
    if (b) gc->imports.free(gc, b);
  t->eyeClipPlanes = nullptr;
  t->modelviewStack.base = t->modelviewStack.top = nullptr;
  t->projectionStack.base = t->projectionStack.top = nullptr;
  t->textureStack.base = t->textureStack.top = nullptr;
  t->clipScratch = nullptr;
}

// The matrix group of the procedure table; the same in software and hardware contexts. The push,
// pop and identity procedures start as the modelview ones until validation picks by matrix mode.
void __glInitTransformProcs(GlContext *gc) {
  // Must run before __glInitTransformState, which already calls through these entries.
  // updateCombined also calls pickVertexProcs, which is not set here and has to be installed by
  // then too.
  GlProcs *p = &gc->procs;
  p->pickMatrixXforms = __glPickMatrixXforms;
  p->pickInverseXforms = __glPickInverseXforms;
  p->updateCombined = __glUpdateMVP;
  p->computeCullPosition = __glComputeCullPosition;
  p->copyMatrix = __glCopyMatrix;
  p->invertMatrix = __glInvertMatrix;
  p->makeIdentity = __glMakeIdentity;
  p->multMatrix = __glMultMatrix;
  p->pushMatrix = __glPushModelView;
  p->popMatrix = __glPopModelView;
  p->loadIdentity = __glLoadIdentityModelView;
  p->updateInverse = __glUpdateInverseModelView;
  p->normalize = __glNormalize;
  p->computeClipBox = __glComputeClipBox;
}
