// The handle table and the object name space.
#include "win32/kernel_object.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// One lock guards the table, the name space and every reference count, so that a lookup and the
// reference it takes are one step.
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static std::vector<KernelObject *> g_handles;   // slot i is handle (i + 1) * 4, as NT numbers them
static std::vector<KernelObject *> g_named;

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
  pthread_mutex_lock(&g_lock);
  size_t slot = 0;
  while (slot < g_handles.size() && g_handles[slot]) {
    slot++;
  }
  if (slot == g_handles.size()) {
    g_handles.push_back(object);
  } else {
    g_handles[slot] = object;
  }
  pthread_mutex_unlock(&g_lock);
  return (HANDLE)(uintptr_t)((slot + 1) * 4);
}

static bool handle_slot(HANDLE handle, size_t *slot) {
  uintptr_t value = (uintptr_t)handle;
  if (value == 0 || value % 4 != 0) {
    return false;
  }
  *slot = value / 4 - 1;
  return *slot < g_handles.size() && g_handles[*slot];
}

KernelObject *KernelHandleGet(HANDLE handle, const KernelObjectOps *ops) {
  KernelObject *object = nullptr;
  size_t slot;
  pthread_mutex_lock(&g_lock);
  if (handle_slot(handle, &slot) && (!ops || g_handles[slot]->ops == ops)) {
    object = g_handles[slot];
    object->references++;
  }
  pthread_mutex_unlock(&g_lock);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return object;
}

WIN32_EXPORT BOOL WINAPI CloseHandle(HANDLE handle) {
  KernelObject *object = nullptr;
  size_t slot;
  pthread_mutex_lock(&g_lock);
  if (handle_slot(handle, &slot)) {
    object = g_handles[slot];
    g_handles[slot] = nullptr;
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
  for (KernelObject *object : g_handles) {
    count += object != nullptr;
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
