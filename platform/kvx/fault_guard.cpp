// The chip's accesses to a client's memory on the client's behalf. A page that still faults (taken
// from under the chip in some way no driver could stop) is the client's engine error, as a bus
// error on the board is, never the end of the emulated system.
#include <setjmp.h>

#include <mutex>

#include "kvx/kvx_state.h"
#include "win32/fault_signals.h"

static thread_local sigjmp_buf *t_guard;
static FaultSignals g_previous;

static void on_fault(int signal, siginfo_t *info, void *context) {
  KvxTakeFault();
  KvPassFaultOn(&g_previous, signal, info, context);
}

static void catch_faults(void) {
  static std::once_flag once;
  std::call_once(once, [] { KvCatchFaultSignals(&g_previous, on_fault); });
}

KVX_EXPORT void KvxTakeFault(void) {
  if (sigjmp_buf *guard = t_guard) {
    t_guard = nullptr;
    siglongjmp(*guard, 1);
  }
}

bool KvxGuarded(void (*run)(void *), void *argument) {
  catch_faults();
  sigjmp_buf jump;
  sigjmp_buf *previous = t_guard;
  if (sigsetjmp(jump, 1)) {
    t_guard = previous;
    return false;
  }
  t_guard = &jump;
  run(argument);
  t_guard = previous;
  return true;
}
