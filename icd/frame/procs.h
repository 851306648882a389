// The context's procedure table: filled by __glInitProcs and rewritten by the pickers at
// validation. A slot's owner gives it its exact signature.
#pragma once

#include "frame/gltypes.h"

struct GlVertex;

typedef void (*GlProc)(GlContext *gc);
typedef GLboolean (*GlBoolProc)(GlContext *gc);

struct GlProcs {
  GlProc flush;
  GlProc finish;
  GlProc validate;

  GlProc pickBlendProcs;
  GlProc pickColorMaterialProcs;
  GlProc pickTextureProcs;
  GlProc pickTexGenProcs;
  GlProc pickFogProcs;
  GlProc pickMatrixProcs;
  GlProc pickPointProcs;
  GlProc pickLineProcs;
  GlProc pickTriangleProcs;
  GlProc pickBitmapProcs;
  GlProc pickPixelProcs;
  GlProc pickLineClipProcs;
  GlProc pickClipInterpProcs;
  GlProc pickBufferProcs;
  GlProc pickFragmentProcs;
  GlProc pickSpanProcs;
  GlProc pickVertexProcs;
  GlProc pickArrayProcs;

  GlProc pickMatrixXforms;
  GlProc pickInverseXforms;
  GlProc updateCombined;
  GlProc computeCullPosition;
  GlProc pickDepthProcs;
  GlProc validateState;

  GlProc copyMatrix;
  GlProc invertMatrix;
  GlProc makeIdentity;
  GlProc multMatrix;
  GlProc pushMatrix;
  GlProc popMatrix;
  GlProc loadIdentity;
  GlProc updateInverse;
  GlProc normalize;

  GlBoolProc resizeBuffers;
  GlBoolProc resizeAndViewport;
  GlProc computeClipBox;

  GlProc vertexTail;
  GlProc clipCheck2;
  GlProc clipCheck3;
  GlProc clipCheck4;
  GlProc primVertex;
  GlProc pointVertex;
  GlProc lineStripVertex;
  GlProc linesSecondVertex;
  GlProc completeVertex[4];
  GlProc evalCoord1;
  GlProc evalCoord2;
  GlProc calcTexture;
  GlProc calcRasterTexture;
  GlProc applyColor;
  GlProc calcColor;
  GlProc calcRasterColor;
  GlProc applyMaterial;
  GlProc finishVertices;

  GlProc depthTestSpan;

  GlProc beginPrim[10];
  GlProc endPrim;

  GlProc renderTriangle;
  GlProc renderTriangleSaved;
  GlProc fillTriangle;
  GlProc spanWalk;
  GlProc triangleInnerEntry;

  GlProc spanStages[17];  // spanFirst .. spanMagSampler

  GlProc clipTriangle;
  GlProc clipPolygon;
  GlProc polyClipInterp;
  GlProc renderRect;

  void *spanProcs[33];
  void *lineSpanProcs[40];
  void *pixelSpanProcs[16];

  GlProc renderLine;
  GlProc clipLine;
  GlProc lineClipInterp;

  GlProc renderPoint;
  GlProc renderPointAux;
  GlProc pointSizeProc;

  GlProc bitmapProc;
  GlProc renderBitmap;

  GlProc textureProcs[4];

  GlProc fogFragment;
  GlProc fogColor;
  GlProc fogVertex;

  GlProc blendProcs[5];

  GlProc drawPixels;
  GlProc copyPixels;
  GlProc readPixels;

  GlProc convertImage;
  GlProc convertImageToTexture;
  GlProc convertImageFromTexture;
  GlProc readToTexture;
  GlProc pixelFragment;

  GlProc fragmentProc;
  GlProc storeFragment;

  GlProc setRasterPos2;
  GlProc setRasterPos3;
  GlProc setRasterPos4;

  GlProc arenaCreate;
  GlProc arenaDestroy;
  GlProc arenaAlloc;
  GlProc arenaReset;

  GlProc convertStipple;
  const void *elementLoopTable;
  GlProc loadColorTable;
  GlProc loadColorSubTable;
};
