// Simulated processes: the current-process switch, each process's views and per-process data.
#include "win32/process_internal.h"

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "win32/kernel_object.h"

struct KvProcess {
  DWORD id;
  void *kernel;   // the kernel stand-in's process of the same id; null for the initial one
  std::vector<KvView> views;
  struct Data {
    const void *key;
    SIZE_T bytes;
    void *block;
  };
  std::vector<Data> data;
};

namespace {
std::recursive_mutex gLock;
KvProcess gInitial = {0, nullptr, {}, {}};
KvProcess *gCurrent = &gInitial;

void UnmapAll(KvProcess *process) {
  for (const KvView &view : process->views) {
    munmap(view.base, view.bytes);
    if (process->kernel && KvKernel()->removeUserRange)
      KvKernel()->removeUserRange(process->kernel, view.base);
    KernelObjectRelease(view.section);
  }
  process->views.clear();
}
}  // namespace

KvProcess *KvCreateProcess(DWORD id) {
  KvProcess *process = new KvProcess{id, nullptr, {}, {}};
  if (KvKernel()->createProcess)
    process->kernel = KvKernel()->createProcess(id);
  return process;
}

void KvDeleteProcess(KvProcess *process) {
  if (!process || process == &gInitial)
    return;
  std::lock_guard<std::recursive_mutex> g(gLock);
  if (gCurrent == process)
    KvSetCurrentProcess(nullptr);
  UnmapAll(process);
  for (const KvProcess::Data &d : process->data)
    free(d.block);
  if (process->kernel && KvKernel()->deleteProcess)
    KvKernel()->deleteProcess(process->kernel);
  delete process;
}

KvProcess *KvSetCurrentProcess(KvProcess *process) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  KvProcess *previous = gCurrent;
  gCurrent = process ? process : &gInitial;
  if (KvKernel()->setCurrentProcess)
    KvKernel()->setCurrentProcess(gCurrent->kernel);
  return previous;
}

KvProcess *KvCurrentProcess(void) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return gCurrent;
}

DWORD KvProcessId(KvProcess *process) {
  return process == &gInitial ? (DWORD)getpid() : process->id;
}

int KvProcessViewCount(KvProcess *process) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return (int)(process ? process : &gInitial)->views.size();
}

// The initial process pairs with the kernel's initial one, which is current whenever it is.
void *KvCurrentKernelProcess(void) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  if (gCurrent->kernel)
    return gCurrent->kernel;
  return KvKernel()->currentProcess ? KvKernel()->currentProcess() : nullptr;
}

void *KvProcessData(const void *key, SIZE_T bytes) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  for (const KvProcess::Data &d : gCurrent->data) {
    if (d.key == key)
      return bytes <= d.bytes ? d.block : nullptr;
  }
  void *block = calloc(1, bytes ? bytes : 1);
  if (block)
    gCurrent->data.push_back({key, bytes, block});
  return block;
}

void KvProcessAddView(const KvView &view, bool writable) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  gCurrent->views.push_back(view);
  // The view is the process's own memory: the kernel accepts it as a user buffer.
  if (void *kernel = KvCurrentKernelProcess())
    KvKernel()->addUserRange(kernel, view.base, view.bytes, writable);
}

bool KvProcessTakeView(void *base, KvView *view) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  for (size_t i = 0; i < gCurrent->views.size(); i++) {
    if (gCurrent->views[i].base == base) {
      *view = gCurrent->views[i];
      gCurrent->views.erase(gCurrent->views.begin() + i);
      if (void *kernel = KvCurrentKernelProcess())
        KvKernel()->removeUserRange(kernel, base);
      return true;
    }
  }
  return false;
}
