/*
 * Exercises a chunked bump allocator: rounding, growth into new chunks, rewinding, and behaviour
 * when memory runs out. The fixture builds a new arena for each test on a counting test heap,
 * gTestHeap, which can be told to fail. Teardown destroys the arena and then requires that heap to
 * be empty, so a leak on any path a test takes shows up there.
 */
#include <gtest/gtest.h>

#include "dlist_fixture.h"
#include "frame/arena.h"

namespace {

struct ArenaTest : ::testing::Test {
  ListTestContext ctx;
  Arena *arena = nullptr;
  void SetUp() override {
    gTestHeap = ListTestHeap{};
    arena = __glArenaCreate(ctx.gc);
    ASSERT_NE(arena, nullptr);
  }
  void TearDown() override {
    if (arena) __glArenaDestroy(arena);
    EXPECT_TRUE(gTestHeap.live.empty()) << gTestHeap.live.size() << " blocks leaked";
  }
  size_t chunks() const {
    size_t n = 0;
    for (ArenaChunk *c = arena->firstChunk; c; c = c->next) n++;
    return n;
  }
};

// The offset is taken before the call, so takes is the rounded size: 9 bytes advance used by 16. A
// request of 0 advances nothing yet still returns a non-null pointer.
TEST_F(ArenaTest, RequestsAreRoundedToEightByteSteps) {
  struct Case {
    GLuint request, takes;
  } cases[] = {{1, 8}, {8, 8}, {9, 16}, {0, 0}, {20, 24}};
  for (const Case &c : cases) {
    GLuint before = arena->currentChunk->used;
    char *p = (char *)__glArenaAlloc(arena, c.request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((uintptr_t)(p - (char *)arena->currentChunk->memory), before) << c.request;
    EXPECT_EQ(arena->currentChunk->used - before, c.takes) << c.request;
    EXPECT_EQ((uintptr_t)p % 8, 0u);
  }
}

TEST_F(ArenaTest, FirstChunkIsMinimumSizeAndLargeRequestsGetTheirOwnChunk) {
  EXPECT_EQ(arena->firstChunk->size, (GLuint)ARENA_MIN_CHUNK);
  ASSERT_NE(__glArenaAlloc(arena, 100), nullptr);
  // The request rounds up to ARENA_MIN_CHUNK + 8, more than an ordinary chunk holds, so its chunk
  // is made exactly that size.
  void *big = __glArenaAlloc(arena, ARENA_MIN_CHUNK + 3);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(chunks(), 2u);
  EXPECT_EQ(arena->currentChunk->size, (GLuint)ARENA_MIN_CHUNK + 8);
  EXPECT_EQ(arena->currentChunk->memory, big);
  // The big chunk is full: the next small request starts an ordinary chunk.
  ASSERT_NE(__glArenaAlloc(arena, 16), nullptr);
  EXPECT_EQ(chunks(), 3u);
  EXPECT_EQ(arena->currentChunk->size, (GLuint)ARENA_MIN_CHUNK);
  EXPECT_EQ(arena->currentChunk->used, 16u);
}

TEST_F(ArenaTest, ResetKeepsOnlyTheFirstChunkAndRewindsIt) {
  void *start = arena->firstChunk->memory;
  for (int i = 0; i < 5; i++) ASSERT_NE(__glArenaAlloc(arena, 100000), nullptr);
  ASSERT_GE(chunks(), 2u);
  size_t blocksBefore = gTestHeap.live.size();
  __glArenaReset(arena);
  EXPECT_EQ(chunks(), 1u);
  EXPECT_EQ(arena->currentChunk, arena->firstChunk);
  EXPECT_EQ(gTestHeap.live.size(), 3u) << "Arena record, first chunk record and its storage";
  EXPECT_LT(gTestHeap.live.size(), blocksBefore);
  long requests = gTestHeap.requests;
  EXPECT_EQ(__glArenaAlloc(arena, 24), start);
  EXPECT_EQ(gTestHeap.requests, requests) << "a reset Arena serves from its kept chunk";
}

TEST_F(ArenaTest, FailedChunkLeavesTheArenaUsable) {
  // Leaves 64 bytes free, so 128 needs a new chunk while 32 still fits in this one.
  ASSERT_NE(__glArenaAlloc(arena, ARENA_MIN_CHUNK - 64), nullptr);
  ArenaChunk *current = arena->currentChunk;
  GLuint used = current->used;
  gTestHeap.failAll = true;
  EXPECT_EQ(__glArenaAlloc(arena, 128), nullptr);
  EXPECT_EQ(arena->currentChunk, current);
  EXPECT_EQ(current->used, used);
  EXPECT_EQ(current->next, nullptr);
  EXPECT_NE(__glArenaAlloc(arena, 32), nullptr) << "a smaller request still fits";
  gTestHeap.failAll = false;
}

TEST_F(ArenaTest, RequestsThatWouldWrapWhenRoundedAreRefused) {
  GLuint used = arena->currentChunk->used;
  long requests = gTestHeap.requests;
  // 0xFFFFFFF9 is the smallest request that wraps: adding 7 to round it gives 0 in 32 bits.
  for (GLuint n : {0xFFFFFFFFu, 0xFFFFFFF9u}) EXPECT_EQ(__glArenaAlloc(arena, n), nullptr) << n;
  EXPECT_EQ(arena->currentChunk->used, used);
  EXPECT_EQ(gTestHeap.requests, requests);
}

TEST_F(ArenaTest, CreateFailuresFreeWhatWasTaken) {
  __glArenaDestroy(arena);
  // Keeps TearDown from destroying the arena a second time.
  arena = nullptr;
  for (long failAt = 0; failAt < 3; failAt++) {
    // failAt counts from the last reset of requests, so each of creation's three allocations fails
    // in turn.
    gTestHeap.requests = 0;
    gTestHeap.failAt = failAt;
    EXPECT_EQ(__glArenaCreate(ctx.gc), nullptr) << failAt;
    EXPECT_TRUE(gTestHeap.live.empty()) << failAt;
  }
  gTestHeap.failAt = -1;
}

}  // namespace
