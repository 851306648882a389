// Named sections on the paging file and simulated processes: each process maps the one section at
// its own address, sees the other's writes, keeps its own per-process data and id, and a view
// keeps the section alive after its handle is closed.
#include <gtest/gtest.h>
#include <string.h>

#include "win32/process.h"
#include "win32/win32.h"

TEST(Sections, TwoProcessesShareOneNamedSection) {
  const char *name = "KvTest_SharedSection";
  DWORD handlesBefore = KvKernelHandleCount();
  KvProcess *first = KvCreateProcess(0x111), *second = KvCreateProcess(0x222);
  KvProcess *previous = KvSetCurrentProcess(first);
  EXPECT_EQ(GetCurrentProcessId(), 0x111u);
  SetLastError(77);
  HANDLE a = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x20040, name);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  BYTE *viewA = (BYTE *)MapViewOfFile(a, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  ASSERT_NE(viewA, nullptr);
  EXPECT_EQ(viewA[0x2003F], 0) << "a new section reads zeros";
  viewA[4] = 0x5A;
  EXPECT_EQ(KvProcessViewCount(first), 1);

  KvSetCurrentProcess(second);
  EXPECT_EQ(GetCurrentProcessId(), 0x222u);
  HANDLE b = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  BYTE *viewB = (BYTE *)MapViewOfFile(b, FILE_MAP_WRITE, 0, 0, 0);
  ASSERT_NE(viewB, nullptr);
  EXPECT_NE(viewA, viewB);
  EXPECT_EQ(viewB[4], 0x5A) << "the existing section keeps its contents and size";
  EXPECT_EQ(viewB[0x2003F], 0);
  viewB[5] = 0xA5;
  EXPECT_EQ(viewA[5], 0xA5);
  // Two handles and two views reference the section.
  EXPECT_EQ(KvKernelObjectReferences(name), 4);
  EXPECT_FALSE(UnmapViewOfFile(viewA)) << "another process's view";
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_ADDRESS);

  // A view outlives the handles; the last unmap ends the section and frees its name.
  EXPECT_TRUE(CloseHandle(b));
  EXPECT_TRUE(UnmapViewOfFile(viewB));
  EXPECT_FALSE(UnmapViewOfFile(viewB));
  KvSetCurrentProcess(first);
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_EQ(KvKernelObjectReferences(name), 1);
  EXPECT_EQ(viewA[5], 0xA5);
  EXPECT_TRUE(UnmapViewOfFile(viewA));
  EXPECT_EQ(KvKernelObjectReferences(name), 0);
  EXPECT_EQ(KvKernelHandleCount(), handlesBefore);

  KvSetCurrentProcess(previous);
  KvDeleteProcess(first);
  KvDeleteProcess(second);
}

TEST(Sections, RefusedRequests) {
  HANDLE readOnly = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, nullptr);
  ASSERT_NE(readOnly, nullptr);
  struct {
    HANDLE section;
    DWORD access, offset;
    SIZE_T bytes;
    DWORD error;
  } cases[] = {
      {readOnly, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
      {readOnly, FILE_MAP_READ, 0x1000, 0, ERROR_INVALID_PARAMETER},   // not on 64 KB
      {readOnly, FILE_MAP_READ, 0, 8192, ERROR_INVALID_PARAMETER},     // past the end
      {readOnly, 0, 0, 0, ERROR_INVALID_PARAMETER},
      {(HANDLE)(uintptr_t)0x7FF0, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
  };
  for (auto &c : cases) {
    EXPECT_EQ(MapViewOfFile(c.section, c.access, 0, c.offset, c.bytes), nullptr);
    EXPECT_EQ(GetLastError(), c.error) << c.access << " " << c.offset;
  }
  void *view = MapViewOfFile(readOnly, FILE_MAP_READ, 0, 0, 0);
  EXPECT_NE(view, nullptr);
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(CloseHandle(readOnly));
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(CreateFileMappingA((HANDLE)(uintptr_t)8, nullptr, PAGE_READWRITE, 0, 64, nullptr), nullptr);
  // A name held by another kind of object is refused.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "KvTest_Taken");
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "KvTest_Taken"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  CloseHandle(mutex);
}

TEST(Processes, PerProcessDataAndCleanUp) {
  static int key;
  KvProcess *p = KvCreateProcess(0x333);
  int *initial = (int *)KvProcessData(&key, sizeof(int));
  ASSERT_NE(initial, nullptr);
  *initial = 1;
  KvSetCurrentProcess(p);
  int *own = (int *)KvProcessData(&key, sizeof(int));
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, initial);
  EXPECT_EQ(*own, 0);
  EXPECT_EQ(KvProcessData(&key, 2 * sizeof(int)), nullptr) << "a block does not grow";
  // Deleting the current process unmaps its views and makes the initial process current.
  HANDLE s = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "KvTest_Dying");
  EXPECT_NE(MapViewOfFile(s, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
  CloseHandle(s);
  EXPECT_EQ(KvKernelObjectReferences("KvTest_Dying"), 1);
  KvDeleteProcess(p);
  EXPECT_EQ(KvKernelObjectReferences("KvTest_Dying"), 0);
  EXPECT_EQ(KvCurrentProcess(), KvSetCurrentProcess(nullptr));
  EXPECT_EQ(KvProcessData(&key, sizeof(int)), initial);
  EXPECT_EQ(GetCurrentProcessId(), KvProcessId(KvCurrentProcess()));
}

// A handle is an index into its own process's table: in another process its value names nothing,
// or that process's own object; a process's handles close when it ends.
TEST(Processes, HandlesAreTheirProcesssOwnAndCloseWithIt) {
  DWORD handlesBefore = KvKernelHandleCount();
  KvProcess *first = KvCreateProcess(0x444), *second = KvCreateProcess(0x555);
  KvSetCurrentProcess(first);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "KvTest_FirstsMutex");
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "KvTest_FirstsSection");
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(section, nullptr);

  KvSetCurrentProcess(second);
  // Each row's error is taken right after its call: a braced list is evaluated in order.
  const struct {
    const char *what;
    DWORD error;
  } calls[] = {
      {"WaitForSingleObject", WaitForSingleObject(mutex, 0) == WAIT_FAILED ? GetLastError() : 0},
      {"ReleaseMutex", ReleaseMutex(mutex) ? 0 : GetLastError()},
      {"MapViewOfFile", MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0) ? 0 : GetLastError()},
      {"CloseHandle", CloseHandle(section) ? 0 : GetLastError()},
  };
  for (const auto &call : calls) {
    EXPECT_EQ(call.error, (DWORD)ERROR_INVALID_HANDLE) << call.what;
  }
  HANDLE own = CreateMutexA(nullptr, FALSE, nullptr);
  EXPECT_EQ(own, mutex) << "the same value, the second process's own object";
  EXPECT_EQ(WaitForSingleObject(own, 0), (DWORD)WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(own));
  EXPECT_EQ(KvKernelObjectReferences("KvTest_FirstsMutex"), 1);
  EXPECT_EQ(KvKernelObjectReferences("KvTest_FirstsSection"), 1);

  KvSetCurrentProcess(nullptr);
  KvDeleteProcess(first);
  EXPECT_EQ(KvKernelObjectReferences("KvTest_FirstsMutex"), 0) << "closed with its process";
  EXPECT_EQ(KvKernelObjectReferences("KvTest_FirstsSection"), 0);
  EXPECT_EQ(KvKernelHandleCount(), handlesBefore + 1);
  KvDeleteProcess(second);
  EXPECT_EQ(KvKernelHandleCount(), handlesBefore);
}
