// The hardware context's life: its limits beside the software context's, make-current (first and
// later), destruction before the first make-current, resizes and the drawable-access brackets.
#include <string.h>

#include <vector>

#include "frame/glapi.h"
#include "raster/triangle.h"
#include "vertex/prim.h"
#include "wgl_fixture.h"

using HwLifecycle = WglProcess;

// Both creators get the same visual and neither context is made current, so a difference in limits
// can only come from the creators. The limits that matter are checked by name against written-out
// values, and the rest of the structure is then compared as bytes.
TEST_F(HwLifecycle, LimitsDifferFromTheSoftwareContextOnlyWhereTheBoardDoes) {
  struct Case {
    GLint depthBits;
    GLfloat depthScale;  // (2^d - 1) / 2^d
  };
  // Exact comparison works because the float results are exact or round predictably: 1 - 2^-16 and
  // 1 - 2^-24 both fit a float, while 1 - 2^-32 is computed in double and rounds to 1.0f when
  // narrowed. The 32-bit case therefore expects the same scale as the case with no depth buffer.
  const Case cases[] = {
      {16, 65535.0f / 65536.0f},
      {24, 16777215.0f / 16777216.0f},
      {32, (GLfloat)(4294967295.0 / 4294967296.0)},
      {0, 1.0f},
  };
  for (const Case &c : cases) {
    WglVisual visual = GlobalContext()->visual;
    // The flag has to agree with the bit count, so the case of 0 bits describes a visual without a
    // depth buffer.
    visual.haveDepth = c.depthBits > 0;
    visual.depthBits = c.depthBits;
    GlContext *hw = __glHwCreateContext(&__wglImports, &visual);
    GlContext *sw = __glCreateContext(&__wglImports, &visual);
    ASSERT_NE(hw, nullptr);
    ASSERT_NE(sw, nullptr);

    struct Row {
      const char *name;
      GLfloat hw, sw;
    };
    const GlLimits &h = hw->limits, &s = sw->limits;
    // Integer limits are cast to float so that one row type holds them all; values such as 4 and
    // 2048 convert without loss.
    const Row rows[] = {
        {"depth scale", h.depthScale, s.depthScale},
        {"projection stack", (GLfloat)h.maxProjectionStackDepth, (GLfloat)s.maxProjectionStackDepth},
        {"point size min", h.pointSizeMin, s.pointSizeMin},
        {"point size max", h.pointSizeMax, s.pointSizeMax},
        {"point size granularity", h.pointSizeGranularity, s.pointSizeGranularity},
        {"line width min", h.lineWidthMin, s.lineWidthMin},
        {"line width max", h.lineWidthMax, s.lineWidthMax},
        {"line width granularity", h.lineWidthGranularity, s.lineWidthGranularity},
        {"viewport width", (GLfloat)h.maxViewportWidth, (GLfloat)s.maxViewportWidth},
        {"viewport height", (GLfloat)h.maxViewportHeight, (GLfloat)s.maxViewportHeight},
    };
    // Rows are paired with the table above by index, so both tables must keep the same order and
    // length. Rows with equal columns pin limits that the hardware context must leave alone.
    const Row expected[] = {
        {"depth scale", c.depthScale, 1.0f},
        {"projection stack", 4, 2},
        {"point size min", 1.0f, 0.5f},
        {"point size max", 64.0f, 10.0f},
        {"point size granularity", 0.5f, 0.125f},
        {"line width min", 0.5f, 0.5f},
        {"line width max", 10.0f, 10.0f},
        {"line width granularity", 0.125f, 0.125f},
        {"viewport width", 2048, 2048},
        {"viewport height", 2048, 2048},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
      EXPECT_EQ(rows[i].hw, expected[i].hw) << rows[i].name << ", depth bits " << c.depthBits;
      EXPECT_EQ(rows[i].sw, expected[i].sw) << rows[i].name << ", depth bits " << c.depthBits;
    }
    // Every other limit word is the software context's.
    GlLimits same = s;
    // The copy of the software limits takes over just the five values that may differ, so the byte
    // comparison fails if anything else does. A further limit that differs on the board needs a
    // line here as well as its rows above.
    same.depthScale = h.depthScale;
    same.maxProjectionStackDepth = h.maxProjectionStackDepth;
    same.pointSizeMin = h.pointSizeMin;
    same.pointSizeMax = h.pointSizeMax;
    same.pointSizeGranularity = h.pointSizeGranularity;
    EXPECT_EQ(memcmp(&same, &h, sizeof same), 0) << "depth bits " << c.depthBits;

    EXPECT_TRUE(hw->exports.destroy(hw));
    EXPECT_TRUE(sw->exports.destroy(sw));
  }
}

namespace {

// Imports that count the blocks a context holds.
int liveBlocks;

// The wrappers forward to __wglImports and not to the context's own imports, which hold these same
// wrappers and would recurse. A failed allocation is not counted.
void *CountingAlloc(GlContext *gc, size_t bytes) {
  void *p = __wglImports.alloc(gc, bytes);
  liveBlocks += p != nullptr;
  return p;
}
void *CountingCalloc(GlContext *gc, size_t count, size_t size) {
  void *p = __wglImports.calloc(gc, count, size);
  liveBlocks += p != nullptr;
  return p;
}
// Growing an existing block leaves the count alone; a call with a null block acts as an allocation
// and adds one.
void *CountingRealloc(GlContext *gc, void *block, size_t bytes) {
  void *p = __wglImports.realloc(gc, block, bytes);
  liveBlocks += p != nullptr && block == nullptr;
  return p;
}
// Freeing null is legal and holds no block, so it must not lower the count.
void CountingFree(GlContext *gc, void *block) {
  liveBlocks -= block != nullptr;
  __wglImports.free(gc, block);
}

}  // namespace

TEST_F(HwLifecycle, DeletedBeforeItsFirstMakeCurrentShutsDownAndFreesTheRecord) {
  GlImports imports = __wglImports;
  imports.alloc = CountingAlloc;
  imports.calloc = CountingCalloc;
  imports.realloc = CountingRealloc;
  imports.free = CountingFree;
  WglVisual visual = GlobalContext()->visual;
  // The counter is shared by the whole file, so it starts from zero just before the creator runs.
  liveBlocks = 0;
  GlContext *gc = __glHwCreateContext(&imports, &visual);
  ASSERT_NE(gc, nullptr);
  // More than one block shows that the context holds memory besides its record, which gives the
  // zero count after destruction its meaning.
  EXPECT_GT(liveBlocks, 1);
  ASSERT_EQ(gc->exports.destroy, __glHwDestroyContext);
  EXPECT_TRUE(gc->exports.destroy(gc));
  EXPECT_EQ(liveBlocks, 0);
}

namespace {

std::vector<int> resizeOrder;
// The wrappers log 0 or 2 and then run the real procedure, so the resize still takes effect and
// the drawable's size can be checked afterwards.
GLboolean CountResize(GlContext *gc) {
  resizeOrder.push_back(0);
  return __glHwResizeProc(gc);
}
GLboolean CountResize2(GlContext *gc) {
  resizeOrder.push_back(2);
  return __glHwResizeProc2(gc);
}

}  // namespace

TEST_F(HwLifecycle, FirstMakeCurrentFitsViewportAndScissorLaterOnesOnlyResize) {
  HWND hwnd;
  HDC hdc = WindowDC(0, 0, 64, 48, FORMAT_DOUBLE, &hwnd);
  ULONG_PTR id = DrvCreateContext(hdc);
  GlContext *gc = Handle(id)->context;
  ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
  const GLint whole[4] = {0, 0, 64, 48};
  EXPECT_EQ(memcmp(gc->transform.viewport, whole, sizeof whole), 0);
  EXPECT_EQ(memcmp(gc->transform.scissorBox, whole, sizeof whole), 0);
  EXPECT_EQ(gc->procs.resizeAndViewport, __glHwResizeProc);
  EXPECT_EQ(gc->procs.resizeBuffers, __glHwResizeProc2);
  EXPECT_EQ(gc->exports.notifySwap, __glHwNotifySwap);
  EXPECT_TRUE(gc->viewportInside);

  // Neither box matches the old or the new window, so a make-current that fitted them again would
  // show.
  __GL_CALL(&gc->dispatch, Viewport)(1, 2, 30, 20);
  __GL_CALL(&gc->dispatch, Scissor)(3, 4, 5, 6);
  ASSERT_TRUE(DrvReleaseContext(id));
  // The window changes size while the context is released, which leaves the new size for the next
  // make-current to find.
  SetWindowPos(hwnd, nullptr, 0, 0, 80, 40, SWP_NOZORDER);
  gc->procs.resizeAndViewport = CountResize;
  gc->procs.resizeBuffers = CountResize2;
  resizeOrder.clear();
  ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
  // Each procedure runs exactly once, resizeAndViewport before resizeBuffers.
  EXPECT_EQ(resizeOrder, (std::vector<int>{0, 2}));
  const GLint kept[4] = {1, 2, 30, 20}, keptScissor[4] = {3, 4, 5, 6};
  EXPECT_EQ(memcmp(gc->transform.viewport, kept, sizeof kept), 0);
  EXPECT_EQ(memcmp(gc->transform.scissorBox, keptScissor, sizeof keptScissor), 0);
  EXPECT_EQ(gc->drawable.width, 80);
  EXPECT_EQ(gc->drawable.height, 40);
}

TEST_F(HwLifecycle, MakeCurrentWhileAListIsCompiledKeepsTheCompileTableLive) {
  HDC hdc = WindowDC(0, 0, 32, 32, FORMAT_DOUBLE);
  ULONG_PTR id = DrvCreateContext(hdc);
  GlContext *gc = Handle(id)->context;
  ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
  __GL_CALL(&gc->dispatch, NewList)(7, GL_COMPILE);
  ASSERT_TRUE(DrvReleaseContext(id));

  ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
  // While a list is open the live table holds the compile entries, so executingTable has to point
  // at the saved copy of the ordinary ones. A make-current that reinstalled the ordinary table
  // would end compilation silently.
  EXPECT_EQ(gc->executingTable, &gc->savedDispatch);
  EXPECT_EQ(memcmp(&gc->dispatch, &gc->listCompileTable, sizeof gc->dispatch), 0);
  // EndList is called through the compile table, so it also proves that the list opened before the
  // release can still be closed.
  __GL_CALL(&gc->dispatch, EndList)();
  EXPECT_EQ(gc->executingTable, &gc->dispatch);
  EXPECT_EQ(gc->dispatch.slots[GL_SLOT_NewList], __glImmediateTable.slots[GL_SLOT_NewList]);
  EXPECT_EQ(__GL_CALL(&gc->dispatch, IsList)(7), GL_TRUE);
}

namespace {

struct AccessLog {
  int locks, unlocks, firsts, lasts;
  GLboolean lockResult, firstResult;
};
AccessLog accessLog;

GLboolean LogLock(GlContext *gc, GLuint mask) {
  EXPECT_EQ(mask, 0xFFFFFFFFu);
  accessLog.locks++;
  return accessLog.lockResult;
}
void LogUnlock(GlContext *gc, GLuint mask) {
  EXPECT_EQ(mask, 0xFFFFFFFFu);
  accessLog.unlocks++;
}
GLboolean LogFirst(GlContext *gc) {
  accessLog.firsts++;
  return accessLog.firstResult;
}
void LogLast(GlContext *gc) { accessLog.lasts++; }

}  // namespace

TEST_F(HwLifecycle, DrawableAccessNestsWithTheHooksOnlyAtTheOutside) {
  HDC hdc = WindowDC(0, 0, 32, 32, FORMAT_DOUBLE);
  ULONG_PTR id = DrvCreateContext(hdc);
  GlContext *gc = Handle(id)->context;
  ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
  ASSERT_EQ(gc->exports.beginDrawableAccess, __glHwBeginDrawableAccess);
  ASSERT_EQ(gc->exports.endDrawableAccess, __glHwEndDrawableAccess);
  // Saves the real hooks and the access count together, so the restore at the end leaves the
  // context as it was for teardown.
  GlFrameAccess saved = gc->access;
  gc->access.lockBuffers = LogLock;
  gc->access.unlockBuffers = LogUnlock;
  gc->access.beginAccess = LogFirst;
  gc->access.endAccess = LogLast;

  enum Step { BEGIN, END };
  struct Case {
    const char *name;
    GLboolean lockResult, firstResult;
    std::vector<Step> steps;
    GLboolean lastBeginResult;
    AccessLog expected;  // locks, unlocks, firsts, lasts
    GLint count;
  };
  // In "nested", two begins lock twice but call beginAccess once; the single end unlocks once and
  // leaves the count at 1, so endAccess has not run yet. A refused lock has nothing to undo,
  // whereas a refused first use must give its lock back, hence one unlock and a count of 0.
  const Case cases[] = {
      {"nested", GL_TRUE, GL_TRUE, {BEGIN, BEGIN, END}, GL_TRUE, {2, 1, 1, 0}, 1},
      {"nested and closed", GL_TRUE, GL_TRUE, {BEGIN, BEGIN, END, END}, GL_TRUE, {2, 2, 1, 1}, 0},
      {"reopened", GL_TRUE, GL_TRUE, {BEGIN, END, BEGIN, END}, GL_TRUE, {2, 2, 2, 2}, 0},
      {"lock refused", GL_FALSE, GL_TRUE, {BEGIN}, GL_FALSE, {1, 0, 0, 0}, 0},
      {"first use refused", GL_TRUE, GL_FALSE, {BEGIN}, GL_FALSE, {1, 1, 1, 0}, 0},
  };
  for (const Case &c : cases) {
    accessLog = {0, 0, 0, 0, c.lockResult, c.firstResult};
    // The "nested" case ends with one access still open, which would otherwise carry over into the
    // next case.
    gc->access.accessCount = 0;
    GLboolean began = GL_TRUE;
    for (Step s : c.steps) {
      if (s == BEGIN)
        began = gc->exports.beginDrawableAccess(gc);
      else
        gc->exports.endDrawableAccess(gc);
    }
    EXPECT_EQ(began, c.lastBeginResult) << c.name;
    EXPECT_EQ(accessLog.locks, c.expected.locks) << c.name;
    EXPECT_EQ(accessLog.unlocks, c.expected.unlocks) << c.name;
    EXPECT_EQ(accessLog.firsts, c.expected.firsts) << c.name;
    EXPECT_EQ(accessLog.lasts, c.expected.lasts) << c.name;
    EXPECT_EQ(gc->access.accessCount, c.count) << c.name;
  }
  gc->access = saved;
}

namespace {

SurfaceUpdateProc realBackUpdate;
// The real update still runs, so the surface fits the new size; only the answer changes, with
// success reported as a move to memory.
GLubyte BackMovesToMemory(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                          GLuint bufferBit) {
  return realBackUpdate(surface, set, width, height, bufferBit) ? SURFACE_UPDATE_IN_MEMORY : SURFACE_UPDATE_FAILED;
}

}  // namespace

// Each case first resizes and validates with the real update to get working render procedures,
// then resizes again with the update under test and looks at which procedures remain.
TEST_F(HwLifecycle, AResizeThatMovesABufferDropsTheRenderProceduresUntilTheNextValidation) {
  HDC hdc = WindowDC(0, 0, 64, 64, FORMAT_DOUBLE);
  ULONG_PTR id = DrvCreateContext(hdc);
  GlContext *gc = Handle(id)->context;
  ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
  DrawableSurface *back = &gc->bufferSet->surfaces[SURFACE_BACK];
  realBackUpdate = back->update;
  GLfloat feedback[16];
  const struct {
    const char *name;
    bool moves;
    GLenum renderMode;
    bool dropped;
  } cases[] = {
      {"buffers stay", false, GL_RENDER, false},
      {"back buffer moves", true, GL_RENDER, true},
      {"back buffer moves in feedback mode", true, GL_FEEDBACK, false},
  };
  // The size grows by 2 after every resize, giving 40 and 42, then 44 and 46, then 48 and 50, so
  // no call repeats the size already in place.
  GLint size = 40;
  for (const auto &c : cases) {
    back->update = realBackUpdate;
    ASSERT_TRUE(gc->exports.notifyResize(gc, size, size)) << c.name;
    size += 2;
    if (c.renderMode == GL_FEEDBACK) {
      __GL_CALL(&gc->dispatch, FeedbackBuffer)(16, GL_2D, feedback);
      __GL_CALL(&gc->dispatch, RenderMode)(GL_FEEDBACK);
    }
    __glValidateIfNeeded(gc);
    // Without real procedures here, finding the empty ones after the resize would prove nothing.
    ASSERT_NE(gc->procs.renderTriangle, __glNopTriangle) << c.name;
    if (c.moves)
      back->update = BackMovesToMemory;
    ASSERT_TRUE(gc->exports.notifyResize(gc, size, size)) << c.name;
    size += 2;
    // Checked in both directions: the procedures must be dropped when the buffer moves in render
    // mode and kept in the other cases. GL feedback writes no pixels, and there they stay even
    // though the buffer moved.
    EXPECT_EQ(gc->procs.renderTriangle == __glNopTriangle, c.dropped) << c.name;
    EXPECT_EQ(gc->procs.renderPoint == __glNopVertex, c.dropped) << c.name;
    if (c.dropped) {
      EXPECT_EQ(gc->beginMode, (GLuint)BEGIN_MODE_NEEDS_VALIDATION) << c.name;
      // With every dirty bit set and the begin mode asking for validation, the next validation
      // picks the procedures afresh.
      EXPECT_EQ(gc->dirtyMask & DIRTY_ALL, (GLuint)DIRTY_ALL) << c.name;
      __glValidateIfNeeded(gc);
      EXPECT_NE(gc->procs.renderTriangle, __glNopTriangle) << c.name;
    }
    if (c.renderMode == GL_FEEDBACK)
      __GL_CALL(&gc->dispatch, RenderMode)(GL_RENDER);
  }
  // The surface gets its own update procedure back before the fixture tears the window down.
  back->update = realBackUpdate;
}
