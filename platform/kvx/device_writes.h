// The engine's stores into memory through its DMA contexts (surfaces, copies, notifiers): a bus
// master's, which the processor reads with no lock of the model's, as the display driver polls a
// notifier's status byte in a plain loop on the board. The hardware orders those stores against
// the processor's loads where ThreadSanitizer cannot see it, so its build hides these stores (and
// only these) from it: every other access of the model and the drivers stays watched.
#pragma once

#include <stddef.h>
#include <string.h>

#include "kvx/kvx.h"

// A store that faults leaves its span by the fault guard's jump, before the span's end: the thread
// counts its open spans, and the guard closes those the jump left open (fault_guard.cpp).
#if defined(KORA_SANITIZE_THREAD)
extern "C" void AnnotateIgnoreWritesBegin(const char *file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char *file, int line);
extern thread_local int t_kvxDeviceWritesOpen;
#define KVX_DEVICE_WRITES_BEGIN() (AnnotateIgnoreWritesBegin(__FILE__, __LINE__), t_kvxDeviceWritesOpen++)
#define KVX_DEVICE_WRITES_END() (t_kvxDeviceWritesOpen--, AnnotateIgnoreWritesEnd(__FILE__, __LINE__))
inline int KvxDeviceWritesOpen(void) { return t_kvxDeviceWritesOpen; }
inline void KvxCloseDeviceWrites(int open) {
  while (t_kvxDeviceWritesOpen > open) {
    KVX_DEVICE_WRITES_END();
  }
}
#else
#define KVX_DEVICE_WRITES_BEGIN() ((void)0)
#define KVX_DEVICE_WRITES_END() ((void)0)
inline int KvxDeviceWritesOpen(void) { return 0; }
inline void KvxCloseDeviceWrites(int) {}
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
