// The memory-to-memory object: copies lines from one DMA context to another, both bounds checked.
// The format word holds byte steps: the low byte the source step, the next byte the destination
// step, so 0x101 copies bytes as they lie and 0x201 spreads them into every second byte; the line
// length counts the bytes moved; the pitches are signed. Its notify method carries the copy out
// and then writes the object's notifier. Every line of both contexts is checked before a byte
// moves: a copy that leaves either context moves nothing.
#include "kvx/kvx_state.h"

#include <algorithm>

#define COPY_CONTEXT_IN 0x300
#define COPY_CONTEXT_OUT 0x304
#define COPY_OFFSET_IN 0x30C
#define COPY_OFFSET_OUT 0x310
#define COPY_PITCH_IN 0x314
#define COPY_PITCH_OUT 0x318
#define COPY_LINE_LENGTH 0x31C
#define COPY_LINE_COUNT 0x320
#define COPY_FORMAT 0x324
// The engine's line buffer: a longer line is copied piece by piece.
#define LINE_BUFFER_BYTES 0x10000u

// The first and the last line bound all the others, so both are checked against the context.
static bool lines_reach(ULONG context, int64_t first, int64_t last, uint64_t span, bool write, const char *user) {
  for (int64_t offset : {first, last}) {
    if (offset < 0) {
      KvxEngineError("%s: a line starts 0x%llX bytes before DMA context 0x%X", user, (unsigned long long)-offset,
                     (unsigned)context);
      return false;
    }
    bool reached = write ? KvxDmaWriteAddress(context, (uint64_t)offset, span, user) != nullptr
                         : KvxDmaAddress(context, (uint64_t)offset, span, user) != nullptr;
    if (!reached) {
      return false;
    }
  }
  return true;
}

// One line, a line buffer at a time: each piece is read whole before it is written, and the
// pieces run from the line's end when the destination lies above the source, so an overlapping
// line comes out as if read whole (exactly so for equal steps).
static void copy_line(const BYTE *from, ULONG stepIn, BYTE *to, ULONG stepOut, ULONG length, BYTE *piece) {
  bool backward = (uintptr_t)to > (uintptr_t)from;
  for (ULONG done = 0; done < length;) {
    ULONG n = std::min(length - done, LINE_BUFFER_BYTES);
    ULONG first = backward ? length - done - n : done;
    for (ULONG i = 0; i < n; i++) {
      piece[i] = from[(size_t)(first + i) * stepIn];
    }
    KvxDeviceSpread(to + (size_t)first * stepOut, stepOut, piece, n);
    done += n;
  }
}

void KvxMemoryToMemory(KvxObject *object) {
  ULONG format = KvxMethodValue(object, COPY_FORMAT);
  ULONG stepIn = format & 0xFF, stepOut = (format >> 8) & 0xFF;
  if (stepIn == 0 || stepOut == 0 || format > 0xFFFF) {
    KvxEngineError("memory to memory 0x%X: unknown format 0x%X", (unsigned)object->handle, (unsigned)format);
    return;
  }
  ULONG in = KvxMethodValue(object, COPY_CONTEXT_IN), out = KvxMethodValue(object, COPY_CONTEXT_OUT);
  ULONG length = KvxMethodValue(object, COPY_LINE_LENGTH), count = KvxMethodValue(object, COPY_LINE_COUNT);
  int64_t offsetIn = KvxMethodValue(object, COPY_OFFSET_IN), offsetOut = KvxMethodValue(object, COPY_OFFSET_OUT);
  int64_t pitchIn = (LONG)KvxMethodValue(object, COPY_PITCH_IN), pitchOut = (LONG)KvxMethodValue(object, COPY_PITCH_OUT);
  if (length == 0 || count == 0) {
    return;
  }
  uint64_t spanIn = (uint64_t)(length - 1) * stepIn + 1, spanOut = (uint64_t)(length - 1) * stepOut + 1;
  int64_t last = (int64_t)count - 1;
  if (!lines_reach(in, offsetIn, offsetIn + last * pitchIn, spanIn, false, "memory to memory source") ||
      !lines_reach(out, offsetOut, offsetOut + last * pitchOut, spanOut, true, "memory to memory destination")) {
    return;
  }
  // The engine's own buffer, kept from copy to copy: a copy that faults is left where it faulted,
  // with nothing of its own to give back.
  std::vector<BYTE> &piece = g_engine.lineBuffer;
  piece.resize(LINE_BUFFER_BYTES);
  for (int64_t n = 0; n <= last; n++) {
    const BYTE *from = KvxDmaAddress(in, (uint64_t)(offsetIn + n * pitchIn), spanIn, "memory to memory source");
    BYTE *to = KvxDmaWriteAddress(out, (uint64_t)(offsetOut + n * pitchOut), spanOut, "memory to memory destination");
    if (!from || !to) {
      return;
    }
    copy_line(from, stepIn, to, stepOut, length, piece.data());
  }
}
