// Evaluator state of a context. The grids lead the group: they are what GL_EVAL_BIT saves with
// the map enables; the maps and their control points follow.
#pragma once

#include "frame/gltypes.h"

struct GlContext;

struct EvalGrid1D {
  GLfloat u1, u2;
  GLint un;
};

struct EvalGrid2D {
  GLfloat u1, u2;
  GLint un;
  GLfloat v1, v2;
  GLint vn;
};

// glMapGrid's grids; defaults 0, 1, 1 on every axis.
struct EvalGrid {
  EvalGrid1D grid1;
  EvalGrid2D grid2;
};

// Map targets by index: bit (1 << index) of map1Enables / map2Enables.
enum : GLint {
  EVAL_COLOR_4 = 0,
  EVAL_INDEX = 1,
  EVAL_NORMAL = 2,
  EVAL_TEXTURE_COORD_1 = 3,
  EVAL_TEXTURE_COORD_2 = 4,
  EVAL_TEXTURE_COORD_3 = 5,
  EVAL_TEXTURE_COORD_4 = 6,
  EVAL_VERTEX_3 = 7,
  EVAL_VERTEX_4 = 8,
  EVAL_TARGETS = 9,
  EVAL_MAX_ORDER = 30,  // the maxEvalOrder limit; sizes the basis scratch
};

// A curve map: order points of k floats, packed (point i at i * k).
struct EvalMap1 {
  GLint k;
  GLint order;
  GLfloat u1, u2;
  GLfloat *points;
};

// A surface map: point (i, j) at (i * vorder + j) * k.
struct EvalMap2 {
  GLint k;
  GLint uorder, vorder;
  GLfloat u1, u2, v1, v2;
  GLfloat *points;
};

struct GlEvaluatorState {
  EvalGrid grid;
  EvalMap1 map1[EVAL_TARGETS];
  EvalMap2 map2[EVAL_TARGETS];
};

// Components of a GL_MAP1_* or GL_MAP2_* target; -1 for anything else.
GLint __glMapComponents(GLenum target);
GLint __glMap1DataSize(GLint k, GLint order);
GLint __glMap2DataSize(GLint k, GLint uorder, GLint vorder);
void __glCopyMap1Points(GLint k, GLint order, GLint stride, const GLfloat *src, GLfloat *dst);
void __glConvertMap1Points(GLint k, GLint order, GLint stride, const GLdouble *src, GLfloat *dst);
void __glCopyMap2Points(GLint k, GLint uorder, GLint vorder, GLint ustride, GLint vstride,
                        const GLfloat *src, GLfloat *dst);
void __glConvertMap2Points(GLint k, GLint uorder, GLint vorder, GLint ustride, GLint vstride,
                           const GLdouble *src, GLfloat *dst);

// The evalCoord1 / evalCoord2 procedures.
void __glEvalCoord1Proc(GlContext *gc, GLfloat u);
void __glEvalCoord2Proc(GlContext *gc, GLfloat u, GLfloat v);

// Bernstein basis of order n at t (n values), and the same with the slopes divided by n - 1.
void __glBernsteinBasis(GLint n, GLfloat t, GLfloat *basis);
void __glBernsteinBasisDeriv(GLint n, GLfloat t, GLfloat *basis, GLfloat *slopes);
