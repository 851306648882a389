#pragma once

#include "frame/gltypes.h"

struct GlEnables {
  GLuint reserved;
};

