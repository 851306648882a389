// Transfer types and the format code of the texture storage layouts that no OpenGL enum names:
// the pixel paths convert into and out of these layouts for texture levels.
#pragma once

#include "frame/gltypes.h"

enum : GLenum {
  PX_STORAGE_565 = 0,   // red 15-11, green 10-5, blue 4-0
  PX_STORAGE_X555 = 1,  // bit 15 set, red 14-10, green 9-5, blue 4-0
  PX_STORAGE_1555 = 2,  // alpha 15, red 14-10, green 9-5, blue 4-0
  PX_STORAGE_4444 = 3,  // alpha 15-12, red 11-8, green 7-4, blue 3-0
  PX_STORAGE_A4 = 4,    // alpha 15-12, bits 11-0 set
};

// Luminance and alpha bytes side by side, as the L8A8 texel layout keeps them.
enum : GLenum { PX_FORMAT_LUM_ALPHA_STORAGE = 1 };
