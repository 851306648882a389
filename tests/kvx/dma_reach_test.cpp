// What the engine may touch through a client's DMA contexts, with push buffers run on the client's
// own channel: no path writes through a from-memory (class 2) context over system memory, and
// every span is checked whole, in 64 bits, before a byte moves or a buffer is made. A refusal is
// the channel's error alone: its error notifier written, the channel stopped, the memory around
// untouched, and the engine goes on.
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "../heap_bytes.h"
#include "../nt/kernel_fixture.h"
#include "graph_writer.h"
#include "pusher_start.h"

namespace {

enum : ULONG {
  kPush = 0x100, kError = 0x101, kNotify = 0x102, kSource = 0x103, kTarget = 0x104, kDest = 0x105, kBig = 0x106,
  kChannel = 0x134, kKey = 0x5EC12E7,
};
// The client's memory: its push buffer, error notifier and notifier, then a source area (a white
// texel at kTexelAt, a byte pattern elsewhere).
const ULONG kPushAt = 0, kPushBytes = 0x1000, kErrorAt = 0x1000, kNotifyAt = 0x1010, kSourceAt = 0x2000,
            kSourceBytes = 0x2000, kTexelAt = 0x100, kMemoryBytes = 0x4000, kTargetBytes = 0x1000;

BYTE Pattern(ULONG i) { return (BYTE)(i * 7 + 3); }

// Push-buffer words, run by run.
struct PushWords {
  // A new object of a class, bound in the subchannel.
  PushWords &Object(ULONG subchannel, ULONG objectClass, ULONG handle) {
    return Run(subchannel, 0, {objectClass}).Run(subchannel, 0x300, {handle}).Run(subchannel, 0, {handle});
  }
  PushWords &Run(ULONG subchannel, ULONG method, std::initializer_list<ULONG> values) {
    words.push_back(PushRun((ULONG)values.size(), subchannel, method));
    words.insert(words.end(), values);
    return *this;
  }
  // A surface of x-8-8-8 pixels: variant C's (0x58, 0x59) names its context at 0x184, the
  // connected ones (0x3E) at 0x304.
  PushWords &Surface(ULONG objectClass, ULONG handle, ULONG context, ULONG pitch = 64, ULONG offset = 0) {
    Object(1, objectClass, handle).Run(1, objectClass == 0x3E ? 0x304 : 0x184, {context});
    return Run(1, 0x300, {1}).Run(1, 0x308, {pitch, offset});
  }
  // A triangle object drawing into colour surface 0x500C (through connector 0x500B) with a white
  // texel, its control word given, then a triangle of three vertex packets at depth 0.5.
  PushWords &Triangle(ULONG control) {
    Run(2, 0x300, {kSource, kTexelAt, 0, 0, 0, control, 0x800});
    const float corners[3][2] = {{0, 0}, {8, 0}, {0, 8}};
    const ULONG controls[3] = {0, 1, 0x102};
    for (ULONG k = 0; k < 3; k++) {
      ULONG packet[8] = {controls[k], 0xFFFFFFFF, Bits(corners[k][0]), Bits(corners[k][1]), Bits(0.5f), Bits(1.0f), 0, 0};
      words.push_back(PushRun(8, 2, 0x1000 + 0x20 * k));
      words.insert(words.end(), packet, packet + 8);
    }
    return *this;
  }
  static ULONG Bits(float f) {
    ULONG u;
    memcpy(&u, &f, sizeof u);
    return u;
  }
  std::vector<ULONG> words;
};

// A triangle object and its colour surface over the target.
void TriangleGraph(PushWords &w) {
  w.Object(1, 0x0E, 0x500B).Surface(0x3E, 0x500C, kTarget).Run(1, 0x204, {0x500B});
  w.Object(2, 0x48, 0x500D).Run(2, 0x200, {0x500B});
}

class ReachTest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    registers_ = PusherRegisters();
    memory_ = (BYTE *)MapLowMemory(kMemoryBytes);
    ASSERT_NE(memory_, MAP_FAILED);
    for (ULONG i = 0; i < kSourceBytes; i++) {
      memory_[kSourceAt + i] = Pattern(i);
    }
    memory_[kSourceAt + kTexelAt] = memory_[kSourceAt + kTexelAt + 1] = 0xFF;
    ASSERT_TRUE(KvxCreateContext(kPush, KVX_DMA_FROM_MEMORY, (ULONG_PTR)memory_ + kPushAt, kPushBytes - 1));
    ASSERT_TRUE(KvxCreateContext(kError, KVX_DMA_NOTIFIER, (ULONG_PTR)memory_ + kErrorAt, 15));
    ASSERT_TRUE(KvxCreateContext(kNotify, KVX_DMA_NOTIFIER, (ULONG_PTR)memory_ + kNotifyAt, 15));
    ASSERT_TRUE(KvxCreateContext(kSource, KVX_DMA_FROM_MEMORY, (ULONG_PTR)memory_ + kSourceAt, kSourceBytes - 1));
  }
  void TearDown() override {
    munmap(memory_, kMemoryBytes);
    KernelTest::TearDown();
  }

  // The words run on a fresh channel of the client's, whose error notifier is the context given.
  void Run(const PushWords &w, ULONG errorContext = kError) {
    KvxDestroyDmaChannel(kChannel);
    ASSERT_TRUE(KvxCreateDmaChannel(kChannel, kPush, errorContext, kKey));
    memset(memory_ + kErrorAt, 0, 16);
    ASSERT_LE(w.words.size() * 4, kPushBytes);
    memcpy(memory_ + kPushAt, w.words.data(), w.words.size() * 4);
    PusherStart(registers_, kPush, kChannel, kKey, 0, (ULONG)w.words.size() * 4);
  }
  BYTE ErrorStatus() const { return memory_[kErrorAt + 14]; }

  volatile BYTE *registers_ = nullptr;
  BYTE *memory_ = nullptr;
};

// Every path that writes memory, aimed at a class-2 context over read-only system memory (a write
// would fault) and over video memory, where the class names no direction and the client driver's
// frame-buffer contexts draw. Notifiers take class 3 contexts alone, wherever they lie.
TEST_F(ReachTest, NoPathWritesAFromMemoryContextInSystemMemory) {
  struct WritePath {
    const char *what;
    void (*push)(PushWords &);
    bool notifier;       // a notifier record: refused in video memory too
    bool errorNotifier;  // the channel's error notifier is the target; the run fails on purpose
    const char *report;  // what the refusal in system memory says
  } paths[] = {
      {"memory-to-memory destination",
       [](PushWords &w) {
         w.Object(2, 0x39, 0x5001).Run(2, 0x100, {kNotify}).Run(2, 0x300, {kSource, kTarget});
         w.Run(2, 0x30C, {0, 0, 64, 64, 64, 1, 0x101, 0});
       },
       false, false, "read-only"},
      {"rectangle",
       [](PushWords &w) {
         w.Surface(0x58, 0x5002, kTarget).Object(2, 0x1E, 0x5003).Run(2, 0x194, {0x5002});
         w.Run(2, 0x304, {0xFF123456}).Run(2, 0x400, {0, 4 << 16 | 4});
       },
       false, false, "read-only"},
      {"blit",
       [](PushWords &w) {
         w.Surface(0x59, 0x5004, kSource).Surface(0x58, 0x5002, kTarget);
         w.Object(2, 0x1F, 0x5005).Run(2, 0x198, {0x5004, 0x5002}).Run(2, 0x300, {0, 0, 4 << 16 | 4});
       },
       false, false, "read-only"},
      {"image from CPU",
       [](PushWords &w) {
         w.Surface(0x58, 0x5002, kTarget).Object(2, 0x21, 0x5006).Run(2, 0x198, {0x5002});
         w.Run(2, 0x304, {0, 1 << 16 | 2, 1 << 16 | 2}).Run(2, 0x400, {0xFF00FF00, 0xFF0000FF});
       },
       false, false, "read-only"},
      {"two-colour expansion",
       [](PushWords &w) {
         w.Surface(0x58, 0x5002, kTarget).Object(2, 0x4B, 0x5007).Run(2, 0x190, {0x5002});
         w.Run(2, 0x13E4, {0, 0x7FFF7FFF, 0xFF00FF00, 0xFFFF0000, 1 << 16 | 32, 1 << 16 | 32, 0});
         w.Run(2, 0x1400, {0xF0F0F0F0});
       },
       false, false, "read-only"},
      {"scaled image from memory",
       [](PushWords &w) {
         w.Object(1, 0x0E, 0x5008).Surface(0x3E, 0x5009, kTarget).Run(1, 0x204, {0x5008});
         w.Object(2, 0x37, 0x500A).Run(2, 0x200, {0x5008});
         w.Run(2, 0x300, {1, kSource, 0, 2 << 16 | 2, 0, 2 << 16 | 2, 1 << 20, 1 << 20});
         w.Run(2, 0x400, {2 << 16 | 2, 64, 0, 0});
       },
       false, false, "read-only"},
      {"triangle colour",
       [](PushWords &w) {
         TriangleGraph(w);
         w.Triangle(0x04080C00);   // colour always, depth never
       },
       false, false, "read-only"},
      {"triangle depth",
       [](PushWords &w) {
         TriangleGraph(w);
         w.Object(1, 0x46, 0x500F).Object(1, 0x45, 0x500E).Run(1, 0x200, {0x500F}).Run(1, 0x304, {kTarget, 64, 0x800});
         w.Run(2, 0x204, {0x500F});
         w.Triangle(0x00480C00);   // depth always, colour never
       },
       false, false, "read-only"},
      {"an object's notifier",
       [](PushWords &w) {
         w.Object(2, 0x1E, 0x5003).Run(2, 0x100, {kTarget}).Run(2, 0x104, {0}).Run(2, 0x3FC, {0});
       },
       true, false, "is of class 2"},
      {"the channel's error notifier", [](PushWords &w) { w.Run(0, 0x300, {}); }, true, true, "count of 0"},
  };

  BYTE *readOnly = (BYTE *)MapLowMemory(kTargetBytes);
  ASSERT_NE(readOnly, MAP_FAILED);
  memset(readOnly, 0xA5, kTargetBytes);
  ASSERT_EQ(mprotect(readOnly, kTargetBytes, PROT_READ), 0);
  BYTE *video = (BYTE *)KvxMapPhysical(KvxCurrentConfig()->frameBufferBase + 0x10000, kTargetBytes);
  ASSERT_NE(video, nullptr);
  const struct {
    const char *what;
    BYTE *memory;
    bool systemMemory;
  } targets[] = {{"in read-only system memory", readOnly, true}, {"in video memory", video, false}};

  for (const WritePath &path : paths) {
    for (const auto &target : targets) {
      SCOPED_TRACE(std::string(path.what) + ", class 2 " + target.what);
      KvxDestroyContext(kTarget);
      ASSERT_TRUE(KvxCreateContext(kTarget, KVX_DMA_FROM_MEMORY, (ULONG_PTR)target.memory, kTargetBytes - 1));
      if (!target.systemMemory) {
        memset(target.memory, 0xA5, kTargetBytes);
      }
      PushWords w;
      path.push(w);
      Run(w, path.errorNotifier ? kTarget : kError);
      const bool written = !target.systemMemory && !path.notifier;
      bool changed = false;
      for (ULONG i = 0; i < kTargetBytes; i++) {
        changed = changed || target.memory[i] != 0xA5;
      }
      EXPECT_EQ(changed, written);
      EXPECT_EQ(KvxDmaChannelStopped(kChannel), !written);
      if (!path.errorNotifier) {
        EXPECT_EQ(ErrorStatus(), written ? 0 : 1) << "the channel's error notifier";
      }
      std::vector<std::string> reports = TakeReports();
      if (written) {
        EXPECT_TRUE(reports.empty()) << reports[0];
      } else {
        EXPECT_TRUE(AnyContains(reports, path.report)) << (reports.empty() ? "no report" : reports[0]);
      }
    }
  }
  KvxDestroyContext(kTarget);
  KvxUnmapPhysical(video);
  munmap(readOnly, kTargetBytes);
}

// Spans at the points where 32-bit sums wrap and where client words size the engine's buffers:
// memory-to-memory copies and blits into a 32-byte destination at the end of the client's memory
// (offset 16 in it), whose next page is another's. A copy that leaves its contexts is refused whole
// before anything moves or any buffer is made; the engine goes on with the next copy.
TEST_F(ReachTest, SpansAreCheckedWholeIn64BitsBeforeAnythingMoves) {
  struct Span {
    const char *what;
    ULONG format, length, count, pitch;   // a memory-to-memory copy (format 0: none)
    ULONG blitSize, blitPitch;            // else a blit of x-8-8-8 pixels (size: height high, width low)
    bool written;
  } spans[] = {
      {"16 bytes: the copy fits", 0x101, 16, 1, 0, 0, 0, true},
      {"17 bytes: one past the destination", 0x101, 17, 1, 0, 0, 0, false},
      {"destination step 0x80 over 0x2000001 bytes: a span that wraps to 1 byte in 32 bits", 0x8001, 0x2000001, 1, 0,
       0, 0, false},
      {"a line of 0xFFFFFFFF bytes: the line buffer", 0x101, 0xFFFFFFFF, 1, 0, 0, 0, false},
      {"two lines, the second past the destination: not even the first moves", 0x101, 16, 2, 16, 0, 0, false},
      {"0xFFFFFFFF lines 64 KB apart: the last lies far past 4 GB", 0x101, 16, 0xFFFFFFFF, 0x10000, 0, 0, false},
      {"a blit of 4 x 1 pixels: it fits", 0, 0, 0, 0, 1 << 16 | 4, 64, true},
      {"a blit of 0xFFFF x 0xFFFF pixels: the copy buffer", 0, 0, 0, 0, 0xFFFFFFFF, 64, false},
      {"a blit whose second row lies 4 GB on, at the first in 32 bits", 0, 0, 0, 0, 2 << 16 | 4, 0xFFFFFFF0, false},
  };
  const ULONG kClientBytes = 0x2000, kNeighbourBytes = 0x1000, kDestAt = kClientBytes - 32, kBigBytes = 0x2100000;
  BYTE *client = (BYTE *)MapLowMemory(kClientBytes + kNeighbourBytes);
  BYTE *big = (BYTE *)MapLowMemory(kBigBytes);
  ASSERT_NE(client, MAP_FAILED);
  ASSERT_NE(big, MAP_FAILED);
  for (ULONG i = 0; i < 64; i++) {
    big[i] = Pattern(i + 1);
  }
  ASSERT_TRUE(KvxCreateContext(kDest, KVX_DMA_NOTIFIER, (ULONG_PTR)client + kDestAt, 31));
  ASSERT_TRUE(KvxCreateContext(kBig, KVX_DMA_FROM_MEMORY, (ULONG_PTR)big, kBigBytes - 1));

  for (const Span &s : spans) {
    SCOPED_TRACE(s.what);
    for (ULONG i = 0; i < kClientBytes + kNeighbourBytes; i++) {
      client[i] = (BYTE)(0xC0 ^ i);
    }
    std::vector<BYTE> want(client, client + kClientBytes + kNeighbourBytes);
    PushWords w;
    if (s.format) {
      w.Object(2, 0x39, 0x5001).Run(2, 0x100, {kNotify}).Run(2, 0x300, {kBig, kDest});
      w.Run(2, 0x30C, {0, 16, 0, s.pitch, s.length, s.count, s.format, 0});
    } else {
      w.Surface(0x59, 0x5004, kBig, 0).Surface(0x58, 0x5002, kDest, s.blitPitch, 16);
      w.Object(2, 0x1F, 0x5005).Run(2, 0x198, {0x5004, 0x5002}).Run(2, 0x300, {0, 0, s.blitSize});
    }
    Run(w);
    if (s.written) {
      for (ULONG i = 0; i < 16; i++) {
        // A blit stores x-8-8-8 pixels: their unused byte is cleared.
        want[kDestAt + 16 + i] = !s.format && i % 4 == 3 ? 0 : big[i];
      }
    }
    EXPECT_EQ(std::vector<BYTE>(client, client + kClientBytes + kNeighbourBytes), want)
        << "the destination holds what the copy moved and nothing around it changed";
    EXPECT_EQ(ErrorStatus(), s.written ? 0 : 1) << "the channel's error notifier";
    EXPECT_EQ(KvxDmaChannelStopped(kChannel), !s.written);
    std::vector<std::string> reports = TakeReports();
    EXPECT_EQ(s.written ? reports.empty() : AnyContains(reports, "past the limit"), true)
        << (reports.empty() ? "no report" : reports[0]);

    // The engine goes on: a fresh channel's copy lands.
    memset(client + kDestAt, 0, 32);
    PushWords next;
    next.Object(2, 0x39, 0x5001).Run(2, 0x100, {kNotify}).Run(2, 0x300, {kBig, kDest});
    next.Run(2, 0x30C, {0, 0, 0, 0, 32, 1, 0x101, 0});
    Run(next);
    EXPECT_EQ(memcmp(client + kDestAt, big, 32), 0);
    EXPECT_EQ(ErrorStatus(), 0);
    EXPECT_TRUE(TakeReports().empty());
  }
  KvxDestroyContext(kDest);
  KvxDestroyContext(kBig);
  munmap(big, kBigBytes);
  munmap(client, kClientBytes + kNeighbourBytes);
}

// The scaled image from memory reads 4 x 4 pixels of x-8-8-8 from an input context of four
// 64-byte rows into a 4 x 4 destination. Its input is checked whole before a pixel is written: an
// input that leaves its context in its last row, in the last pixel of that row, or above its start
// when read upward writes nothing (not the rows before the one that leaves), and the channel gets
// its error.
TEST_F(ReachTest, AScaledImageWhoseInputLeavesItsContextWritesNothing) {
  struct Case {
    const char *what;
    ULONG pitch, offset;
    LONG stepY;
    const char *report;   // null: the image is drawn
  } cases[] = {
      {"four rows down, inside", 64, 0, 1 << 20, nullptr},
      {"four rows up from the last, inside", 64, 192, -(1 << 20), nullptr},
      {"four rows down from the second: the last lies past the limit", 64, 64, 1 << 20, "past the limit"},
      {"the last pixel of the last row past the limit", 80, 4, 1 << 20, "past the limit"},
      {"four rows up from the third: the last lies before the start", 64, 128, -(1 << 20), "before the start"},
  };
  const ULONG kInputBytes = 256, kOutBytes = 0x1000, kOutPitch = 64;
  BYTE *out = (BYTE *)MapLowMemory(kOutBytes);
  ASSERT_NE(out, MAP_FAILED);
  ASSERT_TRUE(KvxCreateContext(kTarget, KVX_DMA_NOTIFIER, (ULONG_PTR)out, kOutBytes - 1));
  KvxDestroyContext(kSource);
  ASSERT_TRUE(KvxCreateContext(kSource, KVX_DMA_FROM_MEMORY, (ULONG_PTR)memory_ + kSourceAt, kInputBytes - 1));
  const BYTE *input = memory_ + kSourceAt;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    memset(out, 0xA5, kOutBytes);
    PushWords w;
    w.Object(1, 0x0E, 0x5008).Surface(0x3E, 0x5009, kTarget, kOutPitch).Run(1, 0x204, {0x5008});
    w.Object(2, 0x37, 0x500A).Run(2, 0x200, {0x5008});
    w.Run(2, 0x300, {1, kSource, 0, 4 << 16 | 4, 0, 4 << 16 | 4, 1 << 20, (ULONG)c.stepY});
    w.Run(2, 0x400, {4 << 16 | 4, c.pitch, c.offset, 0});
    Run(w);
    std::vector<BYTE> want(kOutBytes, 0xA5);
    if (!c.report) {
      for (ULONG y = 0; y < 4; y++) {
        const BYTE *row = input + c.offset + (c.stepY < 0 ? -(LONG)y : (LONG)y) * (LONG)c.pitch;
        for (ULONG x = 0; x < 4; x++) {
          // The surface keeps 24 bits: the pixel's top byte is cleared.
          memcpy(&want[y * kOutPitch + 4 * x], row + 4 * x, 3);
          want[y * kOutPitch + 4 * x + 3] = 0;
        }
      }
    }
    EXPECT_TRUE(std::vector<BYTE>(out, out + kOutBytes) == want) << "the destination, and nothing around it";
    EXPECT_EQ(ErrorStatus(), c.report ? 1 : 0) << "the channel's error notifier";
    EXPECT_EQ(KvxDmaChannelStopped(kChannel), c.report != nullptr);
    std::vector<std::string> reports = TakeReports();
    if (c.report) {
      EXPECT_TRUE(AnyContains(reports, c.report)) << (reports.empty() ? "no report" : reports[0]);
    } else {
      EXPECT_TRUE(reports.empty()) << reports[0];
    }
  }
  KvxDestroyContext(kTarget);
  munmap(out, kOutBytes);
}

// Copies longer than the engine's buffers, over themselves in video memory: a blit of more pixels
// than a band holds (2^20) moved three rows down and up, and a memory-to-memory line longer than
// the 64 KB line buffer moved three bytes on and back. Each comes out as the source stood before,
// as a copy of the whole source gives it.
TEST_F(ReachTest, OverlappingCopiesLongerThanTheBuffersComeOutAsIfReadWhole) {
  const ULONG kWidth = 1024, kRows = 1025, kPitch = 1024, kBytes = kPitch * (kRows + 8), kLine = 0x20000;
  BYTE *video = (BYTE *)KvxMapPhysical(KvxCurrentConfig()->frameBufferBase, kBytes);
  ASSERT_NE(video, nullptr);
  ASSERT_TRUE(KvxCreateContext(kTarget, KVX_DMA_VIDEO_MEMORY, (ULONG_PTR)video, kBytes - 1));
  const struct {
    const char *what;
    bool blit;
    ULONG from, to;   // rows for the blit, bytes for the line
  } cases[] = {{"a blit three rows down", true, 0, 3}, {"a blit three rows up", true, 4, 1},
               {"a line three bytes on", false, 0, 3}, {"a line three bytes back", false, 4, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    for (ULONG i = 0; i < kBytes; i++) {
      video[i] = (BYTE)(i % 251);
    }
    const std::vector<BYTE> before(video, video + kBytes);
    PushWords w;
    std::vector<BYTE> want = before;
    if (c.blit) {
      for (ULONG handle : {0x5004u, 0x5002u}) {
        w.Object(1, handle == 0x5004 ? 0x59 : 0x58, handle).Run(1, 0x184, {kTarget});
        w.Run(1, 0x300, {0x1010000}).Run(1, 0x308, {kPitch, 0});
      }
      w.Object(2, 0x1F, 0x5005).Run(2, 0x198, {0x5004, 0x5002});
      w.Run(2, 0x300, {c.from << 16, c.to << 16, kRows << 16 | kWidth});
      memcpy(want.data() + c.to * kPitch, before.data() + c.from * kPitch, kRows * kPitch);
    } else {
      w.Object(2, 0x39, 0x5001).Run(2, 0x100, {kNotify}).Run(2, 0x300, {kTarget, kTarget});
      w.Run(2, 0x30C, {c.from, c.to, 0, 0, kLine, 1, 0x101, 0});
      memcpy(want.data() + c.to, before.data() + c.from, kLine);
    }
    Run(w);
    EXPECT_EQ(ErrorStatus(), 0);
    EXPECT_TRUE(std::vector<BYTE>(video, video + kBytes) == want);
  }
  EXPECT_TRUE(TakeReports().empty());
  KvxDestroyContext(kTarget);
  KvxUnmapPhysical(video);
}

// A blit whose source faults is left where it faulted with nothing of its own behind: a client
// that repeats a 1024 x 1000 blit out of pages taken from under the chip, 1,000 times and each on a
// fresh channel, leaves the program's heap where its second blit left it. The records that every
// run adds to are full (errors, starts) or emptied each round (trace, write log) first, so that only
// what a blit leaves behind could grow it. The baseline follows the second run, not the first: the
// C library's per-thread cache of freed blocks, which its count of bytes in use includes, is left
// part-filled by the first run and filled by the second to where every later run leaves it (48
// bytes in the plain host build; none with the cache switched off, GLIBC_TUNABLES=
// glibc.malloc.tcache_count=0, nor under the sanitizers' allocator).
TEST_F(ReachTest, FaultingBlitsLeaveNothingBehind) {
  const ULONG kWidth = 1024, kHeight = 1000, kPitch = 4 * kWidth, kBytes = kPitch * kHeight, kRounds = 1000;
  void *gone = MapLowMemory(kBytes);
  ASSERT_NE(gone, MAP_FAILED);
  ASSERT_EQ(mprotect(gone, kBytes, PROT_NONE), 0);
  ASSERT_TRUE(KvxCreateContext(kBig, KVX_DMA_VIDEO_MEMORY, (ULONG_PTR)gone, kBytes - 1));
  PushWords stop, blit;
  stop.words.push_back(PushRun(0, 0, 0x300));   // a count of 0: an error, and no method runs
  blit.Surface(0x59, 0x5004, kBig, kPitch).Surface(0x58, 0x5002, kBig, kPitch);
  blit.Object(2, 0x1F, 0x5005).Run(2, 0x198, {0x5004, 0x5002}).Run(2, 0x300, {0, 0, kHeight << 16 | kWidth});
  for (int i = 0; i < std::max(KVX_ERRORS_KEPT, KVX_RUNS_KEPT); i++) {
    Run(stop);
  }
  TakeReports();
  size_t first = 0;
  for (ULONG round = 0; round < kRounds; round++) {
    KvxTraceClear();
    KvxLogClear();
    Run(blit);
    ASSERT_EQ(ErrorStatus(), 1) << round;
    ASSERT_TRUE(AnyContains(TakeReports(), "faulted")) << round;
    if (round == 1) {
      first = HeapBytes();
    }
  }
  const size_t last = HeapBytes();
  EXPECT_LE(last, first) << last - first << " bytes more";
  KvxDestroyContext(kBig);
  munmap(gone, kBytes);
}

}  // namespace
