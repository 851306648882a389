#pragma once

#include "frame/gltypes.h"

struct GlTransformState {
  GLuint reserved;
};

