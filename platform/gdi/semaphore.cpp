// Engine semaphores. The engine serialises one device's calls, so a semaphore here only has to
// notice misuse (a release without an acquire, a delete while held) and count acquisitions for
// tests that check who takes the hardware lock.
#include "gdi/gdi_system.h"
#include "win32/failure.h"

#include <set>

struct Semaphore {
  ULONG held;
};

static std::set<Semaphore *> g_semaphores;
static ULONG g_acquisitions = 0;
static ULONG g_deepest = 0;

ENGAPI HSEMAPHORE APIENTRY EngCreateSemaphore(VOID) {
  Semaphore *s = new Semaphore{0};
  g_semaphores.insert(s);
  return (HSEMAPHORE)s;
}

static Semaphore *live(HSEMAPHORE hsem, const char *who) {
  Semaphore *s = (Semaphore *)hsem;
  if (!g_semaphores.count(s)) {
    PlatformFailure("%s: %p is not a live semaphore", who, (void *)hsem);
    return nullptr;
  }
  return s;
}

ENGAPI VOID APIENTRY EngAcquireSemaphore(HSEMAPHORE hsem) {
  if (Semaphore *s = live(hsem, "EngAcquireSemaphore")) {
    s->held++;
    g_acquisitions++;
    if (s->held > g_deepest) {
      g_deepest = s->held;
    }
  }
}

ENGAPI VOID APIENTRY EngReleaseSemaphore(HSEMAPHORE hsem) {
  Semaphore *s = live(hsem, "EngReleaseSemaphore");
  if (s && s->held == 0) {
    PlatformFailure("EngReleaseSemaphore: %p released without being held", (void *)hsem);
  } else if (s) {
    s->held--;
  }
}

ENGAPI VOID APIENTRY EngDeleteSemaphore(HSEMAPHORE hsem) {
  Semaphore *s = live(hsem, "EngDeleteSemaphore");
  if (!s) {
    return;
  }
  if (s->held) {
    PlatformFailure("EngDeleteSemaphore: %p deleted while held", (void *)hsem);
  }
  g_semaphores.erase(s);
  delete s;
}

ENGAPI ULONG GdiSemaphoreAcquisitions(void) { return g_acquisitions; }
ENGAPI ULONG GdiLiveSemaphores(void) { return (ULONG)g_semaphores.size(); }

ENGAPI ULONG GdiSemaphoresHeld(void) {
  ULONG held = 0;
  for (Semaphore *s : g_semaphores) {
    held += s->held;
  }
  return held;
}

ENGAPI ULONG GdiSemaphoreDeepest(void) { return g_deepest; }
ENGAPI void GdiSemaphoreResetDeepest(void) { g_deepest = 0; }
