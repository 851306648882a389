#pragma once

#include "frame/gltypes.h"

struct GlVertexCache {
  GLuint reserved;
};

