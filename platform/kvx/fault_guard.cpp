// The chip's accesses to a client's memory on the client's behalf. A page that still faults (taken
// from under the chip in some way no driver could stop) is the client's engine error, as a bus
// error on the board is, never the end of the emulated system.
#include <setjmp.h>
#include <signal.h>
#include <string.h>

#include <mutex>

#include "kvx/kvx_state.h"

static thread_local sigjmp_buf *t_guard;
static struct sigaction g_previousSegv, g_previousBus;

static void on_fault(int signal, siginfo_t *info, void *context) {
  KvxTakeFault();
  struct sigaction &previous = signal == SIGBUS ? g_previousBus : g_previousSegv;
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  sigaction(signal, &previous, nullptr);   // the fault repeats under the old handling
}

static void catch_faults(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;   // left by a jump: the signal must stay unblocked
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &g_previousSegv);
    sigaction(SIGBUS, &action, &g_previousBus);
  });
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
