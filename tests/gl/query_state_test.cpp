// Through opengl32 on an application context: state set by the transform, evaluator, list and
// client-attribute commands read back through the dispatch tables in every query type, queries
// answered (not recorded) while a list is being compiled, and queries refused inside glBegin/glEnd.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "gl/window_size.h"
#include "opengl32/front.h"

namespace {

// Sets state through GL commands and checks what the glGet family returns, each test on a new
// window owned by a QueryWindow, whose destructor destroys it even when an ASSERT leaves the test
// early. A test has to check ok before its first GL call, since without a window there is no
// context to query. ExpectFloats checks one pname in four types at once, while Integer fetches a
// single value. Many output buffers start with marker values, so that a query which writes
// nothing, or writes too much, shows up.
struct QueryWindow {
  KvglWindow w;
  bool ok;
  QueryWindow() { ok = KvglCreateWindow(0, 0, kSize, kSize, KVGL_DOUBLE_BUFFERED, &w); }
  ~QueryWindow() {
    if (ok) KvglDestroyWindow(&w);
  }
};

// pname read in all four types against the float values; the float kind's integers round to the
// nearest (half-way away from zero), booleans are true unless the value is zero.
void ExpectFloats(GLenum pname, const std::vector<float> &expected) {
  SCOPED_TRACE(pname);
  const size_t n = expected.size();
  // Each buffer has one element more than expected; its marker must survive, which catches a query
  // that returns more values than the pname has.
  std::vector<GLfloat> f(n + 1, -7.0f);
  std::vector<GLdouble> d(n + 1, -7.0);
  std::vector<GLint> i(n + 1, -7);
  std::vector<GLboolean> b(n + 1, 0x55);
  glGetFloatv(pname, f.data());
  glGetDoublev(pname, d.data());
  glGetIntegerv(pname, i.data());
  glGetBooleanv(pname, b.data());
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  for (size_t k = 0; k < n; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(f[k], expected[k]);
    EXPECT_EQ(d[k], (double)expected[k]);
    // lroundf takes halves away from zero, so 0.5 gives 1 and 2.5 gives 3, where rounding halves
    // to even would give 0 and 2.
    EXPECT_EQ(i[k], (GLint)lroundf(expected[k]));
    EXPECT_EQ(b[k], expected[k] != 0.0f ? GL_TRUE : GL_FALSE);
  }
  EXPECT_EQ(f[n], -7.0f);
  EXPECT_EQ(d[n], -7.0);
  EXPECT_EQ(i[n], -7);
  EXPECT_EQ(b[n], 0x55);
}

// Only for names with a single value, since v has room for one. A refused query leaves -7, which
// no caller expects.
GLint Integer(GLenum pname) {
  GLint v = -7;
  glGetIntegerv(pname, &v);
  return v;
}

TEST(GlQueries, MatricesAndStackDepthsReadBack) {
  QueryWindow win;
  ASSERT_TRUE(win.ok);
  GLfloat m[16], t[16];
  // The values are exact in binary, so equality is a fair test. m holds -0.25 and 0.25, which read
  // as integer 0 but boolean true; t repeats -1.5 to 2.5 and so exercises the rounding of halves.
  for (int k = 0; k < 16; k++) m[k] = 0.5f * (GLfloat)k - 3.25f, t[k] = (GLfloat)(k % 5) - 1.5f;

  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(m);
  ExpectFloats(GL_MODELVIEW_MATRIX, std::vector<float>(m, m + 16));
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(t);
  ExpectFloats(GL_TEXTURE_MATRIX, std::vector<float>(t, t + 16));
  ExpectFloats(GL_MATRIX_MODE, {(float)GL_TEXTURE});

  const struct {
    GLenum mode, depthName;
  } stacks[] = {{GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH},
                {GL_PROJECTION, GL_PROJECTION_STACK_DEPTH},
                {GL_TEXTURE, GL_TEXTURE_STACK_DEPTH}};
  for (const auto &s : stacks) {
    SCOPED_TRACE(s.mode);
    glMatrixMode(s.mode);
    EXPECT_EQ(Integer(s.depthName), 1);  // the top counts
    // Two pushes and two pops leave each stack as it was found, so the modelview top is still m
    // after the loop.
    glPushMatrix();
    glPushMatrix();
    EXPECT_EQ(Integer(s.depthName), 3);
    glPopMatrix();
    EXPECT_EQ(Integer(s.depthName), 2);
    glPopMatrix();
  }
  // A pushed copy reads back as the matrix it copied.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  ExpectFloats(GL_MODELVIEW_MATRIX, std::vector<float>(m, m + 16));
  glPopMatrix();
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(GlQueries, IntegerColourAndNormalFormsReadBackConverted) {
  QueryWindow win;
  ASSERT_TRUE(win.ok);
  // Unsigned bytes become i/255, signed bytes (2c + 1)/255, kept as passed; the integer query
  // spreads the values over the whole integer range, so 1 and -1 give the range's ends.
  glColor4ub(255, 0, 128, 64);
  glNormal3b(-128, 127, 0);
  GLfloat color[4], normal[3];
  GLint icolor[4], inormal[3];
  glGetFloatv(GL_CURRENT_COLOR, color);
  glGetFloatv(GL_CURRENT_NORMAL, normal);
  glGetIntegerv(GL_CURRENT_COLOR, icolor);
  glGetIntegerv(GL_CURRENT_NORMAL, inormal);
  // The expected values multiply by the rounded reciprocal instead of dividing, because the
  // comparison is exact and the two can differ in the last bit.
  const GLfloat expectColor[4] = {1.0f, 0.0f, 128.0f * (1.0f / 255.0f), 64.0f * (1.0f / 255.0f)};
  // (2 x -128 + 1)/255 is -1, (2 x 127 + 1)/255 is 1, and a zero byte gives 1/255, not 0.
  const GLfloat expectNormal[3] = {-1.0f, 1.0f, 1.0f / 255.0f};
  for (int k = 0; k < 4; k++) EXPECT_EQ(color[k], expectColor[k]) << k;
  for (int k = 0; k < 3; k++) EXPECT_EQ(normal[k], expectNormal[k]) << k;
  // Half of 4294964992, so 1.0 lands 1151 short of the largest GLint.
  EXPECT_EQ(icolor[0], 2147482496);
  EXPECT_EQ(icolor[1], 0);
  // Floats of this size are 128 apart, so a product near 1077951998 becomes 1077952000.
  EXPECT_EQ(icolor[2], 1077952000);  // floor(128/255 x 4294964992 / 2) in single precision
  EXPECT_EQ(inormal[0], -2147482496);
  EXPECT_EQ(inormal[1], 2147482496);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(GlQueries, ClipPlanesReadBackInEyeSpace) {
  QueryWindow win;
  ASSERT_TRUE(win.ok);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, -2.0f);
  // The plane z = 0 of object space is z = -2 in eye space: (0, 0, 1, 2).
  const GLdouble plane[4] = {0.0, 0.0, 1.0, 0.0};
  // The plane is carried to eye space by the inverse of the modelview matrix current at this call:
  // z object = z eye + 2, which supplies the 2 in the last place.
  glClipPlane(GL_CLIP_PLANE3, plane);
  glLoadIdentity();  // later modelview changes do not move the stored plane
  GLdouble eye[5] = {-7, -7, -7, -7, -7};
  glGetClipPlane(GL_CLIP_PLANE3, eye);
  EXPECT_EQ(eye[0], 0.0);
  EXPECT_EQ(eye[1], 0.0);
  EXPECT_EQ(eye[2], 1.0);
  EXPECT_EQ(eye[3], 2.0);
  EXPECT_EQ(eye[4], -7.0);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(GlQueries, GridsPointAndCullParametersAndCoordinateSets) {
  QueryWindow win;
  ASSERT_TRUE(win.ok);
  glMapGrid1f(7, 0.5f, 2.5f);
  // The arguments go segments then range for u, then the same for v; the two queries below return
  // the segments as a pair and the ranges as u1, u2, v1, v2.
  glMapGrid2d(3, -1.0, 1.0, 4, 0.25, 0.75);
  ExpectFloats(GL_MAP1_GRID_SEGMENTS, {7});
  ExpectFloats(GL_MAP1_GRID_DOMAIN, {0.5f, 2.5f});
  ExpectFloats(GL_MAP2_GRID_SEGMENTS, {3, 4});
  ExpectFloats(GL_MAP2_GRID_DOMAIN, {-1.0f, 1.0f, 0.25f, 0.75f});

  typedef void(APIENTRY * PointParameterfv)(GLenum, const GLfloat *);
  typedef void(APIENTRY * CullParameterfv)(GLenum, GLfloat *);
  typedef void(APIENTRY * SelectCoordSet)(GLenum);
  auto pointParameterfv = (PointParameterfv)(void *)wglGetProcAddress("glPointParameterfvEXT");
  auto cullParameterfv = (CullParameterfv)(void *)wglGetProcAddress("glCullParameterfvEXT");
  auto selectCoordSet = (SelectCoordSet)(void *)wglGetProcAddress("glSelectTextureCoordSetSGIS");
  // The extension entry points are looked up at run time with the context current, and must be
  // non-null before they are called.
  ASSERT_TRUE(pointParameterfv && cullParameterfv && selectCoordSet);
  const GLfloat attenuation[3] = {1.0f, 0.5f, 0.25f};
  pointParameterfv(GL_DISTANCE_ATTENUATION_EXT, attenuation);
  const GLfloat maxSize = 6.5f, fade = 2.0f;
  pointParameterfv(GL_POINT_SIZE_MAX_EXT, &maxSize);
  pointParameterfv(GL_POINT_FADE_THRESHOLD_SIZE_EXT, &fade);
  ExpectFloats(GL_DISTANCE_ATTENUATION_EXT, {1.0f, 0.5f, 0.25f});
  ExpectFloats(GL_POINT_SIZE_MAX_EXT, {6.5f});
  ExpectFloats(GL_POINT_FADE_THRESHOLD_SIZE_EXT, {2.0f});
  GLfloat eyePosition[4] = {0.0f, 1.5f, -2.5f, 1.0f};
  GLfloat objectPosition[4] = {3.0f, -1.0f, 0.5f, 1.0f};
  cullParameterfv(GL_CULL_VERTEX_EYE_POSITION_EXT, eyePosition);
  cullParameterfv(GL_CULL_VERTEX_OBJECT_POSITION_EXT, objectPosition);
  ExpectFloats(GL_CULL_VERTEX_EYE_POSITION_EXT, {0.0f, 1.5f, -2.5f, 1.0f});
  ExpectFloats(GL_CULL_VERTEX_OBJECT_POSITION_EXT, {3.0f, -1.0f, 0.5f, 1.0f});

  // The current texture coordinates are those of the selected set.
  glTexCoord2f(0.25f, 0.5f);
  // The first glTexCoord went to the set selected until now. Switching back later must show it
  // unchanged by the second, with the components left out filled in as r = 0 and q = 1.
  selectCoordSet(GL_TEXTURE1_SGIS);
  glTexCoord3f(-1.5f, 2.0f, 4.0f);
  ExpectFloats(GL_CURRENT_TEXTURE_COORDS, {-1.5f, 2.0f, 4.0f, 1.0f});
  selectCoordSet(GL_TEXTURE0_SGIS);
  ExpectFloats(GL_CURRENT_TEXTURE_COORDS, {0.25f, 0.5f, 0.0f, 1.0f});

  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  // This depth counts saved entries from 0, unlike the matrix stacks, whose depth starts at 1.
  ExpectFloats(GL_CLIENT_ATTRIB_STACK_DEPTH, {1});
  glPopClientAttrib();
  ExpectFloats(GL_CLIENT_ATTRIB_STACK_DEPTH, {0});
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(GlQueries, MapsAndStippleReadBackThroughTheTables) {
  QueryWindow win;
  ASSERT_TRUE(win.ok);
  const GLfloat points[6] = {0.5f, 1.5f, -2.5f, 3.0f, 4.0f, 5.0f};
  // Stride 3 and order 2 describe two control points of three floats, so GL_COEFF returns six
  // values and coeff[6] must keep its marker.
  glMap1f(GL_MAP1_VERTEX_3, -1.0f, 3.0f, 3, 2, points);
  GLfloat coeff[7] = {};
  coeff[6] = -7.0f;
  glGetMapfv(GL_MAP1_VERTEX_3, GL_COEFF, coeff);
  EXPECT_EQ(memcmp(coeff, points, sizeof points), 0);
  EXPECT_EQ(coeff[6], -7.0f);
  GLint order = 0;
  GLdouble domain[2] = {};
  glGetMapiv(GL_MAP1_VERTEX_3, GL_ORDER, &order);
  glGetMapdv(GL_MAP1_VERTEX_3, GL_DOMAIN, domain);
  EXPECT_EQ(order, 2);
  EXPECT_EQ(domain[0], -1.0);
  EXPECT_EQ(domain[1], 3.0);

  GLubyte stipple[128], back[128];
  // The odd multiplier makes all 128 bytes differ modulo 256 (k = 7 gives 270, stored as 14), so
  // swapped or shifted rows cannot compare equal.
  for (int k = 0; k < 128; k++) stipple[k] = (GLubyte)(k * 37 + 11);
  glPolygonStipple(stipple);
  memset(back, 0, sizeof back);
  glGetPolygonStipple(back);
  EXPECT_EQ(memcmp(back, stipple, sizeof back), 0);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(GlQueries, QueriesAreAnsweredWhileAListIsCompiled) {
  QueryWindow win;
  ASSERT_TRUE(win.ok);
  glNewList(5, GL_COMPILE);
  EXPECT_EQ(Integer(GL_LIST_MODE), GL_COMPILE);
  EXPECT_EQ(Integer(GL_LIST_INDEX), 5);
  glPointSize(4.0f);  // recorded, not executed
  // Still the default size, because the list under construction has only stored the command; it
  // becomes 4 once glCallList replays it.
  EXPECT_EQ(Integer(GL_POINT_SIZE), 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  glEndList();
  EXPECT_EQ(Integer(GL_LIST_MODE), 0);
  EXPECT_EQ(Integer(GL_LIST_INDEX), 0);
  glCallList(5);
  EXPECT_EQ(Integer(GL_POINT_SIZE), 4);

  glListBase(40);
  ExpectFloats(GL_LIST_BASE, {40});
  ExpectFloats(GL_MAX_LIST_NESTING, {64});
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(GlQueries, RefusedInsideBeginEnd) {
  QueryWindow win;
  ASSERT_TRUE(win.ok);
  GLint i[4] = {-7, -7, -7, -7};
  GLfloat f[4] = {-7, -7, -7, -7};
  GLubyte stipple[128];
  memset(stipple, 0xEE, sizeof stipple);
  glBegin(GL_POINTS);
  // Each buffer is large enough for a full answer, so a query wrongly carried out would change the
  // markers and not overrun memory.
  glGetIntegerv(GL_VIEWPORT, i);
  glGetMapfv(GL_MAP1_VERTEX_3, GL_DOMAIN, f);
  glGetPolygonStipple(stipple);
  glEnd();
  // Asked after glEnd because glGetError is itself not allowed between glBegin and glEnd. The
  // three refusals leave a single error, as the first is kept until read, so the last check finds
  // none.
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_OPERATION);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(i[k], -7);
    EXPECT_EQ(f[k], -7.0f);
  }
  for (GLubyte b : stipple) EXPECT_EQ(b, 0xEE);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
