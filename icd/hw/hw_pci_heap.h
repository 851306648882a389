// The shared PCI texture heap over the section's data area: the per-process control record and
// its set-up at bring-up.
#pragma once

#include "hw/hw_channel.h"

struct PciHeapControl {
  GLuint unused;
  uintptr_t dataBase;     // the section's data area in this process
  uintptr_t alignedBase;  // dataBase rounded up to 128
  void *freeHead, *freeTail;
  void *usedHead, *usedTail;
  GLuint windowLimit;  // non-zero: the heap exists and the chip reaches it through its DMA object
  GLuint freeBytes;
  GLuint usedBytes;
};

// 1 with a heap (control record in `pciHeap`), 0 without (nothing held).
GLuint __glHwInitPciHeap(HwChannelState *state);
void __glHwFreePciHeap(HwChannelState *state);
