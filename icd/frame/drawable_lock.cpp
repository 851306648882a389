// The lock of a drawable's shared state (hw/drawable.h says what it covers and its order with the
// process-wide mutex). Taken once per primitive or batch, almost always by the one thread drawing
// on the drawable: the free case is one compare-and-swap, and the owner's own re-entry a load.
#include "hw/drawable.h"

void __wglLockDrawableState(DrawableBufferSet *set) {
  if (!set)
    return;
  DrawableLock &l = set->lock;
  const DWORD self = GetCurrentThreadId();
  // Only the owner writes its own id there, so reading it back means the hold is ours.
  if (__atomic_load_n(&l.owner, __ATOMIC_RELAXED) == self) {
    l.depth++;
    return;
  }
  for (int tries = 0;; tries++) {
    DWORD free = 0;
    if (__atomic_compare_exchange_n(&l.owner, &free, self, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
      break;
    // Another context's primitive on the same window: short, so a yield or a tick does.
    Sleep(tries < 64 ? 0 : 1);
  }
  l.depth = 1;
}

void __wglUnlockDrawableState(DrawableBufferSet *set) {
  if (!set)
    return;
  DrawableLock &l = set->lock;
  if (--l.depth == 0)
    __atomic_store_n(&l.owner, (DWORD)0, __ATOMIC_RELEASE);
}

GLboolean __wglHoldsDrawableState(const DrawableBufferSet *set) {
  return set && __atomic_load_n(&set->lock.owner, __ATOMIC_RELAXED) == GetCurrentThreadId();
}

GLint __wglGiveUpDrawableState(DrawableBufferSet *set) {
  const GLint depth = set->lock.depth;
  set->lock.depth = 1;
  __wglUnlockDrawableState(set);
  return depth;
}

void __wglTakeBackDrawableState(DrawableBufferSet *set, GLint depth) {
  __wglLockDrawableState(set);
  set->lock.depth = depth;
}
