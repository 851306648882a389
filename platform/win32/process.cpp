// Simulated processes: each thread's process, each process's views, TLS table and per-process data.
#include "win32/process_internal.h"

#include <pthread.h>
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
  std::atomic<bool> tornDown;   // its handles, memory and views are gone
  void *kernel;     // the kernel stand-in's process of the same id; null for the initial one
  // Its serial while it may be called, 0 once its end began or the program's did (the word a gl*
  // call compares with its thread's cached serial).
  uint32_t callableWord;
  uint32_t *callable;
  // Its life (until KvDeleteProcess) and each thread that belongs to it: the record stays while a
  // thread still names it, so that thread's later calls find it ended, not freed.
  std::atomic<long> references;
  std::vector<KvView> views;
  std::vector<KvKeyedBlock> data;
  KvTlsTable *tls;     // ownTls, or the program's own (kept where every thread starts)
  KvTlsTable ownTls;
};

namespace {
std::recursive_mutex gLock;
// The program's own process may be called until the program ends.
uint32_t gInitialCallable = 1;
// The initial process lives as long as the program: its record is never destroyed, so that its
// per-process data and views stay reachable to the end, as a process's memory does.
KvProcess *Initial(void) {
  static KvProcess *initial = new KvProcess{0, 1, false, {false}, nullptr, 1, &gInitialCallable, {1}, {}, {}, KvProgramTlsTable(), {}};
  return initial;
}
bool gProgramEnding;   // no process may be called any more (KvEndProgramCalls)
std::vector<KvProcess *> gLive;   // the processes made and not yet ended, under gLock

}  // namespace

// Every thread starts in the program's own process; only the thread itself moves to another.
__attribute__((visibility("default"))) __thread KvThreadProcess KvThisProcess = {nullptr, 1, &gInitialCallable};

namespace {

KvProcess *Current(void) { return KvThisProcess.process ? KvThisProcess.process : Initial(); }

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

void FreeData(KvProcess *process) {
  for (const KvKeyedBlock &d : process->data)
    free(d.data);
  process->data.clear();
}

// The view's reference goes with its mapping.
void UnmapView(void *base, size_t bytes, void *section) {
  munmap(base, bytes);
  KernelObjectRelease((KernelObject *)section);
}

void Reference(KvProcess *process) {
  if (process != Initial())
    process->references.fetch_add(1, std::memory_order_relaxed);
}

// The last reference frees the record; what an ended process's thread left in it after the end
// (a view, a block) goes with it.
void Release(KvProcess *process) {
  if (process == Initial() || process->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    UnmapAll(process);
    FreeData(process);
  }
  if (process->kernel && KvKernel()->dereferenceProcess)
    KvKernel()->dereferenceProcess(process->kernel);
  delete process;
}

// A thread's process goes back at the thread's exit, after the other work of its end that may
// still act for it (opengl32's thread end): the key's first run sets it again, the second lets go.
pthread_key_t gThreadKey;
pthread_once_t gThreadKeyOnce = PTHREAD_ONCE_INIT;
thread_local bool tExitSeen __attribute__((tls_model("initial-exec")));

void ThreadLeaves(void *) {
  if (!tExitSeen) {
    tExitSeen = true;
    pthread_setspecific(gThreadKey, &tExitSeen);
    return;
  }
  KvSetCurrentProcess(nullptr);
}

}  // namespace

void KvGiveBackView(const KvView &view) { KvGiveBackUnlessLocked(view.base, view.bytes, UnmapView, view.section); }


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
  KvProcess *process = new KvProcess{id, serial, false, {false}, nullptr, serial, nullptr, {1}, {}, {}, nullptr, {}};
  process->callable = &process->callableWord;
  process->tls = &process->ownTls;
  if (KvKernel()->createProcess)
    process->kernel = KvKernel()->createProcess(id);
  // The kernel's record stays as long as this one: a thread of the ended process still names it.
  if (process->kernel && KvKernel()->referenceProcess)
    KvKernel()->referenceProcess(process->kernel);
  std::lock_guard<std::recursive_mutex> g(gLock);
  if (gProgramEnding)
    __atomic_store_n(process->callable, 0, __ATOMIC_RELEASE);
  gLive.push_back(process);
  return process;
}

void KvDeleteProcess(KvProcess *process) {
  if (!process || process == Initial())
    return;
  // As NT's rundown ends the process's threads before anything else: no thread starts a call of the
  // process from here on, and one in flight finishes before any of its objects or modules go.
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    if (process->ending)
      return;
    process->ending = true;
    __atomic_store_n(process->callable, 0, __ATOMIC_RELEASE);
    for (size_t i = 0; i < gLive.size(); i++) {
      if (gLive[i] == process)
        gLive.erase(gLive.begin() + (ptrdiff_t)i);
    }
  }
  KvStopCallsOf(process->serial);
  // Then, in its own context and outside the process lock (what they free goes through the memory
  // calls, which take it inside their own): its windows, while the modules whose hooks hear of
  // their end (the display driver's window objects, a client driver's buffers) are still loaded;
  // what the system keeps for it (DirectDraw's objects and surfaces); and last its libraries' own
  // end, as at DLL_PROCESS_DETACH (opengl32 deletes its contexts through the client driver, which
  // then detaches and is unloaded). Only the ending thread acts for it meanwhile, as a thread of
  // NT attaches to a process it tears down; a thread that belonged to it goes back to the program.
  KvProcess *previous = KvSetCurrentProcess(process);
  KvUserEndProcess(process->id);
  RunAll(gRundowns);
  RunAll(gDetaches);
  KvSetCurrentProcess(previous == process ? nullptr : previous);
  process->tornDown.store(true, std::memory_order_release);
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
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
  FreeData(process);
  // Its GDI objects and registry keys go with it, as its handles do.
  KvGdiEndProcess(process->id);
  KvUserEndProcessHooks(process->id);
  RegistryCloseProcessKeys(process->id);
  KvTlsEndProcess(process);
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
  Release(process);
}

void KvEndProgramCalls(void) {
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    gProgramEnding = true;
    __atomic_store_n(&gInitialCallable, 0, __ATOMIC_RELEASE);
    for (KvProcess *process : gLive)
      __atomic_store_n(process->callable, 0, __ATOMIC_RELEASE);
  }
  KvStopEveryCall();
}

namespace {

// Moves the calling thread to the process: the thread's record names it, the kernel's thread runs
// in its context, and the thread's TLS cells are its own there (those of the process it leaves kept
// for its return, unless the thread is exiting). The thread holds a reference on its process.
KvProcess *MoveThread(KvProcess *next, bool keepCells) {
  KvProcess *previous = Current();
  if (next == previous)
    return previous;
  if (keepCells)
    KvTlsLeaveProcess();
  Reference(next);
  if (next != Initial())
    pthread_once(&gThreadKeyOnce, [] { pthread_key_create(&gThreadKey, ThreadLeaves); });
  KvThisProcess.process = next == Initial() ? nullptr : next;
  KvThisProcess.callable = next->callable;
  __atomic_store_n(&KvThisProcess.serial, next->serial, __ATOMIC_RELEASE);
  if (KvKernel()->setCurrentProcess)
    KvKernel()->setCurrentProcess(next->kernel);
  KvTlsEnterProcess(next->tls, keepCells);
  if (next != Initial() && !tExitSeen)
    pthread_setspecific(gThreadKey, &tExitSeen);
  Release(previous);
  return previous;
}

}  // namespace

KvProcess *KvSetCurrentProcess(KvProcess *process) {
  return MoveThread(process ? process : Initial(), !tExitSeen);
}

bool KvEnterProcessOf(DWORD id, KvProcess **previous) {
  KvProcess *found = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(gLock);
    if (id == ProgramId())
      found = Initial();
    for (KvProcess *live : gLive)
      if (live->id == id)
        found = live;
    if (!found)
      return false;
    Reference(found);   // an end begun meanwhile leaves the record to the thread that moves in
  }
  // The process the thread comes back to stays a record while it is away, ended or not.
  Reference(Current());
  *previous = KvSetCurrentProcess(found);
  Release(found);
  return true;
}

void KvReturnToProcess(KvProcess *previous) {
  KvSetCurrentProcess(previous);
  Release(previous);
}

DWORD KvCurrentProcessIdUnlocked(void) {
  KvProcess *process = KvThisProcess.process;
  return process ? process->id : ProgramId();
}

KvProcess *KvCurrentProcess(void) { return Current(); }

bool KvProcessTornDown(KvProcess *process) { return process->tornDown.load(std::memory_order_acquire); }

KvTlsTable *KvProcessTlsTable(KvProcess *process) { return process->tls; }

DWORD KvProcessId(KvProcess *process) {
  return process == Initial() ? ProgramId() : process->id;
}

int KvProcessViewCount(KvProcess *process) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return (int)(process ? process : Initial())->views.size();
}

// The initial process pairs with the kernel's initial one, which is current whenever it is.
void *KvCurrentKernelProcess(void) {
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
  // An ended process's thread keeps what it maps in the record, which its last reference unmaps.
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
