// The relay wrappers on their own, against the miniport with the shim and the core stand-in.
#include "display_fixture.h"

TEST_F(DisplayTest, EveryRelayCallFailsWithTheLinkClosed) {
  BootSystem();
  HANDLE h = board_.device;
  char name[128];
  void *fifo = (void *)1;
  uint32_t address = 7, size = 9;
  std::vector<uint32_t> results = {
      RmRelayGetDeviceName(h, 0, name),
      RmRelayAllocContextDma(h, 0xA0001, 2, 0, 0xFFF, 0),
      RmRelayFree(h, 0xA0001),
      RmRelayOpenChannel(h, 0, 0, &fifo),
      RmRelayCloseChannel(h, 0, (void *)0x1000),
      RmRelayQueryDmaChannel(h, 0xFFFFFFFF, 0, 0, 0),
      RmRelayGetRegion(h, "frame buffer", &address, &size),
      RmRelayReleaseRegion(h, 0x1000),
  };
  EXPECT_EQ(results, std::vector<uint32_t>(8, 1u));
  EXPECT_EQ(RmCoreCountOf(RmCoreRequest), 0u);
  // With the link open the same calls reach the core.
  ASSERT_NE(RmRelayOpenClient(h), nullptr);
  EXPECT_EQ(RmRelayGetDeviceName(h, 0, name), 0u);
  EXPECT_STREQ(name, "KVX");
  EXPECT_EQ(RmRelayOpenChannel(h, 0, 0, &fifo), 0u);
  EXPECT_NE(fifo, nullptr);
  EXPECT_EQ(RmRelayCloseChannel(h, 0, fifo), 0u);
  EXPECT_EQ(RmRelayCloseChannel(h, 0, fifo), 4u);   // closed already
  RmRelayCloseClient(h);
  EXPECT_EQ(RmRelayFree(h, 1), 1u);
}

TEST_F(DisplayTest, GetRegionWritesTheAnswerBackWhateverItsStatus) {
  BootSystem();
  HANDLE h = board_.device;
  ASSERT_NE(RmRelayOpenClient(h), nullptr);
  // The frame buffer's answer is the core's own view of video memory (0 here), which lies over
  // the frame buffer's bus addresses.
  struct Case {
    const char *name;
    uint32_t status;
    uint32_t address, size;
  } cases[] = {
      {"frame buffer", 0, 0, 0x400000},
      // The core refuses a name it does not know and leaves the words as they were sent.
      {"no such region", 4, 0x1234, 0x5678},
  };
  for (const Case &c : cases) {
    uint32_t address = 0x1234, size = 0x5678;
    Log().regionStatus = 0;
    EXPECT_EQ(RmRelayGetRegion(h, c.name, &address, &size), c.status) << c.name;
    EXPECT_EQ(address, c.address ? c.address : (uint32_t)(uintptr_t)RmCoreFrameView()) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
    uint64_t physical = 0;
    EXPECT_EQ(KvxPhysicalOfAddress((void *)(uintptr_t)address, &physical) && physical == RmCoreBound().frameBufferBase,
              c.address == 0)
        << c.name;
  }
  // An answer with a failing status still comes back to the caller.
  Log().regionStatus = 5;
  Log().regionSize = 0x3FFFFF;
  uint32_t address = 0, size = 0;
  EXPECT_EQ(RmRelayGetRegion(h, "frame buffer", &address, &size), 5u);
  EXPECT_EQ(address, 0x12345000u);
  EXPECT_EQ(size, 0x3FFFFFu);
  RmRelayCloseClient(h);
}
