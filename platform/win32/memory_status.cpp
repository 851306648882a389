// GlobalMemoryStatus of the emulated machine. Its physical memory is a setting, not the host's, so
// that what drivers size from it is the same on every machine the tests run on.
#include "win32/win32.h"

static SIZE_T physicalMemory = (SIZE_T)64 << 20;

WIN32_EXPORT void KvKernelSetPhysicalMemory(SIZE_T bytes) {
  __atomic_store_n(&physicalMemory, bytes, __ATOMIC_RELAXED);
}

WIN32_EXPORT void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (!status) {
    return;
  }
  SIZE_T total = __atomic_load_n(&physicalMemory, __ATOMIC_RELAXED);
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwMemoryLoad = 50;
  status->dwTotalPhys = total;
  status->dwAvailPhys = total / 2;
  status->dwTotalPageFile = total * 2;
  status->dwAvailPageFile = total;
  status->dwTotalVirtual = (SIZE_T)2 << 30;  // NT's 2 GB user address space
  status->dwAvailVirtual = ((SIZE_T)2 << 30) - total / 4;
}
