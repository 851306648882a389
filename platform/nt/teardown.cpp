// The end of a test's kernel: everything a driver left behind is reported and forgotten.
#include <vector>

#include "nt/nt_internal.h"

ULONG NtIrpTeardown(void);
ULONG NtFileDeviceTeardown(void);

static std::vector<NtTeardownCheck> &checks(void) {
  static std::vector<NtTeardownCheck> &list = *new std::vector<NtTeardownCheck>;   // never destroyed, as irql.cpp
  return list;
}

NTKERNELAPI void NtAddTeardownCheck(NtTeardownCheck check) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  for (NtTeardownCheck known : checks()) {
    if (known == check) {
      return;
    }
  }
  checks().push_back(check);
}

NTKERNELAPI ULONG NtTeardown(void) {
  ULONG count = 0;
  // First, while the mappings and pool those objects hold still exist to be released.
  for (NtTeardownCheck check : checks()) {
    count += check();
  }
  count += NtIrqlTeardown();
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
