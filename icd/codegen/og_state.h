#pragma once

#include "frame/gltypes.h"

struct GlOgParams {
  GLuint reserved;
};

struct GlOgState {
  GLuint reserved;
};

