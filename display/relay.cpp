// The display driver's road to the resource manager: the miniport opens a link to the shim's
// device and relays request blocks over it. Each wrapper builds one block with its status preset
// to 1, so that a request the miniport does not pass on counts as failed; the result of the
// device control itself tells nothing more and is not looked at.
#include <string.h>
#include <sys/mman.h>

#include "display.h"
#include "rm_requests.h"

// The miniport reads the block's address from a 32-bit word and the core reads the addresses in
// the block as 32-bit words. On i386 the caller's frame qualifies; on x86-64 it lies above 4 GB,
// so there the block and what it points to travel through one page below 4 GB.
struct RelayFrame {
  ResourceManagerParamBlock block;
  char name[RM_DEVICE_NAME_BUFFER];
  char region[32];
  uint32_t words[3];
  uint32_t wordsAddress;
};

static RelayFrame *frame_for(RelayFrame *local) {
#if defined(__x86_64__)
  static RelayFrame *low = nullptr;
  if (!low) {
    void *page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    low = page == MAP_FAILED ? local : (RelayFrame *)page;
  }
  memset(low, 0, sizeof(*low));
  return low;
#else
  memset(local, 0, sizeof(*local));
  return local;
#endif
}

static uint32_t address_of(const void *p) { return (uint32_t)(uintptr_t)p; }

static void send(HANDLE h, uint32_t code, void *block, uint32_t size) {
  uint32_t address = address_of(block);
  DWORD returned = 0;
  EngDeviceIoControl(h, code, &address, sizeof(address), block, size, &returned);
}

HANDLE RmRelayOpenClient(HANDLE hDriver) {
  return DisplayIoctl(hDriver, IOCTL_KORA_RM_OPEN, nullptr, 0, nullptr, 0, nullptr) ? hDriver : nullptr;
}

void RmRelayCloseClient(HANDLE hDriver) { DisplayIoctl(hDriver, IOCTL_KORA_RM_CLOSE, nullptr, 0, nullptr, 0, nullptr); }

uint32_t RmRelayGetDeviceName(HANDLE h, uint16_t index, char name[RM_DEVICE_NAME_BUFFER]) {
  RelayFrame local, *f = frame_for(&local);
  RmGetDeviceName *b = &f->block.getDeviceName;
  b->deviceIndex = index;
  b->nameBuffer = address_of(f->name);
  b->nameBufferSize = RM_DEVICE_NAME_BUFFER;
  b->status = 1;
  send(h, RM_GET_DEVICE_NAME, b, sizeof(*b));
  memcpy(name, f->name, RM_DEVICE_NAME_BUFFER);
  return b->status;
}

uint32_t RmRelayAllocContextDma(HANDLE h, uint32_t handle, uint32_t contextClass, uint32_t base, uint32_t limit,
                                uint16_t flags) {
  RelayFrame local, *f = frame_for(&local);
  RmAllocContextDma *b = &f->block.allocContextDma;
  *b = {handle, contextClass, base, limit, flags, 1};
  send(h, RM_ALLOC_CONTEXT_DMA, b, sizeof(*b));
  return b->status;
}

uint32_t RmRelayFree(HANDLE h, uint32_t handle) {
  RelayFrame local, *f = frame_for(&local);
  RmFree *b = &f->block.free;
  *b = {handle, 1, 0};
  send(h, RM_FREE, b, sizeof(*b));
  return b->status;
}

uint32_t RmRelayOpenChannel(HANDLE h, uint16_t index, uint32_t word, void **fifo) {
  RelayFrame local, *f = frame_for(&local);
  RmOpenChannel *b = &f->block.openChannel;
  *b = {index, 0, word, 0, 1, 0};
  send(h, RM_OPEN_CHANNEL, b, sizeof(*b));
  *fifo = (void *)(uintptr_t)b->fifoArea;
  return b->status;
}

uint32_t RmRelayCloseChannel(HANDLE h, uint16_t index, void *fifo) {
  RelayFrame local, *f = frame_for(&local);
  RmCloseChannel *b = &f->block.closeChannel;
  *b = {index, 0, address_of(fifo), 1, 0};
  send(h, RM_CLOSE_CHANNEL, b, sizeof(*b));
  return b->status;
}

uint32_t RmRelayQueryDmaChannel(HANDLE h, uint32_t handle, uint32_t word, uint32_t inAddress, uint32_t outAddress) {
  RelayFrame local, *f = frame_for(&local);
  RmQueryDmaChannel *b = &f->block.queryDmaChannel;
  *b = {handle, word, inAddress, outAddress, 1};
  send(h, RM_QUERY_DMA_CHANNEL, b, sizeof(*b));
  return b->status;
}

uint32_t RmRelayCheckDmaChannel(HANDLE h, const uint32_t words[3], uint32_t *limit) {
  RelayFrame local, *f = frame_for(&local);
  memcpy(f->words, words, sizeof(f->words));
  f->wordsAddress = address_of(f->words);
  RmQueryDmaChannel *b = &f->block.queryDmaChannel;
  *b = {0xFFFFFFFFu, 0, address_of(&f->wordsAddress), 0, 1};
  send(h, RM_QUERY_DMA_CHANNEL, b, sizeof(*b));
  *limit = b->reserved;
  return b->status;
}

uint32_t RmRelayGetRegion(HANDLE h, const char *name, uint32_t *address, uint32_t *size) {
  RelayFrame local, *f = frame_for(&local);
  strncpy(f->region, name, sizeof(f->region) - 1);
  RmGetRegion *b = &f->block.getRegion;
  *b = {address_of(f->region), *address, *size, 1, 0};
  send(h, RM_GET_REGION, b, sizeof(*b));
  // Written back whatever the status: callers read the answer as the core left it.
  *address = b->address;
  *size = b->size;
  return b->status;
}

uint32_t RmRelayReleaseRegion(HANDLE h, uint32_t address) {
  RelayFrame local, *f = frame_for(&local);
  RmReleaseRegion *b = &f->block.releaseRegion;
  *b = {address, 1, 0};
  send(h, RM_RELEASE_REGION, b, sizeof(*b));
  return b->status;
}
