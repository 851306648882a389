#include <gtest/gtest.h>

#include <string.h>

#include "win32/process.h"
#include "win32/win32.h"

static bool all_zero(const void *block, size_t bytes) {
  for (size_t i = 0; i < bytes; i++) {
    if (((const BYTE *)block)[i] != 0) {
      return false;
    }
  }
  return true;
}

TEST(GlobalMemory, ZeroInitAndSize) {
  // Dirty the heap first so that zeros come from GMEM_ZEROINIT, not from fresh pages.
  for (SIZE_T bytes : {(SIZE_T)1, (SIZE_T)24, (SIZE_T)4096, (SIZE_T)100000}) {
    HGLOBAL dirty = GlobalAlloc(GMEM_FIXED, bytes);
    memset(dirty, 0xA5, bytes);
    GlobalFree(dirty);
    HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, bytes);
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_TRUE(all_zero(block, bytes)) << bytes;
    EXPECT_EQ(GlobalSize(block), bytes);
    EXPECT_EQ((uintptr_t)block % 8, 0u) << bytes;
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
}

TEST(GlobalMemory, ReAllocKeepsDataAndZeroesTheGrowth) {
  HGLOBAL block = GlobalAlloc(GPTR, 16);
  memset(block, 0x5A, 16);
  HGLOBAL grown = GlobalReAlloc(block, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(GlobalSize(grown), 4096u);
  EXPECT_EQ(((BYTE *)grown)[15], 0x5A);
  EXPECT_TRUE(all_zero((BYTE *)grown + 16, 4096 - 16));
  HGLOBAL shrunk = GlobalReAlloc(grown, 8, 0);
  EXPECT_EQ(shrunk, grown);   // shrinking never moves
  EXPECT_EQ(GlobalSize(shrunk), 8u);
  GlobalFree(shrunk);
}

TEST(GlobalMemory, FixedBlockDoesNotMoveToGrow) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 16);
  SetLastError(0);
  EXPECT_EQ(GlobalReAlloc(block, 1 << 20, 0), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(GlobalSize(block), 16u);   // the failed call left the block alone
  GlobalFree(block);
}

TEST(GlobalMemory, RejectsWhatItDidNotAllocate) {
  alignas(16) BYTE stack[64] = {};
  SetLastError(0);
  EXPECT_EQ(GlobalSize(stack + 32), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalFree(stack + 32), (HGLOBAL)(stack + 32));   // failure hands the block back
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, (SIZE_T)-8), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
}

// One copy of a library serves every emulated process, so the blocks its own code allocates are
// the library's: its calls find them whichever process is current, a process's own calls do not,
// and the end of the process that was current at the allocation leaves them in place.
TEST(GlobalMemory, ALibrarysBlocksAreItsOwnInEveryProcess) {
  HMODULE library = LoadLibraryA("KvExporter.dll");
  ASSERT_NE(library, nullptr);
  typedef HGLOBAL(WINAPI * AllocProc)(SIZE_T);
  typedef SIZE_T(WINAPI * SizeProc)(HGLOBAL);
  typedef HGLOBAL(WINAPI * FreeProc)(HGLOBAL);
  AllocProc alloc = (AllocProc)(void *)GetProcAddress(library, "ExporterGlobalAlloc");
  SizeProc size = (SizeProc)(void *)GetProcAddress(library, "ExporterGlobalSize");
  FreeProc release = (FreeProc)(void *)GetProcAddress(library, "ExporterGlobalFree");
  ASSERT_TRUE(alloc && size && release);
  KvProcess *a = KvCreateProcess(0xA11), *b = KvCreateProcess(0xB11);
  KvSetCurrentProcess(a);
  HGLOBAL block = alloc(64);
  ASSERT_NE(block, nullptr);
  memset(block, 0x3A, 64);
  SetLastError(0);
  EXPECT_EQ(GlobalSize(block), 0u) << "not A's own";
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  KvSetCurrentProcess(nullptr);
  KvDeleteProcess(a);
  KvSetCurrentProcess(b);
  EXPECT_EQ(GlobalFree(block), block) << "not B's own";
  EXPECT_EQ(size(block), 64u) << "the library's, past A's end";
  EXPECT_EQ(((const BYTE *)block)[63], 0x3A);
  EXPECT_EQ(release(block), nullptr);
  EXPECT_EQ(size(block), 0u);
  KvSetCurrentProcess(nullptr);
  KvDeleteProcess(b);
  FreeLibrary(library);
}
