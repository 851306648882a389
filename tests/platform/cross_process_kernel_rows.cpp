// Rows of the cross-process table for the calls that name a kernel object by handle: B passes the
// value of A's handle, which in B names nothing (B makes no handle of its own in these rows), so
// the call fails with ERROR_INVALID_HANDLE and A's object keeps its references and its state.
#include "cross_process.h"

namespace {

const char kMutex[] = "KvCross_AMutex", kSection[] = "KvCross_ASection";

// A's mutex, owned by A when asked, and its handle.
HANDLE AMutex(const CrossProcessPair &p, BOOL owned) {
  HANDLE h = nullptr;
  AsProcess(p.a, [&] { h = CreateMutexA(nullptr, owned, kMutex); });
  EXPECT_NE(h, nullptr);
  return h;
}

HANDLE ASection(const CrossProcessPair &p) {
  HANDLE h = nullptr;
  AsProcess(p.a, [&] { h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, kSection); });
  EXPECT_NE(h, nullptr);
  return h;
}

HANDLE AToken(const CrossProcessPair &p) {
  HANDLE h = nullptr;
  AsProcess(p.a, [&] { EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES, &h)); });
  return h;
}

// B's call failed for want of a handle: its result was the call's failure value.
void ExpectInvalidHandle(bool failed, const char *entry) {
  EXPECT_TRUE(failed) << entry << " acted on another process's handle";
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE) << entry;
}

// A's mutex is as it was: unowned (A can take it and give it back once) or owned by A.
void ExpectAMutex(const CrossProcessPair &p, HANDLE h, bool owned) {
  EXPECT_EQ(KvKernelObjectReferences(kMutex), 1);
  AsProcess(p.a, [&] {
    if (!owned) {
      EXPECT_EQ(WaitForSingleObject(h, 0), (DWORD)WAIT_OBJECT_0);
    }
    EXPECT_TRUE(ReleaseMutex(h));
    EXPECT_FALSE(ReleaseMutex(h)) << "released more often than taken";
  });
}

void ExpectASection(const CrossProcessPair &p, HANDLE h) {
  EXPECT_EQ(KvKernelObjectReferences(kSection), 1);
  AsProcess(p.a, [&] {
    void *view = MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0);
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(KvProcessViewCount(p.b), 0);
    EXPECT_TRUE(UnmapViewOfFile(view));
  });
}

// A's token still answers A.
void ExpectAToken(const CrossProcessPair &p, HANDLE h) {
  AsProcess(p.a, [&] {
    DWORD bytes = 0;
    EXPECT_FALSE(GetTokenInformation(h, TokenGroups, nullptr, 0, &bytes));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_GT(bytes, 0u);
  });
}

}  // namespace

const CrossProcessRow kKernelHandleRows[] = {
    {"CloseHandle", "Mutex",
     [](const CrossProcessPair &p) {
       HANDLE h = AMutex(p, FALSE);
       AsProcess(p.b, [&] { ExpectInvalidHandle(!CloseHandle(h), "CloseHandle"); });
       ExpectAMutex(p, h, false);
     }},
    {"WaitForSingleObject", "Mutex",
     [](const CrossProcessPair &p) {
       HANDLE h = AMutex(p, FALSE);
       AsProcess(p.b, [&] { ExpectInvalidHandle(WaitForSingleObject(h, 0) == WAIT_FAILED, "WaitForSingleObject"); });
       ExpectAMutex(p, h, false);
     }},
    {"ReleaseMutex", "OwnedMutex",
     [](const CrossProcessPair &p) {
       HANDLE h = AMutex(p, TRUE);
       AsProcess(p.b, [&] { ExpectInvalidHandle(!ReleaseMutex(h), "ReleaseMutex"); });
       ExpectAMutex(p, h, true);
     }},
    {"DeviceIoControl", "Handle",
     [](const CrossProcessPair &p) {
       HANDLE h = AMutex(p, FALSE);
       BYTE in[4] = {1, 2, 3, 4}, out[4] = {};
       DWORD returned = 0;
       AsProcess(p.b, [&] {
         ExpectInvalidHandle(!DeviceIoControl(h, 0x222000, in, 4, out, 4, &returned, nullptr), "DeviceIoControl");
       });
       ExpectAMutex(p, h, false);
     }},
    {"MapViewOfFile", "Section",
     [](const CrossProcessPair &p) {
       HANDLE h = ASection(p);
       AsProcess(p.b, [&] { ExpectInvalidHandle(!MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0), "MapViewOfFile"); });
       ExpectASection(p, h);
     }},
    {"CreateFileMappingA", "FileHandle",
     [](const CrossProcessPair &p) {
       HANDLE h = AMutex(p, FALSE);
       AsProcess(p.b, [&] {
         ExpectInvalidHandle(!CreateFileMappingA(h, nullptr, PAGE_READWRITE, 0, 4096, nullptr), "CreateFileMappingA");
       });
       ExpectAMutex(p, h, false);
     }},
    {"OpenProcessToken", "ProcessHandle",
     [](const CrossProcessPair &p) {
       HANDLE h = AMutex(p, FALSE), token = nullptr;
       AsProcess(p.b, [&] { ExpectInvalidHandle(!OpenProcessToken(h, TOKEN_QUERY, &token), "OpenProcessToken"); });
       EXPECT_EQ(token, nullptr);
       ExpectAMutex(p, h, false);
     }},
    {"OpenThreadToken", "ThreadHandle",
     [](const CrossProcessPair &p) {
       HANDLE h = AMutex(p, FALSE), token = nullptr;
       AsProcess(p.b, [&] { ExpectInvalidHandle(!OpenThreadToken(h, TOKEN_QUERY, TRUE, &token), "OpenThreadToken"); });
       EXPECT_EQ(token, nullptr);
       ExpectAMutex(p, h, false);
     }},
    {"GetTokenInformation", "Token",
     [](const CrossProcessPair &p) {
       HANDLE h = AToken(p);
       BYTE info[256];
       DWORD bytes = 0;
       AsProcess(p.b, [&] {
         ExpectInvalidHandle(!GetTokenInformation(h, TokenGroups, info, sizeof info, &bytes), "GetTokenInformation");
       });
       ExpectAToken(p, h);
     }},
    {"AdjustTokenPrivileges", "Token",
     [](const CrossProcessPair &p) {
       HANDLE h = AToken(p);
       TOKEN_PRIVILEGES privileges = {};
       privileges.PrivilegeCount = 1;
       privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
       AsProcess(p.b, [&] {
         ExpectInvalidHandle(!AdjustTokenPrivileges(h, FALSE, &privileges, 0, nullptr, nullptr),
                             "AdjustTokenPrivileges");
       });
       ExpectAToken(p, h);
     }},
};
const size_t kKernelHandleRowCount = sizeof kKernelHandleRows / sizeof *kKernelHandleRows;
