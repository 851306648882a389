// Helpers shared by the vertex pipeline's files: float bit patterns and the hooks into lighting.
#pragma once

#include "frame/context.h"
#include "frame/state_util.h"  // float bit patterns, begin-mode check, dirty marking

enum : GLuint {
  FLOAT_ONE_BITS = 0x3F800000u,
  FLOAT_MINUS_ONE_BITS = 0xBF800000u,
  FLOAT_SIGN_BIT = 0x80000000u,
};

// Lighting's object-space light vectors follow the modelview matrix and its inverse.
void __glTransformLightVectors(GlContext *gc);

// The vertex cache installs its own entry points and tail when it is on.
void __glPickVertexCacheProcs(GlContext *gc);
