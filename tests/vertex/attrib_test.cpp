/*
 * Calls GL attribute commands on the fixture's context and checks what they leave in gc->current.
 * Most tests walk a table whose rows pair a lambda making one GL call with the values or error
 * expected. Colours and normals are compared as bit patterns; indexes and texture coordinates are
 * compared by value. State carries over from row to row, so a selector set before a loop holds for
 * the whole loop. The error tests also check that a refused call leaves the state as it was.
 */
#include <climits>
#include <functional>

#include "vertex_fixture.h"

// Comparing bits makes a difference of one unit in the last place show, and tells -0.0 from 0.0,
// which == does not.
static GLuint Bits(GLfloat f) {
  GLuint u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A static, because the hook is a plain function pointer and cannot carry a test's own state.
static int applyColorCalls;
static void CountApplyColor(GlContext *) { applyColorCalls++; }

struct ColorCase {
  const char *name;
  std::function<void()> call;
  GLfloat want[4];
};

// Conversions of every component type, checked bit for bit.
TEST_F(VertexFixture, ColorConversionsAreExact) {
  // Signed components map as (2c + 1) / (2^n - 1), so a byte of -128 gives -255/255 = -1, 127
  // gives 1, 0 gives 1/255 and -1 gives -1/255. Zero therefore never converts to 0.0.
  const GLfloat k255 = 1.0f / 255.0f, k65535 = 1.0f / 65535.0f;
  // The factor comes from the context, so the expected products use the same rounded value as the
  // conversion.
  const GLfloat u = gc->constants.uintInvScale;
  GLfloat uintOne;  // 0xFFFFFFFF times the 32-bit factor: five units in the last place above 1
  // 1.0f is 0x3F800000 and one step there is 2^-23, so this is 1 + 5 * 2^-23.
  GLuint b = 0x3F800005u;
  std::memcpy(&uintOne, &b, 4);
  const ColorCase cases[] = {
      {"ub", [] { glColor3ub(255, 0, 128); }, {1.0f, 0.0f, 128.0f * k255, 1.0f}},
      {"ubv", [] {
         const GLubyte v[4] = {1, 2, 3, 4};
         glColor4ubv(v);
       },
       {1 * k255, 2 * k255, 3 * k255, 4 * k255}},
      {"b extremes", [] { glColor4b(-128, 127, 0, -1); }, {-1.0f, 1.0f, k255, -k255}},
      {"us", [] { glColor3us(65535, 0, 1); }, {1.0f, 0.0f, k65535, 1.0f}},
      {"s extremes", [] { glColor4s(-32768, 32767, 0, -1); }, {-1.0f, 1.0f, k65535, -k65535}},
      {"ui read unsigned", [] { glColor4ui(0xFFFFFFFFu, 0, 1, 0x80000000u); },
       {uintOne, 0.0f, 1.0f * u, 2147483648.0f * u}},
      {"i extremes", [] { glColor4i(INT_MAX, INT_MIN, 0, -1); },
       {uintOne, -uintOne, u, -u}},
      {"f unclamped", [] { glColor3f(2.0f, -1.0f, 0.5f); }, {2.0f, -1.0f, 0.5f, 1.0f}},
      {"dv rounded", [] {
         // 1e40 lies beyond the largest float, about 3.4e38, while 0.1 and -0.3 fall between
         // floats, so one row covers overflow and rounding.
         const GLdouble v[3] = {0.1, 1e40, -0.3};
         glColor3dv(v);
       },
       {(GLfloat)0.1, (GLfloat)1e40, (GLfloat)-0.3, 1.0f}},
  };
  gc->procs.applyColor = CountApplyColor;
  for (const ColorCase &c : cases) {
    applyColorCalls = 0;
    c.call();
    // The hook has to run exactly once per command, for the scalar and the vector forms alike.
    EXPECT_EQ(applyColorCalls, 1) << c.name;
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(Bits(gc->current.currentColor[i]), Bits(c.want[i])) << c.name << " component " << i;
  }
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(VertexFixture, NormalIndexAndEdgeFlagConversions) {
  const GLfloat k255 = 1.0f / 255.0f, k65535 = 1.0f / 65535.0f;
  const GLfloat u = gc->constants.uintInvScale;
  struct {
    const char *name;
    std::function<void()> call;
    GLfloat want[3];
  } normals[] = {
      {"b", [] { glNormal3b(-128, 127, 0); }, {-1.0f, 1.0f, k255}},
      {"s", [] { glNormal3s(-32768, 32767, 0); }, {-1.0f, 1.0f, k65535}},
      {"i", [] { glNormal3i(0, -1, 0); }, {u, -u, u}},
      {"dv", [] {
         const GLdouble v[3] = {0.5, -0.25, 3};
         glNormal3dv(v);
       },
       {0.5f, -0.25f, 3.0f}},
  };
  for (auto &n : normals) {
    n.call();
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(Bits(gc->current.currentNormal[i]), Bits(n.want[i])) << n.name << " " << i;
  }

  struct {
    std::function<void()> call;
    GLfloat want;
  } indexes[] = {
      {[] { glIndexub(200); }, 200.0f},
      {[] { glIndexi(-5); }, -5.0f},
      {[] { glIndexd(1e10); }, 1e10f},
      {[] {
         const GLshort s = -300;
         glIndexsv(&s);
       },
       -300.0f},
  };
  // Indexes become floats without scaling: 200 stays 200.0f and -300 stays -300.0f.
  for (auto &x : indexes) {
    x.call();
    EXPECT_EQ(gc->current.currentIndex, x.want);
  }

  glEdgeFlag(GL_FALSE);
  EXPECT_EQ(gc->current.currentEdgeFlag, 0);
  const GLboolean seven = 7;  // stored as given
  glEdgeFlagv(&seven);
  EXPECT_EQ(gc->current.currentEdgeFlag, 7);
}

TEST_F(VertexFixture, TexCoordsGoToSelectedSet) {
  // Two coordinates are given; the other two must become r = 0 and q = 1.
  glTexCoord2f(0.25f, 0.5f);
  const GLfloat want0[4] = {0.25f, 0.5f, 0, 1};
  for (int i = 0; i < 4; i++) EXPECT_EQ(gc->current.currentTexCoord[0][i], want0[i]);

  glSelectTextureCoordSetSGIS(GL_TEXTURE1_SGIS);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  struct {
    std::function<void()> call;
    GLfloat want[4];
  } cases[] = {
      {[] { glTexCoord1i(3); }, {3, 0, 0, 1}},
      {[] { glTexCoord3s(-2, 5, 7); }, {-2, 5, 7, 1}},
      {[] {
         const GLdouble v[4] = {1, 2, 3, 4};
         glTexCoord4dv(v);
       },
       {1, 2, 3, 4}},
  };
  for (auto &c : cases) {
    c.call();
    for (int i = 0; i < 4; i++) EXPECT_EQ(gc->current.currentTexCoord[1][i], c.want[i]);
    // Set 0 must keep the values stored before set 1 was selected.
    for (int i = 0; i < 4; i++) EXPECT_EQ(gc->current.currentTexCoord[0][i], want0[i]);
  }
}

TEST_F(VertexFixture, MultiTexCoordTargets) {
  glMultiTexCoord2fSGIS(GL_TEXTURE3_SGIS, 0.5f, 0.75f);  // set 3 exists although the limit is 2
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(gc->current.currentTexCoord[3][0], 0.5f);
  EXPECT_EQ(gc->current.currentTexCoord[3][1], 0.75f);
  EXPECT_EQ(gc->current.currentTexCoord[3][3], 1.0f);

  // A byte snapshot of the whole current state lets the memcmp at the end notice a write to any
  // field, not just to the texture sets.
  GlCurrentState before;
  std::memcpy(&before, &gc->current, sizeof before);
  // The values directly after the last target and directly before the first.
  for (GLenum bad : {(GLenum)GL_TEXTURE3_SGIS + 1, (GLenum)GL_TEXTURE0_SGIS - 1}) {
    glMultiTexCoord2fSGIS(bad, 9, 9);
    EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_ENUM);
    const GLint iv[4] = {9, 9, 9, 9};
    glMultiTexCoord4ivSGIS(bad, iv);
    EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_ENUM);
  }
  EXPECT_EQ(std::memcmp(&before, &gc->current, sizeof before), 0);
}

TEST_F(VertexFixture, SelectTextureErrors) {
  struct {
    const char *name;
    bool inside;
    std::function<void()> call;
    GLenum error;
  } cases[] = {
      {"coord set inside begin", true, [] { glSelectTextureCoordSetSGIS(GL_TEXTURE1_SGIS); },
       GL_INVALID_OPERATION},
      {"unit beyond the two units", false, [] { glSelectTextureSGIS(GL_TEXTURE2_SGIS); },
       GL_INVALID_OPERATION},
      {"target outside the range", false, [] { glSelectTextureSGIS(GL_TEXTURE3_SGIS + 1); },
       GL_INVALID_ENUM},
      {"set beyond the two sets", false, [] { glSelectTextureCoordSetSGIS(GL_TEXTURE3_SGIS); },
       GL_INVALID_OPERATION},
  };
  for (auto &c : cases) {
    if (c.inside) glBegin(GL_POINTS);
    c.call();
    // The primitive is closed before the error is read, so the next row starts outside glBegin.
    if (c.inside) glEnd();
    EXPECT_EQ(TakeError(), c.error) << c.name;
    // Every row fails, so both selectors must still be at their initial 0.
    EXPECT_EQ(gc->current.currentTexUnit, 0u);
    EXPECT_EQ(gc->current.currentTexCoordSet, 0u);
  }
  // A valid selection last shows that the selector can move, which gives the zeros checked above
  // their meaning.
  glSelectTextureSGIS(GL_TEXTURE1_SGIS);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(gc->current.currentTexUnit, 1u);
}

// Attribute calls are legal inside glBegin/glEnd and only store.
TEST_F(VertexFixture, AttributesInsideBeginStore) {
  // No vertex is issued, so the values checked below come from the attribute calls alone.
  glBegin(GL_TRIANGLES);
  glColor3f(0.5f, 0.25f, 1);
  glNormal3f(1, 0, 0);
  glTexCoord2f(3, 4);
  glIndexf(9);
  glEnd();
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(gc->current.currentColor[1], 0.25f);
  EXPECT_EQ(gc->current.currentNormal[0], 1.0f);
  EXPECT_EQ(gc->current.currentTexCoord[0][1], 4.0f);
  EXPECT_EQ(gc->current.currentIndex, 9.0f);
}
