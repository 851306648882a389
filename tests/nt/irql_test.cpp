// IRQL rules and spin-lock ownership, interrupts with their deferred calls, and the virtual clock.
#include "kernel_fixture.h"

TEST_F(KernelTest, SpinLockAndIrqlMisuseIsReported) {
  struct Case {
    const char *name;
    void (*misuse)(void);
    const char *report;
  } cases[] = {
      {"acquire twice",
       [] {
         static KSPIN_LOCK lock;
         KIRQL old, again;
         KeInitializeSpinLock(&lock);
         KeAcquireSpinLock(&lock, &old);
         KeAcquireSpinLock(&lock, &again);
         // Lowers to the level saved by the first acquire; the second was made with the IRQL
         // already raised.
         KeReleaseSpinLock(&lock, old);
       },
       "acquired again by the thread that holds it"},
      {"lower above current",
       [] {
         KeLowerIrql(DISPATCH_LEVEL);
         // Puts the level back, because the loop expects PASSIVE_LEVEL after every case.
         KeLowerIrql(PASSIVE_LEVEL);
       },
       "KeLowerIrql to 2 from the lower IRQL 0"},
      {"wait at dispatch",
       [] {
         KIRQL old;
         KeRaiseIrql(DISPATCH_LEVEL, &old);
         LARGE_INTEGER interval;
         interval.QuadPart = -10;
         KeDelayExecutionThread(KernelMode, FALSE, &interval);
         KeLowerIrql(old);
       },
       "KeDelayExecutionThread called at IRQL 2"},
      {"held at teardown",
       [] {
         static KSPIN_LOCK lock;
         KIRQL old;
         KeInitializeSpinLock(&lock);
         KeAcquireSpinLock(&lock, &old);
         // The lock is never released, so the loop's IRQL check passes only if the teardown also
         // resets the level.
         NtTeardown();
       },
       "still held"},
  };
  for (const Case &c : cases) {
    c.misuse();
    EXPECT_TRUE(AnyContains(TakeReports(), c.report)) << c.name;
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL) << c.name;
  }
}

// 0xFF is no real IRQL, so a callback that never ran shows up in the comparisons.
struct InterruptLog {
  KIRQL isrIrql = 0xFF, dpcIrql = 0xFF, syncIrql = 0xFF;
  int isrCalls = 0, dpcCalls = 0;
  bool dpcAfterIsr = false;
  KDPC dpc;
  PKINTERRUPT interrupt = nullptr;
};

static BOOLEAN NTAPI test_isr(PKINTERRUPT interrupt, PVOID context) {
  InterruptLog *log = (InterruptLog *)context;
  log->isrIrql = KeGetCurrentIrql();
  log->isrCalls++;
  // Only queues the call; it runs once the IRQL falls below DISPATCH_LEVEL.
  KeInsertQueueDpc(&log->dpc, log, nullptr);
  return TRUE;
}

static VOID NTAPI test_dpc(PKDPC dpc, PVOID context, PVOID argument1, PVOID argument2) {
  InterruptLog *log = (InterruptLog *)context;
  log->dpcIrql = KeGetCurrentIrql();
  log->dpcAfterIsr = log->isrCalls > 0;
  log->dpcCalls++;
}

static BOOLEAN NTAPI test_sync(PVOID context) {
  ((InterruptLog *)context)->syncIrql = KeGetCurrentIrql();
  return TRUE;
}

TEST_F(KernelTest, BoardInterruptRunsTheServiceRoutineThenItsDeferredCall) {
  InterruptLog log;
  KeInitializeDpc(&log.dpc, test_dpc, &log);
  KIRQL irql;
  KAFFINITY affinity;
  ULONG line = KvxCurrentConfig()->irqLine;
  ULONG vector = HalGetInterruptVector(PCIBus, 0, line, line, &irql, &affinity);
  ASSERT_NE(vector, 0u);
  EXPECT_EQ(HalGetInterruptVector(PCIBus, 5, line, line, &irql, &affinity), 0u) << "no bus 5";
  // The same irql serves as the interrupt's level and as its synchronisation level, so test_sync
  // later runs at the level of the service routine.
  ASSERT_EQ(IoConnectInterrupt(&log.interrupt, test_isr, &log, nullptr, vector, irql, irql, LevelSensitive, TRUE,
                               affinity, FALSE),
            STATUS_SUCCESS);
  KvxRaiseInterrupt();
  EXPECT_EQ(log.isrCalls, 1);
  EXPECT_EQ(log.isrIrql, irql);
  EXPECT_EQ(log.dpcCalls, 1);
  EXPECT_EQ(log.dpcIrql, DISPATCH_LEVEL);
  EXPECT_TRUE(log.dpcAfterIsr);

  // While the processor is at DISPATCH_LEVEL the deferred call waits for the IRQL to fall.
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  KvxRaiseInterrupt();
  // The service routine has run again but its deferred call is still queued; lowering the IRQL
  // runs it and the count goes from 1 to 2.
  EXPECT_EQ(log.dpcCalls, 1);
  KeLowerIrql(old);
  EXPECT_EQ(log.dpcCalls, 2);

  EXPECT_TRUE(KeSynchronizeExecution(log.interrupt, test_sync, &log));
  EXPECT_EQ(log.syncIrql, irql);
  IoDisconnectInterrupt(log.interrupt);
  KvxRaiseInterrupt();
  EXPECT_EQ(log.isrCalls, 2);
}

static LONGLONG g_hookSeen;
static void record_delay(LONGLONG elapsed) { g_hookSeen = elapsed; }

TEST_F(KernelTest, DelaysAdvanceTheVirtualClockAndCallTheHook) {
  LONGLONG start = NtClockNow();
  NtSetDelayHook(record_delay);
  LARGE_INTEGER interval;
  interval.QuadPart = -50 * 10000LL;   // 50 ms, relative
  EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &interval), STATUS_SUCCESS);
  // Times count units of 100 ns, so 50 ms is 500,000.
  EXPECT_EQ(NtClockNow() - start, 50 * 10000LL);
  EXPECT_NE(g_hookSeen, 0);
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  TIME_FIELDS fields;
  RtlTimeToTimeFields(&now, &fields);
  // The date comes from the virtual clock, not from the host.
  EXPECT_EQ(fields.Year, 1998);
  EXPECT_EQ(fields.Month, 6);
}
