// The virtual clock: waits advance it at once instead of sleeping, so tests of delays and
// timeouts take no time and give the same result on every run. Events and semaphores, for the
// waits that can be satisfied without another thread.
#include <atomic>
#include <time.h>

#include "nt/nt_internal.h"

// 1 June 1998, 00:00 UTC, in 100 ns units since 1 January 1601.
static const LONGLONG kBoot = (11644473600LL + 896659200LL) * 10000000LL;
static std::atomic<LONGLONG> g_elapsed{0};
static std::atomic<NtDelayHook> g_hook{nullptr};

NTKERNELAPI LONGLONG NtClockNow(void) { return kBoot + g_elapsed.load(); }

NTKERNELAPI NtDelayHook NtSetDelayHook(NtDelayHook hook) { return g_hook.exchange(hook); }

static void advance(LONGLONG units) {
  if (units > 0) {
    g_elapsed += units;
  }
  if (NtDelayHook hook = g_hook.load()) {
    hook(g_elapsed.load());
  }
}

NTKERNELAPI NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Interval) {
  NtRequireIrqlAtMost(APC_LEVEL, "KeDelayExecutionThread");
  // Negative: relative to now; positive: an absolute system time.
  LONGLONG units = Interval->QuadPart < 0 ? -Interval->QuadPart : Interval->QuadPart - NtClockNow();
  advance(units);
  return STATUS_SUCCESS;
}

NTHALAPI VOID NTAPI KeStallExecutionProcessor(ULONG MicroSeconds) { advance((LONGLONG)MicroSeconds * 10); }

// The performance counter runs on the virtual clock at 10 MHz. Reading it takes a microsecond, so
// that a loop bounded by it ends.
NTHALAPI LARGE_INTEGER NTAPI KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency) {
  advance(10);
  if (PerformanceFrequency) {
    PerformanceFrequency->QuadPart = 10000000;
  }
  LARGE_INTEGER now;
  now.QuadPart = g_elapsed.load();
  return now;
}

NTKERNELAPI VOID NTAPI KeQuerySystemTime(PLARGE_INTEGER CurrentTime) { CurrentTime->QuadPart = NtClockNow(); }

NTKERNELAPI VOID NTAPI RtlTimeToTimeFields(PLARGE_INTEGER Time, PTIME_FIELDS TimeFields) {
  LONGLONG units = Time->QuadPart;
  time_t seconds = (time_t)(units / 10000000LL - 11644473600LL);
  struct tm parts;
  gmtime_r(&seconds, &parts);
  TimeFields->Year = (SHORT)(parts.tm_year + 1900);
  TimeFields->Month = (SHORT)(parts.tm_mon + 1);
  TimeFields->Day = (SHORT)parts.tm_mday;
  TimeFields->Hour = (SHORT)parts.tm_hour;
  TimeFields->Minute = (SHORT)parts.tm_min;
  TimeFields->Second = (SHORT)parts.tm_sec;
  TimeFields->Milliseconds = (SHORT)(units / 10000 % 1000);
  TimeFields->Weekday = (SHORT)parts.tm_wday;
}

NTKERNELAPI VOID NTAPI KeInitializeEvent(PKEVENT Event, EVENT_TYPE Type, BOOLEAN State) {
  Event->Header.Type = (UCHAR)Type;
  Event->Header.SignalState = State ? 1 : 0;
  Event->Header.Limit = 1;
}

NTKERNELAPI LONG NTAPI KeSetEvent(PKEVENT Event, LONG Increment, BOOLEAN Wait) {
  return __atomic_exchange_n(&Event->Header.SignalState, 1, __ATOMIC_SEQ_CST);
}

NTKERNELAPI VOID NTAPI KeInitializeSemaphore(PKSEMAPHORE Semaphore, LONG Count, LONG Limit) {
  Semaphore->Header.Type = 5;
  Semaphore->Header.SignalState = Count;
  Semaphore->Header.Limit = Limit;
}

NTKERNELAPI LONG NTAPI KeReleaseSemaphore(PKSEMAPHORE Semaphore, LONG Increment, LONG Adjustment, BOOLEAN Wait) {
  LONG previous = __atomic_fetch_add(&Semaphore->Header.SignalState, Adjustment, __ATOMIC_SEQ_CST);
  if (previous + Adjustment > Semaphore->Header.Limit) {
    __atomic_fetch_sub(&Semaphore->Header.SignalState, Adjustment, __ATOMIC_SEQ_CST);
    NtViolation("semaphore %p released past its limit %ld", (void *)Semaphore, (long)Semaphore->Header.Limit);
  }
  return previous;
}

// Waits on an event or semaphore. Nothing else runs while a driver waits in this system, so a
// wait that is not satisfied now never would be: with a timeout it times out on the virtual
// clock, without one it is reported.
NTKERNELAPI NTSTATUS NTAPI KeWaitForSingleObject(PVOID Object, ULONG WaitReason, KPROCESSOR_MODE WaitMode,
                                                 BOOLEAN Alertable, PLARGE_INTEGER Timeout) {
  DISPATCHER_HEADER *header = (DISPATCHER_HEADER *)Object;
  if (!Timeout || Timeout->QuadPart != 0) {
    NtRequireIrqlAtMost(APC_LEVEL, "KeWaitForSingleObject");
  }
  LONG state = __atomic_load_n(&header->SignalState, __ATOMIC_SEQ_CST);
  if (state > 0) {
    if (header->Type != 0) {   // synchronisation events and semaphores are consumed
      __atomic_fetch_sub(&header->SignalState, 1, __ATOMIC_SEQ_CST);
    }
    return STATUS_SUCCESS;
  }
  if (Timeout) {
    advance(Timeout->QuadPart < 0 ? -Timeout->QuadPart : 0);
    return 0x00000102L;   // STATUS_TIMEOUT
  }
  NtViolation("wait without timeout on %p, which nothing will signal", Object);
  return STATUS_UNSUCCESSFUL;
}
