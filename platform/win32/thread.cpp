// Thread and process identities, sleeping and the tick count.
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "win32/process.h"

static thread_local DWORD t_thread_id;

WIN32_EXPORT DWORD WINAPI GetCurrentThreadId(void) {
  // The kernel's thread id is unique system-wide and never 0, which mutex ownership relies on.
  if (t_thread_id == 0) {
    t_thread_id = (DWORD)syscall(SYS_gettid);
  }
  return t_thread_id;
}

WIN32_EXPORT DWORD WINAPI GetCurrentProcessId(void) {
  return KvProcessId(KvCurrentProcess());
}

WIN32_EXPORT void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  struct timespec delay = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
  while (nanosleep(&delay, &delay) != 0) {
  }
}

WIN32_EXPORT DWORD WINAPI GetTickCount(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (DWORD)((uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u);
}
