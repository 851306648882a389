// Device bitmaps on the booted board: which requests DrvCreateDeviceBitmap takes, where the
// bitmaps land in video memory, what a shortage evicts and in which order, and that contents
// survive the moves to DIBs (by the CPU, or read back by the chip into the DMA buffer) and back.
#include "display_fixture.h"
#include "kvx/engine.h"

namespace {

typedef HBITMAP(APIENTRY *CreateProc)(DHPDEV, SIZEL, ULONG);
typedef VOID(APIENTRY *DeleteProc)(DHSURF);

// Boot has to come before the other helpers, which read the booted board or objects made on it.
// They lean on the simulated GDI: a bitmap handle is the address of its SURFOBJ, whose dhsurf
// points to the driver's DeviceSurface.
class DeviceBitmapTest : public DisplayTest {
protected:
  // 640x480 at 16 bpp, with a DMA system buffer of this many megabytes (0: none).
  void Boot(ULONG dmaMegabytes, uint32_t bpp = 16) {
    // Set ahead of BootAt so that the driver coming up finds this DMA size. The assignment
    // replaces the whole set, so nothing from an earlier Boot in the same test remains.
    Log().words = {{IOCTL_KORA_TEX_MEM, 0}, {IOCTL_KORA_DMA_BUF, dmaMegabytes}};
    BootAt(GdiDevmode(640, 480, bpp, 60));
  }
  HBITMAP Create(LONG w, LONG h, ULONG format = 0) {
    CreateProc create = (CreateProc)(void (*)(void))board_.driver.entries[INDEX_DrvCreateDeviceBitmap];
    // A format of 0 stands for the display's own, so a caller names one only to ask for a
    // mismatch.
    return create(board_.driver.pdev, SIZEL{w, h}, format ? format : Pdev()->bitmapFormat);
  }
  // As the engine deletes a device bitmap: the driver's part, then the surface.
  void Delete(HBITMAP hbm) {
    DeleteProc del = (DeleteProc)(void (*)(void))board_.driver.entries[INDEX_DrvDeleteDeviceBitmap];
    // The driver goes first because dhsurf is read out of the surface object, which the next call
    // deletes.
    del(Of(hbm)->dhsurf);
    EngDeleteSurface((HSURF)hbm);
  }
  static SURFOBJ *Of(HBITMAP hbm) { return (SURFOBJ *)hbm; }
  static DeviceSurface *Dfb(HBITMAP hbm) { return (DeviceSurface *)Of(hbm)->dhsurf; }
  // Valid only while the kind is DFB_IN_VIDEO_MEMORY. After a move to a DIB the same data field
  // points to a SURFOBJ instead.
  static OffscreenNode *Node(HBITMAP hbm) { return (OffscreenNode *)Dfb(hbm)->data; }

  // A pixel pattern of its own for each bitmap, written into or read from video memory or a DIB.
  static uint8_t Byte(uint32_t tag, uint32_t x, uint32_t y) { return (uint8_t)(tag * 131 + x * 7 + y * 29); }
  // Works only on a bitmap in video memory. Here x counts bytes, not pixels, and the padding at
  // the end of a row stays untouched: 37 pixels at 16 bpp fill 74 bytes of a 96-byte row. The
  // pattern wraps at 256, and since 131 is odd, tags less than 256 apart differ in every byte.
  void Paint(HBITMAP hbm, uint32_t tag) {
    DeviceSurface *d = Dfb(hbm);
    OffscreenNode *n = Node(hbm);
    for (uint32_t y = 0; y < d->height; y++) {
      for (uint32_t x = 0; x < d->width * Pdev()->bytesPerPixel; x++) {
        ((uint8_t *)n->address)[y * n->pitch + x] = Byte(tag, x, y);
      }
    }
  }
  // Whether the bitmap holds its pattern where it lives now.
  ::testing::AssertionResult Holds(HBITMAP hbm, uint32_t tag) {
    DeviceSurface *d = Dfb(hbm);
    const uint8_t *bits;
    LONG stride;
    // The kind decides what data points to, so it must be tested before either cast.
    if (d->kind == DFB_IN_VIDEO_MEMORY) {
      bits = (const uint8_t *)Node(hbm)->address;
      stride = (LONG)Node(hbm)->pitch;
    } else {
      SURFOBJ *dib = (SURFOBJ *)d->data;
      bits = (const uint8_t *)dib->pvScan0;
      stride = dib->lDelta;
    }
    for (uint32_t y = 0; y < d->height; y++) {
      for (uint32_t x = 0; x < d->width * Pdev()->bytesPerPixel; x++) {
        // The widening to a signed type matters: a DIB's lDelta may be negative, and an unsigned
        // product would then index far outside the bits.
        if (bits[(intptr_t)y * stride + x] != Byte(tag, x, y)) {
          return ::testing::AssertionFailure() << "byte " << x << " of row " << y << " (kind " << d->kind << ")";
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
  uint32_t EvictableCount() {
    uint32_t n = 0;
    // The list is circular with its head inside the pdev, so the walk ends on returning to the
    // head, and an empty list counts 0.
    for (OffscreenNode *p = Pdev()->offscreen.evictList.next; p != &Pdev()->offscreen.evictList; p = p->next) n++;
    return n;
  }
};

TEST_F(DeviceBitmapTest, CreateTakesOnlyWhatVideoMemoryShouldHold) {
  // The hook in before runs after the boot and ahead of the request; null leaves the board as
  // booted.
  struct Case {
    const char *name;
    ULONG dma;
    LONG w, h;
    bool accepted;
    void (*before)(DisplayPdev *);
    ULONG format;
  };
  auto attach = [](DisplayPdev *p) { p->clientAttach = 1; };
  auto directDraw = [](DisplayPdev *p) { p->ddFlags |= 0x08; };
  auto disabled = [](DisplayPdev *p) { p->surfaceEnabled = 0; };
  // Sizes sit on both sides of each limit. One side above 8 is enough to be taken, as 9x1 and 1x9
  // show. Without a DMA buffer the refusal needs both sides to reach the screen less 32: 608x448
  // is refused, 607x448 is not.
  const Case cases[] = {
      {"8x8 is left to the engine", 0, 8, 8, false, nullptr, 0},
      {"9x1 is taken", 0, 9, 1, true, nullptr, 0},
      {"1x9 is taken", 0, 1, 9, true, nullptr, 0},
      {"screen-sized without a DMA buffer", 0, 640, 480, false, nullptr, 0},
      {"screen-sized with a DMA buffer", 1, 640, 480, true, nullptr, 0},
      {"32 short of the screen each way without a DMA buffer", 0, 608, 448, false, nullptr, 0},
      {"one narrower than that", 0, 607, 448, true, nullptr, 0},
      {"wider than the screen", 1, 641, 10, false, nullptr, 0},
      {"taller than the screen", 1, 10, 481, false, nullptr, 0},
      {"another format", 0, 64, 64, false, nullptr, BMF_8BPP},
      {"an OpenGL client attached", 0, 64, 64, false, attach, 0},
      {"DirectDraw owning video memory", 0, 64, 64, false, directDraw, 0},
      {"the surface disabled", 0, 64, 64, false, disabled, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Boot(c.dma);
    DisplayPdev *pdev = Pdev();
    if (c.before) c.before(pdev);
    // Counted after the boot, so the comparison at the end of the case covers only the request: a
    // refusal must leave no surface behind, and a bitmap taken must be gone after its deletion.
    ULONG surfaces = GdiLiveSurfaces();
    HBITMAP hbm = Create(c.w, c.h, c.format);
    ASSERT_EQ(hbm != nullptr, c.accepted);
    if (hbm) {
      DeviceSurface *d = Dfb(hbm);
      EXPECT_EQ(d->kind, (uint32_t)DFB_IN_VIDEO_MEMORY);
      EXPECT_EQ(d->pdev, pdev);
      EXPECT_EQ(Node(hbm)->owner, d);
      EXPECT_EQ(Node(hbm)->kind, (uint32_t)NODE_EVICTABLE);
      EXPECT_EQ(pdev->offscreen.evictList.next, Node(hbm)) << "the newest node comes first";
      EXPECT_EQ(Of(hbm)->iType, STYPE_DEVBITMAP);
      // The bitmap carries the display's hooks with one exchange: HOOK_SYNCHRONIZE gives way to
      // HOOK_SYNCHRONIZEACCESS.
      EXPECT_EQ(GdiSurfaceHooks((HSURF)hbm), (pdev->hookFlags & ~(FLONG)HOOK_SYNCHRONIZE) | HOOK_SYNCHRONIZEACCESS);
      Delete(hbm);
      EXPECT_EQ(EvictableCount(), 0u);
    }
    EXPECT_EQ(GdiLiveSurfaces(), surfaces);
    // Undoes whatever the case's hook changed, so that the shutdown meets the board in its
    // ordinary state.
    pdev->clientAttach = 0;
    pdev->ddFlags &= ~0x08u;
    pdev->surfaceEnabled = 1;
    GdiBoardShutdown(&board_);
  }
}

TEST_F(DeviceBitmapTest, PitchesArePaddedTo16PixelsAndTheScreenNodeComesFirst) {
  Boot(0);
  DisplayPdev *pdev = Pdev();
  OffscreenNode *screen = pdev->offscreen.screenNode;
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->address, (uintptr_t)pdev->frameBuffer);
  EXPECT_EQ(screen->kind, (uint32_t)NODE_PERMANENT);
  EXPECT_EQ(pdev->offscreen.pinnedList.next, screen);
  HBITMAP a = Create(15, 3), b = Create(16, 2), c = Create(17, 1);
  // Widths round up to 16 pixels of 2 bytes: 15 and 16 both give 32 bytes, 17 becomes 32 pixels
  // and gives 64.
  EXPECT_EQ(Node(a)->pitch, 32u);
  EXPECT_EQ(Node(b)->pitch, 32u);
  EXPECT_EQ(Node(c)->pitch, 64u);
  uintptr_t afterScreen = screen->address + (uintptr_t)pdev->memoryPitchPixels * 2 * pdev->screenHeight;
  EXPECT_EQ(Node(a)->address, afterScreen);
  // The blocks follow one another without gaps: a takes 3 rows of 32 bytes, 96 in all, and b adds
  // 2 rows, 64 more, which puts c at 160.
  EXPECT_EQ(Node(b)->address, afterScreen + 96);
  EXPECT_EQ(Node(c)->address, afterScreen + 160);
  Delete(b);
  // This needs 2 rows of 32 bytes, exactly the hole b left between a and c.
  HBITMAP d = Create(15, 2);
  EXPECT_EQ(Node(d)->address, afterScreen + 96) << "first fit reuses the freed block";
  for (HBITMAP h : {a, c, d}) Delete(h);
}

// Fills video memory with bitmaps of 600x400 until one more does not fit; that one evicts all.
TEST_F(DeviceBitmapTest, AShortageMovesEveryEvictableBitmapOldestFirstBeforeTheRetry) {
  for (ULONG dma : {0u, 8u}) {
    SCOPED_TRACE(dma ? "read back through the DMA buffer" : "copied by the CPU");
    Boot(dma);
    DisplayPdev *pdev = Pdev();
    std::vector<HBITMAP> made;
    uint32_t tag = 1;
    for (;;) {
      // A plain creation raises the count by one. An evicting one empties the list and leaves only
      // the newcomer, so with seven before it the count drops to 1 instead of rising to 8.
      uint32_t before = EvictableCount();
      HBITMAP h = Create(600, 400);
      ASSERT_NE(h, nullptr);
      made.push_back(h);
      if (EvictableCount() != before + 1) break;   // this one made room by evicting
      // Painted only after the check, so the bitmap at index i carries tag i + 1, and the one that
      // evicted the rest gets its tag after the loop.
      Paint(h, tag++);
    }
    ASSERT_GE(made.size(), 3u);
    HBITMAP last = made.back();
    Paint(last, tag);
    EXPECT_EQ(EvictableCount(), 1u) << "every other bitmap left video memory";
    for (size_t i = 0; i + 1 < made.size(); i++) {
      EXPECT_EQ(Dfb(made[i])->kind, (uint32_t)DFB_IN_DIB) << i;
      SURFOBJ *dib = (SURFOBJ *)Dfb(made[i])->data;
      // The place of the bits tells which path was taken: inside the DMA buffer when there is one,
      // outside it otherwise.
      EXPECT_EQ(dib->pvScan0 >= pdev->dmaBuffer && dib->pvScan0 < pdev->dmaBuffer + pdev->dmaBufferSize, dma != 0)
          << i;
      EXPECT_TRUE(Holds(made[i], (uint32_t)i + 1)) << i;
    }
    EXPECT_EQ(Dfb(last)->kind, (uint32_t)DFB_IN_VIDEO_MEMORY);
    if (dma) {
      // The chip read them back oldest first: the offsets in of its transfers, in order.
      std::vector<ULONG> offsets, want;
      KvxTraceEntry e;
      for (ULONG i = 0; KvxTraceAt(i, &e); i++) {
        if (e.object == 0x3400000A && e.method == 0x30C) offsets.push_back(e.value);
      }
      ASSERT_EQ(offsets.size(), made.size() - 1);
      // First fit filled empty memory from the bottom, so age and offset rise together and
      // ascending offsets prove the order of eviction.
      EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end())) << "oldest (lowest) first";
      EXPECT_EQ(pdev->dmaBuffer[15], 0u) << "the notifier was written";
    }
    for (HBITMAP h : made) Delete(h);
    EXPECT_EQ(KvxErrorCount(), 0u);
    GdiBoardShutdown(&board_);
  }
}

// Bitmaps of 128x129 fill video memory until the next one has to evict: every one placed lies
// inside the usable memory the processor's mapping covers (the miniport keeps the top 64 KB) and
// clear of the cursor's region.
TEST_F(DeviceBitmapTest, FullVideoMemoryEndsAtTheMappingAndBelowTheCursor) {
  Boot(0);
  DisplayPdev *pdev = Pdev();
  // Without a cursor image in video memory the overlap check below would prove nothing.
  ASSERT_NE(pdev->cursorImage, nullptr);
  const uintptr_t base = (uintptr_t)pdev->frameBuffer;
  const uint32_t usable = 0x400000 - 0x10000;
  ASSERT_EQ(pdev->frameBufferLength, usable);
  std::vector<HBITMAP> made;
  uint32_t placed = 0, pastTheMapping = 0, overTheCursor = 0;
  for (;;) {
    uint32_t before = EvictableCount();
    HBITMAP h = Create(128, 129);
    ASSERT_NE(h, nullptr);
    made.push_back(h);
    // Leaves before counting, since the bitmap that evicted the others reuses their space.
    if (EvictableCount() != before + 1) break;
    const OffscreenNode *n = Node(h);
    const uint64_t first = n->address - base, end = first + (uint64_t)n->pitch * n->height;
    placed++;
    pastTheMapping += end > usable;
    // Both ranges exclude their end, so a bitmap that stops exactly where the cursor's region
    // starts does not count as overlapping.
    overTheCursor += end > pdev->cursorRegionWord && first < pdev->cursorRegionWord + CURSOR_REGION_BYTES;
  }
  // 640x480 leaves 0x3F0000 - 0x96000 bytes; each bitmap takes 256 x 129 of them.
  EXPECT_EQ(placed, (usable - 640u * 2 * 480) / (256u * 129));
  EXPECT_EQ(pastTheMapping, 0u);
  EXPECT_EQ(overTheCursor, 0u);
  for (HBITMAP h : made) Delete(h);
}

TEST_F(DeviceBitmapTest, ContentsSurviveTheMoveToADibAndBackOnTheCpuPath) {
  Boot(0);
  DisplayPdev *pdev = Pdev();
  // An odd width makes the row, 74 bytes, shorter than its 96-byte pitch, so a copy that ignored
  // the pitch would show up in the pattern.
  HBITMAP h = Create(37, 11);
  Paint(h, 5);
  // Taken before the move, because freeing the node advances the heap's stamp by one while the
  // surface keeps the earlier value.
  ULONG stamp = pdev->offscreen.heapStamp;
  ASSERT_TRUE(MoveDfbToDib(pdev, Node(h)));
  EXPECT_EQ(Dfb(h)->kind, (uint32_t)DFB_IN_DIB);
  EXPECT_EQ(Dfb(h)->stamp, stamp) << "the stamp before the node was freed";
  EXPECT_EQ(pdev->offscreen.heapStamp, stamp + 1);
  EXPECT_TRUE(Holds(h, 5));
  ASSERT_TRUE(MoveDibToOffscreen(pdev, Dfb(h)));
  EXPECT_EQ(Dfb(h)->kind, (uint32_t)DFB_IN_VIDEO_MEMORY);
  EXPECT_EQ(Node(h)->owner, Dfb(h));
  EXPECT_TRUE(Holds(h, 5));
  pdev->ddFlags |= 0x08;
  // DirectDraw's flag blocks only the way back; leaving video memory still has to work while it is
  // set.
  ASSERT_TRUE(MoveDfbToDib(pdev, Node(h)));
  EXPECT_FALSE(MoveDibToOffscreen(pdev, Dfb(h))) << "DirectDraw owns video memory";
  pdev->ddFlags &= ~0x08u;
  Delete(h);
}

TEST_F(DeviceBitmapTest, LeavingTheModeReadsBitmapsBackThroughTheDmaBuffer) {
  Boot(1);
  DisplayPdev *pdev = Pdev();
  HBITMAP a = Create(100, 20), b = Create(13, 7);
  Paint(a, 1);
  Paint(b, 2);
  // Drops what the boot and the creations wrote, so that the trace holds only the transfers made
  // on leaving the mode.
  KvxTraceClear();
  ASSERT_TRUE(GdiAssertMode(&board_.driver, FALSE));
  for (HBITMAP h : {a, b}) {
    ASSERT_EQ(Dfb(h)->kind, (uint32_t)DFB_IN_DIB);
    SURFOBJ *dib = (SURFOBJ *)Dfb(h)->data;
    EXPECT_GE((uint8_t *)dib->pvScan0, pdev->dmaBuffer + 0x1000) << "the first 4 KB are never handed out";
    EXPECT_TRUE(Holds(h, h == a ? 1 : 2));
  }
  // Newest first: b's transfer, then a's, each with its notification.
  std::vector<std::pair<ULONG, ULONG>> writes;
  KvxTraceEntry e;
  for (ULONG i = 0; KvxTraceAt(i, &e); i++) {
    if (e.object == 0x3400000A && (e.method == 0x31C || e.method == 0x320 || e.method == 0x328)) {
      writes.push_back({e.method, e.value});
    }
  }
  // Each transfer gives the row length in bytes and then the rows: 13 pixels make 26 bytes for b,
  // 100 make 200 for a. The order is the reverse of a shortage, which starts with the oldest.
  std::vector<std::pair<ULONG, ULONG>> want = {{0x31C, 26}, {0x320, 7}, {0x328, 0}, {0x31C, 200}, {0x320, 20}, {0x328, 0}};
  EXPECT_EQ(writes, want);
  ASSERT_TRUE(GdiAssertMode(&board_.driver, TRUE));
  Delete(a);
  Delete(b);
  EXPECT_EQ(KvxErrorCount(), 0u);
}

TEST_F(DeviceBitmapTest, LeavingTheModeWithOneFailingMoveStillMovesTheOthers) {
  // No DMA buffer, so each move needs memory from the engine, which is what the test makes fail.
  Boot(0);
  HBITMAP a = Create(20, 20), b = Create(30, 10), c = Create(40, 5);
  Paint(a, 1);
  Paint(b, 2);
  Paint(c, 3);
  // Newest first: c's DIB is made, b's bits cannot be had, a's DIB is made.
  GdiFailAllocations(1, 1);
  // One failed move is enough to refuse the mode switch, even though the moves after it are still
  // tried.
  EXPECT_FALSE(GdiAssertMode(&board_.driver, FALSE));
  // Switched off at once, so that no later allocation in the test can fail.
  GdiFailAllocations(0, 0);
  EXPECT_EQ(Dfb(c)->kind, (uint32_t)DFB_IN_DIB);
  EXPECT_EQ(Dfb(b)->kind, (uint32_t)DFB_IN_VIDEO_MEMORY);
  EXPECT_EQ(Dfb(a)->kind, (uint32_t)DFB_IN_DIB);
  EXPECT_TRUE(Holds(a, 1));
  // The failed move must leave b usable where it was, with its node and contents intact.
  EXPECT_TRUE(Holds(b, 2));
  EXPECT_TRUE(Holds(c, 3));
  EXPECT_EQ(Pdev()->surfaceEnabled, 1u) << "the display stays";
  // Deletion has to cope with both kinds here: b still owns a node, while a and c own DIBs.
  for (HBITMAP h : {a, b, c}) Delete(h);
}

}  // namespace
