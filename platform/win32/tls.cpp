// Thread-local storage: TLS_MINIMUM_AVAILABLE slots, as on NT 4.0.
//
// Each slot has a state word whose low bit says whether it is allocated; the word changes at
// every TlsAlloc and TlsFree. A thread's value counts only while the word the thread stored with
// it is still current, so a freshly allocated slot reads as null in every thread without visiting
// other threads' storage, and TlsGetValue stays a few loads.
#include <pthread.h>

#include "win32/win32.h"

static uint32_t g_slot_state[TLS_MINIMUM_AVAILABLE];   // odd: allocated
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

WIN32_EXPORT DWORD WINAPI TlsAlloc(void) {
  DWORD index = TLS_OUT_OF_INDEXES;
  pthread_mutex_lock(&g_alloc_lock);
  for (DWORD i = 0; i < TLS_MINIMUM_AVAILABLE; i++) {
    if ((g_slot_state[i] & 1) == 0) {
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
  if (index < TLS_MINIMUM_AVAILABLE && (g_slot_state[index] & 1)) {
    __atomic_store_n(&g_slot_state[index], g_slot_state[index] + 1, __ATOMIC_RELEASE);
    freed = TRUE;
  }
  pthread_mutex_unlock(&g_alloc_lock);
  if (!freed) {
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  return freed;
}

WIN32_EXPORT LPVOID WINAPI TlsGetValue(DWORD index) {
  if (index >= TLS_MINIMUM_AVAILABLE || (slot_state(index) & 1) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Success clears the error so that callers can tell a stored null from a failure.
  SetLastError(ERROR_SUCCESS);
  if (t_slots.state[index] != slot_state(index)) {
    return nullptr;
  }
  return t_slots.values[index];
}

WIN32_EXPORT BOOL WINAPI TlsSetValue(DWORD index, LPVOID value) {
  uint32_t state = index < TLS_MINIMUM_AVAILABLE ? slot_state(index) : 0;
  if ((state & 1) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_slots.values[index] = value;
  t_slots.state[index] = state;
  return TRUE;
}
