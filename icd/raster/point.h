// Point rasterization helpers shared by the render-point procedures and their tests.
#pragma once

#include "frame/gltypes.h"

struct GlVertex;

// The point-size slot as the render-point procedures call it.
typedef GLfloat (*GlPointSizeProc)(GlContext *gc, GlVertex *v);

// Share of a pixel inside a disc of squared radius r2 whose centre lies (dx, dy) from the pixel
// centre, counted on a 4 x 4 grid of samples, in steps of 1/16.
GLfloat __glDiscCoverage(GLfloat dx, GLfloat dy, GLfloat r2);
