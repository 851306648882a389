// Scenes of primitives: every primitive type flat and smooth, culling, clipping, lighting,
// vertex arrays, polygon modes, offset and stipple, line stipple and widths, point sizes.
#include "scenes.h"

// Makes one unit equal one pixel with the origin at the bottom left, leaving the modelview matrix
// as identity and current. Larger z is nearer: depth is (1 - z) / 2, so z = 0.5 lands at 0.25.
// Capability switches other than dithering, the shade model, and the scissor and write masks keep
// their state, and the last two would also limit the clear here. A scene has to set whatever else
// it depends on after this call.
void sceneStart2d() {
  glViewport(0, 0, kSceneSize, kSceneSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kSceneSize, 0, kSceneSize, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DITHER);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Drawn in the current colour at constant depth. With x0 < x1 and y0 < y1 the corners run
// counter-clockwise, which is a front face by default; swapping one pair of bounds turns it into a
// back face.
void sceneRect(float x0, float y0, float x1, float y1, float z) {
  glBegin(GL_QUADS);
  glVertex3f(x0, y0, z);
  glVertex3f(x1, y0, z);
  glVertex3f(x1, y1, z);
  glVertex3f(x0, y1, z);
  glEnd();
}

// Appends the n floats at v after those already stored, so the order of calls fixes the order of
// the values. With n = 0 nothing changes.
void addValues(SceneValues *values, const float *v, int n) {
  values->v.insert(values->v.end(), v, v + n);
}

void sceneFlatShading(SceneValues *) {
  sceneStart2d();
  glShadeModel(GL_FLAT);
  // Three different colours go into each of the first two triangles, so a wrong choice of vertex
  // shows: the right results are (0.8, 0.3, 0.1) and (0.5, 0.6, 0.7).
  glBegin(GL_TRIANGLES);
  // The last vertex of each triangle gives its colour.
  glColor3f(1, 1, 1);
  glVertex2f(3.3f, 2.1f);
  glColor3f(0.2f, 0.9f, 0.4f);
  glVertex2f(40.7f, 10.2f);
  glColor3f(0.8f, 0.3f, 0.1f);
  glVertex2f(12.4f, 35.6f);
  glColor3f(0, 0, 0);
  glVertex2f(60.2f, 4.4f);
  glColor3f(0, 0, 1);
  glVertex2f(61.5f, 60.3f);
  glColor3f(0.5f, 0.6f, 0.7f);
  glVertex2f(30.1f, 40.9f);
  // A thin sliver and a clockwise triangle.
  glColor3f(1, 1, 0);
  glVertex2f(2.2f, 62.1f);
  glVertex2f(50.3f, 58.2f);
  glVertex2f(3.1f, 59.7f);
  glVertex2f(8.6f, 44.2f);
  glVertex2f(20.4f, 56.3f);
  // Set just before the last vertex, so it fills the whole clockwise triangle, while the sliver
  // before it stays yellow.
  glColor3f(0.3f, 0.3f, 1);
  glVertex2f(24.9f, 42.7f);
  glEnd();
  // The quad strip's colour comes from each quad's last vertex, the polygon's from its first.
  glBegin(GL_QUAD_STRIP);
  // Four vertex pairs make three quads. Each takes the colour of its second pair, so the first
  // quad is (0.3, 0.5, 0.7) and the colour for i = 0 never shows.
  for (int i = 0; i < 4; i++) {
    glColor3f(0.3f * i, 0.5f, 1 - 0.3f * i);
    glVertex2f(40.3f + i * 7.1f, 44.6f);
    glVertex2f(40.3f + i * 7.1f, 62.2f - (i & 1) * 5.3f);
  }
  glEnd();
  glBegin(GL_POLYGON);
  glColor3f(0.9f, 0.9f, 0.2f);
  glVertex2f(40.2f, 40.4f);
  // This dark grey must not appear; it would if the polygon took its colour from a later vertex.
  glColor3f(0.1f, 0.1f, 0.1f);
  glVertex2f(44.3f, 26.6f);
  glVertex2f(56.4f, 22.2f);
  glVertex2f(62.1f, 36.3f);
  glEnd();
}

void sceneTrianglesSmooth(SceneValues *) {
  sceneStart2d();
  glShadeModel(GL_SMOOTH);
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  glVertex2f(2.3f, 3.1f);
  glColor3f(0, 1, 0);
  glVertex2f(61.7f, 8.4f);
  glColor3f(0, 0, 1);
  glVertex2f(20.2f, 61.6f);
  glColor3f(1, 1, 1);
  glVertex2f(63.1f, 20.2f);
  glColor3f(0.1f, 0.2f, 0.3f);
  glVertex2f(62.2f, 62.7f);
  glColor3f(0.9f, 0.5f, 0.1f);
  glVertex2f(30.6f, 44.3f);
  glEnd();
}

void sceneStripsFans(SceneValues *) {
  sceneStart2d();
  glShadeModel(GL_SMOOTH);
  glBegin(GL_TRIANGLE_STRIP);
  // Eight vertices zigzag between the two heights and give six triangles. GL fixes how strips and
  // fans are split, so these colours need not be affine in the position.
  for (int i = 0; i < 8; i++) {
    glColor3f(i / 7.0f, 1 - i / 7.0f, (i & 1) ? 1.0f : 0.2f);
    glVertex2f(2.2f + i * 8.1f, (i & 1) ? 28.3f : 3.4f);
  }
  glEnd();
  glBegin(GL_TRIANGLE_FAN);
  glColor3f(1, 1, 1);
  glVertex2f(32.3f, 46.2f);
  // Seven ring points around the white centre give six triangles. The first point is not repeated,
  // so the fan stays open between the last point and the first.
  for (int i = 0; i < 7; i++) {
    static const float ring[7][2] = {{62, 46}, {54, 62}, {36, 63}, {18, 60}, {4, 52}, {3, 36}, {20, 32}};
    glColor3f((i % 3) / 2.0f, (i % 2) * 0.8f, 1 - i / 6.0f);
    glVertex2f(ring[i][0] + 0.3f, ring[i][1] - 0.4f);
  }
  glEnd();
}

namespace {

// A colour that is an affine function of the position: the same whichever way an
// implementation splits a quad or polygon into triangles, which GL leaves open.
void affineColour(float x, float y) { glColor3f(x / 64, y / 64, 1 - (x + y) / 128); }

// Takes colour and position from the same x and y, so the affine relation can't be broken by a
// caller. Coordinates must stay within 0 to 64, or clamping of the channels would bend it; (32,
// 32) gives 0.5 in all three.
void affineVertex(float x, float y) {
  affineColour(x, y);
  glVertex2f(x, y);
}

}  // namespace

void sceneQuadsPolygons(SceneValues *) {
  sceneStart2d();
  glShadeModel(GL_SMOOTH);
  glBegin(GL_QUADS);
  affineVertex(2.4f, 2.2f);
  affineVertex(28.6f, 4.3f);
  affineVertex(26.2f, 28.7f);
  affineVertex(4.1f, 24.6f);
  glEnd();
  glBegin(GL_QUAD_STRIP);
  // Five pairs give four quads; the top edge alternates between 20.2 and 26.5, so each quad is a
  // trapezoid.
  for (int i = 0; i < 5; i++) {
    affineVertex(34.3f + i * 7.1f, 2.6f);
    affineVertex(34.3f + i * 7.1f, 20.2f + (i & 1) * 6.3f);
  }
  glEnd();
  glBegin(GL_POLYGON);
  for (int i = 0; i < 6; i++) {
    // The points must stay in order and convex, because GL only defines the filling of convex
    // polygons.
    static const float hex[6][2] = {{32, 33}, {50, 36}, {60, 48}, {52, 62}, {30, 61}, {22, 46}};
    affineVertex(hex[i][0] + 0.2f, hex[i][1] + 0.3f);
  }
  glEnd();
}

void sceneLines(SceneValues *) {
  sceneStart2d();
  glShadeModel(GL_SMOOTH);
  glBegin(GL_LINES);
  for (int i = 0; i < 8; i++) {
    // A fan of slopes from one centre, steep and shallow, both directions.
    static const float ends[8][2] = {{62, 34}, {60, 50}, {46, 62}, {33, 63}, {12, 60}, {2, 46}, {2, 30}, {22, 17}};
    glColor3f(1, 1, 1);
    glVertex2f(32.3f, 38.6f);
    // Each line blends from white at the centre to a colour picked by the bits of i; i = 5 ends at
    // (1, 0.2, 1).
    glColor3f((i & 1) ? 1.0f : 0.2f, (i & 2) ? 1.0f : 0.2f, (i & 4) ? 1.0f : 0.2f);
    glVertex2f(ends[i][0] + 0.2f, ends[i][1] + 0.4f);
  }
  glEnd();
  glShadeModel(GL_FLAT);
  // In flat mode each segment takes the colour of its end vertex, so the first of the five is (1,
  // 0.2, 0) and the pure red of i = 0 does not show.
  glBegin(GL_LINE_STRIP);
  for (int i = 0; i < 6; i++) {
    glColor3f(1, i / 5.0f, 0);
    glVertex2f(3.4f + i * 11.2f, (i & 1) ? 14.3f : 3.7f);
  }
  glEnd();
  // The middle segment is magenta; the closing one ends at the first vertex and so is cyan again.
  glBegin(GL_LINE_LOOP);
  glColor3f(0, 1, 1);
  glVertex2f(4.6f, 18.4f);
  glVertex2f(24.3f, 20.2f);
  glColor3f(1, 0, 1);
  glVertex2f(16.8f, 30.7f);
  glEnd();
}

void scenePoints(SceneValues *) {
  sceneStart2d();
  glBegin(GL_POINTS);
  for (int i = 0; i < 40; i++) {
    glColor3f((i % 5) / 4.0f, (i % 3) / 2.0f, (i % 7) / 6.0f);
    // 13 shares no factor with 58, nor 29 with 60, so the 40 points have distinct columns and
    // distinct rows. They stay inside the window, at most at x = 60.4 and y = 61.6.
    glVertex2f(3.4f + (i * 13 % 58), 2.6f + (i * 29 % 60));
  }
  glEnd();
}

namespace {

// Two triangles of each winding in the given band of rows.
void twoWindings(float y0, float y1) {
  // The orange triangle runs counter-clockwise and the blue one clockwise as long as y1 is above
  // y0.
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0.5f, 0);
  glVertex2f(2.3f, y0);
  glVertex2f(28.2f, y0);
  glVertex2f(15.1f, y1);
  glColor3f(0, 0.5f, 1);
  glVertex2f(34.3f, y0);
  glVertex2f(48.1f, y1);
  glVertex2f(61.2f, y0);
  glEnd();
}

}  // namespace

// With the default counter-clockwise front face, the lowest band keeps orange and the middle one
// blue. The top band culls back faces again but swaps the front winding, so it keeps blue too.
void sceneCulling(SceneValues *) {
  sceneStart2d();
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  twoWindings(2.3f, 18.6f);
  glCullFace(GL_FRONT);
  twoWindings(22.4f, 38.2f);
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  twoWindings(42.6f, 61.3f);
}

namespace {

// Puts the eye at the origin looking down -z, with visible depths from z = -1 to z = -10 and a
// half-width equal to the distance. The modelview stays identity, so vertices are given directly
// in eye coordinates.
void startFrustum() {
  sceneStart2d();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-1, 1, -1, 1, 1, 10);
  glMatrixMode(GL_MODELVIEW);
}

}  // namespace

void sceneClipFrustum(SceneValues *) {
  startFrustum();
  glEnable(GL_DEPTH_TEST);
  // One colour per triangle: this driver interpolates colour in window space, Mesa corrects it
  // for perspective.
  glBegin(GL_TRIANGLES);
  // Crosses the near plane.
  glColor3f(1, 0, 0);
  glVertex3f(-3, -1.5f, -0.5f);
  glVertex3f(1.5f, -1.2f, -4);
  glVertex3f(-0.5f, 2, -6);
  // Crosses the far plane and the right side.
  glColor3f(0, 1, 0);
  glVertex3f(0.5f, -2, -3);
  glVertex3f(6, 0.5f, -14);
  glVertex3f(0.2f, 3, -8);
  // Larger than the whole frustum.
  glColor3f(0, 0, 0.6f);
  // At z = -9 the frustum spans only -9 to 9, so this covers the window. Drawn last, it relies on
  // the depth test to leave the nearer parts of the other triangles visible.
  glVertex3f(-40, -40, -9);
  glVertex3f(40, -40, -9);
  glVertex3f(0, 60, -9);
  glEnd();
}

void sceneClipUserPlanes(SceneValues *) {
  sceneStart2d();
  static const GLdouble plane0[4] = {1, 1, 0, -40};   // keeps x + y >= 40
  static const GLdouble plane1[4] = {-1, 0.25, 0, 50};  // keeps x <= 50 + y / 4
  // GL transforms a plane by the modelview matrix current at this call; that is identity here, so
  // the coefficients are in pixels. Each plane cuts one corner: (2.2, 2.6) gives -35.2 on the
  // first, and (62.4, 6.3) gives about -10.8 on the second.
  glClipPlane(GL_CLIP_PLANE0, plane0);
  glClipPlane(GL_CLIP_PLANE1, plane1);
  glEnable(GL_CLIP_PLANE0);
  glEnable(GL_CLIP_PLANE1);
  glShadeModel(GL_SMOOTH);
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  glVertex2f(2.2f, 2.6f);
  glColor3f(0, 1, 0);
  glVertex2f(62.4f, 6.3f);
  glColor3f(0, 0, 1);
  glVertex2f(30.3f, 62.1f);
  glEnd();
}

void sceneClipLines(SceneValues *) {
  startFrustum();
  glShadeModel(GL_FLAT);
  glBegin(GL_LINES);
  glColor3f(1, 1, 0);  // across the near plane
  glVertex3f(-2, 0.3f, -0.2f);
  glVertex3f(2, -0.4f, -5);
  glColor3f(0, 1, 1);  // across the top and bottom
  glVertex3f(-0.4f, -3, -2);
  glVertex3f(0.3f, 3, -2.5f);
  glColor3f(1, 0, 1);  // across the far plane
  glVertex3f(-0.5f, 0.6f, -3);
  glVertex3f(0.8f, -0.3f, -14);
  glEnd();
  // Back to pixel units for the user plane. It is enabled only now, so it doesn't touch the
  // frustum lines above.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kSceneSize, 0, kSceneSize, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  static const GLdouble plane[4] = {1, 1, 0, -40};  // keeps x + y >= 40
  glClipPlane(GL_CLIP_PLANE0, plane);
  glEnable(GL_CLIP_PLANE0);
  glBegin(GL_LINE_STRIP);
  glColor3f(1, 1, 1);
  // The first two points are kept and the third is cut, as 4.4 + 6.2 is below 40. The second
  // segment therefore ends near (22.9, 17.1).
  glVertex2f(2.3f, 60.4f);
  glVertex2f(62.6f, 40.3f);
  glVertex2f(4.4f, 6.2f);
  glEnd();
}

namespace {

// A grid of triangles over a disc with normals of a hemisphere bulging towards the viewer.
void hemisphere(float cx, float cy, float r) {
  // Draws n strips of 2n triangles over the full square around the centre, corners included.
  const int n = 8;
  for (int j = 0; j < n; j++) {
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i <= n; i++) {
      // The upper vertex comes first so that the triangles wind counter-clockwise and use the
      // front material.
      for (int k = 1; k >= 0; k--) {
        float u = -1 + 2.0f * i / n, v = -1 + 2.0f * (j + k) / n;
        // Outside the unit circle z is held at 0, which keeps the root's argument from going
        // negative. The normal there lies in the window plane; the corner (-1, -1) gives (-0.71,
        // -0.71, 0).
        float d = u * u + v * v, z = d < 1 ? __builtin_sqrtf(1 - d) : 0;
        float len = __builtin_sqrtf(u * u + v * v + z * z);
        glNormal3f(u / len, v / len, z / len);
        // The relief is squashed to stay inside the -1 to 1 depth range: r = 14.7 reaches only
        // 0.147. The shading comes from the normals.
        glVertex3f(cx + r * u, cy + r * v, z * r * 0.01f);
      }
    }
    glEnd();
  }
}

}  // namespace

void sceneLighting(SceneValues *) {
  sceneStart2d();
  glShadeModel(GL_SMOOTH);
  glEnable(GL_LIGHTING);
  glEnable(GL_NORMALIZE);
  static const GLfloat ambient[4] = {0.1f, 0.1f, 0.15f, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  // A directional white light, a red positional light with attenuation, a green spot light.
  static const GLfloat dir0[4] = {-0.4f, 0.5f, 1, 0}, white[4] = {0.8f, 0.8f, 0.8f, 1};
  // Light positions are transformed by the modelview matrix when set, so they must follow
  // sceneStart2d. A fourth component of 0 makes this a direction, while 1 makes the other two
  // lights points in pixel units.
  glLightfv(GL_LIGHT0, GL_POSITION, dir0);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_SPECULAR, white);
  static const GLfloat pos1[4] = {60, 10, 20, 1}, red[4] = {0.9f, 0.2f, 0.1f, 1};
  glLightfv(GL_LIGHT1, GL_POSITION, pos1);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, red);
  // The factor is 1 / (0.5 + 0.01 d), so the light is brightened below a distance of 50 and dimmed
  // beyond it.
  glLightf(GL_LIGHT1, GL_CONSTANT_ATTENUATION, 0.5f);
  glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.01f);
  static const GLfloat pos2[4] = {16, 48, 30, 1}, green[4] = {0.1f, 0.9f, 0.2f, 1}, down[3] = {0, 0, -1};
  glLightfv(GL_LIGHT2, GL_POSITION, pos2);
  glLightfv(GL_LIGHT2, GL_DIFFUSE, green);
  glLightfv(GL_LIGHT2, GL_SPOT_DIRECTION, down);
  // From a height of 30 this cone meets z = 0 in a circle of radius about 17.3 around (16, 48).
  // The exponent fades the light to about 0.56 at its rim.
  glLightf(GL_LIGHT2, GL_SPOT_CUTOFF, 30);
  glLightf(GL_LIGHT2, GL_SPOT_EXPONENT, 4);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  glEnable(GL_LIGHT2);
  static const GLfloat diffuse[4] = {0.7f, 0.7f, 0.9f, 1}, specular[4] = {0.6f, 0.6f, 0.6f, 1};
  glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT, GL_SHININESS, 20);
  hemisphere(16.3f, 16.2f, 14.6f);
  hemisphere(48.2f, 48.4f, 14.7f);
  // Colour material drives the diffuse colour of the third one.
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT, GL_DIFFUSE);
  glColor3f(1, 0.8f, 0.2f);
  hemisphere(48.3f, 16.1f, 14.4f);
}

void sceneLightingTwoSided(SceneValues *) {
  sceneStart2d();
  glShadeModel(GL_SMOOTH);
  glEnable(GL_LIGHTING);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  static const GLfloat pos[4] = {0, 0, 1, 0}, light[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, pos);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, light);
  glEnable(GL_LIGHT0);
  static const GLfloat front[4] = {0.9f, 0.3f, 0.2f, 1}, back[4] = {0.2f, 0.4f, 0.9f, 1};
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, front);
  glMaterialfv(GL_BACK, GL_AMBIENT_AND_DIFFUSE, back);
  // Normals tilt across each quad; the right-hand quads are wound clockwise (back faces).
  for (int q = 0; q < 4; q++) {
    float x0 = 2.3f + (q % 2) * 31, y0 = 2.4f + (q / 2) * 31, s = 28.2f;
    // Back faces are lit with the normal reversed, so the lower right and upper left quads face
    // the light and the other two get no diffuse light from it.
    float nz = q / 2 ? 1.0f : -1.0f;  // the lower back face has its normals pointing away
    glBegin(GL_QUADS);
    const float xs[4] = {x0, x0 + s, x0 + s, x0}, ys[4] = {y0, y0, y0 + s, y0 + s};
    for (int k = 0; k < 4; k++) {
      // Walking the corners backwards in the right-hand column makes those quads clockwise.
      int i = q % 2 ? 3 - k : k;
      glNormal3f(0.6f * (xs[i] - x0) / s - 0.3f, 0.3f - 0.6f * (ys[i] - y0) / s, nz);
      glVertex2f(xs[i], ys[i]);
    }
    glEnd();
  }
}

void sceneVertexArrays(SceneValues *) {
  sceneStart2d();
  glShadeModel(GL_SMOOTH);
  static const GLfloat verts[6][2] = {{2.3f, 2.2f}, {30.4f, 3.6f}, {4.1f, 28.3f}, {31.3f, 30.6f}, {60.2f, 4.4f}, {58.8f, 29.7f}};
  static const GLubyte colours[6][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                        {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
  glVertexPointer(2, GL_FLOAT, 0, verts);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // Reuses the arrays already bound; vertex 1 is shared with the strip.
  static const GLushort indices[3] = {1, 4, 5};
  glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
  // Interleaved colour and position, drawn element by element; the colours are affine in the
  // position (x / 64, y / 64, 1 - (x + y) / 128), so the quad's split does not show.
  static const GLfloat interleaved[4][6] = {{0.065625f, 0.5671875f, 0.68359375f, 4.2f, 36.3f, 0},
                                            {0.9421875f, 0.5375f, 0.26015625f, 60.3f, 34.4f, 0},
                                            {0.8765625f, 0.971875f, 0.07578125f, 56.1f, 62.2f, 0},
                                            {0.1f, 0.9421875f, 0.47890625f, 6.4f, 60.3f, 0}};
  // Replaces both pointers set above and enables the colour and vertex arrays itself. A stride of
  // 0 means tightly packed rows of six floats. Moving a corner means recomputing its colour: 4.2 /
  // 64 = 0.065625 for the first red.
  glInterleavedArrays(GL_C3F_V3F, 0, interleaved);
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; i++) glArrayElement(i);
  glEnd();
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
}

void scenePolygonModes(SceneValues *) {
  sceneStart2d();
  glShadeModel(GL_FLAT);
  glPolygonMode(GL_FRONT, GL_LINE);
  glPolygonMode(GL_BACK, GL_FILL);
  glColor3f(1, 1, 0);
  sceneRect(4.3f, 4.2f, 28.6f, 28.4f, 0);  // front face: outline
  glColor3f(0, 1, 1);
  glBegin(GL_TRIANGLES);  // back face: filled
  glVertex2f(36.2f, 4.3f);
  glVertex2f(48.4f, 28.2f);
  glVertex2f(60.3f, 4.6f);
  glEnd();
  // Now either winding is outlined, and only the polygon's four boundary edges are drawn.
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glColor3f(1, 0, 1);
  glBegin(GL_POLYGON);
  glVertex2f(6.3f, 36.2f);
  glVertex2f(28.4f, 38.6f);
  glVertex2f(24.2f, 60.3f);
  glVertex2f(8.6f, 58.4f);
  glEnd();
}

void scenePolygonOffset(SceneValues *) {
  sceneStart2d();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  // A tilted plane, then the same plane again in another colour: without offset the second one
  // loses every depth test; pulled forward it wins everywhere, pushed back it loses.
  for (int band = 0; band < 3; band++) {
    float y0 = 2.3f + band * 21, y1 = y0 + 18.2f;
    for (int pass = 0; pass < 2; pass++) {
      // A negative offset brings the second plane nearer, so only the middle band ends up orange.
      // Band 0 gets no offset and fails GL_LESS on equal depths.
      if (pass == 1 && band > 0) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(band == 1 ? -1.0f : 1.0f, band == 1 ? -4.0f : 4.0f);
      }
      glColor3f(pass ? 1.0f : 0.0f, pass ? 0.3f : 0.5f, pass ? 0.0f : 1.0f);
      glBegin(GL_QUADS);
      // Both passes must send identical vertices, or their depths would differ without any offset.
      glVertex3f(2.4f, y0, -0.6f);
      glVertex3f(61.3f, y0, 0.5f);
      glVertex3f(61.3f, y1, 0.7f);
      glVertex3f(2.4f, y1, -0.4f);
      glEnd();
      // Switched off after each pass so that the next band's first plane is drawn at its true
      // depth.
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
  }
}

void scenePolygonStipple(SceneValues *) {
  sceneStart2d();
  GLubyte pattern[128];
  // Rows are four bytes wide. In each group of eight, the first four repeat 0x33, 0x66 and the
  // next four shift 0xF0 right by one more bit per row, down to 0x1E, for a slanted edge.
  for (int row = 0; row < 32; row++)
    for (int b = 0; b < 4; b++) pattern[row * 4 + b] = (GLubyte)((row & 4) ? 0xF0 >> (row & 3) : 0x33 << (b & 1));
  glPolygonStipple(pattern);
  glEnable(GL_POLYGON_STIPPLE);
  glShadeModel(GL_SMOOTH);
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  glVertex2f(2.3f, 2.4f);
  glColor3f(0, 1, 0);
  glVertex2f(62.2f, 10.3f);
  glColor3f(0, 0, 1);
  glVertex2f(24.4f, 61.6f);
  glEnd();
}

void sceneLineStipple(SceneValues *) {
  sceneStart2d();
  glEnable(GL_LINE_STIPPLE);
  glShadeModel(GL_FLAT);
  for (int i = 0; i < 6; i++) {
    // The factor runs 1, 2, 3 for each pattern, stretching its 16 bits over 16, 32 or 48 pixels.
    // The pattern carries on across the strip's inner corner and restarts only at the next
    // glBegin.
    glLineStipple(1 + i % 3, i < 3 ? 0x0F0F : 0x3F29);
    glColor3f(1, (i % 3) / 2.0f, i < 3 ? 0.0f : 1.0f);
    glBegin(GL_LINE_STRIP);
    glVertex2f(2.3f, 4.4f + i * 10);
    glVertex2f(30.2f, 8.3f + i * 10);
    glVertex2f(61.4f, 2.6f + i * 10);
    glEnd();
  }
}

void sceneWideLines(SceneValues *) {
  sceneStart2d();
  glShadeModel(GL_FLAT);
  for (int i = 0; i < 4; i++) {
    // Widths run from 2 to 5. Each is used for a shallow and a steep line, since GL widens the
    // first vertically and the second horizontally.
    glLineWidth(2.0f + i);
    glColor3f(1, 0.25f * i, 0);
    glBegin(GL_LINES);
    glVertex2f(4.3f, 6.4f + i * 15);
    glVertex2f(60.2f, 12.3f + i * 15);
    glVertex2f(6.4f + i * 14, 4.2f);
    glVertex2f(8.3f + i * 14, 60.1f);
    glEnd();
  }
}

void sceneAntialiasedLines(SceneValues *) {
  sceneStart2d();
  glEnable(GL_LINE_SMOOTH);
  // Smoothing puts the pixel coverage into alpha, so without blending the edges would be drawn at
  // full strength. The colour's own alpha is 1, so coverage alone sets the mix.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor3f(1, 0.9f, 0.4f);
  glBegin(GL_LINES);
  for (int i = 0; i < 6; i++) {
    glVertex2f(4.3f, 6.2f + i * 10);
    // The ends are spaced 11.6 apart against 10 at the start, so the slope changes from a fall of
    // 2.9 to a rise of 5.1.
    glVertex2f(60.4f, 3.3f + i * 11.6f);
  }
  glEnd();
  glDisable(GL_BLEND);
  glDisable(GL_LINE_SMOOTH);
}

void scenePointSizes(SceneValues *) {
  sceneStart2d();
  for (int i = 0; i < 5; i++) {
    // One row per size from 1 to 5. The size is set outside glBegin, where GL requires it, and the
    // spacing of about 12 keeps the points apart.
    glPointSize(1.0f + i);
    glColor3f(1, 1 - 0.2f * i, 0.2f * i);
    glBegin(GL_POINTS);
    for (int k = 0; k < 5; k++) glVertex2f(6.4f + k * 12.1f, 6.3f + i * 12.2f);
    glEnd();
  }
}
