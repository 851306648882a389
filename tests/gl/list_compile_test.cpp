// Display lists as an application sees them: a command compiled into a list and the list called
// leaves the pixels, error and state of the same command made directly, for the array draws (whose
// client memory the list must not keep), the polygon stipple (unpacked when recorded) and
// glMaterial's argument check.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

#include "opengl32/front.h"

namespace {

constexpr int kSize = 64;

// A fan of 12 triangles around the centre, colour per vertex, with its normals facing the viewer.
struct Arrays {
  GLfloat xyz[14 * 3];
  GLfloat normal[14 * 3];
  GLubyte rgba[14 * 4];
  GLubyte ub[14];
  GLushort us[14];
  GLuint ui[14];
};
Arrays gArrays;

void FillArrays() {
  Arrays &a = gArrays;
  a.xyz[0] = 32, a.xyz[1] = 32, a.xyz[2] = 0;
  for (int i = 1; i < 14; i++) {
    double t = (i - 1) * 6.28318 / 12;
    a.xyz[3 * i] = (GLfloat)(32 + 27 * cos(t));
    a.xyz[3 * i + 1] = (GLfloat)(32 + 27 * sin(t));
    a.xyz[3 * i + 2] = (GLfloat)(0.5 * sin(3 * t));
  }
  for (int i = 0; i < 14; i++) {
    GLfloat n[3] = {(GLfloat)(0.2 * cos(i)), (GLfloat)(0.2 * sin(i)), 1.0f};
    memcpy(&a.normal[3 * i], n, sizeof n);
    GLubyte c[4] = {(GLubyte)(i * 19), (GLubyte)(250 - i * 13), (GLubyte)(i * 71 + 30), 255};
    memcpy(&a.rgba[4 * i], c, 4);
    a.ub[i] = a.us[i] = a.ui[i] = (GLubyte)(13 - i);  // the fan backwards: the centre last
  }
  a.ub[0] = a.us[0] = a.ui[0] = 0;  // ... and first
  a.ub[13] = a.us[13] = a.ui[13] = 13;
}

// 32 rows of 5 bytes: the rows are 33 pixels long while the stipple is recorded.
GLubyte gStipple[8 * 32];  // rows of 33 pixels at alignment 4 are 8 bytes apart
void FillStipple() {
  for (int i = 0; i < (int)sizeof gStipple; i++) gStipple[i] = (GLubyte)(i * 37 + (i >> 2) * 5);
}

struct Case {
  const char *name;
  std::function<void()> setUp;  // made directly before either path: not part of the list
  std::function<void()> draw;   // the commands the list holds
};

void ArrayState(bool normals) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, gArrays.xyz);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, gArrays.rgba);
  if (normals) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, gArrays.normal);
  } else {
    glDisableClientState(GL_NORMAL_ARRAY);
  }
}

void Lit() {
  static const GLfloat pos[4] = {0.3f, 0.5f, 1.0f, 0.0f};
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glLightfv(GL_LIGHT0, GL_POSITION, pos);
}

const Case kCases[] = {
    {"DrawArrays", [] { ArrayState(false); }, [] { glDrawArrays(GL_TRIANGLE_FAN, 0, 14); }},
    {"DrawArrays strip", [] { ArrayState(false); }, [] { glDrawArrays(GL_TRIANGLE_STRIP, 1, 13); }},
    {"DrawElements ubyte", [] { ArrayState(false); },
     [] { glDrawElements(GL_TRIANGLE_FAN, 14, GL_UNSIGNED_BYTE, gArrays.ub); }},
    {"DrawElements ushort", [] { ArrayState(false); },
     [] { glDrawElements(GL_POLYGON, 13, GL_UNSIGNED_SHORT, gArrays.us + 1); }},
    {"DrawElements uint", [] { ArrayState(false); },
     [] { glDrawElements(GL_TRIANGLES, 12, GL_UNSIGNED_INT, gArrays.ui); }},
    {"ArrayElement",
     [] { ArrayState(false); },
     [] {
       glBegin(GL_QUAD_STRIP);
       for (int i = 1; i < 13; i++) glArrayElement(i);
       glEnd();
       glBegin(GL_TRIANGLES);
       for (int i = 0; i < 3; i++) glArrayElement(i);
       glEnd();
     }},
    {"lit arrays with normals", [] { ArrayState(true); Lit(); },
     [] { glDrawArrays(GL_TRIANGLE_FAN, 0, 14); }},
    {"PolygonStipple",
     [] {
       ArrayState(false);
       glEnable(GL_POLYGON_STIPPLE);
       glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
       glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
       glPixelStorei(GL_UNPACK_ROW_LENGTH, 33);
     },
     [] {
       glPolygonStipple(gStipple);
       glDrawArrays(GL_TRIANGLE_FAN, 0, 14);
     }},
    {"Material",
     [] { ArrayState(true); Lit(); },
     [] {
       static const GLfloat diffuse[4] = {0.8f, 0.3f, 0.1f, 1.0f}, specular[4] = {1, 1, 1, 1};
       glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
       glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
       glMaterialf(GL_FRONT, GL_SHININESS, 12.0f);
       glDrawArrays(GL_TRIANGLE_FAN, 0, 14);
     }},
    {"Material shininess refused",
     [] { ArrayState(true); Lit(); },
     [] {
       glMaterialf(GL_FRONT, GL_SHININESS, 7.0f);
       glMaterialf(GL_FRONT, GL_SHININESS, NAN);
       glDrawArrays(GL_TRIANGLE_FAN, 0, 14);
     }},
    {"Material shininess above range",
     [] { ArrayState(true); Lit(); },
     [] {
       GLint above = 129;
       glMaterialiv(GL_FRONT_AND_BACK, GL_SHININESS, &above);
       glDrawArrays(GL_TRIANGLE_FAN, 0, 14);
     }},
};

struct Outcome {
  std::vector<uint16_t> pixels;
  std::vector<GLenum> errors;
  GLfloat shininess[2];
  GLubyte stipple[128];
};

void Reset() {
  glDisable(GL_LIGHTING);
  glDisable(GL_POLYGON_STIPPLE);
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  GLubyte solid[128];
  memset(solid, 0xFF, sizeof solid);
  glPolygonStipple(solid);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  while (glGetError() != GL_NO_ERROR) {
  }
}

Outcome Finish(const KvglWindow &w) {
  Outcome o;
  for (GLenum e; (e = glGetError()) != GL_NO_ERROR;) o.errors.push_back(e);
  glFinish();
  o.pixels.assign(kSize * kSize, 0xFFFF);
  EXPECT_TRUE(KvglReadPixels(&w, KVGL_FRONT, o.pixels.data(), o.pixels.size()));
  glGetMaterialfv(GL_FRONT, GL_SHININESS, &o.shininess[0]);
  glGetMaterialfv(GL_BACK, GL_SHININESS, &o.shininess[1]);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetPolygonStipple(o.stipple);
  return o;
}

TEST(GlListCompile, CalledListLeavesThePixelsErrorsAndStateOfTheDirectCommands) {
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, kSize, 0, kSize, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glShadeModel(GL_SMOOTH);
  FillStipple();
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Reset();
    FillArrays();
    c.setUp();
    c.draw();
    Outcome direct = Finish(w);

    Reset();
    c.setUp();
    glNewList(7, GL_COMPILE);
    c.draw();
    glEndList();
    // The list holds its own copies: the client's arrays, stipple and unpack modes may change.
    memset(&gArrays, 0, sizeof gArrays);
    memset(gStipple, 0, sizeof gStipple);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);  // recorded errors wait for the call
    glCallList(7);
    Outcome listed = Finish(w);
    FillStipple();

    int lit = 0, differ = 0;
    for (size_t i = 0; i < direct.pixels.size(); i++) {
      lit += direct.pixels[i] != 0;
      differ += direct.pixels[i] != listed.pixels[i];
    }
    EXPECT_GT(lit, 200);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(listed.errors, direct.errors);
    EXPECT_EQ(listed.shininess[0], direct.shininess[0]);
    EXPECT_EQ(listed.shininess[1], direct.shininess[1]);
    EXPECT_EQ(memcmp(listed.stipple, direct.stipple, 128), 0);
    glDeleteLists(7, 1);
  }
  KvglDestroyWindow(&w);
}

}  // namespace
