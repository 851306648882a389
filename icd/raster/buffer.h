#pragma once

#include "frame/gltypes.h"

struct GlDrawableGeometry {
  GLuint reserved;
};

struct GlFrameAccess {
  GLuint reserved;
};

struct GlBufferObjects {
  GLuint reserved;
};

// One buffer of the context (colour, depth, stencil, accumulation, aux) with its procedures.
struct BufferObject {
  GLuint reserved;
};
