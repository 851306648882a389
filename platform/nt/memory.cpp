// Memory as drivers see it: simulated processes and their user ranges, memory-descriptor lists
// with probing and locking, I/O-space mappings of the board, and contiguous memory.
#include <algorithm>
#include <atomic>
#include <map>
#include <new>
#include <set>
#include <stdlib.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <sys/mman.h>

#include "kvx/kvx.h"
#include "nt/nt_internal.h"

// A range's pages carry the access the process last gave them (VirtualProtect, a decommit); until
// it changes any, all of them have the range's own.
enum NtPageAccess : BYTE { NtNoAccess, NtReadAccess, NtWriteAccess };

struct NtUserRange {
  const BYTE *base;
  size_t bytes;
  bool writable;
  std::vector<BYTE> pageAccess;   // per page from the one holding base; empty: all alike
};

static size_t page_of(const void *address) { return (size_t)((ULONG_PTR)address >> PAGE_SHIFT); }

// Whether every page of [start, start + bytes) inside the range allows the access.
static bool pages_allow(const NtUserRange &r, const BYTE *start, size_t bytes, bool write) {
  if (r.pageAccess.empty() || bytes == 0) {
    return !write || r.writable;
  }
  BYTE needed = write ? NtWriteAccess : NtReadAccess;
  for (size_t page = page_of(start); page <= page_of(start + bytes - 1); page++) {
    if (r.pageAccess[page - page_of(r.base)] < needed) {
      return false;
    }
  }
  return true;
}

// The nodes of the processes' range maps. One given back waits on a free list for the next range
// instead of going to the heap, so lending a block and taking it back allocates nothing once the
// system has had as many ranges at once. Every change of a process's ranges is made under NtLock,
// and so is every use of the list.
struct NtFreeNode {
  NtFreeNode *next;
};

template <typename T>
struct NtRangeNodes {
  typedef T value_type;
  static inline NtFreeNode *unused = nullptr;
  NtRangeNodes() = default;
  template <typename U>
  NtRangeNodes(const NtRangeNodes<U> &) {}
  T *allocate(size_t count) {
    static_assert(sizeof(T) >= sizeof(NtFreeNode) && alignof(T) >= alignof(NtFreeNode), "a node holds a link");
    if (count == 1 && unused) {
      NtFreeNode *node = unused;
      unused = node->next;
      return (T *)(void *)node;
    }
    return (T *)::operator new(count * sizeof(T));
  }
  void deallocate(T *p, size_t count) {
    if (count == 1) {
      unused = new ((void *)p) NtFreeNode{unused};
    } else {
      ::operator delete(p);
    }
  }
  template <typename U>
  bool operator==(const NtRangeNodes<U> &) const {
    return true;
  }
};

typedef std::multimap<uintptr_t, NtUserRange, std::less<uintptr_t>, NtRangeNodes<std::pair<const uintptr_t, NtUserRange>>>
    NtRangeMap;

// A process's ranges by base, so that the one that may hold a span is found in logarithmic time
// however many reservations and blocks the process has. Ranges of one process do not overlap
// but for the same memory lent twice (a view mapped twice at its one address); the longest range
// it has had bounds how far below a span a range that holds it can begin.
// The range that last held a probed span is kept (recent): the next buffer of a call, or the next
// call's, is most often in it. While no two of the process's ranges have shared a byte, a span of
// one or more bytes lies in at most one range, so the kept one is the answer the search would
// give; once two have (overlapping, until the process ends), every probe searches.
struct _NT_PROCESS {
  ULONG id;
  NtRangeMap ranges;
  size_t longest;
  const NtUserRange *recent;
  bool overlapping;
  bool administrator;
  LONG references;   // its life (until NtDeleteProcess) and what the system keeps that names it
};

static NT_PROCESS g_initialProcess = {100, {}, 0, nullptr, false, false, 1};

// The process holds no range any more.
static void forget_ranges(NT_PROCESS *process) {
  process->ranges.clear();
  process->longest = 0;
  process->recent = nullptr;
  process->overlapping = false;
}

// Read on every probe: the initial-exec model keeps the read a plain thread-relative load, not a
// call into the thread library's lookup as a loaded library's variables otherwise take.
#define NT_PER_CALL_TLS __attribute__((tls_model("initial-exec")))
// The process each thread belongs to (NtSetCurrentProcess moves the calling thread alone, as a
// thread of NT belongs to one process), and the one a thread has attached to for a while
// (NtAttachProcess), as a thread of NT that attaches to another process's address space.
static thread_local NT_PROCESS *t_current NT_PER_CALL_TLS = &g_initialProcess;
static thread_local NT_PROCESS *t_attached NT_PER_CALL_TLS = nullptr;

// The processes that exist: a handle names a process only while it is one of these.
static std::vector<NT_PROCESS *> &live(void) {
  static std::vector<NT_PROCESS *> &processes = *new std::vector<NT_PROCESS *>{&g_initialProcess};   // never destroyed: see irql.cpp
  return processes;
}

// NT keeps eight of them.
#define PROCESS_NOTIFY_ROUTINES 8

static std::vector<PCREATE_PROCESS_NOTIFY_ROUTINE> &notify_routines(void) {
  static std::vector<PCREATE_PROCESS_NOTIFY_ROUTINE> *routines = new std::vector<PCREATE_PROCESS_NOTIFY_ROUTINE>;
  return *routines;
}

NTKERNELAPI NTSTATUS NTAPI PsSetCreateProcessNotifyRoutine(PCREATE_PROCESS_NOTIFY_ROUTINE NotifyRoutine,
                                                           BOOLEAN Remove) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  auto &routines = notify_routines();
  auto known = std::find(routines.begin(), routines.end(), NotifyRoutine);
  if (Remove) {
    if (known == routines.end()) {
      return STATUS_INVALID_PARAMETER;
    }
    routines.erase(known);
    return STATUS_SUCCESS;
  }
  if (!NotifyRoutine || routines.size() >= PROCESS_NOTIFY_ROUTINES) {
    return STATUS_INVALID_PARAMETER;
  }
  routines.push_back(NotifyRoutine);
  return STATUS_SUCCESS;
}

static void notify_process(NT_PROCESS *process, BOOLEAN create) {
  std::vector<PCREATE_PROCESS_NOTIFY_ROUTINE> routines;
  {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    routines = notify_routines();
  }
  for (PCREATE_PROCESS_NOTIFY_ROUTINE routine : routines) {
    routine(nullptr, (HANDLE)(ULONG_PTR)process->id, create);
  }
}

NTKERNELAPI NT_PROCESS *NtCreateProcess(ULONG id) {
  NT_PROCESS *process;
  {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    process = new NT_PROCESS{id, {}, 0, nullptr, false, false, 1};
    live().push_back(process);
  }
  notify_process(process, TRUE);
  return process;
}

NTKERNELAPI NT_PROCESS *NtProcessFromHandle(HANDLE handle) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  for (NT_PROCESS *process : live()) {
    if ((HANDLE)process == handle) {
      return process;
    }
  }
  return nullptr;
}

// A deleted process's record stays, empty, while something the system keeps still names it (a
// mapping into it a driver has not undone, pages of it locked, a request of its in flight), as
// NT's process object outlives the process while referenced: the holder can undo what it holds
// without touching freed memory. Its last reference frees it; the kernel's teardown frees those
// still referenced then. The list itself is never destroyed: the records stay reachable until the
// kernel's teardown frees them, also at the program's exit.
static std::vector<NT_PROCESS *> &ended(void) {
  static std::vector<NT_PROCESS *> *processes = new std::vector<NT_PROCESS *>;
  return *processes;
}

NTKERNELAPI void NtReferenceProcess(NT_PROCESS *process) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  process->references++;
}

// A reference to a record the teardown has already freed is passed over: the holder outlived the
// kernel's state (a video port reset after the kernel's teardown).
static void dereference_locked(NT_PROCESS *process) {
  auto &live_ones = live();
  bool alive = std::find(live_ones.begin(), live_ones.end(), process) != live_ones.end();
  auto gone = std::find(ended().begin(), ended().end(), process);
  if (!alive && gone == ended().end()) {
    return;
  }
  if (--process->references > 0 || alive) {
    return;
  }
  ended().erase(gone);
  delete process;
}

NTKERNELAPI void NtDereferenceProcess(NT_PROCESS *process) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  dereference_locked(process);
}

NTKERNELAPI void NtDeleteProcess(NT_PROCESS *process) {
  // Its handles are closed and the routines told in its own context, while its memory is still
  // there.
  NT_PROCESS *previous = NtAttachProcess(process);
  NtCloseFilesOfProcess(process);
  notify_process(process, FALSE);
  NtAttachProcess(previous);
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  // The deleting thread leaves it; another thread that still belongs to it finds it empty (its
  // record stays while referenced).
  if (t_current == process)
    t_current = &g_initialProcess;
  forget_ranges(process);
  auto alive = std::find(live().begin(), live().end(), process);
  if (process != &g_initialProcess && alive != live().end()) {
    live().erase(alive);
    ended().push_back(process);
    dereference_locked(process);
  }
}

NTKERNELAPI NT_PROCESS *NtSetCurrentProcess(NT_PROCESS *process) {
  NT_PROCESS *previous = t_current;
  t_current = process ? process : &g_initialProcess;
  return previous;
}

NTKERNELAPI NT_PROCESS *NtAttachProcess(NT_PROCESS *process) {
  NT_PROCESS *previous = t_attached;
  t_attached = process;
  return previous;
}

NTKERNELAPI NT_PROCESS *NtCurrentProcess(void) { return t_attached ? t_attached : t_current; }
NTKERNELAPI ULONG NtProcessId(NT_PROCESS *process) { return process->id; }

NTKERNELAPI void NtAddUserRange(NT_PROCESS *process, const void *base, size_t bytes, bool writable) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  uint64_t start = (uintptr_t)base, end = start + bytes;
  auto added = process->ranges.emplace((uintptr_t)base, NtUserRange{(const BYTE *)base, bytes, writable, {}});
  process->longest = std::max(process->longest, bytes);
  // While the ranges share no byte their ends follow their bases, so only the neighbours can meet
  // the new one. An empty range counts as meeting: it would hide a neighbour from the one below.
  if (!process->overlapping) {
    bool meets = bytes == 0;
    if (added != process->ranges.begin()) {
      auto below = std::prev(added);
      meets |= (uint64_t)below->first + below->second.bytes > start;
    }
    auto above = std::next(added);
    meets |= above != process->ranges.end() && above->first < end;
    if (meets) {
      process->overlapping = true;
      process->recent = nullptr;
    }
  }
}

// The range lent last at the base goes (a view mapped twice stays lent until its second unmapping).
static void forget_entries_in(uintptr_t low, uintptr_t high);

NTKERNELAPI void NtRemoveUserRange(NT_PROCESS *process, const void *base) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  auto same = process->ranges.equal_range((uintptr_t)base);
  if (same.first != same.second) {
    auto last = std::prev(same.second);
    if (&last->second == process->recent) {
      process->recent = nullptr;
    }
    forget_entries_in((uintptr_t)base, (uintptr_t)base + last->second.bytes);
    process->ranges.erase(last);
  }
}

// The range of the process that holds all of [start, end), or null. The candidates begin at most
// the longest range's size below the span; with ranges that do not overlap the first is the one.
// Caller holds NtLock.
static const NtUserRange *range_holding(NT_PROCESS *process, uint64_t start, uint64_t end) {
  const NtUserRange *recent = process->recent;
  if (recent && start < end && start >= (uintptr_t)recent->base && end <= (uintptr_t)recent->base + (uint64_t)recent->bytes) {
    return recent;
  }
  uint64_t longest = process->longest;
  for (auto r = process->ranges.upper_bound((uintptr_t)start); r != process->ranges.begin();) {
    --r;
    uint64_t first = r->first;
    if (first + longest < end) {
      break;
    }
    if (end <= first + r->second.bytes) {
      if (!process->overlapping && start < end) {
        process->recent = &r->second;
      }
      return &r->second;
    }
  }
  return nullptr;
}

// Every thread's stack, [low, high), as the thread knew it when it first reached the kernel: on NT
// the kernel's frames run on a stack of their own, here they run on the caller's, so a stack is
// taken for a user buffer only where no frame of the system's can be (above the caller's stack
// pointer, during its own call) and never for a lock that outlives the call. A thread's record goes
// at its exit, when the thread library may hand the stack to another thread.
static std::map<uintptr_t, uintptr_t> &stacks(void) {
  static std::map<uintptr_t, uintptr_t> *known = new std::map<uintptr_t, uintptr_t>;
  return *known;
}

// The calling thread's stack, and the caller's stack pointer where the user-mode call in progress
// on the thread entered the system (0: none): its buffers on the stack lie at or above it. One
// plain record, so that a probe finds both by one thread-relative load; its entry among the known
// stacks goes at the thread's exit by a thread key's destructor, set once per thread. lastEntry is
// the stack pointer of the thread's latest entry, kept after the call: a lock that outlives a call
// takes no region holding it, wherever the thread's program put its stack.
struct NtThreadStack {
  uintptr_t low, high;
  uintptr_t callStack;
  uintptr_t lastEntry;
};

static thread_local NtThreadStack t_stack NT_PER_CALL_TLS = {0, 0, 0, 0};

// Every thread's record, for the lock's look at where the threads' stack pointers were. Caller
// holds NtLock.
static std::set<NtThreadStack *> &threads(void) {
  static std::set<NtThreadStack *> *known = new std::set<NtThreadStack *>;
  return *known;
}

static void forget_stack(void *record) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  NtThreadStack *thread = (NtThreadStack *)record;
  stacks().erase(thread->low);
  threads().erase(thread);
}

static pthread_key_t stack_key(void) {
  static pthread_key_t key = [] {
    pthread_key_t made;
    pthread_key_create(&made, forget_stack);
    return made;
  }();
  return key;
}

// The calling thread's stack. Asking the system reads the memory map for the main thread, so it is
// asked once a thread. Caller holds NtLock.
static const NtThreadStack &own_stack(void) {
  NtThreadStack &thread = t_stack;
  if (!thread.high) {
    pthread_attr_t attr;
    void *base = nullptr;
    size_t bytes = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &base, &bytes);
      pthread_attr_destroy(&attr);
    }
    if (bytes) {
      thread.low = (uintptr_t)base;
      thread.high = (uintptr_t)base + bytes;
      stacks()[thread.low] = thread.high;
      threads().insert(&thread);
      pthread_setspecific(stack_key(), &thread);
    }
  }
  return thread;
}

// Whether [start, end) meets the stack of a thread other than the caller's. The stacks do not
// overlap, so only the last one beginning below the span's end can meet it. Caller holds NtLock.
static bool meets_other_stack(uint64_t start, uint64_t end, uintptr_t ownLow) {
  const std::map<uintptr_t, uintptr_t> &known = stacks();
  auto below = end > UINTPTR_MAX ? known.end() : known.lower_bound((uintptr_t)end);
  while (below != known.begin()) {
    --below;
    if (below->first != ownLow || !ownLow) {
      return below->second > start;
    }
  }
  return false;
}

// Whether [low, high) holds the stack pointer of any thread as the kernel last saw it: the caller's
// now, and every thread's at its latest entry. Caller holds NtLock.
static bool holds_a_stack_pointer(uint64_t low, uint64_t high, uintptr_t now) {
  if (now >= low && now < high) {
    return true;
  }
  for (const NtThreadStack *thread : threads()) {
    uintptr_t entry = __atomic_load_n(&thread->lastEntry, __ATOMIC_RELAXED);
    if (entry && entry >= low && entry < high) {
      return true;
    }
  }
  return false;
}

// Memory given back holds no stack any more: the entries recorded in it are forgotten, so that its
// addresses, handed out again, can be locked. Caller holds NtLock.
static void forget_entries_in(uintptr_t low, uintptr_t high) {
  for (NtThreadStack *thread : threads()) {
    uintptr_t entry = __atomic_load_n(&thread->lastEntry, __ATOMIC_RELAXED);
    if (entry >= low && entry < high) {
      __atomic_compare_exchange_n(&thread->lastEntry, &entry, (uintptr_t)0, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
    }
  }
}

// The locks that outlive their call, and how many there are or are being decided. A user-mode call
// entering the system reads the count after it has recorded its stack pointer, a lock counts itself
// before it looks at the recorded pointers: of a call and a lock decided at once, one sees the
// other.
static std::vector<PMDL> &lasting(void) {
  static std::vector<PMDL> *locks = new std::vector<PMDL>;
  return *locks;
}
static std::atomic<unsigned> g_lastingLocks{0};

// Whether [low, high) meets memory under a lock that outlives its call. Caller holds NtLock.
static bool under_a_lasting_lock(uint64_t low, uint64_t high) {
  for (PMDL mdl : lasting()) {
    uint64_t start = (uintptr_t)MmGetMdlVirtualAddress(mdl);
    if (start < high && low < start + mdl->ByteCount) {
      return true;
    }
  }
  return false;
}

// The words the thread library keeps at the head of every thread's descriptor, which it puts at the
// top of the stack it is given (on x86 the descriptor is what the thread pointer points at): the
// pointer to itself, first and again two words on, and the stack-protector and pointer guards,
// which every thread carries the same copy of. The guards are read from the caller's own
// descriptor.
static const size_t kGuardWord = 5, kPointerGuardWord = 6;
#if defined(__x86_64__)
static void descriptor_guards(uintptr_t *guard, uintptr_t *pointerGuard) {
  asm("mov %%fs:0x28, %0" : "=r"(*guard));
  asm("mov %%fs:0x30, %0" : "=r"(*pointerGuard));
}
#else
static void descriptor_guards(uintptr_t *guard, uintptr_t *pointerGuard) {
  asm("mov %%gs:0x14, %0" : "=r"(*guard));
  asm("mov %%gs:0x18, %0" : "=r"(*pointerGuard));
}
#endif

// Whether a descriptor's head lies at a 16-byte boundary in [at, next). Read in place, without the
// sanitizers' checks: a stack's frames carry the address sanitizer's poisoned red zones, and the
// thread that owns them writes them meanwhile. Only a word that points at itself leads to the
// words past it, so a page's last candidates read the next page only for a real descriptor.
__attribute__((noinline, no_sanitize_address, no_sanitize_thread)) static bool descriptor_in(
    uintptr_t at, uintptr_t next, uintptr_t guard, uintptr_t pointerGuard) {
  for (uintptr_t a = at; a < next; a += 16) {
    const volatile uintptr_t *words = (const volatile uintptr_t *)a;
    if (words[0] == a && words[2] == a && words[kGuardWord] == guard && words[kPointerGuardWord] == pointerGuard) {
      return true;
    }
  }
  return false;
}

// Whether the range holds a thread's descriptor, and so the stack a thread was given, whether or
// not that thread has reached the kernel yet. Read a page at a time inside the fault frame; pages
// the process cannot read hold none. Caller holds NtLock.
static bool holds_a_thread_descriptor(const NtUserRange &r) {
  const uint64_t kHead = (kPointerGuardWord + 1) * sizeof(uintptr_t);
  uintptr_t guard, pointerGuard;
  descriptor_guards(&guard, &pointerGuard);
  uint64_t high = (uintptr_t)r.base + (uint64_t)r.bytes;
  for (uint64_t at = ((uintptr_t)r.base + 15) & ~(uint64_t)15, next; at + kHead <= high; at = next) {
    next = std::min<uint64_t>(((at >> PAGE_SHIFT) + 1) << PAGE_SHIFT, high - kHead + 1);
    if (!pages_allow(r, (const BYTE *)(uintptr_t)at, (size_t)(next - at), false)) {
      continue;
    }
    volatile bool found = false;
    NT_TRY {
      found = descriptor_in((uintptr_t)at, (uintptr_t)next, guard, pointerGuard);
    } NT_EXCEPT {
    } NT_END_TRY
    if (found) {
      return true;
    }
  }
  return false;
}

// Whether a nested entry's caller runs on another stack than the outer entry's: a signal handler
// on the alternate signal stack, or anything above the outer entry, which its own frames are not.
static bool on_another_stack(uintptr_t entry, uintptr_t outer) {
  if (entry >= outer) {
    return true;
  }
  stack_t alternate;
  if (sigaltstack(nullptr, &alternate) != 0 || !(alternate.ss_flags & SS_ONSTACK)) {
    return false;
  }
  uintptr_t low = (uintptr_t)alternate.ss_sp;
  return outer < low || outer > low + alternate.ss_size;
}

NTKERNELAPI ULONG_PTR NtEnterUserCall(const void *callerStack) {
  NtThreadStack &thread = t_stack;
  if (__builtin_expect(!thread.high, 0)) {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    own_stack();   // known from its first entry: a lock looks at where it entered last
  }
  uintptr_t entry = (uintptr_t)callerStack;
  ULONG_PTR previous = thread.callStack;
  // An inner entry on the same stack keeps the outer one's, since its frames are the system's; one
  // on another stack (a signal handler's) has its own.
  bool own = !previous || on_another_stack(entry, previous);
  if (own) {
    __atomic_store_n(&thread.lastEntry, entry, __ATOMIC_SEQ_CST);
  }
  // A call whose stack lies under a lasting lock is refused before it runs: the chip may write
  // there at any time, and its frames would be written under it.
  if (g_lastingLocks.load() != 0) {
    uintptr_t now = (uintptr_t)__builtin_frame_address(0);
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    if (under_a_lasting_lock(now > PAGE_SIZE ? now - PAGE_SIZE : 0, (uint64_t)entry + 1)) {
      return NT_USER_CALL_REFUSED;
    }
  }
  if (own) {
    thread.callStack = entry;
  }
  return previous;
}

NTKERNELAPI void NtLeaveUserCall(ULONG_PTR previous) {
  if (previous != NT_USER_CALL_REFUSED) {
    t_stack.callStack = previous;
  }
}

// Below the probe's own frame run the copy that follows it and a fault's handler with the saved
// machine state: they are the system's frames too.
static const uintptr_t kDeeperFrames = 32 * 1024;

// The one probe of a user buffer: every byte of [base, base + bytes) in one range of the process's
// own with the access asked for, or, for a copy of the call in progress, on the calling thread's
// stack above the stack pointer where the call entered. The rule follows the stack pointer, not
// where the thread library says the stack is: during a call nothing that meets [the stack pointer
// now, the one at the entry) is a buffer, nor the frames below it that the copy and a fault take,
// whatever region holds it (a stack the program made itself, in its own reservation, included),
// since the system's frames run there. Another thread's stack is nobody's buffer; a lock takes no
// stack, nor any region holding a thread's stack pointer. The span is taken in 64 bits, so one
// that wraps past the top of the address space lies in no range. Caller holds NtLock.
static bool probe(NT_PROCESS *process, const void *base, size_t bytes, bool write, bool forLock) {
  uint64_t start = (uintptr_t)base, end = start + bytes;
  if (end < start || end - 1 > (uint64_t)UINTPTR_MAX) {
    return false;
  }
  uintptr_t now = (uintptr_t)__builtin_frame_address(0);
  if (bytes) {
    const NtThreadStack &own = own_stack();
    if (own.callStack && start < own.callStack && end > (now > kDeeperFrames ? now - kDeeperFrames : 0)) {
      return false;
    }
    if (start < own.high && end > own.low) {
      bool entered = own.callStack > own.low && own.callStack <= own.high;
      return !forLock && entered && start >= own.callStack && end <= own.high && process == NtCurrentProcess();
    }
    if (meets_other_stack(start, end, own.low)) {
      return false;
    }
  }
  const NtUserRange *r = range_holding(process, start, end);
  if (!r || !pages_allow(*r, (const BYTE *)base, bytes, write)) {
    return false;
  }
  return !forLock || (!holds_a_stack_pointer((uintptr_t)r->base, (uint64_t)(uintptr_t)r->base + r->bytes, now) &&
                      !holds_a_thread_descriptor(*r));
}

NTKERNELAPI bool NtUserRangeValid(NT_PROCESS *process, const void *base, size_t bytes, bool write) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  return probe(process, base, bytes, write, false);
}

// The probe and the copy under one hold of the kernel's lock: the process's ranges change only
// under it, and memory given back leaves its range before the memory goes.
static bool checked_copy(NT_PROCESS *process, void *to, const void *from, const void *user, size_t bytes,
                         bool write) {
  if (bytes == 0) {
    return true;
  }
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  return probe(process, user, bytes, write, false) && NtCopyUser(to, from, bytes);
}

NTKERNELAPI bool NtCopyFromUser(NT_PROCESS *process, void *to, const void *user, size_t bytes, bool write) {
  return checked_copy(process, to, user, user, bytes, write);
}

NTKERNELAPI bool NtCopyToUser(NT_PROCESS *process, void *user, const void *from, size_t bytes) {
  return checked_copy(process, user, from, user, bytes, true);
}

NTKERNELAPI NTSTATUS NtCaptureUserBuffers(NT_PROCESS *process, NtUserBuffer *buffers, ULONG count) {
  for (ULONG i = 0; i < count; i++) {
    buffers[i].block = nullptr;
  }
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  for (ULONG i = 0; i < count; i++) {
    if (buffers[i].bytes && !probe(process, buffers[i].user, buffers[i].bytes, buffers[i].write, false)) {
      return STATUS_ACCESS_VIOLATION;
    }
  }
  NTSTATUS status = STATUS_SUCCESS;
  for (ULONG i = 0; i < count && status == STATUS_SUCCESS; i++) {
    if (!buffers[i].bytes) {
      continue;
    }
    buffers[i].block = malloc(buffers[i].bytes);
    if (!buffers[i].block) {
      status = STATUS_INSUFFICIENT_RESOURCES;
    } else if (!NtCopyUser(buffers[i].block, buffers[i].user, buffers[i].bytes)) {
      status = STATUS_ACCESS_VIOLATION;
    }
  }
  if (status != STATUS_SUCCESS) {
    for (ULONG i = 0; i < count; i++) {
      free(buffers[i].block);
      buffers[i].block = nullptr;
    }
  }
  return status;
}

NTKERNELAPI PVOID NTAPI IoGetCurrentProcess(void) { return NtCurrentProcess(); }
NTKERNELAPI HANDLE NTAPI PsGetCurrentProcessId(void) { return (HANDLE)(ULONG_PTR)NtCurrentProcess()->id; }

// A process's token is its own record: it holds nothing but the Administrators flag.
NTKERNELAPI void NtSetProcessAdministrator(NT_PROCESS *process, bool administrator) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  process->administrator = administrator;
}
NTKERNELAPI PACCESS_TOKEN NTAPI PsReferencePrimaryToken(PVOID process) { return process; }
NTKERNELAPI VOID NTAPI PsDereferencePrimaryToken(PACCESS_TOKEN) {}
NTKERNELAPI BOOLEAN NTAPI SeTokenIsAdmin(PACCESS_TOKEN token) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  return token && ((NT_PROCESS *)token)->administrator ? TRUE : FALSE;
}

// The kernel's tables are never destroyed: a process's exit handlers (opengl32's, deleting the
// contexts a program left alive) free and unlock through them after static destructors have run.
static std::set<PMDL> &mdls(void) {
  static std::set<PMDL> *table = new std::set<PMDL>;
  return *table;
}

// Memory given up while some of its pages were locked, waiting for the last unlock.
struct NtKeptRange {
  BYTE *base;
  size_t bytes;
  NtReleaseKept release;
  void *context;
};

static std::vector<NtKeptRange> &kept(void) {
  static std::vector<NtKeptRange> *ranges = new std::vector<NtKeptRange>;
  return *ranges;
}

// Whether a locked list covers a byte of [base, base + bytes) (one locked for writing, with
// forWriting). Caller holds NtLock.
static bool locked_in(const BYTE *base, size_t bytes, bool forWriting = false) {
  ULONG flags = MDL_PAGES_LOCKED | (forWriting ? MDL_WRITE_OPERATION : 0);
  for (PMDL mdl : mdls()) {
    const BYTE *start = (const BYTE *)MmGetMdlVirtualAddress(mdl);
    if ((mdl->MdlFlags & flags) == flags && start < base + bytes && base < start + mdl->ByteCount) {
      return true;
    }
  }
  return false;
}

NTKERNELAPI bool NtKeepLockedPages(void *base, size_t bytes, NtReleaseKept release, void *context) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  if (bytes == 0 || !locked_in((const BYTE *)base, bytes)) {
    return false;
  }
  kept().push_back(NtKeptRange{(BYTE *)base, bytes, release, context});
  return true;
}

NTKERNELAPI bool NtPagesLocked(const void *base, size_t bytes) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  return locked_in((const BYTE *)base, bytes);
}

NTKERNELAPI bool NtProtectUserRange(NT_PROCESS *process, const void *base, size_t bytes, bool readable,
                                    bool writable, bool (*apply)(void *context), void *context) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  const BYTE *start = (const BYTE *)base;
  // Read-only pages may stay under lists locked for reading; no-access pages under none.
  if (bytes == 0 || (!writable && locked_in(start, bytes, readable))) {
    return false;
  }
  // The pages change under the lock, so no list locks them between the check and the change; the
  // record follows only a change that was made.
  if (apply && !apply(context)) {
    return true;
  }
  BYTE access = writable ? NtWriteAccess : readable ? NtReadAccess : NtNoAccess;
  // Only ranges beginning at most the longest one's size below the span can meet it.
  uintptr_t from = (uintptr_t)start > process->longest ? (uintptr_t)start - process->longest : 0;
  for (auto i = process->ranges.lower_bound(from); i != process->ranges.end() && i->first < (uintptr_t)(start + bytes);
       ++i) {
    NtUserRange &r = i->second;
    if (r.bytes == 0 || start >= r.base + r.bytes) {
      continue;
    }
    if (r.pageAccess.empty()) {
      r.pageAccess.assign(page_of(r.base + r.bytes - 1) - page_of(r.base) + 1,
                          r.writable ? NtWriteAccess : NtReadAccess);
    }
    size_t first = std::max(page_of(start), page_of(r.base));
    size_t last = std::min(page_of(start + bytes - 1), page_of(r.base + r.bytes - 1));
    for (size_t page = first; page <= last; page++) {
      r.pageAccess[page - page_of(r.base)] = access;
    }
  }
  return true;
}

NTKERNELAPI ULONG NtKeptRangeCount(void) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  return (ULONG)kept().size();
}

// Releases the kept ranges that no locked list covers any more (all of them when everything is);
// outside the lock, since a release may call back into the kernel.
static void release_unlocked(bool everything) {
  std::vector<NtKeptRange> released;
  {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    auto &ranges = kept();
    for (size_t i = ranges.size(); i-- > 0;) {
      if (everything || !locked_in(ranges[i].base, ranges[i].bytes)) {
        released.push_back(ranges[i]);
        ranges.erase(ranges.begin() + (ptrdiff_t)i);
      }
    }
  }
  for (const NtKeptRange &range : released) {
    range.release(range.base, range.bytes, range.context);
  }
}

// The list's pages are no longer under a lasting lock. Caller holds NtLock.
static void forget_lasting(PMDL mdl) {
  auto found = std::find(lasting().begin(), lasting().end(), mdl);
  if (found != lasting().end()) {
    lasting().erase(found);
    g_lastingLocks--;
  }
}

static ULONG span_pages(const void *va, ULONG bytes) {
  ULONG_PTR offset = (ULONG_PTR)va & (PAGE_SIZE - 1);
  return (ULONG)((offset + bytes + PAGE_SIZE - 1) >> PAGE_SHIFT);
}

NTKERNELAPI PMDL NTAPI IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota,
                                     PIRP Irp) {
  if (Length == 0 || Length > 0x4000000) {
    return nullptr;
  }
  ULONG pages = span_pages(VirtualAddress, Length);
  PMDL mdl = (PMDL)calloc(1, sizeof(MDL) + pages * sizeof(PFN_NUMBER));
  if (!mdl) {
    return nullptr;
  }
  mdl->Size = (SHORT)(sizeof(MDL) + pages * sizeof(PFN_NUMBER));
  mdl->StartVa = (PVOID)((ULONG_PTR)VirtualAddress & ~(ULONG_PTR)(PAGE_SIZE - 1));
  mdl->ByteOffset = (ULONG)((ULONG_PTR)VirtualAddress & (PAGE_SIZE - 1));
  mdl->ByteCount = Length;
  if (Irp && !SecondaryBuffer) {
    Irp->MdlAddress = mdl;
  }
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  mdls().insert(mdl);
  return mdl;
}

NTKERNELAPI VOID NTAPI IoFreeMdl(PMDL Mdl) {
  {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    if (!mdls().erase(Mdl)) {
      NtViolation("IoFreeMdl of %p, which is not an allocated list", (void *)Mdl);
      return;
    }
    forget_lasting(Mdl);
  }
  if (Mdl->MdlFlags & MDL_PAGES_LOCKED) {
    NtViolation("memory-descriptor list %p freed with its pages still locked", (void *)Mdl);
  }
  free(Mdl);
}

NTKERNELAPI PHYSICAL_ADDRESS NTAPI MmGetPhysicalAddress(PVOID BaseAddress) {
  PHYSICAL_ADDRESS address;
  uint64_t physical;
  // Board memory has its bus address; any other memory is its own address in this system.
  address.QuadPart = KvxPhysicalOfAddress(BaseAddress, &physical) ? (LONGLONG)physical : (LONGLONG)(ULONG_PTR)BaseAddress;
  return address;
}

static void fill_frames(PMDL mdl) {
  ULONG pages = span_pages(MmGetMdlVirtualAddress(mdl), mdl->ByteCount);
  for (ULONG i = 0; i < pages; i++) {
    PHYSICAL_ADDRESS page = MmGetPhysicalAddress((BYTE *)mdl->StartVa + (size_t)i * PAGE_SIZE);
    MmGetMdlPfnArray(mdl)[i] = (PFN_NUMBER)(page.QuadPart >> PAGE_SHIFT);
  }
}

static std::atomic<NtProbeHook> g_probeHook{nullptr};

NTKERNELAPI NtProbeHook NtSetProbeHook(NtProbeHook hook) { return g_probeHook.exchange(hook); }

// A driver's lock of user pages outlives the call that asked for it (a DMA context, the miniport's
// user lock): no stack is taken for one, since the chip would write where the system's frames run.
// The I/O manager's lock of a direct transfer's buffer lasts for the request only (forTheCall): the
// caller's stack above where its call entered is its own then, as for a copy.
static void probe_and_lock(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation,
                           bool forTheCall) {
  if (NtProbeHook hook = g_probeHook.load()) {
    hook();
  }
  PMDL mdl = MemoryDescriptorList;
  if (mdl->MdlFlags & MDL_PAGES_LOCKED) {
    NtViolation("memory-descriptor list %p locked twice", (void *)mdl);
    return;
  }
  fill_frames(mdl);
  // The probe and the lock are one step under the kernel lock: a protection change or a release
  // between them could otherwise take the access the list is locked for.
  bool write = Operation != IoReadAccess, valid;
  {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    if (!forTheCall) {
      g_lastingLocks++;   // before the look at the stacks
    }
    valid = AccessMode != UserMode ||
            probe(NtCurrentProcess(), MmGetMdlVirtualAddress(mdl), mdl->ByteCount, write, !forTheCall);
    if (!forTheCall && valid) {
      lasting().push_back(mdl);
    } else if (!forTheCall) {
      g_lastingLocks--;
    }
    if (valid) {
      // Its process may end before the unlock: the list names it until then.
      mdl->Process = NtCurrentProcess();
      ((NT_PROCESS *)mdl->Process)->references++;
      mdl->MdlFlags |= MDL_PAGES_LOCKED | (write ? MDL_WRITE_OPERATION : 0);
    }
  }
  if (!valid) {
    ExRaiseStatus(STATUS_ACCESS_VIOLATION);   // left by a jump: not under the lock
  }
}

NTKERNELAPI VOID NTAPI MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation) {
  NtRequireIrqlAtMost(DISPATCH_LEVEL, "MmProbeAndLockPages");
  probe_and_lock(MemoryDescriptorList, AccessMode, Operation, false);
}

void NtProbeAndLockForRequest(PMDL mdl, KPROCESSOR_MODE mode, LOCK_OPERATION operation) {
  NtRequireIrqlAtMost(DISPATCH_LEVEL, "MmProbeAndLockPages");
  probe_and_lock(mdl, mode, operation, true);
}

NTKERNELAPI VOID NTAPI MmUnlockPages(PMDL MemoryDescriptorList) {
  if (!(MemoryDescriptorList->MdlFlags & MDL_PAGES_LOCKED)) {
    NtViolation("MmUnlockPages of %p, whose pages are not locked", (void *)MemoryDescriptorList);
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    MemoryDescriptorList->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_WRITE_OPERATION | MDL_MAPPED_TO_SYSTEM_VA);
    forget_lasting(MemoryDescriptorList);
    dereference_locked((NT_PROCESS *)MemoryDescriptorList->Process);
  }
  release_unlocked(false);
}

NTKERNELAPI VOID NTAPI MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList) {
  fill_frames(MemoryDescriptorList);
  MemoryDescriptorList->MdlFlags |= 0x0004;   // source is non-paged pool
}

// Every process shares the one address space of this system, so a locked buffer is reachable
// at its own address.
NTKERNELAPI PVOID NTAPI MmMapLockedPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode) {
  if (!(MemoryDescriptorList->MdlFlags & (MDL_PAGES_LOCKED | 0x0004))) {
    NtViolation("MmMapLockedPages of %p, whose pages are not locked", (void *)MemoryDescriptorList);
  }
  MemoryDescriptorList->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  MemoryDescriptorList->MappedSystemVa = MmGetMdlVirtualAddress(MemoryDescriptorList);
  return MemoryDescriptorList->MappedSystemVa;
}

NTKERNELAPI VOID NTAPI MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList) {
  MemoryDescriptorList->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
}

// Register ranges map to one fixed address each, so one address may stand for several mappings,
// each of which is unmapped once.
static std::multimap<void *, SIZE_T> &io_mappings(void) {
  static std::multimap<void *, SIZE_T> table;
  return table;
}

NTKERNELAPI PVOID NTAPI MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE CacheType) {
  void *mapped = KvxMapPhysical((uint64_t)PhysicalAddress.QuadPart, NumberOfBytes);
  if (mapped) {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    io_mappings().insert({mapped, NumberOfBytes});
  }
  return mapped;
}

NTKERNELAPI VOID NTAPI MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes) {
  {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    auto found = io_mappings().find(BaseAddress);
    if (found == io_mappings().end()) {
      NtViolation("MmUnmapIoSpace of %p, which MmMapIoSpace did not return", BaseAddress);
      return;
    }
    io_mappings().erase(found);
    if (io_mappings().count(BaseAddress)) {
      return;   // another mapping of the same window still stands
    }
  }
  KvxUnmapPhysical(BaseAddress);
}

static const SIZE_T kContiguousDefault = 32u << 20;
static SIZE_T g_contiguousAvailable = kContiguousDefault;

static std::map<void *, SIZE_T> &contiguous(void) {
  static std::map<void *, SIZE_T> &table = *new std::map<void *, SIZE_T>;   // never destroyed: see irql.cpp
  return table;
}

NTKERNELAPI void NtSetContiguousMemoryAvailable(SIZE_T bytes) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  g_contiguousAvailable = bytes;
}

NTKERNELAPI PVOID NTAPI MmAllocateContiguousMemory(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS HighestAcceptableAddress) {
  NtRequireIrqlAtMost(DISPATCH_LEVEL, "MmAllocateContiguousMemory");
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  if (NumberOfBytes == 0 || NumberOfBytes > g_contiguousAvailable) {
    return nullptr;
  }
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(__x86_64__)
  flags |= MAP_32BIT;   // physical addresses of this system are the blocks' own: keep them low
#endif
  void *block = mmap(nullptr, NumberOfBytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (block == MAP_FAILED) {
    return nullptr;
  }
  if ((uint64_t)(ULONG_PTR)block + NumberOfBytes - 1 > (uint64_t)HighestAcceptableAddress.QuadPart) {
    munmap(block, NumberOfBytes);
    return nullptr;
  }
  g_contiguousAvailable -= NumberOfBytes;
  contiguous()[block] = NumberOfBytes;
  return block;
}

NTKERNELAPI VOID NTAPI MmFreeContiguousMemory(PVOID BaseAddress) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  auto found = contiguous().find(BaseAddress);
  if (found == contiguous().end()) {
    NtViolation("MmFreeContiguousMemory of %p, which was not allocated", BaseAddress);
    return;
  }
  munmap(found->first, found->second);
  g_contiguousAvailable += found->second;
  contiguous().erase(found);
}

ULONG NtMemoryTeardown(void) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  ULONG count = 0;
  for (PMDL mdl : mdls()) {
    NtViolation("memory-descriptor list %p for %lu bytes never freed", (void *)mdl, (unsigned long)mdl->ByteCount);
    free(mdl);
    count++;
  }
  mdls().clear();
  lasting().clear();
  g_lastingLocks = 0;
  // Nothing is locked any more: what was kept for its locked pages goes now.
  release_unlocked(true);
  for (auto &entry : io_mappings()) {
    NtViolation("I/O-space mapping %p of %lu bytes never unmapped", entry.first, (unsigned long)entry.second);
    KvxUnmapPhysical(entry.first);
    count++;
  }
  io_mappings().clear();
  for (auto &entry : contiguous()) {
    NtViolation("contiguous block %p of %lu bytes never freed", entry.first, (unsigned long)entry.second);
    munmap(entry.first, entry.second);
    count++;
  }
  contiguous().clear();
  g_contiguousAvailable = kContiguousDefault;
  g_probeHook = nullptr;
  t_current = &g_initialProcess;
  forget_ranges(&g_initialProcess);
  g_initialProcess.administrator = false;
  for (NT_PROCESS *process : ended()) {
    delete process;
  }
  ended().clear();
  return count;
}
