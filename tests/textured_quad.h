// A quad over window-aligned corners whose texture coordinates run from (0, 0) to (s1, t1):
// the textured shape most pixel tests and reference scenes draw.
#pragma once

#include "opengl32/opengl32.h"

inline void TexturedQuad(float x0, float y0, float x1, float y1, float s1, float t1) {
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(x0, y0);
  glTexCoord2f(s1, 0);
  glVertex2f(x1, y0);
  glTexCoord2f(s1, t1);
  glVertex2f(x1, y1);
  glTexCoord2f(0, t1);
  glVertex2f(x0, y1);
  glEnd();
}
