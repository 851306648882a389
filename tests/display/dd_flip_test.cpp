// DirectDraw flips, their status, the blit status, the vertical blank and the scan line, against the
// simulated chip's flip objects, its vertical blank and its beam.
#include <atomic>
#include <chrono>
#include <thread>

#include "dd_fixture.h"

namespace {

// Checks how flips, status queries and vertical-blank waits behave while a flip start is held and
// after a blank lets it through. Tests of the primary surface begin with Chain, which leaves a
// black primary and a white back buffer, so the colour on screen tells which memory is shown. With
// KvxHoldFlips on, a flip takes effect only when KvxVerticalBlank or the moving beam brings a
// blank. Scripted FIFO counts and busy reads force the refusals, and the driver's record, the
// notifier and the picture are compared with one another.
class DdFlipTest : public DdTest {
protected:
  // The primary surface in black and a back buffer in white.
  void Chain(DWORD bpp) {
    // The board has to be up before Make, which creates its surfaces through the enabled host.
    Boot(bpp);
    front_ = Make(DDSCAPS_PRIMARYSURFACE, 0, 0);
    back_ = Make(DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_VIDEOMEMORY, 640, 480);
    ASSERT_TRUE(front_ && back_);
    Fill(front_, 0);
    // At 16 bpp white is 0x7FFF rather than 0xFFFF, because the screen format keeps five bits for
    // each colour.
    Fill(back_, bpp == 8 ? 0xFF : bpp == 16 ? 0x7FFF : 0xFFFFFF);
  }
  // The return type is void so that ASSERT_EQ can be used here. DDBLT_WAIT lets the fill wait out
  // a busy engine instead of being refused.
  void Fill(DdHostSurface *s, DWORD colour) {
    DDBLTFX fx = {};
    fx.dwFillColor = colour;
    RECTL all = {0, 0, (LONG)s->global.wWidth, (LONG)s->global.wHeight};
    ASSERT_EQ(DdHostBlt(&host_, s, &all, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
  }
  // The blue byte alone is enough because the surfaces are either black or white. A point outside
  // the picture would read as 0xFFFFFFFF and count as white.
  static bool ShowsWhite() { return (ScreenPixel(20, 20) & 0xFF) >= 0x80; }
  // The tests expect 0x00FF here while a started flip is held and 0 once a blank has shown it.
  uint16_t FlipStatus() { return *NotifierStatus(&Pdev()->ddFlipNotifier); }
  // ddRVal goes in as 0x12345678, which no test expects back from this helper, so a callback that
  // answers "handled" without storing a result is caught.
  HRESULT FlipStatusCallback(DWORD flags) {
    DD_GETFLIPSTATUSDATA data = {&host_.global, &back_->local, flags, 0x12345678, nullptr};
    EXPECT_EQ(DdGetFlipStatus(&data), (DWORD)DDHAL_DRIVER_HANDLED);
    return data.ddRVal;
  }
  // The surface is a parameter because the answer differs between the two after a flip: the one
  // whose memory is still on screen has to wait, the other does not.
  HRESULT BltStatus(DdHostSurface *s, DWORD flags) {
    DD_GETBLTSTATUSDATA data = {&host_.global, &s->local, flags, 0x12345678, nullptr};
    EXPECT_EQ(DdGetBltStatus(&data), (DWORD)DDHAL_DRIVER_HANDLED);
    return data.ddRVal;
  }

  DdHostSurface *front_ = nullptr, *back_ = nullptr;
};

TEST_F(DdFlipTest, SecondFlipWaitsForTheBlankThatShowsTheFirst) {
  Chain(16);
  DisplayPdev *pdev = Pdev();
  KvxHoldFlips(true);
  // Both addresses are read before the flip, because flipping swaps the memory behind the two
  // surface records.
  uint32_t shown = (uint32_t)front_->global.fpVidMem, next = (uint32_t)back_->global.fpVidMem;
  EXPECT_FALSE(ShowsWhite());
  EXPECT_EQ(FlipStatusCallback(DDGFS_ISFLIPDONE), DD_OK);
  ASSERT_EQ(DdHostFlip(&host_, front_, back_, 0), DD_OK);
  EXPECT_EQ(pdev->ddFlipPrimary.pending, 1u);
  EXPECT_EQ(pdev->ddFlipPrimary.shownSurface, shown);
  ULONG value = 0;
  // The start has already reached the flip object with the new address, although the picture has
  // not changed yet.
  EXPECT_TRUE(KvxObjectMethod(0xA00F1, 0x310, &value));
  EXPECT_EQ(value, next);
  EXPECT_TRUE(KvxObjectMethod(0xA00F1, 0x31C, &value));
  EXPECT_EQ(value, 0x01000000u);
  EXPECT_EQ(FlipStatus(), 0x00FF);
  EXPECT_EQ(KvxHeldFlips(), 1u);
  EXPECT_FALSE(ShowsWhite()) << "the screen switches at the blank, not before";

  // Until the blank: the second flip, the status, and drawing into or locking the surface that is
  // still shown (the back buffer now holds its memory) wait.
  EXPECT_EQ(DdHostFlip(&host_, front_, back_, 0), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(FlipStatusCallback(DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(BltStatus(back_, DDGBS_CANBLT), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(BltStatus(front_, DDGBS_CANBLT), DD_OK) << "the surface flipped to is not the one still shown";
  DDBLTFX fx = {};
  RECTL r = {0, 0, 8, 8};
  // Without DDBLT_WAIT the refusal comes back at once. A waiting call would block this thread,
  // which is the one that raises the blank below.
  EXPECT_EQ(DdHostBlt(&host_, back_, &r, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_WASSTILLDRAWING);
  void *address = nullptr;
  EXPECT_EQ(DdHostLock(&host_, back_, nullptr, 0, &address), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(pdev->ddFlipPrimary.pending, 1u);

  KvxVerticalBlank();
  EXPECT_EQ(FlipStatus(), 0);
  EXPECT_TRUE(ShowsWhite());
  EXPECT_EQ(pdev->ddFlipPrimary.pending, 1u) << "nothing polls a pending record";
  // The record still says pending here, so acceptance has to rest on the notifier having dropped
  // to 0, not on the record alone.
  EXPECT_EQ(DdHostFlip(&host_, front_, back_, 0), DD_OK);
  EXPECT_TRUE(ShowsWhite()) << "held again";
  KvxVerticalBlank();
  EXPECT_FALSE(ShowsWhite());
}

TEST_F(DdFlipTest, FlipWithWaitReturnsOnlyAfterItsOwnBlank_Threads) {
  Chain(32);
  KvxHoldFlips(true);
  ASSERT_EQ(DdHostFlip(&host_, front_, back_, 0), DD_OK);
  // A second flip with the wait: it waits for the first blank, issues its own, and waits for a
  // second one. Each blank comes only once a start is held and the flip has had time to return.
  std::atomic<bool> returned{false};
  // These are atomic because the beam thread and the test thread share them.
  std::atomic<int> blanks{0}, early{0};
  std::thread beam([&] {
    for (int i = 0; i < 2; i++) {
      // The loop ends only when a start is held, so the join below relies on both flips issuing
      // one.
      while (KvxHeldFlips() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Sampled before the blank is raised: if the flip has already returned by now, it did not
      // wait. The first pass checks the wait for the earlier flip, the second the wait for its
      // own.
      early += returned ? 1 : 0;
      blanks++;
      KvxVerticalBlank();
    }
  });
  EXPECT_EQ(DdHostFlip(&host_, front_, back_, DDFLIP_WAIT), DD_OK);
  returned = true;
  beam.join();
  EXPECT_EQ(blanks, 2);
  EXPECT_EQ(early, 0) << "the flip returned before a blank it needed";
  EXPECT_EQ(FlipStatus(), 0);
  EXPECT_EQ(KvxHeldFlips(), 0u);
  EXPECT_FALSE(ShowsWhite()) << "two flips show the first surface again";
}

TEST_F(DdFlipTest, BeamEnteringTheBlankShowsAHeldFlip) {
  Chain(8);
  KvxHoldFlips(true);
  KvxSetScanClock(100, 7);
  ASSERT_EQ(DdHostFlip(&host_, front_, back_, 0), DD_OK);
  EXPECT_EQ(FlipStatus(), 0x00FF);
  DD_WAITFORVERTICALBLANKDATA wait = {&host_.global, DDWAITVB_BLOCKBEGIN, 0, 0, 0x12345678, nullptr};
  EXPECT_EQ(DdWaitForVerticalBlank(&wait), (DWORD)DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(wait.ddRVal, DD_OK);
  EXPECT_EQ(FlipStatus(), 0);
  EXPECT_EQ(KvxHeldFlips(), 0u);
}

TEST_F(DdFlipTest, FlipRefusalsWriteNothing) {
  Chain(16);
  DisplayPdev *pdev = Pdev();
  // A flip needs a free count of 124. 123 is refused at once, while 40, 100, 124 with DDFLIP_WAIT
  // is read on to the third count. The busy case has room and fails on the engine instead.
  struct Case {
    const char *name;
    std::vector<USHORT> counts;   // free counts the chip reports next
    ULONG busyReads;
    DWORD flags;
    HRESULT expected;
    bool writes;
  } cases[] = {
      {"a full FIFO", {123}, 0, 0, DDERR_WASSTILLDRAWING, false},
      {"a busy engine", {124, 124}, 1, 0, DDERR_WASSTILLDRAWING, false},
      {"a full FIFO, waited for", {40, 100, 124}, 0, DDFLIP_WAIT, DD_OK, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DdFlipRecord before = pdev->ddFlipPrimary;
    KvxScriptFreeCounts(c.counts.data(), (ULONG)c.counts.size());
    KvxSetEngineBusyReads(c.busyReads);
    // Cleared just before the flip, so that whatever the trace holds afterwards was written by it.
    KvxTraceClear();
    EXPECT_EQ(DdHostFlip(&host_, front_, back_, c.flags), c.expected);
    EXPECT_EQ(KvxTraceCount() > 0, c.writes);
    if (!c.writes) {
      EXPECT_EQ(pdev->ddFlipPrimary.pending, before.pending);
      EXPECT_EQ(pdev->fifoFree, c.counts[0]) << "the count read is kept";
    }
  }
  // The pointer is put back after the check because teardown still uses this board.
  void *fifo = pdev->fifo;
  pdev->fifo = nullptr;
  EXPECT_EQ(DdHostFlip(&host_, front_, back_, 0), DDERR_SURFACELOST);
  pdev->fifo = fifo;
  EXPECT_EQ(KvxCreditErrors(), 0u);
}

TEST_F(DdFlipTest, OverlayFlipsProgramTheBufferNotShown) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  const uint32_t w = 64, h = 32, P = 128;
  struct Case {
    const char *name;
    DWORD code;
    uint32_t srcHeight, dstHeight;
    int32_t srcLeft, srcTop;
    uint32_t pitch, size, format;   // what buffer i gets
  } cases[] = {
      {"shown", FOURCC_YUY2, 32, 48, 0, 0, P, h << 16 | w, 0x20000},
      {"UYVY's format word", FOURCC_UYVY, 32, 32, 0, 0, P, h << 16 | w, 0x20001},
      {"hidden stays hidden", FOURCC_YUY2, 0, 0, 0, 0, 0, 0, 0x20000},
      {"shrunk: every second line", FOURCC_YUY2, 32, 20, 0, 0, 2 * P, (h / 2) << 16 | w, 0x20000},
      {"from the source's corner", FOURCC_UYVY, 30, 30, 4, 2, P, h << 16 | w, 0x20001},
      {"YV12 shows its shadow", FOURCC_YV12, 32, 32, 2, 1, P, h << 16 | w, 0x20000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DdHostSurface *second = nullptr;
    DdHostSurface *first = Make(DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_VIDEOMEMORY, w, h, c.code, 2, &second);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(pdev->ddOverlayBuffer, 1u) << "the first overlay made";
    // These fields are stored directly, in place of an overlay update, because a flip works out
    // its buffer from them. Showing 32 lines on 20 doubles the pitch from 128 to 256 and halves
    // the lines to 16.
    pdev->ddOverlaySrcHeight = c.srcHeight;
    pdev->ddOverlayDstHeight = c.dstHeight;
    pdev->ddOverlaySrcLeft = c.srcLeft;
    pdev->ddOverlaySrcTop = c.srcTop;
    for (uint32_t i = 0; i < 2; i++) {
      // The first overlay made sits in buffer 1, so the first pass must take buffer 0 and the
      // second buffer 1 again.
      DdHostSurface *target = i == 0 ? second : first, *current = i == 0 ? first : second;
      // Taken before the flip swaps the memory. A YV12 surface is shown through its packed shadow,
      // picked by whether its memory is the first planar block.
      uint32_t base = c.code == FOURCC_YV12 ? pdev->ddShadow[target->global.fpVidMem == pdev->ddPlanarBlock ? 0 : 1]
                                            : (uint32_t)target->global.fpVidMem;
      // Packed pixels take two bytes, so the corner (4, 2) lies 2 * 128 + 4 * 2 = 264 bytes into
      // the image.
      uint32_t offset = base + c.srcTop * P + c.srcLeft * 2;
      KvxTraceClear();
      ASSERT_EQ(DdHostFlip(&host_, current, target, 0), DD_OK);
      EXPECT_EQ(pdev->ddOverlayBuffer, i);
      EXPECT_EQ(pdev->ddFlipOverlay.pending, 1u);
      EXPECT_EQ(*NotifierStatus(&pdev->ddOverlayNotifier), 0) << "shown at the blank, which came at once";
      ULONG v = 0;
      // The two buffers' methods lie 20 bytes apart, at 0x310 and 0x324.
      const uint32_t at = 0x310 + 20 * i, other = 0x310 + 20 * (1 - i);
      EXPECT_TRUE(KvxObjectMethod(0x80023F90, at, &v) && v == offset) << std::hex << v;
      EXPECT_TRUE(KvxObjectMethod(0x80023F90, at + 4, &v) && v == c.pitch) << v;
      EXPECT_TRUE(KvxObjectMethod(0x80023F90, at + 8, &v) && v == c.size) << std::hex << v;
      EXPECT_TRUE(KvxObjectMethod(0x80023F90, at + 12, &v) && v == c.format) << std::hex << v;
      // The buffer going off gets the same offset, but a pitch and size of zero.
      EXPECT_TRUE(KvxObjectMethod(0x80023F90, other, &v) && v == offset);
      EXPECT_TRUE(KvxObjectMethod(0x80023F90, other + 4, &v) && v == 0);
      EXPECT_TRUE(KvxObjectMethod(0x80023F90, other + 8, &v) && v == 0);
      KvxTraceEntry last = {};
      ASSERT_TRUE(KvxTraceAt(KvxTraceCount() - 1, &last));
      EXPECT_EQ(last.object, 0x80023F90u);
      EXPECT_EQ(last.method, at + 0x10) << "the start comes last";
    }
    // Both surfaces go before the next case, which again expects its first overlay to take buffer
    // 1.
    DdHostDestroySurface(&host_, second);
    DdHostDestroySurface(&host_, first);
  }
  EXPECT_EQ(KvxCreditErrors(), 0u);
}

TEST_F(DdFlipTest, StatusFollowsFlipsTheFifoAndTheEngine) {
  Chain(16);
  struct Case {
    const char *name;
    DWORD flags;
    std::vector<USHORT> counts;
    ULONG busyReads;
    HRESULT expected;
  } cases[] = {
      {"can blit: 124 bytes free", DDGBS_CANBLT, {124}, 0, DD_OK},
      {"can blit: 123 bytes free", DDGBS_CANBLT, {123}, 0, DDERR_WASSTILLDRAWING},
      {"blit done: the engine is busy", DDGBS_ISBLTDONE, {124}, 1, DDERR_WASSTILLDRAWING},
      {"blit done: the FIFO still holds work", DDGBS_ISBLTDONE, {100}, 0, DDERR_WASSTILLDRAWING},
      {"blit done", DDGBS_ISBLTDONE, {124}, 0, DD_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KvxScriptFreeCounts(c.counts.data(), (ULONG)c.counts.size());
    KvxSetEngineBusyReads(c.busyReads);
    EXPECT_EQ(BltStatus(front_, c.flags), c.expected);
  }
  KvxSetEngineBusyReads(1);
  EXPECT_EQ(FlipStatusCallback(DDGFS_CANFLIP), DDERR_WASSTILLDRAWING);
  // The query above used up the single busy read, so it is set again to show that ISFLIPDONE
  // ignores the engine.
  KvxSetEngineBusyReads(1);
  EXPECT_EQ(FlipStatusCallback(DDGFS_ISFLIPDONE), DD_OK) << "only the pending test";
  // ISFLIPDONE left that busy read unused; it would make the next query fail.
  KvxSetEngineBusyReads(0);
  EXPECT_EQ(FlipStatusCallback(DDGFS_CANFLIP), DD_OK);
}

TEST_F(DdFlipTest, VerticalBlankWaitsAndTheScanLine) {
  Boot(16);
  const ULONG display = 480;
  struct Case {
    const char *name;
    DWORD flags;
    ULONG start;
    ULONG lineAfter;   // where the beam stands when the call returns
  } cases[] = {
      {"block begin from the display", DDWAITVB_BLOCKBEGIN, 100, display + 1},
      {"block begin from inside a blank waits for the next", DDWAITVB_BLOCKBEGIN, display + 5, display + 1},
      {"block end from the display", DDWAITVB_BLOCKEND, 100, 1},
      {"block end inside the blank ends this one", DDWAITVB_BLOCKEND, display + 5, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KvxSetScanClock(c.start, 1);
    // The 7 is a marker: the blocking waits must leave bIsInVB untouched.
    DD_WAITFORVERTICALBLANKDATA data = {&host_.global, c.flags, 7, 0, 0x12345678, nullptr};
    EXPECT_EQ(DdWaitForVerticalBlank(&data), (DWORD)DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(data.ddRVal, DD_OK);
    EXPECT_EQ(KvxScanLine(), c.lineAfter);
    EXPECT_EQ(data.bIsInVB, 7u);
  }
  // A step of 0 holds the beam still, at 100 in the display and at 482 in the blank.
  for (ULONG line : {(ULONG)100, display + 2}) {
    KvxSetScanClock(line, 0);
    DD_WAITFORVERTICALBLANKDATA test = {&host_.global, DDWAITVB_I_TESTVB, 7, 0, 0x12345678, nullptr};
    EXPECT_EQ(DdWaitForVerticalBlank(&test), (DWORD)DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(test.bIsInVB, line >= display ? 1u : 0u);
    EXPECT_EQ(test.ddRVal, DD_OK);
  }
  DD_WAITFORVERTICALBLANKDATA event = {&host_.global, DDWAITVB_BLOCKBEGINEVENT, 7, 0, 0x12345678, nullptr};
  EXPECT_EQ(DdWaitForVerticalBlank(&event), (DWORD)DDHAL_DRIVER_NOTHANDLED);
  EXPECT_EQ(event.ddRVal, (HRESULT)0x12345678) << "nothing written";
  EXPECT_EQ(event.bIsInVB, 7u);

  KvxSetScanClock(display + 3, 0);
  DD_GETSCANLINEDATA scan = {&host_.global, 99, 0x12345678, nullptr};
  EXPECT_EQ(DdGetScanLine(&scan), (DWORD)DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(scan.ddRVal, DDERR_VERTICALBLANKINPROGRESS);
  EXPECT_EQ(scan.dwScanLine, 99u);
  KvxSetScanClock(321, 0);
  // The reused block still holds the refusal and the 99, so both fields must be written afresh.
  EXPECT_EQ(DdGetScanLine(&scan), (DWORD)DDHAL_DRIVER_HANDLED);
  EXPECT_EQ(scan.ddRVal, DD_OK);
  EXPECT_EQ(scan.dwScanLine, 321u);
}

}  // namespace
