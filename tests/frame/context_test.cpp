/*
 * Takes contexts through creation, make-current, lose-current and destruction, and checks what
 * each step leaves in the record, in the calling thread's context slot and in the heap. The
 * fixture points gHeap at its own counter before a test creates a context, because the import
 * functions count there, and clears the slot afterwards. A context has to be created before its
 * exports can be called, and the tests release it before they destroy it. The error tests at the
 * end need no heap, only a zeroed record in the slot.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "context_fixture.h"
#include "death_message.h"
#include "frame/glapi.h"
#include "frame/wgl.h"

// The import functions dereference this without a check, so it must point at a heap before a
// context is created and until that context is destroyed.
CountingHeap *gHeap;

namespace {

// memcpy reads the representation without breaking the aliasing rules: 1.0f gives 0x3F800000.
uint32_t Bits(GLfloat f) {
  uint32_t u;
  memcpy(&u, &f, sizeof(u));
  return u;
}

// Each test gets fresh members, so the allocation count starts at 0 and a test may change imports
// before it creates its context.
class ContextLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    gHeap = &heap;
    imports = TestImports();
    visual = TestVisual();
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT may leave its context current; emptying the slot keeps
    // the next test from starting with it.
    __glSetContextSlot(nullptr);
    gHeap = nullptr;
  }
  CountingHeap heap;
  GlImports imports;
  WglVisual visual;
};

TEST_F(ContextLifecycle, FullLifeFreesEveryBlock) {
  GlContext *gc = __glCreateContext(&imports, &visual);
  ASSERT_NE(gc, nullptr);
  // More than one live block shows that the counting allocator is really in use, so the empty set
  // at the end means something.
  EXPECT_GT(heap.live.size(), 1u);
  ASSERT_TRUE(gc->exports.makeCurrent(gc));
  EXPECT_EQ(__glGetCurrentContext(), gc);
  ASSERT_TRUE(gc->exports.loseCurrent(gc));
  EXPECT_EQ(__glGetCurrentContext(), nullptr);
  EXPECT_TRUE(gc->exports.destroy(gc));
  EXPECT_TRUE(heap.live.empty()) << heap.live.size() << " blocks leaked";
}

// Destruction has to work on a record that was never current, so it can't count on anything the
// first make-current sets up.
TEST_F(ContextLifecycle, DestroyBeforeFirstMakeCurrentFreesTheRecord) {
  GlContext *gc = __glCreateContext(&imports, &visual);
  ASSERT_NE(gc, nullptr);
  EXPECT_TRUE(gc->exports.destroy(gc));
  EXPECT_TRUE(heap.live.empty()) << heap.live.size() << " blocks leaked";
}

// Every allocation that creation makes is failed in turn: creation must report null and leave
// nothing allocated.
TEST_F(ContextLifecycle, AllocationFailureAtAnyStepOfCreationLeaksNothing) {
  GlContext *probe = __glCreateContext(&imports, &visual);
  ASSERT_NE(probe, nullptr);
  // Read before destroy, so it covers creation alone. The count includes alloc and calloc attempts
  // but not realloc.
  const int steps = heap.allocations;
  probe->exports.destroy(probe);
  // A low count would let the loop below pass after trying next to nothing.
  ASSERT_GE(steps, 8);

  for (int step = 1; step <= steps; step++) {
    // A new heap for each step restarts the count at 0 and holds only this attempt's blocks. With
    // step 3, two allocations succeed, the third returns null, and creation must free the first
    // two through the same heap.
    CountingHeap failing;
    failing.failAt = step;
    gHeap = &failing;
    EXPECT_EQ(__glCreateContext(&imports, &visual), nullptr) << "failing allocation " << step;
    EXPECT_TRUE(failing.live.empty()) << failing.live.size() << " blocks leaked at step " << step;
  }
}

TEST_F(ContextLifecycle, DefaultsSetStringsAndConstants) {
  GlContext *gc = __glCreateContext(&imports, &visual);
  ASSERT_TRUE(gc->exports.makeCurrent(gc));
  EXPECT_STREQ(gc->constants.vendorString, "QEL");
  EXPECT_STREQ(gc->constants.versionString, "1.1.0 QEL");
  std::string ext = gc->constants.extensionsString;
  // The trailing space makes this match a whole name at the very start, not the beginning of a
  // longer one.
  EXPECT_EQ(ext.find("GL_EXT_abgr "), 0u);
  // The name has 24 characters, and the space after it makes 25: the list ends with a separator.
  EXPECT_EQ(ext.substr(ext.size() - 25), "WGL_Kelvra_gamma_control ");
  EXPECT_NE(ext[ext.size() - 2], ' ');
  // Two names are accepted, so the result doesn't depend on whether the MMX variant was chosen.
  EXPECT_TRUE(!strcmp(gc->constants.rendererString, "Generic") ||
              !strcmp(gc->constants.rendererString, "Generic/MMX"));
  EXPECT_EQ(gc->renderMode, (GLenum)GL_RENDER);
  EXPECT_EQ(gc->error, (GLenum)GL_NO_ERROR);
  EXPECT_EQ(gc->exports.notifySwap, __glNotifySwapFlush);
  EXPECT_EQ(gc->exports.destroy, __glDestroyContextExport);
  // Equality rather than a mask test: any further flag left set after the first make-current fails
  // here.
  EXPECT_EQ(gc->contextFlags, (GLuint)(CTX_CURRENT_ONCE | CTX_SET_UP));
  gc->exports.loseCurrent(gc);
  gc->exports.destroy(gc);
}

// These fail when the x87 works in extended precision where single precision is meant.
TEST_F(ContextLifecycle, SubpixelEpsilonAndScaleConstantsHaveTheirExactBits) {
  GlContext *gc = __glCreateContext(&imports, &visual);
  ASSERT_TRUE(gc->exports.makeCurrent(gc));
  const GlLimits &l = gc->limits;
  const GlConstants &c = gc->constants;
  // 6144 lies between 2^12 and 2^13, where neighbouring floats are 2^(12-23) = 2^-11 apart, the
  // same value as the epsilon checked next.
  EXPECT_EQ(l.windowBiasXf, 6144.0f);
  EXPECT_EQ(Bits(l.subpixelEpsilon), 0x3A000000u);  // 2^-11
  EXPECT_EQ(Bits(l.halfMinusEpsilon), Bits(0.5f - 0.00048828125f));
  // The float nearest to 2^32-1 is 2^32 itself, 0x4F800000. The uintScale expected here is nine
  // steps below that, (2^24 - 9) * 256 = 4294964992, and its inverse is five steps above 2^-32.
  // Recomputing either from the plain integer maximum would change the bits.
  struct {
    const char *name;
    GLfloat value;
    uint32_t bits;
  } cases[] = {
      {"ubyteScale", c.ubyteScale, 0x437F0000u},     {"ubyteInvScale", c.ubyteInvScale, 0x3B808081u},
      {"ushortScale", c.ushortScale, 0x477FFF00u},   {"ushortInvScale", c.ushortInvScale, 0x37800080u},
      {"uintScale", c.uintScale, 0x4F7FFFF7u},       {"uintInvScale", c.uintInvScale, 0x2F800005u},
      {"ubyteToFloat[255]", gc->ubyteToFloat[255], Bits(255.0f * (1.0f / 255.0f))},
  };
  for (const auto &k : cases) EXPECT_EQ(Bits(k.value), k.bits) << k.name;
  gc->exports.loseCurrent(gc);
  gc->exports.destroy(gc);
}

// The hooks are plain function pointers without user data, so they count in globals, which the
// test resets before use.
int gValidates;
int gResizes;
void CountValidate(GlContext *) { gValidates++; }
GLboolean CountResize(GlContext *) {
  gResizes++;
  return GL_TRUE;
}

// The hooks go in after the first make-current has done its one-time set-up, so they see only what
// the second one calls.
TEST_F(ContextLifecycle, SecondMakeCurrentResizesWithoutDefaultsOrValidation) {
  GlContext *gc = __glCreateContext(&imports, &visual);
  ASSERT_TRUE(gc->exports.makeCurrent(gc));
  ASSERT_TRUE(gc->exports.loseCurrent(gc));
  gValidates = gResizes = 0;
  gc->procs.validate = CountValidate;
  gc->procs.resizeAndViewport = CountResize;
  gc->procs.resizeBuffers = CountResize;
  gc->current.currentColor[0] = 0.25f;  // defaults would reset it to 1
  gc->lightingState.lightModel.lightModelAmbient[0] = 0.5f;  // rescaling would change it

  ASSERT_TRUE(gc->exports.makeCurrent(gc));
  EXPECT_EQ(gValidates, 0);
  // Both resize hooks share one counter, so 2 is the sum of the calls to them.
  EXPECT_EQ(gResizes, 2);
  EXPECT_EQ(gc->current.currentColor[0], 0.25f);
  EXPECT_EQ(gc->lightingState.lightModel.lightModelAmbient[0], 0.5f);
  // Validation is left pending in beginMode, which is why the validate hook has not run yet.
  EXPECT_EQ(gc->beginMode, (GLuint)BEGIN_MODE_NEEDS_VALIDATION);
  EXPECT_EQ(memcmp(&gc->dispatch, &__glImmediateTable, sizeof(DispatchTable)), 0);
  EXPECT_EQ(gc->executingTable, &gc->dispatch);
  gc->exports.loseCurrent(gc);
  gc->exports.destroy(gc);
}

TEST_F(ContextLifecycle, MakeCurrentWithAnOpenListKeepsCompiling) {
  GlContext *gc = __glCreateContext(&imports, &visual);
  ASSERT_TRUE(gc->exports.makeCurrent(gc));
  ASSERT_TRUE(gc->exports.loseCurrent(gc));
  // A non-zero listName stands for an open list. It is set by hand, without glNewList, and goes
  // back to 0 before the context is released and destroyed.
  gc->listState.listName = 7;
  ASSERT_TRUE(gc->exports.makeCurrent(gc));
  EXPECT_EQ(memcmp(&gc->dispatch, &__glListCompileTable, sizeof(DispatchTable)), 0);
  // While a list is open the live table records commands, so those to be executed go through the
  // saved copy.
  EXPECT_EQ(gc->executingTable, &gc->savedDispatch);
  gc->listState.listName = 0;
  gc->exports.loseCurrent(gc);
  gc->exports.destroy(gc);
}

std::vector<DispatchTable *> gNotified;
void APIENTRY OnTableChanged(DispatchTable *table) { gNotified.push_back(table); }

// opengl32 caches the live table; every rewrite of it, and only of it, must reach its callback.
TEST_F(ContextLifecycle, RewritingTheLiveTableNotifiesOpengl32) {
  // The handle must be in imports before creation and must outlive the context, which the end of
  // this test destroys.
  ContextHandle handle{};
  handle.tableChangedCallback = OnTableChanged;
  imports.contextHandle = &handle;
  GlContext *gc = __glCreateContext(&imports, &visual);
  gNotified.clear();
  ASSERT_TRUE(gc->exports.makeCurrent(gc));
  EXPECT_TRUE(gNotified.empty()) << "make-current hands the table out itself";

  // The callback receives the address of the source table, not of the live table that was written.
  // Only the destination decides whether it is called at all.
  struct {
    const char *what;
    const DispatchTable *source;
    DispatchTable *destination;
    DispatchTable *notified;  // null: no notification
  } cases[] = {
      {"list compile table into the live table", &gc->listCompileTable, &gc->dispatch, &gc->listCompileTable},
      {"live table onto itself", &gc->dispatch, &gc->dispatch, &gc->dispatch},
      {"saved table back", &gc->savedDispatch, &gc->dispatch, &gc->savedDispatch},
      {"live table into the saved table", &gc->dispatch, &gc->savedDispatch, nullptr},
  };
  for (const auto &c : cases) {
    gNotified.clear();
    __glCopyDispatchTable(c.source, c.destination);
    EXPECT_EQ(memcmp(c.destination, c.source, sizeof(DispatchTable)), 0) << c.what;
    if (c.notified) {
      ASSERT_EQ(gNotified.size(), 1u) << c.what;
      EXPECT_EQ(gNotified[0], c.notified) << c.what;
    } else {
      EXPECT_TRUE(gNotified.empty()) << c.what;
    }
  }

  // A make-current with a list open puts the compile table back and says so.
  ASSERT_TRUE(gc->exports.loseCurrent(gc));
  gc->listState.listName = 3;
  gNotified.clear();
  ASSERT_TRUE(gc->exports.makeCurrent(gc));
  ASSERT_EQ(gNotified.size(), 1u);
  EXPECT_EQ(gNotified[0], &gc->listCompileTable);
  gc->listState.listName = 0;
  gc->exports.loseCurrent(gc);
  gc->exports.destroy(gc);
}

TEST_F(ContextLifecycle, LoseCurrentIsRefusedOutsideRenderModeAndInsideBegin) {
  GlContext *gc = __glCreateContext(&imports, &visual);
  ASSERT_TRUE(gc->exports.makeCurrent(gc));
  struct {
    GLenum renderMode;
    GLuint beginMode;
    GLboolean released;
  } cases[] = {
      {GL_FEEDBACK, BEGIN_MODE_OUTSIDE, GL_FALSE},
      {GL_SELECT, BEGIN_MODE_OUTSIDE, GL_FALSE},
      {GL_RENDER, BEGIN_MODE_INSIDE, GL_FALSE},
      {GL_RENDER, BEGIN_MODE_NEEDS_VALIDATION, GL_TRUE},
  };
  for (const auto &c : cases) {
    // The slot is filled again for each case because a successful release empties it. After a
    // refusal it must still hold gc.
    __glSetContextSlot(gc);
    gc->renderMode = c.renderMode;
    gc->beginMode = c.beginMode;
    EXPECT_EQ(gc->exports.loseCurrent(gc), c.released) << std::hex << c.renderMode << " " << c.beginMode;
    EXPECT_EQ(__glGetCurrentContext(), c.released ? nullptr : gc);
  }
  gc->renderMode = GL_RENDER;
  gc->exports.destroy(gc);
  EXPECT_TRUE(heap.live.empty());
}

TEST_F(ContextLifecycle, ViewportInsideFollowsTheClipBox) {
  GlContext *gc = __glCreateContext(&imports, &visual);
  // The clip box carries the 6144 window bias and the viewport does not. The 64 by 64 viewport at
  // 0,0 therefore spans 6144 to 6208, and a right edge of 6207 or a left edge of 6145 cuts off one
  // column.
  struct {
    GLint clipBox[4];
    GLboolean inside;
  } cases[] = {
      {{6144, 6144, 6144 + 64, 6144 + 64}, GL_TRUE},
      {{6144, 6144, 6144 + 63, 6144 + 64}, GL_FALSE},
      {{6145, 6144, 6144 + 64, 6144 + 64}, GL_FALSE},
      {{6100, 6100, 6300, 6300}, GL_TRUE},
  };
  GLint vp[4] = {0, 0, 64, 64};
  memcpy(gc->transform.viewport, vp, sizeof(vp));
  for (const auto &c : cases) {
    memcpy(gc->transform.clipBox, c.clipBox, sizeof(c.clipBox));
    // Revalidation is asked for only when the flag flips. The second case turns it off, the third
    // leaves it off and must touch neither beginMode nor dirtyMask, and the fourth turns it on
    // again.
    GLboolean before = gc->viewportInside;
    gc->beginMode = BEGIN_MODE_OUTSIDE;
    gc->dirtyMask = 0;
    __glUpdateViewportInside(gc);
    EXPECT_EQ(gc->viewportInside, c.inside);
    bool changed = before != c.inside;
    EXPECT_EQ(gc->beginMode, changed ? (GLuint)BEGIN_MODE_NEEDS_VALIDATION : (GLuint)BEGIN_MODE_OUTSIDE);
    EXPECT_EQ(gc->dirtyMask, changed ? (GLuint)DIRTY_GENERAL : 0u);
  }
  gc->exports.destroy(gc);
}

TEST(ContextError, FirstErrorIsKeptUntilRead) {
  // Static storage gives a zero-filled record and keeps a large struct off the stack. It also
  // survives a repeated run, hence the explicit reset of error.
  static GlContext gc;
  gc.error = GL_NO_ERROR;
  __glSetContextSlot(&gc);
  __glSetError(GL_INVALID_ENUM);
  __glSetError(GL_INVALID_VALUE);
  EXPECT_EQ(gc.error, (GLenum)GL_INVALID_ENUM);
  __glSetContextSlot(nullptr);
}

// The statement runs in a child process, so the environment variable doesn't reach the tests that
// follow.
TEST(ContextErrorDeathTest, GlErrorAbortAbortsWithItsMessage) {
  EXPECT_DEATH(
      {
        setenv("GLERRORABORT", "1", 1);
        __glSetError(GL_INVALID_ENUM);
      },
      DEATH_MESSAGE("^__glSetError\\(\\): GLERRORABORT set, aborting\\.\n"));
}

}  // namespace
