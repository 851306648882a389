// Waiting for the engine, and taking the chip back from the OpenGL client's push buffers.
#include "fifo.h"

#include "nt/ntddk.h"

#define ENGINE_BUSY_BITS 0x80000001u
#define FIFO_BUSY_BITS 0x10111u
#define FIFO_ROOM_IDLE 124

static uint32_t fifo_reg(DisplayPdev *pdev, uint32_t offset) {
  return READ_REGISTER_ULONG((volatile ULONG *)((volatile uint8_t *)pdev->fifoRegs + offset));
}

// Without a mapped status word there is no engine state to wait on.
static bool engine_busy(DisplayPdev *pdev) {
  return pdev->engineStatus && (READ_REGISTER_ULONG((volatile ULONG *)pdev->engineStatus) & ENGINE_BUSY_BITS) != 0;
}

void ClearDmaPusherLength(DisplayPdev *pdev) {
  WRITE_REGISTER_ULONG((volatile ULONG *)((volatile uint8_t *)pdev->fifoRegs + 0x1224), 0);
}

void WaitAllIdle(DisplayPdev *pdev) {
  // The FIFO control and pusher registers are reached only when the miniport mapped them; without
  // them no push buffer can have been started, so only the engine is left to wait for.
  if (!pdev->fifoRegs) {
    while (engine_busy(pdev)) {
    }
    return;
  }
  while (fifo_reg(pdev, 0x100) & FIFO_BUSY_BITS) {
  }
  while (!(fifo_reg(pdev, 0x500) & 1)) {
  }
  while (!(fifo_reg(pdev, 0x1240) & 1)) {
  }
  while (fifo_reg(pdev, 0x1220) != 0) {
  }
  while (!(fifo_reg(pdev, 0x1214) & 0x10)) {
  }
  while (engine_busy(pdev)) {
  }
}

static BOOL is_busy(DisplayPdev *pdev) {
  if (!pdev->fifo) {
    return FALSE;
  }
  if (FifoFreeCount(pdev) < FIFO_ROOM_IDLE) {
    return TRUE;
  }
  return engine_busy(pdev);
}

BOOL IsBusyB(DisplayPdev *pdev) { return is_busy(pdev); }
BOOL IsBusyC(DisplayPdev *pdev) { return is_busy(pdev); }

void WaitIdleB(DisplayPdev *pdev) {
  while (IsBusyB(pdev)) {
  }
}

void WaitIdleC(DisplayPdev *pdev) {
  while (IsBusyC(pdev)) {
  }
}

// The display notifiers: the status word preset to 0x00FF is outstanding until the chip writes it.
static bool notifier_written(const volatile void *status) { return *(const volatile uint16_t *)status != 0x00FF; }

// The DMA buffer's notifier: its last byte, preset to 0xFF, done once the chip has written 0 there.
static bool status_byte_cleared(const volatile void *status) { return *(const volatile uint8_t *)status == 0; }

// Spins until done(status) holds, for at most NOTIFIER_TIMEOUT_MS on the performance counter.
static BOOL wait_for_chip(DisplayPdev *pdev, bool (*done)(const volatile void *), const volatile void *status) {
  if (done(status)) {
    return TRUE;
  }
  LARGE_INTEGER frequency;
  LONGLONG start = KeQueryPerformanceCounter(&frequency).QuadPart;
  LONGLONG limit = frequency.QuadPart * NOTIFIER_TIMEOUT_MS / 1000;
  while (!done(status)) {
    if (KeQueryPerformanceCounter(nullptr).QuadPart - start > limit) {
      pdev->engineHangs++;
      DisplayDebugPrint("engine hung: a notifier was not written within %u ms\n", (unsigned)NOTIFIER_TIMEOUT_MS);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL WaitNotifier(DisplayPdev *pdev, DisplayNotifier *notifier) {
  volatile uint16_t *status = NotifierStatus(notifier);
  if (!wait_for_chip(pdev, notifier_written, status)) {
    *status = 0;
    return FALSE;
  }
  return TRUE;
}

BOOL WaitStatusByteCleared(DisplayPdev *pdev, volatile uint8_t *status) {
  if (!wait_for_chip(pdev, status_byte_cleared, status)) {
    *status = 0;
    return FALSE;
  }
  return TRUE;
}

void RegainFifoB(DisplayPdev *pdev) {
  WaitAllIdle(pdev);
  if (!pdev->fifo) {
    return;
  }
  pdev->fifoFree = 0;
  FifoWait(pdev, FIFO_ROOM_IDLE);
  *NotifierStatus(&pdev->ddIdleNotifier) = 0x00FF;
  FifoMethod1(pdev, 2, 0x104, 0);
  FifoMethod1(pdev, 2, 0x3FC, 0);
  WaitNotifier(pdev, &pdev->ddIdleNotifier);
  pdev->fifoFree = FifoFreeCount(pdev);
}

void RegainFifoC(DisplayPdev *pdev) {
  while (engine_busy(pdev)) {
  }
  if (!pdev->fifo) {
    return;
  }
  pdev->fifoFree = 0;
  FifoWait(pdev, FIFO_ROOM_IDLE);
  SetDestSurface(pdev, 0, pdev->screenPitch);
  FifoMethod1(pdev, 4, 0x300, 0xCC);
  FifoMethod1(pdev, 2, 0x3FC, 0);
  pdev->fifoFree = 0;
  FifoWait(pdev, FIFO_ROOM_IDLE);
  while (engine_busy(pdev)) {
  }
}
