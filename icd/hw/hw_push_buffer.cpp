// Push-buffer memory and its two halves. Half 0 starts at the first page boundary of the block
// and half 1 one half plus its slack further on; the DMA object over the buffer starts at that
// boundary, so a half's DMA offset is its distance from half 0.
#include <stdint.h>

#include "hw/hw_push.h"

void __glHwAllocCmdBuf(HwChannelState *state) {
  state->cmdBufMemory = (void *)GlobalAlloc(GMEM_ZEROINIT, (SIZE_T)8 * state->halfWords + HW_CMD_BUF_EXTRA_BYTES);
}

void __glHwFreeCmdBuf(HwChannelState *state) {
  if (state->cmdBufMemory)
    GlobalFree((HGLOBAL)state->cmdBufMemory);
  state->cmdBufMemory = nullptr;
  state->halfCpuBase[0] = state->halfCpuBase[1] = nullptr;
  state->halfDmaBase[0] = state->halfDmaBase[1] = 0;
  state->halfWords = 0;
  state->writeOffset = 0;
  state->halfCpu = nullptr;
}

GLuint *__glHwCmdBufStart(const HwChannelState *state) {
  uintptr_t address = (uintptr_t)state->cmdBufMemory;
  return (GLuint *)((address + HW_PAGE_BYTES - 1) & ~(uintptr_t)(HW_PAGE_BYTES - 1));
}

void __glHwSetCmdBufHalves(HwChannelState *state, GLuint *start) {
  GLuint halfBytes = 4 * state->halfWords + HW_HALF_SLACK_BYTES;
  GLuint startDma = (GLuint)((uintptr_t)start % HW_PAGE_BYTES);
  state->halfCpuBase[0] = start;
  state->halfCpuBase[1] = (GLuint *)((GLubyte *)start + halfBytes);
  state->halfDmaBase[0] = startDma;
  state->halfDmaBase[1] = startDma + halfBytes;
  state->halfCpu = state->halfCpuBase[0];
  state->halfDma = state->halfDmaBase[0];
  state->halfIndex = 0;
  state->writeOffset = 0;
  state->kickoffCount = 0;
}

void __glHwSwitchBuffer(HwChannelState *state) {
  state->halfIndex ^= 1;
  state->halfCpu = state->halfCpuBase[state->halfIndex];
  state->halfDma = state->halfDmaBase[state->halfIndex];
  state->kickoffCount++;
  state->rebindObject = 1;
  state->stateKind = HW_STATE_NONE;
}

GLuint *__glHwReserve(HwChannelState *state, GLuint k) {
  if (state->writeOffset + k > state->halfWords)
    __glHwKickoff(state, k);
  GLuint *at = state->halfCpu + state->writeOffset;
  state->writeOffset += k;
  return at;
}
