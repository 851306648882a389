// The first-fit allocator over 16-byte granules, checked against a plain model under random
// allocation and freeing: the address ring, the free list in address order, merges on both sides
// with sizes recomputed, the markers never merged, and an unknown address ignored with a report.
#include <algorithm>
#include <random>
#include <vector>

#include "../nt/kernel_fixture.h"
#include "display.h"
#include "gdi/gdi_system.h"

namespace {

// Gives the same requests to the offscreen allocator and to a vector of blocks, and compares the
// two structures after each step, not just the addresses returned. ExpectMatches does the
// comparing: it walks the allocator's ring from the root, then its free list, and holds both
// against the model. The tests drive it with a random sequence, with chosen orders of freeing, and
// with addresses that must be refused.
const uintptr_t kBase = 0x100000;
// 0x104007 aligns down to 0x104000, which leaves 0x4000 bytes, or 0x400 granules.
const uintptr_t kEnd = kBase + 0x4000 + 7;   // aligned down to 16 bytes by the init

// The model: every block of the heap in address order, with its granules and whether it is free.
struct ModelBlock {
  // Addresses count bytes and sizes count 16-byte granules, so a block ends at address + 16 *
  // size.
  uintptr_t address;
  uint32_t size;
  bool free;
};

struct Model {
  std::vector<ModelBlock> blocks;
  // Takes the lowest free block that is large enough and leaves the remainder as a free block
  // right after it. 100 bytes round up to 7 granules. A result of 0 means refused, which cannot be
  // confused with a block since the heap starts at kBase.
  uintptr_t Alloc(uint32_t bytes) {
    uint32_t n = (bytes + 15) / 16;
    if (!n) return 0;
    for (size_t i = 0; i < blocks.size(); i++) {
      ModelBlock &b = blocks[i];
      if (b.free && b.size >= n) {
        if (b.size > n) {
          // The insert may move the vector's storage and leave b dangling, so the lines after it
          // index blocks[i] again.
          blocks.insert(blocks.begin() + (long)i + 1, {b.address + 16 * n, blocks[i].size - n, true});
        }
        blocks[i].size = n;
        blocks[i].free = false;
        return blocks[i].address;
      }
    }
    return 0;
  }
  // Merges with the following block first, since erasing that one leaves index i valid for the
  // merge with the block before. Sizes 4 free, 4 just freed and 4 free become one block of 12.
  void Free(uintptr_t address) {
    for (size_t i = 0; i < blocks.size(); i++) {
      if (blocks[i].address == address && !blocks[i].free) {
        blocks[i].free = true;
        if (i + 1 < blocks.size() && blocks[i + 1].free) {
          blocks[i].size += blocks[i + 1].size;
          blocks.erase(blocks.begin() + (long)i + 1);
        }
        if (i > 0 && blocks[i - 1].free) {
          blocks[i - 1].size += blocks[i].size;
          blocks.erase(blocks.begin() + (long)i);
        }
        return;
      }
    }
  }
};

class HeapTest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    // Taken before the init, so that TearDown can tell whether the destroy gave back every record
    // the heap made.
    live_ = GdiLiveBlocks();
    root_ = {};
    ASSERT_TRUE(OffscreenHeapInit(kBase, kEnd, &root_));
  }
  void TearDown() override {
    OffscreenHeapDestroy(&root_);
    EXPECT_EQ(GdiLiveBlocks(), live_) << "heap records leaked";
    KernelTest::TearDown();
  }

  // The ring from the root: start marker, the blocks, end marker; then the free list against it.
  void ExpectMatches(const Model &model) {
    // Both markers have size 0, which is how the walk below knows where to stop; no real block may
    // have that size.
    HeapBlock *start = root_.next;
    ASSERT_EQ(start->address, kBase);
    ASSERT_EQ(start->size, 0u);
    // Bit 0 of prev is the free flag and the other bits are the back pointer, so the pointer must
    // be masked before it is compared or followed.
    ASSERT_EQ(start->prev & 1, 0u) << "the start marker is never free";
    std::vector<ModelBlock> seen;
    HeapBlock *b = start->next;
    for (; b->size != 0; b = b->next) {
      ASSERT_EQ((HeapBlock *)(b->next->prev & ~(uintptr_t)1), b) << "back link";
      seen.push_back({b->address, b->size, (b->prev & 1) != 0});
      // The size is checked against the distance to the next block, which catches a merge or split
      // that updated one and not the other.
      ASSERT_EQ(b->size, (b->next->address - b->address) / 16) << "size of the block at " << b->address;
    }
    ASSERT_EQ(b->address, kEnd & ~(uintptr_t)15) << "the end marker";
    ASSERT_EQ(b->prev & 1, 0u);
    // The ring closes on the address of root_ itself, so the root must stay where it was
    // initialized.
    ASSERT_EQ(b->next, &root_);
    ASSERT_EQ(seen.size(), model.blocks.size());
    for (size_t i = 0; i < seen.size(); i++) {
      EXPECT_EQ(seen[i].address, model.blocks[i].address) << i;
      EXPECT_EQ(seen[i].size, model.blocks[i].size) << i;
      EXPECT_EQ(seen[i].free, model.blocks[i].free) << i;
    }
    std::vector<uintptr_t> freeList, freeModel;
    // The free list ends at HEAP_LIST_END and not at the root, unlike the ring.
    for (HeapBlock *f = root_.nextFree; f != HEAP_LIST_END; f = f->nextFree) {
      freeList.push_back(f->address);
    }
    for (const ModelBlock &m : model.blocks) {
      if (m.free) freeModel.push_back(m.address);
    }
    EXPECT_EQ(freeList, freeModel) << "the free list holds every free block, in address order";
  }

  HeapBlock root_;
  ULONG live_ = 0;
};

TEST_F(HeapTest, RandomAllocationAndFreeingFollowTheModel) {
  Model model;
  model.blocks.push_back({kBase, 0x400, true});
  ExpectMatches(model);
  // The fixed seed makes a failing step number repeatable.
  std::mt19937 random(47);
  std::vector<uintptr_t> taken;
  for (int step = 0; step < 2000; step++) {
    // Three steps in five allocate, so the heap tends to fill up and refusals are met as well as
    // successes.
    if (taken.empty() || random() % 5 < 3) {
      // About a third of the requests are under 48 bytes, zero included; the others go up to 1199
      // bytes, which is 75 granules.
      uint32_t bytes = random() % 3 == 0 ? random() % 48 : random() % 1200;
      uintptr_t got = OffscreenAlloc(bytes, &root_);
      ASSERT_EQ(got, model.Alloc(bytes)) << "step " << step << ", " << bytes << " bytes";
      if (got) taken.push_back(got);
    } else {
      size_t i = random() % taken.size();
      OffscreenFree(taken[i], &root_);
      model.Free(taken[i]);
      taken.erase(taken.begin() + (long)i);
    }
    ExpectMatches(model);
    // A fatal assertion inside ExpectMatches returns only from that helper, so the loop has to
    // stop itself.
    if (HasFailure()) {
      FAIL() << "after step " << step;
    }
  }
  for (uintptr_t a : taken) {
    OffscreenFree(a, &root_);
    model.Free(a);
  }
  ExpectMatches(model);
  ASSERT_EQ(model.blocks.size(), 1u) << "everything freed merges back into one block";
}

TEST_F(HeapTest, FreesMergeWithTheirFreeNeighbours) {
  struct Case {
    const char *name;
    std::vector<int> freed;   // indices of four 64-byte allocations, in the order freed
    std::vector<ModelBlock> after;
  };
  // The four allocations take 4 granules each, at kBase, +64, +128 and +192, and the free rest
  // starts at +256 with 0x400 - 16. Each expected list is that layout after the frees.
  const Case cases[] = {
      {"two adjacent frees leave one block covering both", {1, 2},
       {{kBase, 4, false}, {kBase + 64, 8, true}, {kBase + 192, 4, false}, {kBase + 256, 0x400 - 16, true}}},
      {"a free between two free blocks leaves one", {0, 2, 1},
       {{kBase, 12, true}, {kBase + 192, 4, false}, {kBase + 256, 0x400 - 16, true}}},
      {"the last block joins the free rest", {3}, {{kBase, 4, false}, {kBase + 64, 4, false}, {kBase + 128, 4, false},
                                                   {kBase + 192, 0x400 - 12, true}}},
      {"the first block stops at the start marker", {0},
       {{kBase, 4, true}, {kBase + 64, 4, false}, {kBase + 128, 4, false}, {kBase + 192, 4, false},
        {kBase + 256, 0x400 - 16, true}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(OffscreenHeapInit(kBase, kEnd, &root_));
    uintptr_t a[4];
    for (uintptr_t &x : a) x = OffscreenAlloc(64, &root_);
    for (int i : c.freed) OffscreenFree(a[i], &root_);
    Model model{c.after};
    ExpectMatches(model);
  }
}

TEST_F(HeapTest, AnAddressThatStartsNoAllocatedBlockIsIgnoredAndReported) {
  uintptr_t a = OffscreenAlloc(100, &root_);
  uintptr_t b = OffscreenAlloc(32, &root_);
  OffscreenFree(b, &root_);
  Model model;
  // The 100-byte block takes 7 granules, 112 bytes, so b stood at kBase + 112 and has merged back
  // into the rest.
  model.blocks = {{kBase, 7, false}, {kBase + 112, 0x400 - 7, true}};
  // In turn: one granule inside an allocated block, a block already freed, the end marker's own
  // address, and an address below the heap.
  for (uintptr_t bad : {a + 16, b, kEnd & ~(uintptr_t)15, (uintptr_t)0x42}) {
    OffscreenFree(bad, &root_);
    std::vector<std::string> reports = TakeReports();
    EXPECT_TRUE(AnyContains(reports, "starts no allocated block")) << bad;
    ExpectMatches(model);
  }
  EXPECT_EQ(OffscreenAlloc(0, &root_), 0u) << "nothing to allocate";
  // This needs all 0x400 granules while 7 are still held by a.
  EXPECT_EQ(OffscreenAlloc(0x4000, &root_), 0u) << "larger than what is free";
  ExpectMatches(model);
}

}  // namespace
