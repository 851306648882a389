// Escape 0x80 of the board's tools: a copy of the frame buffer, the monitor picture position, the
// miniport's board words and the lookup table. Its block: sub-code, a length or count word, data.
#include <string.h>

#include "display.h"
#include "tv_control_request.h"

enum ToolSubCode : uint32_t { kFrameCopy = 13, kMonitorPosition = 19, kBoardWords = 22, kLookupTable = 23 };

#define FRAME_COPY_BYTES 0x400000u
#define SUB_ESCAPE_SCREEN_POSITION 274
#define LUT_BYTES 768

enum TvOperation : uint16_t { kSet = 1, kGet = 2, kStore = 33 };

static uint32_t word_at(const void *p, size_t offset) {
  uint32_t word;
  memcpy(&word, (const uint8_t *)p + offset, 4);
  return word;
}

static ULONG frame_copy(DisplayPdev *pdev, ULONG outSize, void *out) {
  if (outSize < FRAME_COPY_BYTES || !pdev->frameBuffer) {
    return 0;
  }
  if (pdev->functions.waitIdle) {
    pdev->functions.waitIdle(pdev);
  }
  // The region may reach past what the miniport mapped: the copy stays inside both.
  uint32_t bytes = FRAME_COPY_BYTES;
  bytes = pdev->regionSize < bytes ? pdev->regionSize : bytes;
  bytes = pdev->frameBufferLength < bytes ? pdev->frameBufferLength : bytes;
  memcpy(out, pdev->frameBuffer, bytes);
  return 1;
}

static ULONG screen_position(DisplayPdev *pdev, uint16_t operation, int32_t x, int32_t y, TvControlRequest *answer) {
  TvControlRequest request = {};
  request.operation = operation;
  request.value = x;
  request.value2 = y;
  return SubEscape(pdev, SUB_ESCAPE_SCREEN_POSITION, sizeof(request), &request, sizeof(*answer), answer);
}

// Sets and stores the position; with a 4-byte output, tells whether a position is in force now.
static ULONG monitor_position(DisplayPdev *pdev, const void *in, ULONG outSize, void *out) {
  if (word_at(in, 4) == 4) {
    uint32_t position = word_at(in, 8);
    int32_t x = (int32_t)(position & 0xFFFF), y = (int32_t)(position >> 16);
    TvControlRequest answer = {};
    screen_position(pdev, kSet, x, y, &answer);
    screen_position(pdev, kStore, x, y, &answer);
  }
  if (outSize == 4) {
    TvControlRequest answer = {};
    screen_position(pdev, kGet, 0, 0, &answer);
    uint32_t moved = ((uint32_t)answer.value & 0xFFFF) != 0 || ((uint32_t)answer.value2 & 0xFFFF) != 0 ? 1 : 0;
    memcpy(out, &moved, 4);
  }
  return 0;
}

static ULONG lookup_table(DisplayPdev *pdev, ULONG inSize, const uint8_t *in, ULONG outSize, void *out) {
  ULONG answer = 0;
  if (word_at(in, 4) >= LUT_BYTES && inSize >= 8 + LUT_BYTES) {
    ApplyLut(pdev, in + 8);
    answer = 1;
  }
  if (outSize >= LUT_BYTES) {
    memcpy(out, pdev->lut, LUT_BYTES);
    answer = 1;
  }
  return answer;
}

ULONG EscapeTool(SURFOBJ *, DisplayPdev *pdev, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  if (inSize < 12) {
    return 0;
  }
  switch (word_at(in, 0)) {
  case kFrameCopy: return frame_copy(pdev, outSize, out);
  case kMonitorPosition: return monitor_position(pdev, in, outSize, out);
  case kBoardWords:
    return outSize >= 12 && DisplayIoctl(pdev->hDriver, IOCTL_KORA_BOARD_INFO, nullptr, 0, out, 12, nullptr) ? 1 : 0;
  case kLookupTable: return lookup_table(pdev, inSize, (const uint8_t *)in, outSize, out);
  default: return 0;
  }
}
