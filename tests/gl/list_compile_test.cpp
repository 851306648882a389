// Display lists as an application sees them: a command compiled into a list and the list called
// leaves the pixels, error and state of the same command made directly, for the array draws (whose
// client memory the list must not keep), the polygon stipple and texture images (unpacked when
// recorded) and glMaterial's argument check.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

#include "gl/window_size.h"
#include "opengl32/front.h"

namespace {

// A fan of 12 triangles around the centre, colour per vertex, with its normals facing the viewer.
struct Arrays {
  // Vertex 0 is the centre and 1 to 13 go round the rim. Vertex 13 repeats the angle of vertex 1,
  // which is why 12 triangles take 14 vertices.
  GLfloat xyz[14 * 3];
  GLfloat normal[14 * 3];
  GLubyte rgba[14 * 4];
  // The same 14 indices in each of the three index types that glDrawElements accepts.
  GLubyte ub[14];
  GLushort us[14];
  GLuint ui[14];
};
// Global so that the captureless draw functions can reach it. The array pointers refer to this
// memory directly, so clearing it after recording reveals a list that still reads from it.
Arrays gArrays;

void FillArrays() {
  Arrays &a = gArrays;
  a.xyz[0] = 32, a.xyz[1] = 32, a.xyz[2] = 0;
  for (int i = 1; i < 14; i++) {
    // Steps of 30 degrees: i = 1 gives 0 and i = 13 gives a full turn. With radius 27 around 32, x
    // and y stay between 5 and 59.
    double t = (i - 1) * 6.28318 / 12;
    a.xyz[3 * i] = (GLfloat)(32 + 27 * cos(t));
    a.xyz[3 * i + 1] = (GLfloat)(32 + 27 * sin(t));
    // Depth runs through 0, 0.5, 0, -0.5 along the rim, inside the -1 to 1 range that glOrtho
    // sets, so nothing is clipped.
    a.xyz[3 * i + 2] = (GLfloat)(0.5 * sin(3 * t));
  }
  for (int i = 0; i < 14; i++) {
    GLfloat n[3] = {(GLfloat)(0.2 * cos(i)), (GLfloat)(0.2 * sin(i)), 1.0f};
    memcpy(&a.normal[3 * i], n, sizeof n);
    // The third component wraps at 256: i = 4 gives 314, stored as 58. Neighbouring vertices get
    // clearly different colours, so a mixed-up index shows in the pixels.
    GLubyte c[4] = {(GLubyte)(i * 19), (GLubyte)(250 - i * 13), (GLubyte)(i * 71 + 30), 255};
    memcpy(&a.rgba[4 * i], c, 4);
    a.ub[i] = a.us[i] = a.ui[i] = (GLubyte)(13 - i);  // the fan backwards: the centre last
  }
  // The finished order is 0, 12, 11, ..., 1, 13. As a fan it turns round the centre; from the
  // second index on it is the rim alone, which GL_POLYGON draws; its first 12 entries as
  // GL_TRIANGLES give 0-12-11, 10-9-8, 7-6-5 and 4-3-2.
  a.ub[0] = a.us[0] = a.ui[0] = 0;  // ... and first
  a.ub[13] = a.us[13] = a.ui[13] = 13;
}

// 32 rows of 5 bytes: the rows are 33 pixels long while the stipple is recorded.
GLubyte gStipple[8 * 32];  // rows of 33 pixels at alignment 4 are 8 bytes apart
// Has to run again after the test has zeroed the pattern, and before the next case records it.
void FillStipple() {
  for (int i = 0; i < (int)sizeof gStipple; i++) gStipple[i] = (GLubyte)(i * 37 + (i >> 2) * 5);
}

// Texture images: 8-bit and 16-bit components, read under unpack modes that skip and stride.
GLubyte gTexels[16 * 16 * 4];
GLushort gTexels16[40 * 4];
void FillTexels() {
  for (int i = 0; i < (int)sizeof gTexels; i++) gTexels[i] = (GLubyte)(i * 29 + (i >> 3) * 7 + 40);
  // The product wraps at 65536 from i = 22 on. The high and low bytes generally differ, so reading
  // without the byte swap gives other colours.
  for (int i = 0; i < 40 * 4; i++) gTexels16[i] = (GLushort)(i * 2311 + 0x4000);
}

// The texture of `target` with nearest filters and replace, on a 48 x 48 square.
void Textured(GLenum target) {
  glEnable(target);
  // A filter without mipmaps makes level 0 enough. The default minifying filter wants a full set
  // of levels, and texturing would have no effect with the single level these cases define.
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}
// Over 48 pixels a texel of an 8 x 8 image covers 6 pixels and one of a 16-texel image covers 3. A
// 1D texture uses the first coordinate alone and shows as upright bands.
void TexturedQuad() {
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(8, 8);
  glTexCoord2f(1, 0), glVertex2f(56, 8);
  glTexCoord2f(1, 1), glVertex2f(56, 56);
  glTexCoord2f(0, 1), glVertex2f(8, 56);
  glEnd();
}

// Both functions run twice per case, once for the direct picture and once for the list. Array
// pointers, client states and unpack modes belong in setUp because GL executes those commands
// immediately instead of compiling them.
struct ListCase {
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
    // Reset does not touch the client arrays, so a normal array enabled by an earlier case has to
    // be switched off here.
    glDisableClientState(GL_NORMAL_ARRAY);
  }
}

void LightingOn() {
  // The zero w makes this a direction, not a place. With lighting on and no colour material, the
  // colour array has no influence and the picture depends on normals and material.
  static const GLfloat pos[4] = {0.3f, 0.5f, 1.0f, 0.0f};
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glLightfv(GL_LIGHT0, GL_POSITION, pos);
}

const ListCase kListCases[] = {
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
       // The 12 rim vertices make five quads of the strip, and the triangle after it uses the
       // centre with the first two rim vertices. The elements have to be fetched while recording.
       glBegin(GL_QUAD_STRIP);
       for (int i = 1; i < 13; i++) glArrayElement(i);
       glEnd();
       glBegin(GL_TRIANGLES);
       for (int i = 0; i < 3; i++) glArrayElement(i);
       glEnd();
     }},
    {"lit arrays with normals", [] { ArrayState(true); LightingOn(); },
     [] { glDrawArrays(GL_TRIANGLE_FAN, 0, 14); }},
    {"PolygonStipple",
     [] {
       ArrayState(false);
       glEnable(GL_POLYGON_STIPPLE);
       glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
       glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
       // A row of 33 bits takes 5 bytes, padded to 8 by the alignment of 4. After skipping 3 bits
       // a row uses bits 3 to 34, and the last one ends at byte 252 of the 256.
       glPixelStorei(GL_UNPACK_ROW_LENGTH, 33);
     },
     [] {
       glPolygonStipple(gStipple);
       glDrawArrays(GL_TRIANGLE_FAN, 0, 14);
     }},
    {"TexImage2D and TexSubImage2D",
     [] {
       Textured(GL_TEXTURE_2D);
       // For the RGB image a row is 33 bytes and reading starts at 33 + 2 * 3 = 39. For the RGBA
       // sub-image a row is 44 bytes and reading starts 44 + 2 * 4 = 52 bytes past the pointer
       // given.
       glPixelStorei(GL_UNPACK_ROW_LENGTH, 11);
       glPixelStorei(GL_UNPACK_SKIP_PIXELS, 2);
       glPixelStorei(GL_UNPACK_SKIP_ROWS, 1);
       glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
     },
     [] {
       glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, gTexels);
       // Replaces texels 2 to 5 across and 3 to 4 up, which is the area from x = 20 to 44 and y =
       // 26 to 38 on the quad.
       glTexSubImage2D(GL_TEXTURE_2D, 0, 2, 3, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, gTexels + 301);
       TexturedQuad();
     }},
    {"TexImage1D and TexSubImage1D of swapped shorts",
     [] {
       Textured(GL_TEXTURE_1D);
       glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_TRUE);
       glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
     },
     [] {
       glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 16, 0, GL_RGBA, GL_UNSIGNED_SHORT, gTexels16);
       // The skip of 3 texels is 12 shorts, so the full image reads shorts 12 to 75 and this one
       // 72 to 87, which go to texels 5 to 8.
       glTexSubImage1D(GL_TEXTURE_1D, 0, 5, 4, GL_BGRA_EXT, GL_UNSIGNED_SHORT, gTexels16 + 60);
       TexturedQuad();
     }},
    {"bitmap texture, least significant bit first",
     [] {
       Textured(GL_TEXTURE_2D);
       const GLfloat ramp[2] = {0.0f, 1.0f};
       // Bitmap texels are the indices 0 and 1, turned into colours by these maps. Green keeps its
       // default single zero, so set bits become magenta and clear bits black. The maps stay the
       // same between recording and calling.
       glPixelMapfv(GL_PIXEL_MAP_I_TO_R, 2, ramp);
       glPixelMapfv(GL_PIXEL_MAP_I_TO_B, 2, ramp);
       glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
       glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
     },
     [] {
       glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 16, 16, 0, GL_COLOR_INDEX, GL_BITMAP, gTexels);
       TexturedQuad();
     }},
    {"texture errors wait for the call",
     [] { Textured(GL_TEXTURE_2D); },
     [] {
       // The refused commands surround one valid 8 x 8 image. The last sub-image reaches texel 10
       // of 8, so it must leave that image as it was for the quad to match the direct drawing.
       glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 2, GL_RGB, GL_UNSIGNED_BYTE, gTexels);
       glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, gTexels);
       glTexSubImage2D(GL_TEXTURE_2D, 3, 0, 0, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, gTexels);
       glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, gTexels);
       glTexSubImage2D(GL_TEXTURE_2D, 0, 6, 6, 4, 4, GL_RGB, GL_UNSIGNED_BYTE, gTexels);
       TexturedQuad();
     }},
    {"Material",
     [] { ArrayState(true); LightingOn(); },
     [] {
       // The cases after this one are lit with these front colours too, since Reset puts back only
       // the shininess of the material.
       static const GLfloat diffuse[4] = {0.8f, 0.3f, 0.1f, 1.0f}, specular[4] = {1, 1, 1, 1};
       glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
       glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
       glMaterialf(GL_FRONT, GL_SHININESS, 12.0f);
       glDrawArrays(GL_TRIANGLE_FAN, 0, 14);
     }},
    {"Material shininess refused",
     [] { ArrayState(true); LightingOn(); },
     [] {
       glMaterialf(GL_FRONT, GL_SHININESS, 7.0f);
       // A NaN is neither below 0 nor above 128, so a check made of those two comparisons lets it
       // pass. The 7 set before it is what the readback should still find, and a stored NaN would
       // fail the comparison because it does not equal itself.
       glMaterialf(GL_FRONT, GL_SHININESS, NAN);
       glDrawArrays(GL_TRIANGLE_FAN, 0, 14);
     }},
    {"Material shininess above range",
     [] { ArrayState(true); LightingOn(); },
     [] {
       // One past the largest shininess, 128. The variable is gone when the list is called, so the
       // list has to hold the value and not the pointer.
       GLint above = 129;
       glMaterialiv(GL_FRONT_AND_BACK, GL_SHININESS, &above);
       glDrawArrays(GL_TRIANGLE_FAN, 0, 14);
     }},
};

// What one path leaves behind, gathered by Finish so that two paths can be compared field by
// field.
struct Outcome {
  std::vector<uint16_t> pixels;
  std::vector<GLenum> errors;
  GLfloat shininess[2];
  GLubyte stipple[128];
};

// Also called between recording and calling, so that a list that unpacks its images late would
// read them under the wrong modes.
void DefaultUnpackModes() {
  glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void Reset() {
  glDisable(GL_LIGHTING);
  glDisable(GL_POLYGON_STIPPLE);
  glDisable(GL_TEXTURE_1D);
  glDisable(GL_TEXTURE_2D);
  // Empty images, so that only what a path itself defines can show.
  glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, 0, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  const GLfloat zero = 0.0f;
  glPixelMapfv(GL_PIXEL_MAP_I_TO_R, 1, &zero);
  glPixelMapfv(GL_PIXEL_MAP_I_TO_B, 1, &zero);
  // Must come before glPolygonStipple below, which reads its pattern under the unpack modes. With
  // the row length of 33 still set, it would read past the 128 bytes of the solid pattern.
  DefaultUnpackModes();
  GLubyte solid[128];
  memset(solid, 0xFF, sizeof solid);
  glPolygonStipple(solid);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Drained last, so that errors from an earlier case or from the calls above are not counted
  // against the next path.
  while (glGetError() != GL_NO_ERROR) {
  }
}

Outcome Finish(const KvglWindow &w) {
  Outcome o;
  // Read before the other queries so that only the drawing's errors are collected. Reading clears
  // them, which leaves a clean start for the next path.
  for (GLenum e; (e = glGetError()) != GL_NO_ERROR;) o.errors.push_back(e);
  glFinish();
  // Cleared pixels read as 0, so this fill keeps a read that wrote nothing from passing for an
  // empty picture.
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
  // Makes object coordinates equal to window pixels, which the shapes above rely on.
  glOrtho(0, kSize, 0, kSize, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glShadeModel(GL_SMOOTH);
  FillStipple();
  for (const ListCase &c : kListCases) {
    // Inside the loop because the end of each pass zeroes the texels. The stipple is refilled
    // after the call instead, and so needs its first fill before the loop.
    FillTexels();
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
    memset(gTexels, 0, sizeof gTexels);
    memset(gTexels16, 0, sizeof gTexels16);
    DefaultUnpackModes();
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
    // Guards against two black pictures that would agree without having tested anything.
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

// What a texture image command checks while it is recorded: a packed type with a format it cannot
// describe is refused at once and not recorded; the other argument errors wait for the call; a
// proxy is answered at once.
TEST(GlListCompile, TextureImageChecksAtRecordTime) {
  struct ErrorCase {
    const char *name;
    std::function<void()> record;
    // The error expected after glEndList and the one expected after glCallList. A command refused
    // at once leaves an empty list, so calling it raises nothing.
    GLenum atOnce, atCall;
  };
  // Its 256 bytes are just what the 8 x 8 image of 4-byte depth floats would take. The two
  // oversized cases ask for far more, 2^35 bytes for the RGBA floats, and must be refused before
  // any of it is read.
  static GLubyte image[8 * 8 * 4];
  const ErrorCase cases[] = {
      {"packed type, wrong format",
       [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4_EXT, image); },
       GL_INVALID_OPERATION, GL_NO_ERROR},
      {"sub-image, packed type, wrong format",
       [] { glTexSubImage1D(GL_TEXTURE_1D, 0, 0, 4, GL_BGR_EXT, GL_UNSIGNED_INT_8_8_8_8_EXT, image); },
       GL_INVALID_OPERATION, GL_NO_ERROR},
      {"border 2", [] { glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, 8, 2, GL_RGB, GL_UNSIGNED_BYTE, image); },
       GL_NO_ERROR, GL_INVALID_VALUE},
      {"negative height",
       [] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, -1, GL_RGB, GL_UNSIGNED_BYTE, image); }, GL_NO_ERROR,
       GL_INVALID_VALUE},
      {"depth format", [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_DEPTH_COMPONENT, GL_FLOAT, image); },
       GL_NO_ERROR, GL_INVALID_ENUM},
      {"bitmap of colours", [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_BITMAP, image); },
       GL_NO_ERROR, GL_INVALID_ENUM},
      {"level checked at the call",
       [] { glTexImage2D(GL_TEXTURE_2D, -1, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, image); }, GL_NO_ERROR,
       GL_INVALID_VALUE},
      // Sizes past 31 bits: nothing is copied or recorded.
      {"image too large to hold",
       [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 65536, 32768, 0, GL_RGBA, GL_FLOAT, image); },
       GL_OUT_OF_MEMORY, GL_NO_ERROR},
      {"sub-image too large to hold",
       [] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0x7FFFFFFF, 3, GL_RGB, GL_UNSIGNED_BYTE, image); },
       GL_OUT_OF_MEMORY, GL_NO_ERROR},
      {"null image defines the level",
       [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr); }, GL_NO_ERROR,
       GL_NO_ERROR},
  };
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.name);
    while (glGetError() != GL_NO_ERROR) {
    }
    glNewList(3, GL_COMPILE);
    c.record();
    glEndList();
    // Reading the error also clears it, so the check after glCallList sees what the call itself
    // raised.
    EXPECT_EQ(glGetError(), c.atOnce);
    glCallList(3);
    EXPECT_EQ(glGetError(), c.atCall);
  }
  GLint width = -1;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, 8);  // the null image's level

  // A proxy is asked while the list is compiled; the list does not hold it.
  glNewList(3, GL_COMPILE);
  glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, 32, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glEndList();
  glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, 32);
  // Empties the proxy directly, so that a list that did hold the 32 x 16 query would bring the
  // width back to 32 when called.
  glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glCallList(3);
  glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  glDeleteLists(3, 1);
  KvglDestroyWindow(&w);
}

// An array draw recorded in a list acts as the draw itself when the list runs: inside the
// caller's glBegin/glEnd it raises GL_INVALID_OPERATION and does nothing else (the caller's
// triangle is drawn whole, with the vertices it was given); compile-and-execute draws at once and
// records what compile records.
TEST(GlListCompile, ArrayDrawsInsideBeginAndCompileAndExecute) {
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kSize, 0, kSize, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glShadeModel(GL_SMOOTH);
  // Hides the file's ListCase inside this test; here a case also chooses the list mode.
  struct ListCase {
    const char *what;
    GLenum listMode;
    void (*draw)();
  };
  const ListCase cases[] = {
      {"DrawArrays, compile", GL_COMPILE, [] { glDrawArrays(GL_TRIANGLE_FAN, 0, 14); }},
      {"DrawElements, compile", GL_COMPILE,
       [] { glDrawElements(GL_TRIANGLE_FAN, 14, GL_UNSIGNED_BYTE, gArrays.ub); }},
      {"DrawArrays, compile and execute", GL_COMPILE_AND_EXECUTE, [] { glDrawArrays(GL_TRIANGLE_FAN, 0, 14); }},
      {"DrawElements, compile and execute", GL_COMPILE_AND_EXECUTE,
       [] { glDrawElements(GL_TRIANGLE_FAN, 14, GL_UNSIGNED_INT, gArrays.ui); }},
  };
  // Gives two of the three vertices, so that the list can be called before the third. The colour
  // is set first because a draw with a colour array leaves the current colour undefined.
  auto triangle = [] {
    glColor3f(1, 1, 1);
    glVertex2f(2.5f, 2.5f);
    glVertex2f(20.5f, 2.5f);
  };
  for (const ListCase &c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    FillArrays();
    ArrayState(false);
    c.draw();
    const Outcome direct = Finish(w);
    // The caller's triangle alone.
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    triangle();
    glVertex2f(2.5f, 20.5f);
    glEnd();
    const Outcome alone = Finish(w);

    glClear(GL_COLOR_BUFFER_BIT);
    glNewList(7, c.listMode);
    c.draw();
    glEndList();
    // Taken before the list is called: blank after GL_COMPILE, the direct picture after
    // GL_COMPILE_AND_EXECUTE.
    const Outcome executed = Finish(w);
    memset(&gArrays, 0, sizeof gArrays);
    glClear(GL_COLOR_BUFFER_BIT);
    glCallList(7);
    const Outcome listed = Finish(w);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    triangle();
    glCallList(7);
    glVertex2f(2.5f, 20.5f);
    glEnd();
    // The error is read after glEnd, because glGetError is itself not allowed between glBegin and
    // glEnd.
    const Outcome inside = Finish(w);
    glDeleteLists(7, 1);

    EXPECT_TRUE(direct.errors.empty());
    EXPECT_EQ(listed.pixels, direct.pixels);
    EXPECT_TRUE(listed.errors.empty());
    const std::vector<uint16_t> blank(kSize * kSize, 0);
    EXPECT_EQ(executed.pixels, c.listMode == GL_COMPILE ? blank : direct.pixels);
    // Any vertex or colour that the refused draw passed on would change the caller's triangle.
    EXPECT_EQ(inside.pixels, alone.pixels);
    EXPECT_EQ(inside.errors, std::vector<GLenum>{GL_INVALID_OPERATION});
  }
  KvglDestroyWindow(&w);
}

}  // namespace
