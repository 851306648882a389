// An engine that never notifies, met by the waits of a DirectDraw lock and of a device bitmap's
// read-back into the DMA buffer: each ends at the notifier time-out on the virtual clock, reports
// the engine hung, and after the next mode set the chip draws again.
#include "ddraw/ddraw_host.h"
#include "direct_draw.h"
#include "display_fixture.h"
#include "fifo.h"
#include "kvx/engine.h"
#include "nt/nt_system.h"
#include "../engine_errors.h"

namespace {

// Makes the engine stop notifying, runs into one wait, and checks that the wait gives up at the
// time-out and counts one hang. The loop does this first for a DirectDraw lock and then for a
// device bitmap evicted when the mode is left. Each round then restores the notifies, sets the
// mode again and has the chip draw, so the second round starts from a working engine.
typedef HBITMAP(APIENTRY *CreateProc)(DHPDEV, SIZEL, ULONG);
typedef VOID(APIENTRY *DeleteProc)(DHSURF);

const uint16_t kFill = 0x03E0;

class HungEngineTest : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    Log().words = {{IOCTL_KORA_TEX_MEM, 0}, {IOCTL_KORA_DMA_BUF, 1}};
    BootAt(GdiDevmode(640, 480, 16, 60));
  }
  // Notifies come back before anything is shut down, since a failed assertion can leave the test
  // while they are still being dropped.
  void TearDown() override {
    KvxDropNotifies(false);
    DdHostDisable(&host_);
    DisplayTest::TearDown();
  }
  HBITMAP CreateBitmap(LONG w, LONG h) {
    CreateProc create = (CreateProc)(void (*)(void))board_.driver.entries[INDEX_DrvCreateDeviceBitmap];
    return create(board_.driver.pdev, SIZEL{w, h}, Pdev()->bitmapFormat);
  }
  // The driver's handle is read out of the surface object, so the driver's delete has to run
  // before the engine deletes that object.
  void DeleteBitmap(HBITMAP hbm) {
    DeleteProc del = (DeleteProc)(void (*)(void))board_.driver.entries[INDEX_DrvDeleteDeviceBitmap];
    del(((SURFOBJ *)hbm)->dhsurf);
    EngDeleteSurface((HSURF)hbm);
  }
  // A 64x64 offscreen surface in video memory.
  DdHostSurface *CreateSurface() {
    DDSURFACEDESC d = {};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = 64;
    d.dwHeight = 64;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    DdHostSurface *s = nullptr;
    // A surface that did not land in video memory counts as a failure here, even when the create
    // call succeeded.
    if (DdHostCreateSurfaces(&host_, &d, 1, &s) != DD_OK || !(s->local.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY)) {
      return nullptr;
    }
    return s;
  }
  // A solid fill through the engine's dispatch, read back from video memory: whether the chip drew.
  bool ChipFills(RECTL r) {
    DisplayPdev *pdev = Pdev();
    SURFOBJ *screen = EngLockSurface(board_.driver.surface);
    BRUSHOBJ *brush = GdiCreateBrush(kFill, nullptr, nullptr, 0, screen);
    // Cleared so that the count at the end covers this fill alone: right pixels with an empty
    // trace would mean that the chip took no part.
    KvxTraceClear();
    bool done = GdiBitBlt(screen, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush, nullptr, 0xF0F0);
    GdiDeleteBrush(brush);
    EngUnlockSurface(screen);
    // The fill may still be running when GdiBitBlt returns, so the pixels are read only after
    // this.
    GdiSynchronize(&board_.driver);
    for (LONG y = r.top; done && y < r.bottom; y++) {
      for (LONG x = r.left; done && x < r.right; x++) {
        done = *(uint16_t *)(pdev->frameBuffer + y * pdev->screenPitch + x * 2) == kFill;
      }
    }
    return done && KvxTraceCount() > 0;
  }
  DdHost host_ = {};
};

TEST_F(HungEngineTest, WaitsOnAChipThatNeverNotifiesEndAtTheTimeOut) {
  enum Wait { kLock, kReadBack };
  for (Wait wait : {kLock, kReadBack}) {
    SCOPED_TRACE(wait == kLock ? "a DirectDraw lock's idle notify" : "a device bitmap read back at the mode's end");
    DisplayPdev *pdev = Pdev();
    ASSERT_NE(pdev->dmaBuffer, nullptr);
    DdHostSurface *surface = nullptr;
    HBITMAP bitmap = nullptr;
    const LONG w = 24, h = 6;
    if (wait == kLock) {
      ASSERT_TRUE(DdHostEnable(&host_, &board_.driver));
      surface = CreateSurface();
      ASSERT_NE(surface, nullptr);
    } else {
      bitmap = CreateBitmap(w, h);
      ASSERT_NE(bitmap, nullptr);
      // While the bitmap is in video memory its data field is an OffscreenNode; once evicted, the
      // same field holds a SURFOBJ, so the kind has to be checked before the cast further down.
      OffscreenNode *node = (OffscreenNode *)((DeviceSurface *)((SURFOBJ *)bitmap)->dhsurf)->data;
      for (LONG y = 0; y < h; y++) {
        for (LONG x = 0; x < w * 2; x++) {
          ((uint8_t *)node->address)[y * node->pitch + x] = (uint8_t)(x * 7 + y * 29 + 1);
        }
      }
    }
    // Read before the notifies stop, as the round is judged by the increase and not the total.
    ULONG hangs = pdev->engineHangs;
    // Switched on only after the surface or bitmap exists, so that the setup cannot run into the
    // time-out itself.
    KvxDropNotifies(true);
    LONGLONG start = NtClockNow();
    if (wait == kLock) {
      void *address = nullptr;
      EXPECT_EQ(DdHostLock(&host_, surface, nullptr, DDLOCK_WAIT, &address), DDERR_SURFACELOST);
      EXPECT_EQ(*NotifierStatus(&pdev->ddIdleNotifier), 0u) << "not left outstanding";
    } else {
      ASSERT_TRUE(GdiAssertMode(&board_.driver, FALSE)) << "the mode is left all the same";
      DeviceSurface *dsurf = (DeviceSurface *)((SURFOBJ *)bitmap)->dhsurf;
      ASSERT_EQ(dsurf->kind, (uint32_t)DFB_IN_DIB);
      SURFOBJ *dib = (SURFOBJ *)dsurf->data;
      // The evicted pixels must lie inside the DMA buffer, which shows that the read-back into it
      // was the path taken.
      EXPECT_TRUE(dib->pvScan0 >= pdev->dmaBuffer && dib->pvScan0 < pdev->dmaBuffer + pdev->dmaBufferSize);
      int wrong = 0;
      for (LONG y = 0; y < h; y++) {
        for (LONG x = 0; x < w * 2; x++) {
          // The same formula that filled the bitmap, for example 8 at x 1, y 0 and 30 at x 0, y 1.
          // Rows are stepped by the DIB's lDelta, which need not equal the node's pitch.
          wrong += ((uint8_t *)dib->pvScan0)[y * dib->lDelta + x] != (uint8_t)(x * 7 + y * 29 + 1);
        }
      }
      EXPECT_EQ(wrong, 0) << "the processor read the bitmap instead";
      EXPECT_EQ(pdev->dmaBuffer[15], 0u) << "not left outstanding";
    }
    ExpectEndedAtTheTimeOut(start, pdev, hangs);

    // Must come before the mode is set again, or the waits after it could time out as well and add
    // to the hang count.
    KvxDropNotifies(false);
    if (wait == kLock) {
      // The surface went with the mode, as the runtime treats it.
      DdHostDestroySurface(&host_, surface);
      // The read-back round has already left the mode above; the lock round does it here, so both
      // reach the next line with the mode off.
      ASSERT_TRUE(GdiAssertMode(&board_.driver, FALSE));
    }
    ASSERT_TRUE(GdiAssertMode(&board_.driver, TRUE));
    EXPECT_TRUE(ChipFills(wait == kLock ? RECTL{8, 8, 40, 24} : RECTL{50, 30, 70, 33}));
    if (wait == kLock) {
      surface = CreateSurface();
      ASSERT_NE(surface, nullptr);
      void *address = nullptr;
      EXPECT_EQ(DdHostLock(&host_, surface, nullptr, DDLOCK_WAIT, &address), DD_OK) << "the chip notifies again";
      DdHostDestroySurface(&host_, surface);
      DdHostDisable(&host_);   // video memory back to GDI's device bitmaps
    } else {
      DeleteBitmap(bitmap);
    }
    // Exactly one more than at the start of the round: the recovery, the fill and the second lock
    // must not have added a hang.
    EXPECT_EQ(pdev->engineHangs, hangs + 1);
    EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
  }
}

}  // namespace
