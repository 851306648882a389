// Scenes of texture copies from the frame buffer, textures whose base format keeps fewer
// components than their pixels bring, filtered textures under GL_MODULATE, blends that read the
// destination colour, and fog evaluated per pixel.
#include "../textured_quad.h"
#include "scenes.h"

namespace {

void nearestReplace(GLenum target) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// The copies' source: four 4 x 4 squares of pure colours at the window's bottom left.
void copySource() {
  static const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
  for (int i = 0; i < 4; i++) {
    glColor3fv(colours[i]);
    sceneRect((float)(i & 1) * 4, (float)(i >> 1) * 4, (float)(i & 1) * 4 + 4, (float)(i >> 1) * 4 + 4, 0);
  }
}

// A state change that waits for validation when the copy comes, and its undoing after it.
struct Change {
  void (*make)(GLenum target, GLuint name);
  void (*undo)();
};

const Change kChanges[] = {
    {[](GLenum, GLuint) {}, [] {}},
    {[](GLenum target, GLuint name) { glBindTexture(target, name); }, [] {}},
    {[](GLenum target, GLuint) {
       if (target == GL_TEXTURE_1D)
         glTexImage1D(target, 0, GL_RGB, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
       else
         glTexImage2D(target, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
     },
     [] {}},
    {[](GLenum, GLuint) { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); }, [] {}},
    {[](GLenum, GLuint) { glEnable(GL_BLEND); }, [] { glDisable(GL_BLEND); }},
    {[](GLenum, GLuint) { glShadeModel(GL_FLAT); }, [] { glShadeModel(GL_SMOOTH); }},
    {[](GLenum target, GLuint) { glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR); }, [] {}},
    {[](GLenum, GLuint) { glDepthFunc(GL_GREATER); }, [] { glDepthFunc(GL_LESS); }},
};
const int kChangeCount = (int)(sizeof kChanges / sizeof kChanges[0]);

}  // namespace

// Columns: glCopyTexImage1D, glCopyTexImage2D, glCopyTexSubImage1D, glCopyTexSubImage2D; rows:
// the state changes above, each made between the last drawing and the copy. Every cell shows its
// texture (8 x 8, or 8 x 1 from the source's row 2) stretched over 16 x 7 pixels.
void sceneTextureCopies(SceneValues *) {
  sceneStart2d();
  copySource();
  for (int entry = 0; entry < 4; entry++) {
    const GLenum target = entry == 0 || entry == 2 ? GL_TEXTURE_1D : GL_TEXTURE_2D;
    for (int row = 0; row < kChangeCount; row++) {
      const GLuint name = (GLuint)(1 + entry * kChangeCount + row);
      glBindTexture(target, name);
      if (entry == 2) glTexImage1D(target, 0, GL_RGB, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
      if (entry == 3) glTexImage2D(target, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
      // A drawing command validates whatever waited: the change below is the only one pending.
      glColor3f(0, 0, 0);
      sceneRect(0, 63, 1, 64, 0);
      kChanges[row].make(target, name);
      switch (entry) {
        case 0: glCopyTexImage1D(target, 0, GL_RGB, 0, 2, 8, 0); break;
        case 1: glCopyTexImage2D(target, 0, GL_RGB, 0, 0, 8, 8, 0); break;
        case 2: glCopyTexSubImage1D(target, 0, 0, 0, 2, 8); break;
        default: glCopyTexSubImage2D(target, 0, 0, 0, 0, 0, 8, 8); break;
      }
      kChanges[row].undo();
      glBindTexture(target, name);
      nearestReplace(target);
      glEnable(target);
      const float x = (float)entry * 16, y = 8 + (float)row * 7;
      TexturedQuad(x, y, x + 16, y + 7, 1, 1);
      glDisable(target);
    }
  }
}

// Luminance, luminance-alpha and intensity textures from RGB and RGBA pixels (red 204, green
// 102, blue 0, alpha 153), drawn with GL_REPLACE over a blue and white background so that the
// alpha of each shows through blending; a luminance texture from luminance pixels for
// comparison. Values on multiples of 17 keep the four-bit storage exact.
void sceneTextureLuminance(SceneValues *) {
  sceneStart2d();
  glColor3f(0, 0, 1);
  sceneRect(0, 0, 64, 32, 0);
  glColor3f(1, 1, 1);
  sceneRect(0, 32, 64, 64, 0);
  struct Case {
    GLint internalFormat;
    GLenum format;
    int components;
  };
  static const Case cases[] = {
      {GL_LUMINANCE, GL_RGB, 3},       {GL_LUMINANCE, GL_RGBA, 4}, {GL_LUMINANCE_ALPHA, GL_RGBA, 4},
      {GL_INTENSITY, GL_RGB, 3},       {GL_INTENSITY, GL_RGBA, 4}, {GL_LUMINANCE_ALPHA, GL_RGB, 3},
      {GL_LUMINANCE, GL_LUMINANCE, 1},
  };
  static const GLubyte pixel[4] = {204, 102, 0, 153};
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (int i = 0; i < 7; i++) {
    GLubyte image[4 * 4 * 4];
    for (int t = 0; t < 16; t++)
      for (int k = 0; k < cases[i].components; k++) image[t * cases[i].components + k] = pixel[k];
    glBindTexture(GL_TEXTURE_2D, (GLuint)(1 + i));
    glTexImage2D(GL_TEXTURE_2D, 0, cases[i].internalFormat, 4, 4, 0, cases[i].format, GL_UNSIGNED_BYTE, image);
    nearestReplace(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_2D);
    const float x = 1 + (float)i * 9;
    TexturedQuad(x, 8, x + 8, 56, 1, 1);
    glDisable(GL_TEXTURE_2D);
  }
  glDisable(GL_BLEND);
}

// Bilinear filtering under GL_MODULATE: a texture of one colour (which every weight must give
// back) under white and under a smooth colour, and a magnified RGB checker under white.
void sceneTextureBilinearModulate(SceneValues *) {
  sceneStart2d();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLubyte uniform[8 * 8 * 3], checker[4 * 4 * 3];
  for (int i = 0; i < 64; i++) uniform[3 * i] = 40, uniform[3 * i + 1] = 60, uniform[3 * i + 2] = 160;
  for (int t = 0; t < 4; t++)
    for (int s = 0; s < 4; s++) {
      GLubyte *p = &checker[(t * 4 + s) * 3];
      const bool on = ((s + t) & 1) != 0;
      p[0] = on ? 240 : 16, p[1] = on ? 200 : 64, p[2] = on ? 32 : 224;
    }
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, uniform);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glColor3f(1, 1, 1);
  TexturedQuad(2, 2, 30, 30, 2.3f, 1.7f);
  // Colours linear across the quad, so that either diagonal gives the same picture.
  glBegin(GL_QUADS);
  glColor3f(1, 0.2f, 0.4f);
  glTexCoord2f(0, 0);
  glVertex2f(34, 2);
  glColor3f(0.4f, 0.6f, 1);
  glTexCoord2f(1, 0);
  glVertex2f(62, 2);
  glColor3f(0.3f, 0.9f, 0.8f);
  glTexCoord2f(1, 1);
  glVertex2f(62, 30);
  glColor3f(0.9f, 0.5f, 0.2f);
  glTexCoord2f(0, 1);
  glVertex2f(34, 30);
  glEnd();
  glBindTexture(GL_TEXTURE_2D, 2);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, checker);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glColor3f(1, 1, 1);
  TexturedQuad(2, 34, 62, 62, 1, 1);
  glDisable(GL_TEXTURE_2D);
}

// Blends that read the destination colour, over a ramp of every 5-bit value (and eight levels of
// blue). A full destination channel is a full factor, so white leaves whole levels.
static void destinationRamp() {
  sceneStart2d();
  glShadeModel(GL_FLAT);
  for (int x = 0; x < 32; x++) {
    glColor3f(x / 31.0f, (31 - x) / 31.0f, (x & 7) / 7.0f);
    sceneRect((float)(2 * x), 0, (float)(2 * x + 2), 64, 0);
  }
  glEnable(GL_BLEND);
}

// White times the destination (GL_DST_COLOR, GL_ZERO) and the destination times white (GL_ZERO,
// GL_SRC_COLOR) leave it, its complement (GL_ONE_MINUS_DST_COLOR, GL_ZERO) inverts it, and the
// complement plus the destination (GL_ONE_MINUS_DST_COLOR, GL_ONE) is white.
void sceneBlendDestinationColour(SceneValues *) {
  destinationRamp();
  static const GLenum pairs[4][2] = {{GL_DST_COLOR, GL_ZERO}, {GL_ZERO, GL_SRC_COLOR},
                                     {GL_ONE_MINUS_DST_COLOR, GL_ZERO}, {GL_ONE_MINUS_DST_COLOR, GL_ONE}};
  glColor3f(1, 1, 1);
  for (int i = 0; i < 4; i++) {
    glBlendFunc(pairs[i][0], pairs[i][1]);
    sceneRect(0, (float)i * 16, 64, (float)i * 16 + 16, 0);
  }
  glDisable(GL_BLEND);
  glShadeModel(GL_SMOOTH);
}

// A grey of one half times the destination halves it: an odd level gives a half level, which GL
// lets either way.
void sceneBlendDestinationGrey(SceneValues *) {
  destinationRamp();
  glBlendFunc(GL_DST_COLOR, GL_ZERO);
  glColor3f(0.5f, 0.5f, 0.5f);
  sceneRect(0, 16, 64, 48, 0);
  glDisable(GL_BLEND);
  glShadeModel(GL_SMOOTH);
}

// Fog evaluated per pixel (GL_NICEST) on flat and smooth triangles whose depths reach across the
// fog range, in each mode. Every vertex lies in front of the eye (negative eye z): where a
// primitive crosses the eye's plane, implementations may take the distance before or after the
// interpolation.
void sceneFogPerPixel(SceneValues *) {
  sceneStart2d();
  glEnable(GL_FOG);
  glHint(GL_FOG_HINT, GL_NICEST);
  const GLfloat fogColour[4] = {0.9f, 0.3f, 0.7f, 1};
  glFogfv(GL_FOG_COLOR, fogColour);
  glFogf(GL_FOG_START, 0.1f);
  glFogf(GL_FOG_END, 0.95f);
  glFogf(GL_FOG_DENSITY, 1.7f);
  static const GLenum modes[3] = {GL_LINEAR, GL_EXP, GL_EXP2};
  for (int i = 0; i < 3; i++) {
    glFogi(GL_FOG_MODE, (GLint)modes[i]);
    const float y = (float)i * 21;
    glShadeModel(GL_FLAT);
    glBegin(GL_TRIANGLES);
    glColor3f(20 / 31.0f, 5 / 31.0f, 30 / 31.0f);
    glVertex3f(1, y + 1, -0.05f);
    glVertex3f(31, y + 1, -0.5f);
    glVertex3f(16, y + 20, -0.95f);
    glEnd();
    glShadeModel(GL_SMOOTH);
    glBegin(GL_TRIANGLES);
    glColor3f(1, 1, 0);
    glVertex3f(33, y + 1, -0.2f);
    glColor3f(0, 0.5f, 1);
    glVertex3f(63, y + 1, -0.9f);
    glColor3f(0.2f, 1, 0.3f);
    glVertex3f(48, y + 20, -0.5f);
    glEnd();
  }
  glDisable(GL_FOG);
}
