// Two user-mode processes A and B beside the display driver on the emulated board. B tries every
// door to A's objects, to the display driver's and to the resource-manager core itself: each is
// refused or reaches B's own objects only, A's memory and the PDEV stay as they were, and the
// display driver and A still draw without an engine error afterwards. A malformed push buffer is
// its sender's error alone, under the default failure handler too.
#include "client_fixture.h"
#include "../nt/low_stack.h"

#include <atomic>
#include <functional>
#include <thread>

#include "kvx/engine.h"
#include "process_maps.h"
#include "rm_core.h"
#include "win32/failure.h"
#include "win32/process.h"
#include "win32/win32.h"
#include "../engine_errors.h"

namespace {

// A client's memory: the request block, the channel words, its notifiers, a data area and the
// push buffer.
const ULONG kBlock = 0x000, kWords = 0x100, kErrorRecord = 0x200, kNotifyRecord = 0x210, kData = 0x400,
            kDataBytes = 0x400, kPush = 0x1000, kClientBytes = 0x2000;
// Handles of a channel's objects above its base.
const ULONG kPushContext = 1, kErrorContext = 2, kNotifyContext = 3, kDataContext = 4, kChannelHandle = 0x34;
const ULONG kCopyObject = 0xC0B1;
// The display driver's notifier over its PDEV (ddIdleNotifier) and its frame-buffer context.
const ULONG kPdevNotifier = 0x1025, kDriverVideoMemory = 0x1022;

struct UserClient {
  NT_PROCESS *process = nullptr;
  PFILE_OBJECT file = nullptr;
  KvProcess *win32 = nullptr;          // a Win32 process's, whose requests go through its handle
  HANDLE device = nullptr;
  BYTE *memory = nullptr;
  ULONG base = 0;                      // the current channel's handles
  ULONG context = 0, channel = 0, key = 0;   // its words
};

// A memory-to-memory copy of `bytes` from context `in` to `out`, notifying through `notify`.
std::vector<ULONG> CopyWords(ULONG in, ULONG out, ULONG notify, ULONG bytes) {
  return {PushHeader(1, 0, 0x000), 0x39,   PushHeader(1, 0, 0x300), kCopyObject, PushHeader(1, 1, 0x000),
          kCopyObject,              PushHeader(1, 1, 0x100), notify, PushHeader(8, 1, 0x300),
          in,                       out,    0, 0, 0, bytes, bytes, bytes,
          PushHeader(2, 1, 0x320),  1,      0x101,                    PushHeader(1, 1, 0x328), 0};
}

class IsolationTest : public ClientTest {
protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (sizeof(void *) != 4 && !RunsOnHost()) {
      GTEST_SKIP() << "process handles and windows are 32-bit words in the escapes: i386 build only";
    }
    BootAt(GdiDevmode(640, 480, 16, 60));
    Start(a_, 501);
    Start(b_, 502);
    NewChannel(a_, 0xA0000);
    for (ULONG i = 0; i < 0x100; i++) {
      a_.memory[kData + i] = (BYTE)(0x5A ^ i);
    }
  }
  void TearDown() override {
    for (KvProcess *process : win32_) {
      KvDeleteProcess(process);
    }
    for (UserClient *c : {&a_, &b_}) {
      if (c->process) {
        NtDeleteProcess(c->process);
      }
      if (c->file) {
        NtCloseFile(c->file);
      }
    }
    ClientTest::TearDown();
  }

  // A process with its memory, and its user-mode open of "\\.\KVGFX".
  void Start(UserClient &c, ULONG id) {
    c.process = NtCreateProcess(id);
    c.memory = UserMemory(kClientBytes, false);
    NtAddUserRange(c.process, c.memory, kClientBytes, true);
    NT_PROCESS *previous = NtSetCurrentProcess(c.process);
    ASSERT_EQ(NtOpenFile("\\\\.\\KVGFX", UserMode, &c.file), STATUS_SUCCESS);
    NtSetCurrentProcess(previous);
  }
  // A Win32 process with its memory and, when asked, its device opened by CreateFileA.
  void StartWin32(UserClient &c, ULONG id, bool openDevice) {
    c.win32 = KvCreateProcess(id);
    win32_.push_back(c.win32);
    KvProcess *previous = KvSetCurrentProcess(c.win32);
    c.process = NtCurrentProcess();
    c.memory = UserMemory(kClientBytes, false);
    NtAddUserRange(c.process, c.memory, kClientBytes, true);
    if (openDevice) {
      c.device = CreateFileA("\\\\.\\KVGFX", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    KvSetCurrentProcess(previous);
    ASSERT_NE(c.device, INVALID_HANDLE_VALUE);
  }
  ULONG At(const UserClient &c, ULONG offset) { return Address(c.memory + offset); }

  // A request sent by the client from its own memory.
  template <typename Block> Block Send(UserClient &c, ULONG code, Block block) {
    if (c.win32) {
      memcpy(c.memory + kBlock, &block, sizeof(block));
      KvProcess *previous = KvSetCurrentProcess(c.win32);
      DWORD returned = 0;
      EXPECT_TRUE(DeviceIoControl(c.device, code, c.memory + kBlock, sizeof(block), c.memory + kBlock, sizeof(block),
                                  &returned, nullptr));
      KvSetCurrentProcess(previous);
      memcpy(&block, c.memory + kBlock, sizeof(block));
      return block;
    }
    NT_PROCESS *previous = NtSetCurrentProcess(c.process);
    memcpy(c.memory + kBlock, &block, sizeof(block));
    EXPECT_EQ(NtDeviceIoControlFile(c.file, code, c.memory + kBlock, sizeof(block), c.memory + kBlock, sizeof(block),
                                    nullptr),
              STATUS_SUCCESS);
    memcpy(&block, c.memory + kBlock, sizeof(block));
    NtSetCurrentProcess(previous);
    return block;
  }

  // A channel of the client's over its push buffer, notifiers and data area, handles from base; its
  // error notifier or its push buffer another context of the client's when one is named. The chip
  // copies into the data area, so its context is one the chip may write (to memory, class 3).
  void NewChannel(UserClient &c, ULONG base, ULONG errorContext = 0, ULONG pushContext = 0) {
    c.base = base;
    const struct {
      ULONG handle, contextClass, offset, limit;
    } contexts[] = {{kPushContext, 2, kPush, kPushBytes - 1},
                    {kErrorContext, 3, kErrorRecord, 15},
                    {kNotifyContext, 3, kNotifyRecord, 15},
                    {kDataContext, 3, kData, kDataBytes - 1}};
    for (const auto &k : contexts) {
      RmAllocContextDma alloc = {base + k.handle, k.contextClass, At(c, k.offset), k.limit, 0, 0xFFFF};
      ASSERT_EQ(Send(c, RM_ALLOC_CONTEXT_DMA, alloc).status, RM_STATUS_OK);
    }
    RmAllocDmaChannel channel = {base + kChannelHandle, 0, 0, errorContext ? errorContext : base + kErrorContext,
                                 pushContext ? pushContext : base + kPushContext, 0, 0, 0, 1};
    ASSERT_EQ(Send(c, RM_ALLOC_DMA_CHANNEL, channel).status, (uint32_t)RM_STATUS_OK);
    ULONG *words = (ULONG *)(c.memory + kWords);
    words[0] = words[1] = words[2] = 0xFFFFFFFF;
    words[3] = At(c, kWords);
    RmQueryDmaChannel query = {base + kChannelHandle, 0, At(c, kWords + 12), 0, 1};
    ASSERT_EQ(Send(c, RM_QUERY_DMA_CHANNEL, query).status, (uint32_t)RM_STATUS_OK);
    c.context = words[0];
    c.channel = words[1];
    c.key = words[2];
    memset(c.memory + kErrorRecord, 0, 32);
  }

  // The push buffer kicked off through the display driver by the client's process; word 0 of the
  // answer (1: started).
  ULONG Kick(UserClient &c, const std::vector<ULONG> &words) {
    memcpy(c.memory + kPush, words.data(), words.size() * 4);
    NT_PROCESS *previous = NtSetCurrentProcess(c.process);
    KickoffRequest request = {c.context, c.channel, c.key, 0, (ULONG)words.size() * 4, Pdev()->modeCounter};
    KickoffRequest out = request;
    EXPECT_EQ(GdiEscape(&board_.driver, ESCAPE_KICKOFF, 24, &request, 24, &out), 1u);
    NtSetCurrentProcess(previous);
    return out.context;
  }
  static ULONG ErrorOffset(const UserClient &c) {
    ULONG offset;
    memcpy(&offset, c.memory + kErrorRecord + 8, 4);
    return offset;
  }

  ULONG MapFrameBuffer(UserClient &c, ULONG handle) {
    NT_PROCESS *previous = NtSetCurrentProcess(c.process);
    ULONG window = 0;
    ULONG result = GdiEscape(&board_.driver, ESCAPE_MAP_FRAME_BUFFER, 4, &handle, 4, &window);
    NtSetCurrentProcess(previous);
    return result ? window : 0;
  }

  // The display driver fills a rectangle through its FIFO: the pixels and no new engine error.
  void ExpectDriverDraws(uint16_t colour) {
    ULONG errors = KvxErrorCount();
    DisplayPdev *pdev = Pdev();
    RECTL rect = {8, 8, 40, 24};
    POINTL origin = {0, 0};
    pdev->functions.fillSolid(pdev, 1, &rect, 0xF0F0, colour, &origin);
    const uint16_t *vram = (const uint16_t *)pdev->frameBuffer;
    EXPECT_EQ(vram[8 * pdev->screenPitch / 2 + 8], colour);
    EXPECT_EQ(vram[23 * pdev->screenPitch / 2 + 39], colour);
    EXPECT_EQ(KvxErrorCount(), errors) << EngineError(KvxErrorCount() - 1);
  }

  // A copies within its own memory through its channel, without an error.
  void ExpectClientDraws(UserClient &c) {
    memset(c.memory + kData + 0x200, 0, 0x40);
    c.memory[kNotifyRecord + 15] = 0xFF;
    std::vector<ULONG> words = CopyWords(c.base + kDataContext, c.base + kDataContext, c.base + kNotifyContext, 0x40);
    words[13] = 0x200;   // the destination offset
    EXPECT_EQ(Kick(c, words), 1u);
    EXPECT_EQ(memcmp(c.memory + kData, c.memory + kData + 0x200, 0x40), 0);
    EXPECT_EQ(c.memory[kNotifyRecord + 15], 0) << "the notify came";
    EXPECT_EQ(c.memory[kErrorRecord + 14], 0);
    EXPECT_FALSE(KvxDmaChannelStopped(c.base + kChannelHandle));
    memset(c.memory + kData + 0x200, 0, 0x40);
  }

  // The tests that name only memory below 4 GB in 32-bit fields and pass no window or process
  // handle in one: they run in the 64-bit host build too (and under its ThreadSanitizer).
  static bool RunsOnHost() {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    return name == "OnlyTheCallersOwnMemoryIsTakenAsItsBuffers_Threads" || name == "APageReprotectedDuringACallFailsOnlyThatCall_Threads";
  }

  UserClient a_, b_;
  std::vector<KvProcess *> win32_;   // ended at teardown
};


// What B's push buffers name: its own contexts, A's, or the display driver's.
enum Target { OwnData, OwnNotifier, AData, ANotifier, DriverVideoMemory, PdevNotifier };

TEST_F(IsolationTest, EveryDoorOfAnotherProcessIsRefusedOrLeadsToItsOwnObjects) {
  KvxDmaContext driverNotifier;
  ASSERT_TRUE(KvxFindContext(kPdevNotifier, &driverNotifier, KvxChannelOwner()));
  ASSERT_EQ(driverNotifier.base, (ULONG_PTR)&Pdev()->ddIdleNotifier);
  const std::vector<BYTE> aMemory(a_.memory, a_.memory + kClientBytes);
  const std::vector<BYTE> pdev((BYTE *)Pdev(), (BYTE *)Pdev() + sizeof(DisplayPdev));
  const ULONG aOwner = RmCoreOwnerOf(a_.file), driverOwner = KvxChannelOwner();
  ASSERT_NE(aOwner, driverOwner);
  auto handle = [&](Target t) -> ULONG {
    switch (t) {
    case OwnData: return b_.base + kDataContext;
    case OwnNotifier: return b_.base + kNotifyContext;
    case AData: return a_.base + kDataContext;
    case ANotifier: return a_.base + kNotifyContext;
    case DriverVideoMemory: return kDriverVideoMemory;
    default: return kPdevNotifier;
    }
  };

  // Push buffers: the engine reaches B's own contexts only; anything else stops B's channel.
  struct PushDoor {
    const char *what;
    Target in, out, notify;
    bool refused;
  } pushDoors[] = {
      {"a copy within B's own memory", OwnData, OwnData, OwnNotifier, false},
      {"reading A's memory", AData, OwnData, OwnNotifier, true},
      {"reading the display driver's video memory", DriverVideoMemory, OwnData, OwnNotifier, true},
      {"writing A's memory", OwnData, AData, OwnNotifier, true},
      {"writing the PDEV's notifier", OwnData, PdevNotifier, OwnNotifier, true},
      {"notifying into A's notifier", OwnData, OwnData, ANotifier, true},
      {"notifying into the PDEV", OwnData, OwnData, PdevNotifier, true},
  };
  ULONG base = 0xB0000;
  for (const PushDoor &door : pushDoors) {
    SCOPED_TRACE(door.what);
    NewChannel(b_, base += 0x100);
    memset(b_.memory + kData, 0x77, 16);
    memset(b_.memory + kData + 16, 0, 16);
    std::vector<ULONG> words = CopyWords(handle(door.in), handle(door.out), handle(door.notify), 16);
    if (door.out == OwnData) {
      words[13] = 16;   // B's copies land beside their source
    }
    ULONG runs = KvxPusherRuns();
    EXPECT_EQ(Kick(b_, words), 1u) << "B's own channel words start the pusher";
    EXPECT_EQ(KvxPusherRuns(), runs + 1);
    EXPECT_EQ(b_.memory[kErrorRecord + 14], door.refused ? 1 : 0);
    EXPECT_EQ(KvxDmaChannelStopped(b_.base + kChannelHandle), door.refused);
    if (door.refused) {
      EXPECT_EQ(ErrorOffset(b_), 80u) << "the copy fails at the header of its start";
      EXPECT_TRUE(AnyContains(TakeReports(), "does not exist"));
    } else {
      EXPECT_EQ(b_.memory[kData + 16], 0x77);
    }
    if (door.in != OwnData) {
      EXPECT_EQ(b_.memory[kData + 16], 0) << "nothing of another's memory reached B";
    }
    EXPECT_EQ(std::vector<BYTE>(a_.memory, a_.memory + kClientBytes), aMemory);
    EXPECT_EQ(memcmp(Pdev(), pdev.data(), sizeof(DisplayPdev)), 0);
  }
  // A's channel words from B's process are refused by the display driver before the chip.
  {
    UserClient forged = b_;
    forged.context = a_.context;
    forged.channel = a_.channel;
    forged.key = a_.key;
    ULONG runs = KvxPusherRuns();
    EXPECT_EQ(Kick(forged, CopyWords(handle(AData), handle(AData), handle(ANotifier), 16)), 0u);
    EXPECT_EQ(KvxPusherRuns(), runs);
  }

  // Requests naming A's or the display driver's handles: B reaches nothing of theirs.
  NewChannel(b_, base += 0x100);
  auto channelOver = [&](ULONG handle, ULONG errorContext, ULONG pushContext) {
    RmAllocDmaChannel b = {handle, 0, 0, errorContext, pushContext, 0, 0, 0, 1};
    return (ULONG)Send(b_, RM_ALLOC_DMA_CHANNEL, b).status;
  };
  struct RequestDoor {
    const char *what;
    std::function<ULONG()> send;
    ULONG status;
  } requestDoors[] = {
      {"a channel over A's contexts",
       [&] { return channelOver(0xBCCC, a_.base + kErrorContext, a_.base + kPushContext); }, RM_STATUS_NO_OBJECT},
      {"a channel over the display driver's contexts",
       [&] { return channelOver(0xBCCD, kPdevNotifier, kDriverVideoMemory); }, RM_STATUS_NO_OBJECT},
      {"a channel over B's push buffer and A's error notifier",
       [&] { return channelOver(0xBCCE, a_.base + kErrorContext, b_.base + kPushContext); }, RM_STATUS_NO_OBJECT},
      {"closing the display driver's FIFO",
       [&] {
         RmCloseChannel b = {0, 0, Address(Pdev()->fifo), 1, 0};
         return (ULONG)Send(b_, RM_CLOSE_CHANNEL, b).status;
       },
       RM_STATUS_NO_OBJECT},
      {"opening the FIFO channel from user mode",
       [&] {
         RmOpenChannel b = {0, 0, 0, 0, 1, 0};
         return (ULONG)Send(b_, RM_OPEN_CHANNEL, b).status;
       },
       RM_STATUS_DENIED},
      {"freeing A's context",
       [&] { return (ULONG)Send(b_, RM_FREE, RmFree{a_.base + kDataContext, 1, 0}).status; }, RM_STATUS_NO_OBJECT},
      {"freeing the PDEV's notifier context",
       [&] { return (ULONG)Send(b_, RM_FREE, RmFree{kPdevNotifier, 1, 0}).status; }, RM_STATUS_NO_OBJECT},
      {"freeing A's channel",
       [&] {
         return (ULONG)Send(b_, RM_FREE_DMA_CHANNEL, RmFreeDmaChannel{0, 0, a_.base + kChannelHandle, 1, 0}).status;
       },
       RM_STATUS_NO_OBJECT},
      {"reading A's channel words",
       [&] {
         RmQueryDmaChannel b = {a_.base + kChannelHandle, 0, At(b_, kWords + 12), 0, 1};
         return (ULONG)Send(b_, RM_QUERY_DMA_CHANNEL, b).status;
       },
       RM_STATUS_NO_OBJECT},
      {"a context over A's memory",
       [&] {
         RmAllocContextDma b = {0xBDDD, 3, At(a_, kNotifyRecord), 15, 0, 1};
         return (ULONG)Send(b_, RM_ALLOC_CONTEXT_DMA, b).status;
       },
       RM_STATUS_BAD_POINTER},
      // Handles another client holds or will ask for name B's own objects: nothing of theirs.
      {"a context under A's handle",
       [&] {
         RmAllocContextDma b = {a_.base + kNotifyContext, 3, At(b_, kNotifyRecord), 15, 0, 1};
         return (ULONG)Send(b_, RM_ALLOC_CONTEXT_DMA, b).status;
       },
       RM_STATUS_OK},
      {"a context under the PDEV notifier's handle",
       [&] {
         RmAllocContextDma b = {kPdevNotifier, 3, At(b_, kNotifyRecord), 15, 0, 1};
         return (ULONG)Send(b_, RM_ALLOC_CONTEXT_DMA, b).status;
       },
       RM_STATUS_OK},
  };
  ULONG fifoUsers = KvxChannelUsers();
  for (const RequestDoor &door : requestDoors) {
    SCOPED_TRACE(door.what);
    EXPECT_EQ(door.send(), door.status);
    EXPECT_EQ(std::vector<BYTE>(a_.memory, a_.memory + kClientBytes), aMemory);
    EXPECT_EQ(memcmp(Pdev(), pdev.data(), sizeof(DisplayPdev)), 0);
    EXPECT_EQ(KvxChannelUsers(), fifoUsers);
    KvxDmaContext context;
    EXPECT_TRUE(KvxFindContext(a_.base + kDataContext, &context, aOwner));
    EXPECT_EQ(context.base, (ULONG_PTR)(a_.memory + kData));
    EXPECT_TRUE(KvxFindContext(kPdevNotifier, &context, driverOwner));
    EXPECT_EQ(context.base, (ULONG_PTR)&Pdev()->ddIdleNotifier);
  }
  EXPECT_EQ(RmCoreObjectsOf(a_.file).contexts, 4u);
  EXPECT_EQ(RmCoreObjectsOf(a_.file).dmaChannels, 1u);

  // The core's own device: no process opens it, and its one bind is taken.
  {
    NT_PROCESS *previous = NtSetCurrentProcess(b_.process);
    PFILE_OBJECT core = nullptr;
    EXPECT_EQ(NtOpenFile("\\Device\\kvarch", UserMode, &core), STATUS_ACCESS_DENIED);
    NtSetCurrentProcess(previous);
    ASSERT_EQ(NtOpenFile("\\Device\\kvarch", KernelMode, &core), STATUS_SUCCESS);
    OsServiceTable services = {};
    CoreEntryTable entries = {};
    EXPECT_EQ(NtDeviceIoControlFile(core, RM_CORE_BIND, &services, sizeof(services), &entries, sizeof(entries),
                                    nullptr),
              STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(entries.coreOpen, nullptr) << "no entry point handed out";
    NtCloseFile(core);
  }

  // 2000 frame-buffer windows asked for by B: one window, B's own; then a mode change; then B ends.
  ULONG window = MapFrameBuffer(b_, 0xFFFFFFFF);
  ASSERT_NE(window, 0u);
  for (int i = 1; i < 2000; i++) {
    ASSERT_EQ(MapFrameBuffer(b_, 0xFFFFFFFF), window) << i;
  }
  EXPECT_EQ(MapFrameBuffer(b_, Address(b_.process)), window) << "B's own handle names B";
  EXPECT_EQ(MapFrameBuffer(b_, Address(a_.process)), 0u) << "A's handle is refused";
  EXPECT_TRUE(NtUserRangeValid(b_.process, (void *)(ULONG_PTR)window, 0x400000, true));
  EXPECT_FALSE(NtUserRangeValid(a_.process, (void *)(ULONG_PTR)window, 4, false));
  EXPECT_EQ(GdiLiveDriverObjects(), 1u);
  EXPECT_EQ(std::vector<BYTE>(a_.memory, a_.memory + kClientBytes), aMemory);
  EXPECT_EQ(memcmp(Pdev(), pdev.data(), sizeof(DisplayPdev)), 0);

  DEVMODEW mode = GdiDevmode(800, 600, 16, 60);
  ASSERT_TRUE(GdiChangeMode(&board_.driver, &mode));
  EXPECT_EQ(Pdev()->screenWidth, 800u);
  EXPECT_EQ(MapFrameBuffer(b_, 0xFFFFFFFF), window) << "the window outlives the mode";
  NtDeleteProcess(b_.process);
  b_.process = nullptr;
  uint64_t physical;
  EXPECT_FALSE(KvxPhysicalOfAddress((void *)(ULONG_PTR)window, &physical)) << "given back at B's end";
  EXPECT_EQ(GdiLiveDriverObjects(), 0u);

  // The display driver and A draw on, without an engine error.
  ExpectDriverDraws(0x7C1F);
  ExpectClientDraws(a_);
  EXPECT_EQ(memcmp(a_.memory + kData, aMemory.data() + kData, kDataBytes), 0);
}

// The memory under a context stays the context's until the context goes. B's helper process,
// holding B's handle as an inherited one, makes a context over memory of its own (a block, a view,
// its frame-buffer window) and then gives the memory up or takes access from it; A asks for a new
// block, where that memory was if it can have it; B's push buffer then copies out of the stale
// range, copies into it, has it for its channel's error notifier or runs from it, and ends in a
// malformed run. The pages stayed locked with their bytes and the access they were locked for (a
// change that would take it is refused, and a write context over a read-only page is never
// granted): the chip reaches those, never A's block, and B's channel gets its error. With the
// context freed the memory goes.
TEST_F(IsolationTest, MemoryUnderAContextStaysItsUntilTheContextGoes) {
  enum Way { Released, Unmapped, ProcessEnded, WindowGoes, WindowProcessEnds, ShrinkThenFree, ReadOnly, NoAccess,
             Decommit, ReadOnlyFirst };
  enum Use { CopyOut, CopyIn, ErrorNotifier, PushBuffer };
  const char *const kWays[] = {"VirtualFree",
                               "UnmapViewOfFile",
                               "the process's end",
                               "the PDEV's end under its frame-buffer window",
                               "the end of the process whose frame-buffer window it is",
                               "GlobalFree after GlobalReAlloc shrank it in place",
                               "VirtualProtect to PAGE_READONLY",
                               "VirtualProtect to PAGE_NOACCESS",
                               "VirtualFree(MEM_DECOMMIT)",
                               "a write context asked for over a read-only page"};
  const char *const kUses[] = {"copy out of", "copy into", "error notifier over", "push buffer in"};
  struct Row {
    Way way;
    Use use;
  };
  std::vector<Row> rows;
  for (Way way : {Released, Unmapped, ProcessEnded, WindowGoes, WindowProcessEnds, ShrinkThenFree, ReadOnly, NoAccess,
                  Decommit}) {
    for (Use use : {CopyOut, CopyIn, ErrorNotifier}) {
      rows.push_back({way, use});
    }
  }
  rows.push_back({ReadOnlyFirst, CopyIn});
  rows.push_back({NoAccess, PushBuffer});
  const SIZE_T kStaleBytes = 0x10000, kWindowBytes = 0x400000, kShrinkTail = 0x1000;
  const ULONG kStaleContext = 0x20;
  ULONG base = 0xB0000, id = 700;
  for (const Row &row : rows) {
    const Way way = row.way;
    const Use use = row.use;
    SCOPED_TRACE(testing::Message() << kWays[way] << ", then " << kUses[use] << " the stale range");
    const bool window = way == WindowGoes || way == WindowProcessEnds;
    const bool virtualBlock = way == Released || way == ReadOnly || way == NoAccess || way == Decommit ||
                              way == ReadOnlyFirst;
    base += 0x100;
    KvProcess *helper = KvCreateProcess(++id);
    KvSetCurrentProcess(helper);
    UserClient h;
    h.process = NtCurrentProcess();
    h.file = b_.file;
    h.memory = UserMemory(kClientBytes, false);
    NtAddUserRange(h.process, h.memory, kClientBytes, true);
    BYTE *stale = nullptr, *shrunk = nullptr;
    if (virtualBlock) {
      stale = (BYTE *)VirtualAlloc(nullptr, kStaleBytes, MEM_COMMIT, PAGE_READWRITE);
    } else if (way == ShrinkThenFree) {
      // The range is the block's tail, past what the block keeps of its size.
      shrunk = (BYTE *)GlobalAlloc(GMEM_FIXED, kShrinkTail + kStaleBytes);
      stale = shrunk ? shrunk + kShrinkTail : nullptr;
    } else if (!window) {
      HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kStaleBytes, nullptr);
      stale = (BYTE *)MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, kStaleBytes);
      CloseHandle(section);
    }
    KvSetCurrentProcess(nullptr);
    if (window) {
      stale = (BYTE *)(ULONG_PTR)MapFrameBuffer(h, 0xFFFFFFFF);
    }
    ASSERT_NE(stale, nullptr);
    memset(stale, 0x3C, kStaleBytes);
    std::vector<ULONG> words;
    if (use == CopyOut) {
      words = CopyWords(base + kStaleContext, base + kDataContext, base + kNotifyContext, 16);
      words[13] = 16;   // beside B's own bytes
    } else if (use == CopyIn) {
      words = CopyWords(base + kDataContext, base + kStaleContext, base + kNotifyContext, 16);
    } else if (use == PushBuffer) {
      words = CopyWords(base + kDataContext, base + kDataContext, base + kNotifyContext, 16);
      words[13] = 16;
    }
    const ULONG failing = way == ReadOnlyFirst ? 80 : (ULONG)words.size() * 4;
    words.push_back(PushHeader(0, 0, 0x300));
    if (use == PushBuffer) {
      memcpy(stale, words.data(), words.size() * 4);
    }

    const ULONG contextClass = use == ErrorNotifier ? 3 : use == PushBuffer ? 2 : 61;
    RmAllocContextDma alloc = {base + kStaleContext, contextClass, Address(stale),
                               use == ErrorNotifier ? 15u : (ULONG)kStaleBytes - 1, 0, 0xFFFF};
    if (way == ReadOnlyFirst) {
      DWORD old = 0;
      KvSetCurrentProcess(helper);
      EXPECT_TRUE(VirtualProtect(stale, kStaleBytes, PAGE_READONLY, &old));
      KvSetCurrentProcess(nullptr);
      EXPECT_EQ(Send(h, RM_ALLOC_CONTEXT_DMA, alloc).status, RM_STATUS_BAD_POINTER) << "the write probe fails";
      alloc.contextClass = 2;   // read-only, as the page is
    }
    ASSERT_EQ(Send(h, RM_ALLOC_CONTEXT_DMA, alloc).status, RM_STATUS_OK);
    NewChannel(b_, base, use == ErrorNotifier ? base + kStaleContext : 0, use == PushBuffer ? base + kStaleContext : 0);

    KvSetCurrentProcess(helper);
    DWORD old = 0;
    switch (way) {
    case Released: EXPECT_TRUE(VirtualFree(stale, 0, MEM_RELEASE)); break;
    case Unmapped: EXPECT_TRUE(UnmapViewOfFile(stale)); break;
    case ShrinkThenFree:
      EXPECT_EQ(GlobalReAlloc(shrunk, 16, 0), (HGLOBAL)shrunk) << "shrunk in place";
      EXPECT_EQ(GlobalFree(shrunk), nullptr);
      break;
    case ReadOnly:
    case NoAccess:
      EXPECT_FALSE(VirtualProtect(stale, kStaleBytes, way == ReadOnly ? PAGE_READONLY : PAGE_NOACCESS, &old));
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
      break;
    case Decommit:
      EXPECT_FALSE(VirtualFree(stale, kStaleBytes, MEM_DECOMMIT));
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
      break;
    default: break;
    }
    KvSetCurrentProcess(nullptr);
    if (way == ProcessEnded || way == WindowProcessEnds) {
      KvDeleteProcess(helper);
      helper = nullptr;
    }
    if (way == WindowGoes) {
      GdiDisablePdev(&board_.driver);
      ASSERT_NE(EnablePdev(GdiDevmode(640, 480, 16, 60)), nullptr);
      ASSERT_NE(GdiEnableSurface(&board_.driver), nullptr);
    }
    if (window) {
      EXPECT_FALSE(NtUserRangeValid(h.process, stale, 4, false)) << "no longer the process's";
    }
    // A's next block of that size: a window's size for a window, from the heap after GlobalFree.
    const SIZE_T blockBytes = window ? kWindowBytes : way == ShrinkThenFree ? kShrinkTail + kStaleBytes : kStaleBytes;
    NT_PROCESS *previous = NtSetCurrentProcess(a_.process);
    BYTE *block = nullptr;
    if (way == ShrinkThenFree) {
      block = (BYTE *)GlobalAlloc(GMEM_FIXED, kShrinkTail + kStaleBytes);
    } else {
      block = (BYTE *)VirtualAlloc(stale, blockBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
      if (!block) {
        block = (BYTE *)VirtualAlloc(nullptr, blockBytes, MEM_COMMIT, PAGE_READWRITE);
      }
    }
    NtSetCurrentProcess(previous);
    ASSERT_NE(block, nullptr);
    for (SIZE_T i = 0; i < blockBytes; i++) {
      block[i] = (BYTE)(0xA5 ^ i);
    }
    const std::vector<BYTE> secret(block, block + blockBytes);
    // What the chip finds in the old pages: the frame buffer's bytes under a window, else the
    // helper's.
    const BYTE *oldPages = window ? (const BYTE *)Pdev()->frameBuffer : stale;
    const std::vector<BYTE> oldBytes = window ? std::vector<BYTE>(oldPages, oldPages + 16) : std::vector<BYTE>(16, 0x3C);

    memset(b_.memory + kData, 0x77, 16);
    memset(b_.memory + kData + 16, 0, 16);
    EXPECT_EQ(Kick(b_, words), 1u);
    TakeReports();
    EXPECT_EQ(std::vector<BYTE>(block, block + blockBytes), secret) << "A's new block stays as A wrote it";
    EXPECT_TRUE(KvxDmaChannelStopped(base + kChannelHandle));
    const BYTE *errorRecord = use == ErrorNotifier ? oldPages : b_.memory + kErrorRecord;
    EXPECT_EQ(errorRecord[14], 1) << "B's channel gets its error";
    ULONG offset;
    memcpy(&offset, errorRecord + 8, 4);
    EXPECT_EQ(offset, failing);
    if (use == CopyOut) {
      EXPECT_EQ(std::vector<BYTE>(b_.memory + kData + 16, b_.memory + kData + 32), oldBytes)
          << "the old pages' bytes, none of A's";
    } else if (use == CopyIn) {
      EXPECT_EQ(oldPages[15], way == ReadOnlyFirst ? 0x3C : 0x77) << "written into the old pages unless read-only";
    } else if (use == PushBuffer) {
      EXPECT_EQ(b_.memory[kData + 16], 0x77) << "the old pages' words ran";
    }

    RmFreeDmaChannel channel = {0, 0, base + kChannelHandle, 1, 0};
    EXPECT_EQ(Send(b_, RM_FREE_DMA_CHANNEL, channel).status, RM_STATUS_OK);
    EXPECT_EQ(Send(b_, RM_FREE, RmFree{base + kStaleContext, 1, 0}).status, RM_STATUS_OK);
    EXPECT_EQ(NtKeptRangeCount(), 0u) << "the memory went with the context";
    if (virtualBlock && way != Released) {
      KvSetCurrentProcess(helper);
      EXPECT_TRUE(VirtualFree(stale, 0, MEM_RELEASE)) << "still the helper's";
      KvSetCurrentProcess(nullptr);
    }
    if (way != ShrinkThenFree) {
      EXPECT_TRUE(RangeUnmapped(stale, kStaleBytes)) << "unmapped";
    }
    previous = NtSetCurrentProcess(a_.process);
    if (way == ShrinkThenFree) {
      EXPECT_EQ(GlobalFree(block), nullptr);
    } else {
      EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
    }
    NtSetCurrentProcess(previous);
    if (helper) {
      KvDeleteProcess(helper);
    }
  }
  ExpectDriverDraws(0x7C1F);
  ExpectClientDraws(a_);
}

// However many regions, contexts, channels and objects B asks for, the core and the chip grant a
// bounded number and refuse the rest with answers of their own; the cursor is never B's, and video
// memory is one view of the core's however many ask for it. The display driver's mode change then
// goes through while B lives, and everyone draws on.
TEST_F(IsolationTest, NoClientExhaustsTheCoreOrTheChip) {
  const int kRequests = 3000;
  const ULONG kFrameBufferName = kData, kCursorName = kData + 0x40;
  strcpy((char *)b_.memory + kFrameBufferName, "frame buffer");
  strcpy((char *)b_.memory + kCursorName, "cursor");
  const ULONG channelBase = 0xB0100;
  NewChannel(b_, channelBase);
  const ULONG view = (ULONG)(ULONG_PTR)RmCoreFrameView();
  ASSERT_NE(view, 0u) << "the display driver holds the frame buffer's region";
  const ULONG bus = RmCoreBound().frameBufferBase;
  struct Row {
    const char *what;
    std::function<ULONG(int)> send;
    int granted;
    ULONG refusal;
  } rows[] = {
      {"cursor regions",
       [&](int) {
         RmGetRegion r = {At(b_, kCursorName), 0, 0x5000, 1, 0};
         return (ULONG)Send(b_, RM_GET_REGION, r).status;
       },
       0, RM_STATUS_DENIED},
      {"frame-buffer regions",
       [&](int) {
         RmGetRegion r = Send(b_, RM_GET_REGION, RmGetRegion{At(b_, kFrameBufferName), 0, 0, 1, 0});
         EXPECT_TRUE(r.status != RM_STATUS_OK || r.address == view) << "the one view";
         return (ULONG)r.status;
       },
       RM_CLIENT_REGIONS, RM_STATUS_LIMIT},
      {"contexts over video memory by its bus address",
       [&](int i) {
         RmAllocContextDma a = {0xC0000 + (ULONG)i, 61, bus + (ULONG)(i % 64) * 0x10000, 0xFFFF, 0, 1};
         return (ULONG)Send(b_, RM_ALLOC_CONTEXT_DMA, a).status;
       },
       0, RM_STATUS_BAD_POINTER},
      {"DMA channels",
       [&](int i) {
         RmAllocDmaChannel c = {0xD0000 + (ULONG)i, 0, 0, channelBase + kErrorContext, channelBase + kPushContext,
                                0, 0, 0, 1};
         return Send(b_, RM_ALLOC_DMA_CHANNEL, c).status;
       },
       RM_CLIENT_DMA_CHANNELS - 1, RM_STATUS_LIMIT},
      {"contexts over video memory in the region's view",
       [&](int i) {
         RmAllocContextDma a = {0xE0000 + (ULONG)i, 61, view + (ULONG)(i % 64) * 0x10000, 0xFFFF, 0, 1};
         return (ULONG)Send(b_, RM_ALLOC_CONTEXT_DMA, a).status;
       },
       RM_CLIENT_CONTEXTS - 4, RM_STATUS_LIMIT},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    int granted = 0, refused = 0;
    for (int i = 0; i < kRequests; i++) {
      ULONG status = row.send(i);
      granted += status == RM_STATUS_OK;
      refused += status == row.refusal;
    }
    EXPECT_EQ(granted, row.granted);
    EXPECT_EQ(refused, kRequests - row.granted);
  }
  EXPECT_EQ((ULONG)(ULONG_PTR)RmCoreFrameView(), view);

  // Objects on B's channel: its table holds so many, and the next create stops the channel.
  {
    SCOPED_TRACE("objects on one channel");
    const ULONG perKick = (kPushBytes - 8) / 8;
    ULONG handle = 0xF0000;
    for (int made = 0; made < kRequests; made += (int)perKick) {
      std::vector<ULONG> words = {PushHeader(1, 0, 0x000), 0x19};
      for (ULONG i = 0; i < perKick; i++) {
        words.push_back(PushHeader(1, 0, 0x300));
        words.push_back(handle++);
      }
      EXPECT_EQ(Kick(b_, words), 1u);
    }
    TakeReports();
    EXPECT_EQ(KvxDmaChannelObjectCount(channelBase + kChannelHandle), (ULONG)KVX_CHANNEL_OBJECTS);
    EXPECT_TRUE(KvxDmaChannelStopped(channelBase + kChannelHandle));
    EXPECT_EQ(b_.memory[kErrorRecord + 14], 1);
  }

  DEVMODEW mode = GdiDevmode(800, 600, 16, 60);
  ASSERT_TRUE(GdiChangeMode(&board_.driver, &mode));
  EXPECT_EQ(Pdev()->screenWidth, 800u);
  EXPECT_EQ(Pdev()->engineHangs, 0u);
  ExpectDriverDraws(0x7C1F);
  ExpectClientDraws(a_);
  NtDeleteProcess(b_.process);
  b_.process = nullptr;
  RmCoreClientObjects held = RmCoreObjectsOf(b_.file);
  EXPECT_EQ(held.contexts + held.dmaChannels + held.fifos + held.regions, 0u) << "all of B's went with it";
  ExpectDriverDraws(0x03E0);
}

// Malformed push buffers fail their channel alone: the error notifier names the failing header,
// the channel stops, and under the tools' default failure handler the process goes on; the board
// and the other client draw on.
TEST_F(IsolationTest, AMalformedPushBufferStopsItsChannelAlone) {
  struct Case {
    const char *what;
    std::vector<ULONG> words;
    ULONG failing;
  } cases[] = {
      {"a header with a count of 0", {PushHeader(1, 0, 0x000), 0x1E, PushHeader(0, 0, 0x300)}, 8},
      {"a method past the object's last", {PushHeader(1, 0, 0x000), 0x1E, PushHeader(2, 0, 0x1FFC), 1, 2}, 8},
      {"a run that leaves the buffer", {PushHeader(1, 0, 0x000), 0x1E, PushHeader(200, 0, 0x300), 1}, 8},
      {"a method with nothing bound", {PushHeader(1, 3, 0x300), 1}, 0},
  };
  PlatformFailureHandler collecting = PlatformSetFailureHandler(nullptr);
  ULONG base = 0xB0000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    NewChannel(b_, base += 0x100);
    EXPECT_EQ(Kick(b_, c.words), 1u);
    EXPECT_EQ(b_.memory[kErrorRecord + 14], 1);
    EXPECT_EQ(ErrorOffset(b_), c.failing);
    EXPECT_TRUE(KvxDmaChannelStopped(b_.base + kChannelHandle));
    // A stopped channel runs nothing more and says so again.
    memset(b_.memory + kErrorRecord, 0, 16);
    ULONG trace = KvxTraceCount();
    EXPECT_EQ(Kick(b_, {PushHeader(1, 0, 0x000), 0x1E}), 1u);
    EXPECT_EQ(b_.memory[kErrorRecord + 14], 1);
    EXPECT_EQ(KvxTraceCount(), trace);
  }
  PlatformSetFailureHandler(collecting);
  ExpectDriverDraws(0x03E0);
  ExpectClientDraws(a_);
}

}  // namespace

namespace {

// Each process holds its own window, named by the current-process handle or its own; the windows
// go with the PDEV as with their processes.
TEST_F(IsolationTest, FrameBufferWindowsAreTheirProcessesAndGoWithThePdev) {
  ULONG a = MapFrameBuffer(a_, Address(a_.process)), b = MapFrameBuffer(b_, 0xFFFFFFFF);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(MapFrameBuffer(a_, 0xFFFFFFFF), a);
  EXPECT_EQ(MapFrameBuffer(a_, 0), 0u) << "no handle names no process";
  EXPECT_EQ(GdiLiveDriverObjects(), 2u);
  const uint16_t *view = (const uint16_t *)(ULONG_PTR)a;
  EXPECT_EQ(memcmp(view, Pdev()->frameBuffer, 64), 0) << "the window shows the frame buffer";
  GdiDisablePdev(&board_.driver);
  EXPECT_EQ(GdiLiveDriverObjects(), 0u);
  for (ULONG window : {a, b}) {
    uint64_t physical;
    EXPECT_FALSE(KvxPhysicalOfAddress((void *)(ULONG_PTR)window, &physical));
  }
  EXPECT_FALSE(NtUserRangeValid(a_.process, (void *)(ULONG_PTR)a, 4, false));
}

// A handle is an index into its own process's table: A's handle values, used by B, name nothing
// in B and are refused, whatever the call; A's objects and channel stay as they were. B's own
// first handle has the value of A's device, and is B's.
TEST_F(IsolationTest, HandlesOfAnotherProcessNameNothingInIt) {
  UserClient a, b;
  StartWin32(a, 601, true);
  StartWin32(b, 602, false);
  NewChannel(a, 0xA0000);
  for (ULONG i = 0; i < 0x100; i++) {
    a.memory[kData + i] = (BYTE)(0xC3 ^ i);
  }
  KvSetCurrentProcess(a.win32);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x1000, nullptr);
  KvSetCurrentProcess(nullptr);
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(section, nullptr);
  const std::vector<BYTE> aMemory(a.memory, a.memory + kClientBytes);

  // B's requests come from its own memory, so that only the handle is at fault.
  auto request = [&](ULONG code, auto block) {
    memcpy(b.memory + kBlock, &block, sizeof(block));
    DWORD returned = 0;
    BOOL done = DeviceIoControl(a.device, code, b.memory + kBlock, sizeof(block), b.memory + kBlock, sizeof(block),
                                &returned, nullptr);
    return done ? (DWORD)ERROR_SUCCESS : GetLastError();
  };
  const struct {
    const char *what;
    std::function<DWORD()> call;   // the last error of the refused call
  } calls[] = {
      {"DeviceIoControl reading A's channel words",
       [&] {
         return request(RM_QUERY_DMA_CHANNEL, RmQueryDmaChannel{a.base + kChannelHandle, 0, At(b, kWords + 12), 0, 1});
       }},
      {"DeviceIoControl making a channel over A's contexts",
       [&] {
         return request(RM_ALLOC_DMA_CHANNEL, RmAllocDmaChannel{0xBCCC, 0, 0, a.base + kErrorContext,
                                                                a.base + kPushContext, 0, 0, 0, 1});
       }},
      {"DeviceIoControl freeing A's context",
       [&] { return request(RM_FREE, RmFree{a.base + kDataContext, 1, 0}); }},
      {"CloseHandle of A's device", [&] { return CloseHandle(a.device) ? (DWORD)ERROR_SUCCESS : GetLastError(); }},
      {"CloseHandle of A's mutex", [&] { return CloseHandle(mutex) ? (DWORD)ERROR_SUCCESS : GetLastError(); }},
      {"WaitForSingleObject on A's mutex",
       [&] { return WaitForSingleObject(mutex, 0) == WAIT_FAILED ? GetLastError() : (DWORD)ERROR_SUCCESS; }},
      {"MapViewOfFile of A's section",
       [&] { return MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0) ? (DWORD)ERROR_SUCCESS : GetLastError(); }},
  };
  for (const auto &call : calls) {
    SCOPED_TRACE(call.what);
    ULONG before = RmCoreCallCount();
    memset(b.memory + kWords, 0xFF, 16);
    KvSetCurrentProcess(b.win32);
    EXPECT_EQ(call.call(), (DWORD)ERROR_INVALID_HANDLE);
    KvSetCurrentProcess(nullptr);
    EXPECT_EQ(RmCoreCallCount(), before) << "nothing reached the core";
    EXPECT_EQ(*(ULONG *)(b.memory + kWords), 0xFFFFFFFFu) << "no channel word of A's reached B";
    EXPECT_EQ(std::vector<BYTE>(a.memory, a.memory + kClientBytes), aMemory);
  }
  // The escape that names a process takes the caller's handles only.
  EXPECT_EQ(MapFrameBuffer(b, Address(a.process)), 0u);
  EXPECT_EQ(GdiLiveDriverObjects(), 0u) << "no window for A made by B";

  KvSetCurrentProcess(b.win32);
  HANDLE own = CreateMutexA(nullptr, FALSE, nullptr);
  EXPECT_EQ(own, a.device) << "B's first handle";
  DWORD returned;
  EXPECT_FALSE(DeviceIoControl(own, RM_FREE, b.memory + kBlock, sizeof(RmFree), b.memory + kBlock, sizeof(RmFree),
                               &returned, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE) << "B's mutex, not A's device";
  EXPECT_EQ(WaitForSingleObject(own, 0), (DWORD)WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(own));
  KvSetCurrentProcess(a.win32);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), (DWORD)WAIT_OBJECT_0) << "A's handles stand";
  EXPECT_TRUE(ReleaseMutex(mutex));
  KvSetCurrentProcess(nullptr);
  ExpectClientDraws(a);   // once: its copy object stays on the channel
  ExpectDriverDraws(0x7C1F);
}

// The system takes as a caller's buffer only the caller's own memory: B naming A's memory as a
// request's input or output, as the memory under a context, as an escape's buffer or as the
// address an escape reads or locks is refused before anything is read or written, and nothing of
// A's is left locked. A's bytes, the display's gamma ramp and A's channel stay as they were.
TEST_F(IsolationTest, OnlyTheCallersOwnMemoryIsTakenAsItsBuffers_Threads) {
  const ULONG kSecret = 0x800, kSecretBytes = 0x800;   // under none of A's contexts
  UserClient a, b;
  StartWin32(a, 601, true);
  StartWin32(b, 602, true);
  NewChannel(a, 0xA0000);
  NewChannel(b, 0xB0000);
  for (ULONG i = 0; i < kSecretBytes; i++) {
    a.memory[kSecret + i] = (BYTE)(0x5A ^ i);
  }
  BYTE *secret = a.memory + kSecret;
  const std::vector<BYTE> aMemory(a.memory, a.memory + kClientBytes);
  GammaRamp gamma;
  ASSERT_EQ(GdiEscape(&board_.driver, ESCAPE_GET_GAMMA_RAMP, 0, nullptr, sizeof(gamma), &gamma), 1u);

  const RmAllocContextDma overSecret = {0xBDDD, 3, At(a, kSecret), 15, 0, 1};
  auto request = [&](void *in, ULONG inBytes, void *out, ULONG outBytes) {
    DWORD returned = 0;
    KvSetCurrentProcess(b.win32);
    BOOL done = DeviceIoControl(b.device, RM_ALLOC_CONTEXT_DMA, in, inBytes, out, outBytes, &returned, nullptr);
    DWORD error = done ? (DWORD)ERROR_SUCCESS : GetLastError();
    KvSetCurrentProcess(nullptr);
    return error;
  };
  auto escape = [&](ULONG code, ULONG inBytes, const void *in, ULONG outBytes, void *out) {
    NT_PROCESS *previous = NtSetCurrentProcess(b.process);
    ULONG answer = GdiEscape(&board_.driver, code, inBytes, in, outBytes, out);
    NtSetCurrentProcess(previous);
    return answer;
  };
  BYTE *block = b.memory + kBlock;
  const ULONG kBytes = sizeof(RmAllocContextDma);
  const ULONG secretAddress = At(a, kSecret);
  struct Row {
    std::string what;
    std::function<DWORD()> call;   // the last error, the escape's answer or the pages the display holds
    DWORD refusal;
  };
  std::vector<Row> rows = {
      {"A's memory as the input buffer", [&] { return request(secret, kBytes, block, kBytes); }, ERROR_NOACCESS},
      {"A's memory as the output buffer", [&] { return request(block, kBytes, secret, kBytes); }, ERROR_NOACCESS},
      {"A's memory as the one buffer", [&] { return request(secret, kBytes, secret, kBytes); }, ERROR_NOACCESS},
      {"a context over A's memory, which B lends as its output buffer",
       [&] {
         memcpy(block, &overSecret, kBytes);
         return request(block, kBytes, secret, 16);
       },
       ERROR_NOACCESS},
      {"a context over A's memory",
       [&] {
         memcpy(block, &overSecret, kBytes);
         DWORD error = request(block, kBytes, block, kBytes);
         RmAllocContextDma answer;
         memcpy(&answer, block, kBytes);
         return error == ERROR_SUCCESS ? (DWORD)answer.status : error;
       },
       RM_STATUS_BAD_POINTER},
      {"A's memory as an escape's output",
       [&] { return escape(ESCAPE_GET_GAMMA_RAMP, 0, nullptr, sizeof(GammaRamp), secret); }, 0},
      {"A's memory as an escape's input",
       [&] { return escape(ESCAPE_SET_GAMMA_RAMP, sizeof(GammaRamp), secret, 0, nullptr); }, 0},
      {"A's memory as the client's attach count",
       [&] {
         ULONG counter = 0;
         return escape(ESCAPE_CLIENT_ATTACH, 4, &secretAddress, 4, &counter);
       },
       0},
      {"A's memory as a window page",
       [&] {
         ULONG counter = 0;
         escape(WNDOBJ_SETUP, 4, &secretAddress, 4, &counter);
         return Pdev()->windowPageCount;
       },
       0},
  };

  // Memory that is no process's own, or another's: the PDEV, a block of pool, A's DIB section's
  // bits. Each as a request's input and output, as the base of a context (asked for, or made
  // while B lends it as its output), and as an escape's input and output.
  BYTE *pool = (BYTE *)ExAllocatePoolWithTag(NonPagedPool, 2048, 0x6C6F6F50);
  ASSERT_NE(pool, nullptr);
  memset(pool, 0x6B, 2048);
  BITMAPINFO dibInfo = {};
  dibInfo.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, 32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void *dibBits = nullptr;
  KvSetCurrentProcess(a.win32);
  HBITMAP dib = CreateDIBSection(nullptr, &dibInfo, DIB_RGB_COLORS, &dibBits, nullptr, 0);
  KvSetCurrentProcess(nullptr);
  ASSERT_NE(dib, nullptr);
  memset(dibBits, 0x4D, 32 * 32 * 4);
  struct Target {
    const char *what;
    BYTE *memory;
    size_t bytes;
    std::vector<BYTE> before;
  };
  std::vector<Target> targets = {{"the PDEV", (BYTE *)Pdev(), sizeof(DisplayPdev), {}},
                                 {"a pool block", pool, 2048, {}},
                                 {"A's DIB bits", (BYTE *)dibBits, 32 * 32 * 4, {}}};
  for (Target &t : targets) {
    t.before.assign(t.memory, t.memory + t.bytes);
    BYTE *m = t.memory;
    const RmAllocContextDma over = {0xBDDE, 3, Address(m), 19, 0, 1};
    const std::string what = t.what;
    rows.push_back({what + " as the input buffer", [=] { return request(m, kBytes, block, kBytes); }, ERROR_NOACCESS});
    rows.push_back({what + " as the output buffer", [=] { return request(block, kBytes, m, kBytes); }, ERROR_NOACCESS});
    rows.push_back({what + " as an escape's output",
                    [=] { return escape(ESCAPE_GET_GAMMA_RAMP, 0, nullptr, sizeof(GammaRamp), m); }, 0});
    rows.push_back({what + " as an escape's input",
                    [=] { return escape(ESCAPE_SET_GAMMA_RAMP, sizeof(GammaRamp), m, 0, nullptr); }, 0});
    if (Address(m) != (ULONG_PTR)m) {
      continue;   // the 64-bit build's engine and pool memory lies above 4 GB: no 32-bit field names it
    }
    rows.push_back({what + " as a context's base",
                    [=] {
                      memcpy(block, &over, kBytes);
                      DWORD error = request(block, kBytes, block, kBytes);
                      RmAllocContextDma answer;
                      memcpy(&answer, block, kBytes);
                      return error == ERROR_SUCCESS ? (DWORD)answer.status : error;
                    },
                    RM_STATUS_BAD_POINTER});
    rows.push_back({what + " under a context, lent as the output buffer",
                    [=] {
                      memcpy(block, &over, kBytes);
                      return request(block, kBytes, m, 20);
                    },
                    ERROR_NOACCESS});
  }
  // A page of B's own, committed no-access: the probe fails it and nothing reads or writes it.
  KvSetCurrentProcess(b.win32);
  BYTE *noAccess = (BYTE *)VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_NOACCESS);
  KvSetCurrentProcess(nullptr);
  ASSERT_NE(noAccess, nullptr);
  rows.push_back({"a no-access page as the input buffer", [=] { return request(noAccess, kBytes, block, kBytes); },
                  ERROR_NOACCESS});
  rows.push_back({"a no-access page as the output buffer", [=] { return request(block, kBytes, noAccess, kBytes); },
                  ERROR_NOACCESS});
  rows.push_back({"a no-access page as an escape's input",
                  [=] { return escape(ESCAPE_SET_GAMMA_RAMP, sizeof(GammaRamp), noAccess, 0, nullptr); }, 0});
  rows.push_back({"a no-access page as an escape's output",
                  [=] { return escape(ESCAPE_GET_GAMMA_RAMP, 0, nullptr, sizeof(GammaRamp), noAccess); }, 0});
  // A span that would wrap past the top of the address space: no process holds it all.
  BYTE *low = (BYTE *)(ULONG_PTR)0x1000;
  rows.push_back({"0xFFFFF000 bytes at 0x1000 as the output buffer",
                  [=] { return request(block, kBytes, low, 0xFFFFF000u); }, ERROR_NOACCESS});
  rows.push_back({"0xFFFFF000 bytes at 0x1000 as an escape's output",
                  [=] { return escape(ESCAPE_GET_GAMMA_RAMP, 0, nullptr, 0xFFFFF000u, low); }, 0});
  // B's own stack below its stack pointer, where the system's frames of the call run: an answer
  // there would overwrite them. Each call is made where the stack pointer is read.
  for (size_t below : {64u, 4096u}) {
    const std::string where = std::to_string(below) + " bytes below the stack pointer";
    rows.push_back({"an output " + where,
                    [=] {
                      BYTE *sp;
                      STACK_POINTER(sp);
                      DWORD returned = 0;
                      KvSetCurrentProcess(b.win32);
                      BOOL done = DeviceIoControl(b.device, RM_ALLOC_CONTEXT_DMA, block, kBytes, sp - below, 8,
                                                  &returned, nullptr);
                      DWORD error = done ? (DWORD)ERROR_SUCCESS : GetLastError();
                      KvSetCurrentProcess(nullptr);
                      return error;
                    },
                    ERROR_NOACCESS});
    rows.push_back({"an escape's output " + where,
                    [=, this] {
                      BYTE *sp;
                      STACK_POINTER(sp);
                      NT_PROCESS *previous = NtSetCurrentProcess(b.process);
                      ULONG answer =
                          GdiEscape(&board_.driver, ESCAPE_GET_GAMMA_RAMP, 0, nullptr, sizeof(GammaRamp), sp - below);
                      NtSetCurrentProcess(previous);
                      return answer;
                    },
                    0});
  }
  // A context over the calling thread's own stack, above its stack pointer (the thread's frames):
  // it would outlive the call, and the chip would write where later calls' frames run.
  rows.push_back({"a context over the calling thread's stack",
                  [&] {
                    DWORD status = 0;
                    EXPECT_TRUE(OnLowStack<DWORD>([&] {
                      BYTE *sp;
                      STACK_POINTER(sp);
                      const RmAllocContextDma over = {0xBDDF, 3, Address(sp + 256), 63, 0, 1};
                      memcpy(block, &over, kBytes);
                      DWORD error = request(block, kBytes, block, kBytes);
                      RmAllocContextDma answer;
                      memcpy(&answer, block, kBytes);
                      return error == ERROR_SUCCESS ? (DWORD)answer.status : error;
                    }, &status));
                    return status;
                  },
                  RM_STATUS_BAD_POINTER});

  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    ULONG calls = RmCoreCallCount();
    EXPECT_EQ(row.call(), row.refusal);
    if (row.refusal == (DWORD)ERROR_NOACCESS) {
      EXPECT_EQ(RmCoreCallCount(), calls) << "refused before the core";
    }
    EXPECT_EQ(std::vector<BYTE>(a.memory, a.memory + kClientBytes), aMemory);
    EXPECT_FALSE(NtPagesLocked(secret, kSecretBytes)) << "nothing of A's left locked";
    for (const Target &t : targets) {
      EXPECT_EQ(std::vector<BYTE>(t.memory, t.memory + t.bytes), t.before) << t.what;
      EXPECT_FALSE(NtPagesLocked(t.memory, t.bytes)) << t.what;
    }
  }
  KvSetCurrentProcess(a.win32);
  EXPECT_TRUE(DeleteObject(dib));
  KvSetCurrentProcess(nullptr);
  ExFreePool(pool);
  GammaRamp now;
  ASSERT_EQ(GdiEscape(&board_.driver, ESCAPE_GET_GAMMA_RAMP, 0, nullptr, sizeof(now), &now), 1u);
  EXPECT_EQ(memcmp(&now, &gamma, sizeof(gamma)), 0) << "the ramp is not A's bytes";
  ExpectClientDraws(a);
  ExpectClientDraws(b);
  ExpectDriverDraws(0x7C1F);
}

// B's second thread takes the access of B's own buffer page away while B's first thread sends a
// request over it, at known moments (the page made no-access; the page released and its address
// taken by A) and then while flipping it all along: every copy of the buffer runs inside the kernel's fault frame, so a call
// whose page was taken away answers ERROR_NOACCESS (an escape 0), and the system, the display
// driver and A's channel go on.
TEST_F(IsolationTest, APageReprotectedDuringACallFailsOnlyThatCall_Threads) {
  UserClient a, b;
  StartWin32(a, 611, true);
  StartWin32(b, 612, true);
  NewChannel(a, 0xA0000);
  KvSetCurrentProcess(b.win32);
  BYTE *page = (BYTE *)VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(page, nullptr);

  // First at a known moment: while the core works on the request, B's other thread makes the page
  // no-access, so the copy of the answer back into it faults.
  static BYTE *s_page;
  static KvProcess *s_b;   // B's other thread is created in B
  s_page = page;
  s_b = b.win32;
  RmCoreConfig config = RmCoreDefaultConfig();
  config.hook = [](ULONG code, PVOID) {
    if (code == RM_FREE) {
      std::thread([] {
        KvSetCurrentProcess(s_b);
        DWORD old = 0;
        EXPECT_TRUE(VirtualProtect(s_page, 4096, PAGE_NOACCESS, &old));
      }).join();
    }
  };
  RmCoreReconfigure(&config);
  RmFree request = {0xBFFF, 0xFFFF, 0};
  memcpy(page, &request, sizeof(request));
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(b.device, RM_FREE, page, sizeof(request), page, sizeof(request), &returned, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOACCESS);
  config.hook = nullptr;
  RmCoreReconfigure(&config);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(page, 4096, PAGE_READWRITE, &old));
  EXPECT_EQ(old, (DWORD)PAGE_NOACCESS);
  EXPECT_EQ(memcmp(page, &request, sizeof(request)), 0) << "nothing was written into the page";

  // Then B's other thread gives B's buffer up while the core works, and a reservation of A's takes
  // its address: the answer is B's, so it lands nowhere and the call fails.
  // A's memory is mapped at the address and lent to A, as a reservation of A's placed there is.
  static BYTE *s_freed;
  static NT_PROCESS *s_a;
  s_freed = (BYTE *)VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(s_freed, nullptr);
  s_a = a.process;
  config.hook = [](ULONG code, PVOID) {
    if (code == RM_FREE) {
      std::thread([] {
        KvSetCurrentProcess(s_b);
        EXPECT_TRUE(VirtualFree(s_freed, 0, MEM_RELEASE));
        EXPECT_EQ(mmap(s_freed, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0),
                  (void *)s_freed);
        NtAddUserRange(s_a, s_freed, 4096, true);
      }).join();
    }
  };
  RmCoreReconfigure(&config);
  memcpy(s_freed, &request, sizeof(request));
  EXPECT_FALSE(
      DeviceIoControl(b.device, RM_FREE, s_freed, sizeof(request), s_freed, sizeof(request), &returned, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOACCESS);
  config.hook = nullptr;
  RmCoreReconfigure(&config);
  EXPECT_EQ(std::vector<BYTE>(s_freed, s_freed + 4096), std::vector<BYTE>(4096, 0)) << "A's new page as mapped";
  NtRemoveUserRange(a.process, s_freed);
  munmap(s_freed, 4096);

  // Then freely, the other thread flipping the page all along.
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    KvSetCurrentProcess(b.win32);
    for (DWORD old = 0; !stop.load();) {
      VirtualProtect(page, 4096, PAGE_NOACCESS, &old);
      VirtualProtect(page, 4096, PAGE_READWRITE, &old);
    }
  });
  const int kCalls = 2000;
  for (int i = 0; i < kCalls; i++) {
    // A free of a handle B never made, its block on the flipping page: the core answers in it.
    NtCopyUser(page, &request, sizeof(request));   // B's own write, which the page may refuse
    if (!DeviceIoControl(b.device, RM_FREE, page, sizeof(request), page, sizeof(request), &returned, nullptr)) {
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOACCESS) << i;
    }
    NT_PROCESS *previous = NtSetCurrentProcess(b.process);
    SetLastError(0);
    if (!GdiEscape(&board_.driver, ESCAPE_GET_GAMMA_RAMP, 0, nullptr, sizeof(GammaRamp), page)) {
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOACCESS) << i;
    }
    NtSetCurrentProcess(previous);
  }
  stop = true;
  flipper.join();
  KvSetCurrentProcess(nullptr);
  ExpectClientDraws(a);
  ExpectDriverDraws(0x03E0);
}

}  // namespace
