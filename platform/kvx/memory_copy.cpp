// The memory-to-memory object: copies lines from one DMA context to another, both bounds checked.
// The format word holds byte steps: the low byte the source step, the next byte the destination
// step, so 0x101 copies bytes as they lie and 0x201 spreads them into every second byte; the line
// length counts the bytes moved. Its notify method carries the copy out and then writes the
// object's notifier.
#include "kvx/kvx_state.h"

#include <vector>

#define COPY_CONTEXT_IN 0x300
#define COPY_CONTEXT_OUT 0x304
#define COPY_OFFSET_IN 0x30C
#define COPY_OFFSET_OUT 0x310
#define COPY_PITCH_IN 0x314
#define COPY_PITCH_OUT 0x318
#define COPY_LINE_LENGTH 0x31C
#define COPY_LINE_COUNT 0x320
#define COPY_FORMAT 0x324

void KvxMemoryToMemory(KvxObject *object) {
  ULONG format = KvxMethodValue(object, COPY_FORMAT);
  ULONG stepIn = format & 0xFF, stepOut = (format >> 8) & 0xFF;
  if (stepIn == 0 || stepOut == 0 || format > 0xFFFF) {
    KvxEngineError("memory to memory 0x%X: unknown format 0x%X", (unsigned)object->handle, (unsigned)format);
    return;
  }
  ULONG in = KvxMethodValue(object, COPY_CONTEXT_IN), out = KvxMethodValue(object, COPY_CONTEXT_OUT);
  ULONG length = KvxMethodValue(object, COPY_LINE_LENGTH), count = KvxMethodValue(object, COPY_LINE_COUNT);
  ULONG offsetIn = KvxMethodValue(object, COPY_OFFSET_IN), offsetOut = KvxMethodValue(object, COPY_OFFSET_OUT);
  if (length == 0) {
    return;
  }
  // Spans of one line; a line is read whole before it is written, as an overlapping copy needs.
  ULONG spanIn = (length - 1) * stepIn + 1, spanOut = (length - 1) * stepOut + 1;
  std::vector<BYTE> line(length);
  for (ULONG n = 0; n < count; n++) {
    const BYTE *from = KvxDmaAddress(in, offsetIn, spanIn, "memory to memory source");
    BYTE *to = KvxDmaAddress(out, offsetOut, spanOut, "memory to memory destination");
    if (!from || !to) {
      return;
    }
    for (ULONG i = 0; i < length; i++) {
      line[i] = from[i * stepIn];
    }
    for (ULONG i = 0; i < length; i++) {
      to[i * stepOut] = line[i];
    }
    offsetIn += KvxMethodValue(object, COPY_PITCH_IN);
    offsetOut += KvxMethodValue(object, COPY_PITCH_OUT);
  }
}
