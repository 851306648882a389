// Leaving the display for full-screen mode and coming back, with and without an OpenGL client,
// the PDEV hand-over of DrvResetPDEV, and the engine's synchronisation.
#include "display_fixture.h"
#include "kvx/engine.h"

// Writes of method 0x104 (notify when done) on subchannel 2 since the trace was cleared.
static ULONG IdleNotifications() {
  ULONG count = 0;
  KvxTraceEntry e;
  for (ULONG i = 0; KvxTraceAt(i, &e); i++) {
    count += e.subchannel == 2 && e.method == 0x104;
  }
  return count;
}

TEST_F(DisplayTest, AssertModeLeavesAndReturns) {
  struct Case {
    const char *name;
    BOOL enable;
    std::vector<DWORD> failing;
    BOOL result;
    uint32_t surfaceEnabled;
    bool channelOpen;
  } cases[] = {
      {"leaving closes the channel and resets the device", FALSE, {}, TRUE, 0, false},
      {"a failing reset keeps the display", FALSE, {IOCTL_VIDEO_RESET_DEVICE}, FALSE, 1, false},
      // The objects are gone by then; the channel is closed again before the next open.
      {"a failing close of the channel still leaves", FALSE, {RM_CLOSE_CHANNEL}, TRUE, 0, false},
      {"returning sets the mode and opens the channel", TRUE, {}, TRUE, 1, true},
      {"a failing mode set does not return", TRUE, {IOCTL_VIDEO_SET_CURRENT_MODE}, FALSE, 0, false},
      {"a failing mode query does not return", TRUE, {IOCTL_VIDEO_QUERY_CURRENT_MODE}, FALSE, 0, false},
      {"a failing TV state does not return", TRUE, {IOCTL_KORA_TV_STATE}, FALSE, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BootAt(GdiDevmode(800, 600, 16, 85));
    if (c.enable) {
      ASSERT_TRUE(GdiAssertMode(&board_.driver, FALSE));
    }
    uint32_t counter = Pdev()->modeCounter;
    Clear();
    Log().failing = c.failing;
    EXPECT_EQ(GdiAssertMode(&board_.driver, c.enable), c.result);
    EXPECT_EQ(Pdev()->surfaceEnabled, c.surfaceEnabled);
    EXPECT_EQ(Pdev()->fifo != nullptr, c.channelOpen);
    // Every attempt to leave counts as a mode change; returning does not.
    EXPECT_EQ(Pdev()->modeCounter, counter + (c.enable ? 0 : 1));
    if (!c.enable && c.result && c.failing.empty()) {
      EXPECT_EQ(Sent({RM_CLOSE_CHANNEL, IOCTL_VIDEO_RESET_DEVICE}),
                (std::vector<DWORD>{RM_CLOSE_CHANNEL, IOCTL_VIDEO_RESET_DEVICE}));
      EXPECT_EQ(RmRequests().back(), RM_CLOSE_CHANNEL);
    }
    Log().failing.clear();
    // Back on the display the PDEV works as before.
    if (c.enable != c.result) {
      const size_t before = RmRequests().size();
      EXPECT_TRUE(GdiAssertMode(&board_.driver, TRUE));
      EXPECT_NE(Pdev()->fifo, nullptr);
      const std::vector<ULONG> channel = {RM_CLOSE_CHANNEL, RM_OPEN_CHANNEL};
      std::vector<ULONG> sent;
      const std::vector<ULONG> requests = RmRequests();
      for (size_t i = before; i < requests.size(); i++) {
        const ULONG code = requests[i];
        if (code == RM_CLOSE_CHANNEL || code == RM_OPEN_CHANNEL) {
          sent.push_back(code);
        }
      }
      EXPECT_EQ(sent, c.failing == std::vector<DWORD>{RM_CLOSE_CHANNEL} ? channel : std::vector<ULONG>{RM_OPEN_CHANNEL});
    }
    GdiBoardShutdown(&board_);
    Log() = IoctlLog();
  }
}

TEST_F(DisplayTest, WithAClientTheHardwareIsTakenAndTheCounterMovesFirst) {
  BootAt(GdiDevmode(800, 600, 16, 85));
  SharedWindowInfo page = {};
  DisplayPdev *pdev = Pdev();
  pdev->windowPages[3] = &page;
  pdev->windowPageCount = 1;
  struct Case {
    uint32_t clientAttach;
    ULONG acquisitions;
    uint32_t stamp;
  } cases[] = {{0, 0, 0}, {1, 1, 2}};
  for (const Case &c : cases) {
    pdev->clientAttach = c.clientAttach;
    KvxTraceClear();
    ULONG before = GdiSemaphoreAcquisitions();
    uint32_t counter = pdev->modeCounter;
    ASSERT_TRUE(GdiAssertMode(&board_.driver, FALSE));
    EXPECT_EQ(pdev->modeCounter, counter + 1);
    // The page learns the new counter only while a client is attached.
    EXPECT_EQ(page.modeStamp, c.stamp);
    EXPECT_EQ(GdiSemaphoreAcquisitions() - before, c.acquisitions);
    // Only a client's FIFO is taken back, waiting for the engine's idle notification.
    EXPECT_EQ(IdleNotifications(), c.clientAttach ? 1u : 0u);
    ASSERT_TRUE(GdiAssertMode(&board_.driver, TRUE));
  }
  pdev->windowPages[3] = nullptr;
  pdev->windowPageCount = 0;
}

TEST_F(DisplayTest, SynchronizeTakesTheHardwareOnlyForAClient) {
  BootAt(GdiDevmode(800, 600, 16, 85));
  for (uint32_t client : {0u, 1u}) {
    Pdev()->clientAttach = client;
    ULONG before = GdiSemaphoreAcquisitions();
    GdiSynchronize(&board_.driver);
    EXPECT_EQ(GdiSemaphoreAcquisitions() - before, client);
  }
  Pdev()->clientAttach = 0;
}

TEST_F(DisplayTest, ResetPdevCarriesTheCounterAndTheWindowPages) {
  BootAt(GdiDevmode(800, 600, 16, 85));
  SharedWindowInfo pages[2] = {};
  DisplayPdev *old = Pdev();
  old->modeCounter = 41;
  old->resetCount = 6;
  old->windowPageCount = 2;
  old->windowPages[0] = &pages[0];
  old->windowPages[31] = &pages[1];
  old->windowLockHandles[31] = 0x5150;
  GdiDisplayDriver next = board_.driver;
  next.surface = nullptr;
  DEVMODEW mode = GdiDevmode(640, 480, 8, 60);
  DHPDEV fresh = GdiEnablePdev(&next, board_.device, &mode, 0, 0);
  ASSERT_NE(fresh, nullptr);
  DisplayPdev *pdev = (DisplayPdev *)fresh;
  pdev->clientAttach = 1;   // a client that has announced itself to the new device
  EXPECT_TRUE(GdiResetPdev(&board_.driver, (DHPDEV)old, fresh));
  EXPECT_EQ(pdev->modeCounter, 41u);
  EXPECT_EQ(pdev->resetCount, 7u);
  EXPECT_EQ(pdev->windowPageCount, 2u);
  EXPECT_EQ(pdev->windowPages[31], &pages[1]);
  EXPECT_EQ(pdev->windowLockHandles[31], 0x5150u) << "the lock that the page's deletion gives back";
  EXPECT_EQ(pages[0].modeStamp, 41u);
  EXPECT_EQ(pages[1].modeStamp, 41u);
  old->windowPageCount = 0;
  old->windowPages[0] = old->windowPages[31] = nullptr;
  old->windowLockHandles[31] = 0;
  GdiDisablePdev(&next);
}
