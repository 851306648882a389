// Shapes of the two-pass depth tests, whose corners the tests move off the 1/16 grid: a triangle
// whose depth slopes across it, and window corners drawn in perspective.
#pragma once

#include "frame/glapi.h"

// Corners at window (x, y) and window depth.
constexpr GLfloat kSlopedTriangle[3][3] = {{8, 8, 0.2f}, {56, 14, 0.55f}, {30, 56, 0.9f}};

// The window corners moved by (dx, dy), each at its eye depth, under a frustum of a size x size
// window in which window x = eye x / -eye z: the same window corners as drawn flat, with 1/w
// differing at each. The projection is left as this frustum for the caller to set back.
inline void DrawInPerspective(GLenum primitive, const GLfloat (*corners)[3], const GLfloat *eyeDepth, int n,
                              GLfloat dx, GLfloat dy, int size) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(0, size, 0, size, 1, 10);
  glMatrixMode(GL_MODELVIEW);
  glBegin(primitive);
  for (int i = 0; i < n; i++)
    glVertex3f((corners[i][0] + dx) * eyeDepth[i], (corners[i][1] + dy) * eyeDepth[i], -eyeDepth[i]);
  glEnd();
}
