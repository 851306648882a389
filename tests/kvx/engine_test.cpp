// The engine's FIFO decoding on its own: what each misuse reports, the credit checker, notifiers
// against their DMA limits, the control registers' busy reads and the method trace.
#include <array>

#include "../nt/kernel_fixture.h"
#include "graph_writer.h"
#include "../engine_errors.h"

namespace {

// Drives the engine's FIFO with raw register writes and checks what it reports, counts and stores.
// SetUp opens a channel and maps the FIFO and control registers. Free reads the free count, which
// grants credit, and Put spends four bytes of it, so a test calls Free before its Puts unless it
// wants a credit error. FifoWriter builds the objects some tests start from, and loops over cases
// that need a fresh engine reset it and reopen the channel first.
class EngineTest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    KvxOpenChannel();
    // Eight subchannels share the window, 0x2000 bytes each. The pointer is mapped once per test
    // and stays in use across the KvxReset calls inside the case loops.
    fifo_ = (volatile BYTE *)KvxMapPhysical(KvxCurrentConfig()->registerBase + KVX_REG_FIFO, 8 * 0x2000);
    control_ = (volatile BYTE *)KvxMapPhysical(KvxCurrentConfig()->registerBase + KVX_REG_FIFO_CONTROL, 0x2000);
  }
  // The count is in bytes: a reading of 124 covers 31 ULONG writes.
  USHORT Free() { return READ_REGISTER_USHORT((PUSHORT)(fifo_ + 0x10)); }
  // The address carries the target: Put(3, 0x300, v) writes at 3 * 0x2000 + 0x300 = 0x6300.
  // Nothing here waits for room.
  void Put(ULONG subchannel, ULONG method, ULONG value) {
    WRITE_REGISTER_ULONG((PULONG)(fifo_ + subchannel * 0x2000 + method), value);
  }
  volatile BYTE *fifo_ = nullptr;
  volatile BYTE *control_ = nullptr;
};

struct Misuse {
  const char *name;
  // An empty list selects the 16-bit write in the loop, because Put can express 32-bit writes
  // only.
  std::vector<std::array<ULONG, 3>> writes;   // subchannel, method (0: bind), value
  const char *report;
};

// In the rows that list writes, the last write is the faulty one. Class numbers such as 0x0E can
// be bound without being created, and a bound class object takes 0x300 as create and 0x304 as
// destroy, with the handle as value. That is why 0x308 on it is refused and why 0x0E counts as a
// handle in use.
TEST_F(EngineTest, MisusesAreReportedAndLeaveTheObjectsAsTheyWere) {
  const Misuse cases[] = {
      {"bind of an unknown handle", {{2, 0, 0x12345}}, "bind of unknown handle 0x12345"},
      {"destroy of an unknown handle", {{1, 0, 0x0E}, {1, 0x304, 0x12345}}, "destroy of handle 0x12345"},
      {"destroy through another class", {{1, 0, 0x0A}, {1, 0x304, 0xB0000}}, "destroy of handle 0xB0000"},
      {"create of a handle in use", {{1, 0, 0x0A}, {1, 0x300, 0xB0000}}, "handle is in use"},
      {"create of a class number", {{1, 0, 0x0A}, {1, 0x300, 0x0E}}, "handle is in use"},
      {"other method of a class object", {{1, 0, 0x0E}, {1, 0x308, 1}}, "method 0x308 of class object 0xE"},
      {"method with nothing bound", {{3, 0x300, 1}}, "nothing bound"},
      {"connection to a non-connector", {{1, 0, 0xA0010}, {1, 0x200, 0xA0010}}, "no connector"},
      {"narrow method write", {}, "FIFO write of 2 bytes"},
  };
  for (const Misuse &c : cases) {
    SCOPED_TRACE(c.name);
    KvxReset(nullptr);
    KvxOpenChannel();
    FifoWriter writer;
    // 0xB0000 is of class 0x0E, so the row that destroys it through class 0x0A fails on the class,
    // not on a missing handle.
    writer.Create(0x0E, {0xB0000});
    writer.Create(0x13, {0xA0010});
    ULONG objects = KvxObjectCount();
    TakeReports();
    // The longest row needs two writes, 8 bytes. Reading the count first keeps credit errors out
    // of the result.
    Free();
    for (const auto &write : c.writes) {
      Put(write[0], write[1], write[2]);
    }
    if (c.writes.empty()) {
      WRITE_REGISTER_USHORT((PUSHORT)(fifo_ + 0x2000 + 0x300), 1);
    }
    std::vector<std::string> reports = TakeReports();
    EXPECT_TRUE(AnyContains(reports, c.report)) << (reports.empty() ? "no report" : reports[0]);
    ASSERT_EQ(KvxErrorCount(), 1u);
    EXPECT_NE(EngineError(0).find(c.report), std::string::npos);
    EXPECT_EQ(KvxObjectCount(), objects);
    EXPECT_EQ(KvxCreditErrors(), 0u);
  }
}

// What 0x300 means depends on the binding: on class 0x1E it creates 0xA0003, on 0xA0003 it is an
// ordinary method. The destroy goes through subchannel 4 so that subchannel 3 still has the object
// bound when it disappears.
TEST_F(EngineTest, CreateBindDestroyAndTheTraceFollowTheWrites) {
  Free();
  Put(3, 0, 0x1E);
  Put(3, 0x300, 0xA0003);
  Put(3, 0, 0xA0003);
  Put(3, 0x300, 0x10000);
  ULONG cls = 0;
  ASSERT_TRUE(KvxObjectClass(0xA0003, &cls));
  EXPECT_EQ(cls, 0x1Eu);
  EXPECT_EQ(KvxBinding(3), 0xA0003u);
  Put(4, 0, 0x1E);
  Put(4, 0x304, 0xA0003);
  EXPECT_FALSE(KvxObjectClass(0xA0003, &cls));
  EXPECT_EQ(KvxBinding(3), 0u) << "a destroyed object leaves its subchannel";
  // A bind is traced with the object it has just bound, so the first entry already shows 0x1E. The
  // destroy is traced under the class object it was sent to, with the destroyed handle as value.
  const KvxTraceEntry expected[] = {{3, 0x1E, 0, 0x1E},      {3, 0x1E, 0x300, 0xA0003}, {3, 0xA0003, 0, 0xA0003},
                                    {3, 0xA0003, 0x300, 0x10000}, {4, 0x1E, 0, 0x1E},    {4, 0x1E, 0x304, 0xA0003}};
  ASSERT_EQ(KvxTraceCount(), 6u);
  for (ULONG i = 0; i < 6; i++) {
    KvxTraceEntry entry;
    KvxTraceAt(i, &entry);
    EXPECT_EQ(entry.subchannel, expected[i].subchannel) << i;
    EXPECT_EQ(entry.object, expected[i].object) << i;
    EXPECT_EQ(entry.method, expected[i].method) << i;
    EXPECT_EQ(entry.value, expected[i].value) << i;
  }
}

TEST_F(EngineTest, WritingPastTheLastFreeCountIsACreditError) {
  const USHORT script[] = {8, 0, 12};
  KvxScriptFreeCounts(script, 3);
  struct Step {
    bool read;
    ULONG writes;
    // A running total since the start of the test, not the errors of one step.
    ULONG errorsAfter;
  };
  // 8 bytes allowed: two writes pass, the third fails; a read of 0 allows nothing; 12 allow three.
  const Step steps[] = {{true, 2, 0}, {false, 1, 1}, {true, 1, 2}, {true, 3, 2}, {false, 1, 3}};
  for (const Step &step : steps) {
    if (step.read) {
      Free();
    }
    for (ULONG i = 0; i < step.writes; i++) {
      // Binding a class object again is valid, so credit is the one thing that can fail here.
      Put(1, 0, 0x0E);
    }
    EXPECT_EQ(KvxCreditErrors(), step.errorsAfter);
  }
  EXPECT_EQ(Free(), 124u) << "the configured count after the script";
  EXPECT_EQ(TakeReports().size(), 3u);
}

TEST_F(EngineTest, WritesWithNoChannelOpenAreErrors) {
  KvxCloseChannel();
  EXPECT_EQ(KvxChannelUsers(), 0u);
  Free();
  Put(0, 0, 0x0E);
  EXPECT_TRUE(AnyContains(TakeReports(), "no channel open"));
  EXPECT_EQ(KvxBinding(0), 0u);
}

TEST_F(EngineTest, NotifierIsWrittenByTheNextOperationWithinItsContext) {
  alignas(16) static BYTE notifiers[32];
  struct Case {
    const char *name;
    // The limit is the offset of the last usable byte: 15 covers the 16-byte record, 7 only its
    // first half.
    ULONG contextClass, limit;
    bool written;
    const char *report;
  };
  const Case cases[] = {
      {"notifier context", KVX_DMA_NOTIFIER, 15, true, nullptr},
      {"limit short of the record", KVX_DMA_NOTIFIER, 7, false, "past the limit"},
      {"not a notifier context", KVX_DMA_FROM_MEMORY, 15, false, "is of class 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KvxReset(nullptr);
    KvxOpenChannel();
    // Completion writes zeros, so the bytes start at 0xFF. The array is static and would otherwise
    // keep the previous case's result.
    memset(notifiers, 0xFF, sizeof(notifiers));
    ASSERT_TRUE(KvxCreateContext(0x1025, c.contextClass, (ULONG_PTR)notifiers, c.limit));
    FifoWriter writer;
    writer.Create(0x4B, {0xA0008}, 2);
    writer.Set(2, 0xA0008, {{0x100, 0x1025}, {0x300, 1}});
    // 0x104 asks for a notification without causing one; the write to 0x3FC below completes the
    // operation and triggers it.
    writer.Set(2, 0xA0008, {{0x104, 0}});
    EXPECT_EQ(notifiers[14], 0xFF) << "nothing before the operation completes";
    writer.Set(2, 0xA0008, {{0x3FC, 0}});
    EXPECT_EQ(notifiers[14] == 0 && notifiers[15] == 0, c.written);
    EXPECT_EQ(notifiers[16], 0xFF) << "nothing past the record";
    std::vector<std::string> reports = TakeReports();
    EXPECT_EQ(c.report ? AnyContains(reports, c.report) : reports.empty(), true);
  }
}

TEST_F(EngineTest, MemoryToMemoryCopiesLinesThenNotifies) {
  alignas(16) static BYTE source[256], destination[16 + 128];
  struct Case {
    const char *name;
    ULONG lines, format;
    const char *report;
  };
  // Three lines end at offset 4 + 2 * 24 + 9 = 61 of the destination context, inside its limit of
  // 95. Five would reach 4 + 4 * 24 + 9 = 109. The source is no obstacle, since 5 + 4 * 40 + 9 =
  // 174 is below its limit of 255.
  const Case cases[] = {
      {"three lines", 3, 0x101, nullptr},
      {"a line past the destination's limit: no line moves", 5, 0x101, "past the limit"},
      {"a zero destination step", 3, 0x001, "unknown format"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KvxReset(nullptr);
    KvxOpenChannel();
    for (int i = 0; i < 256; i++) source[i] = (BYTE)i;
    memset(destination, 0xEE, sizeof destination);
    destination[15] = 0xFF;
    ASSERT_TRUE(KvxCreateContext(0x1019, KVX_DMA_FROM_MEMORY, (ULONG_PTR)source, sizeof source - 1));
    ASSERT_TRUE(KvxCreateContext(0x1020, KVX_DMA_NOTIFIER, (ULONG_PTR)(destination + 16), 95));
    ASSERT_TRUE(KvxCreateContext(0x1021, KVX_DMA_NOTIFIER, (ULONG_PTR)destination, 15));
    FifoWriter writer;
    writer.Create(0x39, {0x3400000A});
    // On this object 0x300 and 0x304 take the source and destination context handles, unlike on a
    // class object.
    writer.Set(7, 0x3400000A, {{0x100, 0x1021}, {0x300, 0x1019}, {0x304, 0x1020}});
    // Lines of 10 bytes, 40 apart in the source and 24 apart in the destination.
    writer.Set(7, 0x3400000A, {{0x30C, 5}, {0x310, 4}, {0x314, 40}, {0x318, 24}, {0x31C, 10}, {0x320, c.lines},
                               {0x324, c.format}, {0x328, 0}});
    for (ULONG line = 0; line < 3; line++) {
      for (ULONG i = 0; i < 10; i++) {
        BYTE want = c.report ? 0xEE : (BYTE)(5 + 40 * line + i);
        EXPECT_EQ(destination[16 + 4 + 24 * line + i], want) << line << ", " << i;
      }
      EXPECT_EQ(destination[16 + 4 + 24 * line + 10], 0xEE) << "nothing past the line";
    }
    // Checked for refused copies too: the notifier is completed even when no line moved.
    EXPECT_EQ(destination[15], 0) << "the notifier is written after the copy";
    std::vector<std::string> reports = TakeReports();
    EXPECT_EQ(c.report ? AnyContains(reports, c.report) : reports.empty(), true);
  }
}

TEST_F(EngineTest, ContextsAreUniqueAndOfKnownClasses) {
  EXPECT_TRUE(KvxCreateContext(0x1022, KVX_DMA_VIDEO_MEMORY, 0x1000, 0xFFF));
  EXPECT_FALSE(KvxCreateContext(0x1022, KVX_DMA_NOTIFIER, 0x2000, 15)) << "handle in use";
  EXPECT_FALSE(KvxCreateContext(0x1023, 7, 0x2000, 15)) << "unknown class";
  KvxDmaContext context;
  ASSERT_TRUE(KvxFindContext(0x1022, &context));
  EXPECT_EQ(context.contextClass, (ULONG)KVX_DMA_VIDEO_MEMORY);
  // Still the first create's limit, so the refused second create did not overwrite it.
  EXPECT_EQ(context.limit, 0xFFFu);
  EXPECT_TRUE(KvxDestroyContext(0x1022));
  EXPECT_FALSE(KvxDestroyContext(0x1022));
  EXPECT_EQ(KvxContextCount(), 0u);
}

TEST_F(EngineTest, ControlRegistersReadBusyForTheScriptedReadsThenIdle) {
  const ULONG offsets[] = {KVX_FIFO_STATUS, KVX_FIFO_SWITCH1, KVX_PUSHER_IDLE, KVX_PUSHER_RUNNING, KVX_FIFO_SWITCH3};
  // Busy does not simply mean nonzero: KVX_FIFO_SWITCH1 reads 0 while busy and 1 when idle, and
  // KVX_PUSHER_RUNNING the other way round.
  const ULONG busy[] = {0x10111, 0, 0, 1, 0};
  const ULONG idle[] = {0, 1, 0x10, 0, 1};
  // The registers share this count: the first pass uses up the five busy reads, one per register,
  // and the second finds them idle.
  KvxSetFifoBusyReads(5);
  for (int pass = 0; pass < 2; pass++) {
    for (int i = 0; i < 5; i++) {
      EXPECT_EQ(READ_REGISTER_ULONG((PULONG)(control_ + offsets[i])), pass == 0 ? busy[i] : idle[i]) << i;
    }
  }
}

}  // namespace
