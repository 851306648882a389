// Thread-local storage: TLS_MINIMUM_AVAILABLE indices in each process, as on NT 4.0, where the
// TLS table is the process's: any number of processes each have all of theirs, and none can take
// or free another's (another process's index is one not allocated here: ERROR_INVALID_PARAMETER).
//
// Each allocation of an index gets a stamp never given to that index before. A thread's value
// counts only while the stamp the thread stored with it is still the index's in the thread's
// process, so a freshly allocated index reads as null in every thread without visiting other
// threads' storage, and TlsGetValue stays a few loads.
//
// A thread's cells sit in the static TLS block at one offset per index (the client driver reads its
// context slot there with one thread-relative load); they hold the values of the thread's own
// process. A thread that moves to another process leaves its cells of the one it leaves in its
// record of that (thread, process) and finds those of the one it enters put back.
//
// An index allocated for every process (by what the emulation loads once for all of them) is free
// in no process and serves them all, one value per thread whichever process the thread is in; only
// that work may free it.
#include <pthread.h>
#include <string.h>

#include "win32/process_internal.h"

static uint32_t g_last_stamp[TLS_MINIMUM_AVAILABLE];     // the index's last stamp given
static uint32_t g_every_stamp[TLS_MINIMUM_AVAILABLE];    // nonzero: the index is every process's
static uint32_t g_process_holders[TLS_MINIMUM_AVAILABLE];   // how many processes hold the index
static pthread_mutex_t g_alloc_lock = PTHREAD_MUTEX_INITIALIZER;

struct ThreadSlots {
  LPVOID values[TLS_MINIMUM_AVAILABLE];
  LPVOID never;                            // the cell of no index: always null
  uint32_t state[TLS_MINIMUM_AVAILABLE];   // the index's stamp when the value was stored
  KvTlsTable *table;                       // the thread's process's; null for the program's own
  // The threads that stored a value, so that a freed index's cell is cleared in every one of them
  // that belongs to the process (a reader of the cell itself cannot check the stamp). Under
  // g_alloc_lock.
  ThreadSlots *next, *previous;
  bool listed;
};
// kvwin32 is loaded with the program, never later, so its thread data can sit in the static TLS
// block and be reached without a call to the dynamic linker.
static thread_local ThreadSlots t_slots __attribute__((tls_model("initial-exec")));
static ThreadSlots *g_threads;
static pthread_key_t g_thread_end;

// What a thread leaves of a process's own indices when it moves to another process.
struct KeptCells {
  LPVOID values[TLS_MINIMUM_AVAILABLE];
  uint32_t state[TLS_MINIMUM_AVAILABLE];
};
static const char g_kept_key = 0;

// The program's own process's table, where every thread starts: read without a call.
static KvTlsTable g_program_table;

KvTlsTable *KvProgramTlsTable(void) { return &g_program_table; }

static KvTlsTable *table_of_thread(const ThreadSlots *slots) {
  return slots->table ? slots->table : &g_program_table;
}

// A thread's end takes its cells off the list (key destructors run after the thread's last use
// of them, and again if a later destructor stores a value).
static void unlist(void *) {
  pthread_mutex_lock(&g_alloc_lock);
  ThreadSlots *slots = &t_slots;
  if (slots->listed) {
    if (slots->previous)
      slots->previous->next = slots->next;
    else
      g_threads = slots->next;
    if (slots->next)
      slots->next->previous = slots->previous;
    slots->listed = false;
  }
  pthread_mutex_unlock(&g_alloc_lock);
}

static void make_thread_end_key(void) { pthread_key_create(&g_thread_end, unlist); }

// Caller holds g_alloc_lock.
static void list_thread_locked(void) {
  ThreadSlots *slots = &t_slots;
  if (!slots->listed) {
    slots->previous = nullptr;
    slots->next = g_threads;
    if (g_threads)
      g_threads->previous = slots;
    g_threads = slots;
    slots->listed = true;
  }
}

static void list_thread(void) {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, make_thread_end_key);
  pthread_mutex_lock(&g_alloc_lock);
  list_thread_locked();
  pthread_mutex_unlock(&g_alloc_lock);
  pthread_setspecific(g_thread_end, &t_slots);
}

// Clears the index's cell in every thread of the process whose table this is (null: in every
// thread). Caller holds g_alloc_lock.
static void clear_cells(DWORD index, const KvTlsTable *table) {
  for (ThreadSlots *slots = g_threads; slots; slots = slots->next) {
    if (!table || table_of_thread(slots) == table)
      __atomic_store_n(&slots->values[index], nullptr, __ATOMIC_RELAXED);
  }
}

// A stamp never given to the index before (0 is none). Caller holds g_alloc_lock.
static uint32_t next_stamp(DWORD index) {
  if (++g_last_stamp[index] == 0)
    ++g_last_stamp[index];
  return g_last_stamp[index];
}

static bool for_every_process(void) { return KvCurrentHolder() != KvForCurrentProcess; }

// The index's stamp when it is allocated in the calling thread's process or for every process;
// 0 otherwise.
static uint32_t usable_stamp(DWORD index) {
  if (index >= TLS_MINIMUM_AVAILABLE)
    return 0;
  uint32_t stamp = __atomic_load_n(&table_of_thread(&t_slots)->stamp[index], __ATOMIC_ACQUIRE);
  return stamp ? stamp : __atomic_load_n(&g_every_stamp[index], __ATOMIC_ACQUIRE);
}

// Frees the process's index: its cells in the process's threads are cleared, and every value
// stored under its stamp stops counting. Caller holds g_alloc_lock.
static void free_own(KvTlsTable *table, DWORD index) {
  clear_cells(index, table);
  __atomic_store_n(&table->stamp[index], 0, __ATOMIC_RELEASE);
  g_process_holders[index]--;
}

WIN32_EXPORT DWORD WINAPI TlsAlloc(void) {
  DWORD index = TLS_OUT_OF_INDEXES;
  bool every = for_every_process();
  pthread_mutex_lock(&g_alloc_lock);
  KvTlsTable *table = table_of_thread(&t_slots);
  // An ended process's thread allocates nothing: the table's indices went with the process.
  for (DWORD i = 0; i < TLS_MINIMUM_AVAILABLE && (every || !table->closed); i++) {
    if (g_every_stamp[i] || (every ? g_process_holders[i] != 0 : table->stamp[i] != 0))
      continue;
    if (every) {
      __atomic_store_n(&g_every_stamp[i], next_stamp(i), __ATOMIC_RELEASE);
    } else {
      __atomic_store_n(&table->stamp[i], next_stamp(i), __ATOMIC_RELEASE);
      g_process_holders[i]++;
    }
    index = i;
    break;
  }
  pthread_mutex_unlock(&g_alloc_lock);
  if (index == TLS_OUT_OF_INDEXES)
    SetLastError(ERROR_NO_MORE_ITEMS);
  return index;
}

WIN32_EXPORT BOOL WINAPI TlsFree(DWORD index) {
  BOOL freed = FALSE;
  pthread_mutex_lock(&g_alloc_lock);
  if (index < TLS_MINIMUM_AVAILABLE) {
    KvTlsTable *table = table_of_thread(&t_slots);
    if (for_every_process() && g_every_stamp[index]) {
      clear_cells(index, nullptr);
      __atomic_store_n(&g_every_stamp[index], 0, __ATOMIC_RELEASE);
      freed = TRUE;
    } else if (!for_every_process() && table->stamp[index]) {
      free_own(table, index);
      freed = TRUE;
    }
  }
  pthread_mutex_unlock(&g_alloc_lock);
  if (!freed)
    SetLastError(ERROR_INVALID_PARAMETER);
  return freed;
}

WIN32_EXPORT LPVOID WINAPI TlsGetValue(DWORD index) {
  uint32_t stamp = usable_stamp(index);
  if (stamp == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Success clears the error so that callers can tell a stored null from a failure.
  SetLastError(ERROR_SUCCESS);
  if (t_slots.state[index] != stamp)
    return nullptr;
  return __atomic_load_n(&t_slots.values[index], __ATOMIC_RELAXED);
}

WIN32_EXPORT BOOL WINAPI TlsSetValue(DWORD index, LPVOID value) {
  uint32_t stamp = usable_stamp(index);
  if (stamp == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!t_slots.listed)
    list_thread();
  __atomic_store_n(&t_slots.values[index], value, __ATOMIC_RELAXED);
  t_slots.state[index] = stamp;
  return TRUE;
}

WIN32_EXPORT LONG_PTR WINAPI KvTlsCellOffset(DWORD index) {
  LPVOID *cell = index < TLS_MINIMUM_AVAILABLE ? &t_slots.values[index] : &t_slots.never;
  return (LONG_PTR)((char *)cell - (char *)__builtin_thread_pointer());
}

void KvTlsLeaveProcess(void) {
  pthread_mutex_lock(&g_alloc_lock);
  KvTlsTable *table = table_of_thread(&t_slots);
  bool any = false;
  for (DWORD i = 0; i < TLS_MINIMUM_AVAILABLE && !any; i++)
    any = table->stamp[i] && t_slots.state[i] == table->stamp[i] && t_slots.values[i];
  // Only what counts is kept: a thread that stored nothing in the process makes no block for it.
  KeptCells *kept = (KeptCells *)(any && !table->closed ? KvThreadData(&g_kept_key, sizeof(KeptCells), nullptr)
                                                        : KvThreadDataFound(&g_kept_key));
  for (DWORD i = 0; i < TLS_MINIMUM_AVAILABLE; i++) {
    if (!table->stamp[i])
      continue;
    if (kept) {
      kept->values[i] = t_slots.values[i];
      kept->state[i] = t_slots.state[i];
    }
    __atomic_store_n(&t_slots.values[i], nullptr, __ATOMIC_RELAXED);
    t_slots.state[i] = 0;
  }
  pthread_mutex_unlock(&g_alloc_lock);
}

void KvTlsEnterProcess(KvTlsTable *table, bool keep) {
  pthread_mutex_lock(&g_alloc_lock);
  t_slots.table = table == &g_program_table ? nullptr : table;
  KeptCells *kept = keep ? (KeptCells *)KvThreadDataFound(&g_kept_key) : nullptr;
  bool restored = false;
  for (DWORD i = 0; kept && i < TLS_MINIMUM_AVAILABLE; i++) {
    if (table->stamp[i] && kept->state[i] == table->stamp[i]) {
      __atomic_store_n(&t_slots.values[i], kept->values[i], __ATOMIC_RELAXED);
      t_slots.state[i] = kept->state[i];
      restored = true;
    }
  }
  if (restored)
    list_thread_locked();
  pthread_mutex_unlock(&g_alloc_lock);
  if (restored)
    list_thread();   // the thread's end takes it off the list
}

void KvTlsEndProcess(KvProcess *process) {
  pthread_mutex_lock(&g_alloc_lock);
  KvTlsTable *table = KvProcessTlsTable(process);
  table->closed = true;
  for (DWORD i = 0; i < TLS_MINIMUM_AVAILABLE; i++) {
    if (table->stamp[i])
      free_own(table, i);
  }
  pthread_mutex_unlock(&g_alloc_lock);
}
