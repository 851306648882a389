// DMA contexts: what the engine may reach in memory, with every access checked against the limit.
// Each context belongs to one owner; running objects name contexts among their owner's only.
#include "kvx/kvx_state.h"

KVX_EXPORT bool KvxCreateContext(ULONG handle, ULONG contextClass, ULONG_PTR base, ULONG limit, ULONG owner) {
  if (contextClass != KVX_DMA_FROM_MEMORY && contextClass != KVX_DMA_NOTIFIER && contextClass != KVX_DMA_VIDEO_MEMORY) {
    return false;
  }
  KvxLock();
  KvxDmaContext context = {handle, contextClass, base, limit, owner};
  bool created = g_engine.contexts.emplace(KvxOwnedHandle(owner, handle), context).second;
  KvxUnlock();
  return created;
}

KVX_EXPORT bool KvxDestroyContext(ULONG handle, ULONG owner) {
  KvxLock();
  bool found = g_engine.contexts.erase(KvxOwnedHandle(owner, handle)) > 0;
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

KVX_EXPORT bool KvxFindContext(ULONG handle, KvxDmaContext *context, ULONG owner) {
  KvxLock();
  const KvxDmaContext *found = nullptr;
  for (const auto &entry : g_engine.contexts) {
    if (entry.second.handle == handle && (owner == KVX_ANY_OWNER || entry.second.owner == owner)) {
      found = &entry.second;
      break;
    }
  }
  if (found) {
    *context = *found;
  }
  KvxUnlock();
  return found != nullptr;
}

const KvxDmaContext *KvxContextOf(ULONG handle) {
  auto found = g_engine.contexts.find(KvxOwnedHandle(g_engine.owner, handle));
  return found == g_engine.contexts.end() ? nullptr : &found->second;
}

// The context's reach for [offset, offset + bytes), in 64 bits so that no sum of client words
// wraps back into it; null after reporting an error.
static BYTE *reach(ULONG handle, uint64_t offset, uint64_t bytes, bool write, const char *user) {
  const KvxDmaContext *found = KvxContextOf(handle);
  if (!found) {
    KvxEngineError("%s: DMA context 0x%X does not exist", user, (unsigned)handle);
    return nullptr;
  }
  const KvxDmaContext &context = *found;
  if (bytes == 0 || offset > context.limit || bytes - 1 > context.limit - offset) {
    KvxEngineError("%s: bytes 0x%llX to 0x%llX past the limit 0x%X of DMA context 0x%X", user,
                   (unsigned long long)offset, (unsigned long long)(offset + bytes - 1), (unsigned)context.limit,
                   (unsigned)handle);
    return nullptr;
  }
  BYTE *address = (BYTE *)context.base + offset;
  if (!context.base || KvxIsReservedAddress(address)) {
    KvxEngineError("%s: DMA context 0x%X does not lie in memory", user, (unsigned)handle);
    return nullptr;
  }
  if (write && !KvxDmaWritable(handle, user)) {
    return nullptr;
  }
  return address;
}

// A from-memory context over system memory was granted for reading only (its sender may hold no
// more than a read-only view of it); over the chip's own memory the class names no direction.
bool KvxDmaWritable(ULONG handle, const char *user) {
  const KvxDmaContext *context = KvxContextOf(handle);
  if (context && context->contextClass == KVX_DMA_FROM_MEMORY &&
      !KvxInVideoMemory((const BYTE *)context->base, (uint64_t)context->limit + 1)) {
    KvxEngineError("%s: DMA context 0x%X of class 2 is read-only in system memory", user, (unsigned)handle);
    return false;
  }
  return true;
}

const BYTE *KvxDmaAddress(ULONG handle, uint64_t offset, uint64_t bytes, const char *user) {
  return reach(handle, offset, bytes, false, user);
}

BYTE *KvxDmaWriteAddress(ULONG handle, uint64_t offset, uint64_t bytes, const char *user) {
  return reach(handle, offset, bytes, true, user);
}
