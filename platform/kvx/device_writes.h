// The engine's stores into memory through its DMA contexts (surfaces, copies, notifiers): a bus
// master's, which the processor reads with no lock of the model's, as the display driver polls a
// notifier's status byte in a plain loop on the board. The hardware orders those stores against
// the processor's loads where ThreadSanitizer cannot see it, so its build hides these stores (and
// only these) from it: every other access of the model and the drivers stays watched.
#pragma once

#include <stddef.h>
#include <string.h>

#include "kvx/kvx.h"

#if defined(KORA_SANITIZE_THREAD)
extern "C" void AnnotateIgnoreWritesBegin(const char *file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char *file, int line);
#define KVX_DEVICE_WRITES_BEGIN() AnnotateIgnoreWritesBegin(__FILE__, __LINE__)
#define KVX_DEVICE_WRITES_END() AnnotateIgnoreWritesEnd(__FILE__, __LINE__)
#else
#define KVX_DEVICE_WRITES_BEGIN() ((void)0)
#define KVX_DEVICE_WRITES_END() ((void)0)
#endif

// The low `bytes` bytes of a value, lowest first.
inline void KvxDeviceStore(BYTE *to, ULONG bytes, ULONG value) {
  KVX_DEVICE_WRITES_BEGIN();
  for (ULONG i = 0; i < bytes; i++) {
    to[i] = (BYTE)(value >> (8 * i));
  }
  KVX_DEVICE_WRITES_END();
}

inline void KvxDeviceCopy(BYTE *to, const void *from, size_t bytes) {
  KVX_DEVICE_WRITES_BEGIN();
  memcpy(to, from, bytes);
  KVX_DEVICE_WRITES_END();
}
