#pragma once

#include "frame/gltypes.h"

struct GlEvaluatorState {
  GLuint reserved;
};

