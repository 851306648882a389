// Evaluator state of a context. The grids lead the group: they are what GL_EVAL_BIT saves with
// the map enables; the maps and their control points follow.
#pragma once

#include "frame/gltypes.h"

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

struct GlEvaluatorState {
  EvalGrid grid;
};
