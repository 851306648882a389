// What sections and devices need of the simulated processes and the kernel stand-in.
#pragma once

#include <vector>

#include "common/caller_stack.h"
#include "win32/process.h"

struct KernelObject;

// A block kept under a key (any address unique to its user): a process's (KvProcessData) or a
// thread's in a process (KvThreadData).
struct KvKeyedBlock {
  const void *key;
  SIZE_T bytes;
  void *data;
};
// The block of key among blocks, zeroed and bytes long when first asked for, the same block
// afterwards; null when memory runs out or a later call asks for more bytes than the first.
void *KvKeyedBlockOf(std::vector<KvKeyedBlock> *blocks, const void *key, SIZE_T bytes);

// A process's TLS indices, as NT keeps them in the process: the stamp of each index allocated here
// (never 0; a stamp is never given twice to one index), 0 for an index free here. Under the TLS
// allocation lock.
struct KvTlsTable {
  uint32_t stamp[TLS_MINIMUM_AVAILABLE];
  bool closed;   // the process ended: it allocates no more
};
// The calling thread's cells of its process's own indices are kept for the process it leaves, and
// those of the one it enters (table) put back (keep false: the thread is exiting, nothing is kept or
// put back; the cells only stop counting).
void KvTlsLeaveProcess(void);
KvTlsTable *KvProcessTlsTable(KvProcess *process);
KvTlsTable *KvProgramTlsTable(void);   // the initial process's, which lives as long as the program
void KvTlsEnterProcess(KvTlsTable *table, bool keep);
// The calling thread's block for key in its process when it has one; null otherwise (nothing made).
void *KvThreadDataFound(const void *key);

// A mapped view, remembered by the process that mapped it.
struct KvView {
  void *base;
  SIZE_T bytes;
  KernelObject *section;   // the reference the view holds
};
void KvProcessAddView(const KvView &view, bool writable);
// Removes the calling thread's process's view at base; false when it has none there.
bool KvProcessTakeView(void *base, KvView *view);
// Unmaps a view taken from its process and drops its reference (once its pages are unlocked).
void KvGiveBackView(const KvView &view);

// The kernel stand-in's entry points, found by name once it is loaded (kvwin32 sits below it and
// cannot link it). Null members when it is not there.
struct KvKernelEntries {
  void *(*createProcess)(ULONG id);
  void (*deleteProcess)(void *process);
  void *(*setCurrentProcess)(void *process);
  void (*referenceProcess)(void *process);
  void (*dereferenceProcess)(void *process);
  void *(*attachProcess)(void *process);
  void *(*currentProcess)(void);
  void (*addUserRange)(void *process, const void *base, size_t bytes, bool writable);
  void (*removeUserRange)(void *process, const void *base);
  bool (*protectUserRange)(void *process, const void *base, size_t bytes, bool readable, bool writable,
                           bool (*apply)(void *context), void *context);
  bool (*keepLockedPages)(void *base, size_t bytes, void (*release)(void *base, size_t bytes, void *context),
                          void *context);
  LONG (*openFile)(const char *path, char mode, void **file);
  void (*closeFile)(void *file);
  LONG (*deviceIoControlFile)(void *file, ULONG code, void *input, ULONG inputLength, void *output,
                              ULONG outputLength, ULONG_PTR *information);
  ULONG_PTR (*enterUserCall)(const void *callerStack);
  void (*leaveUserCall)(ULONG_PTR previous);
};
const KvKernelEntries *KvKernel(void);
// A user-mode call that takes buffers enters the system for its scope: the caller's stack is its
// buffer only at or above callerStack (KV_CALLER_STACK, written in the entry itself).
struct KvUserCall {
  explicit KvUserCall(const void *callerStack)
      : kernel(KvKernel()), previous(kernel->enterUserCall ? kernel->enterUserCall(callerStack) : 0) {}
  ~KvUserCall() {
    if (kernel->leaveUserCall && !refused()) {
      kernel->leaveUserCall(previous);
    }
  }
  // The kernel refused the call before it ran: the caller's stack lies in memory under a lock that
  // outlives its call (the kernel's NT_USER_CALL_REFUSED). The entry fails with ERROR_NOACCESS.
  bool refused() const { return previous == ~(ULONG_PTR)0; }
  KvUserCall(const KvUserCall &) = delete;
  KvUserCall &operator=(const KvUserCall &) = delete;
  const KvKernelEntries *kernel;
  ULONG_PTR previous;
};
// Gives memory the process no longer holds back to the system by release(base, bytes, context),
// at once unless a driver holds some of its pages locked: then, as on NT, the pages stay until
// the last of them is unlocked.
void KvGiveBackUnlessLocked(void *base, size_t bytes, void (*release)(void *base, size_t bytes, void *context),
                            void *context);
// Moves the calling thread into the live process with this id (the program's own included), as a
// call its own thread would make there: *previous receives the process to go back to with
// KvReturnToProcess. False, the thread left where it is, when no such process lives or its end
// began.
bool KvEnterProcessOf(DWORD id, KvProcess **previous);
void KvReturnToProcess(KvProcess *previous);
// The calling thread's process's id without taking the process lock, for lookups made under other
// locks (GDI's tables).
DWORD KvCurrentProcessIdUnlocked(void);
// Whether the process's handles, memory and views are gone: a handle, block, reservation or view a
// thread of it asks for afterwards is refused. Read under the lock of the table it would go in: the
// end sets it before it takes those locks to empty the tables.
bool KvProcessTornDown(KvProcess *process);
// The kernel's process paired with the calling thread's simulated one; null without the kernel.
void *KvCurrentKernelProcess(void);
// Changes the calling thread's process's pages of [base, base + bytes) to this access by apply(context) (null:
// they have it already), and tells the kernel, whose probes follow once apply answered true; false,
// apply not run, when a driver holds some of them locked for the access they would lose (they stay
// as they are). Without the kernel apply runs alone.
bool KvProtectPages(const void *base, size_t bytes, bool readable, bool writable, bool (*apply)(void *context),
                    void *context);
// An ended process's reservations and global blocks go back (each once its pages are unlocked),
// taken back from the kernel's process they were lent to.
void KvReleaseVirtualMemoryOf(KvProcess *owner);
void KvReleaseGlobalMemoryOf(KvProcess *owner);
// A process's module references and TLS indices go with it.
void KvLoaderEndProcess(DWORD process);
void KvTlsEndProcess(KvProcess *process);
// The SIDs the process with this id allocated and did not free.
void KvSecurityEndProcess(DWORD process);
// How many processes have ended so far, and whether the process with this serial is alive: a
// thread drops its records of ended processes when the count has moved.
uint32_t KvProcessEnds(void);
bool KvProcessSerialLive(uint32_t serial);
// Waits until no other thread is inside a call of the process with this serial (its callable word
// no longer names it).
void KvStopCallsOf(uint32_t serial);
// Waits until no other thread is inside a call of any process.
void KvStopEveryCall(void);
// Whether the caller's token (the thread's when it has one) holds the Administrators group enabled.
bool KvSecurityCallerIsAdministrator(void);
