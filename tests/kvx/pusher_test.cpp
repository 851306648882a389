// The DMA pusher on its own: a fetch started through the control registers runs on the DMA channel
// its words name, with the channel's own objects and its owner's contexts, and every malformed push
// buffer ends the run with the error notifier written, the channel stopped and the error reported
// as the client's. Under the hold a start waits, the pusher polling busy, until it is released.
#include <stdio.h>
#include <sys/mman.h>

#include <array>
#include <thread>

#include "../death_message.h"
#include "../nt/kernel_fixture.h"
#include "kvx/engine.h"
#include "pusher_start.h"

namespace {

class PusherTest : public KernelTest {
protected:
  static constexpr ULONG kPush = 0x100, kError = 0x101, kChannel = 0x134, kKey = 0x5EC12E7;

  void SetUp() override {
    KernelTest::SetUp();
    control_ = PusherRegisters();
    memset(push_, 0, sizeof(push_));
    memset(error_, 0, sizeof(error_));
    ASSERT_TRUE(KvxCreateContext(kPush, KVX_DMA_FROM_MEMORY, (ULONG_PTR)push_, sizeof(push_) - 1));
    ASSERT_TRUE(KvxCreateContext(kError, KVX_DMA_NOTIFIER, (ULONG_PTR)error_, 15));
    ASSERT_TRUE(KvxCreateDmaChannel(kChannel, kPush, kError, kKey));
  }
  void Run(ULONG start, ULONG length, ULONG channel = kChannel, ULONG key = kKey, ULONG context = kPush) {
    PusherStart(control_, context, channel, key, start, length);
  }
  static ULONG Header(ULONG count, ULONG subchannel, ULONG method) { return PushRun(count, subchannel, method); }
  ULONG ErrorOffset() {
    ULONG offset;
    memcpy(&offset, error_ + 8, 4);
    return offset;
  }

  ULONG Get(ULONG offset) { return READ_REGISTER_ULONG((PULONG)(control_ + offset)); }

  volatile BYTE *control_ = nullptr;
  alignas(16) ULONG push_[64];
  alignas(16) BYTE error_[16];
};

TEST_F(PusherTest, RunsOnTheChannelsOwnObjects) {
  const ULONG words[] = {Header(1, 3, 0),     0x0E,   Header(1, 3, 0x300), 0x5000,
                         Header(1, 3, 0x300), 0x5001, Header(1, 4, 0),     0x5001};
  memcpy(push_ + 4, words, sizeof(words));
  KvxTraceClear();
  Run(16, sizeof(words));
  EXPECT_EQ(KvxPusherRuns(), 1u);
  EXPECT_EQ(error_[14], 0);
  ULONG objectClass = 0;
  EXPECT_FALSE(KvxObjectClass(0x5000, &objectClass)) << "not among the display driver's objects";
  EXPECT_EQ(KvxTraceCount(), 4u);
  KvxTraceEntry last;
  ASSERT_TRUE(KvxTraceAt(3, &last));
  EXPECT_EQ(last.subchannel, 4u);
  EXPECT_EQ(last.object, 0x5001u);
  // The objects stay with the channel for its next push buffer.
  const ULONG again[] = {Header(1, 5, 0), 0x5000};
  memcpy(push_ + 32, again, sizeof(again));
  Run(128, sizeof(again));
  EXPECT_EQ(error_[14], 0);
  EXPECT_TRUE(TakeReports().empty());
}

TEST_F(PusherTest, MalformedPushBuffersAndWrongWordsWriteTheErrorNotifier) {
  struct Case {
    const char *what;
    std::vector<ULONG> words;
    ULONG start, length, channel, key, context;
    ULONG failing;   // fetch offset in the error notifier
    const char *report;
  } cases[] = {
      {"count 0", {Header(1, 0, 0), 0x0E, Header(0, 0, 0x300)}, 0, 12, kChannel, kKey, kPush, 8, "count of 0"},
      {"method past 0x1FFF", {Header(2, 1, 0x1FFC), 1, 2}, 0, 12, kChannel, kKey, kPush, 0, "past method 0x1FFF"},
      {"unknown object", {Header(1, 2, 0), 0x777}, 0, 8, kChannel, kKey, kPush, 0, "unknown handle 0x777"},
      {"run past the fetch", {Header(3, 2, 0x300), 1}, 0, 8, kChannel, kKey, kPush, 0, "past the end of the fetch"},
      {"fetch past the limit", {Header(1, 0, 0), 0x0E}, 248, 16, kChannel, kKey, kPush, 248, "past the limit"},
      {"another context", {Header(1, 0, 0), 0x0E}, 0, 8, kChannel, kKey, kError, 0, "not the push buffer"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KvxDestroyDmaChannel(kChannel);
    ASSERT_TRUE(KvxCreateDmaChannel(kChannel, kPush, kError, kKey));
    memset(error_, 0, sizeof(error_));
    memset(push_, 0, sizeof(push_));
    memcpy(push_, c.words.data(), c.words.size() * 4);
    Run(c.start, c.length, c.channel, c.key, c.context);
    EXPECT_EQ(error_[14], 1);
    EXPECT_EQ(ErrorOffset(), c.failing);
    EXPECT_TRUE(AnyContains(TakeReports(), c.report));
    EXPECT_TRUE(KvxDmaChannelStopped(kChannel));
    // The stopped channel runs nothing more and writes its error notifier again.
    const ULONG bind[] = {Header(1, 0, 0), 0x0E};
    memcpy(push_, bind, sizeof(bind));
    memset(error_, 0, sizeof(error_));
    KvxTraceClear();
    Run(0, sizeof(bind));
    EXPECT_EQ(error_[14], 1);
    EXPECT_EQ(KvxTraceCount(), 0u);
    EXPECT_TRUE(AnyContains(TakeReports(), "stopped after an error"));
  }
  // A wrong key names no channel at all: nobody's notifier is written, nothing stops.
  KvxDestroyDmaChannel(kChannel);
  ASSERT_TRUE(KvxCreateDmaChannel(kChannel, kPush, kError, kKey));
  memset(error_, 0, sizeof(error_));
  Run(0, 8, kChannel, kKey + 1);
  EXPECT_EQ(error_[14], 0);
  EXPECT_FALSE(KvxDmaChannelStopped(kChannel));
  EXPECT_TRUE(AnyContains(TakeReports(), "name no DMA channel"));
  EXPECT_TRUE(KvxDestroyDmaChannel(kChannel));
  EXPECT_EQ(KvxDmaChannelCount(), 0u);
}

// A channel's objects reach the contexts of its owner alone: another owner's handle names nothing,
// even where that owner's channel runs the same push buffer.
TEST_F(PusherTest, ObjectsReachTheirOwnersContextsOnly) {
  const ULONG kOther = 7, kTarget = 0x220;
  alignas(16) BYTE target[16] = {}, mine[16] = {};
  ASSERT_TRUE(KvxCreateContext(kTarget, KVX_DMA_NOTIFIER, (ULONG_PTR)target, 15, kOther));
  // The rectangle object asks for a notification into kTarget and draws nothing: the notify is
  // all it does.
  const ULONG words[] = {Header(1, 0, 0), 0x1E, Header(1, 0, 0x300), 0x5010, Header(1, 1, 0), 0x5010,
                         Header(1, 1, 0x100), kTarget, Header(1, 1, 0x104), 0, Header(1, 1, 0x3FC), 0};
  memcpy(push_, words, sizeof(words));
  Run(0, sizeof(words));
  EXPECT_EQ(error_[14], 1) << "owner 0's channel has no context 0x220";
  EXPECT_EQ(ErrorOffset(), 40u);
  EXPECT_EQ(target[15], 0);
  EXPECT_TRUE(AnyContains(TakeReports(), "DMA context 0x220 does not exist"));

  // The other owner's channel over the same push buffer reaches it.
  ASSERT_TRUE(KvxCreateContext(kPush, KVX_DMA_FROM_MEMORY, (ULONG_PTR)push_, sizeof(push_) - 1, kOther));
  ASSERT_TRUE(KvxCreateContext(kError, KVX_DMA_NOTIFIER, (ULONG_PTR)mine, 15, kOther));
  ASSERT_TRUE(KvxCreateDmaChannel(kChannel, kPush, kError, kKey + 1, kOther));
  target[15] = 0xFF;
  Run(0, sizeof(words), kChannel, kKey + 1);
  EXPECT_EQ(mine[14], 0);
  EXPECT_EQ(target[15], 0) << "the notify came";
  EXPECT_TRUE(TakeReports().empty());
  EXPECT_TRUE(KvxDestroyDmaChannel(kChannel, kOther));
}

TEST_F(PusherTest, AHeldStartRunsOnlyWhenReleasedAndTheNextMayNotOvertakeIt) {
  const ULONG words[] = {Header(1, 3, 0), 0x0E, Header(1, 3, 0x300), 0x5000};
  memcpy(push_, words, sizeof(words));
  KvxHoldPusher(true);
  KvxTraceClear();
  Run(0, sizeof(words));
  EXPECT_TRUE(KvxPusherHeld());
  EXPECT_EQ(KvxTraceCount(), 0u);
  EXPECT_EQ(Get(KVX_PUSHER_RUNNING), 1u);
  EXPECT_EQ(Get(KVX_PUSHER_IDLE) & 0x10, 0u);
  // A start while the held one still runs is refused; the held one is untouched.
  Run(0, 8);
  EXPECT_TRUE(AnyContains(TakeReports(), "still runs"));
  EXPECT_TRUE(KvxReleasePusher());
  EXPECT_EQ(KvxTraceCount(), 2u);
  EXPECT_FALSE(KvxPusherHeld());
  EXPECT_EQ(KvxDmaChannelObjectCount(kChannel), 1u);
  EXPECT_EQ(Get(KVX_PUSHER_RUNNING), 0u);
  EXPECT_FALSE(KvxReleasePusher());
  KvxHoldPusher(false);
  Run(0, 8);
  EXPECT_FALSE(KvxPusherHeld());
  EXPECT_EQ(error_[14], 0);
  EXPECT_TRUE(TakeReports().empty());
}

// A page the engine reaches that faults after all (its protection changed under the chip by some
// way no driver could stop) is an engine error of the channel whose run touched it: its error
// notifier names the header that ran (unless the notifier is the page), it stops, what the access
// was after is left as it was, and another channel copies on. Each run has a thread of its own that
// ends after it: ThreadSanitizer's build fails a thread that ends with any of its ignores open, so
// the jump out of a faulting device store must leave none open.
TEST_F(PusherTest, AFaultingPageStopsTheChannelWhoseRunTouchedIt_Threads) {
  const ULONG kData = 0x200, kPage = 0x201, kNotify = 0x202, kOtherChannel = 0x135, kOtherPush = 0x203;
  const ULONG kOtherError = 0x204, kCopied = 0x205;
  const ULONG kCopy = 0xC0B1;
  auto copy = [&](ULONG in, ULONG out) -> std::vector<ULONG> {
    return {Header(1, 0, 0x000), 0x39, Header(1, 0, 0x300), kCopy, Header(1, 1, 0x000), kCopy,
            Header(1, 1, 0x100), kNotify, Header(8, 1, 0x300), in, out, 0, 0, 0, 16, 16, 16,
            Header(2, 1, 0x320), 1, 0x101, Header(1, 1, 0x328), 0};
  };
  alignas(16) BYTE data[16], notify[16];
  enum Page { Source, Destination, PushBuffer, ErrorNotifier };
  // What the faulting access was after, left as it was: the copy's destination, the page, or the
  // methods (none ran).
  enum Untouched { Data, ThePage, Methods };
  struct Case {
    const char *what;
    Page page;
    int protection;
    ULONG failing;   // the fetch offset in the error notifier
    Untouched untouched;
  } cases[] = {
      {"copy out of a no-access page", Source, PROT_NONE, 80, Data},
      {"copy into a read-only page", Destination, PROT_READ, 80, ThePage},
      {"copy into a no-access page", Destination, PROT_NONE, 80, ThePage},
      {"a no-access push buffer", PushBuffer, PROT_NONE, 0, Methods},
      {"a read-only error notifier", ErrorNotifier, PROT_READ, 0, ThePage},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BYTE *page = (BYTE *)mmap(nullptr, 0x1000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    memset(page, 0x3C, 0x1000);
    memset(data, 0x77, sizeof(data));
    memset(error_, 0, sizeof(error_));
    memset(push_, 0, sizeof(push_));
    std::vector<ULONG> words = c.page == Source        ? copy(kPage, kData)
                               : c.page == Destination ? copy(kData, kPage)
                                                       : std::vector<ULONG>{Header(0, 0, 0x300)};
    memcpy(c.page == PushBuffer ? (void *)page : (void *)push_, words.data(), words.size() * 4);
    ASSERT_TRUE(KvxCreateContext(kData, KVX_DMA_VIDEO_MEMORY, (ULONG_PTR)data, sizeof(data) - 1));
    ASSERT_TRUE(KvxCreateContext(kNotify, KVX_DMA_NOTIFIER, (ULONG_PTR)notify, 15));
    ASSERT_TRUE(KvxCreateContext(kPage, c.page == ErrorNotifier ? KVX_DMA_NOTIFIER
                                        : c.page == PushBuffer  ? KVX_DMA_FROM_MEMORY
                                                                : KVX_DMA_VIDEO_MEMORY,
                                 (ULONG_PTR)page, c.page == ErrorNotifier ? 15 : 0xFFF));
    KvxDestroyDmaChannel(kChannel);
    ASSERT_TRUE(KvxCreateDmaChannel(kChannel, c.page == PushBuffer ? kPage : kPush,
                                    c.page == ErrorNotifier ? kPage : kError, kKey));
    std::vector<BYTE> pageBefore(page, page + 0x1000);
    ASSERT_EQ(mprotect(page, 0x1000, c.protection), 0);
    KvxTraceClear();

    std::thread([&] { Run(0, (ULONG)words.size() * 4, kChannel, kKey, c.page == PushBuffer ? kPage : kPush); }).join();
    EXPECT_TRUE(KvxDmaChannelStopped(kChannel));
    EXPECT_TRUE(AnyContains(TakeReports(), "faulted"));
    ASSERT_EQ(mprotect(page, 0x1000, PROT_READ), 0);
    if (c.page == ErrorNotifier) {
      EXPECT_EQ(error_[14], 0) << "another notifier written";
    } else {
      EXPECT_EQ(error_[14], 1);
      EXPECT_EQ(ErrorOffset(), c.failing);
    }
    switch (c.untouched) {
      case Data: EXPECT_EQ(std::vector<BYTE>(data, data + 16), std::vector<BYTE>(16, 0x77)); break;
      case ThePage: EXPECT_EQ(std::vector<BYTE>(page, page + 0x1000), pageBefore); break;
      case Methods: EXPECT_EQ(KvxTraceCount(), 0u); break;
    }

    // Another channel copies on.
    alignas(16) ULONG otherPush[32];
    alignas(16) BYTE otherError[16] = {}, copied[16] = {};
    std::vector<ULONG> again = copy(kData, kCopied);
    memcpy(otherPush, again.data(), again.size() * 4);
    ASSERT_TRUE(KvxCreateContext(kOtherPush, KVX_DMA_FROM_MEMORY, (ULONG_PTR)otherPush, sizeof(otherPush) - 1));
    ASSERT_TRUE(KvxCreateContext(kOtherError, KVX_DMA_NOTIFIER, (ULONG_PTR)otherError, 15));
    ASSERT_TRUE(KvxCreateContext(kCopied, KVX_DMA_VIDEO_MEMORY, (ULONG_PTR)copied, sizeof(copied) - 1));
    ASSERT_TRUE(KvxCreateDmaChannel(kOtherChannel, kOtherPush, kOtherError, kKey + 1));
    Run(0, (ULONG)again.size() * 4, kOtherChannel, kKey + 1, kOtherPush);
    EXPECT_EQ(otherError[14], 0);
    EXPECT_FALSE(KvxDmaChannelStopped(kOtherChannel));
    EXPECT_EQ(std::vector<BYTE>(copied, copied + 16), std::vector<BYTE>(16, 0x77)) << "copied";
    EXPECT_TRUE(TakeReports().empty());

    EXPECT_TRUE(KvxDestroyDmaChannel(kOtherChannel));
    for (ULONG context : {kData, kPage, kNotify, kOtherPush, kOtherError, kCopied}) {
      EXPECT_TRUE(KvxDestroyContext(context));
    }
    munmap(page, 0x1000);
  }
}

// A fault of the model's own code while it runs a client's push buffer is not the client's: a
// stray store planted in the model that lands anywhere but on a page of the running owner's own
// contexts ends the process with a message naming the model. One that lands on such a page is,
// as far as the chip can tell, that client's page faulting, and stops the channel.
TEST_F(PusherTest, AFaultOfTheModelItselfEndsTheProcessAndNeverPassesForTheClients) {
  const ULONG kOther = 7, kOwn = 0x210, kForeign = 0x211;
  BYTE *pages = (BYTE *)mmap(nullptr, 0x3000, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  BYTE *own = pages, *foreign = pages + 0x1000, *uncovered = pages + 0x2000;
  ASSERT_TRUE(KvxCreateContext(kOwn, KVX_DMA_VIDEO_MEMORY, (ULONG_PTR)own, 0xFFF));
  ASSERT_TRUE(KvxCreateContext(kForeign, KVX_DMA_VIDEO_MEMORY, (ULONG_PTR)foreign, 0xFFF, kOther));
  const ULONG words[] = {Header(1, 3, 0), 0x0E};
  memcpy(push_, words, sizeof(words));
  struct Case {
    const char *what;
    const BYTE *stray;
  } models[] = {
      {"a null pointer", nullptr},
      {"a page no context covers", uncovered},
      {"a page of another owner's context", foreign + 0x10},
  };
  for (const Case &c : models) {
    SCOPED_TRACE(c.what);
    char message[256];
    snprintf(message, sizeof(message),
             "^kvx: the chip model faulted at 0x%llX during a run of owner 0x0, outside that owner's DMA contexts: "
             "a fault of the model, not of its client\n",
             (unsigned long long)(uintptr_t)c.stray);
    EXPECT_DEATH(
        {
          KvxPlantModelFault((ULONG_PTR)c.stray);
          Run(0, sizeof(words));
        },
        (std::string(message) + DEATH_MESSAGE("")).c_str());
  }

  KvxPlantModelFault((ULONG_PTR)own + 0x10);
  Run(0, sizeof(words));
  EXPECT_TRUE(KvxDmaChannelStopped(kChannel));
  EXPECT_EQ(error_[14], 1);
  EXPECT_EQ(ErrorOffset(), 0u);
  EXPECT_TRUE(AnyContains(TakeReports(), "faulted"));
  munmap(pages, 0x3000);
}

}  // namespace
