// Structured exception frames as far as the drivers use them: a probe of an unreachable user
// buffer raises, and so does an access that faults (memory a process gave back) inside a frame;
// the innermost frame of the thread takes over at its handler. A fault of the chip's own access
// to a client's memory goes to the chip first, even inside a frame.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>

#include <atomic>
#include <mutex>

#include "kvx/kvx.h"
#include "nt/nt_internal.h"
#include "common/fault_signals.h"

// Read by every guarded copy: initial-exec keeps it a plain thread-relative load.
static thread_local NT_EXCEPTION_FRAME *volatile t_top __attribute__((tls_model("initial-exec")));
static FaultSignals g_previous;

// A fault with a frame open becomes STATUS_ACCESS_VIOLATION there; any other goes to whoever
// handled faults before.
static void on_fault(int signal, siginfo_t *info, void *context) {
  KvxTakeFault(info->si_addr);   // the chip's own access to a client's memory is the chip's to answer
  if (t_top) {
    // The frame is left by a jump out of this handler: the signals the handler's mask holds back
    // (all of them where a sanitizer installs the handler) would stay blocked for the rest of the
    // thread, and the next fault would kill it. The interrupted code's mask comes back first.
    pthread_sigmask(SIG_SETMASK, &((ucontext_t *)context)->uc_sigmask, nullptr);
    ExRaiseStatus(STATUS_ACCESS_VIOLATION);
  }
  KvPassFaultOn(&g_previous, signal, info, context);
}

// Asked at every frame's entry: once the handler is in, a plain load answers.
static std::atomic<bool> g_catching{false};

static void catch_faults(void) {
  if (g_catching.load(std::memory_order_acquire)) {
    return;
  }
  static std::once_flag once;
  std::call_once(once, [] { KvCatchFaultSignals(&g_previous, on_fault); });
  g_catching.store(true, std::memory_order_release);
}

NTKERNELAPI void NtPushExceptionFrame(NT_EXCEPTION_FRAME *frame) {
  catch_faults();
  frame->Previous = t_top;
  frame->Code = STATUS_SUCCESS;
  t_top = frame;
}

NTKERNELAPI void NtPopExceptionFrame(NT_EXCEPTION_FRAME *frame) {
  if (t_top != frame) {
    NtViolation("exception frames left out of order (a return from inside a guarded block?)");
  }
  t_top = frame->Previous;
}

NTKERNELAPI VOID NTAPI ExRaiseStatus(NTSTATUS Status) {
  NT_EXCEPTION_FRAME *frame = t_top;
  if (!frame) {
    KeBugCheckEx(0x1E, (ULONG_PTR)Status, 0, 0, 0);   // KMODE_EXCEPTION_NOT_HANDLED
  }
  t_top = frame->Previous;
  frame->Code = Status;
  longjmp(frame->Jump, 1);
}

static void probe(const volatile void *address, SIZE_T length, ULONG alignment, bool write) {
  if (length == 0) {
    return;
  }
  if (alignment > 1 && ((ULONG_PTR)address & (alignment - 1))) {
    ExRaiseStatus((NTSTATUS)0x80000002L);   // STATUS_DATATYPE_MISALIGNMENT
  }
  if (!NtUserRangeValid(NtCurrentProcess(), (const void *)address, length, write)) {
    ExRaiseStatus(STATUS_ACCESS_VIOLATION);
  }
}

NTKERNELAPI VOID NTAPI ProbeForRead(const volatile VOID *Address, SIZE_T Length, ULONG Alignment) {
  probe(Address, Length, Alignment, false);
}

NTKERNELAPI VOID NTAPI ProbeForWrite(volatile VOID *Address, SIZE_T Length, ULONG Alignment) {
  probe(Address, Length, Alignment, true);
}

NTKERNELAPI bool NtCopyUser(void *to, const void *from, size_t bytes) {
  if (bytes == 0) {
    return true;
  }
  volatile bool copied = false;
  NT_TRY {
    memcpy(to, from, bytes);
    copied = true;
  } NT_EXCEPT {
  } NT_END_TRY
  return copied;
}
