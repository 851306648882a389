#pragma once

#include "frame/gltypes.h"

struct GlArrayState {
  GLuint reserved;
};

