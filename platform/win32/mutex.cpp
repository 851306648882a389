// Mutexes: recursive, owned by one thread, optionally named so that several handles (and, on NT,
// several processes) reach one object.
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

#include "win32/kernel_object.h"

// Builds a recursive mutex from a pthread lock and a condition variable. The pthread lock is held
// only while owner and depth are read or changed; ownership itself lives in those two fields. A
// waiter sleeps on freed until ReleaseMutex brings depth back to 0 and signals. The address of
// g_mutex_ops also serves as the type tag that tells a mutex from other kernel objects.
struct Mutex {
  KernelObject object;   // first, so a KernelObject pointer is the mutex
  pthread_mutex_t lock;  // guards owner and depth
  pthread_cond_t freed;
  DWORD owner;           // thread id of the owner, 0 when free
  DWORD depth;           // how often the owner has acquired it
};

static DWORD mutex_wait(KernelObject *object, DWORD milliseconds);
static void mutex_destroy(KernelObject *object);
static const KernelObjectOps g_mutex_ops = {"mutex", mutex_destroy, mutex_wait};

static void mutex_destroy(KernelObject *object) {
  Mutex *mutex = (Mutex *)object;
  pthread_cond_destroy(&mutex->freed);
  pthread_mutex_destroy(&mutex->lock);
  free(mutex);
}

// Gives an absolute time: 1500 ms from 10.7 s first makes 11 s and 1200000000 ns, which the carry
// turns into 12.2 s. pthread_cond_timedwait rejects nanoseconds of a full second or more.
static void deadline_after(DWORD milliseconds, struct timespec *deadline) {
  clock_gettime(CLOCK_MONOTONIC, deadline);
  deadline->tv_sec += milliseconds / 1000;
  deadline->tv_nsec += (long)(milliseconds % 1000) * 1000000L;
  if (deadline->tv_nsec >= 1000000000L) {
    deadline->tv_sec++;
    deadline->tv_nsec -= 1000000000L;
  }
}

static DWORD mutex_wait(KernelObject *object, DWORD milliseconds) {
  Mutex *mutex = (Mutex *)object;
  DWORD self = GetCurrentThreadId();
  struct timespec deadline;
  // Fixed once before the loop, so early wakeups do not lengthen the wait.
  if (milliseconds != INFINITE) {
    deadline_after(milliseconds, &deadline);
  }
  DWORD result = WAIT_OBJECT_0;
  pthread_mutex_lock(&mutex->lock);
  // Rechecked after each wakeup, since another thread may have taken the mutex first. The owner
  // itself never waits here; it only goes one level deeper.
  while (mutex->owner != 0 && mutex->owner != self) {
    if (milliseconds == INFINITE) {
      pthread_cond_wait(&mutex->freed, &mutex->lock);
    } else if (pthread_cond_timedwait(&mutex->freed, &mutex->lock, &deadline) == ETIMEDOUT) {
      result = WAIT_TIMEOUT;
      break;
    }
  }
  if (result == WAIT_OBJECT_0) {
    mutex->owner = self;
    mutex->depth++;
  }
  pthread_mutex_unlock(&mutex->lock);
  return result;
}

static Mutex *mutex_new(BOOL initialOwner) {
  // Zeroed memory means owner 0 and depth 0, a free mutex.
  Mutex *mutex = (Mutex *)calloc(1, sizeof(Mutex));
  if (!mutex) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  KernelObjectInit(&mutex->object, &g_mutex_ops);
  pthread_mutex_init(&mutex->lock, nullptr);
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  // Must be the clock deadline_after reads, or timed waits would end at the wrong moment.
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&mutex->freed, &attributes);
  pthread_condattr_destroy(&attributes);
  if (initialOwner) {
    mutex->owner = GetCurrentThreadId();
    mutex->depth = 1;
  }
  return mutex;
}

WIN32_EXPORT HANDLE WINAPI CreateMutexA(void *attributes, BOOL initialOwner, LPCSTR name) {
  Mutex *mutex = mutex_new(initialOwner);
  if (!mutex) {
    return nullptr;
  }
  // An existing mutex keeps its owner; the caller's initial ownership is not granted.
  return KernelObjectCreateNamed(&mutex->object, name);
}

WIN32_EXPORT HANDLE WINAPI OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) {
  if (!name || !name[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  KernelObject *object = KernelObjectFind(name);
  if (!object) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // The name may belong to another kind of object; the reference from the lookup is then given
  // back.
  if (object->ops != &g_mutex_ops) {
    KernelObjectRelease(object);
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return KernelHandleCreate(object);
}

WIN32_EXPORT BOOL WINAPI ReleaseMutex(HANDLE handle) {
  KernelObject *object = KernelHandleGet(handle, &g_mutex_ops);
  if (!object) {
    return FALSE;
  }
  Mutex *mutex = (Mutex *)object;
  BOOL released = FALSE;
  pthread_mutex_lock(&mutex->lock);
  if (mutex->owner == GetCurrentThreadId()) {
    released = TRUE;
    // At depth 2 the first release leaves the mutex owned, and the second frees it.
    if (--mutex->depth == 0) {
      mutex->owner = 0;
      pthread_cond_signal(&mutex->freed);
    }
  }
  pthread_mutex_unlock(&mutex->lock);
  // Comes after the unlock, because dropping the last reference would free the lock too.
  KernelObjectRelease(object);
  if (!released) {
    SetLastError(ERROR_NOT_OWNER);
  }
  return released;
}
