// DMA contexts: what the engine may reach in memory, with every access checked against the limit.
#include "kvx/kvx_state.h"

KVX_EXPORT bool KvxCreateContext(ULONG handle, ULONG contextClass, ULONG_PTR base, ULONG limit) {
  if (contextClass != KVX_DMA_FROM_MEMORY && contextClass != KVX_DMA_NOTIFIER && contextClass != KVX_DMA_VIDEO_MEMORY) {
    return false;
  }
  KvxLock();
  bool created = g_engine.contexts.emplace(handle, KvxDmaContext{handle, contextClass, base, limit}).second;
  KvxUnlock();
  return created;
}

KVX_EXPORT bool KvxDestroyContext(ULONG handle) {
  KvxLock();
  bool found = g_engine.contexts.erase(handle) > 0;
  KvxUnlock();
  return found;
}

KVX_EXPORT ULONG KvxContextCount(void) {
  KvxLock();
  ULONG count = (ULONG)g_engine.contexts.size();
  KvxUnlock();
  return count;
}

KVX_EXPORT bool KvxContextAt(ULONG index, KvxDmaContext *context) {
  KvxLock();
  bool found = index < g_engine.contexts.size();
  if (found) {
    *context = std::next(g_engine.contexts.begin(), index)->second;
  }
  KvxUnlock();
  return found;
}

KVX_EXPORT bool KvxFindContext(ULONG handle, KvxDmaContext *context) {
  KvxLock();
  auto found = g_engine.contexts.find(handle);
  bool exists = found != g_engine.contexts.end();
  if (exists) {
    *context = found->second;
  }
  KvxUnlock();
  return exists;
}

BYTE *KvxDmaAddress(ULONG handle, ULONG offset, ULONG bytes, const char *user) {
  auto found = g_engine.contexts.find(handle);
  if (found == g_engine.contexts.end()) {
    KvxEngineError("%s: DMA context 0x%X does not exist", user, (unsigned)handle);
    return nullptr;
  }
  const KvxDmaContext &context = found->second;
  if (bytes == 0 || offset > context.limit || bytes - 1 > context.limit - offset) {
    KvxEngineError("%s: bytes 0x%X to 0x%X past the limit 0x%X of DMA context 0x%X", user, (unsigned)offset,
                   (unsigned)(offset + bytes - 1), (unsigned)context.limit, (unsigned)handle);
    return nullptr;
  }
  BYTE *address = (BYTE *)context.base + offset;
  if (!context.base || KvxIsReservedAddress(address)) {
    KvxEngineError("%s: DMA context 0x%X does not lie in memory", user, (unsigned)handle);
    return nullptr;
  }
  return address;
}
