// beginMode values, dirty bits and RasterModeFlags.
#pragma once

#include "frame/gltypes.h"

enum : GLuint {
  BEGIN_MODE_OUTSIDE = 0,
  BEGIN_MODE_INSIDE = 1,
  BEGIN_MODE_NEEDS_VALIDATION = 2,
};
