// The board escape (0x4252): a block of sub-code, stated size and operation, then the sub-code's
// data. The sub-codes identify the board, read and change the lookup table and the cursor
// colours, reach the miniport's registry values and board facts, and lead to the TV-out
// sub-escapes. Every output is checked against its size before a byte is written.
#include <string.h>

#include "display.h"
#include "escapes.h"

// Answers the board escape: EscapeBoard copies and checks the header, packs the request into a
// BoardCall and switches on these sub-codes. Lookup table and cursor colours are changed in two
// steps, first stored in the PDEV and then sent to the hardware by a separate apply sub-code.
// Helpers return 1 when served and 0 when refused. Sub-codes not listed here, and apply or
// reprogram requests with an operation above 1, go on to SubEscape. The numbers are what callers
// send, so they must not be renumbered.
enum BoardSubCode : uint16_t {
  kVendor = 0,
  kProduct = 1,
  kDriverFile = 2,
  kLut = 5,
  kCursorColors = 6,
  kRegistry = 10,
  kApplyLut = 102,
  kApplyCursorColors = 103,
  kHardwareShape = 104,
  kReprogramMode = 105,
  kChipType = 108,
  kBiosVersion = 109,
  kMemorySize = 110,
  kEdid = 111,
};

#define TIMING_REPROGRAM 0x1001
#define LUT_BYTES 768

// One request as the helpers see it. DrvEscape passes an output size of 0 with a null output
// pointer, so a helper must test outSize before it touches out.
typedef struct BoardCall {
  DisplayPdev *pdev;
  const uint8_t *block;
  uint32_t size;         // the size word, checked against the input
  uint16_t operation;
  ULONG outSize;
  uint8_t *out;
} BoardCall;

// The caller states the room needed, which must cover the text and its terminator: 7 characters
// need 8 bytes. The driver file name demands 12 although only 11 are copied.
static ULONG text_answer(BoardCall *call, const char *text, ULONG needed) {
  if (call->outSize < needed) {
    return 0;
  }
  memcpy(call->out, text, strlen(text) + 1);
  return 1;
}

static ULONG lookup_table(BoardCall *call) {
  switch (call->operation) {
  case 0:
    if (call->outSize < LUT_BYTES) {
      return 0;
    }
    memcpy(call->out, call->pdev->lut, LUT_BYTES);
    return 1;
  case 1:
    // Taken now, loaded into the DAC by sub-code 102.
    if (call->size < sizeof(BoardEscapeHeader) + LUT_BYTES) {
      return 0;
    }
    memcpy(call->pdev->lut, call->block + sizeof(BoardEscapeHeader), LUT_BYTES);
    return 1;
  default: return 0;
  }
}

// Three bytes for each of two colours. The input size counts the header too, so 14 is 8 header
// bytes plus 6 colour bytes. A write only changes the PDEV's copy; sub-code 103 makes it visible.
static ULONG cursor_colors(BoardCall *call) {
  switch (call->operation) {
  case 0:
    if (call->outSize < 6) {
      return 0;
    }
    UnpackCursorColors(call->pdev->cursorColors, call->out);
    return 1;
  case 1:
    if (call->size < 14) {
      return 0;
    }
    call->pdev->cursorColors = PackCursorColors(call->block + 8);
    return 1;
  default: return 0;
  }
}

// The chip's name is kept as 16-bit text; tools get it as 8-bit text, ended within their output.
static ULONG chip_type(BoardCall *call) {
  if (!DisplayRegistryRead(call->pdev, "HardwareInformation.ChipType", call->out, call->outSize)) {
    return 0;
  }
  // Narrowing in place works because byte i is written only after the character at 2 * i has been
  // read. With 8 bytes of output and no terminator found, the loop ends at i = 4 and the zero goes
  // there, still inside the buffer.
  ULONG chars = call->outSize / 2, i = 0;
  for (; i < chars; i++) {
    uint16_t wide;
    memcpy(&wide, call->out + 2 * i, 2);
    if (wide == 0) {
      break;
    }
    call->out[i] = (uint8_t)wide;
  }
  call->out[i] = 0;
  return 1;
}

static ULONG edid(BoardCall *call) {
  if (call->outSize < 128) {
    return 0;
  }
  // A failed EDID read still answers 1, with an all-zero block. Reading into a local array first
  // keeps a partial result out of the output.
  memset(call->out, 0, call->outSize);
  uint8_t bytes[128];
  if (DisplayIoctl(call->pdev->hDriver, IOCTL_KORA_READ_EDID, nullptr, 0, bytes, sizeof(bytes), nullptr)) {
    memcpy(call->out, bytes, sizeof(bytes));
  }
  return 1;
}

static bool timing_loaded(void) { return g_display.timing.image && g_display.timing.entry && g_display.timing.context; }

ULONG EscapeBoard(SURFOBJ *, DisplayPdev *pdev, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  if (inSize < sizeof(BoardEscapeHeader)) {
    return 0;
  }
  BoardEscapeHeader header;
  memcpy(&header, in, sizeof(header));
  // The stated size must cover the header and stay within the real input, so helpers can rely on
  // call.size as the limit for reading the block.
  if (header.size < sizeof(BoardEscapeHeader) || header.size > inSize) {
    return 0;
  }
  BoardCall call = {pdev, (const uint8_t *)in, header.size, header.operation, outSize, (uint8_t *)out};
  // For the apply and reprogram sub-codes, operation 0 does nothing and answers 1, while operation
  // 1 acts. Anything higher breaks out to SubEscape.
  bool readOrWrite = header.operation <= 1;
  switch (header.subCode) {
  case kVendor: return text_answer(&call, "Brevant", 8);
  case kProduct: return text_answer(&call, "Orbilux 64QZ", 13);
  case kDriverFile: return text_answer(&call, "Vantix.dll", 12);
  case kLut: return lookup_table(&call);
  case kCursorColors: return cursor_colors(&call);
  case kRegistry: return BoardRegistry(pdev, header.size, call.block, outSize, out);
  case kApplyLut:
    if (!readOrWrite) {
      break;
    }
    if (header.operation == 1) {
      ApplyLut(pdev, pdev->lut);
    }
    return 1;
  case kApplyCursorColors:
    if (!readOrWrite) {
      break;
    }
    if (header.operation == 1) {
      if (!(pdev->ddFlags & PTR_HW_SHAPE)) {
        // Returns directly instead of breaking, so SubEscape is not tried and the output is not
        // cleared.
        return 0;
      }
      ApplyCursorColors(pdev);
    }
    return 1;
  case kHardwareShape:
    if (outSize < 1) {
      return 0;
    }
    // The byte is written only when the flag is clear; otherwise it keeps the value it came in
    // with.
    if (!(pdev->ddFlags & PTR_HW_SHAPE)) {
      call.out[0] = 0;
    }
    return 1;
  case kReprogramMode:
    if (!readOrWrite) {
      break;
    }
    // Without a loaded timing library the call is skipped, yet the answer is still 1.
    if (header.operation == 1 && timing_loaded()) {
      CallTimingLibrary(&g_display.timing, TIMING_REPROGRAM, 0, nullptr);
    }
    return 1;
  case kChipType: return chip_type(&call);
  case kBiosVersion:
    return outSize && DisplayIoctl(pdev->hDriver, IOCTL_KORA_BIOS_VERSION, nullptr, 0, out, outSize, nullptr) ? 1 : 0;
  case kMemorySize: return DisplayRegistryRead(pdev, "HardwareInformation.MemorySize", out, outSize) ? 1 : 0;
  case kEdid: return edid(&call);
  default:
    // This range returns SubEscape's answer as it is, without the clearing of the output done
    // below.
    if (header.subCode >= 256 && header.subCode <= 277) {
      return SubEscape(pdev, header.subCode, inSize, in, outSize, out);
    }
    break;
  }
  // Other sub-codes and refused operations end here. When SubEscape also answers 0, the whole
  // output is zeroed so the caller does not read stale bytes as a result.
  ULONG answer = SubEscape(pdev, header.subCode, inSize, in, outSize, out);
  if (answer == 0 && outSize) {
    memset(out, 0, outSize);
  }
  return answer;
}
