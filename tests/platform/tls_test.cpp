#include <gtest/gtest.h>

#include <thread>

#include "win32/process.h"
#include "win32/win32.h"

TEST(Tls, ValuesArePerThread_Threads) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int mine = 1, theirs = 2;
  ASSERT_TRUE(TlsSetValue(slot, &mine));
  LPVOID seen_before = &mine, seen_after = nullptr;
  std::thread other([&] {
    seen_before = TlsGetValue(slot);   // a new thread starts with null
    TlsSetValue(slot, &theirs);
    seen_after = TlsGetValue(slot);
  });
  other.join();
  EXPECT_EQ(seen_before, nullptr);
  EXPECT_EQ(seen_after, &theirs);
  EXPECT_EQ(TlsGetValue(slot), &mine);
  EXPECT_TRUE(TlsFree(slot));
}

TEST(Tls, ReallocatedSlotStartsNullEverywhere) {
  DWORD slot = TlsAlloc();
  int value = 7;
  TlsSetValue(slot, &value);
  ASSERT_TRUE(TlsFree(slot));
  DWORD again = TlsAlloc();
  ASSERT_EQ(again, slot);   // the lowest free slot is handed out again
  SetLastError(ERROR_INVALID_FUNCTION);
  EXPECT_EQ(TlsGetValue(again), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);   // a stored null, not a failure
  TlsFree(again);
}

TEST(Tls, RejectsSlotsNotAllocated) {
  DWORD slot = TlsAlloc();
  TlsFree(slot);
  for (DWORD bad : {slot, (DWORD)TLS_MINIMUM_AVAILABLE, TLS_OUT_OF_INDEXES}) {
    SetLastError(0);
    EXPECT_EQ(TlsGetValue(bad), nullptr) << bad;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER) << bad;
    EXPECT_FALSE(TlsSetValue(bad, &slot)) << bad;
    EXPECT_FALSE(TlsFree(bad)) << bad;
  }
}

TEST(Tls, RunsOutAfterEverySlotIsTaken) {
  std::vector<DWORD> taken;
  for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) {
    taken.push_back(slot);
  }
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_ITEMS);
  EXPECT_LE(taken.size(), (size_t)TLS_MINIMUM_AVAILABLE);
  EXPECT_GT(taken.size(), 0u);
  for (DWORD slot : taken) {
    EXPECT_TRUE(TlsFree(slot));
  }
}

// An ended process's indices are free again, and a new allocation of one starts null.
TEST(Tls, AProcessIndicesGoWhenItEnds) {
  KvProcess *process = KvCreateProcess(0x715);
  KvProcess *previous = KvSetCurrentProcess(process);
  DWORD slot = TlsAlloc();
  int value = 5;
  EXPECT_TRUE(TlsSetValue(slot, &value));
  KvSetCurrentProcess(previous);
  KvDeleteProcess(process);
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  EXPECT_EQ(TlsAlloc(), slot);   // the lowest free slot, as before the process took it
  SetLastError(ERROR_INVALID_FUNCTION);
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  EXPECT_TRUE(TlsFree(slot));
}

// An index allocated for every process (by what the emulation loads once for all) serves each process,
// outlives any of them, and is freed only by the same kind of work.
TEST(Tls, AnIndexForEveryProcessServesEachAndOnlyThatWorkFreesIt) {
  KvHolder holder = KvSetHolder(KvForEveryProcess);
  DWORD slot = TlsAlloc();
  KvSetHolder(holder);
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  KvProcess *process = KvCreateProcess(0x716);
  KvProcess *previous = KvSetCurrentProcess(process);
  int value = 6;
  EXPECT_TRUE(TlsSetValue(slot, &value));
  EXPECT_EQ(TlsGetValue(slot), &value);
  SetLastError(0);
  EXPECT_FALSE(TlsFree(slot));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  KvSetCurrentProcess(previous);
  KvDeleteProcess(process);
  EXPECT_EQ(TlsGetValue(slot), &value) << "the index went with a process that used it";
  holder = KvSetHolder(KvForEveryProcess);
  EXPECT_TRUE(TlsFree(slot));
  KvSetHolder(holder);
}

// Each process has every index of its own: two processes both take all of them, and a thread that
// moves between them finds each process's values again, also in the cells read relative to the
// thread pointer (as the client driver reads its context slot).
TEST(Tls, EachProcessHasEveryIndexAndAThreadFindsItsValuesOnReturn) {
  KvProcess *processes[2] = {KvCreateProcess(0x717), KvCreateProcess(0x718)};
  int values[2] = {1, 2};
  KvProcess *previous = KvCurrentProcess();
  DWORD first[2] = {};
  for (int p = 0; p < 2; p++) {
    KvSetCurrentProcess(processes[p]);
    int taken = 0;
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES; taken++) {
      if (taken == 0)
        first[p] = index;
    }
    EXPECT_EQ(taken, TLS_MINIMUM_AVAILABLE) << "process " << p;
    EXPECT_EQ(TlsGetValue(first[p]), nullptr) << "process " << p << " sees another's value";
    EXPECT_TRUE(TlsSetValue(first[p], &values[p]));
  }
  ASSERT_EQ(first[0], first[1]);
  for (int round = 0; round < 3; round++) {
    for (int p = 0; p < 2; p++) {
      KvSetCurrentProcess(processes[p]);
      EXPECT_EQ(TlsGetValue(first[p]), &values[p]) << "process " << p;
      void *cell = *(void **)((char *)__builtin_thread_pointer() + KvTlsCellOffset(first[p]));
      EXPECT_EQ(cell, &values[p]) << "process " << p;
    }
  }
  KvSetCurrentProcess(previous);
  for (KvProcess *process : processes)
    KvDeleteProcess(process);
}
