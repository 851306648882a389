// Bring-up and teardown of the client's chip channel: every step held and undone, the client's 26
// objects and their bindings in the simulator, each step failing in turn, two processes sharing
// the section.
#include <algorithm>

#include "channel_fixture.h"
#include "hw/hw_pci_heap.h"
#include "win32/failure.h"
#include "../engine_errors.h"

namespace {

const GLuint ALL_STEPS = 0x1000000 | 0x100 | 0x1 | 0x2 | 0x4 | 0x10 | 0x20 | 0x40 | 0x80 | 0x400000 | 0x200 | 0x400 |
                         0x1000 | 0x2000 | 0x200000 | 0x4000 | 0x40000 | 0x80000 | 0x100000 | 0x8000 | 0x10000 |
                         0x20000;

struct Expected {
  GLuint handle, objectClass;
};
const Expected kObjects[] = {
    {0x1018, 0x0E}, {0x1019, 0x0E}, {0x1015, 0x0E}, {0x1016, 0x0E}, {0x1017, 0x0E}, {0x101A, 0x0E}, {0x101B, 0x0E},
    {0x101C, 0x0E}, {0x101D, 0x0E}, {0x101E, 0x0E}, {0x101F, 0x46}, {0x1020, 0x46}, {0x1021, 0x46}, {0x1008, 0x3E},
    {0x1009, 0x3E}, {0x100A, 0x3E}, {0x100B, 0x45}, {0x100D, 0x48}, {0x100C, 0x48}, {0x1011, 0x1F}, {0x100E, 0x1E},
    {0x100F, 0x1E}, {0x1010, 0x1E}, {0x1012, 0x19}, {0x1013, 0x10}, {0x1014, 0x10},
};

TEST_F(ChannelTest, BringUpCreatesAndBindsTheClientsObjectsAndTeardownLeavesNone) {
  const struct {
    const char *name;
    DWORD heapSize;
    GLuint bindWords, triangleObject, progress;
  } cases[] = {
      {"no PCI heap", 0, 125, 0x100C, ALL_STEPS & ~0x4000u},
      {"PCI heap with its DMA window", 0x100000, 137, 0x100D, ALL_STEPS},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetSetting("MaxPCITexHeapSize", c.heapSize);
    ULONG first = KvxPusherRuns();
    HwContext *hc = BringUp();
    ASSERT_TRUE(hc->hw.ready);
    const HwChannelState &s = hc->hw;
    EXPECT_EQ(s.progress, c.progress);
    EXPECT_EQ(s.regionAddress, 0u);

    // Creation in half 0, binding in half 1, both without the notify tail.
    GLuint half1 = 4 * s.halfWords + 5120;
    std::vector<KvxPusherRun> runs = Runs(first);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].start, 0u);
    EXPECT_EQ(runs[0].length, 104u * 4);
    EXPECT_EQ(runs[1].start, half1);
    EXPECT_EQ(runs[1].length, c.bindWords * 4);
    EXPECT_EQ(runs[1].channel, s.channelWords[1]);

    // The push buffer: page-aligned start, the second half one half plus its slack on.
    KvxDmaContext push;
    ASSERT_TRUE(KvxFindContext(Handle(hc, HW_HANDLE_CMD_BUF), &push));
    EXPECT_EQ(push.base % 4096, 0u);
    EXPECT_EQ(push.base, (ULONG_PTR)s.halfCpuBase[0]);
    EXPECT_EQ(push.limit, 8 * s.halfWords + 0x27FF);
    EXPECT_EQ((ULONG_PTR)s.halfCpuBase[1] - (ULONG_PTR)s.halfCpuBase[0], half1);
    EXPECT_EQ(s.halfDmaBase[0], 0u);
    EXPECT_EQ(s.halfDmaBase[1], half1);

    GLuint channel = Channel(hc);
    ASSERT_EQ(KvxDmaChannelObjectCount(channel), 26u);
    for (const Expected &e : kObjects) {
      bool found = false;
      KvxObjectInfo info;
      for (ULONG i = 0; KvxDmaChannelObjectAt(channel, i, &info); i++)
        found = found || (info.handle == e.handle && info.objectClass == e.objectClass);
      EXPECT_TRUE(found) << std::hex << e.handle;
    }
    const GLuint bindings[8] = {0x1014, c.triangleObject, 0x1010, 0x100F, 0x1008, 0x100B, 0, 0x1011};
    for (GLuint sub = 0; sub < 8; sub++)
      EXPECT_EQ(KvxDmaChannelBinding(channel, sub), bindings[sub]) << sub;
    ULONG value = 0;
    ASSERT_TRUE(KvxDmaChannelObjectMethod(channel, 0x1008, 0x304, &value));
    EXPECT_EQ(value, Handle(hc, HW_HANDLE_FRAME));
    ASSERT_TRUE(KvxDmaChannelObjectMethod(channel, 0x1010, 0x100, &value));
    EXPECT_EQ(value, Handle(hc, HW_HANDLE_SHARED_NOTIFIER));
    EXPECT_EQ(KvxErrorCount(), 0u);

    ULONG before = KvxPusherRuns();
    Destroy(hc);
    runs = Runs(before);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].length, 104u * 4);
    EXPECT_EQ(KvxDmaChannelCount(), 0u);
    ExpectNothingHeld();
    EXPECT_EQ(KvxErrorCount(), 0u);
  }
}

// How a case makes its step fail.
enum FaultKind { NO_DIRECT_DRAW, NAME_TAKEN, DEVICE_REFUSED, RM_REFUSES, CALLOC_FAILS, GLOBAL_ALLOC_FAILS, NO_KVX_CLASS };

struct FaultCase {
  const char *step;
  FaultKind kind;
  const char *name;  // NAME_TAKEN: the kernel object name held by an object of the other type
  ULONG code;        // RM_REFUSES: the request; GLOBAL_ALLOC_FAILS: the block's size
  int at;            // RM_REFUSES, CALLOC_FAILS, GLOBAL_ALLOC_FAILS: which one, from 1
  int contextsSent;  // GLOBAL_ALLOC_FAILS: the DMA objects asked for before the block
};

class ChannelFaultTest : public ChannelTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ChannelFaultTest, AFailingStepLeavesTheContextInSoftwareAndNothingHeld) {
  const FaultCase &c = GetParam();
  SetSetting("MaxPCITexHeapSize", 0x100000);
  HANDLE blocker = nullptr;
  if (c.kind == NAME_TAKEN) {
    if (strcmp(c.name, "KvOglNT_SharedMutex") == 0)
      blocker = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, c.name);
    else
      blocker = CreateMutexA(nullptr, FALSE, c.name);
    ASSERT_NE(blocker, nullptr);
  }
  RmCoreConfig config = RmCoreDefaultConfig();
  if (c.kind == DEVICE_REFUSED)
    config.openResult = 0;
  if (c.kind == RM_REFUSES) {
    config.failCode = c.code;
    config.failAt = (ULONG)c.at;
  }
  if (c.kind == NO_KVX_CLASS)
    config.deviceName = "QBX";
  RmCoreReconfigure(&config);
  if (c.kind == CALLOC_FAILS)
    ChannelImports::FailAt() = c.at;
  if (c.kind == GLOBAL_ALLOC_FAILS)
    PlatformFailGlobalAlloc(c.code, (ULONG)c.at);
  if (c.kind == NO_DIRECT_DRAW)
    GdiConnectEscapes(nullptr);  // DirectDraw finds no display driver behind the screen

  ULONG mark = RmCoreCallCount();
  HwContext *hc = BringUp();
  EXPECT_FALSE(hc->hw.ready);
  EXPECT_TRUE(hc->hw.lost);
  if (c.kind == RM_REFUSES) {
    // The bring-up got as far as the refused request.
    int sent = 0;
    for (ULONG i = mark; i < RmCoreCallCount(); i++)
      sent += RmCoreCallAt(i).entry == RmCoreRequest && RmCoreCallAt(i).code == c.code;
    EXPECT_GE(sent, c.at);
  }
  if (c.kind == GLOBAL_ALLOC_FAILS) {
    // The bring-up stopped at the block: the DMA object that would follow it was never asked for.
    int sent = 0;
    for (ULONG i = mark; i < RmCoreCallCount(); i++)
      sent += RmCoreCallAt(i).entry == RmCoreRequest && RmCoreCallAt(i).code == RM_ALLOC_CONTEXT_DMA;
    EXPECT_EQ(sent, c.contextsSent);
  }
  PlatformFailGlobalAlloc(0, 0);
  EXPECT_EQ(hc->hw.progress, 0u);
  EXPECT_EQ(hc->hw.sharedNotifier, nullptr);
  if (blocker)
    CloseHandle(blocker);
  GdiConnectEscapes(&board_.driver);
  config = RmCoreDefaultConfig();
  RmCoreReconfigure(&config);
  ExpectNothingHeld();
  EXPECT_EQ(KvxDmaChannelCount(), 0u);
  // The gamma step, when it ran, was undone with the identity ramp.
  EXPECT_EQ(RedRamp()[255], 255);
  Destroy(hc);
  ExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(EachStep, ChannelFaultTest,
                         ::testing::Values(FaultCase{"DirectDraw", NO_DIRECT_DRAW, nullptr, 0, 0},
                                           FaultCase{"mutex", NAME_TAKEN, "KvOglNT_SharedMutex", 0, 0},
                                           FaultCase{"section", NAME_TAKEN, "KvOglNT_SharedMemoryNotifier", 0, 0},
                                           FaultCase{"device", DEVICE_REFUSED, nullptr, 0, 0},
                                           FaultCase{"region", RM_REFUSES, nullptr, RM_GET_REGION, 1},
                                           FaultCase{"notifier block", CALLOC_FAILS, nullptr, 0, 1},
                                           FaultCase{"error notifier", RM_REFUSES, nullptr, RM_ALLOC_CONTEXT_DMA, 1},
                                           FaultCase{"sync notifier", RM_REFUSES, nullptr, RM_ALLOC_CONTEXT_DMA, 2},
                                           FaultCase{"shared notifier", RM_REFUSES, nullptr, RM_ALLOC_CONTEXT_DMA, 3},
                                           FaultCase{"push buffer memory", GLOBAL_ALLOC_FAILS, nullptr,
                                                     8 * 0x10000 + HW_CMD_BUF_EXTRA_BYTES, 1, 3},
                                           FaultCase{"push buffer", RM_REFUSES, nullptr, RM_ALLOC_CONTEXT_DMA, 4},
                                           FaultCase{"frame buffer", RM_REFUSES, nullptr, RM_ALLOC_CONTEXT_DMA, 5},
                                           FaultCase{"second frame buffer", RM_REFUSES, nullptr, RM_ALLOC_CONTEXT_DMA, 6},
                                           FaultCase{"PCI heap", GLOBAL_ALLOC_FAILS, nullptr,
                                                     (ULONG)sizeof(PciHeapControl), 1, 6},
                                           FaultCase{"PCI heap window", RM_REFUSES, nullptr, RM_ALLOC_CONTEXT_DMA, 7},
                                           FaultCase{"channel", RM_REFUSES, nullptr, RM_ALLOC_DMA_CHANNEL, 1},
                                           FaultCase{"no KVX device class", NO_KVX_CLASS, nullptr, 0, 0}),
                         [](const ::testing::TestParamInfo<FaultCase> &info) {
                           std::string name = info.param.step;
                           for (char &ch : name)
                             if (!isalnum((unsigned char)ch))
                               ch = '_';
                           return name;
                         });

// The ramp loaded at bring-up: round(255 x (i / 255)^(1 / gamma)), so gamma 1.0 is the identity
// the teardown restores and the top entry stays 255.
TEST_F(ChannelTest, BringUpLoadsTheRampOfTheGamma) {
  const struct {
    GLuint gammaTimes1000;
    int entry, value;
  } cases[] = {
      {1000, 0, 0}, {1000, 8, 8}, {1000, 128, 128}, {1000, 254, 254}, {1000, 255, 255},
      {2000, 0, 0}, {2000, 1, 16}, {2000, 64, 128}, {2000, 255, 255},
      {500, 128, 64}, {500, 255, 255},
  };
  for (const auto &c : cases) {
    __glHwGammaTimes1000 = c.gammaTimes1000;
    HwContext *hc = BringUp();
    ASSERT_TRUE(hc->hw.ready);
    EXPECT_EQ(RedRamp()[c.entry], c.value) << "gamma " << c.gammaTimes1000 << ", entry " << c.entry;
    Destroy(hc);
  }
  __glHwGammaTimes1000 = 1000;
}

TEST_F(ChannelTest, ASecondProcessSharesTheSectionAndOnlyTheLastTeardownRestoresTheRamp) {
  // A gamma whose ramp differs from the identity, so that the test sees which ramp is loaded.
  __glHwGammaTimes1000 = 2000;
  HwContext *first = BringUp();
  ASSERT_TRUE(first->hw.ready);
  EXPECT_EQ(first->hw.sectionView->attachCount, 1u);
  EXPECT_EQ(RedRamp()[64], 128);

  KvProcess *second = KvCreateProcess(77);
  PlayProcess(second);
  HwContext *other = BringUp();
  ASSERT_TRUE(other->hw.ready);
  // The section was not zeroed: the first process's count is still there.
  EXPECT_EQ(other->hw.sectionView->attachCount, 2u);
  EXPECT_NE((void *)other->hw.sectionView, (void *)first->hw.sectionView);
  EXPECT_NE(other->hw.clientId, first->hw.clientId);
  EXPECT_EQ(KvxDmaChannelObjectCount(Channel(other)), 26u);
  EXPECT_EQ(KvxDmaChannelObjectCount(Channel(first)), 26u);

  Destroy(other);
  PlayProcess(nullptr);
  EXPECT_EQ(first->hw.sectionView->attachCount, 1u);
  EXPECT_EQ(RedRamp()[64], 128);
  KvDeleteProcess(second);

  Destroy(first);
  std::vector<int> red = RedRamp();
  for (int i = 0; i < 256; i++)
    ASSERT_EQ(red[i], i) << i;
  ExpectNothingHeld();
  __glHwGammaTimes1000 = 1000;
}

}  // namespace

// Two hundred contexts brought up and torn down one after another: every push buffer is reached
// by the chip where the client wrote it, whatever addresses its memory took, and the chip
// reports nothing.
TEST_F(ChannelTest, TwoHundredBringUpsLeaveTheChipWithoutErrors) {
  const ULONG errors = KvxErrorCount();
  for (int i = 0; i < 200; i++) {
    HwContext *hc = BringUp();
    ASSERT_TRUE(hc->hw.ready) << i;
    KvxDmaContext push;
    ASSERT_TRUE(KvxFindContext(Handle(hc, HW_HANDLE_CMD_BUF), &push)) << i;
    EXPECT_EQ(push.base, (ULONG_PTR)__glHwCmdBufStart(&hc->hw)) << i;
    Destroy(hc);
    ASSERT_EQ(KvxErrorCount(), errors) << "after bring-up " << i << ": " << EngineError(errors);
  }
  ExpectNothingHeld();
}
