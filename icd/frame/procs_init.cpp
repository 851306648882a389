// The first filling of a context's procedure table (at its first make-current). Validation
// rewrites most slots later; what is installed here must work before that.
#include "frame/context.h"
#include "frame/pick.h"
#include "frame/pick_procs.h"
#include "pixel/fast_direct.h"
#include "pixel/span_chain.h"
#include "raster/bitmap.h"
#include "raster/colortable.h"
#include "raster/blend.h"
#include "raster/fragment_proc.h"
#include "vertex/pipeline.h"
#include "vertex/prim.h"
#include "vertex/rasterpos.h"

// Chooses applyColor by colour material and lighting (vertex pipeline).
void __glPickColorMaterialProcs(GlContext *gc);
// Clipped-vertex interpolation and the polygon clipper's entry, the same for software and
// hardware contexts (vertex pipeline).
void __glPickClipInterpProcs(GlContext *gc);
void __glClipPolygonProc(GlContext *gc, GlVertex *first, GLint count);

void __glInitProcs(GlContext *gc) {
  GlProcs *p = &gc->procs;
  p->flush = __glNopContext;
  p->finish = __glNopContext;
  p->validate = __glValidateSoftware;
  p->validateState = __glValidateState;

  p->pickBlendProcs = __glPickBlendProcs;
  p->pickColorMaterialProcs = __glPickColorMaterialProcs;
  p->pickTextureProcs = __glPickTextureProcs;
  p->pickTexGenProcs = __glPickTexGenProcs;
  p->pickFogProcs = __glPickFogProcs;
  p->pickMatrixProcs = __glPickMatrixProcs;
  p->pickPointProcs = __glPickPointProcs;
  p->pickLineProcs = __glPickLineProcs;
  p->pickTriangleProcs = __glPickTriangleProcs;
  p->pickBitmapProcs = __glPxPickBitmapProc;
  p->bitmapProc = (GlProc)(GlAnyProc)__glBitmapProc;
  p->convertImage = (GlProc)(GlAnyProc)__glPxConvertImage;
  p->convertImageToTexture = (GlProc)(GlAnyProc)__glPxConvertImageToTexture;
  p->convertImageFromTexture = (GlProc)(GlAnyProc)__glPxConvertImageFromTexture;
  p->readToTexture = (GlProc)(GlAnyProc)__glPxReadToTexture;
  p->pickPixelProcs = __glPickPixelProcs;
  p->pickLineClipProcs = __glPickLineClipProcs;
  p->pickClipInterpProcs = __glPickClipInterpProcs;
  p->pickBufferProcs = __glPickBufferProcs;
  p->pickSpanProcs = __glPickSpanProcs;
  p->pickFragmentProcs = __glPickStoreProcs;
  p->pickDepthProcs = __glPickDepthProcs;
  p->convertStipple = __glConvertStipple;
  p->loadColorTable = (GlProc)(GlAnyProc)__glLoadColorTable;
  p->loadColorSubTable = (GlProc)(GlAnyProc)__glLoadColorSubTable;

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
  p->evalCoord1 = __glEvalCoord1Proc;
  p->evalCoord2 = __glEvalCoord2Proc;
  p->pushMatrix = __glPushModelView;
  p->popMatrix = __glPopModelView;
  p->loadIdentity = __glLoadIdentityModelView;
  p->computeClipBox = __glComputeClipBox;

  // The matrix code re-picks the vertex procedures whenever the combined matrix changes.
  p->pickVertexProcs = __glPickVertexProcs;
  __glInitPrimitiveProcs(gc);
  __glInitRasterPosProcs(gc);

  p->resizeBuffers = __glResizeProc2;
  p->resizeAndViewport = __glResizeProc;

  p->clipPolygon = __glClipPolygonProc;
  p->renderTriangle = __glRenderTriangle;
  p->renderTriangleSaved = __glRenderTriangle;
  p->fillTriangle = __glFillTriangle;
}
