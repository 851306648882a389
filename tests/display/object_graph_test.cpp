// The chip objects the display driver leaves after a mode set, compared whole with the graph the
// test-side FIFO writer builds on a fresh simulator: objects and their classes, every method
// value, the subchannel bindings and the DMA contexts. Then a build refused at each context
// request, repeated mode sets, scripted low free counts and the engine waits and hooks.
#include <map>
#include <tuple>

#include "../kvx/graph_writer.h"
#include "display_fixture.h"
#include "kvx/engine.h"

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
      if (KvxObjectMethod(info.handle, m, &value)) {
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

const GraphCase kCases[] = {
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
  GraphSnapshot Reference(const GraphCase &c, ULONG pitch) {
    KvxConfig config;
    KvxDefaultConfig(&config);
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
    m.regionSize = (ULONG)bytes;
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

  // The simulated board boots a KVX, whose modes are variant B. Variant C's graph is built by the
  // driver's own procedure on the PDEV's reopened channel, as its mode set would.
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
  for (const GraphCase &c : kCases) {
    SCOPED_TRACE(c.name);
    GraphSnapshot want = Reference(c, 640 * c.bpp / 8);
    Boot(c);
    if (!c.staging) {
      ReturnWithoutStaging();
    }
    EXPECT_EQ(Pdev()->screenPitch, 640 * c.bpp / 8);
    EXPECT_EQ(KvxErrorCount(), 0u) << (KvxErrorCount() ? KvxErrorAt(0) : "");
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
    EXPECT_EQ(KvxErrorCount(), 0u) << (KvxErrorCount() ? KvxErrorAt(0) : "");
    ExpectSameGraph(Snapshot(), want);
    Shutdown();
    EXPECT_EQ(RmCoreContextCount(), 0u);
  }
}

TEST_F(ObjectGraphTest, ARefusedContextRequestLeavesNothingBehind) {
  for (const GraphCase &c : kCases) {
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
      EXPECT_EQ(KvxErrorCount(), 0u) << (KvxErrorCount() ? KvxErrorAt(0) : "");
      ExpectSameGraph(Snapshot(), want);
    }
    // One request more than the build sends: nothing is refused.
    EXPECT_TRUE(Return((int)c.contextRequests));
    Shutdown();
  }
}

TEST_F(ObjectGraphTest, LowFreeCountsKeepEveryRunWithinItsCredit) {
  for (const GraphCase &c : kCases) {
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
    EXPECT_EQ(KvxErrorCount(), 0u) << (KvxErrorCount() ? KvxErrorAt(0) : "");
    ExpectSameGraph(Snapshot(), want);
    Shutdown();
  }
}

}  // namespace
