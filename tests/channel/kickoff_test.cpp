// Kick-offs through the display driver: the two kinds, the notify round trip through the shared
// notifier, a finish with nothing written, a display-mode change dropping a half until the channel
// is brought up again, the notifier wait's two ends, runs that never pass their half, and two
// processes taking turns while the chip holds each transfer.
#include <string.h>

#include "channel_fixture.h"

namespace {

struct EscapeLog {
  GdiDisplayDriver *driver = nullptr;
  int kickoffs = 0;
  std::vector<int> statusAtSend;  // the shared notifier's status byte when each kick-off left
  std::vector<bool> heldAtSend;   // whether the chip still ran an earlier transfer then
  const HwChannelState *state = nullptr;  // whose shared notifier is watched
};
EscapeLog g_log;

int LoggingEscape(HDC, int escape, int inBytes, const void *in, int outBytes, void *out) {
  if (escape == ESCAPE_KICKOFF) {
    g_log.kickoffs++;
    const HwNotifier *notifier = g_log.state ? g_log.state->sharedNotifier : nullptr;
    g_log.statusAtSend.push_back(notifier ? notifier->status : -1);
    g_log.heldAtSend.push_back(KvxPusherHeld());
  }
  return (int)GdiEscape(g_log.driver, (ULONG)escape, (ULONG)inBytes, in, (ULONG)outBytes, out);
}

class KickoffTest : public ChannelTest {
protected:
  void SetUp() override {
    ChannelTest::SetUp();
    if (IsSkipped())
      return;
    hc_ = BringUp();
    ASSERT_TRUE(hc_->hw.ready);
    g_log = EscapeLog();
    g_log.driver = &board_.driver;
    g_log.state = &hc_->hw;
    KvGdiSetEscapeHandler(LoggingEscape);
  }
  void TearDown() override {
    GdiConnectEscapes(&board_.driver);
    ChannelTest::TearDown();
  }
  // Runs that set subchannel 0's object again: harmless words the chip accepts.
  void Write(HwChannelState *s, GLuint runs) {
    for (GLuint i = 0; i < runs; i++) {
      GLuint *at = __glHwReserve(s, 2);
      at[0] = __glHwMethodHeader(1, 0, 0x000);
      at[1] = 0x1014;
    }
    s->pending = 1;
  }
  void ChangeMode() {
    ASSERT_TRUE(GdiAssertMode(&board_.driver, FALSE));
    ASSERT_TRUE(GdiAssertMode(&board_.driver, TRUE));
  }
  HwContext *hc_ = nullptr;
};

TEST_F(KickoffTest, TheFullKindSendsNoTailAndTheFinishKindANotifyThatComesBack) {
  const struct {
    const char *name;
    GLuint n, tail;
    int statusAtSend;
  } cases[] = {{"full kind", 8, 0, 0}, {"finish kind", 0, 9, 0xFF}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    HwChannelState *s = &hc_->hw;
    GLubyte half = s->halfIndex;
    GLuint start = s->halfDma;
    GLuint kickoffs = s->kickoffCount;
    ULONG first = KvxPusherRuns();
    g_log.statusAtSend.clear();
    Write(s, 4);
    __glHwKickoff(s, c.n);
    std::vector<KvxPusherRun> runs = Runs(first);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].start, start);
    EXPECT_EQ(runs[0].length, 4 * (8 + c.tail));
    ASSERT_EQ(g_log.statusAtSend.size(), 1u);
    EXPECT_EQ(g_log.statusAtSend[0], c.statusAtSend);
    EXPECT_EQ(s->sharedNotifier->status, 0);  // the chip's notify arrived, or none was asked for
    EXPECT_EQ(s->writeOffset, 0u);
    EXPECT_NE(s->halfIndex, half);
    EXPECT_EQ(s->kickoffCount, kickoffs + 1);
    EXPECT_EQ(s->stateKind, HW_STATE_NONE);
  }
  EXPECT_EQ(KvxErrorCount(), 0u);
}

// Every kick-off gets the screen's DC and releases it: thousands of frames leave gdi32's table
// at its size.
TEST_F(KickoffTest, ThousandsOfFramesLeaveTheDeviceContextTableAtItsSize) {
  const int kFrames = 4096;
  HwChannelState *s = &hc_->hw;
  Write(s, 1);
  __glHwKickoff(s, 0);
  const DWORD slots = KvGdiObjectSlots();
  for (int frame = 0; frame < kFrames; frame++) {
    Write(s, 4);
    __glHwKickoff(s, 0);
  }
  EXPECT_EQ(g_log.kickoffs, kFrames + 1);
  EXPECT_EQ(KvGdiObjectSlots(), slots);
  EXPECT_EQ(s->sharedNotifier->status, 0) << "the last frame's notify came back";
  EXPECT_EQ(KvxErrorCount(), 0u);
}

TEST_F(KickoffTest, AFinishWithNothingWrittenSendsNoEscape) {
  hc_->hw.pending = 1;
  __glHwFinishProc(&hc_->gc);
  EXPECT_EQ(g_log.kickoffs, 0);
  Write(&hc_->hw, 1);
  __glHwFinishProc(&hc_->gc);
  EXPECT_EQ(g_log.kickoffs, 1);
}

TEST_F(KickoffTest, AfterAModeChangeHalvesAreDroppedUntilTheChannelIsBroughtUpAgain) {
  HwChannelState *s = &hc_->hw;
  ChangeMode();
  ULONG first = KvxPusherRuns();
  // The kick-off that learns the new counter starts nothing; the next one is dropped unsent.
  Write(s, 3);
  __glHwKickoff(s, 0);
  EXPECT_NE(s->lastGeneration, s->generation);
  EXPECT_EQ(s->sharedNotifier->status, 0);
  EXPECT_EQ(g_log.kickoffs, 1);
  GLubyte half = s->halfIndex;
  Write(s, 3);
  __glHwKickoff(s, 0);
  EXPECT_EQ(g_log.kickoffs, 1);
  EXPECT_EQ(s->writeOffset, 0u);
  EXPECT_NE(s->halfIndex, half);
  EXPECT_EQ(KvxPusherRuns(), first);

  // The recovery's re-initialisation writes no destroy methods: creation and binding only.
  s->generation = s->lastGeneration;
  EXPECT_TRUE(__glHwReinit(hc_));
  EXPECT_FALSE(s->lost);
  std::vector<KvxPusherRun> runs = Runs(first);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].length, 104u * 4);
  EXPECT_EQ(runs[1].length, __glHwBindingWords(s) * 4);
  EXPECT_EQ(KvxDmaChannelObjectCount(Channel(hc_)), 26u);
  EXPECT_EQ(s->generation, s->lastGeneration);
  EXPECT_EQ(KvxErrorCount(), 0u);
}

TEST_F(KickoffTest, AWaitEndsWhenTheModeCounterChangesAndMarksTheContextLostAtItsTimeOut) {
  HwChannelState *s = &hc_->hw;
  s->sharedNotifier->status = HW_STATUS_OUTSTANDING;
  ChangeMode();
  __glHwWaitNotifier(s);
  EXPECT_EQ(s->sharedNotifier->status, 0);
  EXPECT_FALSE(s->lost);

  // A notify that never comes, with the counter unchanged, ends at the time-out.
  s->generation = s->lastGeneration;
  s->sharedNotifier->status = HW_STATUS_OUTSTANDING;
  __glHwWaitNotifier(s);
  EXPECT_EQ(s->sharedNotifier->status, 0);
  EXPECT_TRUE(s->lost);
}

TEST_F(KickoffTest, NoRunPassesItsHalfAndTheTail) {
  // Small halves, so that writers fill several of them.
  g_log.state = nullptr;
  Destroy(hc_);
  SetSetting("CmdBufSizeWords", 0x1000);
  hc_ = BringUp();
  ASSERT_TRUE(hc_->hw.ready);
  HwChannelState *s = &hc_->hw;
  ASSERT_EQ(s->halfWords, 0x1000u);
  ULONG first = KvxPusherRuns();
  for (int batch = 0; batch < 40; batch++) {
    Write(s, 150);
    __glHwKickoffEarly(s);
  }
  __glHwFinishProc(&hc_->gc);
  std::vector<KvxPusherRun> runs = Runs(first);
  ASSERT_GT(runs.size(), 3u);
  const GLuint half1 = 4 * s->halfWords + 5120;
  for (const KvxPusherRun &run : runs) {
    EXPECT_TRUE(run.start == 0 || run.start == half1) << run.start;
    EXPECT_LE(run.length, 4 * (s->halfWords + HW_NOTIFY_TAIL_WORDS));
  }
  EXPECT_EQ(KvxErrorCount(), 0u);
}

TEST_F(KickoffTest, TwoProcessesAlternateKickoffsAndEachWaitEndsOnItsOwnNotify) {
  KvProcess *second = KvCreateProcess(77);
  PlayProcess(second);
  HwContext *other = BringUp();
  PlayProcess(nullptr);
  ASSERT_TRUE(other->hw.ready);
  const struct {
    KvProcess *process;
    HwContext *hc;
  } sides[] = {{nullptr, hc_}, {second, other}};
  g_log.statusAtSend.clear();  // the second bring-up's own kick-offs
  g_log.heldAtSend.clear();
  KvxHoldPusher(true);
  ULONG first = KvxPusherRuns();
  const int rounds = 4;
  for (int round = 0; round < rounds; round++) {
    SCOPED_TRACE(round);
    const auto &side = sides[round % 2];
    const auto &peer = sides[1 - round % 2];
    PlayProcess(side.process);
    HwChannelState *s = &side.hc->hw;
    g_log.state = s;
    Write(s, 2);
    int kickoffs = g_log.kickoffs;
    __glHwKickoff(s, 0);
    ASSERT_EQ(g_log.kickoffs, kickoffs + 1);
    // The chip still runs the half: its notify is outstanding in both processes' views.
    EXPECT_TRUE(KvxPusherHeld());
    EXPECT_EQ(s->sharedNotifier->status, HW_STATUS_OUTSTANDING);
    EXPECT_EQ(peer.hc->hw.sharedNotifier->status, HW_STATUS_OUTSTANDING);
    HwNotifier before = *s->sharedNotifier;
    ASSERT_TRUE(KvxReleasePusher());
    // The chip's notify ended it (a new time stamp), so the wait sends no empty request.
    EXPECT_EQ(s->sharedNotifier->status, 0);
    EXPECT_NE(memcmp(before.bytes, s->sharedNotifier->bytes, 8), 0);
    __glHwWaitNotifier(s);
    EXPECT_EQ(g_log.kickoffs, kickoffs + 1);
    EXPECT_FALSE(s->lost);
  }
  PlayProcess(nullptr);
  KvxHoldPusher(false);
  std::vector<KvxPusherRun> runs = Runs(first);
  ASSERT_EQ(runs.size(), (size_t)rounds);
  for (int round = 0; round < rounds; round++)
    EXPECT_EQ(runs[round].channel, Channel(sides[round % 2].hc)) << round;
  // Every transfer left with its own notify asked for and no earlier one still running.
  EXPECT_EQ(g_log.statusAtSend, std::vector<int>(rounds, HW_STATUS_OUTSTANDING));
  EXPECT_EQ(g_log.heldAtSend, std::vector<bool>(rounds, false));
  EXPECT_EQ(KvxErrorCount(), 0u);

  PlayProcess(second);
  Destroy(other);
  PlayProcess(nullptr);
  KvDeleteProcess(second);
}

}  // namespace
