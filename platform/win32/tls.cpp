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
  uint32_t state[TLS_MINIMUM_AVAILABLE];   // the slot's state word when the value was stored
};
// kvwin32 is loaded with the program, never later, so its thread data can sit in the static TLS
// block and be reached without a call to the dynamic linker.
static thread_local ThreadSlots t_slots __attribute__((tls_model("initial-exec")));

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
  return t_slots.values[index];
}

WIN32_EXPORT BOOL WINAPI TlsSetValue(DWORD index, LPVOID value) {
  uint32_t state = usable_state(index);
  if (state == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_slots.values[index] = value;
  t_slots.state[index] = state;
  return TRUE;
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
