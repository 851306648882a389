// Triangle edges on the 1/16-pixel grid, shared by the fixed rasterizer and the fill walker so
// that both cover exactly the same pixels: window coordinates snapped to the grid, and edge
// walkers set up from exact integer arithmetic on it.
#pragma once

#include <stdint.h>

#include "frame/context.h"
#include "frame/gltypes.h"
#include "raster/fast_round.h"
#include "vertex/vertex.h"

// floor(a / b) for b > 0. Triangles of any sensible size keep both within 32 bits, where the
// division is one instruction rather than a 64-bit library call on i386.
inline int64_t __glFloorDiv(int64_t a, int64_t b) {
  if (a == (int32_t)a && b == (int32_t)b) {
    const int32_t q = (int32_t)a / (int32_t)b, r = (int32_t)a % (int32_t)b;
    return r < 0 ? q - 1 : q;
  }
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// A vertex's window x and y in 1/16 pixels from the window bias, rounded down. The viewport of a
// y-inverted drawable lowers window y by the subpixel epsilon; it is added back first, so that a
// vertex on the grid stays where the application put it. Inline: the fixed rasterizer snaps
// three vertices per triangle, and the conversions overlap only when the calls are gone.
inline void __glSnapToGrid(const GlContext *gc, const GlVertex *v, int64_t *gx, int64_t *gy) {
  const GLdouble epsilon = gc->drawable.yInverted ? (GLdouble)gc->limits.subpixelEpsilon : 0.0;
  *gx = __glFloorToInt64(((GLdouble)v->window[0] - (GLdouble)gc->limits.windowBiasXf) * 16.0);
  *gy = __glFloorToInt64(((GLdouble)v->window[1] - (GLdouble)gc->limits.windowBiasYf + epsilon) * 16.0);
}

// One edge from (x0, y0) to (x1, y1), in 1/16 units, sampled first at row `row` (sample y =
// row + 1): integer x and 31-bit fraction, and the two x increments that the carry out of the
// fraction chooses between (bit 31 set after adding errStep selects step[1]). Fractions are
// rounded up: the walked edge never falls below the true one, so a sample exactly on an edge is
// decided by the sampling rule, not by rounding.
struct GridEdge {
  GLint x;
  GLuint err;
  GLint step[2];
  GLuint errStep;
};
GridEdge __glSetupGridEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1, GLint row);
