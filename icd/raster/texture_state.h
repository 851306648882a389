#pragma once

#include "frame/gltypes.h"

struct GlTextureState {
  GLuint reserved;
};

struct GlTextureUnits {
  GLuint reserved;
};

