// The kernel stand-in as user mode reaches it: kernel32 on NT calls into the kernel through its
// system services; here the entry points are looked up in libkvnt, loaded by its file name.
#include "win32/process_internal.h"

#include <atomic>
#include <mutex>

// Asked by every block's allocation and release: once the entries are found, a plain load answers.
static std::atomic<bool> g_found{false};

const KvKernelEntries *KvKernel(void) {
  static KvKernelEntries entries;
  if (g_found.load(std::memory_order_acquire)) {
    return &entries;
  }
  static std::once_flag once;
  std::call_once(once, [] {
    // The kernel is the system's, not the process's that happens to call first.
    KvHolder holder = KvSetHolder(KvForSystem);
    HMODULE kernel = LoadLibraryA("kvnt");
    if (!kernel) {
      KvSetHolder(holder);
      return;
    }
    auto find = [kernel](const char *name) { return (void *)GetProcAddress(kernel, name); };
    entries.createProcess = (void *(*)(ULONG))find("NtCreateProcess");
    entries.deleteProcess = (void (*)(void *))find("NtDeleteProcess");
    entries.setCurrentProcess = (void *(*)(void *))find("NtSetCurrentProcess");
    entries.referenceProcess = (void (*)(void *))find("NtReferenceProcess");
    entries.dereferenceProcess = (void (*)(void *))find("NtDereferenceProcess");
    entries.attachProcess = (void *(*)(void *))find("NtAttachProcess");
    entries.currentProcess = (void *(*)(void))find("NtCurrentProcess");
    entries.addUserRange = (void (*)(void *, const void *, size_t, bool))find("NtAddUserRange");
    entries.removeUserRange = (void (*)(void *, const void *))find("NtRemoveUserRange");
    entries.protectUserRange =
        (bool (*)(void *, const void *, size_t, bool, bool, bool (*)(void *), void *))find("NtProtectUserRange");
    entries.keepLockedPages =
        (bool (*)(void *, size_t, void (*)(void *, size_t, void *), void *))find("NtKeepLockedPages");
    entries.openFile = (LONG(*)(const char *, char, void **))find("NtOpenFile");
    entries.closeFile = (void (*)(void *))find("NtCloseFile");
    entries.deviceIoControlFile =
        (LONG(*)(void *, ULONG, void *, ULONG, void *, ULONG, ULONG_PTR *))find("NtDeviceIoControlFile");
    entries.enterUserCall = (ULONG_PTR(*)(const void *))find("NtEnterUserCall");
    entries.leaveUserCall = (void (*)(ULONG_PTR))find("NtLeaveUserCall");
    KvSetHolder(holder);
  });
  g_found.store(true, std::memory_order_release);
  return &entries;
}

void KvGiveBackUnlessLocked(void *base, size_t bytes, void (*release)(void *base, size_t bytes, void *context),
                            void *context) {
  const KvKernelEntries *kernel = KvKernel();
  if (!kernel->keepLockedPages || !kernel->keepLockedPages(base, bytes, release, context)) {
    release(base, bytes, context);
  }
}

bool KvProtectPages(const void *base, size_t bytes, bool readable, bool writable, bool (*apply)(void *context),
                    void *context) {
  void *kernel = KvKernel()->protectUserRange ? KvCurrentKernelProcess() : nullptr;
  if (!kernel) {
    if (apply) {
      apply(context);
    }
    return true;
  }
  return KvKernel()->protectUserRange(kernel, base, bytes, readable, writable, apply, context);
}
