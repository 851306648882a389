// The shim lock: every core call made for an IRP runs under it with the current-client word set;
// services that wait give it up for the wait and come back with the same client.
#include "shim.h"

void KvgfxLock(PFILE_OBJECT client) {
  KIRQL old;
  KeAcquireSpinLock(&g_kvgfx.lock, &old);
  g_kvgfx.savedIrql = old;
  g_kvgfx.lockHeld = TRUE;
  g_kvgfx.currentClient = client;
}

void KvgfxUnlock(void) {
  g_kvgfx.lockHeld = FALSE;
  KeReleaseSpinLock(&g_kvgfx.lock, g_kvgfx.savedIrql);
}

KvgfxLockDrop KvgfxDropLock(void) {
  KvgfxLockDrop drop = {FALSE, nullptr};
  if (g_kvgfx.lockHeld) {
    drop.dropped = TRUE;
    drop.client = g_kvgfx.currentClient;
    KvgfxUnlock();
  }
  return drop;
}

void KvgfxRetakeLock(KvgfxLockDrop drop) {
  if (drop.dropped) {
    KvgfxLock(drop.client);
  }
}
