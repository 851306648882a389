// The processes' handle tables and the object name space.
#include "win32/kernel_object.h"
#include "win32/process_internal.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// A handle is an index into its process's own table, as on NT: the same value in another process
// names that process's object or nothing. Slot i is handle (i + 1) * 4, as NT numbers them.
struct HandleTable {
  KvProcess *process;
  std::vector<KernelObject *> slots;
};

// One lock guards the tables, the name space and every reference count, so that a lookup and the
// reference it takes are one step.
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static std::vector<HandleTable> g_tables;   // one for each process that has made a handle
static std::vector<KernelObject *> g_named;

// The process's handles; null when it has no table and none is to be made. Caller holds g_lock.
static std::vector<KernelObject *> *table_of(KvProcess *process, bool make) {
  for (HandleTable &table : g_tables) {
    if (table.process == process) {
      return &table.slots;
    }
  }
  if (!make) {
    return nullptr;
  }
  g_tables.push_back(HandleTable{process, {}});
  return &g_tables.back().slots;
}

void KernelObjectInit(KernelObject *object, const KernelObjectOps *ops) {
  object->ops = ops;
  object->references = 1;
  object->name = nullptr;
}

static KernelObject *find_locked(LPCSTR name) {
  for (KernelObject *object : g_named) {
    if (strcmp(object->name, name) == 0) {   // NT object names are case-sensitive
      object->references++;
      return object;
    }
  }
  return nullptr;
}

KernelObject *KernelObjectPublish(KernelObject *object, LPCSTR name) {
  pthread_mutex_lock(&g_lock);
  KernelObject *found = find_locked(name);
  if (!found) {
    object->name = strdup(name);
    if (object->name) {
      g_named.push_back(object);
      found = object;
    }
  }
  pthread_mutex_unlock(&g_lock);
  if (!found) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  return found;
}

HANDLE KernelObjectCreateNamed(KernelObject *fresh, LPCSTR name) {
  KernelObject *object = fresh;
  DWORD error = ERROR_SUCCESS;
  if (name && name[0]) {
    object = KernelObjectPublish(fresh, name);
    if (object != fresh) {
      const KernelObjectOps *ops = fresh->ops;
      fresh->ops->destroy(fresh);
      if (!object) {
        return nullptr;
      }
      if (object->ops != ops) {
        KernelObjectRelease(object);
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      error = ERROR_ALREADY_EXISTS;
    }
  }
  HANDLE handle = KernelHandleCreate(object);
  SetLastError(error);
  return handle;
}

KernelObject *KernelObjectFind(LPCSTR name) {
  pthread_mutex_lock(&g_lock);
  KernelObject *found = find_locked(name);
  pthread_mutex_unlock(&g_lock);
  return found;
}

void KernelObjectRelease(KernelObject *object) {
  pthread_mutex_lock(&g_lock);
  bool last = --object->references == 0;
  if (last && object->name) {
    for (size_t i = 0; i < g_named.size(); i++) {
      if (g_named[i] == object) {
        g_named.erase(g_named.begin() + i);
        break;
      }
    }
  }
  pthread_mutex_unlock(&g_lock);
  if (last) {
    free(object->name);
    object->name = nullptr;
    object->ops->destroy(object);
  }
}

HANDLE KernelHandleCreate(KernelObject *object) {
  KvProcess *process = KvCurrentProcess();
  pthread_mutex_lock(&g_lock);
  if (KvProcessTornDown(process)) {
    // An ended process's thread gets no handle: the process's table went at its end.
    pthread_mutex_unlock(&g_lock);
    KernelObjectRelease(object);
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::vector<KernelObject *> &slots = *table_of(process, true);
  size_t slot = 0;
  while (slot < slots.size() && slots[slot]) {
    slot++;
  }
  if (slot == slots.size()) {
    slots.push_back(object);
  } else {
    slots[slot] = object;
  }
  pthread_mutex_unlock(&g_lock);
  return (HANDLE)(uintptr_t)((slot + 1) * 4);
}

// The process's slot of a handle; null when the handle names nothing there. Caller holds g_lock.
static KernelObject **handle_slot(KvProcess *process, HANDLE handle) {
  uintptr_t value = (uintptr_t)handle;
  std::vector<KernelObject *> *slots = table_of(process, false);
  if (!slots || value == 0 || value % 4 != 0 || value / 4 - 1 >= slots->size()) {
    return nullptr;
  }
  KernelObject **slot = &(*slots)[value / 4 - 1];
  return *slot ? slot : nullptr;
}

KernelObject *KernelHandleGet(HANDLE handle, const KernelObjectOps *ops) {
  KernelObject *object = nullptr;
  KvProcess *process = KvCurrentProcess();
  pthread_mutex_lock(&g_lock);
  KernelObject **slot = handle_slot(process, handle);
  if (slot && (!ops || (*slot)->ops == ops)) {
    object = *slot;
    object->references++;
  }
  pthread_mutex_unlock(&g_lock);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return object;
}

void KernelCloseProcessHandles(KvProcess *process) {
  std::vector<KernelObject *> open;
  pthread_mutex_lock(&g_lock);
  for (size_t i = 0; i < g_tables.size(); i++) {
    if (g_tables[i].process == process) {
      open.swap(g_tables[i].slots);
      g_tables.erase(g_tables.begin() + i);
      break;
    }
  }
  pthread_mutex_unlock(&g_lock);
  for (KernelObject *object : open) {
    if (object) {
      KernelObjectRelease(object);
    }
  }
}

WIN32_EXPORT BOOL WINAPI CloseHandle(HANDLE handle) {
  KernelObject *object = nullptr;
  KvProcess *process = KvCurrentProcess();
  pthread_mutex_lock(&g_lock);
  if (KernelObject **slot = handle_slot(process, handle)) {
    object = *slot;
    *slot = nullptr;
  }
  pthread_mutex_unlock(&g_lock);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  KernelObjectRelease(object);
  return TRUE;
}

WIN32_EXPORT DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  KernelObject *object = KernelHandleGet(handle, nullptr);
  if (!object) {
    return WAIT_FAILED;
  }
  DWORD result = WAIT_FAILED;
  if (object->ops->wait) {
    result = object->ops->wait(object, milliseconds);
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  KernelObjectRelease(object);
  return result;
}

WIN32_EXPORT DWORD KvKernelHandleCount(void) {
  pthread_mutex_lock(&g_lock);
  DWORD count = 0;
  for (const HandleTable &table : g_tables) {
    for (KernelObject *object : table.slots) {
      count += object != nullptr;
    }
  }
  pthread_mutex_unlock(&g_lock);
  return count;
}

WIN32_EXPORT LONG KvKernelObjectReferences(LPCSTR name) {
  pthread_mutex_lock(&g_lock);
  LONG references = 0;
  for (KernelObject *object : g_named) {
    if (strcmp(object->name, name) == 0) {
      references = object->references;
    }
  }
  pthread_mutex_unlock(&g_lock);
  return references;
}
