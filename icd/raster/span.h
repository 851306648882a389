#pragma once

#include "frame/gltypes.h"

struct GlSpanState {
  GLuint reserved;
};

