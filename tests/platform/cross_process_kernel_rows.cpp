// Rows of the cross-process table for the calls that name a kernel object or a registry key by
// handle: B passes the value of A's handle, which in B names nothing (B makes no handle of its own
// in these rows), so the call fails with ERROR_INVALID_HANDLE and A's object keeps its references
// and its state.
#include "cross_process.h"
#include "administrator.h"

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
  AsProcess(p.a, [&] {
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES, &h));
  });
  return h;
}

// B's call failed for want of a handle: its result was the call's failure value.
void ExpectInvalidHandle(bool failed, const char *entry) { ExpectRefused(failed, ERROR_INVALID_HANDLE, entry); }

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

// A's registry key, opened by A for all access, holding the value "v" = 0x2C.
HKEY AKey(const CrossProcessPair &p) {
  HKEY key = nullptr;
  AsProcess(p.a, [&] {
    AsAdministrator([&] {
      EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KvCrossProcess", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr),
                ERROR_SUCCESS);
      DWORD v = 0x2C;
      EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_DWORD, (const BYTE *)&v, 4), ERROR_SUCCESS);
    });
  });
  return key;
}

// A's key still opens A's value, unchanged, and closes once.
void ExpectAKey(const CrossProcessPair &p, HKEY key) {
  AsProcess(p.a, [&] {
    DWORD v = 0, bytes = 4, type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, (BYTE *)&v, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(v, 0x2Cu);
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyExA(key, "B", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND) << "B made a key under A's";
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  });
}

// B, a plain user (no Administrators group), opens the machine's key that A made as an
// administrator, as anyone may, for every access: the change is ERROR_ACCESS_DENIED, reading stays
// open, and A's key is as A left it.
template <typename Change> void MachineKeyRow(const CrossProcessPair &p, Change change) {
  HKEY key = AKey(p);
  AsProcess(p.b, [&] {
    HKEY own = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KvCrossProcess", 0, KEY_ALL_ACCESS, &own), ERROR_SUCCESS);
    EXPECT_EQ(change(own), ERROR_ACCESS_DENIED);
    DWORD v = 0, bytes = 4;
    EXPECT_EQ(RegQueryValueExA(own, "v", nullptr, nullptr, (BYTE *)&v, &bytes), ERROR_SUCCESS) << "reading is open";
    EXPECT_EQ(v, 0x2Cu);
    RegCloseKey(own);
  });
  ExpectAKey(p, key);
}

}  // namespace

const CrossProcessRow kKernelHandleRows[] = {
    {"RegSetValueExA", "MachineKeyWithoutAdministrators",
     [](const CrossProcessPair &p) {
       MachineKeyRow(p, [](HKEY own) {
         DWORD v = 0x66;
         return RegSetValueExA(own, "v", 0, REG_DWORD, (const BYTE *)&v, 4);
       });
     }},
    {"RegDeleteValueA", "MachineKeyWithoutAdministrators",
     [](const CrossProcessPair &p) { MachineKeyRow(p, [](HKEY own) { return RegDeleteValueA(own, "v"); }); }},
    {"RegCreateKeyExA", "MachineKeyWithoutAdministrators",
     [](const CrossProcessPair &p) {
       MachineKeyRow(p, [](HKEY own) {
         HKEY made = nullptr;
         LONG r = RegCreateKeyExA(own, "B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr);
         EXPECT_EQ(made, nullptr);
         return r;
       });
     }},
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
    // advapi32's registry keys answer with their error code, not the thread's last error.
    {"RegOpenKeyExA", "Key",
     [](const CrossProcessPair &p) {
       HKEY key = AKey(p), opened = nullptr;
       AsProcess(p.b, [&] { EXPECT_EQ(RegOpenKeyExA(key, nullptr, 0, KEY_READ, &opened), ERROR_INVALID_HANDLE); });
       EXPECT_EQ(opened, nullptr);
       ExpectAKey(p, key);
     }},
    {"RegCreateKeyExA", "Key",
     [](const CrossProcessPair &p) {
       HKEY key = AKey(p), made = nullptr;
       AsProcess(p.b, [&] {
         EXPECT_EQ(RegCreateKeyExA(key, "B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr),
                   ERROR_INVALID_HANDLE);
       });
       EXPECT_EQ(made, nullptr);
       ExpectAKey(p, key);
     }},
    {"RegQueryValueExA", "Key",
     [](const CrossProcessPair &p) {
       HKEY key = AKey(p);
       DWORD v = 0x55, bytes = 4;
       AsProcess(p.b, [&] {
         EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, (BYTE *)&v, &bytes), ERROR_INVALID_HANDLE);
       });
       EXPECT_EQ(v, 0x55u) << "B read A's value";
       ExpectAKey(p, key);
     }},
    {"RegSetValueExA", "Key",
     [](const CrossProcessPair &p) {
       HKEY key = AKey(p);
       DWORD v = 0x66;
       AsProcess(p.b, [&] {
         EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_DWORD, (const BYTE *)&v, 4), ERROR_INVALID_HANDLE);
       });
       ExpectAKey(p, key);
     }},
    {"RegDeleteValueA", "Key",
     [](const CrossProcessPair &p) {
       HKEY key = AKey(p);
       AsProcess(p.b, [&] { EXPECT_EQ(RegDeleteValueA(key, "v"), ERROR_INVALID_HANDLE); });
       ExpectAKey(p, key);
     }},
    {"RegCloseKey", "Key",
     [](const CrossProcessPair &p) {
       HKEY key = AKey(p);
       AsProcess(p.b, [&] { EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE); });
       ExpectAKey(p, key);
     }},
};
const size_t kKernelHandleRowCount = sizeof kKernelHandleRows / sizeof *kKernelHandleRows;
