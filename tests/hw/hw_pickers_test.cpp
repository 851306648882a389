// Which triangle procedures a hardware context draws with: the chip's writers where they serve,
// the software rasterizer behind the flush-first wrapper where they do not; the drawable locks that
// mark the context lost; the surfaces re-sent only when they moved.
#include "frame/glapi.h"
#include "hw/hw_state.h"
#include "hw/hw_texture.h"
#include "raster/triangle.h"
#include "vertex/clip.h"
#include "hw_pickers_fixture.h"

namespace {

// The value a row expects in gc->procs.renderTriangle; the switch in TriangleRoutes maps each one
// to a procedure. GENERAL still counts as a chip route, because the dirty-state check there
// exempts only SOFTWARE and NOTHING.
enum Route { CHIP, CHIP_TEXTURED, GENERAL, SOFTWARE, NOTHING };

// A 4x4 texture of the format (with a border of `border` texels) on the 2D target, enabled.
void Texture(GLint border, GLenum format = GL_RGB) {
  // Sized for the largest image asked for: a border of 1 makes each side 4 + 2 * 1 = 6 texels, and
  // GL_RGBA takes 4 bytes a texel.
  static const GLubyte texels[6 * 6 * 4] = {};
  // Rows are packed tightly: six GL_RGB texels take 18 bytes, which the default alignment of 4
  // would stretch to 20.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, (GLint)format, 4 + 2 * border, 4 + 2 * border, border, format, GL_UNSIGNED_BYTE,
               texels);
  // Only level 0 is loaded. The default minification filter uses mipmaps, so without this the
  // texture would be incomplete and GL would draw as if texturing were off.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glEnable(GL_TEXTURE_2D);
}

// One row of the triangle table. apply is a plain function pointer, so its lambdas cannot capture
// and must reach the state through GL calls on the current context.
struct RouteCase {
  const char *name;
  void (*apply)();
  Route route;
  // Whether hc->polygonProc must be __glHwTriangleBatch. This is narrower than being on the chip:
  // two-sided lighting and textures keep a chip triangle writer but lose the batch.
  bool batch;
};

// Rows state only what differs from the state Reset() leaves, so their order does not matter to
// the GL state. A row that touches state Reset() does not restore would leak into the rows after
// it.
const RouteCase kRoutes[] = {
    {"plain", [] {}, CHIP, true},
    {"two-sided lighting", [] { glEnable(GL_LIGHTING), glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1); }, CHIP, false},
    // The table's second pass would round the sum twice.
    {"blend in two passes", [] { glEnable(GL_BLEND), glBlendFunc(GL_ONE, GL_SRC_ALPHA); }, SOFTWARE, false},
    {"one-pass blend", [] { glEnable(GL_BLEND), glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }, CHIP, true},
    // Pairs whose word the chip blends as another pair, or not at all.
    {"additive blend", [] { glEnable(GL_BLEND), glBlendFunc(GL_SRC_ALPHA, GL_ONE); }, SOFTWARE, false},
    {"blend by destination alpha", [] { glEnable(GL_BLEND), glBlendFunc(GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA); },
     SOFTWARE, false},
    {"saturating blend", [] { glEnable(GL_BLEND), glBlendFunc(GL_SRC_ALPHA_SATURATE, GL_ONE); }, SOFTWARE, false},
    {"two passes that miss the pair", [] { glEnable(GL_BLEND), glBlendFunc(GL_SRC_ALPHA, GL_SRC_ALPHA); }, SOFTWARE,
     false},
    {"line mode", [] { glPolygonMode(GL_BACK, GL_LINE); }, GENERAL, false},
    {"fill offset", [] { glEnable(GL_DEPTH_TEST), glEnable(GL_POLYGON_OFFSET_FILL), glPolygonOffset(1, 1); }, GENERAL, false},
    {"polygon stipple", [] { glEnable(GL_POLYGON_STIPPLE); }, SOFTWARE, false},
    {"logic op", [] { glEnable(GL_COLOR_LOGIC_OP); }, SOFTWARE, false},
    {"colour mask", [] { glColorMask(1, 0, 1, 1); }, SOFTWARE, false},
    {"front and back", [] { glDrawBuffer(GL_FRONT_AND_BACK); }, SOFTWARE, false},
    {"cull both faces", [] { glEnable(GL_CULL_FACE), glCullFace(GL_FRONT_AND_BACK); }, NOTHING, false},
    {"texture", [] { Texture(0); }, CHIP_TEXTURED, false},
    {"bordered texture", [] { Texture(1); }, SOFTWARE, false},
    {"blend environment", [] { Texture(0), glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND); }, SOFTWARE, false},
    // The chip would replace the fragment by the texel, alpha and all.
    {"decal over texels with alpha", [] { Texture(0, GL_RGBA), glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); },
     SOFTWARE, false},
    {"decal over texels without alpha", [] { Texture(0), glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); },
     CHIP_TEXTURED, false},
};

// Puts back what the rows of both tables change, apart from line and point smoothing and line
// stipple, which LineAndPointRoutes turns off itself. The polygon offset values and the texture
// image stay as they were, without effect while their enables are off.
void Reset() {
  glDisable(GL_LIGHTING), glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  glDisable(GL_BLEND), glBlendFunc(GL_ONE, GL_ZERO);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_DEPTH_TEST), glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_POLYGON_STIPPLE), glDisable(GL_COLOR_LOGIC_OP);
  glColorMask(1, 1, 1, 1);
  glDrawBuffer(GL_BACK);
  glDisable(GL_CULL_FACE), glCullFace(GL_BACK);
  glDisable(GL_TEXTURE_2D), glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

}  // namespace

TEST_F(HwPickers, TriangleRoutes) {
  for (const RouteCase &c : kRoutes) {
    Reset();
    c.apply();
    Validate();
    GlTriangleProc render = gc->procs.renderTriangle;
    switch (c.route) {
      case CHIP: EXPECT_EQ(render, __glHwTriangle) << c.name; break;
      case CHIP_TEXTURED: EXPECT_EQ(render, __glHwTriangleTex) << c.name; break;
      case GENERAL: EXPECT_EQ(render, __glHwTriangleGeneral) << c.name; break;
      case SOFTWARE:
        EXPECT_EQ(render, __glHwFlushThenTriangle) << c.name;
        EXPECT_NE(hc->savedTriangleProc, nullptr) << c.name;
        break;
      case NOTHING: EXPECT_EQ(render, __glNopTriangle) << c.name; break;
    }
    // Compared as a truth value, so a row fails both when the batch is missing and when it is
    // picked where it must not be.
    EXPECT_EQ(hc->polygonProc == __glHwTriangleBatch, c.batch) << c.name;
    if (c.route != SOFTWARE && c.route != NOTHING) EXPECT_EQ(hc->hw.triStateDirty, 1) << c.name;
  }
}

TEST_F(HwPickers, FailedLockMarksTheContextLostAndTheNextValidationPicksSoftware) {
  ASSERT_EQ(gc->procs.renderTriangle, __glHwTriangle);
  DrawableSurface *back = &gc->bufferSet->surfaces[SURFACE_BACK];
  // Returning 0 is how a surface's lock reports failure.
  back->lock = [](DrawableSurface *, DrawableBufferSet *) -> GLubyte { return 0; };
  back->unlock = [](DrawableSurface *, DrawableBufferSet *) {};
  EXPECT_FALSE(__glHwLockDrawable(gc, BUFFER_BACK));
  EXPECT_EQ(hc->hw.lost, 1);
  EXPECT_EQ(gc->beginMode, (GLuint)BEGIN_MODE_NEEDS_VALIDATION);
  EXPECT_EQ(gc->dirtyMask & DIRTY_ALL, (GLuint)DIRTY_ALL);
  // The chip's writer must be gone as soon as the lock fails, before any validation has run.
  EXPECT_NE(gc->procs.renderTriangle, __glHwTriangle);
  back->lock = nullptr;
  back->unlock = nullptr;
  // Called directly instead of through Validate(), which sets the dirty bits and the begin mode
  // itself and would hide a failed lock that had not asked for validation.
  __glValidateIfNeeded(gc);
  EXPECT_EQ(hc->hw.softwareFallback, 1);
  EXPECT_EQ(gc->procs.renderTriangle, __glHwFlushThenTriangle);
  // The access hooks stay the hardware context's own even when drawing has fallen back to
  // software.
  EXPECT_EQ(gc->access.lockBuffers, __glHwLockDrawable);
  EXPECT_EQ(gc->access.beginAccess, __glHwFirstUseHook);
}

TEST_F(HwPickers, SurfacesAreResentOnlyWhenTheyMove) {
  // The fixture has already validated once, so the surfaces are sent by now and a second
  // validation with nothing moved must not add a word.
  const GLuint after = hc->hw.writeOffset;
  Validate();
  EXPECT_EQ(hc->hw.writeOffset, after);
  // Spoils the remembered pitch so that it no longer matches the back buffer's, which validation
  // takes for a moved surface.
  hc->hw.surfaceWords[HW_SURFACE_COLOR_PITCH] = 0xFFFFFFFF;
  Validate();
  // The re-send takes six words, from half[after] to half[after + 5]; the checks below index into
  // them.
  ASSERT_EQ(hc->hw.writeOffset, after + 6);
  EXPECT_EQ(half[after + 1], 0x1008u);
  EXPECT_EQ(half[after + 3], (GLuint)gc->buffers.backBuffer.strideBytes);
  EXPECT_EQ(hc->hw.stateKind, HW_STATE_NONE);
  // The chip clears while it draws.
  EXPECT_EQ(gc->buffers.backBuffer.clear, __glHwClearColor);
  EXPECT_EQ(gc->buffers.depthBuffer.depthClear, __glHwClearDepth);
}

namespace {

// The values index the lines and points arrays in LineAndPointRoutes, so the order here must match
// the order there.
enum LineRoute { QUAD, SMOOTH_QUAD, FLUSH_THEN_SOFTWARE };

// Lines and points have separate routes because some state moves only one of them: polygon stipple
// sends points to software and leaves lines on the chip, line stipple does the reverse.
struct LinePointCase {
  const char *name;
  void (*apply)();
  LineRoute line, point;
  // False when triangles must go through __glHwFlushThenTriangle. It is independent of the other
  // two: smooth textured lines and points go to software while triangles stay on the chip.
  bool trianglesOnChip;
};

const LinePointCase kLinePointRoutes[] = {
    {"plain", [] {}, QUAD, QUAD, true},
    {"smooth", [] { glEnable(GL_LINE_SMOOTH), glEnable(GL_POINT_SMOOTH); }, SMOOTH_QUAD, SMOOTH_QUAD, true},
    {"polygon stipple", [] { glEnable(GL_POLYGON_STIPPLE); }, QUAD, FLUSH_THEN_SOFTWARE, false},
    {"line stipple", [] { glEnable(GL_LINE_STIPPLE); }, FLUSH_THEN_SOFTWARE, QUAD, true},
    // The chip's word for (GL_SRC_ALPHA, GL_ONE) is (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)'s, and
    // GL_ONE_MINUS_DST_COLOR's pairs take the word that does not blend.
    {"additive blend", [] { glEnable(GL_BLEND), glBlendFunc(GL_SRC_ALPHA, GL_ONE); }, FLUSH_THEN_SOFTWARE,
     FLUSH_THEN_SOFTWARE, false},
    {"blend by the destination's inverse", [] { glEnable(GL_BLEND), glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO); },
     FLUSH_THEN_SOFTWARE, FLUSH_THEN_SOFTWARE, false},
    {"modulating blend", [] { glEnable(GL_BLEND), glBlendFunc(GL_DST_COLOR, GL_ZERO); }, QUAD, QUAD, true},
    {"two-pass blend", [] { glEnable(GL_BLEND), glBlendFunc(GL_ONE, GL_SRC_ALPHA); }, FLUSH_THEN_SOFTWARE,
     FLUSH_THEN_SOFTWARE, false},
    {"logic op", [] { glEnable(GL_COLOR_LOGIC_OP); }, FLUSH_THEN_SOFTWARE, FLUSH_THEN_SOFTWARE, false},
    {"colour mask", [] { glColorMask(1, 0, 1, 1); }, FLUSH_THEN_SOFTWARE, FLUSH_THEN_SOFTWARE, false},
    {"front and back", [] { glDrawBuffer(GL_FRONT_AND_BACK); }, FLUSH_THEN_SOFTWARE, FLUSH_THEN_SOFTWARE, false},
    {"texture", [] { Texture(0); }, QUAD, QUAD, true},
    {"bordered texture", [] { Texture(1); }, FLUSH_THEN_SOFTWARE, FLUSH_THEN_SOFTWARE, false},
    {"smooth and textured", [] { Texture(0), glEnable(GL_LINE_SMOOTH), glEnable(GL_POINT_SMOOTH); },
     FLUSH_THEN_SOFTWARE, FLUSH_THEN_SOFTWARE, true},
    {"blend environment", [] { Texture(0), glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND); },
     FLUSH_THEN_SOFTWARE, FLUSH_THEN_SOFTWARE, false},
    {"decal over texels with alpha", [] { Texture(0, GL_RGBA), glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); },
     FLUSH_THEN_SOFTWARE, FLUSH_THEN_SOFTWARE, false},
    {"decal over texels without alpha", [] { Texture(0), glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); },
     QUAD, QUAD, true},
};

}  // namespace

TEST_F(HwPickers, LineAndPointRoutes) {
  // The built-in textures that bring-up would have placed.
  GLubyte texels[4] = {};
  // These live on the test's stack, so the context's pointers to them are cleared before the test
  // returns.
  HwTexMemory line = {0x3000, texels, 32, HW_TEX_PCI}, point = {0x4000, texels, 10880, HW_TEX_VIDEO};
  hc->hw.lineTexture = &line;
  hc->hw.pointTexture = &point;
  for (const LinePointCase &c : kLinePointRoutes) {
    Reset();
    glDisable(GL_LINE_SMOOTH), glDisable(GL_POINT_SMOOTH), glDisable(GL_LINE_STIPPLE);
    c.apply();
    // Cleared before each validation so that the checks see what this one did. Otherwise the flag
    // set by "plain" would still be 1 at "line stipple", which expects 0.
    hc->hw.lineStateDirty = hc->hw.pointStateDirty = 0;
    hc->savedLineProc = nullptr;
    hc->savedPointProc = nullptr;
    Validate();
    const GlLineProc lines[] = {__glHwLine, __glHwSmoothLine, __glHwFlushThenLine};
    const GlPointProc points[] = {__glHwPoint, __glHwSmoothPoint, __glHwFlushThenPoint};
    EXPECT_EQ(gc->procs.renderLine, lines[c.line]) << c.name;
    EXPECT_EQ(gc->procs.renderPoint, points[c.point]) << c.name;
    EXPECT_EQ(hc->savedLineProc != nullptr, c.line == FLUSH_THEN_SOFTWARE) << c.name;
    EXPECT_EQ(hc->savedPointProc != nullptr, c.point == FLUSH_THEN_SOFTWARE) << c.name;
    EXPECT_EQ(hc->hw.lineStateDirty, c.line != FLUSH_THEN_SOFTWARE) << c.name;
    EXPECT_EQ(hc->hw.pointStateDirty, c.point != FLUSH_THEN_SOFTWARE) << c.name;
    EXPECT_EQ(gc->procs.renderTriangle != __glHwFlushThenTriangle, c.trianglesOnChip) << c.name;
  }
  // Without its built-in texture in memory a smooth primitive has nothing to draw with.
  Reset();
  glEnable(GL_LINE_SMOOTH), glEnable(GL_POINT_SMOOTH);
  // The records stay attached and only their addresses go, so a null cpuAddress alone must be
  // enough to refuse the smooth chip writers.
  line.cpuAddress = point.cpuAddress = nullptr;
  Validate();
  EXPECT_EQ(gc->procs.renderLine, __glHwFlushThenLine);
  EXPECT_EQ(gc->procs.renderPoint, __glHwFlushThenPoint);
  hc->hw.lineTexture = hc->hw.pointTexture = nullptr;
}

TEST_F(HwPickers, SoftwarePointsStartAfterTheQueueWasSent) {
  glEnable(GL_BLEND), glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  Validate();
  ASSERT_EQ(gc->procs.renderPoint, __glHwFlushThenPoint);
  // Static because the probe below must convert to a plain function pointer and so cannot capture
  // locals.
  static GLuint wordsSeen, pendingSeen;
  // A value the wrapper would not leave behind, so a probe that never ran cannot pass for one that
  // saw 0.
  wordsSeen = pendingSeen = 0xFFFF;
  // Stands in for the software procedure and records the queue as it is at the moment the wrapper
  // hands over. Checking after the call could not tell a flush before drawing from one after it.
  hc->savedPointProc = [](GlContext *gc, GlVertex *) {
    wordsSeen = ((HwContext *)gc)->hw.writeOffset;
    pendingSeen = ((HwContext *)gc)->hw.pending;
  };
  hc->hw.writeOffset = 34;  // a triangle queued
  hc->hw.pending = 1;
  GlVertex v = {};
  gc->procs.renderPoint(gc, &v);
  EXPECT_EQ(wordsSeen, 0u);
  EXPECT_EQ(pendingSeen, 0u);
}
