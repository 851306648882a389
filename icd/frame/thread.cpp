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

GLboolean __glAllocContextSlot(void) {
  if (__glContextSlotIndex != TLS_OUT_OF_INDEXES)
    return GL_TRUE;
  DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES)
    return GL_FALSE;
  __glContextSlotIndex = index;
  __glContextSlotOffset = KvTlsCellOffset(index);
  return GL_TRUE;
}

void __glFreeContextSlot(void) {
  if (__glContextSlotIndex == TLS_OUT_OF_INDEXES)
    return;
  __glContextSlotOffset = KvTlsCellOffset(TLS_OUT_OF_INDEXES);
  TlsFree(__glContextSlotIndex);
  __glContextSlotIndex = TLS_OUT_OF_INDEXES;
}

GlContext *__glGetCurrentContext(void) { return __glContextSlotValue(); }

void __glSetContextSlot(GlContext *ctx) {
  if ((ctx || __glContextSlotIndex != TLS_OUT_OF_INDEXES) && __glAllocContextSlot())
    TlsSetValue(__glContextSlotIndex, ctx);
}
}
