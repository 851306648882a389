// State queries: every settable state read back in the four glGet types with the conversions of
// its value kind, the errors of unknown names and of queries inside glBegin/glEnd, and the object
// queries of lights, materials, clip planes, texture environment and generation and pixel maps.
#include <math.h>

#include <functional>
#include <vector>

#include "state_fixture.h"

namespace {

// How a value converts to the integer and boolean types. SCALED colours are kept multiplied by
// the colour scales, so the float read back may be an ulp off the value set.
enum Kind { INT, FLOAT, BOOL, NORM, SCALED };

// The integer the normalized kind answers: the value over the whole integer range, the product
// rounded to single precision as the colour scales are floats.
GLint normalizedInt(float v) {
  // volatile forces the product through a real float, so a compiler that keeps wider intermediates
  // cannot skip the single-precision rounding that the expected value depends on.
  volatile float product = v * 4294964992.0f;  // the context's uintScale
  // The cast needs v within -1 to 1: the largest magnitude is then 4294964992 / 2 = 2147482496,
  // which still fits a GLint. floor takes fractions toward minus infinity, unlike the rounding of
  // the FLOAT kind.
  return (GLint)floor((double)product * 0.5);
}

// INT and BOOL values are whole numbers held in a float, so the plain cast loses nothing. FLOAT
// rounds 2.5 to 3 and -2.5 to -3, and the two color kinds spread over the integer range.
GLint expectedInt(Kind kind, float v) {
  switch (kind) {
    case INT:
    case BOOL: return (GLint)v;
    case FLOAT: return (GLint)lroundf(v);  // half-way values away from zero
    case NORM:
    case SCALED: return normalizedInt(v);
  }
  return 0;
}

// One query and its expected answer. set may be empty where the caller checks for that, and a row
// without it reads what an earlier row or the test itself stored. The length of values is also the
// number of elements the query must write, at most 16.
struct RoundTrip {
  const char *name;
  std::function<void()> set;
  GLenum pname;
  Kind kind;
  std::vector<float> values;  // as the float query answers them
};

// Adds to the base fixture the matrix stacks, name stack and limits that these queries read.
// checkAllTypes then compares one name in the four result types with a single list of floats.
class GetTest : public StateTest {
 protected:
  // Storage for stacks of one entry each. The context only points at these members, so they have
  // to live as long as the fixture.
  GlMatrixStackEntry projection{}, texture{};
  GLuint names[4] = {};

  void SetUp() override {
    StateTest::SetUp();
    setIdentity(&projection.matrix);
    setIdentity(&texture.matrix);
    GlTransformState &t = gc->transform;
    // Base and top on the same entry is the unpushed stack. Writing to projection.matrix therefore
    // changes what GL_PROJECTION_MATRIX answers.
    t.projectionStack.base = t.projectionStack.top = &projection;
    t.textureStack.base = t.textureStack.top = &texture;
    gc->nameStack.nameStackBase = gc->nameStack.nameStackTop = names;
    gc->visual.stencilBits = 16;
    gc->limits.maxViewportWidth = gc->limits.maxViewportHeight = 2048;
    gc->limits.depthScale = 65535.0f;
    // Must stay the reciprocal of depthScale. The raster position test stores a window z of
    // 32767.5 and expects 32767.5 / 65535 = 0.5.
    gc->limits.invDepthScale = 1.0f / 65535.0f;
    gc->renderMode = GL_RENDER;
  }

  // Reads pname in all four types and checks them against the float answer and the kind.
  void checkAllTypes(const RoundTrip &c) {
    SCOPED_TRACE(c.name);
    const size_t n = c.values.size();
    // Sixteen elements for a matrix, the longest answer here, and one more as a guard, so index n
    // stays inside the arrays.
    GLfloat f[17];
    GLdouble d[17];
    GLint i[17];
    GLboolean b[17];
    // Start values that an untouched element keeps. 0x55 is neither GL_TRUE nor GL_FALSE, so a
    // boolean that was not written cannot pass as an answer.
    for (int k = 0; k < 17; k++) f[k] = -7.0f, d[k] = -7.0, i[k] = -7, b[k] = 0x55;
    glGetFloatv(c.pname, f);
    glGetDoublev(c.pname, d);
    glGetIntegerv(c.pname, i);
    glGetBooleanv(c.pname, b);
    EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
    for (size_t k = 0; k < n; k++) {
      SCOPED_TRACE(k);
      float v = c.values[k];
      if (c.kind == SCALED) {
        EXPECT_NEAR(f[k], v, 1e-7);
        // Without this step the integer check could fail on the last bit of the float, since it
        // would convert the value that was set and not the one the context gives back.
        v = f[k];  // the other types convert the same unscaled value
      } else {
        // Comparing bit patterns tells -0.0 from 0.0, which a plain float comparison treats as
        // equal.
        EXPECT_EQ(floatBits(f[k]), floatBits(v)) << f[k] << " != " << v;
      }
      EXPECT_EQ(d[k], (double)v);
      EXPECT_EQ(i[k], expectedInt(c.kind, v));
      // A value of either sign counts as true, and both zeros count as false.
      EXPECT_EQ(b[k], (fabsf(v) != 0.0f) ? GL_TRUE : GL_FALSE);
    }
    // Exactly the pname's count is written.
    EXPECT_EQ(f[n], -7.0f);
    EXPECT_EQ(d[n], -7.0);
    EXPECT_EQ(i[n], -7);
    EXPECT_EQ(b[n], 0x55);
  }
};

TEST_F(GetTest, SettableStateReadsBackInEveryType) {
  const float kColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  // The rows run in order on one context without a reset. Some answers show how a value is stored:
  // the stipple 0xF0F0 is zero-extended to 61680, while the stencil write mask 0xFFFF is
  // sign-extended to -1. The polygon mode sets the back face alone, so the front still answers
  // GL_FILL. Each row carries its own setter, because the loop below calls set without testing it.
  const RoundTrip cases[] = {
      {"point size rounds to nearest", [] { glPointSize(2.5f); }, GL_POINT_SIZE, FLOAT, {2.5f}},
      {"line width", [] { glLineWidth(1.5f); }, GL_LINE_WIDTH, FLOAT, {1.5f}},
      {"line stipple zero-extended", [] { glLineStipple(3, 0xF0F0); }, GL_LINE_STIPPLE_PATTERN, INT,
       {61680.0f}},
      {"line stipple repeat", [] { glLineStipple(3, 0xF0F0); }, GL_LINE_STIPPLE_REPEAT, INT, {3.0f}},
      {"fog mode as float", [] { glFogi(GL_FOG_MODE, GL_EXP2); }, GL_FOG_MODE, INT, {(float)GL_EXP2}},
      {"fog density", [] { glFogf(GL_FOG_DENSITY, 0.25f); }, GL_FOG_DENSITY, FLOAT, {0.25f}},
      {"negative float rounds away", [] { glFogf(GL_FOG_START, -2.5f); }, GL_FOG_START, FLOAT, {-2.5f}},
      {"fog end", [] { glFogf(GL_FOG_END, 7.25f); }, GL_FOG_END, FLOAT, {7.25f}},
      {"fog colour unscaled", [&] { glFogfv(GL_FOG_COLOR, kColor); }, GL_FOG_COLOR, SCALED,
       {0.25f, 0.5f, 0.75f, 1.0f}},
      {"depth func", [] { glDepthFunc(GL_GEQUAL); }, GL_DEPTH_FUNC, INT, {(float)GL_GEQUAL}},
      {"depth range", [] { glDepthRange(0.25, 0.75); }, GL_DEPTH_RANGE, NORM, {0.25f, 0.75f}},
      {"depth clear", [] { glClearDepth(0.5); }, GL_DEPTH_CLEAR_VALUE, NORM, {0.5f}},
      {"depth mask", [] { glDepthMask(GL_FALSE); }, GL_DEPTH_WRITEMASK, BOOL, {0.0f}},
      {"colour clear", [] { glClearColor(0.25f, 0.5f, 0.75f, 1.0f); }, GL_COLOR_CLEAR_VALUE, NORM,
       {0.25f, 0.5f, 0.75f, 1.0f}},
      {"accum clear signed", [] { glClearAccum(-0.5f, 0.25f, 1.0f, -1.0f); }, GL_ACCUM_CLEAR_VALUE,
       NORM, {-0.5f, 0.25f, 1.0f, -1.0f}},
      {"index clear", [] { glClearIndex(3.0f); }, GL_INDEX_CLEAR_VALUE, FLOAT, {3.0f}},
      {"stencil clear", [] { glClearStencil(5); }, GL_STENCIL_CLEAR_VALUE, INT, {5.0f}},
      {"stencil func", [] { glStencilFunc(GL_LESS, 3, 0x0F0F); }, GL_STENCIL_FUNC, INT,
       {(float)GL_LESS}},
      {"stencil ref", [] { glStencilFunc(GL_LESS, 3, 0x0F0F); }, GL_STENCIL_REF, INT, {3.0f}},
      {"stencil value mask", [] { glStencilFunc(GL_LESS, 3, 0x0F0F); }, GL_STENCIL_VALUE_MASK, INT,
       {3855.0f}},
      {"stencil write mask sign-extended", [] { glStencilMask(0xFFFF); }, GL_STENCIL_WRITEMASK, INT,
       {-1.0f}},
      {"stencil fail", [] { glStencilOp(GL_INCR, GL_DECR, GL_INVERT); }, GL_STENCIL_FAIL, INT,
       {(float)GL_INCR}},
      {"stencil depth fail", [] { glStencilOp(GL_INCR, GL_DECR, GL_INVERT); },
       GL_STENCIL_PASS_DEPTH_FAIL, INT, {(float)GL_DECR}},
      {"stencil depth pass", [] { glStencilOp(GL_INCR, GL_DECR, GL_INVERT); },
       GL_STENCIL_PASS_DEPTH_PASS, INT, {(float)GL_INVERT}},
      {"alpha func", [] { glAlphaFunc(GL_GREATER, 0.5f); }, GL_ALPHA_TEST_FUNC, INT,
       {(float)GL_GREATER}},
      {"alpha ref", [] { glAlphaFunc(GL_GREATER, 0.5f); }, GL_ALPHA_TEST_REF, FLOAT, {0.5f}},
      {"blend src", [] { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }, GL_BLEND_SRC, INT,
       {(float)GL_SRC_ALPHA}},
      {"blend dst", [] { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }, GL_BLEND_DST, INT,
       {(float)GL_ONE_MINUS_SRC_ALPHA}},
      {"logic op", [] { glLogicOp(GL_XOR); }, GL_LOGIC_OP_MODE, INT, {(float)GL_XOR}},
      {"colour mask", [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); }, GL_COLOR_WRITEMASK,
       BOOL, {1.0f, 0.0f, 1.0f, 0.0f}},
      {"index mask", [] { glIndexMask(0x5); }, GL_INDEX_WRITEMASK, INT, {5.0f}},
      {"cull face", [] { glCullFace(GL_FRONT_AND_BACK); }, GL_CULL_FACE_MODE, INT,
       {(float)GL_FRONT_AND_BACK}},
      {"front face", [] { glFrontFace(GL_CW); }, GL_FRONT_FACE, INT, {(float)GL_CW}},
      {"polygon mode", [] { glPolygonMode(GL_BACK, GL_LINE); }, GL_POLYGON_MODE, INT,
       {(float)GL_FILL, (float)GL_LINE}},
      {"polygon offset factor", [] { glPolygonOffset(1.5f, -2.5f); }, GL_POLYGON_OFFSET_FACTOR, FLOAT,
       {1.5f}},
      {"polygon offset units", [] { glPolygonOffset(1.5f, -2.5f); }, GL_POLYGON_OFFSET_UNITS, FLOAT,
       {-2.5f}},
      {"shade model", [] { glShadeModel(GL_FLAT); }, GL_SHADE_MODEL, INT, {(float)GL_FLAT}},
      {"colour material face", [] { glColorMaterial(GL_BACK, GL_EMISSION); }, GL_COLOR_MATERIAL_FACE,
       INT, {(float)GL_BACK}},
      {"colour material parameter", [] { glColorMaterial(GL_BACK, GL_EMISSION); },
       GL_COLOR_MATERIAL_PARAMETER, INT, {(float)GL_EMISSION}},
      {"light model ambient unscaled", [&] { glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kColor); },
       GL_LIGHT_MODEL_AMBIENT, SCALED, {0.25f, 0.5f, 0.75f, 1.0f}},
      {"two-sided lighting", [] { glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1); }, GL_LIGHT_MODEL_TWO_SIDE,
       BOOL, {1.0f}},
      {"local viewer", [] { glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1); },
       GL_LIGHT_MODEL_LOCAL_VIEWER, BOOL, {1.0f}},
      {"hint", [] { glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST); },
       GL_PERSPECTIVE_CORRECTION_HINT, INT, {(float)GL_NICEST}},
      {"fog hint", [] { glHint(GL_FOG_HINT, GL_FASTEST); }, GL_FOG_HINT, INT, {(float)GL_FASTEST}},
      {"draw buffer as requested", [] { glDrawBuffer(GL_LEFT); }, GL_DRAW_BUFFER, INT,
       {(float)GL_LEFT}},
      {"current colour unclamped", [] { glColor4f(1.0f, 0.5f, 0.0f, -1.0f); }, GL_CURRENT_COLOR, NORM,
       {1.0f, 0.5f, 0.0f, -1.0f}},
      {"current normal", [] { glNormal3f(0.6f, -0.8f, 0.0f); }, GL_CURRENT_NORMAL, NORM,
       {0.6f, -0.8f, 0.0f}},
      {"current index", [] { glIndexf(7.5f); }, GL_CURRENT_INDEX, FLOAT, {7.5f}},
      {"current texture coordinates", [] { glTexCoord4f(0.5f, -1.5f, 2.0f, 4.0f); },
       GL_CURRENT_TEXTURE_COORDS, FLOAT, {0.5f, -1.5f, 2.0f, 4.0f}},
      {"edge flag", [] { glEdgeFlag(GL_FALSE); }, GL_EDGE_FLAG, BOOL, {0.0f}},
      {"point size min", [] { glPointParameterfEXT(GL_POINT_SIZE_MIN_EXT, 1.5f); },
       GL_POINT_SIZE_MIN_EXT, FLOAT, {1.5f}},
      {"viewport", [] { glViewport(2, 3, 40, 50); }, GL_VIEWPORT, INT, {2.0f, 3.0f, 40.0f, 50.0f}},
      {"scissor", [] { glScissor(1, 2, 30, 20); }, GL_SCISSOR_BOX, INT, {1.0f, 2.0f, 30.0f, 20.0f}},
      {"matrix mode", [] { glMatrixMode(GL_TEXTURE); }, GL_MATRIX_MODE, INT, {(float)GL_TEXTURE}},
      {"capability", [] { glEnable(GL_FOG); }, GL_FOG, BOOL, {1.0f}},
      {"light capability", [] { glEnable(GL_LIGHT3); }, GL_LIGHT3, BOOL, {1.0f}},
      {"generation capability", [] { glEnable(GL_TEXTURE_GEN_Q); }, GL_TEXTURE_GEN_Q, BOOL, {1.0f}},
      {"capability off", [] { glDisable(GL_DITHER); }, GL_DITHER, BOOL, {0.0f}},
  };
  for (const RoundTrip &c : cases) {
    c.set();
    // A refused setter ends the test here, since the read-back would otherwise be compared with a
    // state that was not stored.
    ASSERT_EQ(takeError(), (GLenum)GL_NO_ERROR) << c.name;
    checkAllTypes(c);
  }
}

TEST_F(GetTest, ArrayStateReadsBackInEveryType) {
  // Supplies an address for the pointer calls. Being static, it can be named in the lambdas
  // without a capture.
  static const char data[4] = {};
  // Order matters: a row with nullptr reads what the closest setter above it stored, so one
  // glVertexPointerEXT(3, GL_SHORT, 12, 40, data) feeds the size, type, stride and count rows. The
  // color array is set through the core call with stride 0, which comes back as 0 and not as the 4
  // bytes its elements take.
  const RoundTrip cases[] = {
      {"vertex size", [] { glVertexPointerEXT(3, GL_SHORT, 12, 40, data); }, GL_VERTEX_ARRAY_SIZE, INT,
       {3.0f}},
      {"vertex type", nullptr, GL_VERTEX_ARRAY_TYPE, INT, {(float)GL_SHORT}},
      {"vertex stride", nullptr, GL_VERTEX_ARRAY_STRIDE, INT, {12.0f}},
      {"vertex count", nullptr, GL_VERTEX_ARRAY_COUNT_EXT, INT, {40.0f}},
      {"normal type", [] { glNormalPointerEXT(GL_BYTE, 6, 9, data); }, GL_NORMAL_ARRAY_TYPE, INT,
       {(float)GL_BYTE}},
      {"normal stride", nullptr, GL_NORMAL_ARRAY_STRIDE, INT, {6.0f}},
      {"normal count", nullptr, GL_NORMAL_ARRAY_COUNT_EXT, INT, {9.0f}},
      {"colour size", [] { glColorPointer(4, GL_UNSIGNED_BYTE, 0, data); }, GL_COLOR_ARRAY_SIZE, INT,
       {4.0f}},
      {"colour type", nullptr, GL_COLOR_ARRAY_TYPE, INT, {(float)GL_UNSIGNED_BYTE}},
      {"colour stride as given", nullptr, GL_COLOR_ARRAY_STRIDE, INT, {0.0f}},
      {"core pointer call has no count", nullptr, GL_COLOR_ARRAY_COUNT_EXT, INT, {0.0f}},
      {"index type", [] { glIndexPointerEXT(GL_FLOAT, 8, 5, data); }, GL_INDEX_ARRAY_TYPE, INT,
       {(float)GL_FLOAT}},
      {"index stride", nullptr, GL_INDEX_ARRAY_STRIDE, INT, {8.0f}},
      {"index count", nullptr, GL_INDEX_ARRAY_COUNT_EXT, INT, {5.0f}},
      {"texture size", [] { glTexCoordPointerEXT(2, GL_DOUBLE, 32, 7, data); },
       GL_TEXTURE_COORD_ARRAY_SIZE, INT, {2.0f}},
      {"texture type", nullptr, GL_TEXTURE_COORD_ARRAY_TYPE, INT, {(float)GL_DOUBLE}},
      {"texture stride", nullptr, GL_TEXTURE_COORD_ARRAY_STRIDE, INT, {32.0f}},
      {"texture count", nullptr, GL_TEXTURE_COORD_ARRAY_COUNT_EXT, INT, {7.0f}},
      {"edge flag stride", [] { glEdgeFlagPointerEXT(3, 11, (const GLboolean *)data); },
       GL_EDGE_FLAG_ARRAY_STRIDE, INT, {3.0f}},
      {"edge flag count", nullptr, GL_EDGE_FLAG_ARRAY_COUNT_EXT, INT, {11.0f}},
      {"lock first", [] { glLockArraysEXT(2, 30); }, GL_ARRAY_ELEMENT_LOCK_FIRST_EXT, INT, {2.0f}},
      {"lock count", nullptr, GL_ARRAY_ELEMENT_LOCK_COUNT_EXT, INT, {30.0f}},
      {"array capability", [] { glEnableClientState(GL_NORMAL_ARRAY); }, GL_NORMAL_ARRAY, BOOL,
       {1.0f}},
      {"array capability off", nullptr, GL_EDGE_FLAG_ARRAY, BOOL, {0.0f}},
  };
  for (const RoundTrip &c : cases) {
    // Calling an empty std::function would throw, so rows without a setter skip this.
    if (c.set) c.set();
    ASSERT_EQ(takeError(), (GLenum)GL_NO_ERROR) << c.name;
    checkAllTypes(c);
  }
  // Ends the lock taken by the "lock first" row. Unlocking is an error when nothing is locked, so
  // the clean result also shows that the queries left the lock in place.
  glUnlockArraysEXT();
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GetTest, StateWithoutSetterHereReadsBackInEveryType) {
  // Pixel store and transfer, stacks and limits, read from where their owners keep them.
  gc->pixel.unpackModes.rowLength = 17;
  gc->pixel.packModes.lsbFirst = 1;
  gc->pixel.transfer.zoomX = -1.5f;
  gc->pixel.transfer.indexShift = -3;
  gc->pixel.transfer.mapColor = 1;
  // Maps are indexed by the distance of their name from GL_PIXEL_MAP_I_TO_I, which is 3 for this
  // one.
  gc->pixel.pixelMaps[3].size = 9;  // GL_PIXEL_MAP_I_TO_G
  gc->limits.maxLights = 8;
  gc->listState.listBase = 12;
  GLfloat m[16];
  // Sixteen different values from -7.5 to 7.5, so an element out of place is noticed. Each is a
  // half, so the integer query also has to round away from zero: -7.5 gives -8 and 0.5 gives 1.
  for (int k = 0; k < 16; k++) m[k] = (GLfloat)k - 7.5f;
  memcpy(projection.matrix.m, m, sizeof m);
  // No row has a setter, because the state was written directly above or comes from the fixture.
  // The two depth rows differ on purpose: a matrix stack without pushes answers 1, as its top
  // counts, while the attribute stack answers 0.
  const RoundTrip cases[] = {
      {"unpack row length", nullptr, GL_UNPACK_ROW_LENGTH, INT, {17.0f}},
      {"pack lsb first", nullptr, GL_PACK_LSB_FIRST, BOOL, {1.0f}},
      {"zoom", nullptr, GL_ZOOM_X, FLOAT, {-1.5f}},
      {"index shift", nullptr, GL_INDEX_SHIFT, INT, {-3.0f}},
      {"map colour", nullptr, GL_MAP_COLOR, BOOL, {1.0f}},
      {"pixel map size", nullptr, GL_PIXEL_MAP_I_TO_G_SIZE, INT, {9.0f}},
      {"projection matrix", nullptr, GL_PROJECTION_MATRIX, FLOAT,
       std::vector<float>(m, m + 16)},
      {"unpushed stack counts its top", nullptr, GL_MODELVIEW_STACK_DEPTH, INT, {1.0f}},
      {"attribute stack counts pushes", nullptr, GL_ATTRIB_STACK_DEPTH, INT, {0.0f}},
      {"max lights", nullptr, GL_MAX_LIGHTS, INT, {8.0f}},
      {"list nesting", nullptr, GL_MAX_LIST_NESTING, INT, {64.0f}},
      {"list base", nullptr, GL_LIST_BASE, INT, {12.0f}},
      {"rgba visual", nullptr, GL_RGBA_MODE, BOOL, {1.0f}},
      {"index mode", nullptr, GL_INDEX_MODE, BOOL, {0.0f}},
      {"double buffer", nullptr, GL_DOUBLEBUFFER, BOOL, {1.0f}},
      {"never stereo", nullptr, GL_STEREO, BOOL, {0.0f}},
  };
  for (const RoundTrip &c : cases) checkAllTypes(c);
}

TEST_F(GetTest, PushedAttributesCountInTheStackDepth) {
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushAttrib(GL_FOG_BIT);
  // Starts at a value no depth can have, so a query that writes nothing is noticed.
  GLint depth = -1;
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 2);
  // The two pops balance the two pushes and bring the depth back to 0.
  glPopAttrib();
  glPopAttrib();
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GetTest, ConversionEdgeCases) {
  glColor4f(1.0f, 0.5f, 0.0f, -1.0f);
  GLint color[4];
  glGetIntegerv(GL_CURRENT_COLOR, color);
  // 1.0 times 4294964992, halved, is 2147482496 and not the largest integer 2147483647, because
  // the context's scale is a float a little below 2 to the power 32. 0.5 gives half of that,
  // 1073741248, and -1.0 gives the same magnitude with the sign changed.
  EXPECT_EQ(color[0], 2147482496);
  EXPECT_EQ(color[1], 1073741248);
  EXPECT_EQ(color[2], 0);
  EXPECT_EQ(color[3], -2147482496);

  // A refused point size leaves the old one.
  glPointSize(2.5f);
  glPointSize(-0.5f);
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_VALUE);
  GLint size = 0;
  glGetIntegerv(GL_POINT_SIZE, &size);
  // This is 2.5 rounded away from zero. A stored -0.5 would have answered -1.
  EXPECT_EQ(size, 3);

  // -0.0 is false; any other float, even a tiny one, is true.
  GLboolean density = 0x55;
  glFogf(GL_FOG_DENSITY, -0.0f);
  glGetBooleanv(GL_FOG_DENSITY, &density);
  EXPECT_EQ(density, GL_FALSE);
  // The bit pattern 1 is the smallest positive denormal. As an integer it would round to 0, so the
  // boolean has to be taken from the float itself.
  glFogf(GL_FOG_DENSITY, bitsFloat(1));
  glGetBooleanv(GL_FOG_DENSITY, &density);
  EXPECT_EQ(density, GL_TRUE);

  // The fog colour comes back as set (clamped), although it is kept in buffer scale.
  const GLfloat above[4] = {1.5f, -0.25f, 0.2f, 0.6f};
  glFogfv(GL_FOG_COLOR, above);
  GLfloat fog[4];
  glGetFloatv(GL_FOG_COLOR, fog);
  // The clamped ends 1 and 0 survive the scaling exactly, while 0.2 and 0.6 may come back a
  // rounding step away.
  EXPECT_EQ(fog[0], 1.0f);
  EXPECT_EQ(fog[1], 0.0f);
  EXPECT_NEAR(fog[2], 0.2f, 1e-7);
  EXPECT_NEAR(fog[3], 0.6f, 1e-7);
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GetTest, UnknownNamesAreRefusedAndWriteNothing) {
  // The last two are real names that belong to other queries, glGetPointerv and glGetTexEnv, and
  // glGet has to refuse them as well.
  for (GLenum pname : {0x0BB2u, 0u, (GLenum)GL_VERTEX_ARRAY_POINTER, (GLenum)GL_TEXTURE_ENV_MODE}) {
    SCOPED_TRACE(pname);
    GLint i = -7;
    GLfloat f = -7.0f;
    GLdouble d = -7.0;
    GLboolean b = 0x55;
    glGetIntegerv(pname, &i);
    // The error is taken after each call because the context keeps the first one; a single check
    // at the end could not tell which of the four types had refused.
    EXPECT_EQ(takeError(), (GLenum)GL_INVALID_ENUM);
    glGetFloatv(pname, &f);
    EXPECT_EQ(takeError(), (GLenum)GL_INVALID_ENUM);
    glGetDoublev(pname, &d);
    EXPECT_EQ(takeError(), (GLenum)GL_INVALID_ENUM);
    glGetBooleanv(pname, &b);
    EXPECT_EQ(takeError(), (GLenum)GL_INVALID_ENUM);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(f, -7.0f);
    EXPECT_EQ(d, -7.0);
    EXPECT_EQ(b, 0x55);
  }
}

TEST_F(GetTest, QueriesInsideBeginEndAreRefusedAndWriteNothing) {
  GLfloat f[16];
  GLint i[16];
  GLdouble d[16];
  // Starts with a known address, so that the loop can see whether glGetPointerv replaced it.
  GLvoid *p = (GLvoid *)&f;
  // The selectors are valid ones, so the begin mode is the sole reason for a refusal. The lambdas
  // capture by reference and write into the arrays that the loop refills before each call.
  const std::pair<const char *, std::function<void()>> calls[] = {
      {"glGetBooleanv", [&] { glGetBooleanv(GL_FOG, (GLboolean *)i); }},
      {"glGetIntegerv", [&] { glGetIntegerv(GL_FOG_MODE, i); }},
      {"glGetFloatv", [&] { glGetFloatv(GL_FOG_DENSITY, f); }},
      {"glGetDoublev", [&] { glGetDoublev(GL_FOG_DENSITY, d); }},
      {"glGetPointerv", [&] { glGetPointerv(GL_VERTEX_ARRAY_POINTER, &p); }},
      {"glGetLightfv", [&] { glGetLightfv(GL_LIGHT0, GL_DIFFUSE, f); }},
      {"glGetLightiv", [&] { glGetLightiv(GL_LIGHT0, GL_DIFFUSE, i); }},
      {"glGetMaterialfv", [&] { glGetMaterialfv(GL_FRONT, GL_DIFFUSE, f); }},
      {"glGetMaterialiv", [&] { glGetMaterialiv(GL_FRONT, GL_DIFFUSE, i); }},
      {"glGetClipPlane", [&] { glGetClipPlane(GL_CLIP_PLANE0, d); }},
      {"glGetTexEnvfv", [&] { glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, f); }},
      {"glGetTexGendv", [&] { glGetTexGendv(GL_S, GL_TEXTURE_GEN_MODE, d); }},
      {"glGetTexGeniv", [&] { glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, i); }},
      {"glGetPixelMapfv", [&] { glGetPixelMapfv(GL_PIXEL_MAP_R_TO_R, f); }},
      {"glGetPixelMapuiv", [&] { glGetPixelMapuiv(GL_PIXEL_MAP_I_TO_I, (GLuint *)i); }},
  };
  for (const auto &c : calls) {
    SCOPED_TRACE(c.first);
    for (int k = 0; k < 16; k++) f[k] = -7.0f, i[k] = -7, d[k] = -7.0;
    // The mode is switched for the one call and restored at once, so a failing row does not carry
    // it into the next.
    gc->beginMode = BEGIN_MODE_INSIDE;
    c.second();
    gc->beginMode = BEGIN_MODE_OUTSIDE;
    EXPECT_EQ(takeError(), (GLenum)GL_INVALID_OPERATION);
    for (int k = 0; k < 16; k++) {
      EXPECT_EQ(f[k], -7.0f);
      EXPECT_EQ(i[k], -7);
      EXPECT_EQ(d[k], -7.0);
    }
    EXPECT_EQ(p, (GLvoid *)&f);
  }

  // The value-returning queries answer 0 and record the error.
  gc->beginMode = BEGIN_MODE_INSIDE;
  // A refused string query answers a null pointer, so a caller cannot print the result without a
  // check.
  EXPECT_EQ(glGetString(GL_VENDOR), nullptr);
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_OPERATION);
  EXPECT_EQ(glIsEnabled(GL_FOG), GL_FALSE);
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_OPERATION);
  gc->error = GL_INVALID_VALUE;  // a pending error is not handed out inside glBegin/glEnd
  // The call is itself an error here, but the pending GL_INVALID_VALUE came first and is kept, as
  // the next line shows. With the slot empty, the second glGetError answers GL_NO_ERROR again and
  // this time leaves its own GL_INVALID_OPERATION behind.
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_VALUE);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_OPERATION);
  gc->beginMode = BEGIN_MODE_OUTSIDE;
}

// There is one error slot and no queue. The first error blocks the second, and reading it empties
// the slot, so the next call reports nothing.
TEST_F(GetTest, GetErrorHandsOutTheFirstErrorOnce) {
  glPointSize(-1.0f);   // GL_INVALID_VALUE
  glDepthFunc(0x1234);  // GL_INVALID_ENUM, not kept
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_VALUE);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GetTest, StringsAreTheContextsAndUnknownNamesAreRefused) {
  // String literals have static lifetime, so the context can keep these pointers after the test
  // body returns. The trailing space in the extensions string must come back unchanged.
  gc->constants.vendorString = "vendor";
  gc->constants.rendererString = "renderer";
  gc->constants.versionString = "version";
  gc->constants.extensionsString = "extensions ";
  EXPECT_STREQ((const char *)glGetString(GL_VENDOR), "vendor");
  EXPECT_STREQ((const char *)glGetString(GL_RENDERER), "renderer");
  EXPECT_STREQ((const char *)glGetString(GL_VERSION), "version");
  EXPECT_STREQ((const char *)glGetString(GL_EXTENSIONS), "extensions ");
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  // The four string names are consecutive, so this is the first value past GL_EXTENSIONS.
  EXPECT_EQ(glGetString(GL_VENDOR + 4), nullptr);
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_ENUM);
}

TEST_F(GetTest, PointersOfEachArray) {
  static const char data[6] = {};
  GlArrayBlock &a = gc->arrays;
  const std::pair<GLenum, GlArrayState *> arrays[] = {
      {GL_VERTEX_ARRAY_POINTER, &a.vertexArray},     {GL_NORMAL_ARRAY_POINTER, &a.normalArray},
      {GL_COLOR_ARRAY_POINTER, &a.colorArray},       {GL_INDEX_ARRAY_POINTER, &a.indexArray},
      {GL_TEXTURE_COORD_ARRAY_POINTER, &a.texCoordArray},
      {GL_EDGE_FLAG_ARRAY_POINTER, &a.edgeFlagArray},
  };
  // Every array gets its own address before the first query, so an answer taken from the wrong
  // array differs from the one expected.
  for (int k = 0; k < 6; k++) arrays[k].second->pointer = &data[k];
  for (int k = 0; k < 6; k++) {
    // Both the core and the EXT entry point start from null and must agree.
    GLvoid *p = nullptr, *q = nullptr;
    glGetPointerv(arrays[k].first, &p);
    glGetPointervEXT(arrays[k].first, &q);
    EXPECT_EQ(p, (const GLvoid *)&data[k]);
    EXPECT_EQ(q, p);
  }
  GLvoid *p = (GLvoid *)data;
  // The array's capability name is not its pointer name, so the call is refused and p keeps the
  // address it had.
  glGetPointerv(GL_VERTEX_ARRAY, &p);
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_ENUM);
  EXPECT_EQ(p, (GLvoid *)data);
}

// Colors may come back a rounding step off because they are stored scaled, while position and
// attenuation must be exact.
TEST_F(GetTest, LightsReadBackUnscaledAndConverted) {
  const GLfloat diffuse[4] = {0.25f, 0.5f, 1.0f, 0.75f};
  const GLfloat position[4] = {1.0f, -2.0f, 3.5f, 0.0f};
  glLightfv(GL_LIGHT2, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT2, GL_POSITION, position);  // identity modelview: eye = object
  glLightf(GL_LIGHT2, GL_SPOT_CUTOFF, 45.5f);
  glLightf(GL_LIGHT2, GL_QUADRATIC_ATTENUATION, 0.125f);
  ASSERT_EQ(takeError(), (GLenum)GL_NO_ERROR);

  GLfloat f[4];
  GLint i[4];
  glGetLightfv(GL_LIGHT2, GL_DIFFUSE, f);
  glGetLightiv(GL_LIGHT2, GL_DIFFUSE, i);
  for (int k = 0; k < 4; k++) {
    EXPECT_NEAR(f[k], diffuse[k], 1e-7);
    // The conversion takes a product just below 2 to the power 32, where neighboring floats are
    // 256 apart, and halves it. A color one step off near 1.0 thus moves the integer by 128, and
    // 256 leaves room for two such steps.
    EXPECT_NEAR(i[k], normalizedInt(diffuse[k]), 256);
  }
  glGetLightfv(GL_LIGHT2, GL_POSITION, f);
  glGetLightiv(GL_LIGHT2, GL_POSITION, i);
  for (int k = 0; k < 4; k++) EXPECT_EQ(f[k], position[k]);
  EXPECT_EQ(i[2], 4);  // 3.5 rounds away from zero
  EXPECT_EQ(i[1], -2);
  glGetLightiv(GL_LIGHT2, GL_SPOT_CUTOFF, i);
  // 45.5 rounds away from zero.
  EXPECT_EQ(i[0], 46);
  glGetLightfv(GL_LIGHT2, GL_QUADRATIC_ATTENUATION, f);
  EXPECT_EQ(f[0], 0.125f);
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GetTest, EveryLightParameterReadsBack) {
  // Identity modelview: positions and directions read back as given.
  const struct {
    GLenum pname;
    std::vector<float> values;
    bool color;  // integers over the whole range rather than rounded
  } cases[] = {
      {GL_AMBIENT, {0.5f, 0.25f, 0.0f, 1.0f}, true},
      {GL_DIFFUSE, {1.0f, 0.75f, 0.5f, 0.25f}, true},
      {GL_SPECULAR, {0.0f, 0.5f, 1.0f, 0.5f}, true},
      {GL_POSITION, {-1.5f, 2.5f, 0.25f, 1.0f}, false},
      {GL_SPOT_DIRECTION, {0.5f, -2.5f, 1.0f}, false},
      {GL_SPOT_EXPONENT, {12.5f}, false},
      {GL_SPOT_CUTOFF, {30.0f}, false},
      {GL_CONSTANT_ATTENUATION, {2.5f}, false},
      {GL_LINEAR_ATTENUATION, {0.5f}, false},
      {GL_QUADRATIC_ATTENUATION, {1.5f}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pname);
    // Padded with zeros to four elements, so the same array serves names that take one, three or
    // four values.
    GLfloat in[4] = {};
    for (size_t k = 0; k < c.values.size(); k++) in[k] = c.values[k];
    glLightfv(GL_LIGHT5, c.pname, in);
    ASSERT_EQ(takeError(), (GLenum)GL_NO_ERROR);
    // Four values at most and one guard element, which has to stay -7 when the answer fills the
    // rest.
    GLfloat f[5] = {-7, -7, -7, -7, -7};
    GLint i[5] = {-7, -7, -7, -7, -7};
    glGetLightfv(GL_LIGHT5, c.pname, f);
    glGetLightiv(GL_LIGHT5, c.pname, i);
    const size_t n = c.values.size();
    for (size_t k = 0; k < n; k++) {
      SCOPED_TRACE(k);
      if (c.color) {
        EXPECT_NEAR(f[k], c.values[k], 1e-7);  // kept in buffer scale
        EXPECT_NEAR(i[k], normalizedInt(c.values[k]), 256);
      } else {
        EXPECT_EQ(f[k], c.values[k]);
        EXPECT_EQ(i[k], (GLint)lroundf(c.values[k]));
      }
    }
    // The spot direction has three values, so its guard is element 3: a query that wrote a fourth
    // would be caught here.
    EXPECT_EQ(f[n], -7.0f);
    EXPECT_EQ(i[n], -7);
  }
  // Another light kept its defaults.
  GLfloat spot[1];
  // Light 4 sits right before the light set above, so a wrong index into the lights would show
  // here. 180 is the cutoff of a light that is not a spot.
  glGetLightfv(GL_LIGHT4, GL_SPOT_CUTOFF, spot);
  EXPECT_EQ(spot[0], 180.0f);
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
}

// Only the back face is set, so the front query at the end shows that the two materials are kept
// apart.
TEST_F(GetTest, MaterialsReadBackByFace) {
  const GLfloat ambient[4] = {0.5f, 0.25f, 0.0f, 1.0f};
  const GLfloat emission[4] = {0.75f, 0.5f, 0.25f, 1.0f};
  glMaterialfv(GL_BACK, GL_AMBIENT, ambient);
  glMaterialfv(GL_BACK, GL_EMISSION, emission);
  glMaterialf(GL_BACK, GL_SHININESS, 12.5f);
  const GLfloat indexes[3] = {1.0f, 2.5f, 4.0f};
  glMaterialfv(GL_BACK, GL_COLOR_INDEXES, indexes);
  ASSERT_EQ(takeError(), (GLenum)GL_NO_ERROR);

  GLfloat f[4];
  GLint i[4];
  glGetMaterialfv(GL_BACK, GL_AMBIENT, f);
  glGetMaterialiv(GL_BACK, GL_AMBIENT, i);
  for (int k = 0; k < 4; k++) {
    // Ambient must come back exactly and so must its integers, whereas the emission below is
    // allowed a small rounding difference.
    EXPECT_EQ(f[k], ambient[k]);
    EXPECT_EQ(i[k], normalizedInt(ambient[k]));
  }
  glGetMaterialfv(GL_BACK, GL_EMISSION, f);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(f[k], emission[k], 1e-7);
  glGetMaterialiv(GL_BACK, GL_SHININESS, i);
  // 12.5 rounds to 13, and in the same way the middle color index 2.5 below rounds to 3.
  EXPECT_EQ(i[0], 13);
  glGetMaterialiv(GL_BACK, GL_COLOR_INDEXES, i);
  EXPECT_EQ(i[0], 1);
  EXPECT_EQ(i[1], 3);
  EXPECT_EQ(i[2], 4);
  // The front material kept its defaults.
  glGetMaterialfv(GL_FRONT, GL_AMBIENT, f);
  EXPECT_NEAR(f[0], 0.2f, 1e-7);
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GetTest, ObjectQueriesRefuseUnknownSelectors) {
  GLfloat f[4] = {-7, -7, -7, -7};
  GLint i[4] = {-7, -7, -7, -7};
  GLdouble d[4] = {-7, -7, -7, -7};
  // Each selector is a near miss: one step outside its range, or a name that another query
  // accepts, such as GL_POSITION for a material and GL_SHININESS for a light. GL_FRONT_AND_BACK
  // can be set but not queried, since an answer describes one face.
  const std::pair<const char *, std::function<void()>> calls[] = {
      {"material front and back", [&] { glGetMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, f); }},
      {"material pname", [&] { glGetMaterialiv(GL_FRONT, GL_POSITION, i); }},
      {"light past the last", [&] { glGetLightfv(GL_LIGHT0 + 8, GL_AMBIENT, f); }},
      {"light below the first", [&] { glGetLightiv(GL_LIGHT0 - 1, GL_AMBIENT, i); }},
      {"light pname", [&] { glGetLightfv(GL_LIGHT0, GL_SHININESS, f); }},
      {"clip plane past the last", [&] { glGetClipPlane(GL_CLIP_PLANE0 + 6, d); }},
      {"texture environment target", [&] { glGetTexEnviv(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, i); }},
      {"texture environment pname", [&] { glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_GEN_MODE, f); }},
      {"generation coordinate", [&] { glGetTexGenfv(GL_Q + 1, GL_TEXTURE_GEN_MODE, f); }},
      {"generation pname", [&] { glGetTexGendv(GL_S, GL_TEXTURE_ENV_MODE, d); }},
      {"pixel map", [&] { glGetPixelMapfv(GL_PIXEL_MAP_A_TO_A + 1, f); }},
  };
  for (const auto &c : calls) {
    SCOPED_TRACE(c.first);
    c.second();
    EXPECT_EQ(takeError(), (GLenum)GL_INVALID_ENUM);
    // The three arrays are shared by all rows and not refilled, which works because no refused
    // call may change any of them.
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(f[k], -7.0f);
      EXPECT_EQ(i[k], -7);
      EXPECT_EQ(d[k], -7.0);
    }
  }
}

TEST_F(GetTest, ClipPlanesGenerationAndEnvironmentReadBack) {
  const GLfloat plane[4] = {0.5f, -1.25f, 2.0f, -3.5f};
  // Written straight into the eye-space planes, so no matrix is involved and the query has to
  // return these very numbers as doubles.
  memcpy(gc->transform.eyeClipPlanes[5], plane, sizeof plane);
  GLdouble d[4];
  glGetClipPlane(GL_CLIP_PLANE5, d);
  for (int k = 0; k < 4; k++) EXPECT_EQ(d[k], (double)plane[k]);

  // The coordinates are stored in the order S, T, R, Q, so index 2 is the one queried as GL_R.
  TexGenCoordState &r = gc->texture.units[0].texGen[2];
  r.mode = GL_OBJECT_LINEAR;
  memcpy(r.objectPlane, plane, sizeof plane);
  GLint i[4];
  GLfloat f[4];
  glGetTexGeniv(GL_R, GL_TEXTURE_GEN_MODE, i);
  EXPECT_EQ(i[0], GL_OBJECT_LINEAR);
  glGetTexGenfv(GL_R, GL_TEXTURE_GEN_MODE, f);
  EXPECT_EQ(f[0], (GLfloat)GL_OBJECT_LINEAR);
  glGetTexGendv(GL_R, GL_OBJECT_PLANE, d);
  for (int k = 0; k < 4; k++) EXPECT_EQ(d[k], (double)plane[k]);
  // Planes are not colors, so the integers are rounded and not spread over the range: 0.5 gives 1,
  // -1.25 gives -1 and -3.5 gives -4.
  glGetTexGeniv(GL_R, GL_OBJECT_PLANE, i);
  EXPECT_EQ(i[0], 1);
  EXPECT_EQ(i[1], -1);
  EXPECT_EQ(i[2], 2);
  EXPECT_EQ(i[3], -4);

  // The environment colour is kept in the front buffer's range (5 bits here).
  BufferObject &front = gc->buffers.frontBuffer;
  // The query multiplies by these factors to undo the scaling by 31 below. A 5-bit channel runs
  // from 0 to 31.
  front.redInvScale = front.greenInvScale = front.blueInvScale = front.alphaInvScale = 1.0f / 31.0f;
  TextureEnvironment &env = gc->texture.units[1].env[0];
  env.mode = GL_DECAL;
  const GLfloat color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (int k = 0; k < 4; k++) env.color[k] = color[k] * 31.0f;
  // Unit 1 has to be current before the queries, because the environment prepared above belongs to
  // that unit.
  gc->current.currentTexUnit = 1;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, i);
  EXPECT_EQ(i[0], GL_DECAL);
  glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, f);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(f[k], color[k], 1e-6);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, i);
  // 1/31 has no exact binary form, so the allowance is wider than for the lights: 2048 out of 2 to
  // the power 31 is about 1e-6, the same tolerance as for the floats.
  for (int k = 0; k < 4; k++) EXPECT_NEAR(i[k], normalizedInt(color[k]), 2048);
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GetTest, PixelMapsWriteTheirSizeOfEntries) {
  PixelMap &itoi = gc->pixel.pixelMaps[0];
  PixelMap &rtor = gc->pixel.pixelMaps[GL_PIXEL_MAP_R_TO_R - GL_PIXEL_MAP_I_TO_I];
  // The middle entry needs more than 16 bits. It comes back whole as a float and as a GLuint, but
  // the GLushort query keeps the low half, 0x2345.
  GLuint ints[3] = {5, 0x12345, 0};
  GLfloat floats[3] = {0.0f, 0.5f, 1.0f};
  // The context will point at arrays on this function's stack, so its own tables are saved here
  // and put back at the end.
  void *savedI = itoi.table, *savedR = rtor.table;
  itoi.table = ints, itoi.size = 3;
  rtor.table = floats, rtor.size = 3;

  // Three entries and one guard: a query must write as many values as the map's size says and
  // leave the fourth alone.
  GLfloat f[4] = {-7, -7, -7, -7};
  GLuint ui[4] = {7, 7, 7, 7};
  GLushort us[4] = {7, 7, 7, 7};
  glGetPixelMapfv(GL_PIXEL_MAP_I_TO_I, f);
  glGetPixelMapuiv(GL_PIXEL_MAP_I_TO_I, ui);
  glGetPixelMapusv(GL_PIXEL_MAP_I_TO_I, us);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(f[k], (GLfloat)ints[k]);
    EXPECT_EQ(ui[k], ints[k]);
    EXPECT_EQ(us[k], (GLushort)ints[k]);
  }
  EXPECT_EQ(f[3], -7.0f);
  EXPECT_EQ(ui[3], 7u);
  EXPECT_EQ(us[3], 7);

  // Colour maps come back over each integer type's full range.
  glGetPixelMapfv(GL_PIXEL_MAP_R_TO_R, f);
  glGetPixelMapuiv(GL_PIXEL_MAP_R_TO_R, ui);
  glGetPixelMapusv(GL_PIXEL_MAP_R_TO_R, us);
  // Unlike glGetIntegerv, these use the full unsigned range and round. Half of 4294967295 is
  // 2147483647.5 and becomes 2147483648, and half of 65535 is 32767.5 and becomes 32768.
  const GLuint expectUi[3] = {0, 2147483648u, 4294967295u};
  const GLushort expectUs[3] = {0, 32768, 65535};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(f[k], floats[k]);
    EXPECT_EQ(ui[k], expectUi[k]);
    EXPECT_EQ(us[k], expectUs[k]);
  }
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  // Must happen before the function returns, or the context would keep pointers to arrays that no
  // longer exist.
  itoi.table = savedI, itoi.size = 0;
  rtor.table = savedR, rtor.size = 0;
}

TEST_F(GetTest, RasterPositionQueries) {
  GlVertex &rp = gc->current.rasterPos;
  // Window coordinates are stored with this bias added. A stored 6144 + 10.5 has to be answered as
  // 10, so the half is dropped along with the bias.
  gc->limits.windowBiasXf = gc->limits.windowBiasYf = 6144.0f;
  rp.window[0] = 6144.0f + 10.5f;
  rp.window[1] = 6144.0f + 20.5f;
  rp.window[2] = 32767.5f;
  rp.clip[3] = 2.0f;
  rp.eye[2] = -4.25f;
  // Raster colors are kept multiplied by the color scale, 255 here, so a stored 127.5 answers 0.5.
  const GLfloat scaled[4] = {255.0f * 0.5f, 0.0f, 255.0f, 255.0f * 0.25f};
  memcpy(rp.frontColor, scaled, sizeof scaled);
  gc->current.rasterPosValid = 1;

  GLfloat f[4];
  glGetFloatv(GL_CURRENT_RASTER_POSITION, f);
  EXPECT_EQ(f[0], 10.0f);
  // Each part of the answer has its own source: x and y from the window position without its bias,
  // z divided by the depth scale, and the fourth value from the clip coordinate w.
  EXPECT_EQ(f[1], 20.0f);
  EXPECT_NEAR(f[2], 0.5f, 1e-6);
  EXPECT_EQ(f[3], 2.0f);
  glGetFloatv(GL_CURRENT_RASTER_DISTANCE, f);
  // The distance is the eye-space z with its sign, not a length.
  EXPECT_EQ(f[0], -4.25f);
  glGetFloatv(GL_CURRENT_RASTER_COLOR, f);
  EXPECT_EQ(f[0], 0.5f);
  EXPECT_EQ(f[1], 0.0f);
  EXPECT_EQ(f[2], 1.0f);
  EXPECT_EQ(f[3], 0.25f);
  glGetFloatv(GL_CURRENT_RASTER_INDEX, f);
  EXPECT_EQ(f[0], 1.0f);  // an RGBA visual has no raster index
  GLboolean valid = 0;
  glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
  EXPECT_EQ(valid, GL_TRUE);

  // A colour-index visual answers white and its index.
  gc->visual.rgbaMode = 0;
  // The same field now holds an index instead of a scaled red value. It must come back as 9, not
  // divided by 255, while the color query ignores it and answers white.
  rp.frontColor[0] = 9.0f;
  glGetFloatv(GL_CURRENT_RASTER_COLOR, f);
  for (int k = 0; k < 4; k++) EXPECT_EQ(f[k], 1.0f);
  GLint index = 0;
  glGetIntegerv(GL_CURRENT_RASTER_INDEX, &index);
  EXPECT_EQ(index, 9);
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
