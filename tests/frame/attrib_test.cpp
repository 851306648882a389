// Attribute stacks: per mask bit, a pop restores exactly the groups (and enable bits) the bit
// names and nothing else; overflow, underflow and failed allocations leave the stack as it was.
#include <vector>

#include "state_fixture.h"

namespace {

// XOR with a nonzero constant changes every byte whatever it held, so a flipped region can't match
// its old contents by chance. A second flip would bring the old bytes back.
void flip(void *p, size_t n) {
  unsigned char *b = (unsigned char *)p;
  for (size_t i = 0; i < n; i++) b[i] ^= 0x5A;
}



// Every group the server stack can restore, plus the enable words other than enableFlags.
enum RegionId {
  R_CURRENT, R_POINT, R_LINE, R_POLYGON, R_STIPPLE, R_PIXEL, R_LIGHTING, R_LIGHTS, R_FOG, R_DEPTH,
  R_ACCUM, R_STENCIL, R_VIEWPORT, R_MATRIX_MODE, R_CLIP_PLANES, R_COLOR_BUFFER, R_HINT, R_SCISSOR,
  R_TEXGEN, R_TEX_BINDINGS, R_TEX_ENV, R_EVAL_GRID, R_LIST_BASE, R_UNIT_ENABLES, R_LIGHT_ENABLES, R_CLIP_ENABLES, R_MAP_ENABLES,
  R_COUNT
};

// A view of live context memory; it owns nothing and shows later changes to the state.
struct RegionRef {
  void *p;
  size_t n;
};

// Maps an id to the bytes that stand for that group. Lights, clip planes and texture environments
// live in arrays of the TestContext, not inside the GlContext, so they have regions of their own.
// An id outside the list gives an empty region.
RegionRef region(TestContext &t, int id) {
  GlContext *gc = t.gc;
  switch (id) {
    case R_CURRENT: return {&gc->current, sizeof gc->current};
    case R_POINT: return {&gc->pointState, sizeof gc->pointState};
    case R_LINE: return {&gc->lineState, sizeof gc->lineState};
    case R_POLYGON: return {&gc->polygonState, sizeof gc->polygonState};
    case R_STIPPLE: return {gc->polygonStipple, sizeof gc->polygonStipple};
    case R_PIXEL: return {&gc->pixel.transfer, sizeof gc->pixel.transfer};
    case R_LIGHTING: return {&gc->lightingState, sizeof gc->lightingState};
    case R_LIGHTS: return {t.lights, sizeof t.lights};
    case R_FOG: return {&gc->fogState, sizeof gc->fogState};
    case R_DEPTH: return {&gc->depthState, sizeof gc->depthState};
    case R_ACCUM: return {&gc->accumState, sizeof gc->accumState};
    case R_STENCIL: return {&gc->stencilState, sizeof gc->stencilState};
    case R_VIEWPORT: return {&gc->transform.viewport, sizeof gc->transform.viewport};
    case R_MATRIX_MODE: return {&gc->transform.matrixMode, sizeof gc->transform.matrixMode};
    case R_CLIP_PLANES: return {t.planes, sizeof t.planes};
    case R_COLOR_BUFFER: return {&gc->colorBufferState, sizeof gc->colorBufferState};
    case R_HINT: return {&gc->hintState, sizeof gc->hintState};
    case R_SCISSOR: return {gc->transform.scissorBox, sizeof gc->transform.scissorBox};
    case R_TEXGEN: return {gc->texture.units[1].texGen, sizeof gc->texture.units[1].texGen};
    // Eight words from wrapS onwards: the parameters mirrored from the bound object, without the
    // binding's name.
    case R_TEX_BINDINGS: return {&gc->texture.units[0].bindings[1].wrapS, 8 * sizeof(GLuint)};
    case R_TEX_ENV: return {t.envs, sizeof t.envs};
    case R_EVAL_GRID: return {&gc->eval.grid, sizeof gc->eval.grid};
    case R_LIST_BASE: return {&gc->listState.listBase, sizeof gc->listState.listBase};
    case R_UNIT_ENABLES: return {gc->enables.unitEnables, sizeof gc->enables.unitEnables};
    case R_LIGHT_ENABLES: return {&gc->enables.lightEnables, sizeof gc->enables.lightEnables};
    case R_CLIP_ENABLES: return {&gc->enables.clipPlaneEnables, sizeof gc->enables.clipPlaneEnables};
    // Covers map1Enables and the GLushort right after it, so this depends on the two being
    // adjacent in the struct.
    case R_MAP_ENABLES: return {&gc->enables.map1Enables, 2 * sizeof(GLushort)};
  }
  return {nullptr, 0};
}

// Indexed by RegionId, so the order here must follow the enum or a failure message will name the
// wrong group.
const char *const kRegionNames[R_COUNT] = {
    "current", "point", "line", "polygon", "stipple", "pixel", "lighting", "lights", "fog", "depth",
    "accum", "stencil", "viewport", "matrixMode", "clipPlanes", "colorBuffer", "hint", "scissor",
    "texGen", "texBindings", "texEnv", "evalGrid", "listBase", "unitEnables", "lightEnables", "clipEnables", "mapEnables"};

// Used both to toggle the flags in changeEverything and as the set GL_ENABLE_BIT must restore, so
// the two agree on which bits are tested.
const GLuint kAllEnableFlags = 0x13FFFFF;

// Changes every region and every enable bit; pointers that the groups own stay valid.
void changeEverything(TestContext &t) {
  GlContext *gc = t.gc;
  for (int id = 0; id < R_COUNT; id++) {
    if (id == R_TEX_BINDINGS) continue;  // the name must stay the bound one
    RegionRef r = region(t, id);
    flip(r.p, r.n);
  }
  // The same bytes that region() reports for R_TEX_BINDINGS, so this region also differs from its
  // pushed state.
  flip(&gc->texture.units[0].bindings[1].wrapS, 8 * sizeof(GLuint));
  // This and the next two flips reach state outside the regions. The snapshots don't hold it, so
  // the tests don't compare it.
  flip(&gc->transform.depthNear, sizeof(GLdouble));
  flip(&gc->transform.viewportXform, sizeof gc->transform.viewportXform);
  flip(&gc->pixel.readBuffer, 2 * sizeof(GLenum));
  // Flipping all of lightingState also scrambled this pointer. It must point at the lights again
  // before a pop follows it to write them back.
  gc->lightingState.lightSources = t.lights;
  // The flip of current scrambled this pointer in the same way.
  gc->current.rasterPos.color = gc->current.rasterPos.frontColor;
  // Toggling, rather than setting or clearing, makes each tested bit differ from its pushed value,
  // so a wrongly restored bit shows whichever way it started.
  gc->enables.enableFlags ^= kAllEnableFlags;
}

// What one push mask is expected to bring back. A region missing from the list is expected to keep
// its changed bytes, so the list must be complete as well as correct.
struct BitCase {
  GLbitfield bit;
  std::vector<int> regions;
  GLuint enableFlags;  // enableFlags bits the pop restores
};

// The stipple enable belongs to two mask bits: GL_POLYGON_BIT restores it with this set, and
// GL_POLYGON_STIPPLE_BIT restores it with the pattern.
const GLuint kPolygonEnables = ENABLE_POLYGON_SMOOTH | ENABLE_CULL_FACE | ENABLE_POLYGON_STIPPLE |
                               ENABLE_POLYGON_OFFSET_POINT | ENABLE_POLYGON_OFFSET_LINE |
                               ENABLE_POLYGON_OFFSET_FILL;
const GLuint kColorBufferEnables =
    ENABLE_ALPHA_TEST | ENABLE_BLEND | ENABLE_INDEX_LOGIC_OP | ENABLE_DITHER | ENABLE_COLOR_LOGIC_OP;

// Some state is listed under several bits: the light enables come back with both GL_LIGHTING_BIT
// and GL_ENABLE_BIT. The texture row has no enableFlags because its enables sit in unitEnables, a
// region of its own. The last row joins two bits to show that their effects add up.
const BitCase kBitCases[] = {
    {GL_CURRENT_BIT, {R_CURRENT}, 0},
    {GL_POINT_BIT, {R_POINT}, ENABLE_POINT_SMOOTH},
    {GL_LINE_BIT, {R_LINE}, ENABLE_LINE_STIPPLE | ENABLE_LINE_SMOOTH},
    {GL_POLYGON_BIT, {R_POLYGON}, kPolygonEnables},
    {GL_POLYGON_STIPPLE_BIT, {R_STIPPLE}, ENABLE_POLYGON_STIPPLE},
    {GL_PIXEL_MODE_BIT, {R_PIXEL}, 0},
    {GL_LIGHTING_BIT, {R_LIGHTING, R_LIGHTS, R_LIGHT_ENABLES}, ENABLE_LIGHTING | ENABLE_COLOR_MATERIAL},
    {GL_FOG_BIT, {R_FOG}, ENABLE_FOG},
    {GL_DEPTH_BUFFER_BIT, {R_DEPTH}, ENABLE_DEPTH_TEST},
    {GL_ACCUM_BUFFER_BIT, {R_ACCUM}, 0},
    {GL_STENCIL_BUFFER_BIT, {R_STENCIL}, ENABLE_STENCIL_TEST},
    {GL_VIEWPORT_BIT, {R_VIEWPORT}, 0},
    {GL_TRANSFORM_BIT, {R_MATRIX_MODE, R_CLIP_PLANES, R_CLIP_ENABLES}, ENABLE_NORMALIZE},
    {GL_ENABLE_BIT, {R_UNIT_ENABLES, R_LIGHT_ENABLES, R_CLIP_ENABLES, R_MAP_ENABLES}, kAllEnableFlags},
    {GL_COLOR_BUFFER_BIT, {R_COLOR_BUFFER}, kColorBufferEnables},
    {GL_HINT_BIT, {R_HINT}, 0},
    {GL_EVAL_BIT, {R_EVAL_GRID, R_MAP_ENABLES}, ENABLE_AUTO_NORMAL},
    {GL_LIST_BIT, {R_LIST_BASE}, 0},
    {GL_TEXTURE_BIT, {R_TEXGEN, R_TEX_BINDINGS, R_TEX_ENV, R_UNIT_ENABLES}, 0},
    {GL_SCISSOR_BIT, {R_SCISSOR}, ENABLE_SCISSOR_TEST},
    {GL_FOG_BIT | GL_SCISSOR_BIT, {R_FOG, R_SCISSOR}, ENABLE_FOG | ENABLE_SCISSOR_TEST},
};

using Snapshot = std::vector<std::vector<unsigned char>>;

// Copies the raw bytes of each region, indexed by RegionId, so groups of different types compare
// with a plain vector comparison. Pointers inside a group are compared by address, not by what
// they point to.
Snapshot snapshot(TestContext &t) {
  Snapshot s(R_COUNT);
  for (int id = 0; id < R_COUNT; id++) {
    RegionRef r = region(t, id);
    s[id].assign((unsigned char *)r.p, (unsigned char *)r.p + r.n);
  }
  return s;
}

class AttribTest : public StateTest {
 protected:
  // A member of the fixture, so it outlives the contexts that hold a pointer to it, including
  // those rebuilt inside a test's loop.
  TextureObject boundTexture{};

  // Binds a texture by hand: the unit's binding points at the object, and the mirror in the
  // texture state carries the same name.
  void bindTexture() {
    boundTexture.name = 5;
    boundTexture.wrapS = GL_REPEAT;
    gc->textureUnits.bound[0][TEXTURE_TARGET_2D] = &boundTexture;
    gc->texture.units[0].bindings[TEXTURE_TARGET_2D].name = 5;
  }
};

TEST_F(AttribTest, PopRestoresExactlyTheGroupsOfTheMask) {
  for (const BitCase &c : kBitCases) {
    SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << c.bit);
    // The framework sets the fixture up once per test, so the loop rebuilds the context itself.
    // Without this, flipped state from one mask would leak into the next.
    TearDown();
    SetUp();
    bindTexture();
    gc->transform.viewport[2] = 64;
    glPushAttrib(c.bit);  // refreshes the texture parameter mirrors from the bound objects
    // Taken after the push because the push itself may update the texture mirrors; a snapshot from
    // before it could differ from what was saved.
    Snapshot pushed = snapshot(ctx);
    GLuint pushedFlags = gc->enables.enableFlags;
    changeEverything(ctx);
    Snapshot changed = snapshot(ctx);
    GLuint changedFlags = gc->enables.enableFlags;
    // Cleared so that the DIRTY_GENERAL bit checked below can only come from the pop.
    gc->dirtyMask = 0;
    glPopAttrib();
    EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
    Snapshot after = snapshot(ctx);
    for (int id = 0; id < R_COUNT; id++) {
      bool restored = false;
      for (int r : c.regions) restored |= r == id;
      // Checks both directions: a group the mask names must match its pushed bytes, and any other
      // must still hold its changed bytes. A pop that restored too much fails just like one that
      // restored too little.
      EXPECT_TRUE(after[id] == (restored ? pushed[id] : changed[id])) << kRegionNames[id] << (restored ? " not restored" : " restored");
    }
    // With GL_FOG_BIT, for example, ENABLE_FOG comes from the pushed flags and the remaining bits
    // stay toggled.
    EXPECT_EQ(gc->enables.enableFlags, (pushedFlags & c.enableFlags) | (changedFlags & ~c.enableFlags));
    EXPECT_EQ(gc->beginMode, BEGIN_MODE_NEEDS_VALIDATION);
    EXPECT_TRUE(gc->dirtyMask & DIRTY_GENERAL);
    EXPECT_EQ(gc->attribStacks.attribStackTop, gc->attribStacks.attribStack);
  }
}

// With every bit in the mask there is nothing left to keep, so the whole snapshot and all the
// enable flags must return to their pushed values.
TEST_F(AttribTest, AllAttribBitsRestoresEveryGroup) {
  bindTexture();
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  Snapshot pushed = snapshot(ctx);
  GLuint pushedFlags = gc->enables.enableFlags;
  changeEverything(ctx);
  glPopAttrib();
  EXPECT_TRUE(snapshot(ctx) == pushed);
  EXPECT_EQ(gc->enables.enableFlags, pushedFlags);
}

// The restore runs the recomputations its groups need.
TEST_F(AttribTest, PopRecomputesWhatTheGroupsFeed) {
  glPushAttrib(GL_SCISSOR_BIT | GL_VIEWPORT_BIT | GL_POLYGON_STIPPLE_BIT);
  gc->polygonStipple[0] = 0x12;
  glPopAttrib();
  // The clip box is computed once although both the scissor and the viewport groups were restored.
  EXPECT_EQ(g_calls.computeClipBox, 1);
  EXPECT_EQ(g_calls.resizeBuffers, 1);
  EXPECT_EQ(g_calls.resizeAndViewport, 1);
  EXPECT_EQ(g_calls.convertStipple, 1);
  // The converted pattern matches the pushed bytes, not the 0x12 written since, so the conversion
  // has to run after the restore.
  EXPECT_EQ(gc->span.stipple[0], 0xFFFFFFFFu);
  // An exact match, so a pop that marks unrelated state dirty fails too.
  EXPECT_EQ(gc->dirtyMask, (GLuint)(DIRTY_SCISSOR | DIRTY_POLYGON | DIRTY_GENERAL));
}

TEST_F(AttribTest, TextureParametersGoBackIntoTheBoundObject) {
  bindTexture();
  glPushAttrib(GL_TEXTURE_BIT);
  // The parameter is changed in both the object and its mirror, so the pop has to write the saved
  // value to both.
  boundTexture.wrapS = GL_CLAMP;  // as glTexParameter would
  gc->texture.units[0].bindings[TEXTURE_TARGET_2D].wrapS = GL_CLAMP;
  glPopAttrib();
  EXPECT_EQ(boundTexture.wrapS, (GLenum)GL_REPEAT);
  EXPECT_EQ(gc->texture.units[0].bindings[TEXTURE_TARGET_2D].wrapS, (GLenum)GL_REPEAT);
  // The direct writes above don't touch this field, so its value comes from the stack commands.
  EXPECT_EQ(boundTexture.changed, 1);
}

// The stack holds 16 entries. The 17th push must record an error without saving anything or moving
// the top, so the 16 pops that follow still pair with the 16 good pushes.
TEST_F(AttribTest, ServerStackOverflowAndUnderflow) {
  for (int i = 0; i < 16; i++) glPushAttrib(GL_FOG_BIT);
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  gc->fogState.density = 9.0f;
  glPushAttrib(GL_FOG_BIT | GL_LIGHTING_BIT);
  EXPECT_EQ(takeError(), (GLenum)GL_STACK_OVERFLOW);
  // A full stack's top is one past the last entry, so writing through it would leave the array.
  EXPECT_EQ(gc->attribStacks.attribStackTop, gc->attribStacks.attribStack + 16);
  for (int i = 0; i < 16; i++) glPopAttrib();
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  // The 9.0 was set after the last successful push, so the pops bring back the initial density.
  EXPECT_EQ(gc->fogState.density, 1.0f);
  // Puts both fields in a settled state first, so the checks below prove that an underflowing pop
  // neither marks anything dirty nor asks for validation.
  gc->dirtyMask = 0;
  gc->beginMode = BEGIN_MODE_OUTSIDE;
  glPopAttrib();
  EXPECT_EQ(takeError(), (GLenum)GL_STACK_UNDERFLOW);
  EXPECT_EQ(gc->dirtyMask, 0u);
  EXPECT_EQ(gc->beginMode, BEGIN_MODE_OUTSIDE);
}

// The begin check has to come before any allocation or stack movement: both tops stay at the base
// and no block is left live.
TEST_F(AttribTest, StackCommandsInsideBeginReportInvalidOperation) {
  gc->beginMode = BEGIN_MODE_INSIDE;
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_OPERATION);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_OPERATION);
  EXPECT_EQ(gc->attribStacks.attribStackTop, gc->attribStacks.attribStack);
  EXPECT_EQ(gc->attribStacks.clientAttribStackTop, gc->attribStacks.clientAttribStack);
  EXPECT_TRUE(g_alloc.live.empty());
}

// A push whose entry or copies cannot be allocated records GL_OUT_OF_MEMORY and pushes nothing;
// the stack keeps working afterwards.
TEST_F(AttribTest, FailedPushAllocationPushesNothing) {
  // failAfter is the number of allocations that succeed before one fails. With 4, the entry, the
  // lights, the clip planes and the first unit's environments are allocated, and the second unit's
  // are refused. The push must then give back the copies it already made.
  const struct {
    int failAfter;
    GLbitfield mask;
  } cases[] = {
      {0, GL_FOG_BIT},                                             // the entry itself
      {1, GL_LIGHTING_BIT | GL_TRANSFORM_BIT | GL_TEXTURE_BIT},    // the light copy
      {2, GL_LIGHTING_BIT | GL_TRANSFORM_BIT | GL_TEXTURE_BIT},    // the clip-plane copy
      {4, GL_LIGHTING_BIT | GL_TRANSFORM_BIT | GL_TEXTURE_BIT},    // the second unit's environments
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.failAfter);
    TearDown();
    SetUp();
    g_alloc.failAfter = c.failAfter;
    gc->fogState.density = 2.0f;
    glPushAttrib(c.mask);
    EXPECT_EQ(takeError(), (GLenum)GL_OUT_OF_MEMORY);
    EXPECT_EQ(gc->attribStacks.attribStackTop, gc->attribStacks.attribStack);
    EXPECT_LE(g_alloc.live.size(), 1u);  // at most the reusable entry
    g_alloc.failAfter = -1;
    // An underflow here shows that the failed push left no entry behind.
    glPopAttrib();
    EXPECT_EQ(takeError(), (GLenum)GL_STACK_UNDERFLOW);
    // Fog is added so that the density is saved whichever mask the row uses. The value expected
    // back is the 2.0 set before the failed push, which shows that push didn't disturb live state
    // either.
    glPushAttrib(c.mask | GL_FOG_BIT);
    gc->fogState.density = 3.0f;
    glPopAttrib();
    EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(gc->fogState.density, 2.0f);
  }
}

// Pops free the copies and null them, so freeing the stack later frees each block once.
TEST_F(AttribTest, PoppedCopiesAreFreedOnce) {
  glPushAttrib(GL_LIGHTING_BIT | GL_TRANSFORM_BIT | GL_TEXTURE_BIT);
  glPushAttrib(GL_LIGHTING_BIT);
  // Two entries, four copies for the first push (lights, clip planes and the environments of two
  // texture units), and one light copy for the second.
  EXPECT_EQ(g_alloc.live.size(), 2u + 4u + 1u);
  glPopAttrib();
  glPopAttrib();
  EXPECT_EQ(g_alloc.live.size(), 2u);  // the two entries, kept for reuse
  EXPECT_EQ(ctx.slots[0]->lights, nullptr);
  EXPECT_EQ(ctx.slots[0]->clipPlanes, nullptr);
  EXPECT_EQ(ctx.slots[0]->texture[1].env, nullptr);
  // The entries still exist in their slots, so a copy pointer left over from a pop would be freed
  // again here.
  __glFreeAttribStack(gc);
  EXPECT_TRUE(g_alloc.live.empty());
  EXPECT_EQ(g_alloc.doubleFrees, 0);
}

// Frees the stack with an entry still on it. Its light and clip-plane copies must go along with
// the entry, and the slot is nulled so that nothing later uses the freed block.
TEST_F(AttribTest, FreeingTheStackFreesCopiesOfEntriesStillPushed) {
  glPushAttrib(GL_LIGHTING_BIT | GL_TRANSFORM_BIT);
  __glFreeAttribStack(gc);
  EXPECT_TRUE(g_alloc.live.empty());
  EXPECT_EQ(ctx.slots[0], nullptr);
}

TEST_F(AttribTest, ClientStackRestoresPixelStoreModes) {
  gc->pixel.unpackModes.alignment = 8;
  gc->pixel.packModes.rowLength = 3;
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  gc->pixel.unpackModes.alignment = 1;
  gc->pixel.packModes.rowLength = 0;
  gc->dirtyMask = 0;
  glPopClientAttrib();
  EXPECT_EQ(gc->pixel.unpackModes.alignment, 8);
  EXPECT_EQ(gc->pixel.packModes.rowLength, 3);
  EXPECT_EQ(gc->dirtyMask, (GLuint)DIRTY_GENERAL);
  // The popped entry stays allocated in its slot for reuse, with its mask cleared.
  EXPECT_EQ(ctx.clientSlots[0]->mask, 0u);

  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  gc->pixel.unpackModes.alignment = 2;
  glPopClientAttrib();
  EXPECT_EQ(gc->pixel.unpackModes.alignment, 2);  // not named by the mask
}

// These two differ in address alone; the test compares the pointers to see which one is installed.
void fetchA(GlContext *, const void *, GlVertex *) {}
void fetchB(GlContext *, const void *, GlVertex *) {}

TEST_F(AttribTest, ClientStackRestoresArraysButNotTheirFetchProcedures) {
  static const GLfloat data[4] = {};
  glEnableClientState(GL_VERTEX_ARRAY);
  gc->arrays.vertexArray.pointer = data;
  gc->arrays.vertexArray.fetchProc = fetchA;
  gc->arrays.normalArray.size = 3;
  gc->arrays.edgeFlagArray.type = GL_UNSIGNED_BYTE;
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glDisableClientState(GL_VERTEX_ARRAY);
  gc->arrays.vertexArray.pointer = nullptr;
  gc->arrays.vertexArray.fetchProc = fetchB;
  // The saved entry is altered behind the stack's back. Since the live values must still be 3 and
  // GL_UNSIGNED_BYTE after the pop, the pop must not copy these two fields from the entry.
  ctx.clientSlots[0]->arrays.normalArray.size = 4;  // a size the normal array never has
  ctx.clientSlots[0]->arrays.edgeFlagArray.type = GL_FLOAT;
  gc->dirtyMask = 0;
  glPopClientAttrib();
  EXPECT_EQ(glIsEnabled(GL_VERTEX_ARRAY), GL_TRUE);
  EXPECT_EQ(gc->arrays.enabledArrays, (GLuint)ARRAY_VERTEX);
  EXPECT_EQ(gc->arrays.vertexArray.pointer, data);
  // The procedure in place before the pop stays, although the pointer beside it is restored.
  EXPECT_EQ(gc->arrays.vertexArray.fetchProc, fetchB);
  EXPECT_EQ(gc->arrays.normalArray.size, 3);
  EXPECT_EQ(gc->arrays.edgeFlagArray.type, (GLenum)GL_UNSIGNED_BYTE);
  EXPECT_EQ(gc->dirtyMask, (GLuint)DIRTY_GENERAL);  // the general pass repicks the array path
}

TEST_F(AttribTest, ClientStackOverflowUnderflowAndFailedAllocation) {
  // The failure comes first so that the 16 pushes after it prove it used up no slot.
  g_alloc.failAfter = 0;
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  EXPECT_EQ(takeError(), (GLenum)GL_OUT_OF_MEMORY);
  EXPECT_EQ(gc->attribStacks.clientAttribStackTop, gc->attribStacks.clientAttribStack);
  g_alloc.failAfter = -1;
  for (int i = 0; i < 16; i++) glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  EXPECT_EQ(takeError(), (GLenum)GL_STACK_OVERFLOW);
  for (int i = 0; i < 16; i++) glPopClientAttrib();
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  glPopClientAttrib();
  EXPECT_EQ(takeError(), (GLenum)GL_STACK_UNDERFLOW);
}

// copyContext reads the other context's live groups; it frees nothing and leaves the stipple
// conversion and the clip box to validation.
TEST_F(AttribTest, CopyContextTakesTheMaskedGroupsFromTheSource) {
  // A second complete context serves as the source. It is initialised and freed here because the
  // fixture manages just its own.
  TestContext other;
  initTestContext(&other, true);
  GlContext *src = other.gc;
  src->fogState.density = 4.0f;
  src->lightingState.lightSources[3].spotExponent = 7.0f;
  src->lightingState.shadeModel = GL_FLAT;
  // Differs from the destination's value on purpose: this field is not copied even though
  // GL_LIGHTING_BIT is in the mask.
  src->lightingState.ciColorMaterialFace = GL_BACK;
  src->depthState.func = GL_NEVER;
  src->polygonStipple[0] = 0;
  src->enables.enableFlags |= ENABLE_FOG | ENABLE_DEPTH_TEST;
  __glCopyContextAttribs(gc, src, GL_FOG_BIT | GL_LIGHTING_BIT | GL_POLYGON_STIPPLE_BIT | GL_SCISSOR_BIT);
  EXPECT_EQ(gc->fogState.density, 4.0f);
  EXPECT_EQ(ctx.lights[3].spotExponent, 7.0f);
  // The light values are copied into the destination's own array. Taking over the source's pointer
  // would leave it dangling once the other context is freed.
  EXPECT_EQ(gc->lightingState.lightSources, ctx.lights);
  EXPECT_EQ(gc->lightingState.shadeModel, (GLenum)GL_FLAT);
  EXPECT_EQ(gc->lightingState.ciColorMaterialFace, (GLenum)GL_FRONT_AND_BACK);
  // GL_DEPTH_BUFFER_BIT is not in the mask, so neither the depth function nor, below, its enable
  // bit may cross over.
  EXPECT_EQ(gc->depthState.func, (GLenum)GL_LESS);
  EXPECT_TRUE(gc->enables.enableFlags & ENABLE_FOG);
  EXPECT_FALSE(gc->enables.enableFlags & ENABLE_DEPTH_TEST);
  EXPECT_EQ(gc->polygonStipple[0], 0);
  EXPECT_EQ(g_calls.convertStipple, 0);
  EXPECT_EQ(g_calls.computeClipBox, 0);
  // The conversion and the clip box were not computed here, so the dirty bits must carry that work
  // to the next validation. Missing one would leave derived state stale.
  EXPECT_EQ(gc->dirtyMask, (GLuint)(DIRTY_GENERAL | DIRTY_LIGHTING | DIRTY_POLYGON | DIRTY_STIPPLE | DIRTY_SCISSOR));
  EXPECT_EQ(gc->beginMode, BEGIN_MODE_NEEDS_VALIDATION);
  freeTestContext(&other);
}

}  // namespace
