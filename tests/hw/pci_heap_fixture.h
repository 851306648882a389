// A shared section with the PCI texture heap as contexts of simulated processes see it: each side
// is one context's channel with its own view of the one section, both under one named mutex.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "hw/hw_channel.h"
#include "hw/hw_pci_heap.h"
#include "win32/process.h"

struct HeapSide {
  KvProcess *process;
  HANDLE section, mutex;
  HwChannelState state;
};

class PciHeapTest : public ::testing::Test {
protected:
  static constexpr GLuint kHeapSetting = 0x10000;
  static constexpr const char *kSection = "KvOglNT_SharedMemoryNotifier";

  void TearDown() override {
    for (HeapSide &side : sides_) {
      KvSetCurrentProcess(side.process);
      if (side.state.pciHeap) __glHwFreePciHeap(&side.state);
      UnmapViewOfFile(side.state.sectionView);
      CloseHandle(side.section);
      CloseHandle(side.mutex);
    }
    KvSetCurrentProcess(nullptr);
    for (KvProcess *p : processes_) KvDeleteProcess(p);
  }

  KvProcess *NewProcess(DWORD id) {
    processes_.push_back(KvCreateProcess(id));
    return processes_.back();
  }

  // A context of `process` (null: this program) past the section step; the heap is not joined yet.
  HwChannelState *Attach(KvProcess *process, GLuint setting = kHeapSetting) {
    KvSetCurrentProcess(process);
    sides_.push_back({});
    HeapSide &side = sides_.back();
    side.process = process;
    side.section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, setting + 64, kSection);
    side.mutex = CreateMutexA(nullptr, FALSE, "KvOglNT_SharedMutex");
    side.state.sectionView = (SharedSectionHeader *)MapViewOfFile(side.section, FILE_MAP_WRITE, 0, 0, 0);
    side.state.sharedMutex = side.mutex;
    side.state.maxPciTexHeapSize = setting;
    EXPECT_NE(side.state.sectionView, nullptr);
    return &side.state;
  }

  HwChannelState *Join(KvProcess *process, GLuint setting = kHeapSetting) {
    HwChannelState *state = Attach(process, setting);
    EXPECT_EQ(__glHwInitPciHeap(state), 1u);
    return state;
  }

  std::vector<KvProcess *> processes_;
  std::vector<HeapSide> sides_;

public:
  PciHeapTest() { sides_.reserve(8); }
};

// One block as the headers describe it.
struct HeapBlock {
  GLuint offset, size, tag;
};

// Walks the heap by its headers and checks that the two lists hold exactly the blocks of their
// tag in address order, that no two free blocks touch and that the counters add up.
inline std::vector<HeapBlock> HeapBlocks(const HwChannelState *state) {
  const PciHeapControl *heap = state->pciHeap;
  const SharedHeapWords *shared = heap->shared;
  std::vector<HeapBlock> blocks;
  std::vector<GLuint> free, used;
  GLuint usedBytes = 0;
  GLuint o = PCI_HEAP_ALIGN;
  while (o < heap->heapSize) {
    const PciBlockHeader *h = (const PciBlockHeader *)(heap->alignedBase + o - PCI_HEAP_HEADER);
    EXPECT_EQ(h->offset, o);
    EXPECT_EQ(o % PCI_HEAP_ALIGN, 0u);
    EXPECT_TRUE(h->tag == PCI_BLOCK_FREE || h->tag == PCI_BLOCK_LOCK) << o;
    if (h->offset != o || (h->tag != PCI_BLOCK_FREE && h->tag != PCI_BLOCK_LOCK)) return blocks;
    EXPECT_FALSE(h->tag == PCI_BLOCK_FREE && !blocks.empty() && blocks.back().tag == PCI_BLOCK_FREE) << o;
    blocks.push_back({o, h->size, h->tag});
    (h->tag == PCI_BLOCK_FREE ? free : used).push_back(o);
    if (h->tag == PCI_BLOCK_LOCK) usedBytes += h->size;
    o += h->size + PCI_HEAP_HEADER;
  }
  EXPECT_EQ(o, heap->heapSize + PCI_HEAP_HEADER) << "the last block ends with the heap";
  auto walk = [&](GLuint head, GLuint tail, GLuint PciBlockHeader::*next, GLuint PciBlockHeader::*prev) {
    std::vector<GLuint> list;
    GLuint last = 0;
    for (GLuint o = head; o && list.size() <= blocks.size();) {
      const PciBlockHeader *h = (const PciBlockHeader *)(heap->alignedBase + o - PCI_HEAP_HEADER);
      EXPECT_EQ(h->*prev, last);
      list.push_back(o);
      last = o;
      o = h->*next;
    }
    EXPECT_EQ(tail, last);
    return list;
  };
  EXPECT_EQ(walk(shared->freeHead, shared->freeTail, &PciBlockHeader::freeNext, &PciBlockHeader::freePrev), free);
  EXPECT_EQ(walk(shared->usedHead, shared->usedTail, &PciBlockHeader::usedNext, &PciBlockHeader::usedPrev), used);
  EXPECT_EQ(shared->usedBytes, usedBytes);
  EXPECT_EQ(shared->usedBytes + shared->freeBytes, heap->heapSize - 512);
  return blocks;
}
