// The memory-to-memory object: copies lines of bytes from one DMA context to another, both bounds
// checked. Its notify method carries the copy out and then writes the object's notifier.
#include "kvx/kvx_state.h"

#include <string.h>

#define COPY_CONTEXT_IN 0x300
#define COPY_CONTEXT_OUT 0x304
#define COPY_OFFSET_IN 0x30C
#define COPY_OFFSET_OUT 0x310
#define COPY_PITCH_IN 0x314
#define COPY_PITCH_OUT 0x318
#define COPY_LINE_LENGTH 0x31C
#define COPY_LINE_COUNT 0x320
#define COPY_FORMAT 0x324
#define COPY_FORMAT_BYTES 0x101   // one byte in, one byte out

static ULONG value_of(const KvxObject *object, ULONG method) {
  auto at = object->methods.find(method);
  return at == object->methods.end() ? 0 : at->second;
}

void KvxMemoryToMemory(KvxObject *object) {
  ULONG format = value_of(object, COPY_FORMAT);
  if (format != COPY_FORMAT_BYTES) {
    KvxEngineError("memory to memory 0x%X: unknown format 0x%X", (unsigned)object->handle, (unsigned)format);
    return;
  }
  ULONG in = value_of(object, COPY_CONTEXT_IN), out = value_of(object, COPY_CONTEXT_OUT);
  ULONG length = value_of(object, COPY_LINE_LENGTH), count = value_of(object, COPY_LINE_COUNT);
  ULONG offsetIn = value_of(object, COPY_OFFSET_IN), offsetOut = value_of(object, COPY_OFFSET_OUT);
  for (ULONG line = 0; line < count && length; line++) {
    const BYTE *from = KvxDmaAddress(in, offsetIn, length, "memory to memory source");
    BYTE *to = KvxDmaAddress(out, offsetOut, length, "memory to memory destination");
    if (!from || !to) {
      return;
    }
    memmove(to, from, length);
    offsetIn += value_of(object, COPY_PITCH_IN);
    offsetOut += value_of(object, COPY_PITCH_OUT);
  }
}
