// Setting the mode on the chip by either route, and what the driver reads back: the current mode,
// the TV state, the frame-buffer region, the device "KVX" and its channel.
#include "display_fixture.h"

// The set-mode requests in order, by their input size (28: a ModeRequest, 4: an index, 0: none).
static std::vector<DWORD> SetModeInputs() {
  std::vector<DWORD> sizes;
  for (size_t i = 0; i < Log().codes.size(); i++) {
    if (Log().codes[i] == IOCTL_VIDEO_SET_CURRENT_MODE) {
      sizes.push_back(Log().inputSizes[i]);
    }
  }
  return sizes;
}

TEST_F(DisplayTest, EachRouteSetsTheModeInItsOrder) {
  struct Case {
    bool library;
    bool shortOverlay;
    DEVMODEW mode;
    std::vector<DWORD> setInputs;
    uint8_t overlay;
    uint32_t pitch;
  } cases[] = {
      {true, false, GdiDevmode(800, 600, 16, 85), {28, 0}, 1, 1600},
      {false, false, GdiDevmode(800, 600, 16, 85), {4}, 1, 1600},
      // The miniport's arbitration leaves no room for an overlay here...
      {true, false, GdiDevmode(1280, 1024, 16, 85), {28, 0}, 0, 2560},
      {false, false, GdiDevmode(1280, 1024, 16, 85), {4}, 0, 2560},
      // ...but an answer without its byte counts as room.
      {true, true, GdiDevmode(1280, 1024, 16, 85), {28, 0}, 1, 2560},
      {false, true, GdiDevmode(1280, 1024, 16, 85), {4}, 1, 2560},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "library " << c.library << " short " << c.shortOverlay);
    if (!c.library) {
      WithoutTimingLibrary();
    }
    Log().shortOverlay = c.shortOverlay;
    BootAt(c.mode);
    EXPECT_EQ(SetModeInputs(), c.setInputs);
    // The mode set ends with the channel open; the pointer's cursor region is asked for after it.
    std::vector<DWORD> order = Sent({IOCTL_VIDEO_SET_CURRENT_MODE, IOCTL_VIDEO_QUERY_CURRENT_MODE,
                                     IOCTL_KORA_TV_STATE, RM_GET_REGION, RM_GET_DEVICE_NAME, RM_OPEN_CHANNEL});
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[order.size() - 2], RM_OPEN_CHANNEL);
    EXPECT_EQ(order.back(), RM_GET_REGION);
    std::vector<DWORD> after = Sent({IOCTL_VIDEO_QUERY_CURRENT_MODE, IOCTL_KORA_TV_STATE, RM_GET_REGION,
                                     RM_GET_DEVICE_NAME, RM_OPEN_CHANNEL});
    EXPECT_EQ(after, (std::vector<DWORD>{IOCTL_VIDEO_QUERY_CURRENT_MODE, IOCTL_KORA_TV_STATE, RM_GET_REGION,
                                         RM_GET_DEVICE_NAME, RM_OPEN_CHANNEL, RM_GET_REGION}));
    DisplayPdev *pdev = Pdev();
    EXPECT_EQ(pdev->ddOverlayAvailable, c.overlay);
    EXPECT_EQ(pdev->screenWidth, c.mode.dmPelsWidth);
    EXPECT_EQ(pdev->screenPitch, c.pitch);
    EXPECT_EQ(pdev->attributeFlags & 0x60, (uint32_t)DISPLAY_VARIANT_B);
    EXPECT_EQ(pdev->regionSize, 0x400000u);
    EXPECT_EQ(pdev->deviceIndex, 0);
    EXPECT_NE(pdev->fifo, nullptr);
    EXPECT_EQ(pdev->clipDirty, 1u);
    // Without the library the lines are what the region holds at the pitch; the library
    // keeps its reserved 64 KB out of them.
    EXPECT_EQ(pdev->memoryLines, c.library ? (0x400000u - 0x10000u) / c.pitch : 0x400000u / c.pitch);
    GdiClearImageRedirects();
    GdiBoardShutdown(&board_);
    Log() = IoctlLog();
  }
}

TEST_F(DisplayTest, RegionAndDeviceNameAnswersDecideTheModeSet) {
  struct Case {
    const char *name;
    uint32_t regionSize;
    uint16_t regionStatus;
    std::vector<std::string> names;
    bool enabled;
    uint32_t expectRegion;
    uint16_t index;
    ULONG nameRequests;
  } cases[] = {
      {"a region of 0x3FFFFF rounds up", 0x3FFFFF, 0, {}, true, 0x400000, 0, 1},
      {"a region of 0x400000 stays", 0x400000, 0, {}, true, 0x400000, 0, 1},
      {"a failed region request", 0x400000, 4, {}, false, 0, 0, 0},
      {"KVX at index 4 is found", 0, 0, {"KVZ", "VGA", "KVXA", "NV", "KVX"}, true, 0x400000, 4, 5},
      {"KVX at index 5 is not", 0, 0, {"KVZ", "VGA", "KVXA", "NV", "TV", "KVX"}, false, 0, 0, 5},
      {"a failing name request ends the search", 0, 0, {"VGA", ""}, false, 0, 0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BootSystem();
    ASSERT_NE(EnablePdev(GdiDevmode(800, 600, 16, 85)), nullptr);
    Log().regionSize = c.regionSize;
    Log().regionStatus = c.regionStatus;
    Log().deviceNames = c.names;
    Clear();
    HSURF surface = GdiEnableSurface(&board_.driver);
    EXPECT_EQ(surface != nullptr, c.enabled);
    EXPECT_EQ(Sent({RM_GET_DEVICE_NAME}).size(), c.nameRequests);
    if (c.enabled) {
      EXPECT_EQ(Pdev()->regionSize, c.expectRegion);
      EXPECT_EQ(Pdev()->deviceIndex, c.index);
    }
    // A name failure closes the link; a region failure leaves it open.
    bool closed = !c.enabled && c.nameRequests > 0;
    EXPECT_EQ(Sent({IOCTL_KORA_RM_CLOSE}).size(), closed ? 1u : 0u);
    // A failed enable has given back what it took; an enabled one holds the screen and the
    // heap's three wrapper surfaces.
    EXPECT_EQ(GdiLiveSurfaces(), c.enabled ? 4u : 0u);
    EXPECT_EQ(GdiLiveSemaphores(), c.enabled ? 1u : 0u);
    GdiBoardShutdown(&board_);
    Log() = IoctlLog();
  }
}

TEST_F(DisplayTest, ALinkClosedByAFailedModeSetIsOpenedAgainByTheNext) {
  BootSystem();
  ASSERT_NE(EnablePdev(GdiDevmode(800, 600, 16, 85)), nullptr);
  Log().deviceNames = {"VGA"};
  Clear();
  EXPECT_EQ(GdiEnableSurface(&board_.driver), nullptr);
  EXPECT_EQ(Sent({IOCTL_KORA_RM_OPEN, IOCTL_KORA_RM_CLOSE}), (std::vector<DWORD>{IOCTL_KORA_RM_CLOSE}));
  Log().deviceNames.clear();
  Clear();
  EXPECT_NE(GdiEnableSurface(&board_.driver), nullptr);
  EXPECT_EQ(Sent({IOCTL_KORA_RM_OPEN, IOCTL_KORA_RM_CLOSE}), (std::vector<DWORD>{IOCTL_KORA_RM_OPEN}));
  EXPECT_NE(Pdev()->fifo, nullptr);
}

TEST_F(DisplayTest, TheLibrarysChoiceReplacesTheRequestedSize) {
  BootAt(GdiDevmode(800, 600, 16, 85));
  ASSERT_TRUE(GdiAssertMode(&board_.driver, FALSE));
  // A size the library adjusts: it sets 920 x 690 for 1000 x 700 and the PDEV follows it.
  Pdev()->screenWidth = 1000;
  Pdev()->screenHeight = 700;
  Pdev()->memoryPitchPixels = 0;
  ASSERT_TRUE(GdiAssertMode(&board_.driver, TRUE));
  EXPECT_EQ(Pdev()->screenWidth, 920u);
  EXPECT_NE(Pdev()->screenHeight, 700u);
  EXPECT_EQ(Pdev()->screenPitch, Pdev()->memoryPitchPixels * 2);
}

TEST_F(DisplayTest, AModeOfNeitherChipIsRefused) {
  WithoutTimingLibrary();
  BootSystem();
  ASSERT_NE(EnablePdev(GdiDevmode(800, 600, 16, 85)), nullptr);
  // The miniport's current mode names neither variant.
  struct Answer {
    static bool Current(DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize, LPDWORD returned,
                        DWORD *result) {
      if (code == IOCTL_VIDEO_QUERY_CURRENT_MODE && outputSize >= sizeof(VIDEO_MODE_INFORMATION)) {
        ULONG got = 0;
        *result = VpSendRequest(Log().display, code, input, inputSize, output, outputSize, &got);
        ((VIDEO_MODE_INFORMATION *)output)->DriverSpecificAttributeFlags = 0;
        *returned = got;
        return true;
      }
      return RecordIoctl(code, input, inputSize, output, outputSize, returned, result);
    }
  };
  GdiSetDeviceIoControlFilter(Answer::Current);
  EXPECT_EQ(GdiEnableSurface(&board_.driver), nullptr);
  EXPECT_EQ(Pdev()->functions.waitIdle, nullptr);
  EXPECT_EQ(GdiLiveSurfaces(), 0u);
  GdiSetDeviceIoControlFilter(RecordIoctl);
}

// Each mode set asks the resource manager for the "frame buffer" region again; the previous
// grant goes back first, so a hundred mode sets leave the core holding as many regions as the
// first (that one and the cursor's), and disabling the surface gives the frame buffer's back.
TEST_F(DisplayTest, ModeSetsGiveTheFrameBufferRegionBack) {
  BootSystem();
  const ULONG before = RmCoreRegionCount();
  ASSERT_NE(EnablePdev(GdiDevmode(800, 600, 16, 85)), nullptr);
  ASSERT_NE(GdiEnableSurface(&board_.driver), nullptr);
  const ULONG enabled = RmCoreRegionCount();
  EXPECT_EQ(enabled, before + 2);
  const DEVMODEW modes[] = {GdiDevmode(640, 480, 16, 60), GdiDevmode(1024, 768, 16, 60),
                            GdiDevmode(800, 600, 8, 60), GdiDevmode(800, 600, 32, 60)};
  for (int i = 0; i < 100; i++) {
    ASSERT_TRUE(GdiChangeMode(&board_.driver, &modes[i % 4])) << i;
    ASSERT_EQ(RmCoreRegionCount(), enabled) << "after mode set " << i;
  }
  GdiDisableSurface(&board_.driver);
  EXPECT_EQ(RmCoreRegionCount(), enabled - 1);
}
