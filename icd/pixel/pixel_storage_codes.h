// Transfer types and the format code of the texture storage layouts that no OpenGL enum names:
// the pixel paths convert into and out of these layouts for texture levels.
#pragma once

#include "frame/gltypes.h"

enum : GLenum {
  PX_STORAGE_565 = 0,
  PX_STORAGE_X555 = 1,
  PX_STORAGE_1555 = 2,
  PX_STORAGE_4444 = 3,
  PX_STORAGE_A4 = 4,
};

// Luminance and alpha bytes side by side, as the L8A8 texel layout keeps them.
enum : GLenum { PX_FORMAT_LUM_ALPHA_STORAGE = 1 };
