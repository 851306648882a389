// The board escape's sub-escapes 256 to 277: identification, version and the TV-out controls,
// which the timing library carries out (command 0x1002). The library reads up to 32 bytes of
// the request and writes up to 32 bytes of answer, so both travel in blocks of that size and
// only what the caller's buffers hold is copied in and out.
#include <string.h>

#include "display.h"
#include "tv_control_request.h"

// Answers sub-escapes by looking the code up in a table of handlers that share one signature.
// SubEscape checks the code, pulls the operation word out of the request and passes both on with
// the caller's buffers. Identification and version answer from constants, while the TV controls go
// to the timing library held in g_display, so they work only once that library is set up.
#define SUB_ESCAPE_FIRST 256
#define SUB_ESCAPE_COUNT 22
#define TIMING_TV_CONTROL 0x1002
#define TV_BLOCK_BYTES 32
#define NOT_SUPPORTED 5

typedef ULONG (*SubEscapeProc)(DisplayPdev *pdev, uint32_t code, uint16_t operation, ULONG inSize, const void *in,
                               ULONG outSize, void *out);

static ULONG SubEscIdentify(DisplayPdev *, uint32_t, uint16_t operation, ULONG, const void *, ULONG outSize,
                            void *out) {
  static const char kProduct[] = "Orbilux 64QZ";
  switch (operation) {
  case 0: return 1;
  case 2: {
    // The size includes the string's terminator: 12 bytes of words and 13 of text, so an output
    // under 25 bytes gets 0 and nothing is written.
    if (outSize < 12 + sizeof(kProduct)) {
      return 0;
    }
    const uint32_t words[3] = {0x20001, 1, 0};
    memcpy(out, words, sizeof(words));
    memcpy((uint8_t *)out + 12, kProduct, sizeof(kProduct));
    return 1;
  }
  default: return NOT_SUPPORTED;
  }
}

static ULONG SubEscNull(DisplayPdev *, uint32_t, uint16_t, ULONG, const void *, ULONG, void *) { return 0; }

static ULONG SubEscVersion(DisplayPdev *, uint32_t, uint16_t operation, ULONG, const void *, ULONG outSize,
                           void *out) {
  switch (operation) {
  case 0: return 1;
  case 2: {
    if (outSize < 4) {
      return 0;
    }
    const uint32_t version = 0x20003;
    memcpy(out, &version, 4);
    return 1;
  }
  default: return NOT_SUPPORTED;
  }
}

static ULONG SubEscTvControl(DisplayPdev *, uint32_t code, uint16_t, ULONG inSize, const void *in, ULONG outSize,
                             void *out) {
  TimingLibraryHandle *timing = &g_display.timing;
  // Without a loaded image, an entry and a context there is nothing to call, and the caller's
  // output stays untouched.
  if (!timing->image || !timing->entry || !timing->context) {
    return 0;
  }
  uint8_t request[TV_BLOCK_BYTES] = {}, answer[TV_BLOCK_BYTES] = {};
  memcpy(request, in, inSize < TV_BLOCK_BYTES ? inSize : TV_BLOCK_BYTES);
  ULONG answerBytes = outSize < TV_BLOCK_BYTES ? outSize : TV_BLOCK_BYTES;
  // The answer block starts with the caller's own bytes, so whatever the library leaves unwritten
  // goes back unchanged rather than as zeros.
  if (answerBytes) {
    memcpy(answer, out, answerBytes);
  }
  void *blocks[2] = {request, answer};
  // The library counts its controls from 0: code 274 arrives as 18.
  LONG result = CallTimingLibrary(timing, TIMING_TV_CONTROL, code - SUB_ESCAPE_FIRST, blocks);
  if (answerBytes) {
    memcpy(out, answer, answerBytes);
  }
  return (ULONG)result;
}

// Indexed by code less 256, so the order is fixed. The last working entry is 274; the null ones,
// 275 to 277, are refused by SubEscape.
static const SubEscapeProc kSubEscapes[SUB_ESCAPE_COUNT] = {
    SubEscIdentify,  SubEscNull,      SubEscVersion,   SubEscTvControl, SubEscTvControl, SubEscTvControl,
    SubEscTvControl, SubEscTvControl, SubEscTvControl, SubEscTvControl, SubEscTvControl, SubEscTvControl,
    SubEscTvControl, SubEscTvControl, SubEscTvControl, SubEscTvControl, SubEscTvControl, SubEscTvControl,
    SubEscTvControl, nullptr,         nullptr,         nullptr,
};

ULONG SubEscape(DisplayPdev *pdev, uint32_t code, ULONG inSize, const void *in, ULONG outSize, void *out) {
  // The range test must come before the table is read, since it keeps the index within 0 to 21.
  if (code < SUB_ESCAPE_FIRST || code >= SUB_ESCAPE_FIRST + SUB_ESCAPE_COUNT ||
      !kSubEscapes[code - SUB_ESCAPE_FIRST]) {
    return 0;
  }
  // A request too short to hold the operation word counts as operation 0, which identification and
  // version answer with 1.
  uint16_t operation = 0;
  if (inSize >= offsetof(TvControlRequest, operation) + 2) {
    memcpy(&operation, (const uint8_t *)in + offsetof(TvControlRequest, operation), 2);
  }
  return kSubEscapes[code - SUB_ESCAPE_FIRST](pdev, code, operation, inSize, in, outSize, out);
}
