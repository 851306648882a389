// The DMA pusher as the display driver starts it for a client: the fetch's context, the channel's
// two words, the range, then the running word; and the header word of a push-buffer run.
#pragma once

#include "kvx/engine.h"
#include "nt/ntddk.h"

inline ULONG PushRun(ULONG count, ULONG subchannel, ULONG method) { return count << 18 | subchannel << 13 | method; }

// The FIFO control and pusher registers, mapped as the display driver maps them.
inline volatile BYTE *PusherRegisters() {
  return (volatile BYTE *)KvxMapPhysical(KvxCurrentConfig()->registerBase + KVX_REG_FIFO_CONTROL, 0x2000);
}

inline void PusherStart(volatile BYTE *registers, ULONG context, ULONG channel, ULONG key, ULONG start, ULONG length) {
  auto put = [registers](ULONG offset, ULONG value) { WRITE_REGISTER_ULONG((PULONG)(registers + offset), value); };
  put(KVX_PUSHER_CONTEXT, context);
  put(KVX_PUSHER_CHANNEL, channel);
  put(KVX_PUSHER_KEY, key);
  put(KVX_PUSHER_START, start);
  put(KVX_PUSHER_LENGTH, length);
  put(KVX_PUSHER_RUNNING, 1);
}
