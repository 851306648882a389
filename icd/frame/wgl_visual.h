#pragma once

#include "frame/gltypes.h"

struct WglVisual {
  GLuint reserved;
};

