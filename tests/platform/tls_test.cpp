#include <gtest/gtest.h>

#include <thread>

#include "win32/win32.h"

TEST(Tls, ValuesArePerThread) {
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
