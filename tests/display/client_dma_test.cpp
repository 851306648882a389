// The OpenGL client's escapes: the attach announcement (0x6988) and the push-buffer kick-off
// (0x7001) with its register order, its checks of the channel words and the range, and a push
// buffer that draws through the chip.
#include "client_fixture.h"

#include <algorithm>

#include "kvx/engine.h"

// Drives the display driver through GdiEscape from a simulated client process and compares the
// answer words, pusher runs, register log and video memory with fixed values. A test boots the
// board before calling Channel, which needs the PDEV's frame buffer and reads back the three
// channel words; Kick or a hand-built request then sends those words with a byte range. A kick-off
// reports on two levels: the escape's result says whether the request was answered, word 0 whether
// the pusher started. The run count, register log and request list accumulate, so a measured step
// starts from a cleared log or a saved count.
static DEVMODEW Mode(ULONG bpp) { return GdiDevmode(1024, 768, bpp, 60); }

// The answers fall into three groups. A wrong size returns 0 and writes neither word; an empty or
// reversed range returns 0 but still writes the counter to word 1; the other refusals return 1
// with word 0 at 0.
TEST_F(ClientTest, KickoffAnswersFollowSizesRangeCounterDepthAndState) {
  struct Case {
    const char *what;
    ULONG bpp, inSize, outSize;
    ULONG start, end;
    // Added to the driver's counter of 5, so -1 sends 4, a stale value.
    int counterDelta;
    int state;   // 0 as booted, 1 channel closed, 2 surface disabled
    ULONG result;
    bool written0, written1;
    // Also the expected number of pusher runs: a started kick-off answers 1 and runs the pusher
    // once.
    ULONG word0;
  } cases[] = {
      {"input of 23 bytes", 16, 23, 24, 0, 8, 0, 0, 0, false, false, 0},
      {"output of 23 bytes", 16, 24, 23, 0, 8, 0, 0, 0, false, false, 0},
      {"output of 8 bytes", 16, 24, 8, 0, 8, 0, 0, 0, false, false, 0},
      {"output of 32 bytes", 16, 24, 32, 0, 8, 0, 0, 0, false, false, 0},
      {"end equal to start", 16, 24, 24, 8, 8, 0, 0, 0, false, true, 0},
      {"end before start", 16, 24, 24, 16, 8, 0, 0, 0, false, true, 0},
      {"stale counter", 16, 24, 24, 0, 8, -1, 0, 1, true, true, 0},
      {"8 bits per pixel", 8, 24, 24, 0, 8, 0, 0, 1, true, true, 0},
      {"32 bits per pixel", 32, 24, 24, 0, 8, 0, 0, 1, true, true, 0},
      {"channel closed", 16, 24, 24, 0, 8, 0, 1, 1, true, true, 0},
      {"surface disabled", 16, 24, 24, 0, 8, 0, 2, 1, true, true, 0},
      {"a valid request", 16, 24, 24, 0, 8, 0, 0, 1, true, true, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RmCoreConfig config = RmCoreDefaultConfig();
    RmCoreReset(&config);
    BootAt(Mode(c.bpp));
    ClientChannel channel = Channel(0x10000);
    ULONG *push = (ULONG *)channel.push;
    push[0] = PushHeader(1, 0, 0x000);   // binds the class object of rectangles
    push[1] = 0x1E;
    Pdev()->modeCounter = 5;
    // Saved because state 1 clears the pointer; it has to be back in place before the board is
    // shut down.
    void *fifo = Pdev()->fifo;
    if (c.state == 1) {
      Pdev()->fifo = nullptr;
    } else if (c.state == 2) {
      Pdev()->surfaceEnabled = 0;
    }
    KickoffRequest request = {channel.context, channel.channel, channel.key, c.start, c.end,
                              (ULONG)(5 + c.counterDelta)};
    BYTE out[32];
    // Bytes the escape leaves alone keep 0xCC, which tells an unwritten word from a written 0.
    memset(out, 0xCC, sizeof(out));
    ULONG runs = KvxPusherRuns();
    EXPECT_EQ(GdiEscape(&board_.driver, ESCAPE_KICKOFF, c.inSize, &request, c.outSize, out), c.result);
    ULONG words[2];
    memcpy(words, out, 8);
    EXPECT_EQ(words[0], c.written0 ? c.word0 : 0xCCCCCCCCu);
    EXPECT_EQ(words[1], c.written1 ? 5u : 0xCCCCCCCCu);
    EXPECT_EQ(KvxPusherRuns() - runs, c.word0);
    Pdev()->fifo = fifo;
    Pdev()->surfaceEnabled = 1;
    // Clearing the pointer after the close makes Rm open the device again for the next case and
    // keeps TearDown from closing it twice.
    NtCloseFile(kvgfx_);
    kvgfx_ = nullptr;
    GdiBoardShutdown(&board_);
  }
}

// The register writes of one kick-off, as (offset in the FIFO control block, value).
static std::vector<std::pair<ULONG, ULONG>> ControlWrites() {
  // Offsets relative to the control block keep the expected tables independent of where the
  // registers are mapped. Writes come back in log order, so comparing the vectors checks sequence
  // as well as values.
  ULONG base = KvxCurrentConfig()->registerBase + KVX_REG_FIFO_CONTROL;
  std::vector<std::pair<ULONG, ULONG>> writes;
  for (size_t i = 0; i < KvxLogCount(); i++) {
    KvxLogEntry e;
    if (!KvxLogAt(i, &e)) {
      continue;   // no longer kept
    }
    if (e.kind == KvxLogRegister && e.address >= base && e.address < base + 0x2000) {
      writes.push_back({(ULONG)(e.address - base), e.value});
    }
  }
  return writes;
}

TEST_F(ClientTest, PushBufferDrawsARectangleAndBringsItsNotifierAfterTheWaitForIdle) {
  BootAt(Mode(16));
  ClientChannel c = Channel(0x10000);
  DisplayPdev *pdev = Pdev();
  ULONG pitch = pdev->screenPitch;
  // The tail's raw words use the PushHeader layout: 0x44104 is count 1 (0x40000), subchannel 2
  // (0x4000), method 0x104. Its last header, 0x84400, carries two zeros, a rectangle of no size.
  ULONG words[] = {
      PushHeader(1, 0, 0x000), 0x0E, PushHeader(1, 0, 0x300), 0x10020,   // a connector
      PushHeader(1, 0, 0x000), 0x3E, PushHeader(1, 0, 0x300), 0x10021,   // a surface
      PushHeader(1, 0, 0x000), 0x1E, PushHeader(1, 0, 0x300), 0x1010,    // the rectangle object
      PushHeader(1, 1, 0x000), 0x10021,
      PushHeader(4, 1, 0x300), 0x1000000, 0x10010, pitch, 0,            // format, context, pitch, offset
      PushHeader(1, 1, 0x204), 0x10020,
      PushHeader(1, 2, 0x000), 0x1010,
      PushHeader(1, 2, 0x100), c.notifier,
      PushHeader(1, 2, 0x200), 0x10020,
      PushHeader(1, 2, 0x304), 0x801F,
      PushHeader(2, 2, 0x400), 20u << 16 | 10, 5u << 16 | 30,            // point, size: draws
      // The notify tail.
      0x44000, 0x1010, 0x44104, 0, 0x44304, 0, 0x84400, 0, 0,
  };
  // A start other than 0 shows that the driver passes on the offset, and that the length register
  // gets end minus start, not the end.
  memcpy(c.push + 0x40, words, sizeof(words));
  // Preset to nonzero so that the 0 expected later can only come from the notify.
  c.notifyRecord[15] = 0xFF;
  KvxSetFifoBusyReads(3);
  KvxLogClear();
  ULONG answer[2];
  ASSERT_EQ(Kick(c, 0x40, 0x40 + sizeof(words), answer), 1u);
  EXPECT_EQ(answer[0], 1u);
  EXPECT_EQ(answer[1], pdev->modeCounter);
  EXPECT_EQ(c.notifyRecord[15], 0) << "the notify tail ran";
  EXPECT_EQ(c.notifyRecord[14], 0);
  EXPECT_EQ(c.errorRecord[14], 0) << "no error";
  const uint16_t *vram = (const uint16_t *)pdev->frameBuffer;
  // The point is x 10, y 20 and the size 30 by 5, so columns 10 to 39 and rows 20 to 24 are
  // filled. Two opposite corners are checked, then the first pixel below and the first to the
  // right. The pitch is in bytes, hence the halving for 16-bit pixels.
  EXPECT_EQ(vram[20 * pitch / 2 + 10], 0x001F);
  EXPECT_EQ(vram[24 * pitch / 2 + 39], 0x001F);
  EXPECT_EQ(vram[25 * pitch / 2 + 10], 0);
  EXPECT_EQ(vram[20 * pitch / 2 + 40], 0);

  // Four zero writes come first, then the channel words, start and length, then the enables. The
  // write of 1 to 0x1220 comes last, and it is the one missing when a kick-off is refused.
  std::vector<std::pair<ULONG, ULONG>> expected = {
      {0x500, 0},          {0x1240, 0},     {0x1200, 0},         {0x1220, 0},
      {0x1204, c.context}, {0x200, 0x7C0300}, {0x1238, c.channel}, {0x1230, 0xFFFFFFFF},
      {0x1234, 1},         {0x122C, c.key}, {0x1218, 0},         {0x1228, 0x40},
      {0x1224, (ULONG)sizeof(words)}, {0x1240, 1}, {0x1200, 1},     {0x500, 1},
      {0x1220, 1},
  };
  EXPECT_EQ(ControlWrites(), expected);
  // The busy reads were all waited out before the pusher was touched: reading now finds it idle.
  EXPECT_EQ(READ_REGISTER_ULONG((volatile ULONG *)((BYTE *)pdev->fifoRegs + KVX_PUSHER_RUNNING)), 0u);
}

TEST_F(ClientTest, ChannelWordsAreCheckedOncePerProcessAndEveryRangeAgainstTheLimit) {
  BootAt(Mode(16));
  ClientChannel c = Channel(0x10000);
  ClientChannel other = Channel(0x20000);
  ULONG *push = (ULONG *)c.push;
  push[0] = PushHeader(1, 0, 0x000);
  push[1] = 0x1E;
  // Channel sends this query too, so only differences from a count taken after both channels exist
  // are meaningful.
  auto queries = [] {
    std::vector<ULONG> codes = RmRequests();
    return (ULONG)std::count(codes.begin(), codes.end(), (ULONG)RM_QUERY_DMA_CHANNEL);
  };
  ULONG before = queries();
  ULONG answer[2];
  ASSERT_EQ(Kick(c, 0, 8, answer), 1u);
  EXPECT_EQ(answer[0], 1u);
  ASSERT_EQ(Kick(c, 0, 8, answer), 1u);
  EXPECT_EQ(answer[0], 1u);
  EXPECT_EQ(queries() - before, 1u) << "one check for two kick-offs";

  // The push context's limit is 0xFFF, inclusive, so an end of 0x1000 is the highest that fits;
  // the range rows end at 0x1004 and 0x1008.
  struct Case {
    const char *what;
    ULONG context, channel, key, start, end;
  } refused[] = {
      {"another key", c.context, c.channel, c.key ^ 1, 0, 8},
      {"another client's channel with this context", c.context, other.channel, other.key, 0, 8},
      {"the words all the context", c.context, c.context, c.context, 0, 8},
      {"a range past the context's limit", c.context, c.channel, c.key, 0, kPushBytes + 4},
      {"a range starting past the limit", c.context, c.channel, c.key, kPushBytes, kPushBytes + 8},
  };
  for (const Case &r : refused) {
    SCOPED_TRACE(r.what);
    ClientChannel words = c;
    words.context = r.context;
    words.channel = r.channel;
    words.key = r.key;
    ULONG runs = KvxPusherRuns();
    KvxLogClear();
    ASSERT_EQ(Kick(words, r.start, r.end, answer), 1u);
    EXPECT_EQ(answer[0], 0u);
    EXPECT_EQ(KvxPusherRuns(), runs);
    std::vector<std::pair<ULONG, ULONG>> expected = {{0x500, 0}, {0x1240, 0}, {0x1200, 0}, {0x1220, 0},
                                                     {0x1240, 1}, {0x1200, 1}, {0x500, 1}};
    EXPECT_EQ(ControlWrites(), expected) << "the pusher is left enabled and idle";
  }

  // Another process naming the same words is checked for itself and refused like forged words:
  // the channel is not its own. Its owner's kick-offs still start.
  NT_PROCESS *second = NtCreateProcess(42);
  NtSetCurrentProcess(second);
  before = queries();
  ULONG runs = KvxPusherRuns();
  KvxLogClear();
  ASSERT_EQ(Kick(c, 0, 8, answer), 1u);
  EXPECT_EQ(answer[0], 0u);
  EXPECT_EQ(queries() - before, 1u);
  EXPECT_EQ(KvxPusherRuns(), runs);
  std::vector<std::pair<ULONG, ULONG>> idle = {{0x500, 0}, {0x1240, 0}, {0x1200, 0}, {0x1220, 0},
                                               {0x1240, 1}, {0x1200, 1}, {0x500, 1}};
  EXPECT_EQ(ControlWrites(), idle);
  // The owner becomes current again before the second process is deleted, so the current process
  // is never a deleted one.
  NtSetCurrentProcess(process_);
  NtDeleteProcess(second);
  ASSERT_EQ(Kick(c, 0, 8, answer), 1u);
  EXPECT_EQ(answer[0], 1u);
  EXPECT_EQ(KvxPusherRuns(), runs + 1);
}

TEST_F(ClientTest, AttachReadsTheCountOnlyFromReadableUserMemory) {
  BootAt(Mode(16));
  ULONG *count = (ULONG *)UserMemory(4096);
  // Mapped but not added to the process's ranges, so the refusal must come from the ownership
  // check and not from a fault.
  ULONG *outside = (ULONG *)UserMemory(4096, false);
  *count = 3;
  *outside = 4;
  // A count the client keeps at an odd address, read as the bytes lie.
  const ULONG unaligned = 0x01020304;
  memcpy((BYTE *)count + 5, &unaligned, 4);
  Pdev()->modeCounter = 9;
  struct Case {
    const char *what;
    ULONG address;
    ULONG result, attach;
  } cases[] = {
      {"no address", 0, 0, 0},
      {"memory the process does not have", Address(outside), 0, 0},
      {"a kernel address", Address(&Pdev()->modeCounter), 0, 0},
      {"the client's count", Address(count), 1, 3},
      {"a count at an odd address", Address(count) + 5, 1, unaligned},
  };
  // The board is booted once for all rows and clientAttach carries over, so the refused rows,
  // which expect 0, stand before those that store a count.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ULONG out = 0xCCCCCCCC, address = c.address;
    EXPECT_EQ(GdiEscape(&board_.driver, ESCAPE_CLIENT_ATTACH, 4, &address, 4, &out), c.result);
    EXPECT_EQ(Pdev()->clientAttach, c.attach);
    EXPECT_EQ(out, c.result ? 9u : 0xCCCCCCCCu);
  }
}
