// The driver's entry and the PDEV: what the engine's record sizes, the timing library, the link
// to the resource manager and the DEVMODE decide, which device controls go out, and that a PDEV
// that is refused or disabled leaves nothing behind.
#include "display_fixture.h"

// How the timing library fares in a case: it loads, its image is not found, another image without
// the needed export stands in its place, or it loads but the allocation of its context fails.
enum Library { Present, Missing, WithoutExport, ContextFails };

// The lists of codes sent show the order of the decisions. A short record is refused before any of
// these controls goes out, then mode sets are announced, the link is opened, and last the mode is
// looked up, in the library or, without it, in the miniport's list.
TEST_F(DisplayTest, EnablePdevDecidesByRecordsLibraryLinkAndMode) {
  struct Case {
    const char *name;
    ULONG engineVersion;
    ULONG gdiInfoSize, devInfoSize;   // 0: the full records
    Library library;
    bool link;
    DEVMODEW mode;
    bool created;
    std::vector<DWORD> sent;   // of the codes below, in order
  } cases[] = {
      {"the engine of NT 4 and the library", 0x20000, 0, 0, Present, true, GdiDevmode(800, 600, 16, 85), true,
       {IOCTL_KORA_SET_FLAG, IOCTL_KORA_RM_OPEN}},
      {"an older engine is not asked to announce mode sets", 0x10000, 0, 0, Present, true,
       GdiDevmode(800, 600, 16, 85), true, {IOCTL_KORA_RM_OPEN}},
      {"GDIINFO one byte short", 0x20000, sizeof(GDIINFO) - 1, 0, Present, true, GdiDevmode(800, 600, 16, 85), false,
       {}},
      {"DEVINFO one byte short", 0x20000, 0, sizeof(DEVINFO) - 1, Present, true, GdiDevmode(800, 600, 16, 85), false,
       {}},
      {"no timing library: the miniport's list", 0x20000, 0, 0, Missing, true, GdiDevmode(800, 600, 16, 85), true,
       {IOCTL_KORA_SET_FLAG, IOCTL_KORA_RM_OPEN, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, IOCTL_VIDEO_QUERY_AVAIL_MODES}},
      {"a library without VEMTAB2 counts as missing", 0x20000, 0, 0, WithoutExport, true,
       GdiDevmode(800, 600, 16, 85), true,
       {IOCTL_KORA_SET_FLAG, IOCTL_KORA_RM_OPEN, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, IOCTL_VIDEO_QUERY_AVAIL_MODES}},
      {"no memory for the library's context", 0x20000, 0, 0, ContextFails, true, GdiDevmode(800, 600, 16, 85), true,
       {IOCTL_KORA_SET_FLAG, IOCTL_KORA_RM_OPEN, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, IOCTL_VIDEO_QUERY_AVAIL_MODES}},
      {"no link to the resource manager", 0x20000, 0, 0, Present, false, GdiDevmode(800, 600, 16, 85), false,
       {IOCTL_KORA_SET_FLAG, IOCTL_KORA_RM_OPEN}},
      {"a mode the library does not list", 0x20000, 0, 0, Present, true, GdiDevmode(1000, 700, 16, 60), false,
       {IOCTL_KORA_SET_FLAG, IOCTL_KORA_RM_OPEN}},
      {"a mode the miniport does not list", 0x20000, 0, 0, Missing, true, GdiDevmode(800, 600, 16, 61), false,
       {IOCTL_KORA_SET_FLAG, IOCTL_KORA_RM_OPEN, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, IOCTL_VIDEO_QUERY_AVAIL_MODES}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The library's image is replaced or taken away before the boot, so that the driver's attempt
    // to load it already meets the changed name.
    if (c.library == Missing) {
      WithoutTimingLibrary();
    } else if (c.library == WithoutExport) {
      GdiRedirectImage("VantixWT.dll", "KvExporter.dll");
    }
    BootSystem(c.engineVersion);
    if (!c.link) {
      // Set after BootSystem and before EnablePdev, so that the open of the link fails inside the
      // call under test.
      Log().failing = {IOCTL_KORA_RM_OPEN};
    }
    // Counted after the boot, so that the comparison below sees just the blocks which enabling and
    // disabling the PDEV leave.
    ULONG before = GdiLiveBlocks();
    if (c.library == ContextFails) {
      // The PDEV's record is allocated; the library's context fails, and again when the mode list
      // tries the library once more.
      GdiFailAllocations(1, 2);
    }
    DHPDEV pdev = EnablePdev(c.mode, c.gdiInfoSize, c.devInfoSize);
    EXPECT_EQ(pdev != nullptr, c.created);
    // Sent picks the listed codes out of the log in the order they went out; a control added to
    // the driver does not disturb this test unless its code is listed here.
    EXPECT_EQ(Sent({IOCTL_KORA_SET_FLAG, IOCTL_KORA_RM_OPEN, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES,
                    IOCTL_VIDEO_QUERY_AVAIL_MODES}),
              c.sent);
    if (pdev) {
      DisplayPdev *record = (DisplayPdev *)pdev;
      EXPECT_EQ(record->screenWidth, c.mode.dmPelsWidth);
      EXPECT_EQ(record->refreshRate, c.mode.dmDisplayFrequency);
      EXPECT_EQ(board_.driver.devInfo.hpalDefault, record->hPalette);
      EXPECT_NE(record->hPalette, nullptr);
    }
    // Called for refused PDEVs as well, where there is no PDEV to disable.
    GdiDisablePdev(&board_.driver);
    // What stays is what the driver keeps for the boot: the library's context when it loaded, the
    // buffers of the memory facts (none on this board's defaults).
    ULONG kept = c.library == Present && c.gdiInfoSize == 0 && c.devInfoSize == 0 ? 1 : 0;
    // A refusal after the library has loaded keeps its context too: the case without a link and
    // the 1000 x 700 one expect one block more. Short records are refused before that and expect
    // none.
    EXPECT_EQ(GdiLiveBlocks(), before + kept);
    EXPECT_EQ(GdiLivePalettes(), 0u);
    // Disarms whatever failures were not used up, so that they cannot hit an allocation of the
    // next case's boot.
    GdiFailAllocations(0, 0);
    GdiClearImageRedirects();
    Log().failing.clear();
    GdiBoardShutdown(&board_);
  }
}

TEST_F(DisplayTest, EnableDriverFillsAsMuchOfTheRecordAsItsSizeHolds) {
  BootSystem();
  typedef BOOL(APIENTRY * EnableDriverProc)(ULONG, ULONG, DRVENABLEDATA *);
  char name[] = "DrvEnableDriver";
  EnableDriverProc enable = (EnableDriverProc)EngFindImageProcAddress(board_.driver.image, name);
  ASSERT_NE(enable, nullptr);
  // The first size that holds the whole table pointer. With 4-byte pointers that is 8 + 4 = 12,
  // with 8-byte pointers 16; one byte less must leave the pointer alone.
  const ULONG tableEnd = offsetof(DRVENABLEDATA, pdrvfn) + sizeof(DRVFN *);
  struct Case {
    ULONG size;
    bool version, count, table;
  } cases[] = {
      {4, true, false, false},
      {8, true, true, false},
      {tableEnd - 1, true, true, false},
      {sizeof(DRVENABLEDATA), true, true, true},
  };
  for (const Case &c : cases) {
    DRVENABLEDATA data;
    // A pattern instead of zeros tells a field that was left alone from one that was written as 0;
    // `untouched` keeps the pattern for the comparisons.
    memset(&data, 0xAB, sizeof(data));
    DRVENABLEDATA untouched = data;
    // The call succeeds for short records as well: the size limits what is filled and is no reason
    // to refuse.
    EXPECT_TRUE(enable(0x20000, c.size, &data));
    EXPECT_EQ(data.iDriverVersion, c.version ? 0x20000u : untouched.iDriverVersion) << c.size;
    EXPECT_EQ(data.c, c.count ? 32u : untouched.c) << c.size;
    if (!c.table) {
      EXPECT_EQ(data.pdrvfn, untouched.pdrvfn) << c.size;
      // The pointer still holds the fill pattern here and must not be followed.
      continue;
    }
    // The 32 entries, each DDI index once, in the table's order.
    const ULONG kIndices[32] = {0,  1,  2,  3,  4,  5,  7,  10, 11, 12, 13, 14, 15, 17, 18, 19,
                                20, 22, 23, 24, 29, 30, 31, 38, 41, 43, 54, 55, 56, 59, 60, 61};
    for (ULONG i = 0; i < 32; i++) {
      EXPECT_EQ(data.pdrvfn[i].iFunc, kIndices[i]);
      EXPECT_NE(data.pdrvfn[i].pfn, nullptr);
    }
  }
}

TEST_F(DisplayTest, MemoryFactsAreReadByTheFirstPdevOnlyAndShared) {
  // The units differ: TexMem and the DMA buffer are megabytes, so 2 becomes 2 << 20 bytes, while
  // the push buffer's 0x10000 is already in bytes. A failed TexMem counts as 0, which is why the
  // DMA buffer is still asked for in the last case, and a failed IF09 gives 1 rather than 0.
  struct Case {
    const char *name;
    uint32_t texMem, dmaBuf, dmaPush;   // the miniport's answers
    std::vector<DWORD> failing;
    std::vector<DWORD> sent;
    uint32_t texBytes, dmaBytes, pushBytes, if09;
  } cases[] = {
      {"TexMem set: no DMA buffer asked for", 2, 1, 0x10000, {},
       {IOCTL_KORA_TEX_MEM, IOCTL_KORA_DMA_PUSH, IOCTL_KORA_IF09}, 2u << 20, 0, 0x10000, 0},
      {"TexMem 0: the DMA buffer in megabytes", 0, 1, 0x2000, {},
       {IOCTL_KORA_TEX_MEM, IOCTL_KORA_DMA_BUF, IOCTL_KORA_DMA_PUSH, IOCTL_KORA_IF09}, 0, 1u << 20, 0x2000, 0},
      {"every fact failing gives the defaults", 0, 1, 0x2000,
       {IOCTL_KORA_TEX_MEM, IOCTL_KORA_DMA_BUF, IOCTL_KORA_DMA_PUSH, IOCTL_KORA_IF09},
       {IOCTL_KORA_TEX_MEM, IOCTL_KORA_DMA_BUF, IOCTL_KORA_DMA_PUSH, IOCTL_KORA_IF09}, 0, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BootSystem();
    Log().words = {{IOCTL_KORA_TEX_MEM, c.texMem}, {IOCTL_KORA_DMA_BUF, c.dmaBuf}, {IOCTL_KORA_DMA_PUSH, c.dmaPush},
                   {IOCTL_KORA_IF09, 0}};
    Log().failing = c.failing;
    const std::initializer_list<DWORD> facts = {IOCTL_KORA_TEX_MEM, IOCTL_KORA_DMA_BUF, IOCTL_KORA_DMA_PUSH,
                                                IOCTL_KORA_IF09};
    // A DEVMODE of zeros names no particular mode, and the driver still has to make a PDEV from
    // it.
    DHPDEV first = EnablePdev(GdiDevmode(0, 0, 0, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Sent(facts), c.sent);
    DisplayPdev *a = (DisplayPdev *)first;
    EXPECT_EQ(a->texWindow[2], c.texBytes);
    EXPECT_EQ(a->dmaBufferSize, c.dmaBytes);
    EXPECT_EQ(a->dmaBuffer != nullptr, c.dmaBytes != 0);
    EXPECT_EQ(a->pushBufferSize, c.pushBytes);
    EXPECT_EQ(a->pushBuffer != nullptr, c.pushBytes != 0);
    EXPECT_EQ(a->ddIf09, c.if09);
    // A second PDEV of the same boot asks nothing and shares the buffers.
    Clear();
    // The second PDEV gets its own copy of the driver record, so board_ keeps the first one for
    // the shutdown.
    GdiDisplayDriver second = board_.driver;
    DEVMODEW mode = GdiDevmode(0, 0, 0, 0);
    DHPDEV other = GdiEnablePdev(&second, board_.device, &mode, 0, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(Sent(facts).empty());
    DisplayPdev *b = (DisplayPdev *)other;
    // When every fact failed, both pointers are null and the sizes 0, and the comparison holds for
    // that too.
    EXPECT_EQ(b->dmaBuffer, a->dmaBuffer);
    EXPECT_EQ(b->pushBuffer, a->pushBuffer);
    EXPECT_EQ(b->dmaBufferSize, a->dmaBufferSize);
    EXPECT_EQ(b->texWindow[2], a->texWindow[2]);
    EXPECT_EQ(b->ddIf09, a->ddIf09);
    GdiDisablePdev(&second);
    Log().failing.clear();
    Log().words.clear();
    GdiBoardShutdown(&board_);
  }
}

TEST_F(DisplayTest, TheLibrarysModeCountIsBoundedBeforeItSizesTheList) {
  GdiRedirectImage("VantixWT.dll", "KvFakeTiming.dll");
  WCHAR name[] = {'K', 'v', 'F', 'a', 'k', 'e', 'T', 'i', 'm', 'i', 'n', 'g', 0};
  // The test loads the fake itself to reach its setter. The count gets through because the
  // driver's load of VantixWT.dll is redirected to the same image.
  HANDLE fake = EngLoadImage(name);
  ASSERT_NE(fake, nullptr);
  char setter[] = "FakeTimingSetCount";
  typedef void (*SetCount)(LONG);
  SetCount setCount = (SetCount)EngFindImageProcAddress(fake, setter);
  ASSERT_NE(setCount, nullptr);
  // One mode is enough for a PDEV and none is refused. The last two are one past the limit and the
  // largest LONG, whose product with an entry of several bytes would no longer fit 32 bits.
  struct Case {
    LONG count;
    bool created;
  } cases[] = {{1, true}, {0, false}, {TIMING_MODE_LIST_MAX + 1, false}, {0x7FFFFFFF, false}};
  for (const Case &c : cases) {
    setCount(c.count);
    // Taken before the boot and counting the driver's own pool tag, so the engine's blocks do not
    // enter the sum.
    ULONG before = GdiLiveBlocksTagged(DISPLAY_POOL_TAG);
    BootSystem();
    EXPECT_EQ(EnablePdev(GdiDevmode(0, 0, 0, 0)) != nullptr, c.created) << c.count;
    // The list of the mode choice is gone again, whatever the count.
    GdiDisablePdev(&board_.driver);
    EXPECT_EQ(GdiLiveBlocksTagged(DISPLAY_POOL_TAG), before + 1) << c.count;   // the library's context
    GdiBoardShutdown(&board_);
  }
  // Last, because setCount points into this image and is called in each round.
  EngUnloadImage(fake);
}
