// A process's GlobalAlloc blocks and VirtualAlloc reservations are its own memory: the kernel
// accepts them as user buffers of that process (a driver may be handed their addresses), and no
// longer once they are freed.
#include <gtest/gtest.h>

#include "nt/nt_system.h"
#include "win32/process.h"
#include "win32/win32.h"

TEST(UserMemory, GlobalAllocBlocksAreTheAllocatingProcesssUntilFreed) {
  void *block = (void *)GlobalAlloc(GMEM_ZEROINIT, 64);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(NtUserRangeValid(NtCurrentProcess(), block, 64, true));

  KvProcess *other = KvCreateProcess(55);
  KvSetCurrentProcess(other);
  EXPECT_FALSE(NtUserRangeValid(NtCurrentProcess(), block, 64, false));
  KvSetCurrentProcess(nullptr);
  KvDeleteProcess(other);

  GlobalFree((HGLOBAL)block);
  EXPECT_FALSE(NtUserRangeValid(NtCurrentProcess(), block, 64, false));
}

// So are its VirtualAlloc reservations, placed below 4 GB as in a 32-bit process, so that a
// 32-bit field of a request (a window page in an escape) can name them.
TEST(UserMemory, VirtualAllocReservationsAreTheProcesssBelowFourGigabytesUntilReleased) {
  BYTE *page = (BYTE *)VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ((uint64_t)(uintptr_t)page >> 32, 0u);
  EXPECT_TRUE(NtUserRangeValid(NtCurrentProcess(), page + 16, 4080, true));

  KvProcess *other = KvCreateProcess(56);
  KvSetCurrentProcess(other);
  EXPECT_FALSE(NtUserRangeValid(NtCurrentProcess(), page, 4096, false));
  KvSetCurrentProcess(nullptr);
  KvDeleteProcess(other);

  ASSERT_TRUE(VirtualFree(page, 0, MEM_RELEASE));
  EXPECT_FALSE(NtUserRangeValid(NtCurrentProcess(), page, 4096, false));
}
