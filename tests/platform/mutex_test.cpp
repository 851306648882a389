/*
 * Exercises the Win32 mutex calls: recursive ownership, waiting, named objects, and the errors
 * refused calls leave. A mutex belongs to a thread, so the tests that need a contender start a
 * short-lived thread that writes its result into a captured local. The main thread reads plain
 * results only after join, which orders the two accesses.
 */
#include <gtest/gtest.h>

#include <thread>

#include "win32/win32.h"

TEST(Mutex, OwnerReentersAndOthersWait_Threads) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(mutex, nullptr);
  ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);   // recursive

  DWORD while_held = 0, after_release = 0;
  std::thread other([&] { while_held = WaitForSingleObject(mutex, 0); });
  other.join();
  EXPECT_EQ(while_held, WAIT_TIMEOUT);

  EXPECT_TRUE(ReleaseMutex(mutex));
  std::thread still_held([&] { while_held = WaitForSingleObject(mutex, 10); });
  still_held.join();
  EXPECT_EQ(while_held, WAIT_TIMEOUT);   // one release per acquisition

  EXPECT_TRUE(ReleaseMutex(mutex));
  // An infinite wait here means a mutex that is still held hangs the test instead of failing it.
  // The thread releases before it ends, as ending while owner would abandon the mutex.
  std::thread free_now([&] {
    after_release = WaitForSingleObject(mutex, INFINITE);
    ReleaseMutex(mutex);
  });
  free_now.join();
  EXPECT_EQ(after_release, WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(mutex));
}

TEST(Mutex, WaiterGetsItWhenTheOwnerReleases_Threads) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);   // owned from the start
  LONG entered = 0;
  std::thread waiter([&] {
    if (WaitForSingleObject(mutex, INFINITE) == WAIT_OBJECT_0) {
      InterlockedExchange(&entered, 1);
      ReleaseMutex(mutex);
    }
  });
  // Gives the waiter time to reach its wait. A waiter that starts late cannot fail the test, since
  // the mutex is held throughout.
  Sleep(20);
  // The flag is read by an exchange because the waiter may be running; after join a plain read is
  // enough.
  EXPECT_EQ(InterlockedExchange(&entered, 0), 0);   // still held by this thread
  ReleaseMutex(mutex);
  waiter.join();
  EXPECT_EQ(entered, 1);
  CloseHandle(mutex);
}

TEST(Mutex, OnlyTheOwnerReleases_Threads) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(mutex));   // not owned at all
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_OWNER);
  WaitForSingleObject(mutex, INFINITE);
  BOOL released = TRUE;
  DWORD error = 0;
  std::thread other([&] {
    released = ReleaseMutex(mutex);
    // The last error is kept per thread, so it must be read on the thread whose release failed.
    error = GetLastError();
  });
  other.join();
  EXPECT_FALSE(released);
  EXPECT_EQ(error, (DWORD)ERROR_NOT_OWNER);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST(Mutex, NamedMutexIsOneObject_Threads) {
  HANDLE first = CreateMutexA(nullptr, TRUE, "KoraTestMutex");
  ASSERT_NE(first, nullptr);
  // Nothing clears the error beforehand, so creating a new object must itself set ERROR_SUCCESS.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  HANDLE second = CreateMutexA(nullptr, FALSE, "KoraTestMutex");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, "KoraTestMutex");
  ASSERT_NE(opened, nullptr);
  EXPECT_NE(first, second);

  DWORD through_open = 0;
  std::thread other([&] { through_open = WaitForSingleObject(opened, 0); });
  other.join();
  EXPECT_EQ(through_open, WAIT_TIMEOUT);   // held through the first handle
  EXPECT_TRUE(ReleaseMutex(second));       // any handle of the owner's object releases it

  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(CloseHandle(opened));
  SetLastError(0);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "KoraTestMutex"), nullptr);   // gone with its last handle
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST(Mutex, BadHandlesFail) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(mutex));
  // The first value is the handle just closed. Nothing may be created between the close and this
  // loop, or that value could name a live object again.
  for (HANDLE bad : {mutex, (HANDLE) nullptr, INVALID_HANDLE_VALUE, (HANDLE)(uintptr_t)0x12345678}) {
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED) << bad;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE) << bad;
    EXPECT_FALSE(ReleaseMutex(bad)) << bad;
    EXPECT_FALSE(CloseHandle(bad)) << bad;
  }
}
