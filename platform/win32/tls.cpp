// Thread-local storage: TLS_MINIMUM_AVAILABLE slots, as on NT 4.0.
//
// Each slot has a state word whose low bit says whether it is allocated; the word changes at
// every TlsAlloc and TlsFree. A thread's value counts only while the word the thread stored with
// it is still current, so a freshly allocated slot reads as null in every thread without visiting
// other threads' storage, and TlsGetValue stays a few loads.
//
// One thread plays every emulated process, so an index also records the process that allocated it:
// on NT each process has its own indices, and another process's index is one not allocated there
// (ERROR_INVALID_PARAMETER). An index allocated for every process (by what the emulation loads once
// for all of them) serves them all, but only that work may free it.
#include <pthread.h>

#include "win32/process_internal.h"

static uint32_t g_slot_state[TLS_MINIMUM_AVAILABLE];   // odd: allocated
// The allocating process's id, unless the index is every process's.
static DWORD g_slot_owner[TLS_MINIMUM_AVAILABLE];
static bool g_slot_every[TLS_MINIMUM_AVAILABLE];
static pthread_mutex_t g_alloc_lock = PTHREAD_MUTEX_INITIALIZER;

struct ThreadSlots {
  LPVOID values[TLS_MINIMUM_AVAILABLE];
  LPVOID never;                            // the cell of no index: always null
  uint32_t state[TLS_MINIMUM_AVAILABLE];   // the slot's state word when the value was stored
  // The threads that stored a value, so that a freed index's cell is cleared in every one of them
  // (a reader of the cell itself cannot check the state word). Under g_alloc_lock.
  ThreadSlots *next, *previous;
  bool listed;
};
// kvwin32 is loaded with the program, never later, so its thread data can sit in the static TLS
// block and be reached without a call to the dynamic linker.
static thread_local ThreadSlots t_slots __attribute__((tls_model("initial-exec")));
static ThreadSlots *g_threads;
static pthread_key_t g_thread_end;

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

static void list_thread(void) {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, make_thread_end_key);
  pthread_mutex_lock(&g_alloc_lock);
  ThreadSlots *slots = &t_slots;
  if (!slots->listed) {
    slots->previous = nullptr;
    slots->next = g_threads;
    if (g_threads)
      g_threads->previous = slots;
    g_threads = slots;
    slots->listed = true;
  }
  pthread_mutex_unlock(&g_alloc_lock);
  pthread_setspecific(g_thread_end, slots);
}

// Clears the index's cell in every thread. Caller holds g_alloc_lock.
static void clear_cells(DWORD index) {
  for (ThreadSlots *slots = g_threads; slots; slots = slots->next)
    __atomic_store_n(&slots->values[index], nullptr, __ATOMIC_RELAXED);
}

static uint32_t slot_state(DWORD index) {
  return __atomic_load_n(&g_slot_state[index], __ATOMIC_ACQUIRE);
}

static bool for_every_process(void) { return KvCurrentHolder() != KvForCurrentProcess; }

// Whether the index was allocated by the same kind of caller as the current one.
static bool same_holder(DWORD index) {
  return for_every_process() ? g_slot_every[index]
                             : !g_slot_every[index] && g_slot_owner[index] == KvCurrentProcessIdUnlocked();
}

// The index's state word when it is allocated and the caller may use it; 0 otherwise.
static uint32_t usable_state(DWORD index) {
  if (index >= TLS_MINIMUM_AVAILABLE) {
    return 0;
  }
  uint32_t state = slot_state(index);
  bool every = __atomic_load_n(&g_slot_every[index], __ATOMIC_RELAXED);
  DWORD owner = __atomic_load_n(&g_slot_owner[index], __ATOMIC_RELAXED);
  if ((state & 1) == 0 || (!every && owner != KvCurrentProcessIdUnlocked())) {
    return 0;
  }
  return state;
}

// Frees the index: its state word moves on, so every thread's stored value stops counting.
static void free_slot(DWORD index) {
  clear_cells(index);
  __atomic_store_n(&g_slot_state[index], g_slot_state[index] + 1, __ATOMIC_RELEASE);
  __atomic_store_n(&g_slot_owner[index], 0, __ATOMIC_RELAXED);
  __atomic_store_n(&g_slot_every[index], false, __ATOMIC_RELAXED);
}

WIN32_EXPORT DWORD WINAPI TlsAlloc(void) {
  DWORD index = TLS_OUT_OF_INDEXES;
  pthread_mutex_lock(&g_alloc_lock);
  for (DWORD i = 0; i < TLS_MINIMUM_AVAILABLE; i++) {
    if ((g_slot_state[i] & 1) == 0) {
      __atomic_store_n(&g_slot_owner[i], for_every_process() ? 0 : KvCurrentProcessIdUnlocked(), __ATOMIC_RELAXED);
      __atomic_store_n(&g_slot_every[i], for_every_process(), __ATOMIC_RELAXED);
      __atomic_store_n(&g_slot_state[i], g_slot_state[i] + 1, __ATOMIC_RELEASE);
      index = i;
      break;
    }
  }
  pthread_mutex_unlock(&g_alloc_lock);
  if (index == TLS_OUT_OF_INDEXES) {
    SetLastError(ERROR_NO_MORE_ITEMS);
  }
  return index;
}

WIN32_EXPORT BOOL WINAPI TlsFree(DWORD index) {
  BOOL freed = FALSE;
  pthread_mutex_lock(&g_alloc_lock);
  if (index < TLS_MINIMUM_AVAILABLE && (g_slot_state[index] & 1) && same_holder(index)) {
    free_slot(index);
    freed = TRUE;
  }
  pthread_mutex_unlock(&g_alloc_lock);
  if (!freed) {
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  return freed;
}

WIN32_EXPORT LPVOID WINAPI TlsGetValue(DWORD index) {
  uint32_t state = usable_state(index);
  if (state == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Success clears the error so that callers can tell a stored null from a failure.
  SetLastError(ERROR_SUCCESS);
  if (t_slots.state[index] != state) {
    return nullptr;
  }
  return __atomic_load_n(&t_slots.values[index], __ATOMIC_RELAXED);
}

WIN32_EXPORT BOOL WINAPI TlsSetValue(DWORD index, LPVOID value) {
  uint32_t state = usable_state(index);
  if (state == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!t_slots.listed) {
    list_thread();
  }
  __atomic_store_n(&t_slots.values[index], value, __ATOMIC_RELAXED);
  t_slots.state[index] = state;
  return TRUE;
}

WIN32_EXPORT LONG_PTR WINAPI KvTlsCellOffset(DWORD index) {
  LPVOID *cell = index < TLS_MINIMUM_AVAILABLE ? &t_slots.values[index] : &t_slots.never;
  return (LONG_PTR)((char *)cell - (char *)__builtin_thread_pointer());
}

void KvTlsEndProcess(DWORD process) {
  pthread_mutex_lock(&g_alloc_lock);
  for (DWORD i = 0; i < TLS_MINIMUM_AVAILABLE; i++) {
    if ((g_slot_state[i] & 1) && !g_slot_every[i] && g_slot_owner[i] == process) {
      free_slot(i);
    }
  }
  pthread_mutex_unlock(&g_alloc_lock);
}
