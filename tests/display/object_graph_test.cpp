// The chip objects the display driver leaves after a mode set, compared whole with the graph the
// test-side FIFO writer builds on a fresh simulator: objects and their classes, every method
// value, the subchannel bindings and the DMA contexts. Then a build refused at each context
// request, repeated mode sets, scripted low free counts and the engine waits and hooks.
#include <algorithm>
#include <map>
#include <tuple>

#include "../kvx/graph_writer.h"
#include "display_fixture.h"
#include "fifo.h"
#include "kvx/engine.h"
#include "nt/nt_system.h"
#include "../engine_errors.h"

namespace {

struct GraphSnapshot {
  std::map<ULONG, ULONG> classes;                   // object -> class
  std::map<std::pair<ULONG, ULONG>, ULONG> methods; // (object, method) -> last value
  std::vector<ULONG> bindings;
  std::map<ULONG, std::pair<ULONG, ULONG>> contexts; // handle -> (class, limit)
};

GraphSnapshot Snapshot() {
  GraphSnapshot s;
  KvxObjectInfo info;
  for (ULONG i = 0; KvxObjectAt(i, &info); i++) {
    s.classes[info.handle] = info.objectClass;
    for (ULONG m = 0x100; m < 0x400; m += 4) {
      ULONG value;
      // The palette object's load methods are written by palette loads, not by the graph.
      bool paletteLoad = info.handle == 0xA00F3 && (m == 0x310 || m == 0x314);
      if (!paletteLoad && KvxObjectMethod(info.handle, m, &value)) {
        s.methods[{info.handle, m}] = value;
      }
    }
  }
  for (ULONG sub = 0; sub < 8; sub++) {
    s.bindings.push_back(KvxBinding(sub));
  }
  KvxDmaContext c;
  for (ULONG i = 0; KvxContextAt(i, &c); i++) {
    s.contexts[c.handle] = {c.contextClass, c.limit};
  }
  return s;
}

void ExpectSameGraph(const GraphSnapshot &got, const GraphSnapshot &want) {
  EXPECT_EQ(got.classes, want.classes);
  EXPECT_EQ(got.bindings, want.bindings);
  EXPECT_EQ(got.contexts, want.contexts);
  EXPECT_EQ(got.methods.size(), want.methods.size());
  for (const auto &[key, value] : want.methods) {
    auto it = got.methods.find(key);
    ASSERT_NE(it, got.methods.end()) << std::hex << "object 0x" << key.first << " method 0x" << key.second;
    EXPECT_EQ(it->second, value) << std::hex << "object 0x" << key.first << " method 0x" << key.second;
  }
}

struct GraphCase {
  const char *name;
  bool variantC;
  ULONG bpp;
  ULONG dmaBufferMb;
  bool staging;
  ULONG contextRequests;   // requests a build sends
};

const GraphCase kGraphCases[] = {
    {"B at 8 bpp", false, 8, 1, true, 11},
    {"B at 16 bpp", false, 16, 1, true, 11},
    {"B at 32 bpp", false, 32, 1, true, 11},
    {"B without a DMA buffer", false, 16, 0, true, 8},
    {"B without the staging buffer", false, 32, 1, false, 10},
    {"C at 16 bpp", true, 16, 1, true, 6},
    {"C at 8 bpp without a DMA buffer", true, 8, 0, true, 3},
};

class ObjectGraphTest : public DisplayTest {
protected:
  void TearDown() override {
    if (block_) {
      munmap(block_, kBlockBytes + kDmaBytes);
    }
    DisplayTest::TearDown();
  }

  // The graph the writer builds for this case on a fresh board.
  GraphSnapshot Reference(const GraphCase &c, ULONG pitch, const KvxConfig *board = nullptr) {
    KvxConfig config;
    KvxDefaultConfig(&config);
    if (board) {
      config = *board;
    }
    KvxReset(&config);
    KvxOpenChannel();
    if (!block_) {
      int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
      flags |= MAP_32BIT;
#endif
      block_ = mmap(nullptr, kBlockBytes + kDmaBytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    }
    GraphMemory m = {};
    size_t bytes = 0;
    KvxVideoMemory(&bytes);
    // The driver's frame-buffer contexts reach as far as its view, which the miniport maps
    // without the top 64 KB of video memory.
    m.regionSize = (ULONG)bytes - 0x10000;
    m.frameBuffer = (BYTE *)KvxMapPhysical(config.frameBufferBase, bytes);
    m.block = (BYTE *)block_;
    m.dmaBufferSize = c.dmaBufferMb << 20;
    m.staging = c.staging ? m.block + kDmaBuffer : nullptr;
    GraphMode mode = {c.bpp, 640, 480, pitch};
    FifoWriter w;
    EXPECT_TRUE(c.variantC ? WriteGraphC(w, mode, m) : WriteGraphB(w, mode, m));
    GraphSnapshot s = Snapshot();
    KvxCloseChannel();
    return s;
  }

  // The cases boot a KVX, whose modes are variant B; for variant C the driver's own procedure
  // builds the graph on the PDEV's reopened channel, as its mode set on a KVZ does (below).
  void Boot(const GraphCase &c) {
    variantC_ = c.variantC;
    Log().words = {{IOCTL_KORA_TEX_MEM, 0}, {IOCTL_KORA_DMA_BUF, c.dmaBufferMb}};
    BootAt(GdiDevmode(640, 480, c.bpp, 60));
    if (variantC_) {
      ASSERT_TRUE(GdiAssertMode(&board_.driver, FALSE));
      ASSERT_TRUE(SetMode());
    }
  }
  BOOL SetMode() {
    if (!variantC_) {
      return GdiAssertMode(&board_.driver, TRUE);
    }
    DisplayPdev *pdev = Pdev();
    EXPECT_EQ(RmRelayOpenChannel(pdev->hDriver, pdev->deviceIndex, 0, &pdev->fifo), 0u);
    if (BuildObjectGraphC(pdev)) {
      return TRUE;
    }
    RmRelayCloseChannel(pdev->hDriver, pdev->deviceIndex, pdev->fifo);
    pdev->fifo = nullptr;
    return FALSE;
  }
  BOOL Leave() {
    if (!variantC_) {
      return GdiAssertMode(&board_.driver, FALSE);
    }
    FreeObjectGraphC(Pdev());
    RmRelayCloseChannel(Pdev()->hDriver, Pdev()->deviceIndex, Pdev()->fifo);
    Pdev()->fifo = nullptr;
    return TRUE;
  }
  void Shutdown() {
    if (variantC_ && Pdev()->fifo) {
      Leave();
    }
    GdiBoardShutdown(&board_);
    Log() = IoctlLog();
  }

  // Leaves the display and returns to it; with `failAt` the return's context request of that
  // number is refused.
  BOOL Return(int failAt = -1) {
    EXPECT_TRUE(Leave());
    Log().failContextAt = failAt;
    Log().contextRequests = 0;
    BOOL ok = SetMode();
    Log().failContextAt = -1;
    return ok;
  }
  // Returns with the staging buffer's allocation refused. Which allocation of the return it is
  // depends on the engine's own, so the refusal moves one further until the buffer is missing.
  void ReturnWithoutStaging() {
    for (long skip = 0; skip < 16; skip++) {
      EXPECT_TRUE(Leave());
      GdiFailAllocations(skip, 1);
      BOOL ok = SetMode();
      GdiFailAllocations(0, 0);
      if (ok && !Pdev()->ddStagingBuffer) {
        return;
      }
      if (!ok) {
        ASSERT_TRUE(SetMode());
      }
    }
    FAIL() << "the staging allocation was never refused";
  }

  static constexpr ULONG kDmaBytes = 2u << 20;
  void *block_ = nullptr;
  bool variantC_ = false;
};

TEST_F(ObjectGraphTest, AfterAModeSetTheChipHoldsTheGraph) {
  for (const GraphCase &c : kGraphCases) {
    SCOPED_TRACE(c.name);
    GraphSnapshot want = Reference(c, 640 * c.bpp / 8);
    Boot(c);
    if (!c.staging) {
      ReturnWithoutStaging();
    }
    EXPECT_EQ(Pdev()->screenPitch, 640 * c.bpp / 8);
    EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
    ExpectSameGraph(Snapshot(), want);
    KvxDmaContext frame;
    ASSERT_TRUE(KvxFindContext(0x1022, &frame));
    EXPECT_EQ(frame.base, (ULONG_PTR)Pdev()->frameBuffer);
    EXPECT_EQ(Pdev()->subch7Object, c.variantC ? 0xA0007u : 0x80021400u);
    EXPECT_EQ(RmCoreContextCount(), (ULONG)want.contexts.size());
    // Leaving and coming back builds the same graph again.
    if (c.staging) {
      ASSERT_TRUE(Return());
    } else {
      ReturnWithoutStaging();
    }
    EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
    ExpectSameGraph(Snapshot(), want);
    Shutdown();
    EXPECT_EQ(RmCoreContextCount(), 0u);
  }
}

// On a KVZ board (4 MB, as the reference) the mode set's attribute flags say variant C: the
// driver's own mode set builds variant C's graph, takes it down when the display is left and builds
// it again on return; no texture window is kept and no client DMA kick-off is offered.
TEST_F(ObjectGraphTest, AKvzBoardGetsTheVariantCGraph) {
  const GraphCase c = {"C at 16 bpp on a KVZ", true, 16, 1, true, 6};
  KvxConfig config;
  KvxDefaultConfig(&config);
  config.chip = KvxChipKVZ;
  config.straps = 1;
  GraphSnapshot want = Reference(c, 640 * 2, &config);
  Log().words = {{IOCTL_KORA_TEX_MEM, 0}, {IOCTL_KORA_DMA_BUF, c.dmaBufferMb}};
  BootAt(GdiDevmode(640, 480, 16, 60), &config);
  ASSERT_NE(board_.shim, nullptr);
  DisplayPdev *pdev = Pdev();
  EXPECT_EQ(pdev->attributeFlags & (DISPLAY_VARIANT_B | DISPLAY_VARIANT_C), (uint32_t)DISPLAY_VARIANT_C);
  EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
  ExpectSameGraph(Snapshot(), want);
  EXPECT_EQ(pdev->subch7Object, 0xA0007u);
  EXPECT_EQ(RmCoreContextCount(), (ULONG)want.contexts.size());
  EXPECT_EQ(pdev->texWindow[0], 0u);
  EXPECT_EQ(pdev->texWindow[1], 0u);
  EXPECT_EQ(pdev->texWindow[2], 0u);
  EXPECT_EQ(pdev->functions.kickClientDma, nullptr);
  ASSERT_TRUE(GdiAssertMode(&board_.driver, FALSE));
  EXPECT_EQ(KvxObjectCount(), 0u);
  EXPECT_EQ(RmCoreContextCount(), 0u);
  ASSERT_TRUE(GdiAssertMode(&board_.driver, TRUE));
  EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
  ExpectSameGraph(Snapshot(), want);
  GdiBoardShutdown(&board_);
  EXPECT_EQ(RmCoreContextCount(), 0u);
}

TEST_F(ObjectGraphTest, ARefusedContextRequestLeavesNothingBehind) {
  for (const GraphCase &c : kGraphCases) {
    if (!c.staging) {
      continue;
    }
    SCOPED_TRACE(c.name);
    GraphSnapshot want = Reference(c, 640 * c.bpp / 8);
    Boot(c);
    for (ULONG n = 0; n < c.contextRequests; n++) {
      SCOPED_TRACE(n);
      EXPECT_FALSE(Return((int)n));
      EXPECT_EQ(KvxObjectCount(), 0u);
      EXPECT_EQ(KvxContextCount(), 0u);
      EXPECT_EQ(RmCoreContextCount(), 0u);
      EXPECT_EQ(Pdev()->ddStagingBuffer, nullptr);
      // The next mode set asks for the same handles and gets them.
      ASSERT_TRUE(SetMode());
      EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
      ExpectSameGraph(Snapshot(), want);
    }
    // One request more than the build sends: nothing is refused.
    EXPECT_TRUE(Return((int)c.contextRequests));
    Shutdown();
  }
}

TEST_F(ObjectGraphTest, LowFreeCountsKeepEveryRunWithinItsCredit) {
  for (const GraphCase &c : kGraphCases) {
    if (!c.staging) {
      continue;
    }
    SCOPED_TRACE(c.name);
    GraphSnapshot want = Reference(c, 640 * c.bpp / 8);
    Boot(c);
    ASSERT_TRUE(Leave());
    std::vector<USHORT> script;
    for (ULONG i = 0; i < 400; i++) {
      script.push_back((USHORT)((i * 12) % 64));
    }
    KvxScriptFreeCounts(script.data(), (ULONG)script.size());
    ASSERT_TRUE(SetMode());
    EXPECT_EQ(KvxCreditErrors(), 0u);
    EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
    ExpectSameGraph(Snapshot(), want);
    Shutdown();
  }
}

}  // namespace

namespace {

// Writes of this method on this subchannel since the trace was cleared, with their values.
std::vector<ULONG> MethodWrites(ULONG subchannel, ULONG method) {
  std::vector<ULONG> values;
  KvxTraceEntry e;
  for (ULONG i = 0; KvxTraceAt(i, &e); i++) {
    if (e.subchannel == subchannel && e.method == method) {
      values.push_back(e.value);
    }
  }
  return values;
}

const GraphCase kPlain16 = {"B at 16 bpp", false, 16, 1, true, 11};

// A view of the frame buffer that ends just below 4 GB, where qemu-i386 can put it: the
// frame-buffer contexts reach from the view as far as the view goes, so the requests end below
// 4 GB and the mode set holds.
TEST_F(ObjectGraphTest, AViewEndingJustBelow4GbGetsFrameContextsOfItsSize) {
  const ULONG kViewBytes = 0x3F0000;
  const uintptr_t kView = 0xFFFFF000u - kViewBytes;
  void *view = mmap((void *)kView, kViewBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                    -1, 0);
  if (view != (void *)kView) {
    if (view != MAP_FAILED) {
      munmap(view, kViewBytes);
    }
    GTEST_SKIP() << "the addresses below 4 GB are not free in this process";
  }
  Log().frameView = view;
  Log().frameViewBytes = kViewBytes;
  ASSERT_NO_FATAL_FAILURE(Boot(kPlain16));
  EXPECT_EQ(Pdev()->frameBuffer, view);
  EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
  for (ULONG handle : {0x1022u, 0x1019u}) {
    SCOPED_TRACE(handle);
    KvxDmaContext frame;
    ASSERT_TRUE(KvxFindContext(handle, &frame));
    EXPECT_EQ(frame.base, kView);
    EXPECT_EQ(frame.limit, kViewBytes - 1);
  }
  Shutdown();
  munmap(view, kViewBytes);
}

// A context free the core refuses is never forgotten: every refused free, however many, is sent
// again (once per handle) before the next build. When the pool cannot keep one more, the next mode
// set fails and says so before it asks the core for anything, and the build after sends that free
// again too. The driver's own code runs here on a record of its own (this program's copy of the
// driver) over the booted driver's link.
TEST_F(ObjectGraphTest, EveryRefusedContextFreeIsSentAgainBeforeTheNextBuild) {
  Boot(kPlain16);
  DisplayPdev scratch = *Pdev();
  static DisplayNotifier notifiers[41];
  const ULONG held = 40, before = RmCoreContextCount();
  for (ULONG i = 0; i <= held; i++) {
    ASSERT_TRUE(GraphContext(&scratch, 0x7000 + i, 3, &notifiers[i], 15));
  }
  Log().failing = {RM_FREE};
  for (ULONG i = 0; i < held; i++) {
    EXPECT_FALSE(GraphFree(&scratch, 0x7000 + i));
  }
  EXPECT_FALSE(GraphFree(&scratch, 0x7000)) << "refused twice, kept once";
  Log().failing.clear();
  EXPECT_EQ(RmCoreContextCount(), before + held + 1);
  size_t mark = RmRequests().size();
  GraphBegin(&scratch);
  const std::vector<ULONG> requests = RmRequests();
  EXPECT_EQ(std::count(requests.begin() + (long)mark, requests.end(), (ULONG)RM_FREE), (long)held);
  EXPECT_EQ(requests.size() - mark, (size_t)held) << "nothing else";
  EXPECT_EQ(RmCoreContextCount(), before + 1);
  KvxDmaContext context;
  EXPECT_FALSE(KvxFindContext(0x7000 + held - 1, &context));

  // The list cannot grow for the last one: the next mode set fails, and the build after it sends
  // the free again.
  Log().failing = {RM_FREE};
  GdiFailAllocations(0, 1);
  EXPECT_FALSE(GraphFree(&scratch, 0x7000 + held));
  GdiFailAllocations(0, 0);
  Log().failing.clear();
  Clear();
  mark = RmRequests().size();
  EXPECT_FALSE(AssertModeHardware(&scratch, TRUE));
  EXPECT_TRUE(strstr(GdiLastDebugMessage(), "could not be kept")) << GdiLastDebugMessage();
  EXPECT_EQ(RmRequests().size(), mark) << "nothing asked of the core";
  EXPECT_EQ(std::count(Log().codes.begin(), Log().codes.end(), (DWORD)IOCTL_VIDEO_SET_CURRENT_MODE), 0);
  GraphBegin(&scratch);
  EXPECT_EQ(RmRequests().size() - mark, 1u);
  EXPECT_EQ(RmRequests().back(), (ULONG)RM_FREE);
  EXPECT_EQ(RmCoreContextCount(), before);
  EXPECT_FALSE(KvxFindContext(0x7000 + held, &context));
}

// The booted driver leaves the display with every context free refused and the pool refusing
// the list's first allocation: the next return fails before it asks the core for anything, and
// the one after sends every refused free again before its first context request and builds the
// graph anew, the core holding the contexts of one graph as before.
TEST_F(ObjectGraphTest, AListThePoolRefusedFailsOneReturnAndTheNextSendsEveryFreeAgain) {
  Boot(kPlain16);
  const ULONG contexts = RmCoreContextCount();
  Clear();
  Log().failing = {RM_FREE};
  GdiFailAllocations(0, 1);
  ASSERT_TRUE(Leave());
  GdiFailAllocations(0, 0);
  Log().failing.clear();
  // The return frees every context the build made, one request each, and each is refused.
  const long refused = std::count(Log().codes.begin(), Log().codes.end(), (DWORD)RM_FREE);
  EXPECT_EQ(refused, (long)kPlain16.contextRequests);
  EXPECT_EQ(RmCoreContextCount(), contexts) << "the core still holds every context";

  size_t mark = RmRequests().size();
  Clear();
  EXPECT_FALSE(SetMode());
  EXPECT_EQ(RmRequests().size(), mark) << "nothing asked of the core";
  EXPECT_EQ(std::count(Log().codes.begin(), Log().codes.end(), (DWORD)IOCTL_VIDEO_SET_CURRENT_MODE), 0);

  ASSERT_TRUE(SetMode());
  const std::vector<ULONG> requests = RmRequests();
  auto firstContext = std::find(requests.begin() + (long)mark, requests.end(), (ULONG)RM_ALLOC_CONTEXT_DMA);
  EXPECT_EQ(std::count(requests.begin() + (long)mark, firstContext, (ULONG)RM_FREE), refused);
  EXPECT_EQ(RmCoreContextCount(), contexts);
  EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
  Shutdown();
}

TEST_F(ObjectGraphTest, IsBusyLooksAtTheFifoTheFreeCountAndTheEngine) {
  Boot(kPlain16);
  DisplayPdev *pdev = Pdev();
  struct Case {
    const char *name;
    bool fifoOpen;
    std::vector<USHORT> freeCounts;
    ULONG engineBusyReads;
    BOOL busy;
  } cases[] = {
      {"no FIFO is idle whatever the chip says", false, {0}, 5, FALSE},
      {"a free count below 124 is busy", true, {123}, 0, TRUE},
      {"a free count of 124 and an idle engine", true, {124}, 0, FALSE},
      {"the engine's busy bits", true, {124}, 1, TRUE},
  };
  for (BOOL (*isBusy)(DisplayPdev *) : {IsBusyB, IsBusyC}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      void *fifo = pdev->fifo;
      if (!c.fifoOpen) {
        pdev->fifo = nullptr;
      }
      KvxScriptFreeCounts(c.freeCounts.data(), (ULONG)c.freeCounts.size());
      KvxSetEngineBusyReads(c.engineBusyReads);
      EXPECT_EQ(isBusy(pdev), c.busy);
      pdev->fifo = fifo;
      KvxScriptFreeCounts(nullptr, 0);
      KvxSetEngineBusyReads(0);
    }
  }
  // The wait repeats the test until the engine is done.
  KvxSetEngineBusyReads(3);
  WaitIdleB(pdev);
  EXPECT_FALSE(IsBusyB(pdev));
  Shutdown();
}

TEST_F(ObjectGraphTest, RegainFifoWaitsForTheIdleNotificationAndRereadsTheFreeCount) {
  Boot(kPlain16);
  DisplayPdev *pdev = Pdev();
  const USHORT low[3] = {8, 60, 124};
  KvxScriptFreeCounts(low, 3);
  KvxSetEngineBusyReads(2);
  KvxTraceClear();
  pdev->fifoFree = 0;
  uint16_t *status = (uint16_t *)&pdev->ddIdleNotifier.bytes[14];
  *status = 0x1234;
  RegainFifoB(pdev);
  EXPECT_EQ(MethodWrites(2, 0x104), std::vector<ULONG>{0});
  EXPECT_EQ(MethodWrites(2, 0x3FC), std::vector<ULONG>{0});
  EXPECT_EQ(*status, 0u) << "the chip's notification ended the wait";
  EXPECT_EQ(pdev->fifoFree, KvxCurrentConfig()->fifoFree);
  EXPECT_EQ(KvxCreditErrors(), 0u);
  EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);

  // Variant C resets the raster operation and the destination surface instead.
  KvxTraceClear();
  pdev->destOffset = 0x1000;
  RegainFifoC(pdev);
  EXPECT_EQ(MethodWrites(4, 0x300), std::vector<ULONG>{0xCC});
  EXPECT_EQ(MethodWrites(7, 0x30C), std::vector<ULONG>{0});
  EXPECT_EQ(MethodWrites(7, 0x308), std::vector<ULONG>{pdev->screenPitch});
  EXPECT_EQ(pdev->subch7Object, 0xA00F2u);
  EXPECT_EQ(KvxCreditErrors(), 0u);
  Shutdown();
}

// Notifier waits that the chip never ends: the graph's wait for the palette load (a staging
// notifier still outstanding from a transfer that never finished) and the hand-over from the
// OpenGL client each end at their time-out on the virtual clock, report the engine hung, and the
// next mode set builds the whole graph again.
TEST_F(ObjectGraphTest, NotifierWaitsThatNeverEndStopAtTheirTimeOut) {
  GraphSnapshot want = Reference(kPlain16, 640 * 2);
  Boot(kPlain16);
  DisplayPdev *pdev = Pdev();
  enum Wait { kGraph, kRegain };
  for (Wait wait : {kGraph, kRegain}) {
    SCOPED_TRACE(wait == kGraph ? "the graph's palette wait" : "the hand-over from the client");
    ULONG hangs = pdev->engineHangs;
    KvxDropNotifies(true);
    LONGLONG start = NtClockNow();
    if (wait == kGraph) {
      ASSERT_TRUE(Leave());
      *(uint16_t *)&pdev->ddStagingNotifier.bytes[14] = 0x00FF;
      EXPECT_FALSE(SetMode()) << "the mode set fails through the build's error path";
      EXPECT_EQ(KvxObjectCount(), 0u);
      EXPECT_EQ(RmCoreContextCount(), 0u);
    } else {
      RegainFifoB(pdev);
      EXPECT_EQ(*(uint16_t *)&pdev->ddIdleNotifier.bytes[14], 0u) << "not left outstanding";
    }
    ExpectEndedAtTheTimeOut(start, pdev, hangs);
    KvxDropNotifies(false);
    if (wait == kRegain) {
      ASSERT_TRUE(Leave());
    }
    ASSERT_TRUE(SetMode());
    EXPECT_EQ(pdev->engineHangs, hangs + 1) << "the chip notifies again";
    EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
    ExpectSameGraph(Snapshot(), want);
  }
  Shutdown();
}

TEST_F(ObjectGraphTest, ScanLineAndVerticalBlankFollowTheBeam) {
  Boot(kPlain16);
  DisplayPdev *pdev = Pdev();
  volatile UCHAR *seq = (volatile UCHAR *)pdev->seqRegs;
  struct Case {
    const char *name;
    BYTE saved;
    ULONG line, linesPerPoll;
    uint32_t expected;
    BYTE after;           // sequencer 5 afterwards
  } cases[] = {
      {"a line mid-screen", 0x00, 300, 0, 300, 0x99},
      {"the lock left open when it was", 0x01, 300, 0, 300, 0x57},
      {"line 0 is read once more", 0x00, 0, 7, 7, 0x99},
      {"line 0 twice is line 0", 0x00, 0, 0, 0, 0x99},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WRITE_REGISTER_UCHAR(seq + 0x3C4, 5);
    WRITE_REGISTER_UCHAR(seq + 0x3C5, c.saved);
    KvxSetScanClock(c.line, c.linesPerPoll);
    EXPECT_EQ(GetScanLineB(pdev), c.expected);
    EXPECT_EQ(KvxSequencerRegister(5), c.after);
  }
  KvxSetScanClock(100, 16);
  EXPECT_FALSE(InVBlankB(pdev));
  EXPECT_TRUE(NotInVBlankB(pdev));
  WaitVBlankStartB(pdev);
  EXPECT_TRUE(InVBlankB(pdev));
  EXPECT_GE(KvxScanLine(), 480u);
  WaitVBlankEndB(pdev);
  EXPECT_TRUE(NotInVBlankB(pdev));
  EXPECT_LT(KvxScanLine(), 480u);
  Shutdown();
}

}  // namespace
