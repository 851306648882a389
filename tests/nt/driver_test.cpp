// A driver loaded by file name, reached through its link, with buffered requests, pool leaks,
// user-buffer probes, lock misuse and the process notify routines.
#include <string.h>

#include <vector>

#include "driver/test_driver.h"
#include "kernel_fixture.h"
#include "win32/process.h"
#include "win32/win32.h"

// Loads the test driver for each test, sends it opens, device controls and closes by name, and
// judges it by three things: its debug output, the bytes copied back, and the misuse reports the
// base fixture collects. The base SetUp runs before the load, and its TearDown after the unload,
// because that teardown turns whatever reports remain into failures. A test that unloads the
// driver itself must null driver_, or TearDown would unload it a second time. The tests built on
// KernelTest directly load their own driver or need none.
class DriverTest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    ASSERT_EQ(NtLoadDriver("C:\\WINNT\\System32\\Drivers\\KvTestDrv.sys", "KvTest", &driver_), STATUS_SUCCESS);
  }
  void TearDown() override {
    // Null when the load in SetUp failed, since TearDown still runs then, or when the test has
    // already unloaded the driver.
    if (driver_) {
      NtUnloadDriver(driver_);
    }
    KernelTest::TearDown();
  }
  PDRIVER_OBJECT driver_ = nullptr;
};

TEST_F(DriverTest, OpensThroughItsLinkWithoutRegardToCaseAndClosesInOrder) {
  PFILE_OBJECT file;
  ASSERT_EQ(NtOpenFile("\\\\.\\KVTEST", UserMode, &file), STATUS_SUCCESS);
  EXPECT_NE(strstr(NtDebugOutput(), "create mode 1\n"), nullptr);
  // Drops the create line, so that the exact comparison below sees only what the close prints.
  NtDebugOutputClear();
  NtCloseFile(file);
  EXPECT_STREQ(NtDebugOutput(), "cleanup\nclose\n");

  // Left uninitialised on purpose: the null check below holds only if the failed open writes the
  // pointer.
  PFILE_OBJECT none;
  EXPECT_EQ(NtOpenFile("\\\\.\\KvTestX", UserMode, &none), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(none, nullptr);
}

// The driver adds one to each input byte in the system buffer and reports the whole output length.
// With 4 bytes in and 8 out, the caller gets 11, 12, 13, 14 and then four marker bytes; with 8 in
// and 4 out, it gets 11 to 14 and the rest of its array stays 0.
TEST_F(DriverTest, BufferedRequestsShowTheMarkerAndCopyBackTheReportedBytes) {
  PFILE_OBJECT file;
  ASSERT_EQ(NtOpenFile("\\DosDevices\\kvtest", KernelMode, &file), STATUS_SUCCESS);
  struct Case {
    ULONG in, out;
  } cases[] = {{4, 8}, {8, 4}, {0, 6}, {5, 0}, {6, 6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "in " << c.in << " out " << c.out);
    BYTE input[8], output[8];
    for (int i = 0; i < 8; i++) {
      input[i] = (BYTE)(10 + i);
    }
    memset(output, 0, sizeof(output));
    // No case has an output length of 99, so a call that leaves the count unwritten is noticed.
    ULONG_PTR information = 99;
    EXPECT_EQ(NtDeviceIoControlFile(file, TEST_IOCTL_ECHO, input, c.in, output, c.out, &information), STATUS_SUCCESS);
    EXPECT_EQ(information, c.out);
    for (ULONG i = 0; i < 8; i++) {
      BYTE expected = i >= c.out ? 0 : i < c.in ? (BYTE)(11 + i) : NT_BUFFER_MARKER;
      EXPECT_EQ(output[i], expected) << "byte " << i;
    }
    // The driver increments in place, so input[0] would read 11 here if it had been handed the
    // caller's own memory.
    EXPECT_EQ(input[0], 10) << "the caller's input is not the system buffer";
  }
  NtCloseFile(file);
}

TEST_F(DriverTest, UnknownRequestFailsAndLeavesTheOutputAlone) {
  PFILE_OBJECT file;
  ASSERT_EQ(NtOpenFile("\\Device\\kvtest", KernelMode, &file), STATUS_SUCCESS);
  BYTE output[4] = {1, 2, 3, 4};
  ULONG_PTR information;
  // The code matches none of the driver's cases, so its default branch fails the request with a
  // count of 0 and nothing is copied back.
  EXPECT_EQ(NtDeviceIoControlFile(file, 0x00222FF0, nullptr, 0, output, 4, &information), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(output[0], 1);
  NtCloseFile(file);
}

TEST_F(DriverTest, LeakedPoolBlockIsReportedAtTeardown) {
  PFILE_OBJECT file;
  ASSERT_EQ(NtOpenFile("\\\\.\\KvTest", KernelMode, &file), STATUS_SUCCESS);
  EXPECT_EQ(NtDeviceIoControlFile(file, TEST_IOCTL_LEAK, nullptr, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
  NtCloseFile(file);
  NtUnloadDriver(driver_);
  // Keeps TearDown from unloading the driver again.
  driver_ = nullptr;
  EXPECT_EQ(NtTeardown(), 1u);
  // Taking the reports also empties the shared list, so the expected leak does not fail the test
  // in the fixture's teardown.
  std::vector<std::string> reports = TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("pool leak: 24 bytes with tag 'Leak'"), std::string::npos) << reports[0];
}

TEST_F(DriverTest, ProbeOfAnAddressOutsideTheProcessRaisesToTheDriversHandler) {
  NT_PROCESS *process = NtCreateProcess(200);
  NtSetCurrentProcess(process);
  static BYTE user[3 * PAGE_SIZE];
  static BYTE elsewhere[64];
  TestLockRequest request = {};
  NtAddUserRange(process, user, sizeof(user), true);
  // The request block is itself a user-mode input, so it must be lent to the process too;
  // otherwise the call is refused before the driver can probe the address inside it.
  NtAddUserRange(process, &request, sizeof(request), true);
  PFILE_OBJECT file;
  ASSERT_EQ(NtOpenFile("\\\\.\\KvTest", UserMode, &file), STATUS_SUCCESS);
  struct Case {
    const BYTE *address;
    ULONG length;
    NTSTATUS status;
  } cases[] = {
      {user, sizeof(user), STATUS_SUCCESS},
      {user + 100, 200, STATUS_SUCCESS},
      {user + sizeof(user) - 16, 32, STATUS_ACCESS_VIOLATION},   // runs past the range
      {elsewhere, 16, STATUS_ACCESS_VIOLATION},
  };
  for (const Case &c : cases) {
    // The one lent block is refilled for each row. The driver copies it, probes the address it
    // names, and returns the code its exception handler caught as the request's status.
    request.address = (uint64_t)(uintptr_t)c.address;
    request.length = c.length;
    EXPECT_EQ(NtDeviceIoControlFile(file, TEST_IOCTL_LOCK_USER, &request, sizeof(request), nullptr, 0, nullptr), c.status)
        << (const void *)c.address << " + " << c.length;
  }
  // The I/O manager itself refuses a user-mode caller's buffer outside the process.
  TestLockRequest outside = request;
  EXPECT_EQ(NtDeviceIoControlFile(file, TEST_IOCTL_LOCK_USER, &outside, sizeof(outside), nullptr, 0, nullptr),
            STATUS_ACCESS_VIOLATION);
  NtCloseFile(file);
  NtDeleteProcess(process);
}

// A user-mode caller's buffered request reaches the driver only with an input it may read and an
// output it may write: any other is refused as an access violation before anything is made for it
// (no pool block stays, an unreachable size is not taken for a want of memory), and the caller's
// output keeps what it held.
TEST_F(DriverTest, AUserModeBufferedRequestWithABufferNotTheCallersNeverReachesTheDriver) {
  NT_PROCESS *process = NtCreateProcess(201);
  NtSetCurrentProcess(process);
  alignas(16) static BYTE own[64], readOnly[16], elsewhere[16];
  // Three kinds of memory: own may be read and written, readOnly may only be read, and elsewhere
  // is never lent to the process.
  NtAddUserRange(process, own, sizeof(own), true);
  NtAddUserRange(process, readOnly, sizeof(readOnly), false);
  PFILE_OBJECT file;
  ASSERT_EQ(NtOpenFile("\\\\.\\KvTest", UserMode, &file), STATUS_SUCCESS);
  BYTE *input = own, *output = own + 32;
  struct Case {
    const char *what;
    const BYTE *in;
    ULONG inBytes;
    BYTE *out;
    ULONG outBytes;
    NTSTATUS status;
  } cases[] = {
      {"both the caller's", input, 4, output, 4, STATUS_SUCCESS},
      {"an input outside the process", elsewhere, 4, output, 4, STATUS_ACCESS_VIOLATION},
      {"an input past its range", own + sizeof(own) - 4, 8, output, 4, STATUS_ACCESS_VIOLATION},
      {"an output outside the process", input, 4, elsewhere, 4, STATUS_ACCESS_VIOLATION},
      {"a read-only output", input, 4, readOnly, 4, STATUS_ACCESS_VIOLATION},
      {"a read-only input", readOnly, 4, output, 4, STATUS_SUCCESS},
      {"an output of an unreachable size", input, 4, output, 0x7FFFFFF0u, STATUS_ACCESS_VIOLATION},
  };
  // Taken after the open, so that any difference later comes from a request that kept its system
  // buffer.
  const ULONG pool = NtPoolBlockCount();
  for (const Case &c : cases) {
    // A row that succeeds changes the output, so every row starts again from the same bytes: 20 to
    // 23 at the start of each buffer and zero elsewhere.
    memset(own, 0, sizeof(own));
    memset(readOnly, 0, sizeof(readOnly));
    memset(elsewhere, 0, sizeof(elsewhere));
    for (int i = 0; i < 4; i++) {
      input[i] = readOnly[i] = elsewhere[i] = (BYTE)(20 + i);
    }
    // What a refusal must leave in place: 0 where the output is in own, 20 where it is elsewhere
    // or readOnly. A request that gets through turns the first input byte, 20, into 21.
    const BYTE held = c.out[0];
    NtDebugOutputClear();
    ULONG_PTR information = 99;
    EXPECT_EQ(NtDeviceIoControlFile(file, TEST_IOCTL_ECHO, (PVOID)c.in, c.inBytes, c.out, c.outBytes, &information),
              c.status)
        << c.what;
    const bool reached = c.status == STATUS_SUCCESS;
    EXPECT_EQ(strstr(NtDebugOutput(), "echo\n") != nullptr, reached) << c.what << ": the driver reached";
    EXPECT_EQ(information, reached ? 4u : 0u) << c.what;
    EXPECT_EQ(c.out[0], reached ? 21 : held) << c.what << ": the caller's output";
    EXPECT_EQ(NtPoolBlockCount(), pool) << c.what;
  }
  NtCloseFile(file);
  NtDeleteProcess(process);
}

TEST_F(DriverTest, ReleasingASpinLockNotHeldIsReported) {
  PFILE_OBJECT file;
  ASSERT_EQ(NtOpenFile("\\\\.\\KvTest", KernelMode, &file), STATUS_SUCCESS);
  // The driver releases a lock it has initialised but never acquired. The report is the evidence,
  // so the returned status is not looked at.
  NtDeviceIoControlFile(file, TEST_IOCTL_RELEASE_UNHELD, nullptr, 0, nullptr, 0, nullptr);
  EXPECT_TRUE(AnyContains(TakeReports(), "released by a thread that does not hold it"));
  NtCloseFile(file);
}

TEST_F(DriverTest, DeletedDeviceLivesUntilItsLastFileCloses) {
  PFILE_OBJECT file;
  ASSERT_EQ(NtOpenFile("\\\\.\\KvTest", KernelMode, &file), STATUS_SUCCESS);
  // Unloading deletes the link and the device while the file is still open. New opens then fail by
  // name and requests on the old file are refused, yet the close must still reach the driver's
  // dispatch routine.
  NtUnloadDriver(driver_);
  driver_ = nullptr;
  PFILE_OBJECT again;
  EXPECT_EQ(NtOpenFile("\\\\.\\KvTest", KernelMode, &again), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(NtDeviceIoControlFile(file, TEST_IOCTL_ECHO, nullptr, 0, nullptr, 0, nullptr), STATUS_DELETE_PENDING);
  NtDebugOutputClear();
  NtCloseFile(file);
  EXPECT_STREQ(NtDebugOutput(), "cleanup\nclose\n");
}

namespace {
// What one notify call saw. The context and the memory are sampled inside the call, because after
// the end notification the process can no longer be asked.
struct Heard {
  ULONG id;
  BOOLEAN create;
  bool inItsContext, memoryThere;
};
std::vector<Heard> g_heard;
BYTE g_page[16];

VOID NTAPI Listen(HANDLE, HANDLE id, BOOLEAN create) {
  NT_PROCESS *current = NtCurrentProcess();
  g_heard.push_back({(ULONG)(ULONG_PTR)id, create, NtProcessId(current) == (ULONG)(ULONG_PTR)id,
                     NtUserRangeValid(current, g_page, sizeof(g_page), false)});
}
}  // namespace

// A process notify routine hears each process's start and end, the end in the ending process's
// context while its memory is still there; once removed it hears nothing.
// The kernel loads a driver for the system: the process current at the time neither sees the image
// as one of its modules nor takes it along when it ends.
TEST_F(KernelTest, ADriverLoadedWhileAProcessRunsOutlivesTheProcess) {
  KvProcess *process = KvCreateProcess(0x5A5);
  KvProcess *previous = KvSetCurrentProcess(process);
  PDRIVER_OBJECT driver = nullptr;
  ASSERT_EQ(NtLoadDriver("KvTestDrv.sys", "KvTest", &driver), STATUS_SUCCESS);
  // Asked while the process is still current, since the answer depends on whose modules are
  // searched.
  HMODULE seen = GetModuleHandleA("KvTestDrv.sys");
  KvSetCurrentProcess(previous);
  KvDeleteProcess(process);
  EXPECT_EQ(seen, nullptr) << "the driver's image is among the process's modules";
  PFILE_OBJECT file;
  ASSERT_EQ(NtOpenFile("\\Device\\kvtest", KernelMode, &file), STATUS_SUCCESS);
  BYTE input[4] = {10, 11, 12, 13}, output[4] = {};
  ULONG_PTR information = 0;
  EXPECT_EQ(NtDeviceIoControlFile(file, TEST_IOCTL_ECHO, input, 4, output, 4, &information), STATUS_SUCCESS);
  EXPECT_EQ(information, 4u);
  EXPECT_EQ(output[0], 11) << "the driver's dispatch no longer answers";
  NtCloseFile(file);
  NtUnloadDriver(driver);
}

TEST_F(KernelTest, ProcessNotifyRoutinesHearStartsAndEndsUntilRemoved) {
  // The list is global, so entries from an earlier run in the same program would upset the counts.
  g_heard.clear();
  ASSERT_EQ(PsSetCreateProcessNotifyRoutine(Listen, FALSE), STATUS_SUCCESS);
  NT_PROCESS *process = NtCreateProcess(0x31);
  // Lent only after the start was announced, so memoryThere means something for the end
  // notification alone.
  NtAddUserRange(process, g_page, sizeof(g_page), true);
  NtDeleteProcess(process);
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[0].id, 0x31u);
  EXPECT_TRUE(g_heard[0].create);
  EXPECT_EQ(g_heard[1].id, 0x31u);
  EXPECT_FALSE(g_heard[1].create);
  EXPECT_TRUE(g_heard[1].inItsContext);
  EXPECT_TRUE(g_heard[1].memoryThere);

  ASSERT_EQ(PsSetCreateProcessNotifyRoutine(Listen, TRUE), STATUS_SUCCESS);
  // A whole process life after the removal must leave the count at 2.
  NtDeleteProcess(NtCreateProcess(0x32));
  EXPECT_EQ(g_heard.size(), 2u);
  // Removing a routine that is no longer registered is an error, not a silent success.
  EXPECT_EQ(PsSetCreateProcessNotifyRoutine(Listen, TRUE), STATUS_INVALID_PARAMETER);
}
