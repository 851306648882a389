// What sections and devices need of the simulated processes and the kernel stand-in.
#pragma once

#include "win32/process.h"

struct KernelObject;

// A mapped view, remembered by the process that mapped it.
struct KvView {
  void *base;
  SIZE_T bytes;
  KernelObject *section;   // the reference the view holds
};
void KvProcessAddView(const KvView &view, bool writable);
// Removes the current process's view at base; false when it has none there.
bool KvProcessTakeView(void *base, KvView *view);

// The kernel stand-in's entry points, found by name once it is loaded (kvwin32 sits below it and
// cannot link it). Null members when it is not there.
struct KvKernelEntries {
  void *(*createProcess)(ULONG id);
  void (*deleteProcess)(void *process);
  void *(*setCurrentProcess)(void *process);
  void *(*currentProcess)(void);
  void (*addUserRange)(void *process, const void *base, size_t bytes, bool writable);
  void (*removeUserRange)(void *process, const void *base);
  bool (*userRangeValid)(void *process, const void *base, size_t bytes, bool write);
  LONG (*openFile)(const char *path, char mode, void **file);
  void (*closeFile)(void *file);
  LONG (*deviceIoControlFile)(void *file, ULONG code, void *input, ULONG inputLength, void *output,
                              ULONG outputLength, ULONG_PTR *information);
};
const KvKernelEntries *KvKernel(void);
// The kernel's process paired with the current simulated one; null without the kernel.
void *KvCurrentKernelProcess(void);
