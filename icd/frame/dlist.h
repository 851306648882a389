#pragma once

#include "frame/gltypes.h"

struct GlListState {
  GLuint reserved;
};

