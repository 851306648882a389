// The kernel debugger's side: DbgPrint output is captured for tests, breakpoints are counted and
// a bug check ends the test.
#include <atomic>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "nt/nt_internal.h"

static std::string g_output;
static std::atomic<ULONG> g_breakpoints{0};

NTKERNELAPI ULONG CDECL DbgPrint(PCSTR Format, ...) {
  char text[1024];
  va_list args;
  va_start(args, Format);
  vsnprintf(text, sizeof(text), Format, args);
  va_end(args);
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  g_output += text;
  // The last part only: a driver that prints on every refused request must not grow the system.
  if (g_output.size() > NT_DEBUG_OUTPUT_KEPT) {
    g_output.erase(0, g_output.size() - NT_DEBUG_OUTPUT_KEPT);
  }
  if (getenv("KORA_DBGPRINT")) {
    fputs(text, stderr);
  }
  return STATUS_SUCCESS;
}

NTKERNELAPI const char *NtDebugOutput(void) { return g_output.c_str(); }

NTKERNELAPI void NtDebugOutputClear(void) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  g_output.clear();
}

NTKERNELAPI VOID NTAPI DbgBreakPoint(void) { g_breakpoints++; }
NTKERNELAPI ULONG NtBreakpointCount(void) { return g_breakpoints.load(); }

NTKERNELAPI VOID NTAPI KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR P1, ULONG_PTR P2, ULONG_PTR P3, ULONG_PTR P4) {
  PlatformFailure("bug check 0x%08X (%#lx, %#lx, %#lx, %#lx)", (unsigned)BugCheckCode, (unsigned long)P1,
                  (unsigned long)P2, (unsigned long)P3, (unsigned long)P4);
  abort();   // a bug check never returns, whatever the failure handler did
}
