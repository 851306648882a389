#pragma once

#include "frame/gltypes.h"

// The selection name stack: maxNameStackDepth words allocated with the context.
struct GlNameStack {
  GLuint *nameStackBase;
  GLuint *nameStackTop;  // one past the top name; nameStackBase when empty
};

