// The end of a test's kernel: everything a driver left behind is reported and forgotten.
#include "nt/nt_internal.h"

ULONG NtIrpTeardown(void);
ULONG NtFileDeviceTeardown(void);

NTKERNELAPI ULONG NtTeardown(void) {
  ULONG count = NtIrqlTeardown();
  count += NtIrpTeardown();
  count += NtFileDeviceTeardown();
  count += NtObjectTeardown();
  count += NtInterruptTeardown();
  count += NtMemoryTeardown();
  count += NtPoolTeardown();
  NtObjectForgetAll();
  NtDebugOutputClear();
  NtSetDelayHook(nullptr);
  return count;
}
