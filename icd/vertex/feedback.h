#pragma once

#include "frame/gltypes.h"

struct GlNameStack {
  GLuint reserved;
};

