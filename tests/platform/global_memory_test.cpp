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

// A module a process loads is that process's, so the blocks its code allocates are the process's
// own, whichever code makes the call: the process's own calls find the module's blocks and the
// module's calls find the process's.
TEST(GlobalMemory, AModulesBlocksAreItsLoadingProcesss) {
  KvProcess *a = KvCreateProcess(0xA11);
  KvSetCurrentProcess(a);
  HMODULE library = LoadLibraryA("KvExporter.dll");
  ASSERT_NE(library, nullptr);
  typedef HGLOBAL(WINAPI * AllocProc)(UINT, SIZE_T);
  typedef SIZE_T(WINAPI * SizeProc)(HGLOBAL);
  typedef HGLOBAL(WINAPI * FreeProc)(HGLOBAL);
  AllocProc alloc = (AllocProc)(void *)GetProcAddress(library, "ExporterGlobalAlloc");
  SizeProc size = (SizeProc)(void *)GetProcAddress(library, "ExporterGlobalSize");
  FreeProc release = (FreeProc)(void *)GetProcAddress(library, "ExporterGlobalFree");
  ASSERT_TRUE(alloc && size && release);
  HGLOBAL byModule = alloc(GMEM_FIXED, 64), byProcess = GlobalAlloc(GMEM_FIXED, 32);
  ASSERT_NE(byModule, nullptr);
  ASSERT_NE(byProcess, nullptr);
  EXPECT_EQ(GlobalSize(byModule), 64u);
  EXPECT_EQ(size(byProcess), 32u);
  EXPECT_EQ(GlobalFree(byModule), nullptr);
  EXPECT_EQ(release(byProcess), nullptr);
  EXPECT_TRUE(FreeLibrary(library));
  KvSetCurrentProcess(nullptr);
  KvDeleteProcess(a);
}
