// The resource-manager requests of the client driver, one sender per request code: each builds its
// block on the stack, sends it on the hook device with the block as input and output, and returns
// the status the core wrote (a request that did not reach the core keeps the status preset to 0xFFFF).
// Addresses inside a block are the client's own 32-bit addresses. Also the device hooks and the
// registration with the display driver.
#include <stdint.h>

#include "escapes.h"
#include "hw/hw_requests.h"
#include "rm_requests.h"

static GLuint Address(const void *p) { return (GLuint)(uintptr_t)p; }

template <typename Block>
static void Send(HANDLE device, GLuint code, Block *block) {
  DWORD returned = 0;
  DeviceIoControl(device, code, block, sizeof *block, block, sizeof *block, &returned, nullptr);
}

namespace send {

GLuint RmGetDeviceName(HANDLE device, GLuint index, char *name) {
  ::RmGetDeviceName block = {(uint16_t)index, 0, Address(name), RM_DEVICE_NAME_BUFFER, 0xFFFF};
  Send(device, RM_GET_DEVICE_NAME, &block);
  return block.status;
}

GLuint RmAllocContextDma(HANDLE device, GLuint handle, GLuint contextClass, const void *base, GLuint limit) {
  ::RmAllocContextDma block = {handle, contextClass, Address(base), limit, 0, 0xFFFF};
  Send(device, RM_ALLOC_CONTEXT_DMA, &block);
  return block.status;
}

GLuint RmFree(HANDLE device, GLuint handle) {
  ::RmFree block = {handle, 0xFFFF, 0};
  Send(device, RM_FREE, &block);
  return block.status;
}

GLuint RmAllocDmaChannel(HANDLE device, GLuint channel, GLuint deviceClass, GLuint errorNotifier, GLuint pushBuffer) {
  ::RmAllocDmaChannel block = {channel, deviceClass, 0, errorNotifier, pushBuffer, 0, 0, 0, 0xFFFF};
  Send(device, RM_ALLOC_DMA_CHANNEL, &block);
  return block.status;
}

GLuint RmFreeDmaChannel(HANDLE device, GLuint deviceClass, GLuint channel) {
  ::RmFreeDmaChannel block = {(uint16_t)deviceClass, 0, channel, 0xFFFF, 0};
  Send(device, RM_FREE_DMA_CHANNEL, &block);
  return block.status;
}

GLuint RmGetRegion(HANDLE device, const char *name, GLuint *address, GLuint *size) {
  ::RmGetRegion block = {Address(name), *address, *size, 0xFFFF, 0};
  Send(device, RM_GET_REGION, &block);
  *address = block.address;
  *size = block.size;
  return block.status;
}

GLuint RmReleaseRegion(HANDLE device, GLuint address) {
  ::RmReleaseRegion block = {address, 0xFFFF, 0};
  Send(device, RM_RELEASE_REGION, &block);
  return block.status;
}

GLuint RmQueryDmaChannel(HANDLE device, GLuint channel, HwChannelQuery *query) {
  query->words = Address(query->channelWords);
  ::RmQueryDmaChannel block = {channel, 0, Address(&query->words), Address(&query->words), 0xFFFF};
  Send(device, RM_QUERY_DMA_CHANNEL, &block);
  return block.status;
}

}  // namespace send

HANDLE __glHwOpenHook(HANDLE device) { return device; }

void __glHwCloseHook(HANDLE device) {}

GLuint __glHwRegisterClient(HwChannelState *state, GLuint count) {
  HDC screen = GetDC(nullptr);
  if (!screen)
    return 0;
  // The display driver reads the count from this process's memory: it must be the process's own.
  GLuint *word = (GLuint *)GlobalAlloc(GMEM_ZEROINIT, sizeof(GLuint));
  GLuint address = Address(word);
  GLuint generation = state->generation;
  int result = 0;
  if (word) {
    *word = count;
    result = ExtEscape(screen, ESCAPE_CLIENT_ATTACH, sizeof address, (LPCSTR)&address, sizeof generation,
                       (LPSTR)&generation);
    GlobalFree((HGLOBAL)word);
  }
  ReleaseDC(nullptr, screen);
  state->generation = generation;
  state->lastGeneration = generation;
  return result > 0;
}
