// Scenes where features meet: smooth polygons with perspective texture and polygon offset, a copy
// of the whole window onto itself, polygon modes and culling changed between array draws, pixel
// rectangles with texturing and fog, and display lists holding array draws, called outside and
// inside glBegin/glEnd.
#include "scenes.h"

void sceneGrey(float g) {
  glColor3f(g, g, g);
  glIndexf(g * 255.0f);
}

namespace {

// A perspective view down a floor: the near edge wide at the bottom, the far edge narrow.
void perspectiveFloor() {
  glViewport(0, 0, kSceneSize, kSceneSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-1, 1, -1, 1, 1, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// A 4 x 4 checker of white and blue with nearest filters: every texel is exact in each storage.
void checkerTexture() {
  GLubyte texels[4 * 4 * 3];
  for (int i = 0; i < 16; i++) {
    const bool white = ((i & 3) + (i >> 2)) & 1;
    texels[3 * i] = texels[3 * i + 1] = white ? 255 : 0;
    texels[3 * i + 2] = 255;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Six quads in a row from x = 4, each 8 wide and 20 high at height y, as client arrays of greys.
struct QuadRow {
  GLfloat xy[24 * 2];
  GLfloat grey[24 * 3];
  GLfloat index[24];
};

void fillQuadRow(QuadRow *q, float y, bool clockwiseOdd) {
  for (int k = 0; k < 6; k++) {
    const float x0 = 4.3f + k * 10.0f, x1 = x0 + 8.0f;
    float corners[4][2] = {{x0, y}, {x1, y}, {x1, y + 20.0f}, {x0, y + 20.0f}};
    if (clockwiseOdd && (k & 1)) {
      // The same square wound the other way.
      float swap[2] = {corners[1][0], corners[1][1]};
      corners[1][0] = corners[3][0], corners[1][1] = corners[3][1];
      corners[3][0] = swap[0], corners[3][1] = swap[1];
    }
    for (int c = 0; c < 4; c++) {
      const int i = 4 * k + c;
      q->xy[2 * i] = corners[c][0];
      q->xy[2 * i + 1] = corners[c][1] + 0.4f;
      const float g = 0.3f + 0.1f * k + 0.05f * c;
      q->grey[3 * i] = q->grey[3 * i + 1] = q->grey[3 * i + 2] = g;
      q->index[i] = g * 255.0f;
    }
  }
}

void quadRowArrays(const QuadRow &q) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_INDEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, q.xy);
  glColorPointer(3, GL_FLOAT, 0, q.grey);
  glIndexPointer(GL_FLOAT, 0, q.index);
}

// A triangle fan and an indexed strip in grey, kept by the list that records them.
struct ListArrays {
  GLfloat xy[8 * 2];
  GLfloat grey[8 * 3];
  GLfloat index[8];
};

void fillListArrays(ListArrays *a) {
  static const float points[8][2] = {{14, 14}, {26, 10}, {26, 22}, {6, 24}, {36, 8}, {36, 26}, {58, 8}, {58, 26}};
  for (int i = 0; i < 8; i++) {
    a->xy[2 * i] = points[i][0] + 0.3f;
    a->xy[2 * i + 1] = points[i][1] + 0.2f;
    const float g = 0.35f + 0.08f * i;
    a->grey[3 * i] = a->grey[3 * i + 1] = a->grey[3 * i + 2] = g;
    a->index[i] = g * 255.0f;
  }
}

// Records the array draws into list 5 with `mode`; calls it outside glBegin/glEnd moved up, then
// inside a caller's triangle: there the list's draws raise GL_INVALID_OPERATION and draw nothing,
// and the caller's triangle is drawn whole.
void listArrayDraws(GLenum mode) {
  sceneStart2d();
  glShadeModel(GL_SMOOTH);
  ListArrays a;
  fillListArrays(&a);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_INDEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, a.xy);
  glColorPointer(3, GL_FLOAT, 0, a.grey);
  glIndexPointer(GL_FLOAT, 0, a.index);
  static const GLubyte strip[4] = {4, 5, 6, 7};
  glNewList(5, mode);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_BYTE, strip);
  glEndList();
  // The list holds copies: the client's arrays may change.
  for (float &v : a.xy) v = 0;
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_INDEX_ARRAY);
  glPushMatrix();
  glTranslatef(0, 20, 0);
  glCallList(5);
  glPopMatrix();
  sceneGrey(0.9f);
  glBegin(GL_TRIANGLES);
  glVertex2f(8.2f, 46.3f);
  glVertex2f(56.4f, 44.1f);
  glCallList(5);
  glVertex2f(30.7f, 61.6f);
  glEnd();
  glDisableClientState(GL_VERTEX_ARRAY);
  glDeleteLists(5, 1);
}

}  // namespace

void sceneSmoothPolygonTexture(SceneValues *) {
  sceneStart2d();
  perspectiveFloor();
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glEnable(GL_TEXTURE_2D);
  checkerTexture();
  glEnable(GL_POLYGON_SMOOTH);
  glColor3f(1, 1, 1);
  glBegin(GL_TRIANGLES);
  glTexCoord2f(0, 0), glVertex3f(-1.6f, -1.2f, -1.5f);
  glTexCoord2f(1, 0), glVertex3f(1.6f, -1.2f, -1.5f);
  glTexCoord2f(1, 1), glVertex3f(1.4f, 0.6f, -8.0f);
  glTexCoord2f(0, 0), glVertex3f(-1.6f, -1.2f, -1.5f);
  glTexCoord2f(1, 1), glVertex3f(1.4f, 0.6f, -8.0f);
  glTexCoord2f(0, 1), glVertex3f(-1.4f, 0.6f, -8.0f);
  glEnd();
  glDisable(GL_POLYGON_SMOOTH);
  glDisable(GL_TEXTURE_2D);
}

// A quad tilted in depth from -0.9 at the bottom to 0.9 at the top.
static void tiltedQuad() {
  glBegin(GL_QUADS);
  glVertex3f(34.3f, 14.2f, -0.9f);
  glVertex3f(58.3f, 14.2f, -0.9f);
  glVertex3f(58.3f, 50.2f, 0.9f);
  glVertex3f(34.3f, 50.2f, 0.9f);
  glEnd();
}

void sceneSmoothPolygonOffset(SceneValues *) {
  sceneStart2d();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glColor3f(1, 0, 0);
  sceneRect(6, 6, 30, 58, 0.25f);
  // The same quad pulled forward by the offset wins the less-than test; without the offset it
  // would lose everywhere. (The depth of one unit is the implementation's: only its sign is
  // compared.)
  glEnable(GL_POLYGON_SMOOTH);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(0, -20);
  glColor3f(0, 1, 0);
  sceneRect(6, 6, 30, 58, 0.25f);
  // A tilted quad drawn twice, the second time pulled forward by its depth slope alone.
  glDisable(GL_POLYGON_OFFSET_FILL);
  glColor3f(0, 0, 1);
  tiltedQuad();
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(-1, 0);
  glColor3f(1, 1, 0);
  tiltedQuad();
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_POLYGON_SMOOTH);
  glDisable(GL_DEPTH_TEST);
}

void sceneCopyPixelsOverlapping(SceneValues *) {
  sceneStart2d();
  glShadeModel(GL_SMOOTH);
  glBegin(GL_QUADS);
  sceneGrey(0.1f), glVertex2f(0, 0);
  sceneGrey(0.5f), glVertex2f(64, 0);
  sceneGrey(0.9f), glVertex2f(64, 64);
  sceneGrey(0.5f), glVertex2f(0, 64);
  glEnd();
  sceneGrey(1.0f);
  sceneRect(10.2f, 10.2f, 20.2f, 40.2f, 0);
  sceneGrey(0.0f);
  sceneRect(30.2f, 24.2f, 50.2f, 30.2f, 0);
  // The whole window onto itself, up and right, then down and left: rows and columns that are
  // read after others were written must come from the picture before the copy. (What a copy
  // reads from outside the window is undefined: every read stays inside.)
  glRasterPos2i(3, 5);
  glCopyPixels(0, 0, kSceneSize, kSceneSize, GL_COLOR);
  glRasterPos2i(0, 0);
  glCopyPixels(7, 2, kSceneSize - 7, kSceneSize - 2, GL_COLOR);
  // Zoomed up by two in y onto the lower half.
  glPixelZoom(1, 2);
  glRasterPos2i(0, 4);
  glCopyPixels(0, 0, kSceneSize, 24, GL_COLOR);
  glPixelZoom(1, 1);
}

void sceneArrayPolygonModes(SceneValues *) {
  sceneStart2d();
  glShadeModel(GL_FLAT);
  QuadRow low, high;
  fillQuadRow(&low, 4, true);
  fillQuadRow(&high, 38, false);
  quadRowArrays(low);
  glDrawArrays(GL_QUADS, 0, 8);
  // Each change after a draw must reach the next draw of the same arrays.
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glDrawArrays(GL_QUADS, 8, 8);
  glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
  glDrawArrays(GL_QUADS, 16, 8);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  quadRowArrays(high);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glDrawArrays(GL_QUADS, 0, 12);
  glCullFace(GL_FRONT);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  static const GLushort back[4] = {15, 14, 13, 12};
  glDrawElements(GL_QUADS, 4, GL_UNSIGNED_SHORT, back);
  glCullFace(GL_BACK);
  glPolygonMode(GL_FRONT, GL_FILL);
  glDrawArrays(GL_QUADS, 16, 8);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_INDEX_ARRAY);
}

namespace {

// Colours affine in the position: the same whichever way the quad is split into triangles.
void affineQuad(float x0, float y0, float x1, float y1) {
  glShadeModel(GL_SMOOTH);
  glBegin(GL_QUADS);
  const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; i++) {
    glColor3f((xs[i] - x0) / (x1 - x0), (ys[i] - y0) / (y1 - y0), 0.5f);
    glVertex2f(xs[i], ys[i]);
  }
  glEnd();
}

// Red across, the given green and blue up.
void pixelImage(GLubyte image[16 * 16 * 3], GLubyte green) {
  for (int i = 0; i < 16 * 16; i++) {
    image[3 * i] = (GLubyte)(i % 16 * 17);
    image[3 * i + 1] = green;
    image[3 * i + 2] = (GLubyte)(i / 16 * 17);
  }
}

// A white texel at (0.25, 0.25), magenta at (0.75, 0.25), modulating.
void twoTexels() {
  const GLubyte texels[2 * 2 * 3] = {255, 255, 255, 255, 0, 255, 255, 0, 255, 255, 255, 255};
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

}  // namespace

void scenePixelsTextured(SceneValues *) {
  sceneStart2d();
  twoTexels();
  affineQuad(2, 2, 30, 30);
  GLubyte image[16 * 16 * 3];
  pixelImage(image, 255);
  glEnable(GL_TEXTURE_2D);
  glTexCoord2f(0.25f, 0.25f);
  glRasterPos2i(40, 4);
  glDrawPixels(16, 16, GL_RGB, GL_UNSIGNED_BYTE, image);
  glTexCoord2f(0.75f, 0.25f);
  glRasterPos2i(40, 24);
  glDrawPixels(16, 16, GL_RGB, GL_UNSIGNED_BYTE, image);
  glDisable(GL_TEXTURE_2D);
}

void sceneCopyPixelsTextured(SceneValues *) {
  sceneStart2d();
  twoTexels();
  affineQuad(2, 2, 30, 30);
  glEnable(GL_TEXTURE_2D);
  glTexCoord2f(0.75f, 0.25f);
  glRasterPos2i(4, 36);
  glCopyPixels(2, 2, 28, 26, GL_COLOR);
  glDisable(GL_TEXTURE_2D);
}

void scenePixelsFogged(SceneValues *) {
  sceneStart2d();
  affineQuad(2, 2, 30, 30);
  GLubyte image[16 * 16 * 3];
  pixelImage(image, 0);
  const GLfloat fogColor[4] = {0, 0, 1, 1};
  glFogfv(GL_FOG_COLOR, fogColor);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, 0);
  glFogf(GL_FOG_END, 2);
  glEnable(GL_FOG);
  // Eye distance 1 (half fog), then 0.5 (a quarter).
  glRasterPos3f(40, 4, -1);
  glDrawPixels(16, 16, GL_RGB, GL_UNSIGNED_BYTE, image);
  glRasterPos3f(40, 24, 0.5f);
  glDrawPixels(16, 16, GL_RGB, GL_UNSIGNED_BYTE, image);
  glRasterPos3f(4, 36, -1);
  glCopyPixels(2, 2, 28, 26, GL_COLOR);
  glDisable(GL_FOG);
}

void sceneListArrayDraws(SceneValues *) { listArrayDraws(GL_COMPILE); }
void sceneListArrayDrawsExecuted(SceneValues *) { listArrayDraws(GL_COMPILE_AND_EXECUTE); }
