// The main job's scenes. Each is an ordinary OpenGL 1.1 program: it sets up its own viewport and
// projection, draws, and finishes; nothing here reaches below the gl* entry points.
#include "scenes.h"

#include <string.h>

#include "opengl32/opengl32.h"

// Window coordinates in pixels, origin at the lower left.
static void pixelProjection(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

static void clearTo(float r, float g, float b) {
  glClearColor(r, g, b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// One triangle with red, green and blue corners, colours blended across it.
static void smoothTriangle(int width, int height) {
  pixelProjection(width, height);
  clearTo(0.0f, 0.0f, 0.0f);
  glShadeModel(GL_SMOOTH);
  glBegin(GL_TRIANGLES);
  glColor3f(1.0f, 0.0f, 0.0f);
  glVertex2f(0.1f * width, 0.1f * height);
  glColor3f(0.0f, 1.0f, 0.0f);
  glVertex2f(0.9f * width, 0.1f * height);
  glColor3f(0.0f, 0.0f, 1.0f);
  glVertex2f(0.5f * width, 0.9f * height);
  glEnd();
  glFinish();
}

// Three half-transparent flat triangles overlapping over a grey background.
static void blendedTriangles(int width, int height) {
  pixelProjection(width, height);
  clearTo(0.25f, 0.25f, 0.25f);
  glShadeModel(GL_FLAT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const float colors[3][4] = {{1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}, {0, 0, 1, 0.5f}};
  const float centres[3][2] = {{0.38f, 0.40f}, {0.62f, 0.40f}, {0.50f, 0.62f}};
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 3; i++) {
    float cx = centres[i][0] * width, cy = centres[i][1] * height;
    float rx = 0.3f * width, ry = 0.3f * height;
    glColor4fv(colors[i]);
    glVertex2f(cx - rx, cy - ry * 0.6f);
    glVertex2f(cx + rx, cy - ry * 0.6f);
    glVertex2f(cx, cy + ry);
  }
  glEnd();
  glDisable(GL_BLEND);
  glFinish();
}

const Scene kScenes[] = {
    {"smooth-triangle", "one smooth-shaded triangle with red, green and blue corners", smoothTriangle},
    {"blended-triangles", "three overlapping half-transparent triangles", blendedTriangles},
    {nullptr, nullptr, nullptr},
};

const Scene *findScene(const char *name) {
  for (const Scene *s = kScenes; s->name; s++)
    if (strcmp(s->name, name) == 0) return s;
  return nullptr;
}
