// The calling thread's context slot.
#include "frame/thread.h"

extern "C" {
DWORD __glContextSlotIndex = TLS_OUT_OF_INDEXES;
LONG_PTR __glContextSlotOffset;

// Until the slot is allocated its reads find the system's cell of no index, which reads null.
__attribute__((constructor)) static void PointAtNoCell(void) {
  if (__glContextSlotIndex == TLS_OUT_OF_INDEXES)
    __glContextSlotOffset = KvTlsCellOffset(TLS_OUT_OF_INDEXES);
}

// The attach allocates the slot before any thread can make a context current, but a program's
// threads may reach the first make-current at once where no attach ran ahead of them: one index
// wins, the others go back, and a loser waits until the winner has published the cell's offset,
// which its own reads of the slot go through.
GLboolean __glAllocContextSlot(void) {
  DWORD index = __atomic_load_n(&__glContextSlotIndex, __ATOMIC_ACQUIRE);
  if (index == TLS_OUT_OF_INDEXES) {
    DWORD mine = TlsAlloc();
    if (mine == TLS_OUT_OF_INDEXES)
      return GL_FALSE;
    if (__atomic_compare_exchange_n(&__glContextSlotIndex, &index, mine, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
      __atomic_store_n(&__glContextSlotOffset, KvTlsCellOffset(mine), __ATOMIC_RELEASE);
      return GL_TRUE;
    }
    TlsFree(mine);
  }
  // The detach that frees the slot points the offset away first: stop waiting once the index is
  // no longer the one waited for.
  LONG_PTR offset = KvTlsCellOffset(index);
  while (__atomic_load_n(&__glContextSlotOffset, __ATOMIC_ACQUIRE) != offset &&
         __atomic_load_n(&__glContextSlotIndex, __ATOMIC_ACQUIRE) == index)
    Sleep(0);
  return GL_TRUE;
}

void __glFreeContextSlot(void) {
  if (__glContextSlotIndex == TLS_OUT_OF_INDEXES)
    return;
  __glContextSlotOffset = KvTlsCellOffset(TLS_OUT_OF_INDEXES);
  TlsFree(__glContextSlotIndex);
  __atomic_store_n(&__glContextSlotIndex, TLS_OUT_OF_INDEXES, __ATOMIC_RELEASE);
}

GlContext *__glGetCurrentContext(void) { return __glContextSlotValue(); }

void __glSetContextSlot(GlContext *ctx) {
  if ((ctx || __atomic_load_n(&__glContextSlotIndex, __ATOMIC_ACQUIRE) != TLS_OUT_OF_INDEXES) &&
      __glAllocContextSlot())
    TlsSetValue(__atomic_load_n(&__glContextSlotIndex, __ATOMIC_ACQUIRE), ctx);
}
}
