#pragma once

#include "frame/gltypes.h"

struct GlLightRecords {
  GLuint reserved;
};

