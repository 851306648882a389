#pragma once

#include "frame/gltypes.h"

struct GlPointLinePolygonState {
  GLuint reserved;
};

struct GlLightingState {
  GLuint reserved;
};

struct GlFragmentState {
  GLuint reserved;
};

