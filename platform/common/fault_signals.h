// Memory faults as the stand-ins catch them: the kernel's exception frames and the chip's guarded
// accesses each put a handler over whatever handled faults before (either may come first) and
// hand on every fault that is not theirs.
#pragma once

#include <signal.h>
#include <string.h>

struct FaultSignals {
  struct sigaction previousSegv, previousBus;
};

// Puts handler over SIGSEGV and SIGBUS, keeping what handled them before in chain.
inline void KvCatchFaultSignals(FaultSignals *chain, void (*handler)(int, siginfo_t *, void *)) {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;   // left by a jump: the signal must stay unblocked
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &chain->previousSegv);
  sigaction(SIGBUS, &action, &chain->previousBus);
}

// A fault the handler does not take, to the handling it replaced.
inline void KvPassFaultOn(const FaultSignals *chain, int signal, siginfo_t *info, void *context) {
  const struct sigaction &previous = signal == SIGBUS ? chain->previousBus : chain->previousSegv;
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  sigaction(signal, &previous, nullptr);   // the fault repeats under the old handling
}
