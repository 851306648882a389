#pragma once

#include "frame/gltypes.h"

struct GlAttribStacks {
  GLuint reserved;
};

