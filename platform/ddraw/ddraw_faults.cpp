// The fault injection's switches over the runtime's armed faults.
#include "ddraw/ddraw_faults.h"

#include <string.h>

#include "ddraw/ddraw_runtime.h"

// Arms faults by writing their counters and limits into the runtime's shared state, except for a
// lost surface, which is marked on the live surface records themselves.
WIN32_EXPORT void DdFaultBusyLocks(DWORD count) { g_ddRuntime.faults.busyLocks = count; }

WIN32_EXPORT void DdFaultLoseSurface(LPDIRECTDRAWSURFACE surface) {
  for (DdSurface *s = g_ddRuntime.surfaces; s; s = s->next) {
    if (!surface || &s->face == surface) {
      s->lost = TRUE;
    }
  }
}

WIN32_EXPORT void DdFaultWrongMode(DWORD count) { g_ddRuntime.faults.wrongModeRestores = count; }

WIN32_EXPORT void DdFaultVideoMemoryAt(DWORD n) {
  g_ddRuntime.faults.videoFailAt = n;
  // Counting restarts at each arming, so earlier creations do not count towards n.
  g_ddRuntime.faults.videoCreations = 0;
}

WIN32_EXPORT void DdFaultVideoMemoryBudget(DWORD bytes) { g_ddRuntime.faults.videoBudget = bytes; }

// Surfaces already marked lost stay lost.
WIN32_EXPORT void DdFaultsClear(void) { memset(&g_ddRuntime.faults, 0, sizeof(g_ddRuntime.faults)); }
