#pragma once

#include "frame/gltypes.h"

struct GlCurrentState {
  GLuint reserved;
};

