// A process's GlobalAlloc blocks are its own memory: the kernel accepts them as user buffers of
// that process (a driver may be handed their addresses), and no longer once they are freed.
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
