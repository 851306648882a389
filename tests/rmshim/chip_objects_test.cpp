// The core's requests that make things in the chip: DMA contexts and the FIFO channel exist in the
// simulator exactly while the core holds them, and the core counts what each client holds. Every
// client names its contexts and channels in a namespace of its own.
#include "kvx/engine.h"
#include "shim_fixture.h"

namespace {

// The same block serves as input and output, so the reply overwrites the request in place. The
// return value tells only whether the request was carried; the core's own verdict is the status
// field inside the block, which is why the tests check both.
ULONG Send(PFILE_OBJECT file, ULONG code, void *block, ULONG bytes) {
  return NtDeviceIoControlFile(file, code, block, bytes, block, bytes, nullptr);
}

// Two kernel clients allocate in turn, then free, and after each step the simulator's contexts are
// compared with the core's count for each client. Handle 0x1025 is used by both clients on
// purpose: it shows that lookup, duplicate check and free all work on the pair of owner and
// handle.
TEST_F(ShimTest, ContextsLiveInTheChipAndAreCountedPerClient) {
  PFILE_OBJECT first = Bind(RmCoreDefaultConfig());
  ASSERT_NE(first, nullptr);
  PFILE_OBJECT second = nullptr;
  ASSERT_EQ(Open(KernelMode, &second), STATUS_SUCCESS);
  BYTE *memory = (BYTE *)Low(0x1000);
  struct Alloc {
    PFILE_OBJECT client;
    ULONG handle, contextClass, limit;
    uint16_t status;
  };
  // The rows run in order and build on each other: the second 0x1025 of the same client is a
  // duplicate only because the row before it succeeded, while the same handle under the first
  // client does not clash.
  const Alloc allocs[] = {
      {first, 0x1022, KVX_DMA_VIDEO_MEMORY, 0xFFF, RM_STATUS_OK},
      {first, 0x1025, KVX_DMA_NOTIFIER, 15, RM_STATUS_OK},
      {second, 0x80021019, KVX_DMA_NOTIFIER, 15, RM_STATUS_OK},
      {second, 0x1025, KVX_DMA_NOTIFIER, 15, RM_STATUS_OK},
      {second, 0x1025, KVX_DMA_NOTIFIER, 15, RM_STATUS_EXISTS},
      {second, 0x1030, 9, 15, RM_STATUS_BAD_ARGUMENT},
  };
  for (const Alloc &a : allocs) {
    SCOPED_TRACE(a.handle);
    RmAllocContextDma block = {a.handle, a.contextClass, Field(memory), a.limit, 0, 0xFFFF};
    ASSERT_EQ(Send(a.client, RM_ALLOC_CONTEXT_DMA, &block, sizeof(block)), STATUS_SUCCESS);
    EXPECT_EQ(block.status, a.status);
    KvxDmaContext context;
    // A refused duplicate still finds a context, the one the earlier row made, so only the bad
    // argument must leave the handle unknown.
    EXPECT_EQ(KvxFindContext(a.handle, &context, RmCoreOwnerOf(a.client)), a.status != RM_STATUS_BAD_ARGUMENT);
  }
  const ULONG firstOwner = RmCoreOwnerOf(first), secondOwner = RmCoreOwnerOf(second);
  // The lookups by owner below can tell the two 0x1025 contexts apart only if the owners differ.
  ASSERT_NE(firstOwner, secondOwner);
  KvxDmaContext context;
  ASSERT_TRUE(KvxFindContext(0x1022, &context, firstOwner));
  EXPECT_EQ(context.base, (ULONG_PTR)memory);
  // The limit is the offset of the last byte, not a length: 0xFFF covers the 0x1000 bytes at
  // memory.
  EXPECT_EQ(context.limit, 0xFFFu);
  // Six requests less one duplicate and one bad argument leave four contexts, two for each client.
  EXPECT_EQ(KvxContextCount(), 4u);
  EXPECT_EQ(RmCoreObjectsOf(first).contexts, 2u);
  EXPECT_EQ(RmCoreObjectsOf(second).contexts, 2u);

  // A client frees its own context of a handle, never another's of the same handle.
  RmFree free = {0x1025, 0xFFFF, 0};
  ASSERT_EQ(Send(second, RM_FREE, &free, sizeof(free)), STATUS_SUCCESS);
  EXPECT_EQ(free.status, RM_STATUS_OK);
  EXPECT_FALSE(KvxFindContext(0x1025, &context, secondOwner));
  EXPECT_TRUE(KvxFindContext(0x1025, &context, firstOwner));
  // The block is sent again as the last reply left it, with the handle still in place. The second
  // client has no 0x1025 any more, so a free that looked at the handle alone would now take the
  // first client's.
  ASSERT_EQ(Send(second, RM_FREE, &free, sizeof(free)), STATUS_SUCCESS);
  EXPECT_EQ(free.status, RM_STATUS_NO_OBJECT) << "the other client's 0x1025 is not the second's to free";
  EXPECT_TRUE(KvxFindContext(0x1025, &context, firstOwner));
  ASSERT_EQ(Send(first, RM_FREE, &free, sizeof(free)), STATUS_SUCCESS);
  EXPECT_EQ(free.status, RM_STATUS_OK);
  // Without an owner the lookup matches a context of any client, so this shows that both 0x1025
  // contexts are gone.
  EXPECT_FALSE(KvxFindContext(0x1025, &context));
  EXPECT_EQ(RmCoreObjectsOf(first).contexts, 1u);
  // What remains is 0x1022 of the first client and 0x80021019 of the second.
  EXPECT_EQ(KvxContextCount(), 2u);
}

// Two user-mode clients, each with a DMA channel over two contexts of its own.
const ULONG kChannelOf[2] = {0x3100, 0x3200};

// Both user clients get the same set of objects, then a table of frees is sent, most of them for
// objects the sender does not own. The counts at the end prove that the refusals changed nothing,
// and closing one client shows that cleanup follows ownership too.
TEST_F(ShimTest, AClientFreesOnlyWhatItAllocated) {
  PFILE_OBJECT kernel = Bind(RmCoreDefaultConfig());
  ASSERT_NE(kernel, nullptr);
  NT_PROCESS *process = UserProcess();
  BYTE *memory = (BYTE *)Low(0x1000);
  // The user clients' request blocks and their notifiers lie in this page, so it has to belong to
  // the process before the first request is sent.
  NtAddUserRange(process, memory, 0x1000, true);
  PFILE_OBJECT users[2] = {};
  for (int u = 0; u < 2; u++) {
    ASSERT_EQ(Open(UserMode, &users[u]), STATUS_SUCCESS);
    ULONG base = kChannelOf[u];
    // For the base 0x3100 this makes contexts 0x3101 and 0x3102; the channel then takes 0x3100
    // itself. The contexts come first because the channel request names both of them.
    for (ULONG h = 1; h <= 2; h++) {
      // The block sits at the start of the page and the notifier at 0x800, so the 16 bytes the
      // context covers do not overlap the request.
      RmAllocContextDma *block = (RmAllocContextDma *)memory;
      *block = {base + h, KVX_DMA_NOTIFIER, Field(memory + 0x800), 15, 0, 0xFFFF};
      ASSERT_EQ(Send(users[u], RM_ALLOC_CONTEXT_DMA, block, sizeof(*block)), STATUS_SUCCESS);
      ASSERT_EQ(block->status, RM_STATUS_OK);
    }
    // The page is reused for the next request, which is fine because the previous reply has
    // already been checked.
    RmAllocDmaChannel *channel = (RmAllocDmaChannel *)memory;
    *channel = {base, 0, 0, base + 1, base + 2, 0, 0, 0, 0xFFFF};
    ASSERT_EQ(Send(users[u], RM_ALLOC_DMA_CHANNEL, channel, sizeof(*channel)), STATUS_SUCCESS);
    ASSERT_EQ(channel->status, (uint32_t)RM_STATUS_OK);
  }
  struct Case {
    const char *what;
    int client;
    ULONG code, handle;
    uint16_t status;
  } cases[] = {
      {"another client's context", 1, RM_FREE, kChannelOf[0] + 1, RM_STATUS_NO_OBJECT},
      {"another client's channel", 1, RM_FREE, kChannelOf[0], RM_STATUS_NO_OBJECT},
      {"another client's channel by its own request", 1, RM_FREE_DMA_CHANNEL, kChannelOf[0], RM_STATUS_NO_OBJECT},
      {"the kernel client, which owns none of them", -1, RM_FREE, kChannelOf[1] + 2, RM_STATUS_NO_OBJECT},
      {"its own channel", 1, RM_FREE_DMA_CHANNEL, kChannelOf[1], RM_STATUS_OK},
      {"its own context", 1, RM_FREE, kChannelOf[1] + 1, RM_STATUS_OK},
  };
  // The order matters: the refused frees come first, while all objects still exist, so that
  // RM_STATUS_NO_OBJECT can only come from ownership. The second client's channel is then freed
  // before one of the contexts it was made over.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A client of -1 stands for the kernel client; 0 and 1 index the user clients.
    PFILE_OBJECT sender = c.client < 0 ? kernel : users[c.client];
    uint16_t status;
    // The two free requests have different layouts, with the handle and the status at different
    // places, so each branch fills and reads its own block type.
    if (c.code == RM_FREE) {
      RmFree *block = (RmFree *)memory;
      *block = {c.handle, 0xFFFF, 0};
      ASSERT_EQ(Send(sender, RM_FREE, block, sizeof(*block)), STATUS_SUCCESS);
      status = block->status;
    } else {
      RmFreeDmaChannel *block = (RmFreeDmaChannel *)memory;
      *block = {0, 0, c.handle, 0xFFFF, 0};
      ASSERT_EQ(Send(sender, RM_FREE_DMA_CHANNEL, block, sizeof(*block)), STATUS_SUCCESS);
      status = block->status;
    }
    EXPECT_EQ(status, c.status);
  }
  EXPECT_EQ(RmCoreObjectsOf(users[0]).contexts, 2u);
  EXPECT_EQ(RmCoreObjectsOf(users[0]).dmaChannels, 1u);
  // The second client freed its channel and context 0x3201, which leaves 0x3202 for the close
  // below to clean up.
  EXPECT_EQ(RmCoreObjectsOf(users[1]).contexts, 1u);
  EXPECT_EQ(RmCoreObjectsOf(users[1]).dmaChannels, 0u);

  // Closing one client's handle frees all it still holds and nothing of the other's.
  Close(users[1]);
  // The two contexts left are the first client's 0x3101 and 0x3102; the kernel client never
  // allocated any.
  EXPECT_EQ(RmCoreContextCount(), 2u);
  KvxDmaContext context;
  EXPECT_FALSE(KvxFindContext(kChannelOf[1] + 2, &context));
  EXPECT_TRUE(KvxFindContext(kChannelOf[0] + 2, &context));
}

// The process is deleted while its client still holds two contexts and a channel. The core's
// counts, the simulator's counts and the kernel's pool must all return to where they stood before
// the process existed.
TEST_F(ShimTest, AClientWhoseProcessEndsWithoutClosingLeavesNothing) {
  PFILE_OBJECT kernel = Bind(RmCoreDefaultConfig());
  ASSERT_NE(kernel, nullptr);
  // Both baselines are taken after the bind and before the process is created, so whatever the
  // driver and the kernel client hold is left out of the comparison.
  ULONG poolBefore = NtPoolBlockCount();
  ULONG contextsBefore = KvxContextCount();
  NT_PROCESS *process = NtCreateProcess(301);
  // The new process must be the current one while the file is opened and the requests are sent,
  // because the client and the addresses in its blocks belong to it.
  NT_PROCESS *previous = NtSetCurrentProcess(process);
  BYTE *memory = (BYTE *)Low(0x1000);
  NtAddUserRange(process, memory, 0x1000, true);
  PFILE_OBJECT user = nullptr;
  ASSERT_EQ(NtOpenFile("\\\\.\\KVGFX", UserMode, &user), STATUS_SUCCESS);
  for (ULONG h = 1; h <= 2; h++) {
    RmAllocContextDma *block = (RmAllocContextDma *)memory;
    *block = {0x4000 + h, KVX_DMA_NOTIFIER, Field(memory + 0x800), 15, 0, 0xFFFF};
    ASSERT_EQ(Send(user, RM_ALLOC_CONTEXT_DMA, block, sizeof(*block)), STATUS_SUCCESS);
    ASSERT_EQ(block->status, RM_STATUS_OK);
  }
  RmAllocDmaChannel *channel = (RmAllocDmaChannel *)memory;
  *channel = {0x4000, 0, 0, 0x4001, 0x4002, 0, 0, 0, 0xFFFF};
  ASSERT_EQ(Send(user, RM_ALLOC_DMA_CHANNEL, channel, sizeof(*channel)), STATUS_SUCCESS);
  RmCoreClientObjects held = RmCoreObjectsOf(user);
  EXPECT_EQ(held.contexts + held.dmaChannels, 3u);

  // The former process is made current again first, so the one being deleted is no longer current.
  NtSetCurrentProcess(previous);
  NtDeleteProcess(process);
  // The file object can still be asked about because the test's own reference lasts until the
  // NtCloseFile below.
  held = RmCoreObjectsOf(user);
  EXPECT_EQ(held.contexts + held.dmaChannels + held.fifos + held.regions, 0u);
  EXPECT_EQ(RmCoreContextCount(), 0u);
  EXPECT_EQ(RmCoreChannelCount(), 0u);
  EXPECT_EQ(KvxContextCount(), contextsBefore);
  EXPECT_EQ(KvxChannelUsers(), 0u);
  // This is checked before that last reference is dropped: the memory must come back at the
  // process's end, not at a later close.
  EXPECT_EQ(NtPoolBlockCount(), poolBefore);
  NtCloseFile(user);   // the holder's reference; the drivers saw the close at the exit
  // The count stays at one after both the process's end and the NtCloseFile, so the core is not
  // closed twice for one client.
  EXPECT_EQ(RmCoreCountOf(RmCoreClose), 1u);
}

// The kernel is torn down with a context still allocated. The context must show up in the leak
// reports under its handle, and both the core and the simulator must have dropped it afterwards.
TEST_F(ShimTest, ObjectsLeftInTheCoreAreInTheKernelsLeakReport) {
  PFILE_OBJECT kernel = Bind(RmCoreDefaultConfig());
  ASSERT_NE(kernel, nullptr);
  BYTE *memory = (BYTE *)Low(0x1000);
  RmAllocContextDma block = {0x5001, KVX_DMA_NOTIFIER, Field(memory), 15, 0, 0xFFFF};
  ASSERT_EQ(Send(kernel, RM_ALLOC_CONTEXT_DMA, &block, sizeof(block)), STATUS_SUCCESS);
  ASSERT_EQ(block.status, RM_STATUS_OK);
  // The kernel ends with the client still open: the context is reported with everything else.
  ULONG left = NtTeardown();
  std::vector<std::string> reports = TakeReports();
  // The report prints the handle with eight digits, so 0x5001 is searched for as 0x00005001.
  EXPECT_TRUE(AnyContains(reports, "DMA context 0x00005001")) << reports.size();
  EXPECT_GE(left, 2u);
  EXPECT_EQ(RmCoreContextCount(), 0u);
  KvxDmaContext context;
  EXPECT_FALSE(KvxFindContext(0x5001, &context));
  // What the teardown forgot, the fixture must not release again.
  files_.clear();
  shim_ = nullptr;
  core_ = nullptr;
}

// A table of ranges is tried against three neighbouring pages: one the process may write, one it
// may only read, and one it does not have. A user's range is held to those rights, while a kernel
// sender's is checked only for wrapping.
TEST_F(ShimTest, UserContextsMustLieInTheSendersMemory) {
  PFILE_OBJECT kernel = Bind(RmCoreDefaultConfig());
  ASSERT_NE(kernel, nullptr);
  PFILE_OBJECT user = nullptr;
  ASSERT_EQ(Open(UserMode, &user), STATUS_SUCCESS);
  NT_PROCESS *process = UserProcess();
  BYTE *memory = (BYTE *)Low(0x3000);
  // The third page is deliberately never added to the process, so a range that runs out of the
  // read-only page ends in memory the sender does not have.
  BYTE *readOnly = memory + 0x1000, *outside = memory + 0x2000;
  NtAddUserRange(process, memory, 0x1000, true);
  NtAddUserRange(process, readOnly, 0x1000, false);
  struct Case {
    const char *what;
    PFILE_OBJECT *client;
    ULONG contextClass;
    ULONG base, limit;
    uint16_t status;
  };
  // Class 3 is refused on the read-only page where class 2 is accepted, so the class decides
  // whether write access is needed. A limit of 0x1FF from 0xF00 ends at offset 0x10FF, past the
  // page's last byte 0xFFF. From 0xFFFFF000 a limit of 0x1000 would end at 0x100000000 and wraps,
  // while 0xFFF ends at 0xFFFFFFFF and is allowed. The whole space from 0 does not wrap, so it
  // fails as a pointer and not as an argument.
  const Case cases[] = {
      {"notifier in the sender's memory", &user, 3, Field(memory + 0x10), 15, RM_STATUS_OK},
      {"notifier in read-only memory", &user, 3, Field(readOnly), 15, RM_STATUS_BAD_POINTER},
      {"read context in read-only memory", &user, 2, Field(readOnly), 1023, RM_STATUS_OK},
      {"limit past the sender's memory", &user, 2, Field(readOnly + 0xF00), 0x1FF, RM_STATUS_BAD_POINTER},
      {"outside the sender's process", &user, 61, Field(outside), 15, RM_STATUS_BAD_POINTER},
      {"kernel sender", &kernel, 61, Field(outside), 15, RM_STATUS_OK},
      {"range wrapping the address space", &kernel, 61, 0xFFFFF000u, 0x1000, RM_STATUS_BAD_ARGUMENT},
      {"range ending at the last byte below 4 GB", &kernel, 61, 0xFFFFF000u, 0xFFF, RM_STATUS_OK},
      {"the whole address space from a user", &user, 61, 0, 0xFFFFFFFFu, RM_STATUS_BAD_POINTER},
  };
  // Accepted contexts are not freed between the cases, so each case takes a new handle and cannot
  // fail as a duplicate.
  ULONG handle = 0x2000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RmAllocContextDma *block = (RmAllocContextDma *)memory;
    *block = {++handle, c.contextClass, c.base, c.limit, 0, 0xFFFF};
    ASSERT_EQ(Send(*c.client, RM_ALLOC_CONTEXT_DMA, block, sizeof(*block)), STATUS_SUCCESS);
    EXPECT_EQ(block->status, c.status);
    KvxDmaContext context;
    // A refused request must leave nothing behind in the simulator, whatever the reason for the
    // refusal.
    EXPECT_EQ(KvxFindContext(handle, &context), c.status == RM_STATUS_OK);
  }
}

// A user sender's context keeps its pages locked while it lives (read-only ones for reading), so
// that the memory cannot go to anyone else under the chip; its free, its client's close and the
// end of its client's process unlock them. A kernel sender's range is the driver's to keep.
TEST_F(ShimTest, AUserContextKeepsItsPagesLockedForItsLife) {
  PFILE_OBJECT kernel = Bind(RmCoreDefaultConfig());
  ASSERT_NE(kernel, nullptr);
  // The three ways a context's life can end, each of which has to unlock the pages.
  enum End { Freed, Closed, ProcessEnded };
  struct Case {
    const char *what;
    bool user;
    ULONG contextClass;
    bool readOnly;
    End end;
  } cases[] = {
      {"a notifier, freed", true, KVX_DMA_NOTIFIER, false, Freed},
      {"a read-only range the chip reads, freed", true, KVX_DMA_FROM_MEMORY, true, Freed},
      {"a memory context at its client's close", true, KVX_DMA_VIDEO_MEMORY, false, Closed},
      {"a memory context at its process's end", true, KVX_DMA_VIDEO_MEMORY, false, ProcessEnded},
      {"a kernel sender's range", false, KVX_DMA_VIDEO_MEMORY, false, Freed},
  };
  ULONG id = 400;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh process for each case keeps the locks and ranges of one case from reaching the next.
    NT_PROCESS *process = NtCreateProcess(++id);
    NtSetCurrentProcess(process);
    // The request block has a writable page of its own, because the range behind it may be
    // read-only and the reply has to be written somewhere.
    BYTE *memory = (BYTE *)Low(0x3000), *range = memory + 0x1000;
    NtAddUserRange(process, memory, 0x1000, true);
    NtAddUserRange(process, range, 0x2000, !c.readOnly);
    // The kernel case sends through the client bound at the start; the user cases replace it with
    // one opened in the new process.
    PFILE_OBJECT client = kernel;
    if (c.user) {
      ASSERT_EQ(NtOpenFile("\\\\.\\KVGFX", UserMode, &client), STATUS_SUCCESS);
    }
    RmAllocContextDma *block = (RmAllocContextDma *)memory;
    *block = {0x6000, c.contextClass, Field(range), 0x1FFF, 0, 0xFFFF};
    ASSERT_EQ(Send(client, RM_ALLOC_CONTEXT_DMA, block, sizeof(*block)), STATUS_SUCCESS);
    ASSERT_EQ(block->status, RM_STATUS_OK);
    EXPECT_EQ(NtPagesLocked(range, 0x2000), c.user);
    EXPECT_FALSE(NtPagesLocked(memory, 0x1000)) << "only the context's range";
    if (c.end == Freed) {
      RmFree *free = (RmFree *)memory;
      *free = {0x6000, 0xFFFF, 0};
      ASSERT_EQ(Send(client, RM_FREE, free, sizeof(*free)), STATUS_SUCCESS);
      EXPECT_EQ(free->status, RM_STATUS_OK);
    } else if (c.end == Closed) {
      NtCloseFile(client);
      // Going back to the kernel client marks that there is nothing left to close at the end of
      // the loop.
      client = kernel;
    }
    NtSetCurrentProcess(nullptr);
    if (c.end == ProcessEnded) {
      NtDeleteProcess(process);
    }
    // Only in the ProcessEnded case has the process been deleted by now. In the other cases it is
    // still there, so the unlock must have come from the free or the close itself.
    EXPECT_FALSE(NtPagesLocked(range, 0x2000));
    EXPECT_EQ(RmCoreContextCount(), 0u);
    if (c.end != ProcessEnded) {
      NtDeleteProcess(process);
    }
    // This is reached with the user's client in the Freed and ProcessEnded cases. In both the
    // process was deleted with the client still open, so the rundown has already happened.
    if (client != kernel) {
      NtCloseFile(client);   // the holder's reference; the drivers saw the close at the exit
    }
  }
}

// The shim gives up its lock while the kernel probes a context's range. A process holding the
// client's handle as an inherited one asks for a context; the process that opened the handle ends
// meanwhile (the rundown closes the client and the core frees the client's objects). The request
// comes back to a client that is gone and undoes its half: no context, no locked page.
NT_PROCESS *g_opener;

// The test forces the race from inside the probe: the hook deletes the opening process while the
// holder's request is under way. Afterwards the core, the simulator and the page locks are all
// checked for leftovers.
TEST_F(ShimTest, AClientClosedWhileItsRangeIsProbedKeepsNothing) {
  PFILE_OBJECT kernel = Bind(RmCoreDefaultConfig());
  ASSERT_NE(kernel, nullptr);
  g_opener = NtCreateProcess(450);
  NT_PROCESS *holder = NtCreateProcess(451);
  // The current process decides whose client this is: the opener is current for the open, the
  // holder for the request, so the client can go away while its sender lives on.
  NtSetCurrentProcess(g_opener);
  PFILE_OBJECT client = nullptr;
  ASSERT_EQ(NtOpenFile("\\\\.\\KVGFX", UserMode, &client), STATUS_SUCCESS);
  NtSetCurrentProcess(holder);
  BYTE *memory = (BYTE *)Low(0x3000), *range = memory + 0x1000;
  NtAddUserRange(holder, memory, 0x3000, true);
  const ULONG contexts = KvxContextCount();
  // The hook has no captures and reaches the process through g_opener. It removes itself before it
  // does anything else, so it runs once and a later probe cannot delete the process a second time.
  NtSetProbeHook([] {
    NtSetProbeHook(nullptr);
    NtDeleteProcess(g_opener);
  });
  RmAllocContextDma *block = (RmAllocContextDma *)memory;
  *block = {0x6000, KVX_DMA_VIDEO_MEMORY, Field(range), 0x1FFF, 0, 0xFFFF};
  // The request itself is still carried out normally; the loss of the client appears only in the
  // block's status.
  ASSERT_EQ(Send(client, RM_ALLOC_CONTEXT_DMA, block, sizeof(*block)), STATUS_SUCCESS);
  // The call returns the hook that was set before. A null here means the hook had removed itself,
  // so the race really took place and the checks below are not passing for want of it.
  EXPECT_EQ(NtSetProbeHook(nullptr), nullptr) << "the probe ran";
  EXPECT_EQ(block->status, RM_STATUS_NO_OBJECT);
  EXPECT_FALSE(NtPagesLocked(range, 0x2000));
  EXPECT_EQ(NtKeptRangeCount(), 0u);
  EXPECT_EQ(RmCoreContextCount(), 0u);
  EXPECT_EQ(KvxContextCount(), contexts);
  NtSetCurrentProcess(nullptr);
  NtDeleteProcess(holder);
  NtCloseFile(client);   // the holder's reference; the drivers saw the close at the opener's end

  // The next request is served as ever.
  RmAllocContextDma again = {0x6000, KVX_DMA_VIDEO_MEMORY, Field(range), 0x1FFF, 0, 0xFFFF};
  // The same handle and range are used again, so a leftover of the undone request would show up
  // here. The block may lie on the stack because the sender is a kernel client.
  ASSERT_EQ(Send(kernel, RM_ALLOC_CONTEXT_DMA, &again, sizeof(again)), STATUS_SUCCESS);
  EXPECT_EQ(again.status, RM_STATUS_OK);
  EXPECT_EQ(RmCoreContextCount(), 1u);
}

// The FIFO channel is one client's at a time, and never a process's: a user-mode open, another
// client's open while it is held, and another client's close are refused.
TEST_F(ShimTest, TheFifoChannelIsOneKernelClientsAlone) {
  PFILE_OBJECT holder = Bind(RmCoreDefaultConfig());
  ASSERT_NE(holder, nullptr);
  RmOpenChannel *open = (RmOpenChannel *)Low(0x1000);
  // User and kernel senders share this one block, so it has to lie in the user process's memory as
  // well.
  NtAddUserRange(UserProcess(), open, 0x1000, true);
  PFILE_OBJECT kernel = nullptr, user = nullptr;
  ASSERT_EQ(Open(KernelMode, &kernel), STATUS_SUCCESS);
  ASSERT_EQ(Open(UserMode, &user), STATUS_SUCCESS);
  *open = {0, 0, 0, 0, 0xFFFF, 0};
  ASSERT_EQ(Send(holder, RM_OPEN_CHANNEL, open, sizeof(*open)), STATUS_SUCCESS);
  ASSERT_EQ(open->status, RM_STATUS_OK);
  // The area is kept apart because each case overwrites the block. The refused closes then name
  // the real channel, so it is the sender that they fail on.
  const ULONG fifo = open->fifoArea;
  struct Case {
    const char *what;
    PFILE_OBJECT *client;
    ULONG code;
    uint16_t status;
  } cases[] = {
      {"a process's open", &user, RM_OPEN_CHANNEL, RM_STATUS_DENIED},
      {"another kernel client's open", &kernel, RM_OPEN_CHANNEL, RM_STATUS_EXISTS},
      {"another kernel client's close", &kernel, RM_CLOSE_CHANNEL, RM_STATUS_NO_OBJECT},
      {"a process's close", &user, RM_CLOSE_CHANNEL, RM_STATUS_NO_OBJECT},
      {"the holder's own second open", &holder, RM_OPEN_CHANNEL, RM_STATUS_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t status;
    if (c.code == RM_OPEN_CHANNEL) {
      *open = {0, 0, 0, 0, 0xFFFF, 0};
      ASSERT_EQ(Send(*c.client, RM_OPEN_CHANNEL, open, sizeof(*open)), STATUS_SUCCESS);
      status = open->status;
    } else {
      RmCloseChannel *close = (RmCloseChannel *)open;
      *close = {0, 0, fifo, 0xFFFF, 0};
      ASSERT_EQ(Send(*c.client, RM_CLOSE_CHANNEL, close, sizeof(*close)), STATUS_SUCCESS);
      status = close->status;
    }
    EXPECT_EQ(status, c.status);
  }
  // The two uses are the holder's first open and its second one in the table; the refused opens
  // added none and the refused closes took none away.
  EXPECT_EQ(KvxChannelUsers(), 2u);
  EXPECT_EQ(KvxChannelOwner(), RmCoreOwnerOf(holder));
  EXPECT_EQ(RmCoreObjectsOf(user).fifos + RmCoreObjectsOf(kernel).fifos, 0u);
  Close(holder);
  EXPECT_EQ(KvxChannelUsers(), 0u) << "the holder's close gave back both of its opens";
}

// The address in the reply is used as the chip's registers, to show that it leads to the
// simulator's channel and is not just a plausible number. Closing the channel must then take away
// what was made through it.
TEST_F(ShimTest, OpenChannelAnswersTheChipsFifoArea) {
  PFILE_OBJECT file = Bind(RmCoreDefaultConfig());
  ASSERT_NE(file, nullptr);
  RmOpenChannel open = {0, 0, 0, 0, 0xFFFF, 0};
  ASSERT_EQ(Send(file, RM_OPEN_CHANNEL, &open, sizeof(open)), STATUS_SUCCESS);
  ASSERT_EQ(open.status, RM_STATUS_OK);
  EXPECT_EQ(KvxChannelUsers(), 1u);
  EXPECT_EQ(RmCoreObjectsOf(file).fifos, 1u);
  volatile BYTE *fifo = (volatile BYTE *)(ULONG_PTR)open.fifoArea;
  EXPECT_EQ(READ_REGISTER_USHORT((PUSHORT)(fifo + 0x2000 + 0x10)), 124u);
  // The two writes go through the same window at 0x2000. The checks below find that the first left
  // 0x0E as binding 1 and the second made object 0xB0000.
  WRITE_REGISTER_ULONG((PULONG)(fifo + 0x2000), 0x0E);
  WRITE_REGISTER_ULONG((PULONG)(fifo + 0x2000 + 0x300), 0xB0000);
  ULONG cls = 0;
  EXPECT_TRUE(KvxObjectClass(0xB0000, &cls));
  EXPECT_EQ(KvxBinding(1), 0x0Eu);

  RmCloseChannel close = {0, 0, open.fifoArea, 0xFFFF, 0};
  ASSERT_EQ(Send(file, RM_CLOSE_CHANNEL, &close, sizeof(close)), STATUS_SUCCESS);
  EXPECT_EQ(close.status, RM_STATUS_OK);
  EXPECT_EQ(KvxChannelUsers(), 0u);
  EXPECT_EQ(KvxObjectCount(), 0u) << "the channel's objects go with it";
  EXPECT_EQ(RmCoreObjectsOf(file).fifos, 0u);
}

// A buffer that lands on the simulated frame buffer's bus addresses is its sender's memory,
// whether a process's or a kernel driver's: the engine reaches that buffer. Video memory is what
// lies in the view the "frame buffer" region answers, for as long as the sender holds the region;
// the bus addresses name nothing of it.
TEST_F(ShimTest, AUserBufferAtFrameBufferAddressesIsTheSendersMemory) {
  PFILE_OBJECT kernel = Bind(RmCoreDefaultConfig());
  ASSERT_NE(kernel, nullptr);
  PFILE_OBJECT user = nullptr;
  ASSERT_EQ(Open(UserMode, &user), STATUS_SUCCESS);
  NT_PROCESS *process = UserProcess();
  // The buffer starts 0x200000 bytes into the bus range. The region's size is checked below as
  // 0x400000, so the whole buffer, up to 0xFE201FFF, falls among the frame buffer's bus addresses.
  const ULONG bus = 0xFE000000u, at = bus + 0x200000u;
  void *buffer = mmap((void *)(ULONG_PTR)at, 0x2000, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  // MAP_FIXED_NOREPLACE fails if the address is in use, but a kernel that does not know the flag
  // takes the address as a hint and may map elsewhere. Such a mapping is given back before the
  // test is skipped.
  if (buffer != (void *)(ULONG_PTR)at) {
    if (buffer != MAP_FAILED) {
      munmap(buffer, 0x2000);
    }
    GTEST_SKIP() << "the address is taken in this process";
  }
  low_.push_back({buffer, 0x2000});
  NtAddUserRange(process, buffer, 0x2000, true);
  BYTE *memory = (BYTE *)Low(0x1000);
  NtAddUserRange(process, memory, 0x1000, true);
  // The region is asked for by name through a pointer, so the string has to lie in the sender's
  // memory too, at 0x100 where it is clear of the request block.
  strcpy((char *)memory + 0x100, "frame buffer");
  RmGetRegion *region = (RmGetRegion *)memory;
  *region = {Field(memory + 0x100), 0, 0, 0xFFFF, 0};
  ASSERT_EQ(Send(user, RM_GET_REGION, region, sizeof(*region)), STATUS_SUCCESS);
  ASSERT_EQ(region->status, RM_STATUS_OK);
  // The view's address is saved now because the same memory holds the next request blocks.
  const ULONG view = region->address;
  uint64_t physical = 0;
  ASSERT_TRUE(KvxPhysicalOfAddress((void *)(ULONG_PTR)view, &physical));
  EXPECT_EQ(physical, bus) << "the region is a view of video memory";
  EXPECT_EQ(region->size, 0x400000u);
  struct Case {
    const char *what;
    PFILE_OBJECT *client;
    bool releasedFirst;   // the process gives the region back before it asks
    ULONG base, limit;
    uint16_t status;
  } cases[] = {
      {"the process's buffer", &user, false, at, 0x1FFF, RM_STATUS_OK},
      {"a kernel driver's buffer", &kernel, false, at, 0x1FFF, RM_STATUS_OK},
      {"video memory in the region's view", &user, false, view + 0x10000, 0xFFFF, RM_STATUS_OK},
      {"the bus addresses, not the process's", &user, false, bus, 0xFFFF, RM_STATUS_BAD_POINTER},
      {"the region's view, released", &user, true, view + 0x10000, 0xFFFF, RM_STATUS_BAD_POINTER},
  };
  ULONG handle = 0x3000;
  // The cases share one region, and the release comes in the last one, since the view's addresses
  // must be valid for the earlier case. The bus range tried ends at 0xFE00FFFF, well below the
  // buffer, so nothing the process owns lies in it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.releasedFirst) {
      RmReleaseRegion *release = (RmReleaseRegion *)memory;
      *release = {view, 0xFFFF, 0};
      ASSERT_EQ(Send(user, RM_RELEASE_REGION, release, sizeof(*release)), STATUS_SUCCESS);
      ASSERT_EQ(release->status, RM_STATUS_OK);
    }
    RmAllocContextDma *block = (RmAllocContextDma *)memory;
    *block = {++handle, KVX_DMA_FROM_MEMORY, c.base, c.limit, 0, 0xFFFF};
    ASSERT_EQ(Send(*c.client, RM_ALLOC_CONTEXT_DMA, block, sizeof(*block)), STATUS_SUCCESS);
    EXPECT_EQ(block->status, c.status);
    KvxDmaContext context;
    ASSERT_EQ(KvxFindContext(handle, &context), c.status == RM_STATUS_OK);
    if (c.status == RM_STATUS_OK) {
      // The context keeps the address as the sender gave it; it is not turned into a bus address,
      // even for a range in the view.
      EXPECT_EQ(context.base, (ULONG_PTR)c.base) << "the engine reaches what the sender named";
      // Each accepted context is freed at once, so that after the region's release no context is
      // left to hold the view when it is checked at the end.
      RmFree *free = (RmFree *)memory;
      *free = {handle, 0xFFFF, 0};
      ASSERT_EQ(Send(*c.client, RM_FREE, free, sizeof(*free)), STATUS_SUCCESS);
      EXPECT_EQ(free->status, RM_STATUS_OK);
    }
  }
  EXPECT_EQ(RmCoreFrameView(), nullptr) << "the view goes with its last region and context";
}

}  // namespace
