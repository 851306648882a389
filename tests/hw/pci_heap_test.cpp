// The shared PCI texture heap: the layout of a fresh heap, best fit, splitting and merging, refused
// frees, and random use by two contexts and two simulated processes that see the section at
// different addresses, checked against a model of the blocks handed out.
#include <map>
#include <random>

#include "pci_heap_fixture.h"

namespace {

TEST_F(PciHeapTest, FreshHeap) {
  HwChannelState *state = Join(nullptr);
  const PciHeapControl *heap = state->pciHeap;
  // Views start on 64 KB boundaries, so the data area at +64 loses 64 bytes to the alignment.
  EXPECT_EQ(heap->dataBase, (uintptr_t)state->sectionView + 64);
  EXPECT_EQ(heap->alignedBase, heap->dataBase + 64);
  const GLuint H = kHeapSetting - 64;
  EXPECT_EQ(heap->heapSize, H);
  EXPECT_EQ(heap->windowLimit, H);
  EXPECT_EQ(heap->shared->freeBytes, H - 512);
  std::vector<HeapBlock> blocks = HeapBlocks(state);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].offset, 128u);
  EXPECT_EQ(blocks[0].size, H - 128);
  EXPECT_EQ(blocks[0].tag, (GLuint)PCI_BLOCK_FREE);
  EXPECT_EQ(memcmp((const void *)(heap->alignedBase + 96), "FREE", 4), 0);
  EXPECT_EQ(state->maxPciTexHeapSize, H) << "the DMA object's limit is the heap's last byte";
}

TEST_F(PciHeapTest, WindowStopsAtOneMegabyteAndNoSettingNoHeap) {
  HwChannelState *big = Join(nullptr, 0x200000);
  EXPECT_EQ(big->pciHeap->windowLimit, 0x100000u);
  EXPECT_EQ(big->pciHeap->heapSize, 0x200000u - 64);
}

TEST_F(PciHeapTest, NoHeapWithoutSetting) {
  HwChannelState *none = Join(nullptr, 0);
  ASSERT_NE(none->pciHeap, nullptr);
  EXPECT_EQ(none->pciHeap->windowLimit, 0u);
  EXPECT_EQ(__glHwHeapAlloc(none, 32), 0u);
  EXPECT_EQ(__glHwHeapFree(none, 128), 0u);
}

// Each step allocates (bytes > 0) or frees (the offset of allocation -bytes, counted from 1), then
// the heap must hold exactly `blocks` before its final free block.
struct Step {
  int bytes;
  GLuint result;
};
struct HeapCase {
  const char *title;
  std::vector<Step> steps;
  std::vector<HeapBlock> blocks;  // from offset 128, without the free rest at the end
};

const GLuint F = PCI_BLOCK_FREE, L = PCI_BLOCK_LOCK;

const HeapCase kHeapCases[] = {
    {"32 bytes grow to 96 and leave a free block at 256", {{32, 128}}, {{128, 96, L}}},
    {"a rest below 64 bytes stays with the allocation",
     {{2048, 128}, {32, 2304}, {-1, 1}, {2100, 128}},
     {{128, 2144, L}, {2304, 96, L}}},
    {"best fit takes the first of two equal blocks",
     {{4096, 128}, {32, 4352}, {2048, 4480}, {32, 6656}, {2048, 6784}, {32, 8960}, {-1, 1}, {-3, 1}, {-5, 1},
      {2100, 4480}},
     {{128, 4192, F}, {4352, 96, L}, {4480, 2144, L}, {6656, 96, L}, {6784, 2144, F}, {8960, 96, L}}},
    {"a rest of 64 bytes or more after the growth is split off",
     {{2048, 128}, {32, 2304}, {-1, 1}, {2000, 128}},
     {{128, 2016, L}, {2176, 96, F}, {2304, 96, L}}},
    {"freeing first, third, second merges all three",
     {{200, 128}, {200, 384}, {200, 640}, {32, 896}, {-1, 1}, {-3, 1}, {-2, 1}},
     {{128, 736, F}, {896, 96, L}}},
    {"a second free of one offset changes nothing", {{200, 128}, {32, 384}, {-1, 1}, {-1, 0}}, {{128, 224, F}, {384, 96, L}}},
    {"stray offsets are refused", {{200, 128}, {32, 384}}, {{128, 224, L}, {384, 96, L}}},
};

TEST_F(PciHeapTest, Examples) {
  for (const HeapCase &c : kHeapCases) {
    SCOPED_TRACE(c.title);
    HwChannelState *state = Join(nullptr);
    std::vector<GLuint> offsets;
    for (const Step &s : c.steps) {
      if (s.bytes > 0) {
        offsets.push_back(__glHwHeapAlloc(state, (GLuint)s.bytes));
        EXPECT_EQ(offsets.back(), s.result) << s.bytes;
      } else {
        EXPECT_EQ(__glHwHeapFree(state, offsets[-s.bytes - 1]), s.result) << s.bytes;
      }
    }
    for (GLuint stray : {0u, 64u, 256u, 100000u, 0xFFFFFF80u}) EXPECT_EQ(__glHwHeapFree(state, stray), 0u) << stray;
    std::vector<HeapBlock> blocks = HeapBlocks(state);
    ASSERT_EQ(blocks.size(), c.blocks.size() + 1);
    for (size_t i = 0; i < c.blocks.size(); i++) {
      EXPECT_EQ(blocks[i].offset, c.blocks[i].offset) << i;
      EXPECT_EQ(blocks[i].size, c.blocks[i].size) << i;
      EXPECT_EQ(blocks[i].tag, c.blocks[i].tag) << i;
    }
    EXPECT_EQ(blocks.back().tag, F);
    TearDown();
    sides_.clear();
    processes_.clear();
  }
}

// Merged-away headers are cleared, so a stale offset into a merged block is refused.
TEST_F(PciHeapTest, AbsorbedHeadersAreCleared) {
  HwChannelState *state = Join(nullptr);
  GLuint a = __glHwHeapAlloc(state, 200), b = __glHwHeapAlloc(state, 200), c = __glHwHeapAlloc(state, 200);
  __glHwHeapAlloc(state, 32);
  __glHwHeapFree(state, a);
  __glHwHeapFree(state, c);
  __glHwHeapFree(state, b);
  for (GLuint o : {b, c}) {
    const GLuint *words = (const GLuint *)(state->pciHeap->alignedBase + o - 32);
    for (int i = 0; i < 8; i++) EXPECT_EQ(words[i], 0u) << o << " word " << i;
  }
}

// Random allocations and frees spread over contexts: no two blocks overlap, each starts on 128
// bytes, holds at least what was asked, and the lists and counters agree with the headers.
void RandomUse(std::vector<HwChannelState *> users, std::vector<KvProcess *> processes, unsigned randomSeed) {
  std::mt19937 random(randomSeed);
  struct Held {
    GLuint bytes;
    size_t user;
  };
  std::map<GLuint, Held> held;
  for (int step = 0; step < 3000; step++) {
    const size_t user = random() % users.size();
    KvSetCurrentProcess(processes[user]);
    HwChannelState *state = users[user];
    if (held.empty() || random() % 100 < 55) {
      const GLuint bytes = random() % 4 == 0 ? 32u << (random() % 8) : (GLuint)(random() % 3000);
      GLuint o = __glHwHeapAlloc(state, bytes);
      if (!o) continue;
      ASSERT_EQ(o % 128, 0u);
      ASSERT_FALSE(held.count(o)) << "handed out twice: " << o;
      auto next = held.upper_bound(o);
      if (next != held.end()) ASSERT_LE(o + bytes + 32, next->first);
      if (next != held.begin()) {
        auto prev = std::prev(next);
        ASSERT_LE(prev->first + prev->second.bytes + 32, o);
      }
      // Texels written through this process's view are read through the others'.
      memset((void *)(state->pciHeap->alignedBase + o), (int)(o >> 7), bytes);
      held[o] = {bytes, user};
    } else {
      auto it = held.begin();
      std::advance(it, random() % held.size());
      const GLubyte *mine = (const GLubyte *)(state->pciHeap->alignedBase + it->first);
      for (GLuint i = 0; i < it->second.bytes; i += 61) ASSERT_EQ(mine[i], (GLubyte)(it->first >> 7));
      ASSERT_EQ(__glHwHeapFree(state, it->first), 1u);
      held.erase(it);
    }
    if (step % 50 == 0) HeapBlocks(state);
    if (::testing::Test::HasFatalFailure()) return;
  }
  KvSetCurrentProcess(processes[0]);
  for (auto &h : held) ASSERT_EQ(__glHwHeapFree(users[0], h.first), 1u);
  std::vector<HeapBlock> blocks = HeapBlocks(users[0]);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].size, users[0]->pciHeap->heapSize - 128);
}

TEST_F(PciHeapTest, TwoContextsOfOneProcess) {
  HwChannelState *a = Join(nullptr), *b = Join(nullptr);
  EXPECT_NE(a->sectionView, b->sectionView);
  RandomUse({a, b}, {nullptr, nullptr}, 59);
}

TEST_F(PciHeapTest, TwoProcessesAtDifferentAddresses) {
  KvProcess *first = NewProcess(0x591), *second = NewProcess(0x592);
  HwChannelState *a = Join(first);
  GLuint early = __glHwHeapAlloc(a, 1000);
  // The second process joins the heap as it stands, with a setting of its own that does not
  // change the heap's size.
  HwChannelState *b = Join(second, 2 * kHeapSetting);
  EXPECT_NE(a->pciHeap->alignedBase, b->pciHeap->alignedBase);
  EXPECT_EQ(b->pciHeap->heapSize, a->pciHeap->heapSize);
  GLuint theirs = __glHwHeapAlloc(b, 1000);
  EXPECT_NE(theirs, early);
  KvSetCurrentProcess(first);
  EXPECT_EQ(__glHwHeapFree(a, early), 1u);
  EXPECT_EQ(__glHwHeapFree(a, theirs), 1u) << "a block is the same block for every process";
  RandomUse({a, b}, {first, second}, 60);
}

// A recovery's second bring-up of the same context keeps the blocks it and others hold.
TEST_F(PciHeapTest, BringUpAgainKeepsTheBlocks) {
  HwChannelState *a = Join(nullptr);
  GLuint held = __glHwHeapAlloc(a, 500);
  __glHwFreePciHeap(a);
  ASSERT_EQ(__glHwInitPciHeap(a), 1u);
  std::vector<HeapBlock> blocks = HeapBlocks(a);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].offset, held);
  EXPECT_EQ(blocks[0].tag, L);
  EXPECT_NE(__glHwHeapAlloc(a, 500), held);
}

}  // namespace
