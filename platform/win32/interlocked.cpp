// Interlocked operations: full barriers, as the x86 LOCK-prefixed instructions behind them are.
#include "win32/win32.h"

WIN32_EXPORT LONG WINAPI InterlockedExchange(volatile LONG *target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

WIN32_EXPORT LONG WINAPI InterlockedIncrement(volatile LONG *target) {
  return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}

WIN32_EXPORT LONG WINAPI InterlockedDecrement(volatile LONG *target) {
  return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
