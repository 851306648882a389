// State validation: the derived words and which pickers a batch of state changes runs.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/glapi.h"
#include "frame/pick.h"
#include "hw/drawable.h"
#include "validate_fixture.h"

namespace validatetest {
namespace {

// What the fixture's defaults give: an RGBA visual, GL_SMOOTH shading, and dithering enabled with
// two bytes per pixel. Cases add bits to it, or spell out the whole word when a base bit has to
// go.
const RasterModeFlags kBase = MODE_RGBA | MODE_SMOOTH | MODE_SMOOTH_COLOR | MODE_DITHER;

// Each case changes a fresh context and compares the whole word, so a stray extra bit fails as
// surely as a missing one. The function is called directly, with no dirty bits or pickers
// involved.
TEST_F(ValidateTest, RasterModeFollowsTheState) {
  // Declared outside the table because two cases capture it by reference and leave its address in
  // the context. It must outlive every call in the loop.
  DrawableBufferSet set{};
  struct Case {
    const char *name;
    std::function<void(ValidateTest &)> change;
    RasterModeFlags expected;
  } cases[] = {
      {"defaults", [](ValidateTest &) {}, kBase},
      {"flat shading", [](ValidateTest &t) { t.gc->lightingState.shadeModel = GL_FLAT; },
       MODE_RGBA | MODE_DITHER},
      {"blend", [](ValidateTest &t) { t.enable(ENABLE_BLEND); }, kBase | MODE_BLEND},
      {"blend with colour logic op",
       [](ValidateTest &t) { t.enable(ENABLE_BLEND | ENABLE_COLOR_LOGIC_OP); }, kBase | MODE_LOGICOP},
      {"index logic op on an RGBA visual", [](ValidateTest &t) { t.enable(ENABLE_INDEX_LOGIC_OP); },
       kBase},
      {"depth test", [](ValidateTest &t) { t.enable(ENABLE_DEPTH_TEST); },
       kBase | MODE_DEPTH | MODE_ZBUFFER},
      {"depth test without depth bits, offset fill on",
       [](ValidateTest &t) {
         // The enable and a nonzero factor are both present, yet neither the depth bits nor the
         // offset bits may appear: without a depth buffer there is nothing to offset.
         t.gc->visual.haveDepth = 0;
         t.gc->polygonState.offsetFactor = 1.0f;
         t.enable(ENABLE_DEPTH_TEST | ENABLE_POLYGON_OFFSET_FILL | ENABLE_POLYGON_OFFSET_LINE);
       },
       kBase},
      {"offset fill and point with a nonzero unit",
       [](ValidateTest &t) {
         // The factor stays 0, so a nonzero unit is enough by itself. Line offset is not enabled
         // and its bit stays out of the expected word.
         t.gc->polygonState.offsetUnits = 2.0f;
         t.enable(ENABLE_DEPTH_TEST | ENABLE_POLYGON_OFFSET_FILL | ENABLE_POLYGON_OFFSET_POINT);
       },
       kBase | MODE_DEPTH | MODE_ZBUFFER | MODE_OFFSET_FILL | MODE_OFFSET_POINT},
      {"negative zero offsets count as zero",
       [](ValidateTest &t) {
         // Negative zero has its sign bit set, so a test of the raw bits would take it for a
         // nonzero offset. As a float it equals 0, and no offset bit is expected.
         t.gc->polygonState.offsetFactor = -0.0f;
         t.gc->polygonState.offsetUnits = -0.0f;
         t.enable(ENABLE_DEPTH_TEST | ENABLE_POLYGON_OFFSET_FILL);
       },
       kBase | MODE_DEPTH | MODE_ZBUFFER},
      {"stencil test", [](ValidateTest &t) { t.enable(ENABLE_STENCIL_TEST); }, kBase | MODE_STENCIL},
      {"stencil test without stencil bits",
       [](ValidateTest &t) {
         // stencilBits stays at 8, so the case shows that haveStencil decides.
         t.gc->visual.haveStencil = 0;
         t.enable(ENABLE_STENCIL_TEST);
       },
       kBase},
      {"dither on a 32-bit buffer", [](ValidateTest &t) { t.gc->buffers.frontBuffer.bytesPerPixel = 4; },
       MODE_RGBA | MODE_SMOOTH | MODE_SMOOTH_COLOR},
      {"alpha write mask off without alpha bits",
       [](ValidateTest &t) { t.gc->colorBufferState.colorWriteMask[3] = 0; }, kBase},
      {"alpha write mask off with alpha bits",
       [](ValidateTest &t) {
         // The case before has the same write mask but alphaBits 0 from the zeroed visual. A
         // masked channel counts when the buffer stores it.
         t.gc->visual.alphaBits = 8;
         t.gc->colorBufferState.colorWriteMask[3] = 0;
       },
       kBase | MODE_MASKED},
      {"green write mask off", [](ValidateTest &t) { t.gc->colorBufferState.colorWriteMask[1] = 0; },
       kBase | MODE_MASKED},
      {"alpha test, stipple, line stipple, cull, fog",
       [](ValidateTest &t) {
         // Five enables, five separate bits, set together to show that none of them suppresses
         // another.
         t.enable(ENABLE_ALPHA_TEST | ENABLE_POLYGON_STIPPLE | ENABLE_LINE_STIPPLE | ENABLE_CULL_FACE |
                  ENABLE_FOG);
       },
       kBase | MODE_ALPHATEST | MODE_STIPPLE | MODE_LINE_STIPPLE | MODE_CULL | MODE_FOG},
      {"two-sided lighting",
       [](ValidateTest &t) {
         // Both settings are needed for MODE_TWOSIDED. The next case sets the light model alone
         // and gets the plain base word.
         t.enable(ENABLE_LIGHTING);
         t.gc->lightingState.lightModel.twoSide = GL_TRUE;
       },
       kBase | MODE_TWOSIDED},
      {"two-sided light model without lighting",
       [](ValidateTest &t) { t.gc->lightingState.lightModel.twoSide = GL_TRUE; }, kBase},
      {"colour index: blend and alpha test do not apply, index logic op does",
       [](ValidateTest &t) {
         // The expected word is written out because MODE_RGBA has to be absent. The smooth and
         // dither bits do not depend on the colour mode and remain.
         t.gc->visual.rgbaMode = 0;
         t.enable(ENABLE_BLEND | ENABLE_ALPHA_TEST | ENABLE_INDEX_LOGIC_OP);
       },
       MODE_SMOOTH | MODE_SMOOTH_COLOR | MODE_DITHER | MODE_LOGICOP},
      {"colour index: partial index write mask",
       [](ValidateTest &t) {
         t.gc->visual.rgbaMode = 0;
         // The visual has 16 index bits, so 0xFFFF writes all of them. With 0x00FF the upper eight
         // are protected, which counts as masked.
         t.gc->colorBufferState.indexWriteMask = 0x00FF;
       },
       MODE_SMOOTH | MODE_SMOOTH_COLOR | MODE_DITHER | MODE_MASKED},
      {"front drawing on a partly covered window",
       [&set](ValidateTest &t) {
         // The clip bit needs both a covered window and front drawing. The next case keeps the
         // covered window but leaves the draw buffer at GL_BACK, and the bit disappears.
         set.windowClip = 1;
         t.gc->bufferSet = &set;
         t.gc->colorBufferState.drawBuffer = GL_FRONT;
       },
       kBase | MODE_WINDOW_CLIP},
      {"back drawing on a partly covered window",
       [&set](ValidateTest &t) {
         set.windowClip = 1;
         t.gc->bufferSet = &set;
       },
       kBase},
  };
  for (const Case &c : cases) {
    reset();
    // The set lives outside the context, so reset() does not clear windowClip from an earlier
    // case.
    set = DrawableBufferSet{};
    c.change(*this);
    EXPECT_EQ(__glComputeRasterMode(gc), c.expected) << c.name;
  }
}

// The front and back masks contain the vertex mask in each case and add what colouring that face
// needs. The finish mask is 0 for the flat cases without the vertex cache. In the smooth cases it
// is the union of front and back.
TEST_F(ValidateTest, NeedMasksFollowTheState) {
  struct Case {
    const char *name;
    std::function<void(ValidateTest &)> change;
    GLuint vertex, front, back, finish;
  } cases[] = {
      {"flat, nothing needed", [](ValidateTest &t) { t.gc->lightingState.shadeModel = GL_FLAT; }, 0,
       0, 0, 0},
      {"smooth colour", [](ValidateTest &) {}, 0, VTX_FRONT_COLOR, VTX_FRONT_COLOR, VTX_FRONT_COLOR},
      {"texture with sphere-map S and eye-linear T",
       [](ValidateTest &t) {
         // Flat shading keeps colour out of the masks, so what remains comes from texturing. A
         // sphere map is computed from the eye-space normal and position, and eye-linear
         // generation from the position.
         t.gc->lightingState.shadeModel = GL_FLAT;
         t.gc->span.rasterMode |= MODE_TEXTURE;
         t.gc->enables.unitEnables[0] = UNIT_TEXGEN_S | UNIT_TEXGEN_T;
         t.gc->texture.units[0].texGen[0].mode = GL_SPHERE_MAP;
         t.gc->texture.units[0].texGen[1].mode = GL_EYE_LINEAR;
       },
       VTX_TEXTURE | VTX_EYE_NORMAL | VTX_EYE, VTX_TEXTURE | VTX_EYE_NORMAL | VTX_EYE,
       VTX_TEXTURE | VTX_EYE_NORMAL | VTX_EYE, 0},
      {"texture generation without texturing",
       [](ValidateTest &t) {
         // MODE_TEXTURE is not set here, so the enabled S generation must not ask for eye
         // coordinates.
         t.gc->lightingState.shadeModel = GL_FLAT;
         t.gc->enables.unitEnables[0] = UNIT_TEXGEN_S;
         t.gc->texture.units[0].texGen[0].mode = GL_EYE_LINEAR;
       },
       0, 0, 0, 0},
      {"vertex fog", [](ValidateTest &t) { t.enable(ENABLE_FOG); }, VTX_EYE | VTX_FOG,
       VTX_EYE | VTX_FOG | VTX_FRONT_COLOR, VTX_EYE | VTX_FOG | VTX_FRONT_COLOR,
       VTX_EYE | VTX_FOG | VTX_FRONT_COLOR},
      {"per-pixel fog",
       [](ValidateTest &t) {
         // The GL_NICEST hint moves fog from vertices to pixels. VTX_FOG drops out, but VTX_EYE
         // stays because the fog distance still comes from the eye position.
         t.enable(ENABLE_FOG);
         t.gc->hintState.fog = GL_NICEST;
       },
       VTX_EYE, VTX_EYE | VTX_FRONT_COLOR, VTX_EYE | VTX_FRONT_COLOR, VTX_EYE | VTX_FRONT_COLOR},
      {"a user clip plane",
       [](ValidateTest &t) {
         t.gc->lightingState.shadeModel = GL_FLAT;
         // Bit 2 enables the third plane. User clip planes are kept in eye space, so one enabled
         // plane is enough to require eye coordinates for every vertex.
         t.gc->enables.clipPlaneEnables = 0x4;
       },
       VTX_EYE, VTX_EYE, VTX_EYE, 0},
      {"two-sided lighting with a local light",
       [](ValidateTest &t) {
         // Mask 0x2 enables light 1, whose w of 1 makes it local, so its direction depends on the
         // vertex position. Each face asks for its own colour, and the finish mask carries both.
         t.enable(ENABLE_LIGHTING);
         t.gc->lightingState.lightModel.twoSide = GL_TRUE;
         t.gc->enables.lightEnables = 0x2;
         t.gc->lightingState.lightSources[1].eyePosition[3] = 1.0f;
       },
       0, VTX_EYE_NORMAL | VTX_EYE | VTX_FRONT_COLOR, VTX_EYE_NORMAL | VTX_EYE | VTX_BACK_COLOR,
       VTX_EYE_NORMAL | VTX_EYE | VTX_FRONT_COLOR | VTX_BACK_COLOR},
      {"lighting: a disabled local light and a -0 w do not make eye coordinates",
       [](ValidateTest &t) {
         // Mask 0x1 enables light 0 alone. Its w of -0 compares equal to 0, so it is directional,
         // and light 2 is local but off. Normals are needed, eye coordinates are not.
         t.enable(ENABLE_LIGHTING);
         t.gc->enables.lightEnables = 0x1;
         t.gc->lightingState.lightSources[0].eyePosition[3] = -0.0f;
         t.gc->lightingState.lightSources[2].eyePosition[3] = 1.0f;
       },
       0, VTX_EYE_NORMAL | VTX_FRONT_COLOR, VTX_EYE_NORMAL | VTX_FRONT_COLOR,
       VTX_EYE_NORMAL | VTX_FRONT_COLOR},
      {"lighting with a local viewer",
       [](ValidateTest &t) {
         // No light is enabled, so VTX_EYE can come from the viewer flag alone: with a local
         // viewer the view direction varies with the vertex position.
         t.enable(ENABLE_LIGHTING);
         t.gc->lightingState.lightModel.localViewer = GL_TRUE;
       },
       0, VTX_EYE_NORMAL | VTX_EYE | VTX_FRONT_COLOR, VTX_EYE_NORMAL | VTX_EYE | VTX_FRONT_COLOR,
       VTX_EYE_NORMAL | VTX_EYE | VTX_FRONT_COLOR},
      {"flat with the vertex cache drops texture from the finish mask",
       [](ValidateTest &t) {
         // Lighting adds the normal and front colour to the face masks. The finish mask keeps
         // those two even under flat shading, while the texture bit stays in the other three.
         t.gc->lightingState.shadeModel = GL_FLAT;
         t.gc->vertexCache.enabled = 1;
         t.gc->span.rasterMode |= MODE_TEXTURE;
         t.enable(ENABLE_LIGHTING);
       },
       VTX_TEXTURE, VTX_TEXTURE | VTX_EYE_NORMAL | VTX_FRONT_COLOR,
       VTX_TEXTURE | VTX_EYE_NORMAL | VTX_FRONT_COLOR, VTX_EYE_NORMAL | VTX_FRONT_COLOR},
  };
  for (const Case &c : cases) {
    reset();
    c.change(*this);  // texturing is given as a raster-mode bit: no texture objects here
    // OR keeps a MODE_TEXTURE bit that a case put there, where an assignment would lose it. This
    // has to come before the need masks, which depend on the raster mode.
    gc->span.rasterMode |= __glComputeRasterMode(gc);
    __glComputeNeedMasks(gc);
    EXPECT_EQ(gc->vertices.vertexNeeds, c.vertex) << c.name;
    EXPECT_EQ(gc->vertices.frontNeeds, c.front) << c.name;
    EXPECT_EQ(gc->vertices.backNeeds, c.back) << c.name;
    EXPECT_EQ(gc->vertices.finishNeeds, c.finish) << c.name;
  }
}

// Every picker slot and buffer pick procedure records its name.
std::vector<std::string> &calls() {
  // One log shared by all recorders. It outlives a single test, so each test clears it just before
  // validating.
  static std::vector<std::string> log;
  return log;
}

// The macro turns the function's own name into the logged string, so the expected lists below read
// like the installed procedures.
#define RECORDER(name) \
  void name(GlContext *) { calls().push_back(#name); }
// The unnamed namespace keeps such short names local to this file.
RECORDER(buffer)
RECORDER(fragment)
RECORDER(matrix)
RECORDER(colorMaterial)
RECORDER(texture)
RECORDER(texGen)
RECORDER(blend)
RECORDER(fog)
RECORDER(clipInterp)
RECORDER(lineClip)
RECORDER(bitmap)
RECORDER(clipBox)
RECORDER(stipple)
RECORDER(vertex)
RECORDER(span)
RECORDER(triangle)
RECORDER(point)
RECORDER(line)
RECORDER(pixel)
RECORDER(array)
#undef RECORDER
GLint depth(GlContext *) {
  // Written by hand because this slot returns a GLint, which the macro's void functions do not.
  calls().push_back("depth");
  return 0;
}
// One procedure serves three buffers and tells them apart by address, so the log shows which
// buffer was picked and when.
void bufferPick(GlContext *gc, BufferObject *buf) {
  if (buf == &gc->buffers.frontBuffer) calls().push_back("frontPick");
  if (buf == &gc->buffers.backBuffer) calls().push_back("backPick");
  if (buf == &gc->buffers.stencilBuffer) calls().push_back("stencilPick");
}

// Fills the picker slots but leaves validate and validateState alone, so the real validation runs
// and its calls become visible.
void installRecorders(GlContext *gc) {
  GlProcs &p = gc->procs;
  p.pickBufferProcs = buffer;
  p.pickFragmentProcs = fragment;
  p.pickMatrixProcs = matrix;
  p.pickColorMaterialProcs = colorMaterial;
  p.pickTextureProcs = texture;
  p.pickTexGenProcs = texGen;
  p.pickBlendProcs = blend;
  p.pickFogProcs = fog;
  p.pickClipInterpProcs = clipInterp;
  p.pickLineClipProcs = lineClip;
  p.pickBitmapProcs = bitmap;
  p.computeClipBox = clipBox;
  p.convertStipple = stipple;
  p.pickDepthProcs = depth;
  p.pickVertexProcs = vertex;
  p.pickSpanProcs = span;
  p.pickTriangleProcs = triangle;
  p.pickPointProcs = point;
  p.pickLineProcs = line;
  p.pickPixelProcs = pixel;
  p.pickArrayProcs = array;
  gc->buffers.frontBuffer.pick = bufferPick;
  gc->buffers.backBuffer.pick = bufferPick;
  gc->buffers.stencilBuffer.pick = bufferPick;
}

using Calls = std::vector<std::string>;
// The calls that general, texture and lighting changes have in common, in the order they must
// happen: the buffers' own picks first, then the context-wide pickers. Stipple and depth are left
// out because they have dirty bits of their own.
const Calls kGeneralBlock = {"frontPick", "backPick",      "stencilPick", "buffer", "fragment",
                             "matrix",    "colorMaterial", "texture",     "texGen", "blend",
                             "fog",       "clipInterp",    "lineClip",    "bitmap", "clipBox"};

// Joins the lists in the order given and drops no duplicates, since the comparison is on the exact
// sequence.
Calls join(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Each case states the complete call sequence, so a picker that is missing, extra or out of order
// fails. With everything dirty, stipple and depth fall between the general block and the vertex
// picker. A scissor change calls no picker, yet its bit still has to be cleared.
TEST_F(ValidateTest, DirtyBitsSelectThePickersInOrder) {
  struct Case {
    GLuint dirty;
    Calls expected;
  } cases[] = {
      {DIRTY_GENERAL,
       join({kGeneralBlock, {"vertex", "span", "triangle", "point", "line", "pixel", "array"}})},
      {DIRTY_TEXTURE,
       join({kGeneralBlock, {"vertex", "span", "triangle", "point", "line", "pixel", "array"}})},
      {DIRTY_LIGHTING,
       join({kGeneralBlock, {"vertex", "span", "triangle", "point", "line", "pixel", "array"}})},
      {DIRTY_DEPTH, {"depth", "vertex", "span", "triangle", "point", "line"}},
      // The array validation reads the polygon modes and the culled face.
      {DIRTY_POLYGON, {"vertex", "span", "triangle", "array"}},
      {DIRTY_POINT, {"point"}},
      {DIRTY_LINE, {"line"}},
      {DIRTY_PIXEL, {"pixel"}},
      {DIRTY_STIPPLE, {"stipple"}},
      {DIRTY_SCISSOR, {}},
      {DIRTY_POINT | DIRTY_ARRAYS, {"point", "array"}},
      {DIRTY_ALL,
       join({kGeneralBlock,
             {"stipple", "depth", "vertex", "span", "triangle", "point", "line", "pixel", "array"}})},
  };
  for (const Case &c : cases) {
    installRecorders(gc);
    // The fixture starts with every derived bit set. Clearing them leaves dirtyMask as the one
    // thing that selects work.
    gc->derivedDirtyMask = 0;
    gc->dirtyMask = c.dirty;
    calls().clear();
    __glValidateState(gc);
    EXPECT_EQ(calls(), c.expected) << "dirty 0x" << std::hex << c.dirty;
    EXPECT_EQ(gc->dirtyMask, 0u);
    EXPECT_EQ(gc->derivedDirtyMask, 0u);
  }
}

// An arrays-only change takes a short path that leaves the raster mode alone. Both halves log the
// same single call, so the raster mode is what tells the short path from a full validation.
TEST_F(ValidateTest, ArraysAloneRunOnlyTheArrayPicker) {
  installRecorders(gc);
  enable(ENABLE_BLEND);  // a change that a full validation would see
  // A marker value: fog is not enabled, so recomputing the mode would remove this bit. Finding it
  // unchanged afterwards proves that nothing was recomputed.
  gc->span.rasterMode = MODE_FOG;
  gc->derivedDirtyMask = 0;
  gc->dirtyMask = DIRTY_ARRAYS;
  calls().clear();
  __glValidateState(gc);
  EXPECT_EQ(calls(), Calls{"array"});
  EXPECT_EQ(gc->span.rasterMode, RasterModeFlags{MODE_FOG});
  EXPECT_EQ(gc->dirtyMask, 0u);

  // A pending derived table makes the same change a full validation.
  gc->derivedDirtyMask = DERIVED_STENCIL_OP;
  gc->dirtyMask = DIRTY_ARRAYS;
  calls().clear();
  __glValidateState(gc);
  EXPECT_EQ(calls(), Calls{"array"});
  // The fog marker is gone and the blend enabled earlier has arrived, so the word was rebuilt from
  // state and not merely added to.
  EXPECT_EQ(gc->span.rasterMode, kBase | MODE_BLEND);
  EXPECT_EQ(gc->derivedDirtyMask, 0u);
}

// Checks each comparison by how many of the 256 alpha values pass. With the reference at 127,
// GL_LESS passes 0 to 126, which is 127 entries, and GL_GEQUAL passes 127 to 255, which is 129.
TEST_F(ValidateTest, AlphaTableMarksThePassingIndexes) {
  gc->colorBufferState.alphaRef = 0.5f;  // index trunc(127.5) = 127
  struct Case {
    GLenum func;
    GLint passing;
  } cases[] = {{GL_NEVER, 0},     {GL_LESS, 127},     {GL_EQUAL, 1},   {GL_LEQUAL, 128},
               {GL_GREATER, 128}, {GL_NOTEQUAL, 255}, {GL_GEQUAL, 129}, {GL_ALWAYS, 256}};
  for (const Case &c : cases) {
    gc->colorBufferState.alphaFunc = c.func;
    ASSERT_TRUE(__glBuildAlphaTestTable(gc));
    // Fetched again after each build, so the test does not rely on the table keeping its address.
    const GLubyte *table = gc->buffers.frontBuffer.alphaTestTable;
    GLint passing = 0;
    // Entries are 0 or 1, so their sum is the number of passing values.
    for (GLint i = 0; i < 256; i++) passing += table[i];
    EXPECT_EQ(passing, c.passing) << std::hex << c.func;
  }
  // A count of 1 does not say which entry passes. These checks pin it to 127 and would catch a
  // reference rounded up to 128.
  gc->colorBufferState.alphaFunc = GL_EQUAL;
  ASSERT_TRUE(__glBuildAlphaTestTable(gc));
  EXPECT_EQ(gc->buffers.frontBuffer.alphaTestTable[127], 1);
  EXPECT_EQ(gc->buffers.frontBuffer.alphaTestTable[128], 0);
}

// Starts from the fixture's fully dirty state with real span, line and buffer pickers. The other
// picker slots stay null from the zeroed context.
TEST_F(ValidateTest, AlphaTableThatCannotBeAllocatedReportsOutOfMemoryAndDrawsNothing) {
  enable(ENABLE_ALPHA_TEST);
  gc->procs.pickSpanProcs = __glPickSpanProcs;
  gc->procs.pickLineProcs = __glPickLineProcs;
  gc->procs.pickBufferProcs = __glPickBufferProcs;
  // Set after SetUp, so it affects just what validation itself requests through the imports.
  allocFails() = true;
  __glValidateState(gc);
  EXPECT_EQ(gc->error, GLenum{GL_OUT_OF_MEMORY});
  EXPECT_EQ(gc->buffers.frontBuffer.alphaTestTable, nullptr);
  // With the alpha test on and no table to consult, spans and lines must both get the procedure
  // that draws nothing.
  EXPECT_EQ(gc->picked.span.run, PICKED_SPAN_NOP);
  EXPECT_EQ(gc->picked.line.run, PICKED_SPAN_NOP);
  // Exact equality also shows that the other derived bits, all set by the fixture, were dealt with
  // despite the failure.
  EXPECT_EQ(gc->derivedDirtyMask, GLuint{DERIVED_ALPHA});  // asked for again

  // The next validation gets the table and draws again.
  allocFails() = false;
  // derivedDirtyMask is left as the failed run left it, so the pending alpha bit carries over into
  // this validation.
  gc->dirtyMask = DIRTY_GENERAL;
  __glValidateState(gc);
  ASSERT_NE(gc->buffers.frontBuffer.alphaTestTable, nullptr);
  EXPECT_EQ(gc->picked.span.run, PICKED_PROCESS_SPAN);
  EXPECT_EQ(gc->derivedDirtyMask, 0u);
}

GLint validations;
// Does not touch beginMode, so any change of mode seen in the test comes from the gate itself.
void countingValidate(GlContext *) { validations++; }

// Runs both forms of the gate over the three begin modes. Both validate once when validation is
// due and then leave the mode at outside. The first also returns nonzero to tell its caller to
// enter again. Between glBegin and glEnd neither validates.
TEST_F(ValidateTest, GateValidatesOnlyWhenStateChanged) {
  gc->procs.validate = countingValidate;
  struct Case {
    GLuint beginMode;
    bool reenter;
    GLint validations;
    GLuint after;
  } cases[] = {{BEGIN_MODE_NEEDS_VALIDATION, true, 1, BEGIN_MODE_OUTSIDE},
               {BEGIN_MODE_OUTSIDE, false, 0, BEGIN_MODE_OUTSIDE},
               {BEGIN_MODE_INSIDE, false, 0, BEGIN_MODE_INSIDE}};
  for (const Case &c : cases) {
    validations = 0;
    gc->beginMode = c.beginMode;
    EXPECT_EQ(__glValidateForReentry(gc) != 0, c.reenter) << c.beginMode;
    EXPECT_EQ(validations, c.validations);
    EXPECT_EQ(gc->beginMode, c.after);

    validations = 0;
    // The first call may already have moved the mode to outside, so it is put back for the second
    // form.
    gc->beginMode = c.beginMode;
    __glValidateIfNeeded(gc);
    EXPECT_EQ(validations, c.validations);
    EXPECT_EQ(gc->beginMode, c.after);
  }
}

// Validation may replace glBegin in the live table; the first glBegin after a state change must
// then end up in the replacement, with the caller's argument.
std::vector<GLenum> replacementModes;
// APIENTRY has to match the type the table entry is called through, because a different calling
// convention could corrupt the stack.
void APIENTRY replacementBegin(GLenum mode) { replacementModes.push_back(mode); }
// Swaps the table entry while glBegin is still running, which is the situation the re-entry has to
// handle.
void validateReplacingBegin(GlContext *gc) {
  validations++;
  gc->dispatch.slots[GL_SLOT_Begin] = reinterpret_cast<GlDispatchProc>(replacementBegin);
}

// glBegin finds validation due, runs it once, and then goes through the slot, which by now holds
// the replacement. That one records GL_TRIANGLES.
TEST_F(ValidateTest, BeginAfterAStateChangeValidatesThenReentersThroughTheLiveTable) {
  gc->procs.validate = validateReplacingBegin;
  // The slot starts out as glBegin itself. Had the entry been read before validation, the call
  // would return to glBegin and the list of modes would stay empty.
  gc->dispatch.slots[GL_SLOT_Begin] = reinterpret_cast<GlDispatchProc>(glBegin);
  validations = 0;
  replacementModes.clear();
  gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  // A direct call to the entry point, so the table is first used for the re-entry.
  glBegin(GL_TRIANGLES);
  EXPECT_EQ(validations, 1);
  EXPECT_EQ(replacementModes, std::vector<GLenum>{GL_TRIANGLES});
  // The gate set this mode and the replacement does not enter a primitive. Inside mode here would
  // mean that the real glBegin had carried on as well.
  EXPECT_EQ(gc->beginMode, GLuint{BEGIN_MODE_OUTSIDE});
  EXPECT_EQ(gc->error, GLenum{GL_NO_ERROR});
}

}  // namespace
}  // namespace validatetest
