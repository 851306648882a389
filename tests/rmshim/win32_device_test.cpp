// The client driver's way to the shim: CreateFileA and DeviceIoControl on "\\.\KVGFX" from a
// simulated process, through the kernel's I/O manager in that process's context.
#include "shim_fixture.h"
#include "win32/process.h"

TEST_F(ShimTest, Win32DeviceRequestsReachTheCoreFromTheCurrentProcess) {
  LoadCore(RmCoreDefaultConfig());
  ASSERT_EQ(LoadShim(), STATUS_SUCCESS);
  DWORD handles = KvKernelHandleCount();
  KvProcess *process = KvCreateProcess(0x4D2);
  KvSetCurrentProcess(process);
  EXPECT_EQ(NtProcessId(NtCurrentProcess()), 0x4D2u) << "the kernel follows the switch";

  HANDLE device = CreateFileA("\\\\.\\KVGFX", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  const RmRequestInfo &request = kRmRequests[0];
  // The block lives on the caller's stack, as the client's do: the process's own memory.
  BYTE block[64] = {};
  DWORD returned = 99;
  ULONG before = RmCoreCallCount();
  EXPECT_TRUE(DeviceIoControl(device, request.code, block, request.blockSize, block, request.blockSize, &returned,
                              nullptr));
  EXPECT_EQ(returned, request.blockSize);
  ASSERT_EQ(RmCoreCallCount(), before + 1);
  EXPECT_EQ(RmCoreCallAt(before).code, request.code);
  EXPECT_FALSE(NtUserRangeValid(NtCurrentProcess(), block, request.blockSize, false))
      << "the stack is the caller's buffer only for its call's own copies, not after the call";

  // The shim's own length rule comes back as a Win32 error.
  EXPECT_FALSE(DeviceIoControl(device, request.code, block, 0, block, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_SYSTEM_RESOURCES);
  EXPECT_FALSE(DeviceIoControl(device, request.code, block, 4, block, 4, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);

  // In another process the handle's value names nothing; the opener's end closes it, in the
  // opener's context.
  KvSetCurrentProcess(nullptr);
  EXPECT_FALSE(CloseHandle(device));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_FALSE(DeviceIoControl(device, request.code, block, 4, block, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_EQ(KvKernelHandleCount(), handles + 1);
  KvDeleteProcess(process);
  EXPECT_EQ(KvKernelHandleCount(), handles);

  EXPECT_EQ(CreateFileA("\\\\.\\NOSUCH", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateFileA("C:\\file.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}
