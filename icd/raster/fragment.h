// One fragment as points, bitmaps, pixel rectangles, clears and antialiased polygons hand it to
// the single-fragment procedure and the colour buffers' fragment stores.
#pragma once

#include "frame/gltypes.h"

struct Fragment {
  GLint x, y;         // biased window coordinates
  GLuint z;           // depth units
  GLfloat color[4];   // buffer units (0 .. channel maximum); colour index in the first
};
