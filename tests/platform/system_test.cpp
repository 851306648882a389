/*
 * Checks three basics of the emulated system: the Windows version it reports, the last error and
 * thread id kept for each thread, and the interlocked operations. The threaded tests join their
 * threads before reading what those threads wrote.
 */
#include <gtest/gtest.h>

#include <thread>

#include "win32/win32.h"

TEST(System, ReportsWindowsNt40) {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwMajorVersion, 4u);
  EXPECT_EQ(info.dwMinorVersion, 0u);
  EXPECT_EQ(info.dwBuildNumber, 1381u);
  EXPECT_EQ(info.dwPlatformId, (DWORD)VER_PLATFORM_WIN32_NT);
  info.dwOSVersionInfoSize = sizeof(info) - 1;   // the caller's record is checked
  SetLastError(0);
  EXPECT_FALSE(GetVersionExA(&info));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(GetVersionExA(nullptr));
}

TEST(System, LastErrorAndThreadIdArePerThread_Threads) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at 1 so that the zero expected below must come from the new thread's own last error.
  DWORD other_error = 1, other_id = 0;
  std::thread other([&] {
    other_error = GetLastError();
    SetLastError(ERROR_INVALID_HANDLE);
    other_id = GetCurrentThreadId();
  });
  other.join();
  EXPECT_EQ(other_error, (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_NE(GetCurrentThreadId(), 0u);
  EXPECT_NE(other_id, 0u);
  EXPECT_NE(other_id, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
}

TEST(System, InterlockedOperationsReturnTheirResults_Threads) {
  volatile LONG value = 5;
  // Exchange returns the old value, 5, while increment and decrement return the new one, 10 and
  // then 9.
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedIncrement(&value), 10);
  EXPECT_EQ(InterlockedDecrement(&value), 9);
  volatile LONG counter = 0;
  // Equal numbers of steps up and down must cancel out; a lost update would normally leave a
  // remainder.
  std::thread a([&] { for (int i = 0; i < 10000; i++) InterlockedIncrement(&counter); });
  std::thread b([&] { for (int i = 0; i < 10000; i++) InterlockedDecrement(&counter); });
  a.join();
  b.join();
  EXPECT_EQ(counter, 0);
}
