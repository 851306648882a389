// Requests through the shim: the length rule of every code, who may send the mode-set notices,
// user-mode pointers inside blocks, the interrupt path, and a second client served while the
// first one's request waits with the lock given up.
#include "shim_fixture.h"

using Entries = std::vector<RmCoreEntry>;

// The two mode-set codes pass if at least one of the lengths equals the block size; every other
// code needs both to equal it. For a 20-byte notice, 20 and 0 pass, while 16 and 24 fail even
// though one is short by as much as the other is long.
TEST_F(ShimTest, EveryCodeFollowsItsLengthRule) {
  PFILE_OBJECT file = Bind(RmCoreDefaultConfig());
  ASSERT_NE(file, nullptr);
  for (const RmRequestInfo &request : kRmRequests) {
    ULONG size = request.blockSize;
    bool notice = request.code == RM_POST_MODE_SET || request.code == RM_PRE_MODE_SET;
    struct Lengths {
      ULONG in, out;
      bool right;
    } lengths[] = {
        {size, size, true},
        {size, size + 4, notice},
        {size - 1, size, notice},
        {size, 0, notice},
        {0, size, notice},
        {size - 4, size + 4, false},
        {0, 0, false},
    };
    for (const Lengths &l : lengths) {
      SCOPED_TRACE(testing::Message() << std::hex << request.code << std::dec << " in " << l.in << " out " << l.out);
      // Output lengths go up to the block size plus 4, so a code with a block over 60 bytes would
      // need larger arrays here.
      BYTE in[64] = {}, out[64];
      memset(out, 0xCC, sizeof(out));
      ULONG before = RmCoreCallCount();
      ULONG_PTR information = 99;
      NTSTATUS status = NtDeviceIoControlFile(file, request.code, in, l.in, out, l.out, &information);
      if (l.right) {
        EXPECT_EQ(status, STATUS_SUCCESS);
        // The count is capped by the caller's output: a 20-byte notice returns 20 for an output of
        // 24 and 0 for an output of 0.
        EXPECT_EQ(information, std::min(size, l.out));
        ASSERT_EQ(RmCoreCallCount(), before + 1);
        EXPECT_EQ(RmCoreCallAt(before).code, request.code);
        EXPECT_EQ(RmCoreCallAt(before).client, file);
        EXPECT_TRUE(RmCoreCallAt(before).lockHeld);
        EXPECT_EQ(out[std::min(size, l.out)], 0xCC) << "nothing copied past the block or the output";
      } else {
        EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
        EXPECT_EQ(information, 0u);
        EXPECT_EQ(RmCoreCallCount(), before) << "the core is not called";
      }
    }
  }
  // The lengths match each other but the code is unknown, so the answer must be the
  // invalid-parameter status and not the one used for wrong lengths.
  BYTE block[20] = {};
  ULONG before = RmCoreCallCount();
  EXPECT_EQ(NtDeviceIoControlFile(file, 0x80102000, block, 20, block, 20, nullptr), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(RmCoreCallCount(), before);
}

TEST_F(ShimTest, ModeSetNoticesComeOnlyFromKernelModeAndCarryTheCoreVerdict) {
  RmCoreConfig config = RmCoreDefaultConfig();
  config.noticeStatus = 7;
  PFILE_OBJECT kernel = Bind(config);
  ASSERT_NE(kernel, nullptr);
  PFILE_OBJECT user;
  ASSERT_EQ(Open(UserMode, &user), STATUS_SUCCESS);
  RmModeSetNotice *notice = (RmModeSetNotice *)Low(sizeof(RmModeSetNotice));
  // The block is writable memory of the user process, so the refusal below comes from the
  // requestor's mode and not from a bad address.
  NtAddUserRange(UserProcess(), notice, sizeof(*notice), true);
  for (ULONG code : {RM_PRE_MODE_SET, RM_POST_MODE_SET}) {
    SCOPED_TRACE(testing::Message() << std::hex << code);
    *notice = RmModeSetNotice{640, 480, 16, 60, 1};
    ULONG before = RmCoreCallCount();
    EXPECT_EQ(NtDeviceIoControlFile(user, code, notice, 20, notice, 20, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RmCoreCallCount(), before);
    EXPECT_EQ(notice->status, 1u);
    ULONG_PTR information = 0;
    EXPECT_EQ(NtDeviceIoControlFile(kernel, code, notice, 20, notice, 20, &information), STATUS_SUCCESS)
        << "the core's refusal travels in the block only";
    EXPECT_EQ(information, 20u);
    EXPECT_EQ(notice->status, 7u);
  }
}

TEST_F(ShimTest, UserPointersInBlocksAreProbedInTheRequestorsMode) {
  PFILE_OBJECT kernel = Bind(RmCoreDefaultConfig());
  ASSERT_NE(kernel, nullptr);
  PFILE_OBJECT user;
  ASSERT_EQ(Open(UserMode, &user), STATUS_SUCCESS);
  NT_PROCESS *process = UserProcess();
  // Three pages with different rights: the first is writable by the user process, the second
  // read-only, the third never registered with it. The request block and the name buffer share the
  // first, 0x100 apart, so clearing 64 bytes of the block doesn't touch the name.
  BYTE *memory = (BYTE *)Low(0x3000);
  BYTE *block = memory;                  // user, writable
  char *name = (char *)memory + 0x100;   // user, writable
  char *readOnly = (char *)memory + 0x1000;
  char *outside = (char *)memory + 0x2000;   // not the process's
  NtAddUserRange(process, memory, 0x1000, true);
  NtAddUserRange(process, readOnly, 0x1000, false);
  strcpy(readOnly, "frame buffer");
  // The kernel caller's row later overwrites this copy with "KVX". That changes no result, since
  // the user rows expect a bad pointer here whatever the text is.
  strcpy(outside, "frame buffer");
  strcpy(name, "frame buffer");

  struct Case {
    const char *what;
    PFILE_OBJECT *file;
    ULONG code;
    ULONG pointer;
    ULONG status;
  } cases[] = {
      {"name into a user buffer", &user, RM_GET_DEVICE_NAME, Field(name), RM_STATUS_OK},
      {"name into a read-only buffer", &user, RM_GET_DEVICE_NAME, Field(readOnly), RM_STATUS_BAD_POINTER},
      {"name outside the process", &user, RM_GET_DEVICE_NAME, Field(outside), RM_STATUS_BAD_POINTER},
      {"name into a kernel caller's buffer", &kernel, RM_GET_DEVICE_NAME, Field(outside), RM_STATUS_OK},
      {"region name read-only", &user, RM_GET_REGION, Field(readOnly), RM_STATUS_OK},
      {"region name outside the process", &user, RM_GET_REGION, Field(outside), RM_STATUS_BAD_POINTER},
      {"region name unterminated", &user, RM_GET_REGION, Field(memory + 0x2000 - 4), RM_STATUS_BAD_POINTER},
      {"channel words outside the process", &user, RM_QUERY_DMA_CHANNEL, Field(outside), RM_STATUS_BAD_POINTER},
  };
  // These four bytes end at the page boundary with no zero among them. The next page does hold a
  // terminated string, so a reader that probed only the first byte would run on and find an end
  // there; the probe has to cover each byte up to the terminator.
  memset(memory + 0x2000 - 4, 'x', 4);   // runs on into memory outside the process
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    memset(block, 0, 64);
    ULONG size = 0, status = 0;
    if (c.code == RM_GET_DEVICE_NAME) {
      RmGetDeviceName *r = (RmGetDeviceName *)block;
      r->nameBuffer = c.pointer;
      r->nameBufferSize = RM_DEVICE_NAME_BUFFER;
      size = sizeof(*r);
    } else if (c.code == RM_GET_REGION) {
      ((RmGetRegion *)block)->name = c.pointer;
      size = sizeof(RmGetRegion);
    } else {
      RmQueryDmaChannel *r = (RmQueryDmaChannel *)block;
      r->handle = 0xFFFFFFFFu;
      r->wordsPointer = c.pointer;
      size = sizeof(*r);
    }
    // A bad pointer is reported in the block's status; the request itself still succeeds.
    ASSERT_EQ(NtDeviceIoControlFile(*c.file, c.code, block, size, block, size, nullptr), STATUS_SUCCESS);
    // The status sits in a different place in each block: the last 4 bytes for the channel query,
    // 2 bytes starting 4 from the end for the region, the last 2 for the device name. A 2-byte
    // copy leaves the upper half alone, so status has to start at 0 in each row.
    memcpy(&status, block + size - (c.code == RM_QUERY_DMA_CHANNEL ? 4 : c.code == RM_GET_REGION ? 4 : 2),
           c.code == RM_QUERY_DMA_CHANNEL ? 4 : 2);
    EXPECT_EQ(status, c.status);
    if (c.code == RM_GET_DEVICE_NAME && c.status == RM_STATUS_OK) {
      EXPECT_STREQ((const char *)(ULONG_PTR)c.pointer, "KVX");
    }
  }
}

// The queue answer alone decides whether the deferred call runs; the claim answer changes nothing
// in the entries. Interrupts are enabled again only after the deferred call has run.
TEST_F(ShimTest, InterruptRunsTheDeferredCallUnderTheLockThenReenables) {
  struct Case {
    ULONG queue, claim;
    Entries entries;
  } cases[] = {
      {0, 0, {RmCoreIsr}},
      {0, 1, {RmCoreIsr}},
      {1, 0, {RmCoreIsr, RmCoreDpc, RmCoreEnableInterrupts}},
      {1, 1, {RmCoreIsr, RmCoreDpc, RmCoreEnableInterrupts}},
  };
  RmCoreConfig config = RmCoreDefaultConfig();
  PFILE_OBJECT file = Bind(config);
  ASSERT_NE(file, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "queue " << c.queue << " claim " << c.claim);
    // Only the interrupt's answers change; the bind stays.
    config.isrQueue = c.queue;
    config.isrClaim = c.claim;
    RmCoreReconfigure(&config);
    ULONG before = RmCoreCallCount();
    NtRaiseInterrupt(11);
    ASSERT_EQ(EntriesSince(before), c.entries);
    EXPECT_GT(RmCoreCallAt(before).irql, DISPATCH_LEVEL) << "the service routine runs at device IRQL";
    if (c.queue) {
      EXPECT_TRUE(RmCoreCallAt(before + 1).lockHeld);
      EXPECT_EQ(RmCoreCallAt(before + 1).irql, DISPATCH_LEVEL);
    }
  }
}

// While the first client's request waits, the test sends the second client's request.
static PFILE_OBJECT g_second;
static PFILE_OBJECT g_clientAfterWait;
static void send_second(LONGLONG) {
  // Removed first, so a delay during the second request can't call this function again.
  NtSetDelayHook(nullptr);
  RmFree block = {0x1234, 0xFFFF, 0};
  EXPECT_EQ(NtDeviceIoControlFile(g_second, RM_FREE, &block, 8, &block, 8, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(block.status, RM_STATUS_NO_OBJECT);
}
static void wait_in_alloc_context(ULONG code, PVOID) {
  // The second client's free passes through this same hook while the first request is still
  // waiting, and it must not wait in turn.
  if (code != RM_ALLOC_CONTEXT_DMA) {
    return;
  }
  const OsServiceTable *services = RmCoreServices();
  NtSetDelayHook(send_second);
  // The delay gives up the lock, and send_second runs a whole request before it returns. That
  // request has its own current client, so the shim has to put the first one back afterwards.
  EXPECT_EQ(services->osDelay(5), 0u);
  PVOID client = nullptr;
  services->osGetCurrentClient(&client);
  g_clientAfterWait = (PFILE_OBJECT)client;
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL) << "the lock is held again";
}

TEST_F(ShimTest, SecondClientIsServedWhileTheFirstWaitsWithTheLockDropped) {
  RmCoreConfig config = RmCoreDefaultConfig();
  config.hook = wait_in_alloc_context;
  PFILE_OBJECT first = Bind(config);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(Open(KernelMode, &g_second), STATUS_SUCCESS);
  ULONG before = RmCoreCallCount();
  LONGLONG start = NtClockNow();
  RmAllocContextDma block = {0x1016, 3, 0x1000, 15, 0, 0xFFFF};
  ASSERT_EQ(NtDeviceIoControlFile(first, RM_ALLOC_CONTEXT_DMA, &block, 20, &block, 20, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(block.status, RM_STATUS_OK);
  // The clock counts in units of 100 ns, so the 5 ms delay is 50000 units.
  EXPECT_EQ(NtClockNow() - start, 5 * 10000);
  ASSERT_EQ(RmCoreCallCount(), before + 2);
  // Calls are recorded on entry, so the waiting allocation stands before the free, although the
  // free finished first.
  EXPECT_EQ(RmCoreCallAt(before).client, first);
  EXPECT_EQ(RmCoreCallAt(before + 1).code, RM_FREE);
  EXPECT_EQ(RmCoreCallAt(before + 1).client, g_second);
  EXPECT_TRUE(RmCoreCallAt(before + 1).lockHeld);
  EXPECT_EQ(g_clientAfterWait, first) << "the first client is current again after the wait";
  EXPECT_EQ(RmCoreContextCount(), 1u);
}
