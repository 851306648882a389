// The first filling of a context's procedure table (at its first make-current). Validation
// rewrites most slots later; what is installed here must work before that. Each subsystem's
// fillers are referenced weakly (see context_hooks.h): a slot whose procedure is not linked in
// yet keeps the do-nothing procedure, or stays null where its shape has no do-nothing form.
#include "frame/context_hooks.h"

// Pickers and validation.
void __glValidateState(GlContext *gc) __GL_WEAK;
void __glPickBlendProcs(GlContext *gc) __GL_WEAK;
void __glPickColorMaterialProcs(GlContext *gc) __GL_WEAK;
void __glPickTextureProcs(GlContext *gc) __GL_WEAK;
void __glPickTexGenProcs(GlContext *gc) __GL_WEAK;
void __glPickFogProcs(GlContext *gc) __GL_WEAK;
void __glPickMatrixProcs(GlContext *gc) __GL_WEAK;
void __glPickPointProcs(GlContext *gc) __GL_WEAK;
void __glPickLineProcs(GlContext *gc) __GL_WEAK;
void __glPickTriangleProcs(GlContext *gc) __GL_WEAK;
void __glPickBitmapProcs(GlContext *gc) __GL_WEAK;
void __glPickPixelProcs(GlContext *gc) __GL_WEAK;
void __glPickLineClipProcs(GlContext *gc) __GL_WEAK;
void __glPickBufferProcs(GlContext *gc) __GL_WEAK;
void __glPickSpanProcs(GlContext *gc) __GL_WEAK;
void __glPickStoreProcs(GlContext *gc) __GL_WEAK;
GLint __glPickDepthProcs(GlContext *gc) __GL_WEAK;
void __glConvertStipple(GlContext *gc) __GL_WEAK;
void __glPickColorMaterialProcs(GlContext *gc) __GL_WEAK;

// Matrices.
void __glCopyMatrix(GlMatrix *dst, const GlMatrix *src) __GL_WEAK;
void __glInvertMatrix(GlMatrix *dst, const GlMatrix *src) __GL_WEAK;
void __glMakeIdentity(GlMatrix *m) __GL_WEAK;
void __glMultMatrix(GlMatrix *dst, const GlMatrix *a, const GlMatrix *b) __GL_WEAK;
void __glPickMatrixXforms(GlContext *gc, GlMatrix *m) __GL_WEAK;
void __glPickInverseXforms(GlContext *gc, GlMatrix *m) __GL_WEAK;
void __glUpdateMVP(GlContext *gc, GlMatrix *combined) __GL_WEAK;
void __glComputeCullPosition(GlContext *gc, GlMatrixStackEntry *entry) __GL_WEAK;
void __glUpdateInverseModelView(GlContext *gc, GlMatrixStackEntry *entry) __GL_WEAK;
void __glNormalize(GLfloat dst[3], const GLfloat src[3]) __GL_WEAK;
void __glPushModelView(GlContext *gc) __GL_WEAK;
void __glPopModelView(GlContext *gc) __GL_WEAK;
void __glLoadIdentityModelView(GlContext *gc) __GL_WEAK;

// The per-vertex pipeline and primitive assembly.
void __glPickVertexProcs(GlContext *gc) __GL_WEAK;
void __glInitPrimitiveProcs(GlContext *gc) __GL_WEAK;

// Triangles.
void __glRenderTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) __GL_WEAK;
void __glFillTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) __GL_WEAK;

#define __GL_OR_NOP(proc) ((proc) ? (proc) : __glNopContext)

void __glInitProcs(GlContext *gc) {
  GlProcs *p = &gc->procs;
  p->flush = __glNopContext;
  p->finish = __glNopContext;
  p->validate = __GL_OR_NOP(__glValidateSoftware);
  p->validateState = __GL_OR_NOP(__glValidateState);

  p->pickBlendProcs = __GL_OR_NOP(__glPickBlendProcs);
  p->pickColorMaterialProcs = __GL_OR_NOP(__glPickColorMaterialProcs);
  p->pickTextureProcs = __GL_OR_NOP(__glPickTextureProcs);
  p->pickTexGenProcs = __GL_OR_NOP(__glPickTexGenProcs);
  p->pickFogProcs = __GL_OR_NOP(__glPickFogProcs);
  p->pickMatrixProcs = __GL_OR_NOP(__glPickMatrixProcs);
  p->pickPointProcs = __GL_OR_NOP(__glPickPointProcs);
  p->pickLineProcs = __GL_OR_NOP(__glPickLineProcs);
  p->pickTriangleProcs = __GL_OR_NOP(__glPickTriangleProcs);
  p->pickBitmapProcs = __GL_OR_NOP(__glPickBitmapProcs);
  p->pickPixelProcs = __GL_OR_NOP(__glPickPixelProcs);
  p->pickLineClipProcs = __GL_OR_NOP(__glPickLineClipProcs);
  p->pickBufferProcs = __GL_OR_NOP(__glPickBufferProcs);
  p->pickSpanProcs = __GL_OR_NOP(__glPickSpanProcs);
  p->pickFragmentProcs = __GL_OR_NOP(__glPickStoreProcs);
  p->pickColorMaterialProcs = __GL_OR_NOP(__glPickColorMaterialProcs);
  p->pickDepthProcs = __glPickDepthProcs;
  p->convertStipple = __GL_OR_NOP(__glConvertStipple);

  p->copyMatrix = __glCopyMatrix;
  p->invertMatrix = __glInvertMatrix;
  p->makeIdentity = __glMakeIdentity;
  p->multMatrix = __glMultMatrix;
  p->pickMatrixXforms = __glPickMatrixXforms;
  p->pickInverseXforms = __glPickInverseXforms;
  p->updateCombined = __glUpdateMVP;
  p->computeCullPosition = __glComputeCullPosition;
  p->updateInverse = __glUpdateInverseModelView;
  p->normalize = __glNormalize;
  p->pushMatrix = __GL_OR_NOP(__glPushModelView);
  p->popMatrix = __GL_OR_NOP(__glPopModelView);
  p->loadIdentity = __GL_OR_NOP(__glLoadIdentityModelView);
  p->computeClipBox = __GL_OR_NOP(__glComputeClipBox);

  // The matrix code re-picks the vertex procedures whenever the combined matrix changes.
  p->pickVertexProcs = __GL_OR_NOP(__glPickVertexProcs);
  __GL_HOOK(__glInitPrimitiveProcs, gc);

  p->resizeBuffers = __glResizeProc2;
  p->resizeAndViewport = __glResizeProc;

  p->renderTriangle = __glRenderTriangle;
  p->renderTriangleSaved = __glRenderTriangle;
  p->fillTriangle = __glFillTriangle;
}
