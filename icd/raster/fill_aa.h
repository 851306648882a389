// Coverage of antialiased triangles: edge equations, the subsample grid and attribute planes.
#pragma once

#include "frame/gltypes.h"

// A x + B y + C; side is whether the triangle's third vertex gives a positive value.
struct CoverageEdge {
  GLfloat a, b, c;
  GLubyte side;
};

// n x n samples a pixel, at offsets first, first + step, ... last from its centre.
struct CoverageGrid {
  GLint n;
  GLfloat step, first, last;
  GLint samples;
  GLfloat invSamples;
};

// attribute(x, y) = -(A x + B y + D) with C = 1, which is the value at window (x + 0.5, y + 0.5).
struct AttributePlane {
  GLfloat a, b, c, d;
};

void __glSetupCoverageEdge(CoverageEdge *edge, const GLfloat p[2], const GLfloat q[2],
                           const GLfloat r[2]);
void __glSetupAttributePlane(AttributePlane *plane, const GLfloat p0[2], const GLfloat p1[2],
                             const GLfloat p2[2], GLfloat f0, GLfloat f1, GLfloat f2);
GLfloat __glEvalAttributePlane(const AttributePlane *plane, GLfloat x, GLfloat y);
void __glSetupCoverageGrid(CoverageGrid *grid, GLint n);
// Share of the pixel whose centre is (x + 0.5, y + 0.5) inside all three edges; when any sample
// is inside, (x, y) moves to the centre of the inside samples' bounding box.
GLfloat __glPixelCoverage(const CoverageEdge edges[3], GLfloat *x, GLfloat *y,
                          const CoverageGrid *grid);
