// Triangle edges on the 1/16-pixel grid, shared by the fixed rasterizer and the fill walker so
// that both cover exactly the same pixels: window coordinates snapped to the grid, and edge
// walkers set up from exact integer arithmetic on it.
#pragma once

#include <stdint.h>

#include "frame/gltypes.h"

struct GlVertex;

// floor(a / b) for b > 0.
int64_t __glFloorDiv(int64_t a, int64_t b);

// A vertex's window x and y in 1/16 pixels from the window bias, rounded down. The viewport of a
// y-inverted drawable lowers window y by the subpixel epsilon; it is added back first, so that a
// vertex on the grid stays where the application put it.
void __glSnapToGrid(const GlContext *gc, const GlVertex *v, int64_t *gx, int64_t *gy);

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
