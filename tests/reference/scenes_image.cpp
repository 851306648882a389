// Scenes of textures, fog, pixel rectangles, bitmaps, copies and read-back, accumulation, and
// the feedback and selection buffers (read back as numbers).
#include <math.h>

#include "../textured_quad.h"
#include "scenes.h"

namespace {

// An 8 x 8 RGBA checker of four colours with a varying alpha.
void loadChecker(GLenum minFilter) {
  GLubyte texels[8][8][4];
  for (int t = 0; t < 8; t++)
    for (int s = 0; s < 8; s++) {
      int c = ((s >> 1) + (t >> 1)) & 3;
      texels[t][s][0] = (GLubyte)(c & 1 ? 255 : 40);
      texels[t][s][1] = (GLubyte)(c & 2 ? 230 : 20);
      texels[t][s][2] = (GLubyte)(c == 3 ? 60 : 200);
      texels[t][s][3] = (GLubyte)(s * 32 + 16);
    }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)minFilter);
}

}  // namespace

void sceneTextureFilters(SceneValues *) {
  sceneStart2d();
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  static const GLenum filters[2] = {GL_NEAREST, GL_LINEAR};
  for (int i = 0; i < 2; i++) {
    loadChecker(filters[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)filters[i]);
    TexturedQuad(2, 2 + i * 31.0f, 62, 30 + i * 31.0f, 1, 1);
  }
  glDisable(GL_TEXTURE_2D);
}

void sceneTextureMipmap(SceneValues *) {
  sceneStart2d();
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  // Each level one flat colour, so the level chosen shows directly.
  static const GLubyte levelColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  for (int level = 0; level < 4; level++) {
    int size = 8 >> level;
    GLubyte texels[64 * 3];
    for (int i = 0; i < size * size; i++)
      for (int k = 0; k < 3; k++) texels[i * 3 + k] = levelColours[level][k];
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  }
  static const GLenum filters[4] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                                    GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR};
  // The level rises from 0 to 3 across each band: sixteen columns of 4 pixels, column k squeezed
  // to 2^lambda level-0 texels a pixel. Each column is mapped affinely, so every implementation
  // finds one level in all its pixels. Where the nearest level is taken, lambda = 3 (k + 1/4) / 16
  // keeps clear of the half levels at which it changes; where two levels are blended, lambda steps
  // by halves (floor(7k / 16) / 2), at which an approximate log2 of rho is still exact.
  for (int i = 0; i < 4; i++) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)filters[i]);
    const bool nearestLevel = i < 2;
    for (int k = 0; k < 16; k++) {
      const float lambda = nearestLevel ? 3.0f * ((float)k + 0.25f) / 16.0f : (float)(7 * k / 16) / 2.0f;
      const float texelsPerPixel = powf(2.0f, lambda);
      TexturedQuad(4.0f * k, i * 16.0f, 4.0f * k + 4, i * 16.0f + 16, 4 * texelsPerPixel / 8, 1);
    }
  }
  glDisable(GL_TEXTURE_2D);
}

void sceneTextureWrap(SceneValues *) {
  sceneStart2d();
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  loadChecker(GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  static const GLenum wraps[2] = {GL_REPEAT, GL_CLAMP};
  for (int i = 0; i < 2; i++) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)wraps[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)wraps[1 - i]);
    TexturedQuad(2, 2 + i * 31.0f, 62, 30 + i * 31.0f, 2.5f, 1.5f);
  }
  glDisable(GL_TEXTURE_2D);
}

void sceneTextureEnv(SceneValues *) {
  sceneStart2d();
  glEnable(GL_TEXTURE_2D);
  loadChecker(GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  static const GLfloat envColour[4] = {0.2f, 0.9f, 0.5f, 1};
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColour);
  static const GLenum modes[4] = {GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE};
  glColor3f(0.9f, 0.6f, 0.3f);
  for (int i = 0; i < 4; i++) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (GLint)modes[i]);
    TexturedQuad(2, 1 + i * 16.0f, 62, 15 + i * 16.0f, 1, 1);
  }
  glDisable(GL_TEXTURE_2D);
}

void sceneFog(SceneValues *) {
  sceneStart2d();
  glEnable(GL_FOG);
  static const GLfloat fogColour[4] = {0.6f, 0.7f, 0.8f, 1};
  glFogfv(GL_FOG_COLOR, fogColour);
  static const GLenum modes[3] = {GL_LINEAR, GL_EXP, GL_EXP2};
  glFogf(GL_FOG_START, 0);
  glFogf(GL_FOG_END, 1);
  glFogf(GL_FOG_DENSITY, 1.5f);
  for (int i = 0; i < 3; i++) {
    glFogi(GL_FOG_MODE, (GLint)modes[i]);
    glColor3f(0.9f, 0.1f, 0.1f);
    // Eye distance grows from left to right (orthographic: distance is -z in eye space).
    glBegin(GL_QUADS);
    glVertex3f(1, 1 + i * 21.0f, 0.95f);
    glVertex3f(63, 1 + i * 21.0f, -0.95f);
    glVertex3f(63, 20 + i * 21.0f, -0.95f);
    glVertex3f(1, 20 + i * 21.0f, 0.95f);
    glEnd();
  }
  glDisable(GL_FOG);
}

void sceneDrawPixels(SceneValues *) {
  sceneStart2d();
  GLubyte pixels[20][24][3];
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 24; x++) {
      pixels[y][x][0] = (GLubyte)(x * 10);
      pixels[y][x][1] = (GLubyte)(y * 12);
      pixels[y][x][2] = (GLubyte)((x ^ y) * 8);
    }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glRasterPos2f(4.5f, 6.5f);
  glDrawPixels(24, 20, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  glPixelZoom(1.5f, -1);
  glRasterPos2f(30.5f, 60.5f);
  glDrawPixels(24, 20, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  glPixelZoom(1, 1);
}

void sceneBitmap(SceneValues *) {
  sceneStart2d();
  GLubyte glyph[16 * 2];
  for (int row = 0; row < 16; row++) {
    glyph[row * 2] = (GLubyte)(0x81 | (1 << (row & 7)));
    glyph[row * 2 + 1] = (GLubyte)(row & 1 ? 0xAA : 0x3C);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glColor3f(1, 0.8f, 0.2f);
  glRasterPos2f(3.5f, 4.5f);
  for (int i = 0; i < 5; i++) glBitmap(16, 16, 0, 0, 12, 11, glyph);
  glColor3f(0.2f, 0.8f, 1);
  glRasterPos2f(40.5f, 10.5f);
  glBitmap(16, 16, 8, 8, 0, 0, glyph);
}

void sceneCopyPixels(SceneValues *) {
  sceneStart2d();
  glShadeModel(GL_SMOOTH);
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  glVertex2f(2.3f, 2.2f);
  glColor3f(0, 1, 0);
  glVertex2f(30.4f, 4.3f);
  glColor3f(0, 0, 1);
  glVertex2f(14.2f, 28.6f);
  glEnd();
  glRasterPos2i(34, 2);
  glCopyPixels(0, 0, 30, 30, GL_COLOR);
  glPixelZoom(1, 1);
  glRasterPos2i(10, 34);
  glCopyPixels(0, 0, 40, 28, GL_COLOR);
}

void sceneReadPixels(SceneValues *values) {
  sceneStart2d();
  glColor3f(1, 0.5f, 0.25f);
  glBegin(GL_QUADS);
  glVertex2f(10, 10);
  glVertex2f(20, 10);
  glVertex2f(20, 20);
  glVertex2f(10, 20);
  glEnd();
  GLfloat rgb[4 * 4 * 3] = {};
  glReadPixels(8, 8, 4, 4, GL_RGB, GL_FLOAT, rgb);
  addValues(values, rgb, 4 * 4 * 3);
  GLfloat depth[2] = {};
  glReadPixels(12, 12, 2, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
  addValues(values, depth, 2);
}

void sceneAccum(SceneValues *) {
  sceneStart2d();
  glClearAccum(0, 0, 0, 0);
  glClear(GL_ACCUM_BUFFER_BIT);
  for (int i = 0; i < 4; i++) {
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(i & 1 ? 1.0f : 0.2f, i & 2 ? 1.0f : 0.2f, 0.6f);
    glBegin(GL_QUADS);
    glVertex2f(4 + i * 8.0f, 4);
    glVertex2f(34 + i * 8.0f, 4);
    glVertex2f(34 + i * 8.0f, 40);
    glVertex2f(4 + i * 8.0f, 40);
    glEnd();
    glAccum(GL_ACCUM, 0.25f);
  }
  glAccum(GL_RETURN, 1);
}

void sceneFeedback(SceneValues *values) {
  sceneStart2d();
  GLfloat buffer[256] = {};
  glFeedbackBuffer(256, GL_3D_COLOR, buffer);
  glRenderMode(GL_FEEDBACK);
  glShadeModel(GL_SMOOTH);
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  glVertex3f(10, 10, 0.5f);
  glColor3f(0, 1, 0);
  glVertex3f(50, 12, 0);
  glColor3f(0, 0, 1);
  glVertex3f(30, 50, -0.5f);
  glEnd();
  glPassThrough(7);
  glBegin(GL_LINES);
  glColor3f(1, 1, 1);
  glVertex2f(4, 4);
  glVertex2f(60, 30);
  glEnd();
  // Clipped by the left side: the polygon returned has the clipped vertices.
  glBegin(GL_TRIANGLES);
  glColor3f(1, 1, 0);
  glVertex2f(-20, 30);
  glVertex2f(20, 20);
  glVertex2f(20, 40);
  glEnd();
  GLint count = glRenderMode(GL_RENDER);
  float n = (float)count;
  addValues(values, &n, 1);
  if (count > 0) addValues(values, buffer, count);
}

void sceneSelection(SceneValues *values) {
  sceneStart2d();
  GLuint buffer[64] = {};
  glSelectBuffer(64, buffer);
  glRenderMode(GL_SELECT);
  glInitNames();
  glPushName(1);
  glBegin(GL_TRIANGLES);  // inside, at two depths
  glVertex3f(10, 10, 0.5f);
  glVertex3f(30, 10, -0.25f);
  glVertex3f(20, 30, 0);
  glEnd();
  glLoadName(2);  // wholly outside: no hit
  glBegin(GL_TRIANGLES);
  glVertex2f(100, 100);
  glVertex2f(120, 100);
  glVertex2f(110, 120);
  glEnd();
  glPushName(3);  // a line crossing the edge
  glBegin(GL_LINES);
  glVertex3f(-10, 32, 0.75f);
  glVertex3f(40, 32, 0.25f);
  glEnd();
  GLint hits = glRenderMode(GL_RENDER);
  float h = (float)hits;
  addValues(values, &h, 1);
  // Hit records: name count, minimum and maximum depth (as fractions of 2^32 - 1), names.
  int at = 0;
  for (int i = 0; i < hits && at < 64; i++) {
    GLuint names = buffer[at];
    float record[3] = {(float)names, (float)(buffer[at + 1] / 4294967295.0), (float)(buffer[at + 2] / 4294967295.0)};
    addValues(values, record, 3);
    for (GLuint k = 0; k < names && at + 3 + (int)k < 64; k++) {
      float name = (float)buffer[at + 3 + k];
      addValues(values, &name, 1);
    }
    at += 3 + (int)names;
  }
}
