// Matrices, the three matrix stacks and the transform state: viewport and depth-range transform,
// scissor and clip box, user clip planes, the cull-vertex position.
#pragma once

#include "frame/gltypes.h"
#include "vertex/vertex.h"

struct GlMatrix;

// Point transform: out = m x (x, y, z, w), with the components a short input lacks taken as z = 0,
// w = 1. Every input is read before out is written, so out may be in (normals transform in place).
typedef void (*GlXformProc)(GLfloat out[4], const GLfloat *in, const GlMatrix *m);

// A type is a promise about the shape of m made by whoever built the matrix; the transforms chosen
// by it drop the terms it says are zero, so it must never promise more than is true.
enum : GLint {
  MATRIX_GENERAL = 0,
  MATRIX_AFFINE = 1,           // bottom row 0 0 0 1
  MATRIX_2D = 2,               // affine; x, y do not feed z and z does not feed x, y
  MATRIX_SCALE_TRANSLATE = 3,  // 2D without rotation or shear
  MATRIX_IDENTITY = 4,
};

struct GlMatrix {
  GLfloat m[16];  // column order: row r, column c at 4c + r
  GLint type;
  GlXformProc xform2;
  GlXformProc xform3;
  GlXformProc xform4;
};

// All three stacks use this record. Modelview entries use every field; projection entries use
// matrix and projectionSeq; texture entries matrix only.
struct GlMatrixStackEntry {
  GlMatrix matrix;
  GlMatrix inverseTranspose;  // valid while inverseStale is clear
  GlMatrix combined;          // projection x matrix, for the projection numbered projectionSeq
  GlMatrix inverse;           // scratch of the cull-vertex position
  GlMatrix transpose;         // scratch of the cull-vertex position
  GLuint projectionSeq;
  GLubyte inverseStale;
};

struct GlMatrixStack {
  GlMatrixStackEntry *base;  // depth entries, zero-filled at creation
  GlMatrixStackEntry *top;
};

struct GlViewportXform {
  GLfloat xScale, xCenter;
  GLfloat yScale, yCenter;
  GLfloat zScale, zCenter;
};

struct GlTransformState {
  GLenum matrixMode;
  GlMatrixStack modelviewStack;
  GlMatrixStack projectionStack;
  GlMatrixStack textureStack;
  GLuint projectionSeqCounter;  // last projection sequence id handed out

  GLint viewport[4];  // x, y, width, height after clamping
  GLdouble depthNear, depthFar;
  GlViewportXform viewportXform;

  GLfloat (*eyeClipPlanes)[4];  // maxClipPlanes planes in eye space
  GLint scissorBox[4];          // x, y, width, height
  GLint clipBox[4];             // x0, y0, x1, y1 in biased window coordinates

  GLfloat cullEyePosition[4];
  GLfloat cullObjectPosition[4];
  GLubyte cullObjectPositionSet;  // the object position was the one given last
  GLfloat cullPosition[4];        // cull position in the current modelview's object space

  GlVertex *clipScratch;  // 2 x maxClipPlanes + 12 records for the polygon clipper
  GlVertex *clipVertexNext;  // the next free scratch record of the polygon being clipped
};

// Matrix records and their procedures.
void __glCopyMatrix(GlMatrix *dst, const GlMatrix *src);
void __glMakeIdentity(GlMatrix *m);
void __glMultMatrix(GlMatrix *dst, const GlMatrix *a, const GlMatrix *b);  // dst = b x a
void __glInvertMatrix(GlMatrix *dst, const GlMatrix *src);  // dst = (src^-1)^T
void __glTransposeMatrix(GlMatrix *dst, const GlMatrix *src);
void __glMatrixProductType(GlMatrix *dst, const GlMatrix *a, const GlMatrix *b);
void __glPickMatrixXforms(GlContext *gc, GlMatrix *m);
void __glPickInverseXforms(GlContext *gc, GlMatrix *m);
void __glUpdateMVP(GlContext *gc, GlMatrix *combined);
void __glComputeCullPosition(GlContext *gc, GlMatrixStackEntry *entry);
void __glUpdateInverseModelView(GlContext *gc, GlMatrixStackEntry *entry);

// The point transforms, by matrix type.
void __glXform2General(GLfloat out[4], const GLfloat *in, const GlMatrix *m);
void __glXform3General(GLfloat out[4], const GLfloat *in, const GlMatrix *m);
void __glXform4General(GLfloat out[4], const GLfloat *in, const GlMatrix *m);
void __glXform2Affine(GLfloat out[4], const GLfloat *in, const GlMatrix *m);
void __glXform3Affine(GLfloat out[4], const GLfloat *in, const GlMatrix *m);
void __glXform4Affine(GLfloat out[4], const GLfloat *in, const GlMatrix *m);
void __glXform2_2D(GLfloat out[4], const GLfloat *in, const GlMatrix *m);
void __glXform3_2D(GLfloat out[4], const GLfloat *in, const GlMatrix *m);
void __glXform4_2D(GLfloat out[4], const GLfloat *in, const GlMatrix *m);
void __glXform2Scale(GLfloat out[4], const GLfloat *in, const GlMatrix *m);
void __glXform3Scale(GLfloat out[4], const GLfloat *in, const GlMatrix *m);
void __glXform4Scale(GLfloat out[4], const GLfloat *in, const GlMatrix *m);
void __glXform2Identity(GLfloat out[4], const GLfloat *in, const GlMatrix *m);
void __glXform3Identity(GLfloat out[4], const GLfloat *in, const GlMatrix *m);
void __glXform4Identity(GLfloat out[4], const GLfloat *in, const GlMatrix *m);

// The current matrix (by matrixMode) and the operations that change it.
typedef void (*GlMatrixOp)(GlContext *gc, GlMatrix *m, const void *arg);
void __glLoadCurrentMatrix(GlContext *gc, const GlMatrix *m);
void __glModifyCurrentMatrix(GlContext *gc, const void *arg, GlMatrixOp op);
void __glMultMatrixTyped(GlContext *gc, GlMatrix *current, const void *s);  // arg: GlMatrix
void __glScaleMatrix(GlContext *gc, GlMatrix *m, const void *xyz);          // arg: 3 floats
void __glTranslateMatrix(GlContext *gc, GlMatrix *m, const void *xyz);      // arg: 3 floats
void __glRotateCurrent(GlContext *gc, GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void __glScaleCurrent(GlContext *gc, GLfloat x, GLfloat y, GLfloat z);
void __glTranslateCurrent(GlContext *gc, GLfloat x, GLfloat y, GLfloat z);

// Stacks, per matrix mode; installed in pushMatrix, popMatrix, loadIdentity by the matrix picker.
void __glPushModelView(GlContext *gc);
void __glPopModelView(GlContext *gc);
void __glLoadIdentityModelView(GlContext *gc);
void __glPushProjection(GlContext *gc);
void __glPopProjection(GlContext *gc);
void __glLoadIdentityProjection(GlContext *gc);
void __glPushTextureMatrix(GlContext *gc);
void __glPopTextureMatrix(GlContext *gc);
void __glLoadIdentityTextureMatrix(GlContext *gc);
void __glRenumberProjections(GlContext *gc);

// Viewport, depth range, clip box.
void __glApplyViewport(GlContext *gc);
void __glSetDepthRange(GlContext *gc, GLdouble zNear, GLdouble zFar);
void __glApplyDepthRange(GlContext *gc);
void __glComputeClipBox(GlContext *gc);
GLfloat __glWindowToDrawableX(GlContext *gc, GLfloat x);
GLfloat __glWindowToDrawableY(GlContext *gc, GLfloat y);
// GL's window depth in [0, 1] of a vertex's window z, which runs mirrored while the 24-bit depth
// buffer stores depths mirrored (its depthInverted): what feedback, selection and the raster
// position's query give the application.
GLfloat __glWindowToDepth(const GlContext *gc, GLfloat z);

// Context life: procedure slots, creation, defaults, destruction.
void __glInitTransformProcs(GlContext *gc);
void __glAllocClipPlanes(GlContext *gc);
void __glInitTransformState(GlContext *gc);
void __glFreeTransformState(GlContext *gc);

// Numeric helpers used across the driver.
void __glNormalize(GLfloat dst[3], const GLfloat src[3]);
void __glInitRsqrtTable(void);
GLfloat __glFastRsqrt(GLfloat x);
GLint __glFloorLog2(GLuint n);
