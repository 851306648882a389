// Buffer objects: locking by mask in the fixed order with rollback, the access hooks, the
// ownership test and the drawable resize rules.
#include "fixture.h"

using namespace rastertest;

namespace {

using Log = std::vector<std::string>;

// The list of calls is the complete log, so an unexpected extra call fails a case as surely as a
// missing one.
struct LockCase {
  const char *name;
  GLuint mask;
  int refuse;        // surface that refuses its lock, or -1
  int withoutLock;   // surface without lock procedures, or -1
  GLboolean result;
  Log calls;
};

// The order is not that of the mask bits: accumulation is 0x10 but is locked last, after depth
// 0x20 and stencil 0x40. A refused lock still appears in the log and gets no unlock, as it was
// never held. The rollback releases the earlier surfaces in the order they were locked, not in
// reverse.
const LockCase kLocks[] = {
    {"all in order", 0x75, -1, -1, GL_TRUE,
     {"lock front", "lock back", "lock depth", "lock stencil", "lock accum"}},
    {"depth refused after front", 0x21, SURFACE_DEPTH, -1, GL_FALSE,
     {"lock front", "lock depth", "unlock front"}},
    {"accumulation refused last", 0x75, SURFACE_ACCUM, -1, GL_FALSE,
     {"lock front", "lock back", "lock depth", "lock stencil", "lock accum", "unlock front",
      "unlock back", "unlock depth", "unlock stencil"}},
    {"front refused first", 0x75, SURFACE_FRONT, -1, GL_FALSE, {"lock front"}},
    {"surface without locking is skipped", 0x25, SURFACE_DEPTH, SURFACE_BACK, GL_FALSE,
     {"lock front", "lock depth", "unlock front"}},
    {"surface without locking counts as locked", 0x24, -1, SURFACE_BACK, GL_TRUE, {"lock depth"}},
    {"buffers outside the mask are untouched", 0x40, -1, -1, GL_TRUE, {"lock stencil"}},
};

TEST(BufferLock, ByMaskInFixedOrderWithRollback) {
  for (const LockCase &c : kLocks) {
    SCOPED_TRACE(c.name);
    Raster r(kRGB565, 4, 4, true);
    if (c.refuse >= 0) r.controls[c.refuse].refuseLock = true;
    // With both procedures null the surface adds nothing to the log, neither when locking nor in
    // the rollback, and does not make the result false.
    if (c.withoutLock >= 0) {
      r.set.surfaces[c.withoutLock].lock = nullptr;
      r.set.surfaces[c.withoutLock].unlock = nullptr;
    }
    EXPECT_EQ(__glLockDrawableBuffers(r.gc, c.mask), c.result);
    EXPECT_EQ(callLog(), c.calls);
  }
}

TEST(BufferLock, UnlockFollowsTheSameOrder) {
  Raster r(kRGB565, 4, 4, true);
  // 0xF5 also holds 0x80, the bit of the ownership mask, which adds no unlock call.
  __glUnlockDrawableBuffers(r.gc, 0xF5);
  EXPECT_EQ(callLog(),
            (Log{"unlock front", "unlock back", "unlock depth", "unlock stencil", "unlock accum"}));
}

// The surface's memory and pitch change after the buffer was set up, and the buffer must pick up
// both when it is locked. The pitch of 16 bytes becomes 8 pixels of 2 bytes.
TEST(BufferLock, LockRefreshesBaseAndStride) {
  Raster r(kRGB565, 4, 4, true);
  DrawableSurface &s = r.set.surfaces[SURFACE_FRONT];
  GLubyte *moved = s.base + 8;
  s.base = moved;
  s.pitch = 16;
  ASSERT_TRUE(__glLockDrawableBuffers(r.gc, BUFFER_FRONT));
  EXPECT_EQ(r.front().base, moved);
  EXPECT_EQ(r.front().strideBytes, 16);
  EXPECT_EQ(r.front().stridePixels, 8);
  // Puts back the base the fixture set up before the Raster is destroyed.
  s.base = moved - 8;
}

TEST(BufferLock, DrawAndDepthHookUnlocksTheDrawBufferWhenDepthIsRefused) {
  Raster r(kRGB565, 4, 4, true);
  // The hook takes its draw buffer from lockedBuffer, so this must be set before the call.
  r.gc->access.lockedBuffer = &r.front();
  r.controls[SURFACE_DEPTH].refuseLock = true;
  EXPECT_FALSE(__glLockDrawAndDepthBuffers(r.gc));
  EXPECT_EQ(callLog(), (Log{"lock front", "lock depth", "unlock front"}));
  // Without this the second comparison would still see the three calls of the refused attempt.
  callLog().clear();
  r.controls[SURFACE_DEPTH].refuseLock = false;
  EXPECT_TRUE(__glLockDrawAndDepthBuffers(r.gc));
  __glUnlockDrawAndDepthBuffers(r.gc);
  EXPECT_EQ(callLog(), (Log{"lock front", "lock depth", "unlock front", "unlock depth"}));
}

TEST(BufferLock, RenderBufferHooksUseTheAccessMask) {
  Raster r(kRGB565, 4, 4, true);
  r.gc->access.accessMask = BUFFER_FRONT | BUFFER_BACK | BUFFER_DEPTH;
  EXPECT_TRUE(__glLockRenderBuffers(r.gc));
  __glUnlockRenderBuffers(r.gc);
  EXPECT_EQ(callLog(), (Log{"lock front", "lock back", "lock depth", "unlock front", "unlock back",
                            "unlock depth"}));
}

TEST(OwnershipMask, MostSignificantBitIsTheLeftmostPixel) {
  Raster r(kRGB565, 16, 2);
  // On the mask surface x counts bytes, each covering eight pixels. Bit 0x01 of byte 0 is pixel 7
  // and bit 0x80 of byte 1 is pixel 8, so the two set bits are neighbours across a byte boundary.
  r.setPixel(0, 1, 0x01, SURFACE_MASK);  // pixel 7 of row 1
  r.setPixel(1, 1, 0x80, SURFACE_MASK);  // pixel 8 of row 1
  for (GLint x = 0; x < 16; x++)
    EXPECT_EQ(__glTestOwnershipMask(r.gc, kBias + x, kBias + 1), x == 7 || x == 8) << x;
  // The same column one row up is clear, which shows that the row is taken into account.
  EXPECT_FALSE(__glTestOwnershipMask(r.gc, kBias + 7, kBias));
}

// Resize.

struct ResizeFixture : Raster {
  ResizeFixture() : Raster(kRGB565, 8, 8) {
    // The resize covers these three buffers according to the visual's flags, so with all of them
    // set a full walk makes six updates.
    gc->visual.haveAccum = gc->visual.haveDepth = gc->visual.haveStencil = 1;
  }
};

TEST(DrawableResize, NewSizeUpdatesEverySurfaceInOrder) {
  ResizeFixture r;
  // A colour row of 13 pixels takes 26 bytes and is padded to 32, hence 16 pixels. The other
  // buffers are asked for 13, and the drawable keeps the unpadded width.
  EXPECT_TRUE(__glResizeDrawable(r.gc, 13, 5));
  EXPECT_EQ(callLog(), (Log{"update mask 13x5", "update front 16x5", "update back 16x5",
                            "update accum 13x5", "update depth 13x5", "update stencil 13x5"}));
  EXPECT_EQ(r.set.deviceBufferMask, 0xF5u);
  EXPECT_EQ(r.gc->drawable.width, 13);
  EXPECT_EQ(r.gc->drawable.height, 5);
}

// An unchanged size is normally a shortcut that makes no update. Zero by zero is the exception:
// the second call repeats the size and still updates all six.
TEST(DrawableResize, SameSizeUpdatesNothingAndZeroSizeUpdatesAll) {
  ResizeFixture r;
  EXPECT_TRUE(__glResizeDrawable(r.gc, 8, 8));
  EXPECT_TRUE(callLog().empty());
  EXPECT_TRUE(__glResizeDrawable(r.gc, 0, 0));
  EXPECT_EQ(callLog().size(), 6u);
  callLog().clear();
  EXPECT_TRUE(__glResizeDrawable(r.gc, 0, 0));
  EXPECT_EQ(callLog().size(), 6u);
}

TEST(DrawableResize, RefusedUpdateStopsTheWalk) {
  ResizeFixture r;
  // A result of 0 means the update failed. The mask and front surfaces have been resized by then,
  // while accumulation, depth and stencil are not reached.
  r.controls[SURFACE_BACK].updateResult = 0;
  EXPECT_FALSE(__glResizeDrawable(r.gc, 4, 4));
  EXPECT_EQ(callLog(), (Log{"update mask 4x4", "update front 8x4", "update back 8x4"}));
  // The buffers now hold two sizes, which no box fits: the set claims none, so that the next
  // resize tries every buffer again, and the context draws nowhere until then.
  EXPECT_EQ(r.set.width, -1);
  EXPECT_EQ(r.set.height, -1);
  EXPECT_EQ(r.gc->buffers.backBuffer.height, 8);
  EXPECT_EQ(r.gc->drawable.width, 0);
  EXPECT_EQ(r.gc->drawable.height, 0);
  callLog().clear();
  r.controls[SURFACE_BACK].updateResult = 1;
  // All six are updated again, including the mask and front surfaces that already took this size
  // in the failed attempt.
  EXPECT_TRUE(__glResizeDrawable(r.gc, 4, 4));
  EXPECT_EQ(callLog().size(), 6u);
  EXPECT_EQ(r.gc->drawable.width, 4);
  EXPECT_EQ(r.gc->drawable.height, 4);
}

TEST(DrawableResize, FallbackToSystemMemoryClearsTheDeviceBit) {
  ResizeFixture r;
  r.gc->visual.haveAccum = 0;
  // The result is not zero, so the resize succeeds, yet depth is left out of the device mask.
  // Accumulation is missing from it for another reason: the visual has none.
  r.controls[SURFACE_DEPTH].updateResult = 0x10;
  EXPECT_TRUE(__glResizeDrawable(r.gc, 4, 4));
  EXPECT_EQ(r.set.deviceBufferMask, BUFFER_MASK | BUFFER_FRONT | BUFFER_BACK | BUFFER_STENCIL);
}

// The height grows from 8 to 18, so window y moves by the same 10, from 100 to 110, and the
// distance to the top edge stays as it was.
TEST(DrawableResize, InvertedDrawableKeepsTheRasterPositionFromTheTop) {
  ResizeFixture r;
  r.gc->drawable.yInverted = GL_TRUE;
  r.gc->current.rasterPos.window[1] = 100.0f;
  EXPECT_TRUE(__glResizeDrawable(r.gc, 8, 18));
  EXPECT_EQ(r.gc->current.rasterPos.window[1], 110.0f);
}

// Width and height are limited separately, and both the surfaces and the drawable get the limited
// size.
TEST(DrawableResize, NoBufferIsLargerThanTheLongestSpan) {
  ResizeFixture r;
  EXPECT_TRUE(__glResizeDrawable(r.gc, 3000, 2100));
  EXPECT_EQ(callLog()[0], "update mask 2048x2048");
  EXPECT_EQ(r.gc->drawable.width, SPAN_MAX_LENGTH);
  EXPECT_EQ(r.gc->drawable.height, SPAN_MAX_LENGTH);
}

}  // namespace

namespace {

// The import receives only the context, so the set it hands out is kept here and must be assigned
// before the attach.
DrawableBufferSet *gPrivate;
void *drawablePrivate(GlContext *) { return gPrivate; }

TEST(DrawableAttach, BindsTheSurfacesAndReportsTheKeptWord) {
  Raster r(kRGB565, 8, 4);
  r.gc->visual.haveDepth = 1;
  r.gc->visual.haveAccum = 1;
  r.gc->buffers.accumBuffer = BufferObject{};  // a kind nobody initialised stays unbound
  // The surface pointer, dirty mask and begin mode start at values that differ from the expected
  // ones, so the checks below prove that the attach changed them.
  r.gc->buffers.frontBuffer.surface = nullptr;
  r.gc->dirtyMask = 0;
  r.gc->beginMode = BEGIN_MODE_OUTSIDE;
  r.set.yInverted = 1;
  r.set.contextWord = 0x1234;
  gPrivate = &r.set;
  r.gc->imports.getDrawablePrivate = drawablePrivate;
  GLuint word = 0;
  __glAttachDrawable(r.gc, &word);
  EXPECT_EQ(word, 0x1234u);
  EXPECT_EQ(r.gc->bufferSet, &r.set);
  EXPECT_EQ(r.gc->buffers.frontBuffer.surface, &r.set.surfaces[SURFACE_FRONT]);
  EXPECT_EQ(r.gc->buffers.depthBuffer.surface, &r.set.surfaces[SURFACE_DEPTH]);
  EXPECT_EQ(r.gc->buffers.accumBuffer.surface, nullptr);
  // The y direction changed: everything is validated again.
  EXPECT_EQ(r.gc->drawable.yDirection, -1);
  EXPECT_EQ(r.gc->dirtyMask, (GLuint)DIRTY_ALL);
  EXPECT_EQ(r.gc->beginMode, (GLuint)BEGIN_MODE_NEEDS_VALIDATION);
  // The word travels both ways: the attach hands out the one kept in the set, and the detach
  // stores its argument there for the next attach.
  __glDetachDrawable(r.gc, 0x99);
  EXPECT_EQ(r.set.contextWord, 0x99u);
  EXPECT_EQ(r.gc->buffers.frontBuffer.owner, nullptr);
}

}  // namespace
