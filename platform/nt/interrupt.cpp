// Interrupt objects: connection, synchronisation with the service routine, and injection from
// tests or the board's interrupt line.
#include <algorithm>

#include "kvx/kvx.h"
#include "nt/nt_internal.h"

// Keeps a lock-guarded list of connected interrupt objects and runs their service routines when a
// bus line is raised, by a direct call or through the sink registered with the board. Raising a
// line selects objects by vector, then runs each routine at its object's IRQL with its spin lock
// held, until one claims the interrupt. KeSynchronizeExecution takes the same lock, so its routine
// cannot overlap the service routine. Teardown reports and frees whatever is still connected.
void NtSpinAcquire(PKSPIN_LOCK lock);
void NtSpinRelease(PKSPIN_LOCK lock);

struct _KINTERRUPT {
  PKSERVICE_ROUTINE routine;
  PVOID context;
  PKSPIN_LOCK lock;        // the caller's lock, or ownLock
  KSPIN_LOCK ownLock;
  ULONG vector;
  KIRQL irql, synchronizeIrql;
};

static std::vector<PKINTERRUPT> &connected(void) {
  static std::vector<PKINTERRUPT> &list = *new std::vector<PKINTERRUPT>;   // never destroyed, as irql.cpp
  return list;
}

static void board_line(ULONG irqLine) { NtRaiseInterrupt(irqLine); }

// Runs at load time, so the board's line reaches this code without a setup call.
__attribute__((constructor)) static void wire_board(void) { KvxSetInterruptSink(board_line); }

NTKERNELAPI NTSTATUS NTAPI IoConnectInterrupt(PKINTERRUPT *InterruptObject, PKSERVICE_ROUTINE ServiceRoutine,
                                              PVOID ServiceContext, PKSPIN_LOCK SpinLock, ULONG Vector, KIRQL Irql,
                                              KIRQL SynchronizeIrql, KINTERRUPT_MODE InterruptMode, BOOLEAN ShareVector,
                                              KAFFINITY ProcessorEnableMask, BOOLEAN FloatingSave) {
  NtRequireIrqlAtMost(PASSIVE_LEVEL, "IoConnectInterrupt");
  if (!ServiceRoutine || SynchronizeIrql < Irql || ProcessorEnableMask == 0) {
    return STATUS_INVALID_PARAMETER;
  }
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  for (PKINTERRUPT other : connected()) {
    if (other->vector == Vector && !ShareVector) {
      return STATUS_INVALID_PARAMETER;
    }
  }
  PKINTERRUPT object = new _KINTERRUPT{ServiceRoutine, ServiceContext, SpinLock, 0, Vector, Irql, SynchronizeIrql};
  // A null SpinLock selects the lock inside the object, whose address exists only after the
  // allocation.
  if (!object->lock) {
    object->lock = &object->ownLock;
  }
  connected().push_back(object);
  *InterruptObject = object;
  return STATUS_SUCCESS;
}

NTKERNELAPI VOID NTAPI IoDisconnectInterrupt(PKINTERRUPT InterruptObject) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  auto at = std::find(connected().begin(), connected().end(), InterruptObject);
  if (at == connected().end()) {
    NtViolation("IoDisconnectInterrupt of %p, which is not connected", (void *)InterruptObject);
    return;
  }
  connected().erase(at);
  delete InterruptObject;
}

NTKERNELAPI BOOLEAN NTAPI KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                                                 PVOID SynchronizeContext) {
  KIRQL old;
  // Raised before the lock is taken and lowered after its release: an interrupt raised from inside
  // the routine is then masked instead of waiting on a lock already held here.
  KeRaiseIrql(Interrupt->synchronizeIrql, &old);
  NtSpinAcquire(Interrupt->lock);
  BOOLEAN result = SynchronizeRoutine(SynchronizeContext);
  NtSpinRelease(Interrupt->lock);
  KeLowerIrql(old);
  return result;
}

NTKERNELAPI void NtRaiseInterrupt(ULONG busInterruptLevel) {
  // Matches are copied out so that the routines run without the list's lock and may change the
  // list without upsetting this loop.
  std::vector<PKINTERRUPT> targets;
  {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    for (PKINTERRUPT object : connected()) {
      if (object->vector == 0x30 + busInterruptLevel) {
        targets.push_back(object);
      }
    }
  }
  KIRQL before = KeGetCurrentIrql();
  for (PKINTERRUPT object : targets) {
    if (object->irql <= before) {
      continue;   // masked at this IRQL; a real processor would deliver it later
    }
    KIRQL old;
    KeRaiseIrql(object->irql, &old);
    NtSpinAcquire(object->lock);
    BOOLEAN taken = object->routine(object, object->context);
    NtSpinRelease(object->lock);
    KeLowerIrql(old);
    if (taken) {
      break;   // a shared line stops at the first routine that claims it
    }
  }
  // Reached even when every target was masked or none matched.
  NtRunDeferredCalls();
}

ULONG NtInterruptTeardown(void) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  ULONG count = 0;
  for (PKINTERRUPT object : connected()) {
    NtViolation("interrupt on vector 0x%lX never disconnected", (unsigned long)object->vector);
    delete object;
    count++;
  }
  // The list holds dangling pointers until this clear, under the same hold of the lock.
  connected().clear();
  return count;
}
