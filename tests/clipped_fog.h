// Fog of a line and a triangle whose eye distance runs across the window, drawn wholly inside it
// or from vertices outside it, so that clipping makes the vertices at the window's edges, under
// either fog hint, linear and exponential. The projection is orthographic, so each pixel's eye
// distance is a plane in window x and y: GL's fogged colour at a pixel centre is known exactly.
// Linear fog is linear in that distance; the exponential one is so gentle (density 0.5 over
// distances 0.25 .. 0.75 inside the window) that fog factors interpolated between vertices stand
// within a fifth of a 5-bit level of it. A new vertex that kept a stale fog factor or eye distance
// shows at once: it fogs as if at distance 0 or another vertex's.
#pragma once

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "opengl32/front.h"

struct ClippedFogCase {
  GLenum primitive;  // GL_LINES or GL_TRIANGLES
  bool clipped;      // vertices outside the window
  GLenum hint, mode;
};

constexpr int kClippedFogSize = 64;

// Every case: {line, triangle} x {inside, clipped} x {GL_FASTEST, GL_NICEST} x {linear, exp}.
inline std::vector<ClippedFogCase> ClippedFogCases() {
  std::vector<ClippedFogCase> cases;
  for (GLenum primitive : {GL_LINES, GL_TRIANGLES})
    for (bool clipped : {false, true})
      for (GLenum hint : {GL_FASTEST, GL_NICEST})
        for (GLenum mode : {GL_LINEAR, GL_EXP}) cases.push_back({primitive, clipped, hint, mode});
  return cases;
}

inline std::string ClippedFogName(const ClippedFogCase &c) {
  return std::string(c.primitive == GL_LINES ? "line" : "triangle") + (c.clipped ? ", clipped" : ", inside") +
         (c.hint == GL_NICEST ? ", GL_NICEST" : ", GL_FASTEST") + (c.mode == GL_LINEAR ? ", linear" : ", exp");
}

// Eye distance at window (x, y): 0.25 at the window's lower left corner, 0.75 at its upper right,
// between 0.06 and 0.96 at every vertex drawn (linear fog from 0 to 1 never clamps a vertex's).
inline double ClippedFogDistance(double x, double y) { return 0.25 + 0.35 * x / 64 + 0.15 * y / 64; }

inline double ClippedFogFactor(const ClippedFogCase &c, double x, double y) {
  const double d = ClippedFogDistance(x, y);
  return c.mode == GL_LINEAR ? 1 - d : exp(-0.5 * d);
}

// Draws the case into the current context's 64 x 64 window, cleared to black: blue fogged toward
// yellow, so the fogged colour is (1 - f, 1 - f, f) for fog factor f. Leaves fog disabled.
inline void DrawClippedFog(const ClippedFogCase &c) {
  glViewport(0, 0, kClippedFogSize, kClippedFogSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kClippedFogSize, 0, kClippedFogSize, 0, 2);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DITHER);
  glDisable(GL_DEPTH_TEST);
  glShadeModel(GL_SMOOTH);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_FOG);
  glFogi(GL_FOG_MODE, (GLint)c.mode);
  glFogf(GL_FOG_DENSITY, 0.5f);
  glFogf(GL_FOG_START, 0.0f);
  glFogf(GL_FOG_END, 1.0f);
  const GLfloat yellow[4] = {1, 1, 0, 1};
  glFogfv(GL_FOG_COLOR, yellow);
  glHint(GL_FOG_HINT, c.hint);
  glColor3f(0, 0, 1);
  static const GLfloat kLine[2][2][2] = {{{2, 32.5f}, {62, 32.5f}}, {{-24, 32.5f}, {88, 32.5f}}};
  static const GLfloat kTriangle[2][3][2] = {{{2, 2}, {62, 6}, {30, 62}}, {{-24, -24}, {88, 8}, {8, 100}}};
  const bool line = c.primitive == GL_LINES;
  const GLfloat(*corners)[2] = line ? kLine[c.clipped] : kTriangle[c.clipped];
  glBegin(c.primitive);
  for (int i = 0; i < (line ? 2 : 3); i++)
    glVertex3f(corners[i][0], corners[i][1], (GLfloat)-ClippedFogDistance(corners[i][0], corners[i][1]));
  glEnd();
  glDisable(GL_FOG);
  glHint(GL_FOG_HINT, GL_DONT_CARE);
}

// The fewest pixels the case lights: the line's 60 or 64 pixels, most of the triangle's.
inline int ClippedFogLeast(const ClippedFogCase &c) {
  if (c.primitive == GL_LINES) return c.clipped ? kClippedFogSize : 60;
  return c.clipped ? 2500 : 1600;
}

// Compares every lit pixel of the 5-5-5 picture (rows from the top) with GL's fogged colour at its
// centre: each channel within one 5-bit level. Returns the number of pixels wrong, reporting the
// first few as test failures, and counts the lit ones in *lit.
inline int ClippedFogWrong(const ClippedFogCase &c, const std::vector<uint16_t> &rows, int *lit) {
  int wrong = 0;
  *lit = 0;
  for (int row = 0; row < kClippedFogSize; row++)
    for (int x = 0; x < kClippedFogSize; x++) {
      const uint16_t p = rows[(size_t)row * kClippedFogSize + x] & 0x7FFF;
      if (p == 0) continue;
      ++*lit;
      const int y = kClippedFogSize - 1 - row;
      const double f = ClippedFogFactor(c, x + 0.5, y + 0.5);
      const double exact[3] = {(1 - f) * 31, (1 - f) * 31, f * 31};
      const int got[3] = {p >> 10 & 31, p >> 5 & 31, p & 31};
      bool near = true;
      for (int k = 0; k < 3; k++) near = near && fabs(got[k] - exact[k]) <= 1.0;
      if (!near && wrong++ < 4)
        ADD_FAILURE() << "(" << x << ", " << y << "): " << got[0] << "," << got[1] << "," << got[2] << ", not "
                      << exact[0] << "," << exact[1] << "," << exact[2];
    }
  return wrong;
}
