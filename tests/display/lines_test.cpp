// Lines on the booted board: which strokes and lines the chip draws (counted by the solid
// rectangles it was sent) and which go to the engine, and the pixels against the reference
// EngStrokePath and EngLineTo: corners drawn once, end pixels left out, clip edges, every mix.
#include "fifo.h"
#include "kvx/engine.h"
#include "screen_test.h"

namespace {

// Shifts whole pixels into GDI's 28.4 fixed point, so Fix(10, 40) gives {160, 640}.
POINTFIX Fix(LONG x, LONG y) { return {x << 4, y << 4}; }

// Solid rectangles the chip was sent since the trace was cleared.
ULONG ChipRects() {
  ULONG n = 0;
  KvxTraceEntry e;
  // The comparison adds 1 or 0 per entry, and the loop ends when KvxTraceAt has no entry at that
  // index.
  for (ULONG i = 0; KvxTraceAt(i, &e); i++) n += e.object == 0xA0003 && e.method == 0x404;
  return n;
}

// Stroke and Line draw the same thing twice, by the reference on a copy of the screen and by the
// driver on the screen itself, and return the comparison's result, which the tests expect to be 0.
// ChipRects then tells who drew it.
class LinesTest : public ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
  }
  // SetUp boots nothing, so each test calls this first and picks its depth. A second call needs
  // the surface unlocked and the board shut down beforehand.
  void Start(uint32_t bpp = 16) {
    Boot(bpp);
    screen_ = EngLockSurface(board_.driver.surface);
    memset(Pdev()->frameBuffer, 0, kArea * Pdev()->screenPitch);
  }
  void TearDown() override {
    // screen_ is null when a test never called Start or has already unlocked the surface itself.
    if (screen_) EngUnlockSurface(screen_);
    ScreenTest::TearDown();
  }
  const DepthFormat &Depth() {
    return Pdev()->bitsPerPixel == 8 ? kDepths[0] : Pdev()->bitsPerPixel == 16 ? kDepths[1] : kDepths[2];
  }
  // The path stroked by the driver (through the engine's dispatch) and by the reference on a copy.
  uint32_t Stroke(PATHOBJ *path, MIX mix, CLIPOBJ *clip, LINEATTRS *la, const std::string &name) {
    // Copied before the driver draws, so both strokes start from the same pixels and mixes that
    // read the destination can be compared.
    std::vector<uint8_t> want = Copy();
    SURFOBJ ref = Over(want, Depth());
    BRUSHOBJ *pen = GdiCreateBrush(0x00123456 & Depth().used, nullptr, nullptr, 0, screen_);
    EXPECT_TRUE(EngStrokePath(&ref, path, clip, nullptr, pen, nullptr, la, mix));
    // Cleared right before the driver's call, so a ChipRects or KvxTraceCount after Stroke returns
    // covers this one stroke.
    KvxTraceClear();
    EXPECT_TRUE(GdiStrokePath(screen_, path, clip, nullptr, pen, nullptr, la, mix));
    GdiDeleteBrush(pen);
    PixelView expected = {want.data(), Pdev()->screenPitch, Pdev()->bytesPerPixel, kWide, kArea, Depth().used};
    return ComparePixels(expected, Screen(Depth()), name);
  }
  uint32_t Line(LONG x1, LONG y1, LONG x2, LONG y2, MIX mix, CLIPOBJ *clip, const std::string &name) {
    std::vector<uint8_t> want = Copy();
    SURFOBJ ref = Over(want, Depth());
    BRUSHOBJ *pen = GdiCreateBrush(0x00654321 & Depth().used, nullptr, nullptr, 0, screen_);
    // Right and bottom are exclusive, hence the + 1: a line from (30, 12) to (3, 12) gives {3, 12,
    // 31, 13}, where without it the height would be 0.
    RECTL bounds = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
    EXPECT_TRUE(EngLineTo(&ref, clip, pen, x1, y1, x2, y2, &bounds, mix));
    KvxTraceClear();
    EXPECT_TRUE(GdiLineTo(screen_, clip, pen, x1, y1, x2, y2, &bounds, mix));
    GdiDeleteBrush(pen);
    PixelView expected = {want.data(), Pdev()->screenPitch, Pdev()->bytesPerPixel, kWide, kArea, Depth().used};
    return ComparePixels(expected, Screen(Depth()), name);
  }
  SURFOBJ *screen_ = nullptr;
  LINEATTRS solid_ = {};
};

TEST_F(LinesTest, AnXorOutlineOfFourSegmentsDrawsEachCornerOnce) {
  Start();
  PATHOBJ *path = GdiCreatePath(0);
  POINTFIX box[4] = {Fix(10, 10), Fix(40, 10), Fix(40, 30), Fix(10, 30)};
  GdiAddSubpath(path, box, 4, TRUE);
  // 0x0707 is XOR for foreground and background. On the black screen a corner drawn by two sides
  // would turn black again and be missing from the count below.
  EXPECT_EQ(Stroke(path, 0x0707, nullptr, &solid_, "xor-outline"), 0u);
  EXPECT_EQ(ChipRects(), 4u) << "drawn by the chip";
  ULONG lit = 0;
  for (LONG y = 0; y < 40; y++) {
    for (LONG x = 0; x < 50; x++) lit += ((uint16_t *)(Pdev()->frameBuffer + y * Pdev()->screenPitch))[x] != 0;
  }
  EXPECT_EQ(lit, 2u * (30 + 20)) << "no pixel drawn twice";
  GdiDeletePath(path);
  EXPECT_EQ(KvxErrorCount(), 0u);
}

TEST_F(LinesTest, ADiagonalSendsXorStrokesWholeToTheEngineAndCopyStrokesAfterTheChipsPart) {
  Start();
  // Only the middle segment, (30, 40) to (50, 60), is diagonal. The horizontal one before it is
  // the chip's single rectangle in the copy case; the vertical one after it is left to the engine.
  // Under XOR a chip rectangle that the engine drew again would be erased, so none may be sent.
  POINTFIX poly[4] = {Fix(10, 40), Fix(30, 40), Fix(50, 60), Fix(50, 63)};
  struct Case {
    MIX mix;
    ULONG chipRects;
  } cases[] = {{0x0707, 0}, {0x0D0D, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mix);
    memset(Pdev()->frameBuffer, 0, kArea * Pdev()->screenPitch);
    PATHOBJ *path = GdiCreatePath(0);
    GdiAddSubpath(path, poly, 4, FALSE);
    EXPECT_EQ(Stroke(path, c.mix, nullptr, &solid_, "diagonal-" + std::to_string(c.mix)), 0u);
    EXPECT_EQ(ChipRects(), c.chipRects);
    GdiDeletePath(path);
  }
}

TEST_F(LinesTest, BatchesContinueTheirSubpathAndClipBoundsCutSegments) {
  Start(8);
  // The path is handed out two points at a time, so segments also run from the last point of one
  // batch to the first of the next.
  PATHOBJ *path = GdiCreatePath(2);
  POINTFIX stairs[7] = {Fix(5, 5), Fix(25, 5), Fix(25, 15), Fix(45, 15), Fix(45, 35), Fix(5, 35), Fix(5, 20)};
  GdiAddSubpath(path, stairs, 7, TRUE);
  POINTFIX bar[2] = {Fix(60, 50), Fix(2, 50)};
  GdiAddSubpath(path, bar, 2, FALSE);
  CLIPOBJ *clip = EngCreateClip();
  // This cuts the top step to start at x = 10 and leaves out the left side at x = 5 and the bar at
  // y = 50 entirely.
  RECTL bounds = {10, 0, 50, 40};
  GdiSetClipRects(clip, &bounds, 1);
  EXPECT_EQ(Stroke(path, 0x0D0D, nullptr, &solid_, "batches"), 0u);
  EXPECT_EQ(ChipRects(), 8u) << "six steps, the closing segment and the bar";
  memset(Pdev()->frameBuffer, 0, kArea * Pdev()->screenPitch);
  EXPECT_EQ(Stroke(path, 0x0707, clip, &solid_, "batches-clipped"), 0u);
  EXPECT_GT(ChipRects(), 0u);
  EngDeleteClip(clip);
  GdiDeletePath(path);

  // A diagonal only where the figure closes, or where two batches join: an XOR stroke is the
  // engine's alone, not drawn twice.
  POINTFIX closesAslant[4] = {Fix(5, 5), Fix(25, 5), Fix(25, 15), Fix(15, 20)};
  // Both batches are straight inside, (5, 5) to (25, 5) and (35, 15) to (35, 30). The diagonal
  // from (25, 5) to (35, 15) shows up only when the second batch arrives.
  POINTFIX joinsAslant[4] = {Fix(5, 5), Fix(25, 5), Fix(35, 15), Fix(35, 30)};
  for (const POINTFIX *points : {closesAslant, joinsAslant}) {
    memset(Pdev()->frameBuffer, 0, kArea * Pdev()->screenPitch);
    PATHOBJ *aslant = GdiCreatePath(2);
    GdiAddSubpath(aslant, points, 4, points == closesAslant);
    EXPECT_EQ(Stroke(aslant, 0x0707, nullptr, &solid_, "aslant"), 0u);
    EXPECT_EQ(ChipRects(), 0u);
    GdiDeletePath(aslant);
  }
}

TEST_F(LinesTest, LineToClipsAtTheBoundsAndFillsAPointLine) {
  Start();
  CLIPOBJ *clip = EngCreateClip();
  RECTL bounds = {0, 0, 20, 40};
  GdiSetClipRects(clip, &bounds, 1);
  EXPECT_EQ(Line(20, 5, 20, 30, 0x0D0D, clip, "at-right-edge"), 0u);
  EXPECT_EQ(ChipRects(), 0u) << "a vertical line at rclBounds.right draws nothing";
  // x = 19 is the last column inside the clip, and the line is cut at y = 40.
  EXPECT_EQ(Line(19, 5, 19, 60, 0x0D0D, clip, "clamped"), 0u);
  // Drawn right to left: the clip removes x = 20 to 30, and the end pixel at x = 3 is left out.
  EXPECT_EQ(Line(30, 12, 3, 12, 0x0707, clip, "horizontal-clipped"), 0u);
  EngDeleteClip(clip);
  BRUSHOBJ *pen = GdiCreateBrush(0x1F, nullptr, nullptr, 0, screen_);
  RECTL pixel = {5, 5, 6, 6};
  KvxTraceClear();
  // Start and end coincide, yet one pixel is expected, so the result is checked directly instead
  // of against the reference.
  ASSERT_TRUE(GdiLineTo(screen_, nullptr, pen, 5, 5, 5, 5, &pixel, 0x0D0D));
  EXPECT_EQ(ChipRects(), 1u);
  EXPECT_EQ(((uint16_t *)(Pdev()->frameBuffer + 5 * Pdev()->screenPitch))[5], 0x1F) << "(5, 5) filled";
  EXPECT_EQ(((uint16_t *)(Pdev()->frameBuffer + 5 * Pdev()->screenPitch))[6], 0);
  GdiDeleteBrush(pen);
}

TEST_F(LinesTest, StyledGeometricComplexAndOffscreenStrokesGoToTheEngine) {
  Start();
  POINTFIX box[4] = {Fix(10, 10), Fix(40, 10), Fix(40, 30), Fix(10, 30)};
  FLOAT_LONG dashes[2] = {{3}, {2}};
  LINEATTRS styled = {LA_STYLED, 0, 0, {0}, 0, 2, dashes, {0}}, geometric = {LA_GEOMETRIC, 0, 0, {0}, 0, 0, nullptr, {0}};
  CLIPOBJ *complex = EngCreateClip();
  // The two rectangles differ in width, so no single bounding rectangle can stand for them: the
  // outline's right side at x = 40 is hidden above y = 20 and visible from there down.
  std::vector<RECTL> rects = {{0, 0, 30, 20}, {0, 20, 60, 40}};
  GdiSetClipRects(complex, rects.data(), 2);
  struct Case {
    const char *name;
    LINEATTRS *la;
    CLIPOBJ *clip;
  } cases[] = {{"styled", &styled, nullptr}, {"geometric", &geometric, nullptr}, {"complex", &solid_, complex}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    memset(Pdev()->frameBuffer, 0, kArea * Pdev()->screenPitch);
    PATHOBJ *path = GdiCreatePath(0);
    GdiAddSubpath(path, box, 4, TRUE);
    EXPECT_EQ(Stroke(path, 0x0D0D, c.clip, c.la, c.name), 0u);
    EXPECT_EQ(ChipRects(), 0u);
    GdiDeletePath(path);
  }
  EngDeleteClip(complex);

  // A device bitmap in video memory: drawn by the engine through the wrapper.
  typedef HBITMAP(APIENTRY * CreateProc)(DHPDEV, SIZEL, ULONG);
  typedef VOID(APIENTRY * DeleteProc)(DHSURF);
  CreateProc create = (CreateProc)(void (*)(void))board_.driver.entries[INDEX_DrvCreateDeviceBitmap];
  DeleteProc del = (DeleteProc)(void (*)(void))board_.driver.entries[INDEX_DrvDeleteDeviceBitmap];
  HBITMAP hbm = create(board_.driver.pdev, SIZEL{64, 64}, Pdev()->bitmapFormat);
  // The bitmap handle is used here as the surface pointer itself, and its dhsurf leads to the node
  // holding the video memory address and pitch.
  SURFOBJ *dfb = (SURFOBJ *)hbm;
  OffscreenNode *node = (OffscreenNode *)((DeviceSurface *)dfb->dhsurf)->data;
  memset((void *)node->address, 0, node->pitch * 64);
  PATHOBJ *path = GdiCreatePath(0);
  GdiAddSubpath(path, box, 4, TRUE);
  BRUSHOBJ *pen = GdiCreateBrush(0x7FFF, nullptr, nullptr, 0, dfb);
  KvxTraceClear();
  ASSERT_TRUE(GdiStrokePath(dfb, path, nullptr, nullptr, pen, nullptr, &solid_, 0x0D0D));
  EXPECT_EQ(ChipRects(), 0u);
  // (20, 10) lies on the top side of the box.
  EXPECT_EQ(((uint16_t *)(node->address + 10 * node->pitch))[20], 0x7FFF) << "drawn into the bitmap";
  GdiDeleteBrush(pen);
  GdiDeletePath(path);
  // The driver's part goes first, because dhsurf is read from the surface that the next call
  // deletes.
  del(dfb->dhsurf);
  EngDeleteSurface((HSURF)hbm);
}

TEST_F(LinesTest, WithAClientAttachedLinesAreTheEnginesAndTakeNoSemaphore) {
  Start();
  // Set after Start, so the boot runs unattached, and reset before teardown.
  Pdev()->clientAttach = 1;
  ULONG before = GdiSemaphoreAcquisitions();
  PATHOBJ *path = GdiCreatePath(0);
  POINTFIX box[4] = {Fix(10, 10), Fix(40, 10), Fix(40, 30), Fix(10, 30)};
  GdiAddSubpath(path, box, 4, TRUE);
  EXPECT_EQ(Stroke(path, 0x0D0D, nullptr, &solid_, "attached-stroke"), 0u);
  EXPECT_EQ(KvxTraceCount(), 0u) << "nothing written to the FIFO";
  EXPECT_EQ(Line(3, 50, 60, 50, 0x0D0D, nullptr, "attached-line"), 0u);
  EXPECT_EQ(KvxTraceCount(), 0u);
  EXPECT_EQ(GdiSemaphoreAcquisitions(), before);
  Pdev()->clientAttach = 0;
  GdiDeletePath(path);
}

TEST_F(LinesTest, EveryMixDrawsTheReferencePixels) {
  for (uint32_t bpp : {8u, 16u, 32u}) {
    Start(bpp);
    // Varied pixels replace the black left by Start, so mixes that combine with the destination
    // are told apart.
    Prefill(Depth());
    for (ULONG r2 = 1; r2 <= 16; r2++) {
      SCOPED_TRACE(r2);
      // The same mix goes in both bytes: 7 becomes 0x0707. Mix 11 leaves the destination
      // unchanged, yet the chip must still be sent its rectangles.
      MIX mix = r2 << 8 | r2;
      std::string name = "mix-" + std::to_string(r2) + "-" + std::to_string(bpp);
      EXPECT_EQ(Line(2, (LONG)r2 * 3, 90, (LONG)r2 * 3, mix, nullptr, name + "-h"), 0u);
      EXPECT_EQ(ChipRects(), 1u);
      // Drawn upwards, from y = 60 to y = 2, with each mix in a column of its own from x = 105 to
      // x = 180.
      EXPECT_EQ(Line(100 + (LONG)r2 * 5, 60, 100 + (LONG)r2 * 5, 2, mix, nullptr, name + "-v"), 0u);
      PATHOBJ *path = GdiCreatePath(0);
      POINTFIX box[4] = {Fix(200, 5), Fix(230, 5), Fix(230, 10 + (LONG)r2), Fix(200, 10 + (LONG)r2)};
      GdiAddSubpath(path, box, 4, TRUE);
      EXPECT_EQ(Stroke(path, mix, nullptr, &solid_, name + "-stroke"), 0u);
      EXPECT_EQ(ChipRects(), 4u);
      GdiDeletePath(path);
    }
    EXPECT_EQ(KvxErrorCount(), 0u);
    EngUnlockSurface(screen_);
    // Each depth boots a new board, so the surface is unlocked before the shutdown, and the null
    // keeps TearDown from unlocking it again.
    screen_ = nullptr;
    GdiBoardShutdown(&board_);
  }
}

}  // namespace
