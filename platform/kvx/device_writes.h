// The engine's stores into memory through its DMA contexts (surfaces, copies, notifiers): a bus
// master's, which the processor reads with no lock of the model's, as the display driver polls a
// notifier's status byte in a plain loop on the board. The hardware orders those stores against
// the processor's loads where ThreadSanitizer cannot see it, so its build leaves these stores (and
// only these) uninstrumented: every other access of the model and the drivers stays watched.
//
// Uninstrumented rather than inside an ignore-writes annotation: a store that faults leaves by the
// fault guard's jump out of the signal handler, and ThreadSanitizer clears a thread's ignores for
// a handler and puts them back only when it returns, so no count of open annotations would agree
// with its own after the jump. A store with nothing to close cannot leave anything open.
#pragma once

#include <stddef.h>

#include "kvx/kvx.h"

#if defined(KORA_SANITIZE_THREAD)
// Kept out of line (an instrumented caller would instrument an inlined copy), and the bytes
// stored through volatile so that the loop does not become a call of the intercepted memcpy.
#define KVX_DEVICE_WRITES static __attribute__((no_sanitize("thread"), noinline, unused))
typedef volatile BYTE KvxDeviceByte;
#else
#define KVX_DEVICE_WRITES inline
typedef BYTE KvxDeviceByte;
#endif

// `count` bytes of `from`, the next one `step` bytes on from the last.
KVX_DEVICE_WRITES void KvxDeviceSpread(BYTE *to, size_t step, const BYTE *from, size_t count) {
  KvxDeviceByte *out = to;
  for (size_t i = 0; i < count; i++) {
    out[i * step] = from[i];
  }
}

// The low `bytes` bytes of a value, lowest first.
KVX_DEVICE_WRITES void KvxDeviceStore(BYTE *to, ULONG bytes, ULONG value) {
  KvxDeviceByte *out = to;
  for (ULONG i = 0; i < bytes; i++) {
    out[i] = (BYTE)(value >> (8 * i));
  }
}

KVX_DEVICE_WRITES void KvxDeviceCopy(BYTE *to, const void *from, size_t bytes) {
  KvxDeviceSpread(to, 1, (const BYTE *)from, bytes);
}
