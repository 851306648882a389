// The pickers: which procedure each chooses for a state, read back from the decision record.
#include <functional>
#include <vector>

#include "frame/pick.h"
#include "hw/drawable.h"
#include "raster/span.h"
#include "validate_fixture.h"

namespace validatetest {
namespace {

// Puts a context into one state after another and checks which procedures the pickers chose,
// mostly by comparing the ids they leave in gc->picked, at times the procedure pointers and access
// masks too. Some tests run the whole validation through validateWithPickers; others call a single
// picker or __glComputeRasterMode directly and must first set up by hand the inputs it reads.
// Nearly all are tables: a row changes the state, the picker runs, and the row's name or key
// values label a failure. Where a row changes only part of the state, reset() comes first so
// nothing leaks from the row before; loops without it overwrite each field they vary.
const RasterModeFlags kBase = MODE_RGBA | MODE_SMOOTH | MODE_SMOOTH_COLOR | MODE_DITHER;

using Ids = std::vector<GLushort>;

// Validates the way a drawing command would, with the software pickers installed.
void validateWithPickers(GlContext *gc) {
  // The pickers go in before __glValidateState runs, since validation reaches them through these
  // pointers. Installing them on each call keeps the helper independent of what reset() leaves in
  // procs.
  GlProcs &p = gc->procs;
  p.pickBufferProcs = __glPickBufferProcs;
  p.pickTexGenProcs = __glPickTexGenProcs;
  p.pickTextureProcs = __glPickTextureProcs;
  p.pickFogProcs = __glPickFogProcs;
  p.pickLineClipProcs = __glPickLineClipProcs;
  p.pickBitmapProcs = __glPickBitmapProcs;
  p.pickMatrixProcs = __glPickMatrixProcs;
  p.pickSpanProcs = __glPickSpanProcs;
  p.pickTriangleProcs = __glPickTriangleProcs;
  p.pickPointProcs = __glPickPointProcs;
  p.pickLineProcs = __glPickLineProcs;
  p.pickPixelProcs = __glPickPixelProcs;
  // The tests assign to state fields directly, which sets no dirty bits. Marking everything dirty
  // makes validation look at all of it again; without this a changed field could leave the
  // previous choice in place.
  gc->dirtyMask = DIRTY_ALL;
  __glValidateState(gc);
}

// The record holds ids only, so the length comes from the matching procedure array in procs.
// Entries past count are left out, and comparing the vectors checks length as well as order.
Ids spanPlain(const GlContext *gc) {
  return Ids(gc->picked.span.plain, gc->picked.span.plain + gc->procs.spanProcs.count);
}
// Plain and masked arrays share one count, so slot i of one corresponds to slot i of the other. A
// step with no masked form still takes up a slot, as PICKED_NONE.
Ids spanMasked(const GlContext *gc) {
  return Ids(gc->picked.span.masked, gc->picked.span.masked + gc->procs.spanProcs.count);
}
// Line spans keep their own count, separate from the one for polygon spans.
Ids linePlain(const GlContext *gc) {
  return Ids(gc->picked.line.plain, gc->picked.line.plain + gc->procs.lineSpanProcs.count);
}

// With GL_CCW and an upright drawable a positive area is a front face. GL_CW swaps the faces and
// so does yInverted, so the two together cancel out, as in the last row.
TEST_F(ValidateTest, FrontFaceMapsTheSignOfTheAreaToAFace) {
  struct Case {
    GLenum frontFace;
    GLboolean yInverted;
    GLubyte positive, negative;
  } cases[] = {{GL_CCW, GL_FALSE, FACE_FRONT, FACE_BACK},
               {GL_CW, GL_FALSE, FACE_BACK, FACE_FRONT},
               {GL_CCW, GL_TRUE, FACE_BACK, FACE_FRONT},
               {GL_CW, GL_TRUE, FACE_FRONT, FACE_BACK}};
  // Each row sets both inputs, so no reset() is needed between rows.
  for (const Case &c : cases) {
    gc->polygonState.frontFace = c.frontFace;
    gc->drawable.yInverted = c.yInverted;
    validateWithPickers(gc);
    // GLboolean is a character type; the int cast makes a failure print a number instead of a raw
    // byte.
    EXPECT_EQ(gc->picked.faceOfPositive, c.positive) << c.frontFace << " " << int(c.yInverted);
    EXPECT_EQ(gc->picked.faceOfNegative, c.negative) << c.frontFace << " " << int(c.yInverted);
  }
}

// One culled side is only recorded as an index and a real triangle procedure stays picked, because
// the side of a triangle is known only once its area is. Culling both sides needs no such test, so
// the triangle procedure itself becomes a no-op.
TEST_F(ValidateTest, CullingFrontAndBackDropsTrianglesOnly) {
  struct Case {
    bool cull;
    GLenum face;
    GLubyte index;
  } cases[] = {{false, GL_BACK, CULL_NONE}, {true, GL_FRONT, CULL_FRONT_FACES},
               {true, GL_BACK, CULL_BACK_FACES}};
  for (const Case &c : cases) {
    reset();
    // The first row sets GL_BACK while leaving culling disabled, to show that the face alone has
    // no effect without the enable.
    if (c.cull) enable(ENABLE_CULL_FACE);
    gc->polygonState.cull = c.face;
    validateWithPickers(gc);
    EXPECT_EQ(gc->picked.cullFaceIndex, c.index) << c.face;
    EXPECT_NE(gc->picked.renderTriangle, PICKED_NOP_TRIANGLE);
  }

  // With both faces culled no fill procedure is picked either, and its pointer must be null.
  // Points and lines have no facing, so they keep their normal procedures and the line runner must
  // not turn into the no-op.
  reset();
  enable(ENABLE_CULL_FACE);
  gc->polygonState.cull = GL_FRONT_AND_BACK;
  validateWithPickers(gc);
  EXPECT_EQ(gc->picked.renderTriangle, PICKED_NOP_TRIANGLE);
  EXPECT_EQ(gc->picked.fillTriangle, PICKED_NONE);
  EXPECT_EQ(gc->procs.fillTriangle, nullptr);
  EXPECT_EQ(gc->picked.renderPoint, PICKED_ALIASED_POINT);
  EXPECT_EQ(gc->picked.renderLine, PICKED_ALIASED_LINE);
  EXPECT_NE(gc->picked.line.run, PICKED_SPAN_NOP);
}

// The render procedure depends on render mode, polygon modes and shade model, the fill procedure
// on smoothing. With back faces as lines the general render procedure is picked, yet a fill
// procedure is still needed for the front faces. Feedback and select rasterize nothing and so
// record no fill.
TEST_F(ValidateTest, GeneralTrianglePathByPolygonModeAndSmoothing) {
  struct Case {
    const char *name;
    // The change takes the fixture as an argument, so the lambdas capture nothing and each row can
    // use enable() as well as gc.
    std::function<void(ValidateTest &)> change;
    GLushort render, fill;
  } cases[] = {
      {"smooth fill", [](ValidateTest &) {}, PICKED_RENDER_TRIANGLE_FILL_SMOOTH, PICKED_FILL_TRIANGLE},
      {"flat fill", [](ValidateTest &t) { t.gc->lightingState.shadeModel = GL_FLAT; },
       PICKED_RENDER_TRIANGLE_FILL_FLAT, PICKED_FILL_TRIANGLE},
      {"back faces as lines", [](ValidateTest &t) { t.gc->polygonState.backMode = GL_LINE; },
       PICKED_RENDER_TRIANGLE, PICKED_FILL_TRIANGLE},
      {"polygon smooth", [](ValidateTest &t) { t.enable(ENABLE_POLYGON_SMOOTH); },
       PICKED_RENDER_TRIANGLE_FILL_SMOOTH, PICKED_FILL_ANTIALIASED_TRIANGLE},
      {"feedback", [](ValidateTest &t) { t.gc->renderMode = GL_FEEDBACK; }, PICKED_FEEDBACK_TRIANGLE,
       PICKED_NONE},
      {"select", [](ValidateTest &t) { t.gc->renderMode = GL_SELECT; }, PICKED_SELECT_TRIANGLE,
       PICKED_NONE},
  };
  for (const Case &c : cases) {
    reset();
    c.change(*this);
    validateWithPickers(gc);
    EXPECT_EQ(gc->picked.renderTriangle, c.render) << c.name;
    EXPECT_EQ(gc->picked.fillTriangle, c.fill) << c.name;
  }
  // Polygon modes are recorded as small indexes and not as GL enums: GL_POINT gives 0 and GL_LINE
  // gives 1. Using a different mode for each face shows that the two are not mixed up.
  reset();
  gc->polygonState.frontMode = GL_POINT;
  gc->polygonState.backMode = GL_LINE;
  validateWithPickers(gc);
  EXPECT_EQ(gc->picked.frontPolygonMode, 0);
  EXPECT_EQ(gc->picked.backPolygonMode, 1);
}

// A depth function of GL_NEVER rejects each pixel, so the whole span can be skipped. The exception
// is the stencil test: a depth failure may still change the stencil buffer, so those spans have to
// run.
TEST_F(ValidateTest, DepthNeverMakesSpansAndLinesNoOps) {
  struct Case {
    const char *name;
    GLuint enables;
    bool drawsNothing;
  } cases[] = {
      {"depth test", ENABLE_DEPTH_TEST, true},
      {"depth test after the alpha test", ENABLE_DEPTH_TEST | ENABLE_ALPHA_TEST, true},
      {"antialiased line, depth test", ENABLE_DEPTH_TEST | ENABLE_LINE_SMOOTH, true},
      {"stencil test keeps updating stencil", ENABLE_DEPTH_TEST | ENABLE_STENCIL_TEST, false},
  };
  for (const Case &c : cases) {
    reset();
    enable(c.enables);
    gc->depthState.func = GL_NEVER;
    validateWithPickers(gc);
    // Comparing the two booleans checks both directions: the no-op must be there when nothing can
    // be drawn and must be absent when stencil still has work.
    EXPECT_EQ(gc->picked.span.run == PICKED_SPAN_NOP, c.drawsNothing) << c.name;
    EXPECT_EQ(gc->picked.line.run == PICKED_SPAN_NOP, c.drawsNothing) << c.name;
  }
  // The no-op runner is the rasterizer's own, not a stand-in.
  EXPECT_EQ(gc->procs.spanProcs.run, &__glProcessSpan);
  // The check just above reads the state left by the last row, the stencil one, so that row has to
  // stay last. From here the state is rebuilt with the depth test alone, to check the no-op
  // pointer as well as its id.
  reset();
  enable(ENABLE_DEPTH_TEST);
  gc->depthState.func = GL_NEVER;
  validateWithPickers(gc);
  EXPECT_EQ(gc->procs.spanProcs.run, &__glSpanNop);
}

// Stencil and depth normally run before shading, which spares the work of colouring rejected
// pixels. The alpha test needs the shaded alpha, so when it is on, shading moves to the front and
// stencil and depth follow the alpha test.
TEST_F(ValidateTest, SpanArraysTestBeforeShadingUnlessTheAlphaTestComesFirst) {
  struct Case {
    const char *name;
    std::function<void(ValidateTest &)> change;
    Ids plain, masked;
  } cases[] = {
      {"plain smooth RGBA", [](ValidateTest &) {},
       {PICKED_SHADE_RGBA_SPAN, PICKED_DRAW_BUFFER_STORE_SPAN},
       {PICKED_SHADE_RGBA_SPAN, PICKED_DRAW_BUFFER_STORE_MASKED_SPAN}},
      {"clip, stipple, depth, texture-less fog per pixel",
       [](ValidateTest &t) {
         // A viewport that is not wholly inside is what adds the clip step. Clipping has no masked
         // version, so the masked array holds PICKED_NONE in slot 0 and the remaining steps stay
         // aligned with the plain ones.
         t.gc->viewportInside = GL_FALSE;
         t.enable(ENABLE_POLYGON_STIPPLE | ENABLE_DEPTH_TEST | ENABLE_FOG);
         // GL_NICEST asks for fog per pixel, which is why a fog step shows up in the span arrays,
         // after shading and before the store.
         t.gc->hintState.fog = GL_NICEST;
       },
       {PICKED_CLIP_SPAN, PICKED_STIPPLE_SPAN, PICKED_DEPTH_TEST_SPAN, PICKED_SHADE_RGBA_SPAN,
        PICKED_FOG_SPAN_PER_PIXEL, PICKED_DRAW_BUFFER_STORE_SPAN},
       {PICKED_NONE, PICKED_STIPPLE_STIPPLED_SPAN, PICKED_DEPTH_TEST_STIPPLED_SPAN,
        PICKED_SHADE_RGBA_SPAN, PICKED_FOG_SPAN_PER_PIXEL_MASKED,
        PICKED_DRAW_BUFFER_STORE_MASKED_SPAN}},
      {"alpha test moves stencil and offset depth after it",
       [](ValidateTest &t) {
         t.enable(ENABLE_ALPHA_TEST | ENABLE_STENCIL_TEST | ENABLE_DEPTH_TEST |
                  ENABLE_POLYGON_OFFSET_FILL);
         // The nonzero factor gives the enabled polygon offset something to add, and the offset
         // form of the depth step is expected.
         t.gc->polygonState.offsetFactor = 1.0f;
         t.gc->lightingState.shadeModel = GL_FLAT;
       },
       {PICKED_FLAT_RGBA_SPAN, PICKED_ALPHA_TEST_SPAN, PICKED_STENCIL_TEST_SPAN,
        PICKED_DEPTH_TEST_OFFSET_STENCIL_SPAN, PICKED_DRAW_BUFFER_STORE_SPAN},
       {PICKED_FLAT_RGBA_SPAN, PICKED_ALPHA_TEST_STIPPLED_SPAN, PICKED_STENCIL_TEST_STIPPLED_SPAN,
        PICKED_DEPTH_TEST_OFFSET_STENCIL_STIPPLED_SPAN, PICKED_DRAW_BUFFER_STORE_MASKED_SPAN}},
      {"stencil without depth, colour index",
       [](ValidateTest &t) {
         // With stencil on and depth off, a stencil pass step fills the place the depth test would
         // have had, so that the stencil operation for passing pixels is still applied.
         t.gc->visual.rgbaMode = 0;
         t.enable(ENABLE_STENCIL_TEST);
       },
       {PICKED_STENCIL_TEST_SPAN, PICKED_STENCIL_PASS_SPAN, PICKED_SHADE_CI_SPAN,
        PICKED_DRAW_BUFFER_STORE_SPAN},
       {PICKED_STENCIL_TEST_STIPPLED_SPAN, PICKED_STENCIL_PASS_STIPPLED_SPAN, PICKED_SHADE_CI_SPAN,
        PICKED_DRAW_BUFFER_STORE_MASKED_SPAN}},
      {"draw buffer GL_NONE keeps the tests and stores no colour",
       [](ValidateTest &t) {
         // Depth must still be tested with no colour buffer selected, so only the last slot, the
         // store, becomes the no-op. The span runner stays the ordinary one.
         t.gc->colorBufferState.drawBuffer = GL_NONE;
         t.enable(ENABLE_DEPTH_TEST);
       },
       {PICKED_DEPTH_TEST_SPAN, PICKED_SHADE_RGBA_SPAN, PICKED_SPAN_NOP},
       {PICKED_DEPTH_TEST_STIPPLED_SPAN, PICKED_SHADE_RGBA_SPAN, PICKED_SPAN_NOP}},
  };
  for (const Case &c : cases) {
    reset();
    c.change(*this);
    validateWithPickers(gc);
    EXPECT_EQ(spanPlain(gc), c.plain) << c.name;
    EXPECT_EQ(spanMasked(gc), c.masked) << c.name;
    // firstPerBuffer equal to count means no step is repeated for a second buffer, which holds for
    // one draw buffer and for none.
    EXPECT_EQ(gc->procs.spanProcs.firstPerBuffer, gc->procs.spanProcs.count) << c.name;
    EXPECT_EQ(gc->picked.span.run, PICKED_PROCESS_SPAN) << c.name;
  }
}

// These two return at once because the test only compares their addresses with the last slot of
// each array.
GLboolean storeSpan(GlContext *) { return GL_FALSE; }
GLboolean storeMaskedSpan(GlContext *) { return GL_FALSE; }

// Drawing to front and back runs shading once and the store once per buffer. The array is shade at
// 0 and store at 1, so the repeated part starts at firstPerBuffer 1 and the runner must be the
// two-buffer one.
TEST_F(ValidateTest, SpanStoreIsTheDrawBuffersOwnAndTwoBuffersSplitBeforeIt) {
  // The procedures are put on the back buffer alone, so finding them in the arrays shows that the
  // store comes from that buffer when both are drawn.
  gc->buffers.backBuffer.storeSpan = storeSpan;
  gc->buffers.backBuffer.storeMaskedSpan = storeMaskedSpan;
  gc->colorBufferState.drawBuffer = GL_FRONT_AND_BACK;
  validateWithPickers(gc);
  const GlSpanProcs &spans = gc->procs.spanProcs;
  // An ASSERT, since the following lines read slot 1 and would mean nothing with a shorter array.
  ASSERT_EQ(spans.count, 2);
  EXPECT_EQ(spans.plain[1], &storeSpan);
  EXPECT_EQ(spans.masked[1], &storeMaskedSpan);
  EXPECT_EQ(spans.firstPerBuffer, 1);
  EXPECT_EQ(gc->picked.span.run, PICKED_PROCESS_SPAN_TWO_BUFFERS);
  EXPECT_EQ(spans.run, &__glProcessSpanTwoBuffers);
}

// A line array is stipple, clip, tests, shading and store, with steps left out when not needed.
// The fast runner is expected only at width 1, with at most one draw buffer and no stipple,
// smoothing or fragment test; blending and write masks change the store but not the runner.
TEST_F(ValidateTest, LineArraysAndTheirStore) {
  struct Case {
    const char *name;
    std::function<void(ValidateTest &)> change;
    Ids plain;
    // With one draw buffer storeIndex equals the array length, 3 for clip, shade and store. With
    // two it is the index of the store itself, 2, and the finish procedure handles the stores.
    // widthStart equals storeIndex unless the line is wide.
    GLint widthStart, storeIndex;
    GLushort finish, widthFinish, run;
  } cases[] = {
      {"smooth RGBA on a dithered 16-bit buffer", [](ValidateTest &) {},
       {PICKED_CLIP_LINE_SPAN, PICKED_SHADE_RGBA_SPAN, PICKED_STORE_LINE_16_DITHER}, 3, 3,
       PICKED_SPAN_NOP, PICKED_NONE, PICKED_PROCESS_LINE_SPAN_FAST},
      {"flat without dither",
       [](ValidateTest &t) {
         // Flat shading has its own store only once dither is off on this buffer, so the row
         // changes both.
         t.gc->lightingState.shadeModel = GL_FLAT;
         t.disable(ENABLE_DITHER);
       },
       {PICKED_CLIP_LINE_SPAN, PICKED_FLAT_RGBA_SPAN, PICKED_STORE_LINE_16_FLAT}, 3, 3,
       PICKED_SPAN_NOP, PICKED_NONE, PICKED_PROCESS_LINE_SPAN_FAST},
      {"blend needs the generic store", [](ValidateTest &t) { t.enable(ENABLE_BLEND); },
       {PICKED_CLIP_LINE_SPAN, PICKED_SHADE_RGBA_SPAN, PICKED_STORE_LINE_SPAN}, 3, 3,
       PICKED_SPAN_NOP, PICKED_NONE, PICKED_PROCESS_LINE_SPAN_FAST},
      {"partial write mask needs the generic store",
       [](ValidateTest &t) { t.gc->buffers.backBuffer.keepMask = 0x1F; },
       {PICKED_CLIP_LINE_SPAN, PICKED_SHADE_RGBA_SPAN, PICKED_STORE_LINE_SPAN}, 3, 3,
       PICKED_SPAN_NOP, PICKED_NONE, PICKED_PROCESS_LINE_SPAN_FAST},
      {"colour index on an 8-bit buffer, flat and dithered",
       [](ValidateTest &t) {
         // Both buffers are switched to one byte per pixel, which selects the 8-bit colour index
         // store. Dither is left on, hence the store that is both dithered and flat.
         t.gc->visual.rgbaMode = 0;
         t.gc->lightingState.shadeModel = GL_FLAT;
         t.gc->buffers.frontBuffer.bytesPerPixel = 1;
         t.gc->buffers.backBuffer.bytesPerPixel = 1;
       },
       {PICKED_CLIP_LINE_SPAN, PICKED_FLAT_CI_SPAN, PICKED_STORE_LINE_CI8_DITHER_FLAT}, 3, 3,
       PICKED_SPAN_NOP, PICKED_NONE, PICKED_PROCESS_LINE_SPAN_FAST},
      {"wide stippled line with depth",
       [](ValidateTest &t) {
         // Stipple sits at slot 0 and widthStart is 1, so the stipple step lies outside the part
         // that belongs to the width. The five steps give a storeIndex of 5, and the wide-line
         // procedure takes the finish slot.
         t.enable(ENABLE_LINE_STIPPLE | ENABLE_DEPTH_TEST);
         t.gc->lineState.integerWidth = 3;
       },
       {PICKED_LINE_STIPPLE_SPAN, PICKED_CLIP_LINE_SPAN, PICKED_DEPTH_TEST_LINE_SPAN,
        PICKED_SHADE_RGBA_SPAN, PICKED_STORE_LINE_16_DITHER},
       1, 5, PICKED_PROCESS_WIDE_LINE_SPAN, PICKED_SPAN_NOP, PICKED_PROCESS_LINE_SPAN},
      {"antialiased line tests after the coverage, ignores stipple and width",
       [](ValidateTest &t) {
         // Stipple and a width of 3 are set here to show that they are ignored: no stipple step
         // appears, widthFinish stays PICKED_NONE and widthStart is simply the array length, 7.
         t.enable(ENABLE_LINE_SMOOTH | ENABLE_LINE_STIPPLE | ENABLE_STENCIL_TEST | ENABLE_ALPHA_TEST);
         t.gc->lineState.integerWidth = 3;
       },
       {PICKED_CLIP_LINE_SPAN, PICKED_SHADE_RGBA_SPAN, PICKED_ANTIALIAS_LINE_SPAN,
        PICKED_STENCIL_TEST_LINE_SPAN, PICKED_STENCIL_PASS_LINE_SPAN, PICKED_ALPHA_TEST_SPAN,
        PICKED_STORE_LINE_16_DITHER},
       7, 7, PICKED_SPAN_NOP, PICKED_NONE, PICKED_PROCESS_LINE_SPAN},
      {"front and back",
       [](ValidateTest &t) { t.gc->colorBufferState.drawBuffer = GL_FRONT_AND_BACK; },
       {PICKED_CLIP_LINE_SPAN, PICKED_SHADE_RGBA_SPAN, PICKED_STORE_LINE_16_DITHER}, 2, 2,
       PICKED_STORE_LINE_SPAN_TWO_BUFFERS, PICKED_NONE, PICKED_PROCESS_LINE_SPAN},
      {"draw buffer GL_NONE", [](ValidateTest &t) { t.gc->colorBufferState.drawBuffer = GL_NONE; },
       {PICKED_CLIP_LINE_SPAN, PICKED_SHADE_RGBA_SPAN, PICKED_SPAN_NOP}, 3, 3, PICKED_SPAN_NOP,
       PICKED_NONE, PICKED_PROCESS_LINE_SPAN_FAST},
  };
  for (const Case &c : cases) {
    reset();
    c.change(*this);
    validateWithPickers(gc);
    EXPECT_EQ(linePlain(gc), c.plain) << c.name;
    EXPECT_EQ(gc->procs.lineSpanProcs.widthStart, c.widthStart) << c.name;
    EXPECT_EQ(gc->procs.lineSpanProcs.storeIndex, c.storeIndex) << c.name;
    EXPECT_EQ(gc->picked.line.finish, c.finish) << c.name;
    EXPECT_EQ(gc->picked.line.widthFinish, c.widthFinish) << c.name;
    EXPECT_EQ(gc->picked.line.run, c.run) << c.name;
  }
}

// The size procedure is needed only when the size must be clamped or attenuated at draw time; a
// size already in range records PICKED_NONE. The aux slot is used only when fog wraps another
// point procedure.
TEST_F(ValidateTest, PointSizeChoosesTheRenderAndSizeProcedures) {
  struct Case {
    const char *name;
    std::function<void(ValidateTest &)> change;
    GLushort render, size, aux;
  } cases[] = {
      {"size 1", [](ValidateTest &) {}, PICKED_ALIASED_POINT, PICKED_NONE, PICKED_NONE},
      {"size 1 textured", [](ValidateTest &t) { t.gc->span.rasterMode |= MODE_TEXTURE; },
       PICKED_ALIASED_TEXTURED_POINT, PICKED_NONE, PICKED_NONE},
      {"size 2", [](ValidateTest &t) { t.gc->pointState.integerSize = 2; }, PICKED_WIDE_POINT,
       PICKED_NONE, PICKED_NONE},
      {"size above the maximum",
       [](ValidateTest &t) {
         // A size of 4 exceeds the maximum of 3, so a clamp is picked. The next row reaches the
         // same choice from below: the size is still 1, but a minimum of 2 makes the point wide.
         t.gc->pointState.integerSize = 4;
         t.gc->pointState.sizeMax = 3.0f;
       },
       PICKED_WIDE_POINT, PICKED_CLAMP_POINT_SIZE, PICKED_NONE},
      {"size below the minimum", [](ValidateTest &t) { t.gc->pointState.sizeMin = 2.0f; },
       PICKED_WIDE_POINT, PICKED_CLAMP_POINT_SIZE, PICKED_NONE},
      {"attenuated", [](ValidateTest &t) { t.gc->pointState.distanceAttenuation[2] = 0.5f; },
       PICKED_WIDE_POINT, PICKED_ATTENUATED_POINT_SIZE, PICKED_NONE},
      {"attenuation (1, -0, -0) is none",
       [](ValidateTest &t) {
         // Negative zero equals zero in a float comparison although its bits differ. A picker
         // comparing bytes would wrongly take these terms for real attenuation.
         t.gc->pointState.distanceAttenuation[1] = -0.0f;
         t.gc->pointState.distanceAttenuation[2] = -0.0f;
       },
       PICKED_ALIASED_POINT, PICKED_NONE, PICKED_NONE},
      {"smooth", [](ValidateTest &t) { t.enable(ENABLE_POINT_SMOOTH); }, PICKED_ANTIALIASED_POINT,
       PICKED_NONE, PICKED_NONE},
      {"smooth outside the range",
       [](ValidateTest &t) {
         t.enable(ENABLE_POINT_SMOOTH);
         // Smooth points are range-checked by snappedSize, whereas the aliased rows are driven by
         // integerSize.
         t.gc->pointState.snappedSize = 12.0f;
       },
       PICKED_ANTIALIASED_POINT, PICKED_CLAMP_ANTIALIASED_POINT_SIZE, PICKED_NONE},
      {"smooth attenuated colour index",
       [](ValidateTest &t) {
         // The visual is switched to colour index after the raster mode was computed, so the
         // picker has to learn this from the visual to reach the colour index procedure.
         t.enable(ENABLE_POINT_SMOOTH);
         t.gc->visual.rgbaMode = 0;
         t.gc->pointState.distanceAttenuation[1] = 1.0f;
       },
       PICKED_ANTIALIASED_CI_POINT, PICKED_ATTENUATED_ANTIALIASED_POINT_SIZE, PICKED_NONE},
      {"fog wraps the chosen point",
       [](ValidateTest &t) {
         // The fog procedure becomes the one that is called, and the wide point it wraps moves to
         // renderPointAux.
         t.gc->span.rasterMode |= MODE_FOG;
         t.gc->pointState.integerSize = 3;
       },
       PICKED_FOGGED_POINT, PICKED_NONE, PICKED_WIDE_POINT},
      {"fog leaves smooth points unwrapped",
       [](ValidateTest &t) {
         // A smooth point keeps its own procedure under fog and the aux slot stays empty.
         t.enable(ENABLE_POINT_SMOOTH);
         t.gc->span.rasterMode |= MODE_FOG;
       },
       PICKED_ANTIALIASED_POINT, PICKED_NONE, PICKED_NONE},
      {"feedback", [](ValidateTest &t) { t.gc->renderMode = GL_FEEDBACK; }, PICKED_FEEDBACK_POINT,
       PICKED_NONE, PICKED_NONE},
  };
  for (const Case &c : cases) {
    reset();
    // The raster mode comes before the change because some rows set MODE_TEXTURE or MODE_FOG in it
    // directly; computing it afterwards would wipe those bits out.
    gc->span.rasterMode = __glComputeRasterMode(gc);
    c.change(*this);
    __glPickPointProcs(gc);
    EXPECT_EQ(gc->picked.renderPoint, c.render) << c.name;
    EXPECT_EQ(gc->picked.pointSizeProc, c.size) << c.name;
    EXPECT_EQ(gc->picked.renderPointAux, c.aux) << c.name;
  }
}

GLubyte lockSurface(DrawableSurface *, DrawableBufferSet *) { return 1; }
void unlockSurface(DrawableSurface *, DrawableBufferSet *) {}

// Checks the masks, the single buffer to lock and the matching lock procedure. A buffer is named
// in lockedBuffer only when exactly one colour buffer is drawn; with two or none it is null and
// the general procedure is picked.
TEST_F(ValidateTest, BufferPickerChoosesWhatDrawingLocks) {
  DrawableSurface locking{};
  locking.lock = lockSurface;
  locking.unlock = unlockSurface;
  struct Case {
    const char *name;
    GLenum drawBuffer;
    bool doubleBuffered, depth;
    // Bit 1 stands for front, 4 for back and 0x20 for depth. Front and back with depth gives 1 | 4
    // | 0x20 = 0x25, while a single-buffered visual has no back buffer and drops to 1.
    GLuint drawMask, accessMask;
    bool twoBuffers;
    // A pointer to member lets the table name a buffer without needing the context; it is applied
    // to gc->buffers when checked.
    BufferObject GlBufferObjects::*locked;  // null: none
    GLushort begin;
  } cases[] = {
      {"back", GL_BACK, true, false, 4, 4, false, &GlBufferObjects::backBuffer,
       PICKED_LOCK_DRAW_BUFFER},
      {"back with depth", GL_BACK, true, true, 4, 0x24, false, &GlBufferObjects::backBuffer,
       PICKED_LOCK_DRAW_AND_DEPTH_BUFFERS},
      {"front", GL_FRONT, true, false, 1, 1, false, &GlBufferObjects::frontBuffer,
       PICKED_LOCK_DRAW_BUFFER},
      {"front and back", GL_FRONT_AND_BACK, true, true, 5, 0x25, true, nullptr,
       PICKED_LOCK_RENDER_BUFFERS},
      {"front and back, single-buffered", GL_FRONT_AND_BACK, false, false, 1, 1, false,
       &GlBufferObjects::frontBuffer, PICKED_LOCK_DRAW_BUFFER},
      {"none", GL_NONE, true, true, 0, 0x20, false, nullptr, PICKED_LOCK_RENDER_BUFFERS},
  };
  for (const Case &c : cases) {
    reset();
    // Both buffers get a surface with lock and unlock procedures, so whichever one the row selects
    // can be locked.
    gc->buffers.frontBuffer.surface = &locking;
    gc->buffers.backBuffer.surface = &locking;
    gc->visual.doubleBuffered = c.doubleBuffered;
    gc->colorBufferState.drawBuffer = c.drawBuffer;
    if (c.depth) enable(ENABLE_DEPTH_TEST);
    // The picker is called outside validation here, so the raster mode is refreshed by hand, after
    // the draw buffer and the depth enable are set.
    gc->span.rasterMode = __glComputeRasterMode(gc);
    __glPickBufferProcs(gc);
    EXPECT_EQ(gc->access.drawMask, c.drawMask) << c.name;
    EXPECT_EQ(gc->access.accessMask, c.accessMask) << c.name;
    EXPECT_EQ(gc->access.twoBuffers != 0, c.twoBuffers) << c.name;
    EXPECT_EQ(gc->access.lockedBuffer, c.locked ? &(gc->buffers.*c.locked) : nullptr) << c.name;
    EXPECT_EQ(gc->picked.beginAccess, c.begin) << c.name;
    // Even with GL_NONE the draw buffer pointer must be set, although the draw mask is 0.
    EXPECT_NE(gc->drawBuffer, nullptr) << c.name;
  }
}

// The read mask uses the same bits as drawing, 1 for front and 4 for back. GL_NONE must give both
// an empty mask and a null read buffer.
TEST_F(ValidateTest, ReadBufferOtherThanFrontOrBackReadsNothing) {
  struct Case {
    GLenum readBuffer;
    GLuint readMask;
    BufferObject GlBufferObjects::*object;
  } cases[] = {{GL_FRONT, 1, &GlBufferObjects::frontBuffer},
               {GL_BACK, 4, &GlBufferObjects::backBuffer},
               {GL_NONE, 0, nullptr}};
  for (const Case &c : cases) {
    gc->pixel.readBuffer = c.readBuffer;
    __glPickBufferProcs(gc);
    __glPickPixelProcs(gc);
    EXPECT_EQ(gc->access.readMask, c.readMask) << c.readBuffer;
    EXPECT_EQ(gc->readBuffer, c.object ? &(gc->buffers.*c.object) : nullptr) << c.readBuffer;
  }
}

// The fast path requires dither, a single colour buffer and no per-fragment work. Each failing row
// breaks just one of these conditions, so a failure points to the condition that was missed.
TEST_F(ValidateTest, FastDrawPixelsNeedsDitherAndNoFragmentWork) {
  struct Case {
    const char *name;
    std::function<void(ValidateTest &)> change;
    bool fast;
  } cases[] = {
      {"defaults", [](ValidateTest &) {}, true},
      {"dither off", [](ValidateTest &t) { t.disable(ENABLE_DITHER); }, false},
      {"depth test", [](ValidateTest &t) { t.enable(ENABLE_DEPTH_TEST); }, false},
      {"fog", [](ValidateTest &t) { t.enable(ENABLE_FOG); }, false},
      {"front and back",
       [](ValidateTest &t) { t.gc->colorBufferState.drawBuffer = GL_FRONT_AND_BACK; }, false},
      {"no colour buffer", [](ValidateTest &t) { t.gc->colorBufferState.drawBuffer = GL_NONE; },
       false},
  };
  for (const Case &c : cases) {
    reset();
    c.change(*this);
    // Only this picker runs after the change, so a row counts only if the picker takes fog, depth
    // and the draw buffer from the current state.
    __glPickPixelProcs(gc);
    EXPECT_EQ(gc->picked.fastDrawAllowed != 0, c.fast) << c.name;
  }
}

TEST_F(ValidateTest, PixelTransferFlagsAndTheDefaultColour) {
  // Both t and cache are references into the context, so later writes reach the picker and the
  // second run's results show through the same cache name.
  GlPixelTransferState &t = gc->pixel.transfer;
  gc->buffers.frontBuffer.redScale = gc->buffers.frontBuffer.greenScale =
      gc->buffers.frontBuffer.blueScale = 31.0f;
  t.redBias = -0.0f;  // counts as zero
  __glPickPixelProcs(gc);
  const PixelTransferCache &cache = gc->pixel.pixelCache;
  EXPECT_FALSE(cache.modifyRgba);
  EXPECT_TRUE(cache.modifyIndex);  // an RGBA visual always converts indexes
  EXPECT_FALSE(cache.modifyDepth);
  EXPECT_FALSE(cache.modifyStencil);
  EXPECT_EQ(cache.missingRgba[3], 1.0f);

  // Each group is switched on by a value of its own: green bias and alpha scale for RGBA, depth
  // bias for depth, index offset for stencil. Red bias is still negative zero, so the missing red
  // stays 0.
  t.greenBias = 0.5f;
  t.alphaScale = 2.0f;
  t.depthBias = 0.25f;
  t.indexOffset = 1;
  __glPickPixelProcs(gc);
  EXPECT_TRUE(cache.modifyRgba);
  EXPECT_TRUE(cache.modifyDepth);
  EXPECT_TRUE(cache.modifyStencil);
  EXPECT_EQ(cache.missingRgba[0], 0.0f);
  EXPECT_EQ(cache.missingRgba[1], 15.5f);   // 0.5 x 31
  EXPECT_EQ(cache.missingRgba[3], 255.0f);  // alpha scale + bias clamped to 1, x 255
}

// A dedicated procedure needs S and T both enabled, in the same mode, with no other coordinate
// generated. No generation at all means a copy, and all other mixtures fall to the general
// procedure.
TEST_F(ValidateTest, TexGenPickerByTheEnabledCoordinates) {
  struct Case {
    GLuint gen;
    GLenum s, t;
    GLushort expected;
  } cases[] = {
      {0, GL_EYE_LINEAR, GL_EYE_LINEAR, PICKED_TEXGEN_COPY},
      {UNIT_TEXGEN_S | UNIT_TEXGEN_T, GL_EYE_LINEAR, GL_EYE_LINEAR, PICKED_TEXGEN_EYE_LINEAR},
      {UNIT_TEXGEN_S | UNIT_TEXGEN_T, GL_OBJECT_LINEAR, GL_OBJECT_LINEAR,
       PICKED_TEXGEN_OBJECT_LINEAR},
      {UNIT_TEXGEN_S | UNIT_TEXGEN_T, GL_SPHERE_MAP, GL_SPHERE_MAP, PICKED_TEXGEN_SPHERE_MAP},
      {UNIT_TEXGEN_S | UNIT_TEXGEN_T, GL_SPHERE_MAP, GL_EYE_LINEAR, PICKED_TEXGEN_GENERAL},
      {UNIT_TEXGEN_S, GL_EYE_LINEAR, GL_EYE_LINEAR, PICKED_TEXGEN_GENERAL},
      {UNIT_TEXGEN_S | UNIT_TEXGEN_T | UNIT_TEXGEN_Q, GL_EYE_LINEAR, GL_EYE_LINEAR,
       PICKED_TEXGEN_GENERAL},
  };
  for (const Case &c : cases) {
    // The whole enable word of unit 0 is replaced, which clears the previous row's coordinates
    // without a reset().
    gc->enables.unitEnables[0] = c.gen;
    gc->texture.units[0].texGen[0].mode = c.s;
    gc->texture.units[0].texGen[1].mode = c.t;
    __glPickTexGenProcs(gc);
    EXPECT_EQ(gc->picked.calcTexture, c.expected) << c.gen << " " << c.s << " " << c.t;
    EXPECT_EQ(gc->procs.calcRasterTexture, gc->procs.calcTexture);
  }
}

// The index is the function's offset from GL_NEVER, plus 8 when depth writes are off, plus 16 for
// the 24 and 32-bit buffers. GL_EQUAL without writes at 24 bits gives 2 + 8 + 16 = 26.
TEST_F(ValidateTest, DepthProcedureIndex) {
  struct Case {
    GLenum effective;
    GLboolean write;
    GLint bits;
    GLint index;
  } cases[] = {
      {GL_LESS, GL_TRUE, 16, 1},    {GL_NEVER, GL_TRUE, 16, 0},   {GL_ALWAYS, GL_FALSE, 16, 15},
      {GL_GEQUAL, GL_TRUE, 32, 22}, {GL_EQUAL, GL_FALSE, 24, 26},
      {0, GL_TRUE, 0, 1},  // no depth buffer keeps no effective function: the GL one (GL_LESS)
  };
  for (const Case &c : cases) {
    gc->buffers.depthBuffer.effectiveDepthFunc = c.effective;
    gc->buffers.depthBuffer.bits = c.bits;
    gc->depthState.writeEnable = c.write;
    EXPECT_EQ(__glPickDepthProcs(gc), c.index) << c.effective;
  }
}

// GL_NICEST computes fog per fragment and so needs no vertex procedure. Other hints work out the
// factor per vertex, with a separate procedure for GL_LINEAR, and the fragment procedure is still
// picked to apply it.
TEST_F(ValidateTest, FogAndLineClipPickers) {
  struct Case {
    bool fog;
    GLenum hint, mode;
    GLushort vertex, fragment;
  } cases[] = {
      {false, GL_DONT_CARE, GL_LINEAR, PICKED_NONE, PICKED_NONE},
      {true, GL_NICEST, GL_LINEAR, PICKED_NONE, PICKED_FOG_FRAGMENT},
      {true, GL_DONT_CARE, GL_LINEAR, PICKED_FOG_VERTEX_LINEAR_FACTOR, PICKED_FOG_FRAGMENT},
      {true, GL_FASTEST, GL_EXP2, PICKED_FOG_VERTEX_FACTOR, PICKED_FOG_FRAGMENT},
  };
  for (const Case &c : cases) {
    reset();
    if (c.fog) enable(ENABLE_FOG);
    gc->hintState.fog = c.hint;
    gc->fogState.mode = c.mode;
    __glPickFogProcs(gc);
    EXPECT_EQ(gc->picked.fogVertex, c.vertex);
    EXPECT_EQ(gc->picked.fogFragment, c.fragment);
    // The recorded id and the real pointer must agree, so that PICKED_NONE always goes with a null
    // procedure.
    EXPECT_EQ(gc->procs.fogVertex == nullptr, c.vertex == PICKED_NONE);
  }

  // The shade model changes only the line clipper; the triangle clipper is the same for both.
  gc->lightingState.shadeModel = GL_FLAT;
  __glPickLineClipProcs(gc);
  EXPECT_EQ(gc->picked.clipLine, PICKED_CLIP_CHECK_LINE_FLAT);
  gc->lightingState.shadeModel = GL_SMOOTH;
  __glPickLineClipProcs(gc);
  EXPECT_EQ(gc->picked.clipLine, PICKED_CLIP_CHECK_LINE_SMOOTH);
  EXPECT_EQ(gc->picked.clipTriangle, PICKED_CLIP_TRIANGLE);
}

// Unit 0's texture as the enabled-texture step would have found it.
struct TexturedUnit {
  TextureLevel level0{};
  // This points at the object's own level0, so a copy would still refer to the original. Use the
  // object where it was built.
  TextureLevel *levels[1] = {&level0};
  TextureEnvironment env{};
  TextureObject tex{};

  // The constructor hands the context the addresses of its members, so the object has to stay
  // alive until the picker has run and its results are checked.
  TexturedUnit(GlContext *gc, GLenum minFilter, GLenum magFilter, GLenum baseFormat, GLenum envMode) {
    tex.minFilter = minFilter;
    tex.magFilter = magFilter;
    tex.dimension = 2;
    tex.levels = levels;
    level0.baseFormat = baseFormat;
    env.mode = envMode;
    gc->texture.units[0].env = &env;
    gc->picked.unitTexture[0] = &tex;
    // enabledUnits is a bit mask: 1 means unit 0 alone, and 2 would mean unit 1 alone.
    gc->picked.enabledUnits = 1;
  }
};

// Equal non-mipmap filters need no level of detail, so only the magnification procedure is called
// and the line rho is skipped. Two different plain filters choose by lambda, and mipmap filters
// choose by rho.
TEST_F(ValidateTest, TexturePickerChoosesTheSamplingChain) {
  struct Case {
    GLenum minFilter, magFilter;
    GLushort sample, lineRho, min, mag;
    // GL moves the switch to lambda 0.5 when GL_LINEAR magnification meets
    // GL_NEAREST_MIPMAP_NEAREST. The expected 2.0 is the square of the scale 2^0.5, just as 1.0 is
    // the square of 2^0 in the rows that switch at lambda 0.
    GLfloat minMagSwitch;
  } cases[] = {
      {GL_NEAREST, GL_NEAREST, PICKED_TEX_MAG_ONLY, PICKED_LINE_RHO_ZERO, PICKED_TEX_NEAREST_2D,
       PICKED_TEX_NEAREST_2D, 0.0f},
      {GL_LINEAR, GL_NEAREST, PICKED_TEX_BY_LAMBDA, PICKED_LINE_RHO, PICKED_TEX_LINEAR_2D,
       PICKED_TEX_NEAREST_2D, 1.0f},
      {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, PICKED_TEX_BY_RHO, PICKED_LINE_RHO,
       PICKED_TEX_NEAREST_MIPMAP_NEAREST_2D, PICKED_TEX_LINEAR_2D, 2.0f},
      {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, PICKED_TEX_BY_RHO, PICKED_LINE_RHO,
       PICKED_TEX_LINEAR_MIPMAP_NEAREST_2D, PICKED_TEX_NEAREST_2D, 1.0f},
      {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, PICKED_TEX_BY_RHO, PICKED_LINE_RHO,
       PICKED_TEX_LINEAR_MIPMAP_LINEAR_2D, PICKED_TEX_LINEAR_2D, 1.0f},
  };
  for (const Case &c : cases) {
    TexturedUnit unit(gc, c.minFilter, c.magFilter, GL_RGB, GL_MODULATE);
    __glPickTextureProcs(gc);
    const GlPickedTexture &t = gc->picked.texture;
    EXPECT_EQ(t.sample, c.sample) << c.minFilter;
    EXPECT_EQ(t.lineRho, c.lineRho) << c.minFilter;
    EXPECT_EQ(t.min, c.min) << c.minFilter;
    EXPECT_EQ(t.mag, c.mag) << c.minFilter;
    // The threshold is written to the texture object itself and not to the picked record, as is
    // the base format checked next.
    EXPECT_EQ(unit.tex.minMagSwitch, c.minMagSwitch) << c.minFilter;
    EXPECT_EQ(unit.tex.pickedBaseFormat, GLenum{GL_RGB});
  }
}

// The procedure depends on mode and base format together. Pairs with nothing to apply, such as
// GL_DECAL with GL_LUMINANCE or GL_BLEND with GL_COLOR_INDEX, share the one no-op.
TEST_F(ValidateTest, TextureEnvironmentByModeAndBaseFormat) {
  struct Case {
    GLenum mode, format;
    GLushort env;
  } cases[] = {
      {GL_MODULATE, GL_LUMINANCE_ALPHA, PICKED_TEX_ENV_MODULATE_LUMINANCE_ALPHA},
      {GL_REPLACE, GL_INTENSITY, PICKED_TEX_ENV_REPLACE_INTENSITY},
      {GL_BLEND, GL_ALPHA, PICKED_TEX_ENV_BLEND_ALPHA},
      {GL_MODULATE, GL_COLOR_INDEX, PICKED_TEX_ENV_MODULATE_CI},
      {GL_BLEND, GL_COLOR_INDEX, PICKED_TEX_ENV_DECAL_NOP},
      {GL_DECAL, GL_RGBA, PICKED_TEX_ENV_DECAL_RGBA},
      {GL_DECAL, GL_LUMINANCE, PICKED_TEX_ENV_DECAL_NOP},
      {GL_ADD, GL_COLOR_INDEX, PICKED_TEX_ENV_ADD_CI},
      {GL_ADD, GL_RGB, PICKED_TEX_ENV_ADD_RGB},
  };
  for (const Case &c : cases) {
    TexturedUnit unit(gc, GL_LINEAR, GL_LINEAR, c.format, c.mode);
    __glPickTextureProcs(gc);
    EXPECT_EQ(gc->picked.texture.env, c.env) << std::hex << c.mode << " " << c.format;
  }
}

// Perspective correction is dropped only for GL_FASTEST with both filters GL_LINEAR. A nearest or
// mipmap minification filter keeps it even under that hint, and mipmapping adds its own bit.
TEST_F(ValidateTest, TexturedRasterModeBits) {
  struct Case {
    GLenum minFilter, magFilter, hint;
    RasterModeFlags bits;
  } cases[] = {
      {GL_LINEAR, GL_LINEAR, GL_FASTEST, MODE_TEXTURE},
      {GL_LINEAR, GL_LINEAR, GL_DONT_CARE, MODE_TEXTURE | MODE_TEX_PERSPECTIVE},
      {GL_NEAREST, GL_LINEAR, GL_FASTEST, MODE_TEXTURE | MODE_TEX_PERSPECTIVE},
      {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_FASTEST,
       MODE_TEXTURE | MODE_TEX_PERSPECTIVE | MODE_MIPMAP},
  };
  for (const Case &c : cases) {
    TexturedUnit unit(gc, c.minFilter, c.magFilter, GL_RGB, GL_MODULATE);
    gc->hintState.perspectiveCorrection = c.hint;
    // kBase is what the default untextured state yields, so masking it off leaves just the bits
    // that texturing added.
    EXPECT_EQ(__glComputeRasterMode(gc) & ~kBase, c.bits) << std::hex << c.minFilter;
  }
  // A texture on unit 1 alone does not texture the rasterization.
  gc->picked.unitTexture[0] = nullptr;
  // The mask now names unit 1 only. Clearing unit 0's pointer just before also removes the address
  // of the last row's TexturedUnit, which ended with the loop body.
  gc->picked.enabledUnits = 2;
  EXPECT_EQ(__glComputeRasterMode(gc), kBase);
}

}  // namespace
}  // namespace validatetest
