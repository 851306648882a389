#pragma once

#include "frame/gltypes.h"

struct GlPixelState {
  GLuint reserved;
};

