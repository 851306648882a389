// Simulated processes: the current-process switch, each process's views and per-process data.
#include "win32/process_internal.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "win32/kernel_object.h"
#include "win32/registry_tree.h"
#include "win32/window_internal.h"

struct KvProcess {
  DWORD id;
  uint32_t serial;  // never reused, unlike the id
  bool ending;      // its calls are stopped: no thread may start one
  void *kernel;   // the kernel stand-in's process of the same id; null for the initial one
  std::vector<KvView> views;
  std::vector<KvKeyedBlock> data;
};

namespace {
std::recursive_mutex gLock;
// The initial process lives as long as the program: its record is never destroyed, so that its
// per-process data and views stay reachable to the end, as a process's memory does.
KvProcess *Initial(void) {
  static KvProcess *initial = new KvProcess{0, 1, false, nullptr, {}, {}};
  return initial;
}
KvProcess *gSwitched;  // the process made current, or null for the initial one
bool gProgramEnding;   // no process may be called any more (KvEndProgramCalls)
// Its id, or -1 for the initial one: read without the lock.
std::atomic<int64_t> gSwitchedId{-1};

KvProcess *Current(void) { return gSwitched ? gSwitched : Initial(); }

// The serials of the processes alive, the initial one's (1) included. A leaf lock: a thread looks
// here for the records it may drop from wherever it sets its last error.
std::mutex gSerialsLock;
std::vector<uint32_t> gLiveSerials{1};
uint32_t gNextSerial = 2;
std::atomic<uint32_t> gEnds{0};

// The program's own id, read once: TlsGetValue compares with it on every call.
DWORD ProgramId(void) {
  static const DWORD id = (DWORD)getpid();
  return id;
}

// kvwin32 is loaded with the program, so the holder can sit in the static TLS block.
thread_local KvHolder tHolder __attribute__((tls_model("initial-exec"))) = KvForCurrentProcess;

void (*gDetaches[4])(void);
void (*gRundowns[4])(void);

// Adds the procedure to the table once; false when the table is full.
BOOL KeepOnce(void (*(&table)[4])(void), void (*procedure)(void)) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  for (auto &slot : table) {
    if (slot == procedure)
      return TRUE;
    if (!slot) {
      slot = procedure;
      return TRUE;
    }
  }
  return FALSE;
}

// Runs each procedure of the table (a copy taken under the lock, run outside it).
void RunAll(void (*(&table)[4])(void)) {
  void (*procedures[4])(void);
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    memcpy(procedures, table, sizeof procedures);
  }
  for (void (*procedure)(void) : procedures) {
    if (procedure)
      procedure();
  }
}

void UnmapAll(KvProcess *process) {
  for (const KvView &view : process->views) {
    if (process->kernel && KvKernel()->removeUserRange)
      KvKernel()->removeUserRange(process->kernel, view.base);
    KvGiveBackView(view);
  }
  process->views.clear();
}

// The view's reference goes with its mapping.
void UnmapView(void *base, size_t bytes, void *section) {
  munmap(base, bytes);
  KernelObjectRelease((KernelObject *)section);
}
}  // namespace

void KvGiveBackView(const KvView &view) { KvGiveBackUnlessLocked(view.base, view.bytes, UnmapView, view.section); }

extern "C" {
__attribute__((visibility("default"))) uint32_t KvCurrentSerial = 1;
__attribute__((visibility("default"))) uint32_t KvCallableSerial = 1;
}

uint32_t KvProcessEnds(void) { return gEnds.load(std::memory_order_acquire); }

bool KvProcessSerialLive(uint32_t serial) {
  std::lock_guard<std::mutex> g(gSerialsLock);
  for (uint32_t live : gLiveSerials) {
    if (live == serial)
      return true;
  }
  return false;
}

KvProcess *KvCreateProcess(DWORD id) {
  uint32_t serial;
  {
    std::lock_guard<std::mutex> g(gSerialsLock);
    serial = gNextSerial++;
    gLiveSerials.push_back(serial);
  }
  KvProcess *process = new KvProcess{id, serial, false, nullptr, {}, {}};
  if (KvKernel()->createProcess)
    process->kernel = KvKernel()->createProcess(id);
  return process;
}

void KvDeleteProcess(KvProcess *process) {
  if (!process || process == Initial())
    return;
  // As NT's rundown ends the process's threads before anything else: no thread starts a call of the
  // process from here on, and one in flight finishes before any of its objects or modules go.
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    process->ending = true;
    if (Current() == process)
      __atomic_store_n(&KvCallableSerial, 0, __ATOMIC_RELEASE);
  }
  KvStopCallsOf(process->serial);
  // Then, in its own context and outside the process lock (what they free goes through the memory
  // calls, which take it inside their own): its windows, while the modules whose hooks hear of
  // their end (the display driver's window objects, a client driver's buffers) are still loaded;
  // what the system keeps for it (DirectDraw's objects and surfaces); and last its libraries' own
  // end, as at DLL_PROCESS_DETACH (opengl32 deletes its contexts through the client driver, which
  // then detaches and is unloaded).
  KvProcess *previous = KvSetCurrentProcess(process);
  KvUserEndProcess(process->id);
  RunAll(gRundowns);
  RunAll(gDetaches);
  KvSetCurrentProcess(previous == process ? nullptr : previous);
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    if (gSwitched == process)
      KvSetCurrentProcess(nullptr);
    // Its handles close first, while the kernel's process and the memory are still there: a device
    // sees its cleanup in the process's context.
    KernelCloseProcessHandles(process);
    UnmapAll(process);
  }
  // Its memory goes outside the process lock: the memory calls take it inside their own.
  KvReleaseVirtualMemoryOf(process);
  KvReleaseGlobalMemoryOf(process);
  KvSecurityEndProcess(process->id);   // its lock may be held where the process lock is taken
  std::lock_guard<std::recursive_mutex> g(gLock);
  for (const KvKeyedBlock &d : process->data)
    free(d.data);
  // Its GDI objects and registry keys go with it, as its handles do.
  KvGdiEndProcess(process->id);
  KvUserEndProcessHooks(process->id);
  RegistryCloseProcessKeys(process->id);
  KvTlsEndProcess(process->id);
  KvLoaderEndProcess(process->id);
  if (process->kernel && KvKernel()->deleteProcess)
    KvKernel()->deleteProcess(process->kernel);
  {
    std::lock_guard<std::mutex> s(gSerialsLock);
    for (size_t i = 0; i < gLiveSerials.size(); i++) {
      if (gLiveSerials[i] == process->serial)
        gLiveSerials.erase(gLiveSerials.begin() + (ptrdiff_t)i);
    }
  }
  gEnds.fetch_add(1, std::memory_order_release);
  delete process;
}

void KvEndProgramCalls(void) {
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    gProgramEnding = true;
    __atomic_store_n(&KvCallableSerial, 0, __ATOMIC_RELEASE);
  }
  KvStopEveryCall();
}

KvProcess *KvSetCurrentProcess(KvProcess *process) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  KvProcess *previous = Current();
  gSwitched = process == Initial() ? nullptr : process;
  gSwitchedId.store(gSwitched ? (int64_t)gSwitched->id : -1, std::memory_order_release);
  __atomic_store_n(&KvCurrentSerial, Current()->serial, __ATOMIC_RELEASE);
  __atomic_store_n(&KvCallableSerial, Current()->ending || gProgramEnding ? 0 : Current()->serial, __ATOMIC_RELEASE);
  if (KvKernel()->setCurrentProcess)
    KvKernel()->setCurrentProcess(Current()->kernel);
  return previous;
}

DWORD KvCurrentProcessIdUnlocked(void) {
  int64_t id = gSwitchedId.load(std::memory_order_acquire);
  return id < 0 ? ProgramId() : (DWORD)id;
}

KvProcess *KvCurrentProcess(void) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return Current();
}

DWORD KvProcessId(KvProcess *process) {
  return process == Initial() ? ProgramId() : process->id;
}

int KvProcessViewCount(KvProcess *process) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return (int)(process ? process : Initial())->views.size();
}

// The initial process pairs with the kernel's initial one, which is current whenever it is.
void *KvCurrentKernelProcess(void) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  if (void *kernel = Current()->kernel)
    return kernel;
  return KvKernel()->currentProcess ? KvKernel()->currentProcess() : nullptr;
}

void *KvKeyedBlockOf(std::vector<KvKeyedBlock> *blocks, const void *key, SIZE_T bytes) {
  for (const KvKeyedBlock &b : *blocks) {
    if (b.key == key)
      return bytes <= b.bytes ? b.data : nullptr;
  }
  void *data = calloc(1, bytes ? bytes : 1);
  if (data)
    blocks->push_back({key, bytes, data});
  return data;
}

void *KvProcessData(const void *key, SIZE_T bytes) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return KvKeyedBlockOf(&Current()->data, key, bytes);
}

void KvProcessAddView(const KvView &view, bool writable) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  Current()->views.push_back(view);
  // The view is the process's own memory: the kernel accepts it as a user buffer.
  if (void *kernel = KvCurrentKernelProcess())
    KvKernel()->addUserRange(kernel, view.base, view.bytes, writable);
}

bool KvProcessTakeView(void *base, KvView *view) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  std::vector<KvView> &views = Current()->views;
  for (size_t i = 0; i < views.size(); i++) {
    if (views[i].base == base) {
      *view = views[i];
      views.erase(views.begin() + i);
      if (void *kernel = KvCurrentKernelProcess())
        KvKernel()->removeUserRange(kernel, base);
      return true;
    }
  }
  return false;
}

KvHolder KvSetHolder(KvHolder holder) {
  KvHolder previous = tHolder;
  tHolder = holder;
  return previous;
}

KvHolder KvCurrentHolder(void) { return tHolder; }

BOOL KvAtProcessDetach(void (*detach)(void)) { return KeepOnce(gDetaches, detach); }

BOOL KvAtProcessRundown(void (*rundown)(void)) { return KeepOnce(gRundowns, rundown); }
