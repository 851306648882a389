// The OpenGL client's announcement (escape 0x6988) and its push-buffer kick-offs (escape 0x7001):
// the display driver starts the chip's DMA pusher on the client's behalf, holding its hardware
// semaphore and only after every earlier transfer has finished.
#include <string.h>

#include "display.h"
#include "escapes.h"
#include "nt/ntddk.h"

// FIFO control and pusher registers (offsets in the register block behind fifoRegs).
#define PUSH_START_WORD 0x200
#define SWITCH1 0x500
#define SWITCH2 0x1200
#define PUSH_CONTEXT 0x1204
#define PUSH_RESTART 0x1218
#define PUSH_RUNNING 0x1220
#define PUSH_LENGTH 0x1224
#define PUSH_START 0x1228
#define PUSH_WORD2 0x122C
#define PUSH_GET 0x1230
#define PUSH_PUT 0x1234
#define PUSH_WORD1 0x1238
#define SWITCH3 0x1240

static void put(DisplayPdev *pdev, uint32_t offset, uint32_t value) {
  WRITE_REGISTER_ULONG((volatile ULONG *)((volatile uint8_t *)pdev->fifoRegs + offset), value);
}

// Channel words a process has had checked, with the push-buffer context's limit. A process that
// keeps its channel is checked once; a process that names other words is checked again, so one
// process cannot ride on another's check.
#define CHECKED_PROCESSES 16
typedef struct CheckedChannel {
  uintptr_t process;   // 0: free
  uint32_t context, channel, key, limit;
} CheckedChannel;
static CheckedChannel g_checked[CHECKED_PROCESSES];
static uint32_t g_checkedNext;

static CheckedChannel *checked_for(uintptr_t process) {
  for (CheckedChannel &entry : g_checked) {
    if (entry.process == process) {
      return &entry;
    }
  }
  return nullptr;
}

static void remember(uintptr_t process, uint32_t context, uint32_t channel, uint32_t key, uint32_t limit) {
  CheckedChannel *entry = checked_for(process);
  if (!entry) {
    entry = &g_checked[g_checkedNext++ % CHECKED_PROCESSES];
  }
  *entry = {process, context, channel, key, limit};
}

// TRUE refuses: the words must name one of the resource manager's channels, and the range must
// lie inside its push-buffer context.
BOOL ValidateClientDma(DisplayPdev *pdev, uint32_t context, uint32_t channel, uint32_t key, uint32_t start,
                       uint32_t end) {
  uintptr_t process = (uintptr_t)PsGetCurrentProcessId() + 1;
  CheckedChannel *entry = checked_for(process);
  uint32_t limit = 0;
  if (entry && entry->context == context && entry->channel == channel && entry->key == key) {
    limit = entry->limit;
  } else {
    const uint32_t words[3] = {context, channel, key};
    if (RmRelayCheckDmaChannel(pdev->hDriver, words, &limit) != 0) {
      return TRUE;
    }
    remember(process, context, channel, key, limit);
  }
  return end < start || end - 1 > limit;
}

uint32_t KickClientDma(DisplayPdev *pdev, uint32_t context, uint32_t channel, uint32_t key, uint32_t start,
                       uint32_t end) {
  if (!pdev || !pdev->fifo || !pdev->fifoRegs || !pdev->surfaceEnabled) {
    return 0;
  }
  if (start == end) {
    return 1;
  }
  EngAcquireSemaphore(pdev->hsemHardware);
  WaitAllIdle(pdev);
  put(pdev, SWITCH1, 0);
  put(pdev, SWITCH3, 0);
  put(pdev, SWITCH2, 0);
  put(pdev, PUSH_RUNNING, 0);
  if (ValidateClientDma(pdev, context, channel, key, start, end)) {
    put(pdev, SWITCH3, 1);
    put(pdev, SWITCH2, 1);
    put(pdev, SWITCH1, 1);
    EngReleaseSemaphore(pdev->hsemHardware);
    return 0;
  }
  put(pdev, PUSH_CONTEXT, context);
  put(pdev, PUSH_START_WORD, 0x7C0300);
  put(pdev, PUSH_WORD1, channel);
  put(pdev, PUSH_GET, 0xFFFFFFFF);
  put(pdev, PUSH_PUT, 1);
  put(pdev, PUSH_WORD2, key);
  put(pdev, PUSH_RESTART, 0);
  put(pdev, PUSH_START, start);
  put(pdev, PUSH_LENGTH, end - start);
  put(pdev, SWITCH3, 1);
  put(pdev, SWITCH2, 1);
  put(pdev, SWITCH1, 1);
  put(pdev, PUSH_RUNNING, 1);
  EngReleaseSemaphore(pdev->hsemHardware);
  return 1;
}

// The request and the answer are both exactly one KickoffRequest.
ULONG EscapeKickoff(DisplayPdev *pdev, ULONG inSize, const void *in, ULONG outSize, void *out) {
  if (!pdev || !in || !out || inSize != sizeof(KickoffRequest) || outSize != sizeof(KickoffRequest)) {
    return 0;
  }
  KickoffRequest request;
  memcpy(&request, in, sizeof(request));
  uint32_t answer[2] = {0, pdev->modeCounter};
  if (request.end == request.start || (int32_t)(request.end - request.start) < 0) {
    memcpy((uint8_t *)out + 4, &answer[1], 4);
    return 0;
  }
  if (pdev->bitsPerPixel == 16 && request.modeCounter == pdev->modeCounter) {
    answer[0] = KickClientDma(pdev, request.context, request.channel, request.key, request.start, request.end);
  }
  answer[1] = pdev->modeCounter;
  memcpy(out, answer, sizeof(answer));
  return 1;
}

// The attach count is read from the calling process only: an address that is not readable user
// memory there (kernel addresses included) is refused before it is touched. The client's word
// need not be aligned, so its bytes are copied rather than loaded as a word.
ULONG EscapeClientAttach(DisplayPdev *pdev, ULONG inSize, const void *in, ULONG outSize, void *out) {
  if (!pdev || !in || !out || inSize < 4 || outSize < 4) {
    return 0;
  }
  uint32_t address;
  memcpy(&address, in, 4);
  const void *count = (const void *)(uintptr_t)address;
  volatile uint32_t value = 0;
  volatile bool read = count != nullptr;
  if (read) {
    NT_TRY {
      ProbeForRead(count, sizeof(uint32_t), 1);
      uint32_t copied;
      memcpy(&copied, count, sizeof(copied));
      value = copied;
    }
    NT_EXCEPT {
      read = false;
    }
    NT_END_TRY
  }
  if (!read) {
    return 0;
  }
  pdev->clientAttach = value;
  memcpy(out, &pdev->modeCounter, 4);
  return 1;
}
