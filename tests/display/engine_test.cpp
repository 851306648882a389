// The GDI engine stand-in's own services that the display driver relies on: tagged memory with
// its reports, semaphores, bitmaps over a driver's bits and palettes.
#include "display_fixture.h"

// Exercises the engine services directly, without booting a board, by using them correctly and
// then misusing them and looking for the matching report. The tests take the pending reports after
// a misuse, so a later check does not match an earlier message. Memory blocks are counted against
// a number taken at the start, and the failure injection is shown to hit a chosen allocation and
// then stop.
TEST_F(DisplayTest, EngineMemoryReportsDoubleFreesAndNamesLeaksByTag) {
  ULONG before = GdiLiveBlocks();
  void *a = EngAllocMem(FL_ZERO_MEMORY, 64, 0x74736554);   // "Test"
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(((uint8_t *)a)[63], 0);
  EXPECT_EQ(GdiLiveBlocksTagged(0x74736554), 1u);
  GdiReportLeaks(before);
  EXPECT_TRUE(AnyContains(TakeReports(), "tagged \"Test\""));
  GdiReportLeaks(before + 1);
  EXPECT_TRUE(TakeReports().empty());
  EngFreeMem(a);
  EngFreeMem(a);
  EXPECT_TRUE(AnyContains(TakeReports(), "freed twice"));
  EXPECT_EQ(GdiLiveBlocks(), before);
  GdiFailAllocations(1, 1);
  void *first = EngAllocMem(0, 8, 1);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(EngAllocMem(0, 8, 1), nullptr);
  void *third = EngAllocMem(0, 8, 1);
  EXPECT_NE(third, nullptr);
  EngFreeMem(first);
  EngFreeMem(third);
}

TEST_F(DisplayTest, EngineSemaphoresSurfacesAndPalettesReportMisuse) {
  HSEMAPHORE s = EngCreateSemaphore();
  EngReleaseSemaphore(s);
  EXPECT_TRUE(AnyContains(TakeReports(), "released without being held"));
  EngAcquireSemaphore(s);
  EngDeleteSemaphore(s);
  EXPECT_TRUE(AnyContains(TakeReports(), "deleted while held"));

  uint32_t bits[4 * 3] = {};
  SIZEL size = {4, 3};
  struct Case {
    FLONG flags;
    LONG delta;
    void *scan0;
  } cases[] = {{BMF_TOPDOWN, 16, &bits[0]}, {0, -16, &bits[8]}};
  // The 4 by 3 bitmap has rows of 16 bytes. Top-down, the first scan line is at the start of the
  // bits; bottom-up, it is the last row in memory, at element 8 of the array, and the stride is
  // -16.
  for (const Case &c : cases) {
    HSURF surface = (HSURF)EngCreateBitmap(size, 16, BMF_32BPP, c.flags, bits);
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(EngAssociateSurface(surface, (HDEV)1, 0x5539));
    EXPECT_EQ(GdiSurfaceHooks(surface), 0x5539u);
    SURFOBJ *so = EngLockSurface(surface);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->lDelta, c.delta);
    EXPECT_EQ(so->pvScan0, c.scan0);
    EXPECT_EQ(so->iBitmapFormat, (ULONG)BMF_32BPP);
    EngUnlockSurface(so);
    EXPECT_TRUE(EngDeleteSurface(surface));
    // The handle is dead after the first delete, so the second must fail and report rather than
    // free twice.
    EXPECT_FALSE(EngDeleteSurface(surface));
    EXPECT_TRUE(AnyContains(TakeReports(), "not a live surface"));
  }

  ULONG colors[2] = {0x0000FF, 0xFF0000};
  HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
  // A palette without colours is refused with null.
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, colors, 0, 0, 0), nullptr);
  GdiPaletteFacts facts;
  ASSERT_TRUE(GdiPaletteInfo(indexed, &facts));
  EXPECT_EQ(facts.count, 2u);
  EXPECT_EQ(facts.colors[1], 0xFF0000u);
  EXPECT_TRUE(EngDeletePalette(indexed));
  EXPECT_FALSE(EngDeletePalette(indexed));
  EXPECT_TRUE(AnyContains(TakeReports(), "not a live palette"));
}

TEST_F(DisplayTest, BitmapsOverEngineMemoryStayInsideTheirBlockAndTranslationsMapColours) {
  uint8_t *block = (uint8_t *)EngAllocMem(FL_ZERO_MEMORY, 1000, 0x74736554);
  // 15 pixels at 16 bpp take the engine's 32-byte stride: 31 rows fit, 32 do not.
  HSURF inside = (HSURF)EngCreateBitmap(SIZEL{15, 31}, 0, BMF_16BPP, BMF_TOPDOWN, block);
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(EngLockSurface(inside)->lDelta, 32);
  EXPECT_EQ(EngCreateBitmap(SIZEL{15, 32}, 0, BMF_16BPP, BMF_TOPDOWN, block), nullptr);
  EXPECT_TRUE(AnyContains(TakeReports(), "overrun their engine block"));
  // Only 8 bytes of the 1000 remain after offset 992, while two rows of four 32-bit pixels need
  // 32. The check therefore has to work from a pointer inside the block, not just from its start.
  EXPECT_EQ(EngCreateBitmap(SIZEL{4, 2}, 0, BMF_32BPP, BMF_TOPDOWN, block + 992), nullptr);
  EXPECT_TRUE(AnyContains(TakeReports(), "overrun their engine block"));
  EngUnlockSurface((SURFOBJ *)inside);
  EngDeleteSurface(inside);
  EngFreeMem(block);

  HSURF device = (HSURF)EngCreateDeviceBitmap((DHSURF)0x1234, SIZEL{9, 1}, BMF_8BPP);
  SURFOBJ *so = EngLockSurface(device);
  EXPECT_EQ(so->dhsurf, (DHSURF)0x1234);
  EXPECT_EQ(so->iType, STYPE_DEVBITMAP);
  // A device bitmap has no bits the engine can reach; the driver's own handle in dhsurf is what
  // identifies it.
  EXPECT_EQ(so->pvScan0, nullptr);
  EngUnlockSurface(so);
  EngDeleteSurface(device);

  ULONG table[3] = {7, 8, 9};
  XLATEOBJ trivial = {1, XO_TRIVIAL, 0, 0, 0, nullptr}, mapped = {2, XO_TABLE, 0, 0, 3, table};
  EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 5), 5u);
  EXPECT_EQ(XLATEOBJ_iXlate(&trivial, 0x123456), 0x123456u);
  // Index 1 picks the second entry, 8. Without a translation object, or with a trivial one, the
  // colour passes through unchanged.
  EXPECT_EQ(XLATEOBJ_iXlate(&mapped, 1), 8u);
  EXPECT_EQ(XLATEOBJ_iXlate(&mapped, 3), 0u) << "past the table";
}

TEST_F(DisplayTest, EngineLocalTimeRunsOnTheKernelClock) {
  ENG_TIME_FIELDS before, after;
  EngQueryLocalTime(&before);
  // The stall is given in microseconds, so 1250000 must move the local time by 1250 milliseconds.
  KeStallExecutionProcessor(1250000);
  EngQueryLocalTime(&after);
  EXPECT_EQ(before.usYear, 1998);
  EXPECT_EQ(before.usMonth, 6);
  // Counts from midnight and ignores the date, so the two times have to fall on the same day.
  auto milliseconds = [](const ENG_TIME_FIELDS &t) {
    return ((t.usHour * 60 + t.usMinute) * 60 + t.usSecond) * 1000 + t.usMilliseconds;
  };
  EXPECT_EQ(milliseconds(after) - milliseconds(before), 1250);
}
