// OpenGL window pages: registration through WNDOBJ_SETUP, the visible region written on every
// window change, the lock word's bound, pages a client gave back, the mode stamps, the gamma ramp
// at the last window's end, and the pixel formats.
#include "client_fixture.h"

#include <algorithm>
#include <thread>

#include "entry_overlap.h"

class WindowTest : public ClientTest {
protected:
  void SetUp() override {
    ClientTest::SetUp();
    // The window system's screen has the size of the booted mode, so clipping to the screen and
    // the full-screen state are judged against the same 1024x768.
    KvUserSetScreenSize(1024, 768);
    BootAt(GdiDevmode(1024, 768, 16, 60));
  }
  void TearDown() override {
    // Windows a test left open, also after a failed assertion, are destroyed here before the base
    // fixture is torn down, so the live count below must come to 0.
    for (HWND w : windows_) {
      DestroyWindow(w);
    }
    EXPECT_EQ(GdiLiveWindows(), 0u);
    ClientTest::TearDown();
  }

  HWND Window(int x, int y, int width, int height) {
    HWND w = CreateWindowExA(0, "c", "w", WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(w);
    return w;
  }
  // Takes the window off the list so that TearDown does not destroy it twice. The window must have
  // come from Window(): for any other, find returns end(), which erase does not accept.
  void Destroy(HWND w) {
    DestroyWindow(w);
    windows_.erase(std::find(windows_.begin(), windows_.end(), w));
  }
  // The board booted again as the system boots it, which gdi32 hands escapes and pixel-format
  // questions to.
  void BootForGdi32() {
    // SetUp has already booted a board, so that one goes first. The assertion at the end only
    // leaves this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    GdiBoardShutdown(&board_);
    RmCoreConfig config = RmCoreDefaultConfig();
    RmCoreReset(&config);
    DEVMODEW mode = GdiDevmode(1024, 768, 16, 60);
    ASSERT_EQ(GdiBoardBoot(nullptr, &mode, &board_), GdiBoardReady);
  }
  SharedWindowInfo *Page(bool inProcess = true) { return (SharedWindowInfo *)UserMemory(8192, inProcess); }
  // The escape as the client sends it; the output word.
  ULONG Register(HWND w, SharedWindowInfo *page, ULONG *result = nullptr) {
    // The escape's input is only the page's 32-bit address, so the window is named inside the page
    // and must be stored before the call.
    page->windowHandle = (uint32_t)(uintptr_t)w;
    // The filler in the output word shows whether the driver wrote it. The word is what this
    // method returns; the escape's own answer goes to *result.
    ULONG address = Address(page), out = 0xCCCCCCCC;
    ULONG answer = GdiEscape(&board_.driver, WNDOBJ_SETUP, 4, &address, 4, &out);
    if (result) {
      *result = answer;
    }
    return out;
  }

  std::vector<HWND> windows_;
};

static bool Same(const SharedWindowRect &a, const RECT &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(WindowTest, RegistrationStartsThePageOrLeavesItAlone) {
  // A value other than 0, so that the 7 in the output word and in the page's stamp can be traced
  // to this counter.
  Pdev()->modeCounter = 7;
  HWND w = Window(100, 50, 64, 64);
  SharedWindowInfo *page = Page();
  ULONG result = 0;
  EXPECT_EQ(Register(w, page, &result), 7u);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(page->changeCount, 1u);
  // Registration alone writes no region: the state stays unknown with 0 rectangles until the first
  // window change is delivered.
  EXPECT_EQ(page->state, SWI_UNKNOWN);
  EXPECT_EQ(page->rectCount, 0u);
  EXPECT_EQ(page->modeStamp, 7u);
  EXPECT_NE(page->lockHandle, 0u);
  EXPECT_EQ(Pdev()->windowPageCount, 1u);

  // Refused registrations still answer 1 and the counter; the page is not touched.
  SharedWindowInfo *outside = Page(false);
  EXPECT_EQ(Register(Window(0, 0, 8, 8), outside, &result), 7u);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(outside->changeCount, 0u);
  SharedWindowInfo *second = Page();
  EXPECT_EQ(Register(w, second, &result), 7u) << "the window has a page already";
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(Pdev()->windowPageCount, 1u);
  ULONG none = 0, out = 0xCCCCCCCC;
  // A null page address is treated differently from a refused page: the answer is 0 and the output
  // word keeps its filler.
  EXPECT_EQ(GdiEscape(&board_.driver, WNDOBJ_SETUP, 4, &none, 4, &out), 0u);
  EXPECT_EQ(out, 0xCCCCCCCCu);
}

TEST_F(WindowTest, EachChangeWritesTheVisibleRegion) {
  struct Case {
    const char *what;
    RECT window;
    std::vector<RECT> covers;
    uint32_t state;
    int count;   // -1: 250, the first of the region
  } cases[] = {
      {"fully visible", {100, 50, 164, 114}, {}, SWI_WHOLE, 1},
      {"past the right edge", {1000, 10, 1064, 74}, {}, SWI_ONE_RECT, 1},
      {"at x -20, y 5", {-20, 5, 44, 69}, {}, SWI_ONE_RECT, 1},
      {"the whole screen", {0, 0, 1024, 768}, {}, SWI_WHOLE | SWI_FULL_SCREEN, 1},
      {"split by a window in front", {100, 100, 164, 164}, {{120, 90, 140, 300}}, SWI_LIST, 2},
      {"hidden behind a window", {100, 100, 164, 164}, {{90, 90, 200, 200}}, SWI_EMPTY, 1},
      {"riddled by 256 windows", {0, 0, 512, 512}, {}, SWI_LIST, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The window starts small and elsewhere, so the MoveWindow below is a real change for each
    // case and makes the driver write the page.
    HWND w = Window(500, 500, 10, 10);
    SharedWindowInfo *page = Page();
    Register(w, page);
    MoveWindow(w, c.window.left, c.window.top, c.window.right - c.window.left, c.window.bottom - c.window.top, FALSE);
    std::vector<HWND> covers;
    // The covers are created after the window and so lie in front of it.
    for (const RECT &r : c.covers) {
      covers.push_back(Window(r.left, r.top, r.right - r.left, r.bottom - r.top));
    }
    if (c.count < 0) {
      // 256 holes of 4x4, one in each 32x32 cell. Cut into horizontal bands, the rest is 16 rows
      // of 17 pieces and 17 full strips, 289 rectangles: more than the 250 a page takes and within
      // the 400 of the buffer below.
      for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
          covers.push_back(Window(32 * x + 8, 32 * y + 8, 4, 4));
        }
      }
    }
    RECT region[400];
    int n = KvUserVisibleRegion(w, nullptr, region, 400);
    EXPECT_EQ(page->state, c.state);
    EXPECT_EQ(page->rectCount, c.count < 0 ? 250u : (uint32_t)c.count);
    // The origin is not clamped to the screen: the window at x -20 keeps -20 here while its
    // rectangle starts at 0.
    EXPECT_EQ(SharedWindowOriginX(page->origin), c.window.left);
    EXPECT_EQ(SharedWindowOriginY(page->origin), c.window.top);
    // The state is a set of bits, and the full-screen case carries two of them, hence the mask
    // instead of a comparison.
    if (c.state & (SWI_WHOLE | SWI_ONE_RECT)) {
      RECT clamped = {std::max<LONG>(0, c.window.left), std::max<LONG>(0, c.window.top),
                      std::min<LONG>(1024, c.window.right), std::min<LONG>(768, c.window.bottom)};
      EXPECT_TRUE(Same(page->rects[0], clamped));
    }
    if (c.state == SWI_LIST) {
      ASSERT_GT(n, 1);
      uint32_t last = page->rectCount - 1;
      // With 250 of more rectangles kept, this compares entry 249 on both sides; a page that
      // skipped or reordered rectangles on the way would differ here.
      EXPECT_TRUE(Same(page->rects[last], region[last])) << "the last rectangle of the enumeration is kept";
      if (c.count > 0) {
        EXPECT_EQ(n, c.count);
      } else {
        EXPECT_GT(n, 250);
      }
    }
    EXPECT_GT(page->changeCount, 1u);
    // Covers left standing would cut into the next case's window.
    for (HWND cover : covers) {
      Destroy(cover);
    }
    Destroy(w);
  }
}

TEST_F(WindowTest, ThirtyThirdPageIsRefusedAndAFreedEntryIsReused) {
  std::vector<HWND> tracked;
  std::vector<SharedWindowInfo *> pages;
  for (int i = 0; i < 32; i++) {
    tracked.push_back(Window(i * 20, 0, 10, 10));
    pages.push_back(Page());
    Register(tracked.back(), pages.back());
  }
  EXPECT_EQ(Pdev()->windowPageCount, 32u);
  SharedWindowInfo *extra = Page();
  Register(Window(0, 100, 10, 10), extra);
  // The change count is the sign of a refusal: an accepted page starts at 1, and this one was not
  // written.
  EXPECT_EQ(extra->changeCount, 0u);
  EXPECT_EQ(Pdev()->windowPageCount, 32u);
  Destroy(tracked[5]);
  // The entry is emptied in place and the others do not move up, so the next registration lands in
  // slot 5 and the remaining pages keep their indices.
  EXPECT_EQ(Pdev()->windowPages[5], nullptr);
  SharedWindowInfo *again = Page();
  Register(Window(0, 200, 10, 10), again);
  EXPECT_EQ(Pdev()->windowPages[5], again);
  for (int i = 0; i < 32; i++) {
    if (i != 5) {
      EXPECT_EQ(Pdev()->windowPages[i], pages[(size_t)i]);
    }
  }
}

TEST_F(WindowTest, LockHeldPastTenMillisecondsDropsTheChange) {
  HWND w = Window(10, 10, 64, 64);
  SharedWindowInfo *page = Page();
  Register(w, page);
  page->lockWord = 1;   // the client holds it
  LONGLONG before = NtClockNow();
  MoveWindow(w, 20, 20, 64, 64, FALSE);
  // The clock counts in units of 100 ns: 100000 is 10 ms, and the upper bound of 200000 is 20 ms.
  EXPECT_GE(NtClockNow() - before, 100000) << "waited at least 10 ms";
  EXPECT_LT(NtClockNow() - before, 200000);
  // The page still looks as registration left it; the driver gave up on the lock without writing.
  EXPECT_EQ(page->changeCount, 1u);
  EXPECT_EQ(page->state, SWI_UNKNOWN);
  page->lockWord = 0;
  // The dropped move is not made up for: this one raises the count from 1 to 2 and brings the
  // current position, 30. The driver also has to leave the lock word at 0 again.
  MoveWindow(w, 30, 30, 64, 64, FALSE);
  EXPECT_EQ(page->changeCount, 2u);
  EXPECT_EQ(page->lockWord, 0);
  EXPECT_EQ(SharedWindowOriginX(page->origin), 30);
}

TEST_F(WindowTest, PageTheClientGaveBackIsLeftAloneAndItsEntryStillCleared) {
  HWND w = Window(10, 10, 64, 64);
  SharedWindowInfo *page = Page();
  Register(w, page);
  // Without an attached client StampWindowRecords would pass over the pages, and the call below
  // would prove nothing.
  Pdev()->clientAttach = 1;
  // From here a read or write of the page faults, so the move, the stamp and the destruction each
  // have to notice that it is gone.
  ASSERT_EQ(mprotect(page, 8192, PROT_NONE), 0);   // decommitted by the client
  MoveWindow(w, 20, 20, 64, 64, FALSE);
  StampWindowRecords(Pdev());
  Destroy(w);
  EXPECT_EQ(Pdev()->windowPageCount, 0u);
  EXPECT_EQ(Pdev()->windowPages[0], nullptr);
  // Access is given back so that the memory is usable again when the fixture cleans up.
  mprotect(page, 8192, PROT_READ | PROT_WRITE);
}

// A destroyed window's page is left showing nothing before the driver lets it go (the engine
// empties the window's region before it deletes the window object), so a client still drawing
// through it draws nowhere; the other window's page keeps its region.
TEST_F(WindowTest, ADestroyedWindowsPageShowsNothingVisible) {
  HWND a = Window(10, 10, 64, 64), b = Window(200, 10, 64, 64);
  SharedWindowInfo *pa = Page(), *pb = Page();
  Register(a, pa);
  Register(b, pb);
  // Register calls the driver directly, so nothing has told the new windows their regions yet;
  // without this both pages would still be in the unknown state.
  GdiNotifyNewWindows();  // as at the end of gdi32's escape
  ASSERT_EQ(pa->state, SWI_WHOLE);
  const uint32_t before = pa->changeCount, otherBefore = pb->changeCount;
  Destroy(a);
  EXPECT_EQ(pa->state, SWI_EMPTY);
  EXPECT_EQ(pa->rectCount, 1u);
  // The empty state comes with one rectangle that has no area, so a client that reads the
  // rectangle without looking at the state draws nothing either.
  EXPECT_TRUE(pa->rects[0].right <= pa->rects[0].left && pa->rects[0].bottom <= pa->rects[0].top);
  EXPECT_GT(pa->changeCount, before);
  EXPECT_EQ(pa->lockWord, 0);
  EXPECT_EQ(Pdev()->windowPageCount, 1u);
  EXPECT_EQ(pb->state, SWI_WHOLE);
  // The windows span x 10 to 74 and 200 to 264, so the end of one uncovers nothing of the other
  // and its page is not written.
  EXPECT_EQ(pb->changeCount, otherBefore);
}

TEST_F(WindowTest, StampsNeedAnAttachedClientAndTheLastWindowRestoresTheIdentityRamp) {
  HWND a = Window(10, 10, 64, 64), b = Window(100, 10, 64, 64);
  SharedWindowInfo *pa = Page(), *pb = Page();
  Register(a, pa);
  Register(b, pb);
  Pdev()->modeCounter = 12;
  StampWindowRecords(Pdev());
  // Both pages were registered while the counter was 0, and with clientAttach still 0 the stamp
  // call leaves them so.
  EXPECT_EQ(pa->modeStamp, 0u);
  Pdev()->clientAttach = 2;
  StampWindowRecords(Pdev());
  EXPECT_EQ(pa->modeStamp, 12u);
  EXPECT_EQ(pb->modeStamp, 12u);
  // A value the identity ramp holds nowhere, so any entry the driver rewrites can be told apart.
  for (uint32_t &entry : Pdev()->paletteBuffer) {
    entry = 0x123456;
  }
  Destroy(a);
  EXPECT_EQ(Pdev()->paletteBuffer[7], 0x123456u);
  Destroy(b);
  for (uint32_t i = 0; i < 256; i++) {
    // Identity means the same level in all three channels: entry 7 is 0x070707.
    EXPECT_EQ(Pdev()->paletteBuffer[i], i * 0x10101u);
  }
}

TEST_F(WindowTest, PixelFormatsAreOfferedOnlyAtSixteenBitsUnlessSwitchedOff) {
  struct Case {
    ULONG bpp;
    int enable;   // -1: no value
    LONG count;
  } cases[] = {{16, -1, 2}, {16, 1, 2}, {16, 0, 0}, {32, -1, 0}, {8, -1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bpp, EnableOpenGL " << c.enable);
    GdiBoardShutdown(&board_);
    RmCoreConfig config = RmCoreDefaultConfig();
    RmCoreReset(&config);
    // The value is stored before the boot. With -1 it is absent, which at 16 bpp counts as
    // switched on: two formats, as with 1.
    if (c.enable >= 0) {
      RegistryStoreSetDword(DISPLAY_TEST_KEY, "EnableOpenGL", (DWORD)c.enable);
    }
    BootAt(GdiDevmode(1024, 768, c.bpp, 60));
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), c.bpp) << "gdi32 reports the board's depth";
    ReleaseDC(nullptr, screen);
    for (LONG index = 1; index <= 2; index++) {
      PIXELFORMATDESCRIPTOR pfd;
      memset(&pfd, 0xCC, sizeof(pfd));
      // The return value is the number of formats on offer, not the index. The description is
      // filled in even where that number is 0, so the fields below are the same at each depth.
      EXPECT_EQ(GdiDescribePixelFormat(&board_.driver, index, sizeof(pfd), &pfd), c.count);
      EXPECT_EQ(pfd.nSize, 40);
      EXPECT_EQ(pfd.dwFlags, index == 1 ? 0x34u : 0x425u);
      EXPECT_EQ(pfd.cColorBits, 16);
      EXPECT_EQ(pfd.cRedShift, 10);
      EXPECT_EQ(pfd.cAccumBits, 64);
      EXPECT_EQ(pfd.cDepthBits, 16);
      EXPECT_EQ(pfd.cStencilBits, 8);
      EXPECT_EQ(pfd.dwDamageMask, 0u);
    }
    PIXELFORMATDESCRIPTOR untouched;
    memset(&untouched, 0xCC, sizeof(untouched));
    // Index 3 names no format: the count is still answered, but the buffer keeps its 0xCC filler.
    EXPECT_EQ(GdiDescribePixelFormat(&board_.driver, 3, sizeof(untouched), &untouched), c.count);
    EXPECT_EQ(untouched.nSize, 0xCCCC);
    // Otherwise the 0 stored by the third case would still be there for the later cases, which
    // test an absent value.
    RegistryStoreClear();
  }
}

// gdi32 hands a booted board's escapes and pixel-format questions to the display driver.
TEST_F(WindowTest, Gdi32SendsBoardEscapesAndDescriptionsToTheDriver) {
  ASSERT_NO_FATAL_FAILURE(BootForGdi32());
  HWND w = Window(10, 10, 64, 64);
  SharedWindowInfo *page = Page();
  // This path does not use Register(), which calls the driver directly, so the window has to be
  // named in the page by hand.
  page->windowHandle = (uint32_t)(uintptr_t)w;
  HDC dc = GetDC(w);
  ULONG address = Address(page), out = 0;
  EXPECT_EQ(ExtEscape(dc, WNDOBJ_SETUP, 4, (LPCSTR)&address, 4, (LPSTR)&out), 1);
  // Registered (1), then told its client region once the escape had returned, as the engine tells
  // every window object the escape created.
  EXPECT_EQ(page->changeCount, 2u);
  EXPECT_EQ(page->state, SWI_WHOLE);
  EXPECT_EQ(page->origin, 10u << 16 | 10u);
  PIXELFORMATDESCRIPTOR pfd;
  EXPECT_EQ(DescribePixelFormat(dc, 2, sizeof(pfd), &pfd), 2);
  EXPECT_EQ(pfd.dwFlags, 0x425u);
  ReleaseDC(w, dc);
}

// DescribePixelFormat answers the count for the formats 1 to the count, and 0 with
// ERROR_INVALID_PARAMETER (the buffer untouched) for any other index, on the board as in software;
// without a buffer it answers the count for any index. Counting formats until one fails ends.
TEST_F(WindowTest, DescribePixelFormatRefusesIndicesOutsideTheFormats) {
  ASSERT_NO_FATAL_FAILURE(BootForGdi32());
  HWND w = Window(10, 10, 64, 64);
  HDC dc = GetDC(w);
  for (const bool board : {true, false}) {
    SCOPED_TRACE(board ? "board" : "software");
    if (!board) {
      // Disconnecting the board makes gdi32 answer from its own software formats. The board's turn
      // comes first because BootForGdi32 has just connected it.
      GdiConnectEscapes(nullptr);
    }
    for (const int index : {0, 3, -1, 1000, 1, 2}) {
      SCOPED_TRACE(index);
      PIXELFORMATDESCRIPTOR pfd;
      memset(&pfd, 0xCC, sizeof(pfd));
      // The last error is cleared for each index, since a successful call need not reset it and an
      // earlier failure would show up here.
      SetLastError(0);
      const bool exists = index == 1 || index == 2;
      EXPECT_EQ(DescribePixelFormat(dc, index, sizeof(pfd), &pfd), exists ? 2 : 0);
      EXPECT_EQ(GetLastError(), exists ? 0u : (DWORD)ERROR_INVALID_PARAMETER);
      EXPECT_EQ(pfd.nSize, exists ? 40 : 0xCCCC);
      EXPECT_EQ(DescribePixelFormat(dc, index, 0, nullptr), 2);
    }
    int counted = 0;
    PIXELFORMATDESCRIPTOR pfd;
    // The limit of 100 turns an enumeration that never fails into a wrong count instead of an
    // endless loop.
    while (counted < 100 && DescribePixelFormat(dc, counted + 1, sizeof(pfd), &pfd)) {
      counted++;
    }
    EXPECT_EQ(counted, 2);
  }
  ReleaseDC(w, dc);
}

// The engine holds the device lock around DrvEscape: two threads registering windows through
// gdi32 at once never find the driver busy with the other, and every page learns its own region.
static EntryOverlap g_escapeOverlap;
static PFN g_driverEscape;

// Stands in for the driver's entry and passes the call on unchanged. The enter and leave marks
// enclose the whole driver call, so a second thread inside at the same time would raise the
// overlap's most above 1.
static ULONG APIENTRY CountedEscape(SURFOBJ *so, ULONG escape, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  EntryOverlapEnter(&g_escapeOverlap);
  typedef ULONG(APIENTRY * EscapeProc)(SURFOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID);
  ULONG answer = ((EscapeProc)(void (*)(void))g_driverEscape)(so, escape, inSize, in, outSize, out);
  EntryOverlapLeave(&g_escapeOverlap);
  return answer;
}

TEST_F(WindowTest, TwoThreadsRegisteringWindowsAtOnceAreServedOneAtATime_Threads) {
  GdiConnectEscapes(&board_.driver);
  g_escapeOverlap.most = 0;
  g_escapeOverlap.calls = 0;
  // The real entry is saved before it is replaced, since CountedEscape calls through
  // g_driverEscape.
  g_driverEscape = board_.driver.entries[INDEX_DrvEscape];
  board_.driver.entries[INDEX_DrvEscape] = (PFN)CountedEscape;
  const int kRounds = 40;
  std::vector<SharedWindowInfo *> pages;
  // All 80 pages are made before the second thread starts. The threads then only read the vector,
  // at 2 * round + side, so they share no page and need no lock.
  for (int i = 0; i < 2 * kRounds; i++) {
    pages.push_back(Page());
  }
  auto registrar = [&](int side) {
    for (int round = 0; round < kRounds; round++) {
      // The two sides sit at x 100 and x 400 and are 64 wide, so neither window covers the other;
      // an overlap would change the state and the change count expected below.
      int x = 100 + 300 * side;
      // Created directly instead of through Window(), whose list is not guarded against two
      // threads adding to it.
      HWND w = CreateWindowExA(0, "c", "w", WS_VISIBLE, x, 200, 64, 64, nullptr, nullptr, nullptr, nullptr);
      SharedWindowInfo *page = pages[(size_t)(2 * round + side)];
      page->windowHandle = (uint32_t)(uintptr_t)w;
      HDC dc = GetDC(w);
      ULONG address = Address(page), out = 0;
      EXPECT_EQ(ExtEscape(dc, WNDOBJ_SETUP, 4, (LPCSTR)&address, 4, (LPSTR)&out), 1);
      ReleaseDC(w, dc);
      EXPECT_EQ(page->changeCount, 2u) << "side " << side << " round " << round;
      EXPECT_EQ(page->state, SWI_WHOLE) << "side " << side << " round " << round;
      EXPECT_EQ(page->origin, (uint32_t)x << 16 | 200u);
      EXPECT_EQ(page->rectCount, 1u);
      // Destroying the window in each round frees its page entry, so at most two of the 32 are in
      // use at a time although 80 windows are registered.
      DestroyWindow(w);
    }
  };
  std::thread other([&] {
    NtSetCurrentProcess(process_);   // the fixture's process, whose memory the pages are
    registrar(1);
  });
  registrar(0);
  other.join();
  // The real entry goes back only after the join, when no thread can still be inside the wrapper.
  board_.driver.entries[INDEX_DrvEscape] = g_driverEscape;
  GdiConnectEscapes(nullptr);
  EXPECT_EQ(g_escapeOverlap.calls, 2 * kRounds);
  EXPECT_EQ(g_escapeOverlap.most, 1) << "DrvEscape ran in two threads at once";
  EXPECT_EQ(GdiLiveWindows(), 0u);
  EXPECT_EQ(Pdev()->windowPageCount, 0u);
}
