#pragma once

#include "frame/gltypes.h"

// Completion bits of a vertex's flags; the same bits make the need masks.
enum : GLuint {
  VTX_FRONT_COLOR = 0x1,
  VTX_BACK_COLOR = 0x2,
  VTX_TEXTURE = 0x4,
  VTX_EYE_NORMAL = 0x8,
  VTX_EYE = 0x10,
  VTX_PROJECTED = 0x20,
  VTX_FOG = 0x40,
};

struct GlVertexBuffer {
  // Need masks, computed by validation: what every vertex needs, and what a front-facing or
  // back-facing primitive needs; finishNeeds is what a batch completes before rendering.
  GLuint vertexNeeds;
  GLuint frontNeeds;
  GLuint backNeeds;
  GLuint finishNeeds;
};
