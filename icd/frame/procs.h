// The context's procedure table: filled by __glInitProcs and rewritten by the pickers at
// validation. A slot's owner gives it its exact signature.
#pragma once

#include "frame/gltypes.h"

struct GlVertex;
struct GlMatrix;
struct GlMatrixStackEntry;
struct Fragment;
struct GlSpanState;
struct SpanRecord;
struct Material;
struct MaterialDerived;

typedef void (*GlProc)(GlContext *gc);
typedef GLboolean (*GlBoolProc)(GlContext *gc);

// Rasterizer procedure shapes.
// A fast-path span stage: the coverage mask in ECX, the SpanRecord in EDX on i386.
typedef void (FASTCALL *SpanStage)(GLuint mask, SpanRecord *rec);
typedef void (*GlTriangleProc)(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
typedef void (*GlLineProc)(GlContext *gc, GlVertex *a, GlVertex *b);
typedef void (*GlPointProc)(GlContext *gc, GlVertex *v);
typedef void (*GlCompleteVertexProc)(GlContext *gc, GlVertex *v, GLuint needs);

// Vertex pipeline shapes.
typedef void (*GlVertexProc)(GlContext *gc, GlVertex *v);     // tails and begin-mode procedures
typedef GLuint (*GlClipCheckProc)(GlContext *gc, GlVertex *v);  // returns the clip codes
typedef void (*GlColorProc)(GlContext *gc, GLint face, GlVertex *v);  // face 0 front, 1 back
typedef GLfloat (*GlFogVertexProc)(GlContext *gc, GlVertex *v);
typedef void (*GlClipTriangleProc)(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c,
                                   GLuint orCodes);
typedef void (*GlClipPolygonProc)(GlContext *gc, GlVertex *first, GLint count);
// new = b + t (a - b) for every attribute the state needs at a clipped vertex.
typedef void (*GlClipInterpProc)(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
typedef void (*GlSetRasterPosProc)(GlContext *gc, const GLfloat *v);  // 2, 3 or 4 floats
typedef void (*GlRectProc)(GlContext *gc, GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2);

// Matrix shapes.
typedef void (*GlMatrixPickProc)(GlContext *gc, GlMatrix *m);
typedef void (*GlEntryProc)(GlContext *gc, GlMatrixStackEntry *entry);
typedef void (*GlMatrixCopyProc)(GlMatrix *dst, const GlMatrix *src);
typedef void (*GlMatrixIdentityProc)(GlMatrix *m);
typedef void (*GlMatrixMultProc)(GlMatrix *dst, const GlMatrix *a, const GlMatrix *b);
typedef void (*GlNormalizeProc)(GLfloat dst[3], const GLfloat src[3]);
typedef void (*GlEvalCoord1Proc)(GlContext *gc, GLfloat u);
typedef void (*GlEvalCoord2Proc)(GlContext *gc, GLfloat u, GLfloat v);
typedef GLboolean (*GlSpanRunProc)(GlContext *gc);
typedef GLboolean (*GlDepthCompareProc)(GLuint z, GLubyte *stored);
typedef void (*GlFragmentProc)(BufferObject *buf, Fragment *frag);

// Texture slots: the line and polygon level-of-detail (rho squared) procedures and the texture
// procedures of primitives and of the raster position, which replace a colour in place.
typedef GLfloat (*GlPolygonRhoProc)(GlContext *gc, GlSpanState *span, GLfloat s, GLfloat t,
                                    GLfloat q);
typedef void (*GlTextureProc)(GlContext *gc, GLfloat color[4], GLfloat s, GLfloat t, GLfloat rho);
struct GlTextureProcs {
  GlProc lineRho;
  GlPolygonRhoProc polygonRho;
  GlTextureProc texture;
  GlTextureProc rasterTexture;
};

// The general path's span arrays: the plain array, the masked array (used once a stage has
// killed a pixel), the first per-buffer stage, the stage count and the runner.
struct GlSpanProcs {
  GlSpanRunProc plain[15];
  GlSpanRunProc masked[15];
  GLint firstPerBuffer;
  GLint count;
  GlSpanRunProc run;
};

// The line arrays: like the span arrays, walked along a line. The procedures before widthStart run
// once per segment, those from widthStart to storeIndex once per pass of a wide line, those from
// storeIndex once per colour buffer; finish and widthFinish are called after those groups.
struct GlLineSpanProcs {
  GlSpanRunProc plain[16];
  GlSpanRunProc masked[16];
  GLint widthStart;
  GLint storeIndex;
  GLint count;
  GlSpanRunProc run;
  GlSpanRunProc finish, maskedFinish;
  GlSpanRunProc widthFinish, maskedWidthFinish;
};

// Blend slots, filled by the blend picker.
typedef void (*GlBlendFragmentProc)(GlContext *gc, BufferObject *buf, Fragment *frag,
                                    GLfloat out[4]);
typedef void (*GlBlendProc)(GlContext *gc, const GLfloat src[4], const GLfloat dst[4],
                            GLfloat out[4]);
struct GlBlendProcs {
  GlBlendFragmentProc blendFragment;  // per fragment: fetch the destination when needed, blend
  GlBlendProc blend;
  GlBlendProc srcFactor;  // out = src x source factor
  GlBlendProc dstFactor;  // adds dst x destination factor to out through combine
  GlBlendProc combine;    // out = out + term
};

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

  GlMatrixPickProc pickMatrixXforms;
  GlMatrixPickProc pickInverseXforms;
  GlMatrixPickProc updateCombined;  // after the modelview top's combined matrix changed
  GlEntryProc computeCullPosition;
  GLint (*pickDepthProcs)(GlContext *gc);  // returns the depth-procedure index
  GlProc validateState;

  GlMatrixCopyProc copyMatrix;
  GlMatrixCopyProc invertMatrix;  // dst = inverse transpose of src
  GlMatrixIdentityProc makeIdentity;
  GlMatrixMultProc multMatrix;  // dst = b x a
  GlProc pushMatrix;
  GlProc popMatrix;
  GlProc loadIdentity;
  GlEntryProc updateInverse;
  GlNormalizeProc normalize;

  GlBoolProc resizeBuffers;
  GlBoolProc resizeAndViewport;
  GlProc computeClipBox;

  GlVertexProc vertexTail;
  GlClipCheckProc clipCheck2;
  GlClipCheckProc clipCheck3;
  GlClipCheckProc clipCheck4;
  GlVertexProc primVertex;
  GlVertexProc pointVertex;
  GlVertexProc lineStripVertex;
  GlVertexProc linesSecondVertex;
  GlCompleteVertexProc completeVertex[4];  // by size code; 0 is the empty procedure
  GlEvalCoord1Proc evalCoord1;
  GlEvalCoord2Proc evalCoord2;
  GlVertexProc calcTexture;
  GlVertexProc calcRasterTexture;
  GlProc applyColor;
  GlColorProc calcColor;
  GlColorProc calcRasterColor;
  void (*applyMaterial)(GlContext *gc, Material *m, MaterialDerived *md);  // colour material
  GlProc finishVertices;

  GlDepthCompareProc depthTestSpan;

  GlProc beginPrim[10];
  GlProc endPrim;

  GlTriangleProc renderTriangle;
  GlTriangleProc renderTriangleSaved;
  GlTriangleProc fillTriangle;
  GlProc spanWalk;
  GlProc triangleInnerEntry;

  SpanStage spanStages[17];  // spanFirst .. spanMagSampler (raster/spanrec.h)

  GlClipTriangleProc clipTriangle;
  GlClipPolygonProc clipPolygon;
  GlClipInterpProc polyClipInterp;
  GlRectProc renderRect;

  GlSpanProcs spanProcs;
  GlLineSpanProcs lineSpanProcs;
  void *pixelSpanProcs[16];

  GlLineProc renderLine;
  GlLineProc clipLine;
  GlClipInterpProc lineClipInterp;

  GlPointProc renderPoint;
  GlPointProc renderPointAux;
  GlProc pointSizeProc;

  GlProc bitmapProc;
  GlProc renderBitmap;

  GlTextureProcs textureProcs;

  GlProc fogFragment;
  GlProc fogColor;
  GlFogVertexProc fogVertex;  // null when fog is computed per fragment

  GlBlendProcs blendProcs;

  GlProc drawPixels;
  GlProc copyPixels;
  GlProc readPixels;

  GlProc convertImage;
  GlProc convertImageToTexture;
  GlProc convertImageFromTexture;
  GlProc readToTexture;
  GlProc pixelFragment;

  GlFragmentProc fragmentProc;
  GlFragmentProc storeFragment;

  GlSetRasterPosProc setRasterPos2;
  GlSetRasterPosProc setRasterPos3;
  GlSetRasterPosProc setRasterPos4;

  struct Arena *(*arenaCreate)(GlContext *gc);
  void (*arenaDestroy)(struct Arena *arena);
  void *(*arenaAlloc)(struct Arena *arena, GLuint bytes);
  void (*arenaReset)(struct Arena *arena);

  GlProc convertStipple;
  const void *elementLoopTable;
  GlProc loadColorTable;
  GlProc loadColorSubTable;
};

#if defined(KORA_I386)
static_assert(sizeof(GlSpanProcs) == 33 * 4, "span arrays are 33 words");
static_assert(sizeof(GlLineSpanProcs) == 40 * 4, "line arrays are 40 words");
static_assert(sizeof(GlBlendProcs) == 5 * 4, "blend slots are five words");
#endif
