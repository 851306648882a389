// A kernel test with an open channel and the memory the display driver's object graphs point
// into: the frame buffer, a driver-side block below 4 GB for notifiers and buffers, a DMA buffer
// and the 32 KB staging buffer.
#pragma once

#include <sys/mman.h>

#include "../nt/kernel_fixture.h"
#include "graph_writer.h"

class GraphFixture : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    KvxOpenChannel();
    size_t bytes = 0;
    KvxVideoMemory(&bytes);
    memory_.regionSize = (ULONG)bytes;
    memory_.frameBuffer = (BYTE *)KvxMapPhysical(KvxCurrentConfig()->frameBufferBase, bytes);
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
    flags |= MAP_32BIT;
#endif
    block_ = mmap(nullptr, kBlockBytes + 0x8000, PROT_READ | PROT_WRITE, flags, -1, 0);
    ASSERT_NE(block_, MAP_FAILED);
    memory_.block = (BYTE *)block_;
    memory_.dmaBufferSize = 0x1000;
    memory_.staging = memory_.block + kBlockBytes;
  }
  void TearDown() override {
    munmap(block_, kBlockBytes + 0x8000);
    KernelTest::TearDown();
  }

  GraphMemory memory_ = {};
  void *block_ = nullptr;
};
