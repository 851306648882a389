// glEnable, glDisable and glIsEnabled for every capability: the bit, the dirty bits and the
// recomputations each one triggers.
#include "state_fixture.h"

namespace {

// Picks the enable word a table row looks at. readWord turns it into a field of gc->enables, and
// W_UNIT means the word of texture unit 0, so the texture rows rely on unit 0 being selected after
// SetUp.
enum Word { W_FLAGS, W_UNIT, W_LIGHTS, W_PLANES, W_MAP1, W_MAP2 };

// One row of expectations. Both bit and dirty are compared with equality, so a capability that
// sets a second bit or marks an extra dirty flag fails its row.
struct CapCase {
  GLenum cap;
  Word word;
  GLuint bit;
  GLuint dirty;
};

const GLuint G = DIRTY_GENERAL;

// Numbered capabilities are sampled rather than listed in full. Their bit is one shifted by the
// distance from the first name of the group: GL_LIGHT7 gives 1 << 7 = 0x80, GL_CLIP_PLANE5 gives 1
// << 5 = 0x20, and GL_MAP1_VERTEX_4, eight names after GL_MAP1_COLOR_4, gives 0x100.
const CapCase kCaps[] = {
    {GL_ALPHA_TEST, W_FLAGS, ENABLE_ALPHA_TEST, G},
    {GL_BLEND, W_FLAGS, ENABLE_BLEND, G},
    {GL_INDEX_LOGIC_OP, W_FLAGS, ENABLE_INDEX_LOGIC_OP, G},
    {GL_COLOR_LOGIC_OP, W_FLAGS, ENABLE_COLOR_LOGIC_OP, G},
    {GL_DITHER, W_FLAGS, ENABLE_DITHER, G},
    {GL_FOG, W_FLAGS, ENABLE_FOG, G},
    {GL_NORMALIZE, W_FLAGS, ENABLE_NORMALIZE, G},
    {GL_STENCIL_TEST, W_FLAGS, ENABLE_STENCIL_TEST, G},
    {GL_POINT_SMOOTH, W_FLAGS, ENABLE_POINT_SMOOTH, G},
    {GL_LINE_SMOOTH, W_FLAGS, ENABLE_LINE_SMOOTH, G},
    {GL_POLYGON_SMOOTH, W_FLAGS, ENABLE_POLYGON_SMOOTH, G},
    {GL_AUTO_NORMAL, W_FLAGS, ENABLE_AUTO_NORMAL, G},
    {GL_CULL_VERTEX_EXT, W_FLAGS, ENABLE_CULL_VERTEX, G},
    {GL_DEPTH_TEST, W_FLAGS, ENABLE_DEPTH_TEST, G | DIRTY_DEPTH},
    {GL_LINE_STIPPLE, W_FLAGS, ENABLE_LINE_STIPPLE, DIRTY_LINE},
    {GL_POLYGON_STIPPLE, W_FLAGS, ENABLE_POLYGON_STIPPLE, DIRTY_POLYGON},
    {GL_CULL_FACE, W_FLAGS, ENABLE_CULL_FACE, DIRTY_POLYGON},
    {GL_POLYGON_OFFSET_POINT, W_FLAGS, ENABLE_POLYGON_OFFSET_POINT, G | DIRTY_POINT},
    {GL_POLYGON_OFFSET_LINE, W_FLAGS, ENABLE_POLYGON_OFFSET_LINE, G | DIRTY_LINE},
    {GL_POLYGON_OFFSET_FILL, W_FLAGS, ENABLE_POLYGON_OFFSET_FILL, G | DIRTY_POLYGON},
    {GL_LIGHTING, W_FLAGS, ENABLE_LIGHTING, DIRTY_LIGHTING},
    {GL_COLOR_MATERIAL, W_FLAGS, ENABLE_COLOR_MATERIAL, DIRTY_LIGHTING},
    {GL_SCISSOR_TEST, W_FLAGS, ENABLE_SCISSOR_TEST, G | DIRTY_SCISSOR},
    {GL_LIGHT0, W_LIGHTS, 0x1, DIRTY_LIGHTING},
    {GL_LIGHT7, W_LIGHTS, 0x80, DIRTY_LIGHTING},
    {GL_CLIP_PLANE0, W_PLANES, 0x1, G},
    {GL_CLIP_PLANE5, W_PLANES, 0x20, G},
    {GL_MAP1_COLOR_4, W_MAP1, 0x1, G},
    {GL_MAP1_VERTEX_4, W_MAP1, 0x100, G},
    {GL_MAP2_INDEX, W_MAP2, 0x2, G},
    {GL_MAP2_VERTEX_4, W_MAP2, 0x100, G},
    {GL_TEXTURE_1D, W_UNIT, UNIT_TEXTURE_1D, G},
    {GL_TEXTURE_2D, W_UNIT, UNIT_TEXTURE_2D, G},
    {GL_TEXTURE_GEN_S, W_UNIT, UNIT_TEXGEN_S, G},
    {GL_TEXTURE_GEN_T, W_UNIT, UNIT_TEXGEN_T, G},
    {GL_TEXTURE_GEN_R, W_UNIT, UNIT_TEXGEN_R, G},
    {GL_TEXTURE_GEN_Q, W_UNIT, UNIT_TEXGEN_Q, G},
};

GLuint readWord(GlContext *gc, Word w) {
  switch (w) {
    case W_FLAGS: return gc->enables.enableFlags;
    case W_UNIT: return gc->enables.unitEnables[0];
    case W_LIGHTS: return gc->enables.lightEnables;
    case W_PLANES: return gc->enables.clipPlaneEnables;
    case W_MAP1: return gc->enables.map1Enables;
    case W_MAP2: return gc->enables.map2Enables;
  }
  // The enumerators all return above; this covers a value outside the enum.
  return 0;
}

class EnableTest : public StateTest {};

TEST_F(EnableTest, EveryCapabilitySetsClearsAndMarks) {
  for (const CapCase &c : kCaps) {
    SCOPED_TRACE(testing::Message() << "cap 0x" << std::hex << c.cap);
    // The loop body needs a fresh context for each row. Tearing down first keeps the calls paired:
    // this ends the SetUp made by the framework or by the previous row, and the framework's own
    // TearDown ends the last one.
    TearDown();
    SetUp();
    // A fresh context has GL_DITHER on. Left so, the dither row would find its bit already in
    // others, and the comparison after glDisable would fail.
    gc->enables = GlEnables{};
    GLuint others = readWord(gc, c.word);
    glEnable(c.cap);
    EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(readWord(gc, c.word), others | c.bit);
    EXPECT_EQ(glIsEnabled(c.cap), GL_TRUE);
    EXPECT_EQ(gc->dirtyMask, c.dirty);
    EXPECT_EQ(gc->beginMode, BEGIN_MODE_NEEDS_VALIDATION);
    // Without this reset the marks left by glEnable would satisfy the checks below even if
    // glDisable marked nothing.
    gc->dirtyMask = 0;
    gc->beginMode = BEGIN_MODE_OUTSIDE;
    glDisable(c.cap);
    EXPECT_EQ(readWord(gc, c.word), others);
    EXPECT_EQ(glIsEnabled(c.cap), GL_FALSE);
    EXPECT_EQ(gc->dirtyMask, c.dirty);
    EXPECT_EQ(gc->beginMode, BEGIN_MODE_NEEDS_VALIDATION);
    EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  }
}

TEST_F(EnableTest, UnknownCapabilitiesAndInsideBegin) {
  // The first three values lie just past the end of a group: a ninth light, a seventh clip plane
  // and the name after the last curve map. A range check that is off by one would accept them.
  const GLenum bad[] = {GL_LIGHT0 + 8, GL_CLIP_PLANE0 + 6, GL_MAP1_VERTEX_4 + 1, 0x806F, 0x1234};
  for (GLenum cap : bad) {
    SCOPED_TRACE(cap);
    GlEnables before = gc->enables;
    glEnable(cap);
    EXPECT_EQ(takeError(), (GLenum)GL_INVALID_ENUM);
    glDisable(cap);
    EXPECT_EQ(takeError(), (GLenum)GL_INVALID_ENUM);
    EXPECT_EQ(glIsEnabled(cap), GL_FALSE);
    EXPECT_EQ(takeError(), (GLenum)GL_INVALID_ENUM);
    EXPECT_EQ(memcmp(&before, &gc->enables, sizeof before), 0);
    EXPECT_EQ(gc->dirtyMask, 0u);
  }
  // The name 0x1234 is just as unknown here, yet the error is now GL_INVALID_OPERATION, so the
  // begin mode is tested before the capability.
  gc->beginMode = BEGIN_MODE_INSIDE;
  glEnable(0x1234);
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_OPERATION);
  // Dither is on, as the flags below confirm, but a refused query answers GL_FALSE whatever the
  // state is.
  EXPECT_EQ(glIsEnabled(GL_DITHER), GL_FALSE);
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_OPERATION);
  EXPECT_EQ(gc->enables.enableFlags, (GLuint)ENABLE_DITHER);
}

TEST_F(EnableTest, CullFaceAndScissorChangesThatChangeNothingAreDropped) {
  glEnable(GL_CULL_FACE);
  glEnable(GL_SCISSOR_TEST);
  EXPECT_EQ(g_calls.computeClipBox, 1);
  // Put back to the idle state so that any mark made by the two repeated enables would show.
  gc->dirtyMask = 0;
  gc->beginMode = BEGIN_MODE_OUTSIDE;
  glEnable(GL_CULL_FACE);
  glEnable(GL_SCISSOR_TEST);
  EXPECT_EQ(gc->dirtyMask, 0u);
  EXPECT_EQ(gc->beginMode, BEGIN_MODE_OUTSIDE);
  EXPECT_EQ(g_calls.computeClipBox, 1);
  glDisable(GL_CULL_FACE);
  glDisable(GL_CULL_FACE);
  EXPECT_EQ(gc->dirtyMask, (GLuint)DIRTY_POLYGON);
  gc->dirtyMask = 0;
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);  // a disable always recomputes
  // One call from the first enable, none from the repeated one and one from each of the two
  // disables make 3.
  EXPECT_EQ(g_calls.computeClipBox, 3);
  EXPECT_EQ(g_calls.resizeBuffers, 3);
  EXPECT_EQ(gc->dirtyMask, (GLuint)(DIRTY_SCISSOR | DIRTY_GENERAL));
}

// The counters add up over the test. pickColorMaterial reaches 4, one for each of the four
// switches, while applyColor stops at 3 because turning color material off does not apply the
// color again.
TEST_F(EnableTest, LightingAndColorMaterialRepickColorProcedures) {
  glEnable(GL_LIGHTING);
  EXPECT_EQ(g_calls.pickColorMaterial, 1);
  EXPECT_EQ(g_calls.applyColor, 1);
  glDisable(GL_LIGHTING);
  EXPECT_EQ(g_calls.applyColor, 2);
  glEnable(GL_COLOR_MATERIAL);
  EXPECT_EQ(g_calls.applyColor, 3);
  glDisable(GL_COLOR_MATERIAL);
  EXPECT_EQ(g_calls.pickColorMaterial, 4);
  EXPECT_EQ(g_calls.applyColor, 3);
}

TEST_F(EnableTest, TextureBitsFollowTheSelectedUnitAndCoordinateSet) {
  gc->current.currentTexUnit = 1;
  glEnable(GL_TEXTURE_2D);
  EXPECT_EQ(gc->enables.unitEnables[1], (GLuint)UNIT_TEXTURE_2D);
  EXPECT_EQ(gc->enables.unitEnables[0], 0u);
  EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_TRUE);
  // Unit 1 keeps its bit. The same query now looks at unit 0, whose word is still 0.
  gc->current.currentTexUnit = 0;
  EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_FALSE);
  // The two selectors are independent: with unit 0 still current, the generation bit goes to word
  // 1 because the coordinate set is 1, and it joins the 2D bit stored there before.
  gc->current.currentTexCoordSet = 1;
  glEnable(GL_TEXTURE_GEN_T);
  EXPECT_EQ(gc->enables.unitEnables[1], (GLuint)(UNIT_TEXTURE_2D | UNIT_TEXGEN_T));
}

// The dispatch slots hold plain function pointers, which cannot carry state, so the recorders
// leave what they received in these globals.
GLenum g_clientCap;
bool g_clientOn;
// Called through a slot after a cast, so signature and calling convention must match the real
// entry point.
void APIENTRY recordEnableClientState(GLenum cap) {
  g_clientCap = cap;
  g_clientOn = true;
}
void APIENTRY recordDisableClientState(GLenum cap) {
  g_clientCap = cap;
  g_clientOn = false;
}

TEST_F(EnableTest, ArrayCapabilitiesGoThroughTheLiveDispatchTable) {
  gc->dispatch.slots[GL_SLOT_EnableClientState] = (GlDispatchProc)recordEnableClientState;
  gc->dispatch.slots[GL_SLOT_DisableClientState] = (GlDispatchProc)recordDisableClientState;
  glEnable(GL_NORMAL_ARRAY);
  EXPECT_EQ(g_clientCap, (GLenum)GL_NORMAL_ARRAY);
  EXPECT_TRUE(g_clientOn);
  // A different array from the enable above, so that a value left over from that call cannot pass
  // for this one.
  glDisable(GL_EDGE_FLAG_ARRAY);
  EXPECT_EQ(g_clientCap, (GLenum)GL_EDGE_FLAG_ARRAY);
  EXPECT_FALSE(g_clientOn);
  // The recorders stand in for the functions that mark DIRTY_ARRAYS, so the mask stays 0: glEnable
  // itself marks nothing for an array.
  EXPECT_EQ(gc->dirtyMask, 0u);
}

TEST_F(EnableTest, ClientStateSetsMaskFieldAndEnableBit) {
  const struct {
    GLenum array;
    // The six fields share out the 32 bits of the format mask without overlap. Enabling fills the
    // array's whole field with ones and disabling clears it.
    GLuint field, bit;
  } arrays[] = {
      {GL_VERTEX_ARRAY, 0x000000FF, ARRAY_VERTEX},         {GL_NORMAL_ARRAY, 0x00000F00, ARRAY_NORMAL},
      {GL_COLOR_ARRAY, 0x000FF000, ARRAY_COLOR},           {GL_INDEX_ARRAY, 0xF0000000, ARRAY_INDEX},
      {GL_TEXTURE_COORD_ARRAY, 0x07F00000, ARRAY_TEXCOORD}, {GL_EDGE_FLAG_ARRAY, 0x08000000, ARRAY_EDGEFLAG},
  };
  for (const auto &a : arrays) {
    SCOPED_TRACE(a.array);
    gc->arrays.enabledFormatMask = 0;
    gc->arrays.enabledArrays = 0;
    gc->dirtyMask = 0;
    glEnableClientState(a.array);
    EXPECT_EQ(gc->arrays.enabledFormatMask, a.field);
    EXPECT_EQ(gc->arrays.enabledArrays, a.bit);
    EXPECT_EQ(glIsEnabled(a.array), GL_TRUE);
    EXPECT_EQ(gc->dirtyMask, (GLuint)DIRTY_ARRAYS);
    glDisableClientState(a.array);
    EXPECT_EQ(gc->arrays.enabledFormatMask, 0u);
    EXPECT_EQ(gc->arrays.enabledArrays, 0u);
    EXPECT_EQ(glIsEnabled(a.array), GL_FALSE);
  }
  // A valid name for glEnable, but not a client array.
  glEnableClientState(GL_TEXTURE_2D);
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_ENUM);
  gc->beginMode = BEGIN_MODE_INSIDE;
  glDisableClientState(GL_VERTEX_ARRAY);
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_OPERATION);
}

TEST_F(EnableTest, CullParameterStoresPositionAndWhichWasGiven) {
  GLfloat eye[4] = {1, 2, 3, 4};
  glCullParameterfvEXT(GL_CULL_VERTEX_EYE_POSITION_EXT, eye);
  EXPECT_EQ(gc->transform.cullEyePosition[3], 4.0f);
  EXPECT_EQ(gc->transform.cullObjectPositionSet, 0);
  // The double form stores into the same kind of float state; this position alone raises the flag
  // that says an object position was given.
  GLdouble object[4] = {5, 6, 7, 8};
  glCullParameterdvEXT(GL_CULL_VERTEX_OBJECT_POSITION_EXT, object);
  EXPECT_EQ(gc->transform.cullObjectPosition[0], 5.0f);
  EXPECT_EQ(gc->transform.cullObjectPositionSet, 1);
  EXPECT_EQ(gc->dirtyMask, (GLuint)DIRTY_GENERAL);
  gc->beginMode = BEGIN_MODE_INSIDE;
  glCullParameterdvEXT(0x1234, object);  // the name is checked before the begin mode
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_ENUM);
  // The float form tests in the opposite order, so the same bad name inside glBegin/glEnd gives
  // the other error.
  glCullParameterfvEXT(0x1234, eye);
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_OPERATION);
}

}  // namespace
