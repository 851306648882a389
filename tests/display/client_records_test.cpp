// A client that sends for ever beside the display driver: the records the board keeps for tests
// (the chip's method trace, write log, pusher starts and errors, the core's call log) keep their
// last entries only, the process stays at its size, and the display goes on drawing.
#include "client_fixture.h"

#include "../heap_bytes.h"
#include "kvx/engine.h"

namespace {

const ULONG kObject = 0x10050;   // an object of class 0x0B, which only stores its methods
const ULONG kMethods = 1000;     // methods 0x400 on, in every push buffer
const ULONG kRounds = 8192;      // kMethods x kRounds: 8 M methods
const ULONG kMethodsAt = 0x40;   // where the push buffer of methods lies

TEST_F(ClientTest, RecordsKeepTheirLastEntriesWhileAClientSendsMillionsOfMethods) {
  BootAt(GdiDevmode(1024, 768, 16, 60));
  ClientChannel c = Channel(0x10000);
  ClientChannel stopped = Channel(0x20000);
  ULONG answer[2];
  // The object, made and bound once; its channel keeps the binding from run to run.
  ULONG *push = (ULONG *)c.push;
  const ULONG setup[] = {PushHeader(1, 0, 0), 0x0B, PushHeader(1, 0, 0x300), kObject, PushHeader(1, 0, 0), kObject};
  memcpy(push, setup, sizeof(setup));
  ASSERT_EQ(Kick(c, 0, sizeof(setup), answer), 1u);
  push[kMethodsAt / 4] = PushHeader(kMethods, 0, 0x400);
  for (ULONG i = 0; i < kMethods; i++) {
    push[kMethodsAt / 4 + 1 + i] = i;
  }
  const ULONG methodsEnd = kMethodsAt + 4 * (kMethods + 1);
  // The other channel stops at its first header, a count of 0: every later start is an error.
  ((ULONG *)stopped.push)[0] = 0;
  Kick(stopped, 0, 4, answer);
  TakeReports();

  const ULONG traceBefore = KvxTraceCount(), runsBefore = KvxPusherRuns(), errorsBefore = KvxErrorCount();
  const ULONG callsBefore = RmCoreCallCount();
  const size_t logBefore = KvxLogCount();
  size_t heapFull = 0, logPerRound = 0, callsPerRound = 0;
  for (ULONG round = 0; round < kRounds; round++) {
    // Every record is full by then.
    if (round == kRounds * 3 / 4) {
      heapFull = HeapBytes();
    }
    ASSERT_EQ(Kick(c, kMethodsAt, methodsEnd, answer), 1u);
    Kick(stopped, 0, 4, answer);
    RmFree unknown = {0xDEAD, 0xFFFF, 0};
    Rm(RM_FREE, &unknown, sizeof(unknown));
    ASSERT_EQ(unknown.status, RM_STATUS_NO_OBJECT);
    ASSERT_EQ(TakeReports().size(), 1u) << "the stopped channel's start";
    // The fixture's own record of the driver's device controls stays at its size too.
    Clear();
    if (round == 0) {
      logPerRound = KvxLogCount() - logBefore;
      callsPerRound = RmCoreCallCount() - callsBefore;
    }
  }
  const size_t heapEnd = HeapBytes();
  EXPECT_EQ(c.errorRecord[14], 0) << "the sending channel never failed";

  const ULONG traced = KvxTraceCount();
  EXPECT_EQ(traced - traceBefore, kRounds * kMethods);
  KvxTraceEntry entry;
  ASSERT_TRUE(KvxTraceAt(traced - 1, &entry));
  EXPECT_EQ(entry.object, kObject);
  EXPECT_EQ(entry.method, 0x400 + 4 * (kMethods - 1));
  EXPECT_EQ(entry.value, kMethods - 1);
  EXPECT_TRUE(KvxTraceAt(traced - KVX_TRACE_KEPT, &entry));
  EXPECT_FALSE(KvxTraceAt(traced - KVX_TRACE_KEPT - 1, &entry));

  // Every round writes the same registers, the last write of a kick-off starting the pusher.
  const size_t logged = KvxLogCount();
  EXPECT_EQ(logged - logBefore, kRounds * logPerRound);
  KvxLogEntry write;
  ASSERT_TRUE(KvxLogAt(logged - 1, &write));
  EXPECT_EQ(write.address, KvxCurrentConfig()->registerBase + KVX_REG_FIFO_CONTROL + KVX_PUSHER_RUNNING);
  EXPECT_EQ(write.value, 1u);
  EXPECT_TRUE(KvxLogAt(logged - KVX_LOG_KEPT, &write));
  EXPECT_FALSE(KvxLogAt(logged - KVX_LOG_KEPT - 1, &write));

  const ULONG runs = KvxPusherRuns();
  EXPECT_EQ(runs - runsBefore, 2 * kRounds);
  KvxPusherRun run;
  ASSERT_TRUE(KvxPusherRunAt(runs - 2, &run));
  EXPECT_EQ(run.start, kMethodsAt);
  EXPECT_EQ(run.length, methodsEnd - kMethodsAt);
  EXPECT_TRUE(KvxPusherRunAt(runs - KVX_RUNS_KEPT, &run));
  EXPECT_FALSE(KvxPusherRunAt(runs - KVX_RUNS_KEPT - 1, &run));

  const ULONG errors = KvxErrorCount();
  EXPECT_EQ(errors - errorsBefore, kRounds);
  KvxErrorRecord error;
  ASSERT_TRUE(KvxErrorAt(errors - 1, &error));
  EXPECT_NE(strstr(error.text, "stopped after an error"), nullptr) << error.text;
  EXPECT_TRUE(KvxErrorAt(errors - KVX_ERRORS_KEPT, &error));
  EXPECT_FALSE(KvxErrorAt(errors - KVX_ERRORS_KEPT - 1, &error));

  const ULONG calls = RmCoreCallCount();
  EXPECT_EQ(calls - callsBefore, kRounds * callsPerRound);
  EXPECT_EQ(RmCoreCallAt(calls - 1).code, (ULONG)RM_FREE);
  EXPECT_EQ(RmCoreCallAt(calls - RM_CORE_CALLS_KEPT).code, (ULONG)RM_FREE);
  EXPECT_EQ(RmCoreCallAt(calls - RM_CORE_CALLS_KEPT - 1).code, 0u) << "no longer kept";

  // The last quarter added nothing to the process: every record stood at its size.
  EXPECT_LE(heapEnd, heapFull) << heapEnd - heapFull << " bytes more";

  DisplayPdev *pdev = Pdev();
  RECTL r = {10, 20, 40, 25};
  POINTL origin = {0, 0};
  pdev->functions.fillSolid(pdev, 1, &r, 0xF0F0, 0x1F, &origin);
  const uint16_t *vram = (const uint16_t *)pdev->frameBuffer;
  const ULONG pitch = pdev->screenPitch / 2;
  EXPECT_EQ(vram[20 * pitch + 10], 0x1F);
  EXPECT_EQ(vram[24 * pitch + 39], 0x1F);
  EXPECT_EQ(vram[25 * pitch + 10], 0);
  EXPECT_EQ(vram[20 * pitch + 40], 0);
}

}  // namespace
