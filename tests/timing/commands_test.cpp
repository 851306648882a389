// The command table of VEMTAB2: sizes, identification, initialisation and the answers to bad
// contexts and unknown commands.
#include "timing_fixture.h"

// Drives VEMTAB2 by command number, first with null or empty contexts and then through the
// fixture's context. Command 0 gives the size of the context, and command 1 with a miniport handle
// initialises it, which the magic records. Commands that need a context answer -2 until then,
// while unknown numbers answer -1 with or without one.
TEST_F(TimingTest, ContextSizeAndUnknownCommandsNeedNoContext) {
  EXPECT_EQ(VEMTAB2(nullptr, 0, 0, nullptr), (LONG)sizeof(TimingContext));
#if defined(__i386__)
  // The context holds a handle, so its size follows the pointer width; the 32-bit layout is held
  // to 180 bytes.
  EXPECT_EQ(VEMTAB2(nullptr, 0, 0, nullptr), 180);
#endif
  TimingContext empty = {};
  struct Case {
    TimingContext *context;
    ULONG command;
    LONG result;
  } cases[] = {
      {nullptr, 2, -1}, {&empty, 2, -1}, {nullptr, 9, -2}, {&empty, 11, -1}, {&empty, 0x0FFF, -1},
      {&empty, 0x1003, -1}, {nullptr, 0xFFFFFFFF, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VEMTAB2(c.context, c.command, 0, nullptr), c.result) << std::hex << c.command;
  }
}

TEST_F(TimingTest, EveryContextCommandRefusesAContextWithoutTheMagic) {
  Boot();
  TimingContext uninitialised = {};
  ModeRequest request = {640, 480, 8, 0, 0, 0, 0};
  uint32_t words[8] = {72};
  TvControlRequest tv = {};
  int32_t answer[8] = {};
  // Command 0x1002 takes two pointers, the request first and the answer buffer second.
  void *blocks[2] = {&tv, answer};
  struct Case {
    ULONG command;
    void *data;
  } cases[] = {{1, nullptr}, {3, words}, {4, words}, {5, &request}, {6, &request}, {7, nullptr}, {8, nullptr},
               {10, nullptr}, {0x1000, nullptr}, {0x1001, nullptr}, {0x1002, blocks}};
  for (const Case &c : cases) {
    EXPECT_EQ(VEMTAB2(nullptr, c.command, 0, c.data), -2) << std::hex << c.command;
    // Command 1 is left out because it would take the 3 as its miniport handle.
    if (c.command != 1) {
      EXPECT_EQ(VEMTAB2(&uninitialised, c.command, 3, c.data), -2) << std::hex << c.command;
    }
  }
  // Command 1 on a fresh context needs the miniport's handle.
  EXPECT_EQ(VEMTAB2(&uninitialised, 1, 0, nullptr), -2);
  // The same context went through the whole loop, so this also shows that no refused command set
  // the magic.
  EXPECT_EQ(uninitialised.magic, 0u);
}

TEST_F(TimingTest, InitialisationHappensOnceAndKeepsTheFirstHandle) {
  Boot();
  ASSERT_EQ(Call(1, (ULONG_PTR)Handle(), nullptr), 0x20000);
  EXPECT_EQ(context_->magic, TIMING_MAGIC);
  EXPECT_EQ(context_->miniport, Handle());
  EXPECT_EQ(context_->chosenEntry, TIMING_NO_ENTRY);
  EXPECT_EQ(context_->info[1], 0x400000u);   // the miniport's memory size of the default board
  EXPECT_EQ(context_->flags, TIMING_FLAG_MONITOR | TIMING_FLAG_TV_ENCODER);
  // With the magic set the parameter is ignored: 0x1234 neither fails the call nor replaces the
  // stored handle.
  EXPECT_EQ(Call(1, (ULONG_PTR)0x1234, nullptr), 0x20000);
  EXPECT_EQ(context_->miniport, Handle());
  EXPECT_EQ(Call(1, 0, nullptr), 0x20000);   // no handle needed once initialised
}

// Word 0 carries the size in and decides how much is written: 39 gets nothing, 40 gets words 1 to
// 4, and 72 gets words 5 to 8 as well. The 0xAA filler shows which words were left alone, and the
// answer is 0x20000 in each case.
TEST_F(TimingTest, InfoBlockIsFilledByItsSize) {
  Start();
  struct Case {
    uint32_t size;
    uint32_t expected[9];
  } cases[] = {
      {39, {39, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      {40, {40, 1, 0x400000, 56, 1, 0xAA, 0xAA, 0xAA, 0xAA}},
      {72, {72, 1, 0x400000, 56, 1, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    uint32_t block[10];
    for (uint32_t &w : block) {
      w = 0xAA;
    }
    block[0] = c.size;
    EXPECT_EQ(Call(1, 0, block), 0x20000);
    for (int i = 0; i < 9; i++) {
      EXPECT_EQ(block[i], c.expected[i]) << "size " << c.size << " word " << i;
    }
    EXPECT_EQ(block[9], 0xAAu);
  }
}

TEST_F(TimingTest, IdentificationFillsExactlyFiveWords) {
  Start();
  // The sixth word is a guard that must survive the call.
  uint32_t answer[6] = {0, 0, 0, 0, 0, 0x5A5A5A5A};
  EXPECT_EQ(Call(4, 0, answer), 0);
  EXPECT_EQ(memcmp(answer, "BRVT", 4), 0);
  EXPECT_EQ(answer[1], 256u);
  EXPECT_EQ(answer[2], 0x20000u);
  EXPECT_EQ(answer[3], 0x1000u);
  EXPECT_EQ(answer[4], 0x1002u);
  EXPECT_EQ(answer[5], 0x5A5A5A5Au);
}

TEST_F(TimingTest, CommandsAnswerOnAnInitialisedContext) {
  Start();
  uint32_t reserved[2] = {16, 0x20000};
  EXPECT_EQ(Call(3, 0, reserved), 0);
  EXPECT_EQ(context_->reservedLines, 16u);
  EXPECT_EQ(context_->reservedBytes, 0x20000u);
  EXPECT_EQ(Call(9, 0, nullptr), -2);
  // Without a context 0x1000 answers -2; here it gets past that check and answers -1.
  EXPECT_EQ(Call(0x1000, 0, nullptr), -1);
  EXPECT_EQ(Call(2, 0, nullptr), -1);
  // Nothing was set yet: nothing to restore.
  EXPECT_EQ(Call(8, 0, nullptr), -2);
  EXPECT_EQ(Call(0x1001, 0, nullptr), -2);
  EXPECT_EQ(Call(7, 0, nullptr), 0);
  EXPECT_GT(Call(10, 0, nullptr), 0);
  ModeRequest request = {1024, 768, 16, 0, 0, 0, 0};
  EXPECT_EQ(Call(5, 0, &request), 0);
  EXPECT_EQ(Call(6, 0, &request), 0);
  EXPECT_EQ(context_->current.width, 1024u);
  // The two restore commands that answered -2 above succeed now that command 6 has set a mode.
  EXPECT_EQ(Call(8, 0, nullptr), 0);
  EXPECT_EQ(Call(0x1001, 0, nullptr), 0);
  // A request the library cannot carry leaves the mode as it was.
  ModeRequest bad = {640, 480, 24, 0, 0, 0, 0};
  EXPECT_EQ(Call(6, 0, &bad), -2);
  EXPECT_EQ(context_->current.depth, 16u);
}
