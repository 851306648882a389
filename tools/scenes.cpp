// The main job's scenes. Each is an ordinary OpenGL 1.1 program: it sets up its own viewport and
// projection, draws, and finishes; nothing here reaches below the gl* entry points.
#include "scenes.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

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

// A tessellated sphere lit by one directional light with a specular highlight; it reaches past
// the right edge of the window, so the triangles there are clipped.
static void litSphere(int width, int height) {
  const double aspect = (double)width / height;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1.2 * aspect, 1.2 * aspect, -1.2, 1.2, -2.0, 2.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  clearTo(0.0f, 0.0f, 0.0f);

  const float lightPosition[4] = {-1.0f, 1.0f, 1.0f, 0.0f};
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float red[4] = {0.8f, 0.1f, 0.1f, 1.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_SPECULAR, white);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, red);
  glMaterialfv(GL_FRONT, GL_SPECULAR, white);
  glMaterialf(GL_FRONT, GL_SHININESS, 20.0f);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_CULL_FACE);
  glShadeModel(GL_SMOOTH);

  glTranslatef(0.9f, 0.0f, 0.0f);
  const int stacks = 16, slices = 24;
  const double pi = 3.14159265358979;
  for (int i = 0; i < stacks; i++) {
    double lat0 = pi * i / stacks - pi / 2, lat1 = pi * (i + 1) / stacks - pi / 2;
    glBegin(GL_TRIANGLE_STRIP);
    for (int j = 0; j <= slices; j++) {
      double lon = 2 * pi * j / slices;
      for (double lat : {lat0, lat1}) {  // counter-clockwise seen from outside
        float x = (float)(cos(lat) * cos(lon)), y = (float)sin(lat), z = (float)(cos(lat) * sin(lon));
        glNormal3f(x, y, z);
        glVertex3f(x, y, z);
      }
    }
    glEnd();
  }
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glFinish();
}

// Three smooth-shaded quads that cross in depth, drawn back to front and front to back so that
// only the depth test orders them: each quad is tilted, so which one shows changes across it.
static void depthQuads(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0.1f, 0.1f, 0.2f, 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glShadeModel(GL_SMOOTH);
  struct Quad {
    float x0, y0, x1, y1, zLeft, zRight;
    float left[3], right[3];
  };
  const Quad quads[3] = {
      {0.10f, 0.15f, 0.70f, 0.75f, 0.8f, -0.8f, {1, 0, 0}, {1, 1, 0}},
      {0.30f, 0.25f, 0.90f, 0.85f, -0.8f, 0.8f, {0, 1, 0}, {0, 1, 1}},
      {0.20f, 0.05f, 0.80f, 0.55f, 0.0f, 0.0f, {0, 0, 1}, {1, 0, 1}},
  };
  glBegin(GL_QUADS);
  for (const Quad &q : quads) {
    glColor3fv(q.left);
    glVertex3f(q.x0, q.y0, q.zLeft);
    glColor3fv(q.right);
    glVertex3f(q.x1, q.y0, q.zRight);
    glVertex3f(q.x1, q.y1, q.zRight);
    glColor3fv(q.left);
    glVertex3f(q.x0, q.y1, q.zLeft);
  }
  glEnd();
  glDisable(GL_DEPTH_TEST);
  glFinish();
}

const Scene kScenes[] = {
    {"smooth-triangle", "one smooth-shaded triangle with red, green and blue corners", smoothTriangle},
    {"blended-triangles", "three overlapping half-transparent triangles", blendedTriangles},
    {"lit-sphere", "a tessellated sphere under a directional light, clipped at the right edge", litSphere},
    {"depth-quads", "three smooth-shaded quads crossing in depth, ordered by the depth test", depthQuads},
    {nullptr, nullptr, nullptr},
};

const Scene *findScene(const char *name) {
  for (const Scene *s = kScenes; s->name; s++)
    if (strcmp(s->name, name) == 0) return s;
  return nullptr;
}
