/*
 * Checks the emulated virtual memory calls: pages that receive generated code, the steps from
 * reserving to releasing, and requests that must be refused. The first test writes a small
 * function into fresh pages under two protection schemes and calls it in the i386 build only. The
 * others follow the state of single pages through return values and the last error.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "win32/win32.h"

// mov eax, 42; ret -- the same bytes on i386 and x86-64.
static const BYTE RETURN_42[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};

// One way to obtain executable pages: either with all rights from the start, or writable first and
// switched to executable once the code is in place.
struct ExecRoute {
  const char *name;
  DWORD allocate;   // protection at commit
  DWORD flip;       // protection set after writing, 0 to keep
};

static const ExecRoute EXEC_ROUTES[] = {
    {"read-write-execute", PAGE_EXECUTE_READWRITE, 0},
    {"write then execute-read", PAGE_READWRITE, PAGE_EXECUTE_READ},
};

TEST(VirtualMemory, GeneratedCodeRunsAndReturnsAValue) {
  for (const ExecRoute &route : EXEC_ROUTES) {
    BYTE *code = (BYTE *)VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, route.allocate);
    ASSERT_NE(code, nullptr) << route.name;
    EXPECT_EQ((uintptr_t)code % 4096, 0u);
    memcpy(code, RETURN_42, sizeof(RETURN_42));
    if (route.flip) {
      DWORD old = 0;
      // The 6 bytes of code stand for their whole page, and the old protection reported must be
      // the one given at commit.
      ASSERT_TRUE(VirtualProtect(code, sizeof(RETURN_42), route.flip, &old)) << route.name;
      EXPECT_EQ(old, route.allocate) << route.name;
    }
#if defined(KORA_I386)
    EXPECT_EQ(((int (*)(void))code)(), 42) << route.name;
#endif
    EXPECT_TRUE(VirtualFree(code, 0, MEM_RELEASE)) << route.name;
  }
#if !defined(KORA_I386)
  // Placed after the loop, so the page checks above still run before the test is reported as
  // skipped.
  GTEST_SKIP() << "generated code is executed in the i386 build; here only the pages were prepared";
#endif
}

TEST(VirtualMemory, ReserveCommitDecommit) {
  const SIZE_T bytes = 4 * 4096;
  BYTE *base = (BYTE *)VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(base, nullptr);
  DWORD old;
  SetLastError(0);
  EXPECT_FALSE(VirtualProtect(base, 4096, PAGE_READWRITE, &old));   // reserved, not committed
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_ADDRESS);

  // Bytes 4196 to 4205 of the reservation lie in its second page, so that whole page is committed.
  BYTE *page = (BYTE *)VirtualAlloc(base + 4096 + 100, 10, MEM_COMMIT, PAGE_READWRITE);
  EXPECT_EQ(page, base + 4096);   // rounded down to its page
  EXPECT_EQ(page[0], 0);
  page[0] = 0x77;
  // Decommitting drops the 0x77 but keeps the address range reserved, so the same page can be
  // committed again.
  ASSERT_TRUE(VirtualFree(page, 4096, MEM_DECOMMIT));
  ASSERT_EQ(VirtualAlloc(page, 4096, MEM_COMMIT, PAGE_READWRITE), page);
  EXPECT_EQ(page[0], 0);   // a recommitted page reads zeros

  SetLastError(0);
  // The refused releases must leave the reservation intact, since the correct one after them has
  // to succeed.
  EXPECT_FALSE(VirtualFree(base, bytes, MEM_RELEASE));   // release takes size 0
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(VirtualFree(page, 0, MEM_RELEASE));       // and the reservation's base
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualMemory, RejectsBadRequests) {
  DWORD old;
  struct Case {
    const char *what;
    SIZE_T bytes;
    DWORD type, protect;
  } cases[] = {
      {"no size", 0, MEM_COMMIT, PAGE_READWRITE},
      {"unknown protection", 4096, MEM_COMMIT, 0x1234},
      {"no allocation type", 4096, 0, PAGE_READWRITE},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_EQ(VirtualAlloc(nullptr, c.bytes, c.type, c.protect), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER) << c.what;
  }
  // Commit alone with no address also reserves, which is why the release below works.
  BYTE *page = (BYTE *)VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  EXPECT_FALSE(VirtualProtect(page, 4096, PAGE_EXECUTE_READ, nullptr));   // nowhere to report the old one
  EXPECT_FALSE(VirtualProtect(page + 4096, 4096, PAGE_READONLY, &old));   // outside the reservation
  EXPECT_TRUE(VirtualFree(page, 0, MEM_RELEASE));
}
