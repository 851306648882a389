// The stencil buffer: functions, operations and masks on the span and single-fragment paths, the
// clear, and drawing on when the tables cannot be allocated.
#include "depth_fixture.h"
#include "frame/enables.h"

using namespace rastertest;

namespace {

// NO_DEPTH turns the depth modes off. The other two turn them on and differ in the depth stored
// beforehand: the cleared value, which lets 0.5 pass, or 0.25, which rejects it.
enum DepthResult { NO_DEPTH, DEPTH_PASSES, DEPTH_FAILS };

// One row gives the stencil state, the byte before drawing and the byte after it. The expected
// byte is (initial & ~writeMask) | (result of the chosen operation & writeMask). drawn is true
// only where the stencil function passes and the depth test does not fail.
struct StencilCase {
  const char *name;
  GLubyte initial;
  GLenum func;
  // The masked reference stands on the left of the comparison: (ref & valueMask) func (stencil &
  // valueMask). So GL_LESS with reference 3 passes over a stored 5.
  GLushort ref, valueMask, writeMask;
  GLenum fail, depthFail, depthPass;
  DepthResult depth;
  GLubyte expected;
  bool drawn;
};

// Worked rows: under value mask 0x0F, 0x15 and 0x25 both become 5, so GL_EQUAL passes and the
// inversion of the whole byte gives 0xDA. Replacing 0x05 by 0x3C under write mask 0xF0 keeps the
// low 5 and takes the high 3, giving 0x35. With value mask 0 both sides are 0, so GL_LESS fails
// and GL_LEQUAL passes whatever is stored.
const StencilCase kCases[] = {
    {"always, incr on pass", 5, GL_ALWAYS, 0, 0xFF, 0xFF, GL_KEEP, GL_KEEP, GL_INCR, NO_DEPTH, 6, true},
    {"never, replace on fail", 5, GL_NEVER, 7, 0xFF, 0xFF, GL_REPLACE, GL_KEEP, GL_KEEP, NO_DEPTH, 7, false},
    {"less passes", 5, GL_LESS, 3, 0xFF, 0xFF, GL_KEEP, GL_KEEP, GL_REPLACE, NO_DEPTH, 3, true},
    {"less fails on equal", 5, GL_LESS, 5, 0xFF, 0xFF, GL_ZERO, GL_KEEP, GL_KEEP, DEPTH_PASSES, 0, false},
    {"lequal passes on equal", 5, GL_LEQUAL, 5, 0xFF, 0xFF, GL_KEEP, GL_KEEP, GL_DECR, NO_DEPTH, 4, true},
    {"equal under the value mask", 0x25, GL_EQUAL, 0x15, 0x0F, 0xFF, GL_KEEP, GL_KEEP, GL_INVERT,
     NO_DEPTH, 0xDA, true},
    {"notequal fails, invert low bits", 2, GL_NOTEQUAL, 2, 0xFF, 0x0F, GL_INVERT, GL_KEEP, GL_KEEP,
     NO_DEPTH, 0x0D, false},
    {"greater passes, depth fails", 4, GL_GREATER, 9, 0xFF, 0xFF, GL_KEEP, GL_INCR, GL_ZERO,
     DEPTH_FAILS, 5, false},
    {"gequal passes, depth passes", 4, GL_GEQUAL, 4, 0xFF, 0xFF, GL_KEEP, GL_ZERO, GL_INCR,
     DEPTH_PASSES, 5, true},
    {"incr keeps 255", 255, GL_ALWAYS, 0, 0xFF, 0xFF, GL_KEEP, GL_KEEP, GL_INCR, NO_DEPTH, 255, true},
    {"decr keeps 0", 0, GL_ALWAYS, 0, 0xFF, 0xFF, GL_KEEP, GL_DECR, GL_DECR, DEPTH_FAILS, 0, false},
    {"invert with write mask 0x0F", 0xA5, GL_ALWAYS, 0, 0xFF, 0x0F, GL_KEEP, GL_KEEP, GL_INVERT,
     DEPTH_PASSES, 0xAA, true},
    {"value mask 0: less never passes", 100, GL_LESS, 200, 0, 0xFF, GL_REPLACE, GL_KEEP, GL_KEEP,
     NO_DEPTH, 200, false},
    {"value mask 0: lequal always passes", 100, GL_LEQUAL, 3, 0, 0xFF, GL_ZERO, GL_KEEP, GL_KEEP,
     NO_DEPTH, 100, true},
    {"replace under write mask 0xF0", 0x05, GL_ALWAYS, 0x3C, 0xFF, 0xF0, GL_KEEP, GL_KEEP,
     GL_REPLACE, NO_DEPTH, 0x35, true},
    {"one operation for all three cases", 9, GL_EQUAL, 9, 0xFF, 0xFF, GL_INCR, GL_INCR, GL_INCR,
     DEPTH_FAILS, 10, false},
};

constexpr GLint kX = 10, kY = 12, kSpan = 3;
// The pixel expected from red 31 with green and blue 0: the red field starts at bit 11.
constexpr GLuint kColor = 31u << 11;

// A raster whose pixels kX .. kX + kSpan - 1 of row kY hold the case's stencil value and a depth
// that a fragment at 0.5 passes or fails.
void prepare(DepthRaster &r, const StencilCase &c) {
  r.clearDepth();
  if (c.depth == DEPTH_FAILS) {
    // testPixel has to pass and leave 0.25 behind, which is nearer than the 0.5 drawn later. The
    // check on undrawn pixels relies on that stored value.
    for (GLint i = 0; i < kSpan; i++) ASSERT_TRUE(r.testPixel(kX + i, kY, 0.25));
  }
  for (GLint i = 0; i < kSpan; i++) r.stencilAt(kX + i, kY) = c.initial;
  GlStencilState &st = r.gc->stencilState;
  st.func = c.func;
  st.reference = c.ref;
  st.valueMask = c.valueMask;
  st.writeMask = c.writeMask;
  st.fail = c.fail;
  st.depthFail = c.depthFail;
  st.depthPass = c.depthPass;
  // The stencil fields were written directly, so their change flags are raised by hand before pick
  // runs.
  r.gc->derivedDirtyMask = DERIVED_STENCIL_FUNC | DERIVED_STENCIL_OP;
  GLuint mode = MODE_RGBA | MODE_STENCIL;
  if (c.depth != NO_DEPTH) mode |= MODE_DEPTH | MODE_ZBUFFER;
  r.setMode(mode);
  r.stencil().pick(r.gc, &r.stencil());
  // pick takes MODE_STENCIL out of the mode when it has no tables. An unchanged mode shows that
  // the case really runs with the stencil test.
  ASSERT_EQ(r.gc->span.rasterMode, mode);
  // This follows pick because the fragment procedure is chosen from the mode that pick leaves.
  __glPickStoreProcs(r.gc);
}

// Sends the pixels one by one through the procedure that prepare had picked, so prepare must run
// first. Depth and colour equal those of drawSpan, which lets both paths share one set of
// expectations.
void drawFragments(DepthRaster &r) {
  for (GLint i = 0; i < kSpan; i++) {
    Fragment frag = {};
    frag.x = kBias + kX + i;
    frag.y = kBias + kY;
    frag.z = r.depthUnits(0.5);
    frag.color[0] = 31;
    r.gc->procs.fragmentProc(r.gc->drawBuffer, &frag);
  }
}

// Runs the same pixels as one span. The first stage is the stencil test; the second applies the
// operation for the pixels that passed it, either after a depth test or directly as a pass when
// there is no depth buffer in use. Each stage is given with its stippled variant.
void drawSpan(DepthRaster &r, bool depth) {
  if (depth)
    r.spanStages({{__glStencilTestSpan, __glStencilTestStippledSpan},
                  {__glDepthTestStencilSpan, __glDepthTestStencilStippledSpan}});
  else
    r.spanStages({{__glStencilTestSpan, __glStencilTestStippledSpan},
                  {__glStencilPassSpan, __glStencilPassStippledSpan}});
  GlSpanState &s = r.gc->span;
  s.spanX = kBias + kX;
  s.spanY = kBias + kY;
  s.spanLength = kSpan;
  s.spanZ = r.depthUnits(0.5);
  // Zero steps keep the depth at 0.5 across the span, as for the single fragments.
  s.zDxInt = s.zDx32 = 0;
  s.spanColor[0] = 31;
  s.spanColor[1] = s.spanColor[2] = s.spanColor[3] = 0;
  s.spanBuffer = r.gc->drawBuffer;
  const BufferObject &st = r.stencil(), &d = r.depth();
  // Buffer addresses use plain coordinates, while spanX and spanY carry kBias. A stencil pixel is
  // one byte, so kX is added unscaled; the depth address scales it by bytesPerPixel.
  s.stencilAddress = st.base + kY * st.strideBytes + kX;
  s.depthAddress = d.base + kY * d.strideBytes + kX * d.bytesPerPixel;
  r.gc->procs.spanProcs.run(r.gc);
}

TEST(StencilBuffer, FunctionsOperationsAndMasksOnBothPaths) {
  for (const StencilCase &c : kCases) {
    for (bool span : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (span ? " (span)" : " (single fragment)"));
      DepthRaster r(__glInitDepth16);
      prepare(r, c);
      if (span)
        drawSpan(r, c.depth != NO_DEPTH);
      else
        drawFragments(r);
      // The depth an undrawn pixel must still hold: 0.25 from prepare, or the cleared 1.0. In
      // "less fails on equal" the depth would pass, but the stencil rejects the fragment first, so
      // 1.0 stays.
      const GLdouble stored = c.depth == DEPTH_FAILS ? 0.25 : 1.0;
      for (GLint i = 0; i < kSpan; i++) {
        EXPECT_EQ(r.stencilAt(kX + i, kY), c.expected) << i;
        EXPECT_EQ(r.pixel(kX + i, kY), c.drawn ? kColor : 0u) << i;
        if (c.depth != NO_DEPTH) {
          EXPECT_NEAR(r.readDepth(kX + i, kY), c.drawn ? 0.5 : stored, 1e-4);
        }
      }
      // prepare writes only kSpan pixels, so the next one still holds 0 unless drawing runs past
      // the end.
      EXPECT_EQ(r.stencilAt(kX + kSpan, kY), 0) << "a neighbour changed";
    }
  }
}

TEST(StencilBuffer, OneOperationForAllCasesGivesThreeIdenticalTables) {
  DepthRaster r(__glInitDepth16);
  GlStencilState &st = r.gc->stencilState;
  st.fail = st.depthFail = st.depthPass = GL_INVERT;
  st.writeMask = 0x3C;
  // Builds the tables directly, without pick. Each table maps an old stencil byte to the new one
  // with the write mask already applied, so 0x81 inverted under 0x3C becomes 0xBD.
  ASSERT_TRUE(__glBuildStencilTables(r.gc));
  const BufferObject &b = r.stencil();
  EXPECT_EQ(memcmp(b.stencilFailTable, b.stencilDepthFailTable, STENCIL_TABLE_SIZE), 0);
  EXPECT_EQ(memcmp(b.stencilFailTable, b.stencilDepthPassTable, STENCIL_TABLE_SIZE), 0);
  EXPECT_EQ(b.stencilFailTable[0x81], 0x81 ^ 0x3C);
}

TEST(StencilBuffer, ClearHonoursTheWriteMaskAndTheClipBox) {
  struct Case {
    GLushort writeMask, clear;
    GLubyte expected;  // over an initial 0xAB
  };
  // The second row keeps the low half of 0xAB and takes the high half of 0x3C, giving 0x3B. Write
  // mask 0 changes nothing.
  const Case cases[] = {{0xFF, 0x12, 0x12}, {0xF0, 0x3C, 0x3B}, {0x00, 0x3C, 0xAB}};
  for (const Case &c : cases) {
    DepthRaster r(__glInitDepth16);
    DrawableSurface &s = r.set.surfaces[SURFACE_STENCIL];
    memset(s.base, 0xAB, (size_t)(s.pitch * s.height));
    r.gc->stencilState.writeMask = c.writeMask;
    r.gc->stencilState.clear = c.clear;
    GLint *box = r.gc->transform.clipBox;
    box[0] = kBias + 3;
    // The box's upper limits are exclusive: row 49 is still cleared and row 50 is not.
    box[3] = kBias + 50;
    r.stencil().clear(&r.stencil());
    EXPECT_EQ(r.stencilAt(3, 0), c.expected);
    EXPECT_EQ(r.stencilAt(63, 49), c.expected);
    EXPECT_EQ(r.stencilAt(2, 10), 0xAB) << "left of the box";
    EXPECT_EQ(r.stencilAt(10, 50), 0xAB) << "above the box";
  }

  // An empty box or a refused lock leaves every byte.
  DepthRaster r(__glInitDepth16);
  r.gc->stencilState.clear = 0x77;
  r.gc->stencilState.writeMask = 0xFF;
  GLint *box = r.gc->transform.clipBox;
  const GLint right = box[2];
  // Equal left and right edges make the box empty. The right edge is put back afterwards so that
  // the next clear can be stopped only by the refused lock.
  box[2] = box[0];
  r.stencil().clear(&r.stencil());
  EXPECT_EQ(r.stencilAt(0, 0), 0);
  box[2] = right;
  DrawableSurface &s = r.set.surfaces[SURFACE_STENCIL];
  s.lock = memLock;
  s.unlock = memUnlock;
  r.controls[SURFACE_STENCIL].refuseLock = true;
  r.stencil().clear(&r.stencil());
  EXPECT_EQ(r.stencilAt(0, 0), 0);
  EXPECT_EQ(s.lockCount, 0);
}

// Tables that cannot be allocated: GL_OUT_OF_MEMORY, and drawing goes on without the stencil
// stages instead of reading through a missing table.
TEST(StencilBuffer, FailedTableAllocationDrawsWithoutStencil) {
  DepthRaster r(__glInitDepth16);
  r.clearDepth();
  // A stencil stage would act on this 5: GL_INCR would make it 6. Finding 5 at the end shows that
  // nothing touched it.
  r.stencilAt(kX, kY) = 5;
  r.gc->stencilState.func = GL_NEVER;  // would drop every fragment
  r.gc->stencilState.depthPass = GL_INCR;
  r.gc->enables.enableFlags |= ENABLE_STENCIL_TEST | ENABLE_DEPTH_TEST;
  // Refused only after the raster exists, so that its own buffers could still be allocated.
  refuseAllocations() = true;

  r.setMode(MODE_RGBA | MODE_STENCIL | MODE_DEPTH | MODE_ZBUFFER);
  r.gc->derivedDirtyMask = DERIVED_STENCIL_FUNC;
  r.stencil().pick(r.gc, &r.stencil());
  EXPECT_EQ(r.gc->error, (GLenum)GL_OUT_OF_MEMORY);
  EXPECT_EQ(r.stencil().stencilTestTable, nullptr);
  EXPECT_EQ(r.gc->span.rasterMode & MODE_STENCIL, 0u);
  __glPickStoreProcs(r.gc);
  EXPECT_EQ(r.gc->procs.fragmentProc, __glFragmentDepthStore);
  drawFragments(r);
  EXPECT_EQ(r.pixel(kX, kY), kColor);
  EXPECT_EQ(r.stencilAt(kX, kY), 5);

  // The per-pixel procedures stand still without tables.
  BufferObject &s = r.stencil();
  // Without a table the test lets the pixel through, and the operation after it writes nothing.
  EXPECT_TRUE(s.stencilTest(&s, kBias + kX, kBias + kY));
  s.stencilDepthPassOp(&s, kBias + kX, kBias + kY);
  EXPECT_EQ(r.stencilAt(kX, kY), 5);

  // A validation that builds nothing keeps the stencil test out as well.
  r.gc->dirtyMask = DIRTY_STIPPLE;
  __glValidateState(r.gc);
  EXPECT_EQ(r.gc->span.rasterMode & MODE_STENCIL, 0u);

  // Once memory is there again the next build restores the test.
  refuseAllocations() = false;
  // The failed pick removed this bit, so it is set again to ask for the stencil test. The test
  // raises no stencil change flag here; the missing tables must be built all the same.
  r.gc->span.rasterMode |= MODE_STENCIL;
  r.stencil().pick(r.gc, &r.stencil());
  ASSERT_NE(r.stencil().stencilTestTable, nullptr);
  EXPECT_NE(r.gc->span.rasterMode & MODE_STENCIL, 0u);
  __glPickStoreProcs(r.gc);
  EXPECT_EQ(r.gc->procs.fragmentProc, __glFragmentStencilDepthStore);
}

}  // namespace
