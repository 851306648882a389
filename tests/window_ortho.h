// Object coordinates that are window coordinates of the 64x64 test window: the viewport over the
// whole window and an orthographic projection of the same extent, modelview left as identity.
#pragma once

#include "frame/glapi.h"

inline void OrthoOverWindow64() {
  glViewport(0, 0, 64, 64);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 64, 0, 64, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}
