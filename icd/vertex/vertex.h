#pragma once

#include "frame/gltypes.h"

struct GlVertexBuffer {
  GLuint reserved;
};

