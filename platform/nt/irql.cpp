// Interrupt request levels, spin locks with owner checks, and the deferred-call queue that runs
// whenever a thread's IRQL falls below DISPATCH_LEVEL.
#include <algorithm>
#include <atomic>
#include <sched.h>

#include "nt/nt_internal.h"

static thread_local KIRQL t_irql = PASSIVE_LEVEL;
static thread_local BYTE t_identity;                 // its address names the thread as lock owner
// The locks a thread holds, in a plain array: a thread_local with a destructor would be destroyed
// at the program's exit before the exit handlers run, and opengl32's (deleting the contexts a
// program left alive) takes the shim's spin lock through it. Nested spin locks are few.
constexpr size_t kHeldMost = 32;
static thread_local PKSPIN_LOCK t_held[kHeldMost];
static thread_local size_t t_heldCount;
static thread_local bool t_runningDpcs;

static ULONG_PTR me(void) { return (ULONG_PTR)&t_identity; }

// The kernel's tables are never destroyed: a program's exit detaches the client driver after the
// C library has begun destroying static objects, and its teardown still queues and runs calls.
static std::vector<PKDPC> &dpc_queue(void) {
  static std::vector<PKDPC> &queue = *new std::vector<PKDPC>;
  return queue;
}

void NtRequireIrqlAtMost(KIRQL most, const char *service) {
  if (t_irql > most) {
    NtViolation("%s called at IRQL %u (at most %u allowed)", service, (unsigned)t_irql, (unsigned)most);
  }
}

NTHALAPI KIRQL NTAPI KeGetCurrentIrql(void) { return t_irql; }

NTHALAPI VOID NTAPI KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql) {
  if (NewIrql < t_irql) {
    NtViolation("KeRaiseIrql to %u from the higher IRQL %u", (unsigned)NewIrql, (unsigned)t_irql);
  }
  *OldIrql = t_irql;
  t_irql = NewIrql;
}

NTHALAPI VOID NTAPI KeLowerIrql(KIRQL NewIrql) {
  if (NewIrql > t_irql) {
    NtViolation("KeLowerIrql to %u from the lower IRQL %u", (unsigned)NewIrql, (unsigned)t_irql);
  }
  t_irql = NewIrql;
  if (t_irql < DISPATCH_LEVEL) {
    NtRunDeferredCalls();
  }
}

// Spin locks taken by interrupt objects at device IRQL share the owner checks but not the IRQL ones.
void NtSpinAcquire(PKSPIN_LOCK lock) {
  if (*(volatile KSPIN_LOCK *)lock == me()) {
    NtViolation("spin lock %p acquired again by the thread that holds it (deadlock)", (void *)lock);
    return;
  }
  std::atomic_ref<KSPIN_LOCK> word(*lock);
  KSPIN_LOCK expected = 0;
  while (!word.compare_exchange_weak(expected, me())) {
    expected = 0;
    sched_yield();
  }
  if (t_heldCount == kHeldMost) {
    NtViolation("more than %u spin locks held by one thread", (unsigned)kHeldMost);
    return;
  }
  t_held[t_heldCount++] = lock;
}

void NtSpinRelease(PKSPIN_LOCK lock) {
  std::atomic_ref<KSPIN_LOCK> word(*lock);
  if (word.load() != me()) {
    NtViolation("spin lock %p released by a thread that does not hold it", (void *)lock);
    return;
  }
  word.store(0);
  PKSPIN_LOCK *end = t_held + t_heldCount;
  PKSPIN_LOCK *at = std::find(t_held, end, lock);
  if (at != end) {
    std::copy(at + 1, end, at);
    t_heldCount--;
  }
}

NTKERNELAPI VOID NTAPI KeInitializeSpinLock(PKSPIN_LOCK SpinLock) { *SpinLock = 0; }

NTHALAPI VOID NTAPI KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql) {
  NtRequireIrqlAtMost(DISPATCH_LEVEL, "KeAcquireSpinLock");
  *OldIrql = t_irql;
  t_irql = DISPATCH_LEVEL;
  NtSpinAcquire(SpinLock);
}

NTHALAPI VOID NTAPI KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
  NtSpinRelease(SpinLock);
  KeLowerIrql(NewIrql);
}

NTKERNELAPI VOID NTAPI KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock) {
  if (t_irql < DISPATCH_LEVEL) {
    NtViolation("KeAcquireSpinLockAtDpcLevel at IRQL %u", (unsigned)t_irql);
  }
  NtSpinAcquire(SpinLock);
}

NTKERNELAPI VOID NTAPI KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock) { NtSpinRelease(SpinLock); }

NTKERNELAPI VOID NTAPI KeInitializeDpc(PKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext) {
  Dpc->Type = 0x13;
  Dpc->DeferredRoutine = DeferredRoutine;
  Dpc->DeferredContext = DeferredContext;
  Dpc->Inserted = FALSE;
}

NTKERNELAPI BOOLEAN NTAPI KeInsertQueueDpc(PKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  if (Dpc->Inserted) {
    return FALSE;
  }
  Dpc->Inserted = TRUE;
  Dpc->SystemArgument1 = SystemArgument1;
  Dpc->SystemArgument2 = SystemArgument2;
  dpc_queue().push_back(Dpc);
  return TRUE;
}

NTKERNELAPI BOOLEAN NTAPI KeRemoveQueueDpc(PKDPC Dpc) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  auto at = std::find(dpc_queue().begin(), dpc_queue().end(), Dpc);
  if (at == dpc_queue().end()) {
    return FALSE;
  }
  dpc_queue().erase(at);
  Dpc->Inserted = FALSE;
  return TRUE;
}

NTKERNELAPI void NtRunDeferredCalls(void) {
  if (t_runningDpcs || t_irql >= DISPATCH_LEVEL) {
    return;
  }
  t_runningDpcs = true;
  KIRQL old = t_irql;
  t_irql = DISPATCH_LEVEL;
  for (;;) {
    PKDPC dpc;
    {
      std::lock_guard<std::recursive_mutex> hold(NtLock());
      if (dpc_queue().empty()) {
        break;
      }
      dpc = dpc_queue().front();
      dpc_queue().erase(dpc_queue().begin());
      dpc->Inserted = FALSE;
    }
    dpc->DeferredRoutine(dpc, dpc->DeferredContext, dpc->SystemArgument1, dpc->SystemArgument2);
    if (t_irql != DISPATCH_LEVEL) {
      NtViolation("a deferred call returned at IRQL %u", (unsigned)t_irql);
      t_irql = DISPATCH_LEVEL;
    }
  }
  t_irql = old;
  t_runningDpcs = false;
}

ULONG NtIrqlTeardown(void) {
  ULONG count = 0;
  for (size_t i = 0; i < t_heldCount; i++) {
    NtViolation("spin lock %p still held", (void *)t_held[i]);
    *t_held[i] = 0;
    count++;
  }
  t_heldCount = 0;
  if (t_irql != PASSIVE_LEVEL) {
    NtViolation("test ended at IRQL %u", (unsigned)t_irql);
    t_irql = PASSIVE_LEVEL;
    count++;
  }
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  for (PKDPC dpc : dpc_queue()) {
    dpc->Inserted = FALSE;
  }
  dpc_queue().clear();
  return count;
}
