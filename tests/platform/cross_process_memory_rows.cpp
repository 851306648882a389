// Rows of the cross-process table for the calls that name memory: B passes the address of A's
// reservation, A's global block or A's view, which in B names no memory of B's, so the call fails
// (ERROR_INVALID_ADDRESS for the virtual-memory calls and views, ERROR_INVALID_HANDLE for blocks)
// and A's memory keeps its place, its bytes and its access. The rows "FromBsOwnModule" make the
// calls from the code of a module each process loads itself: A's module makes A's memory, B's own
// instance of the module names it, and the memory is A's all the same.
#include "cross_process.h"

#include <string.h>

#include <vector>

namespace {

const SIZE_T kPage = 4096;
const char kSection[] = "KvCross_AViewSection";

BYTE Pattern(size_t i) { return (BYTE)(0x5A ^ i); }

void Fill(BYTE *p, size_t bytes) {
  for (size_t i = 0; i < bytes; i++)
    p[i] = Pattern(i);
}

bool Holds(const BYTE *p, size_t bytes) {
  for (size_t i = 0; i < bytes; i++) {
    if (p[i] != Pattern(i))
      return false;
  }
  return true;
}

// The memory calls of the test module as the process that loaded it reaches them.
struct ModuleCalls {
  decltype(&VirtualAlloc) virtualAlloc;
  decltype(&VirtualFree) virtualFree;
  decltype(&VirtualProtect) virtualProtect;
  decltype(&GlobalAlloc) globalAlloc;
  decltype(&GlobalReAlloc) globalReAlloc;
  decltype(&GlobalFree) globalFree;
  decltype(&GlobalSize) globalSize;
};

// The calls of the process's own instance of the test module (loaded for it; it goes at its end).
ModuleCalls ModuleOf(KvProcess *process) {
  ModuleCalls calls = {};
  AsProcess(process, [&] {
    HMODULE module = LoadLibraryA("KvExporter.dll");
    ASSERT_NE(module, nullptr);
    auto find = [module](const char *name) {
      void *proc = (void *)GetProcAddress(module, name);
      EXPECT_NE(proc, nullptr) << name;
      return proc;
    };
    calls.virtualAlloc = (decltype(calls.virtualAlloc))find("ExporterVirtualAlloc");
    calls.virtualFree = (decltype(calls.virtualFree))find("ExporterVirtualFree");
    calls.virtualProtect = (decltype(calls.virtualProtect))find("ExporterVirtualProtect");
    calls.globalAlloc = (decltype(calls.globalAlloc))find("ExporterGlobalAlloc");
    calls.globalReAlloc = (decltype(calls.globalReAlloc))find("ExporterGlobalReAlloc");
    calls.globalFree = (decltype(calls.globalFree))find("ExporterGlobalFree");
    calls.globalSize = (decltype(calls.globalSize))find("ExporterGlobalSize");
  });
  return calls;
}

// The stand-in's own calls, as a process's code makes them.
const ModuleCalls kOwnCalls = {VirtualAlloc, VirtualFree, VirtualProtect, GlobalAlloc, GlobalReAlloc, GlobalFree,
                               GlobalSize};

// A's reservation of two pages: the first committed read-write and filled, the second reserved;
// made through the given calls.
BYTE *AReservation(const CrossProcessPair &p, const ModuleCalls &calls = kOwnCalls) {
  BYTE *base = nullptr;
  AsProcess(p.a, [&] {
    base = (BYTE *)calls.virtualAlloc(nullptr, 2 * kPage, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(calls.virtualAlloc(base, kPage, MEM_COMMIT, PAGE_READWRITE), base);
    Fill(base, kPage);
  });
  return base;
}

// A's reservation is as A left it: its bytes, its first page read-write to A (A writes it and
// gives it back), its second page still only reserved, and the whole of it A's to release.
void ExpectAReservation(const CrossProcessPair &p, BYTE *base) {
  AsProcess(p.a, [&] {
    EXPECT_TRUE(Holds(base, kPage)) << "A's bytes";
    DWORD old = 0;
    EXPECT_TRUE(VirtualProtect(base, kPage, PAGE_READWRITE, &old));
    EXPECT_EQ(old, (DWORD)PAGE_READWRITE) << "A's access";
    base[0] = 0x11;
    EXPECT_FALSE(VirtualProtect(base + kPage, kPage, PAGE_READWRITE, &old)) << "still only reserved";
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
  });
}

void VirtualRow(const CrossProcessPair &p, const char *entry, const std::function<bool(BYTE *)> &call) {
  BYTE *base = AReservation(p);
  AsProcess(p.b, [&] {
    SetLastError(0);
    ExpectRefused(call(base), ERROR_INVALID_ADDRESS, entry);
  });
  ExpectAReservation(p, base);
}

// A's module makes A's reservation; B's own instance of the module makes the call.
void VirtualModuleRow(const CrossProcessPair &p, const char *entry,
                      const std::function<bool(const ModuleCalls &, BYTE *)> &call) {
  BYTE *base = AReservation(p, ModuleOf(p.a));
  ModuleCalls b = ModuleOf(p.b);
  AsProcess(p.b, [&] {
    SetLastError(0);
    ExpectRefused(call(b, base), ERROR_INVALID_ADDRESS, entry);
  });
  ExpectAReservation(p, base);
}

// A's global block, filled, of 64 bytes.
const SIZE_T kBlockBytes = 64;

HGLOBAL ABlock(const CrossProcessPair &p, const ModuleCalls &calls = kOwnCalls) {
  HGLOBAL block = nullptr;
  AsProcess(p.a, [&] {
    block = calls.globalAlloc(GMEM_MOVEABLE, kBlockBytes);
    ASSERT_NE(block, nullptr);
    Fill((BYTE *)block, kBlockBytes);
  });
  return block;
}

// A's block is where it was, of its size and bytes, and A's to grow and free.
void ExpectABlock(const CrossProcessPair &p, HGLOBAL block) {
  AsProcess(p.a, [&] {
    EXPECT_EQ(GlobalSize(block), kBlockBytes);
    EXPECT_TRUE(Holds((const BYTE *)block, kBlockBytes));
    HGLOBAL grown = GlobalReAlloc(block, 2 * kBlockBytes, GMEM_MOVEABLE);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(Holds((const BYTE *)grown, kBlockBytes));
    EXPECT_EQ(GlobalFree(grown), nullptr);
  });
}

void GlobalRow(const CrossProcessPair &p, const char *entry, const std::function<bool(HGLOBAL)> &call) {
  HGLOBAL block = ABlock(p);
  AsProcess(p.b, [&] {
    SetLastError(0);
    ExpectRefused(call(block), ERROR_INVALID_HANDLE, entry);
  });
  ExpectABlock(p, block);
}

// A's module makes A's block; B's own instance of the module makes the call.
void GlobalModuleRow(const CrossProcessPair &p, const char *entry,
                     const std::function<bool(const ModuleCalls &, HGLOBAL)> &call) {
  HGLOBAL block = ABlock(p, ModuleOf(p.a));
  ModuleCalls b = ModuleOf(p.b);
  AsProcess(p.b, [&] {
    SetLastError(0);
    ExpectRefused(call(b, block), ERROR_INVALID_HANDLE, entry);
  });
  ExpectABlock(p, block);
}

}  // namespace

const CrossProcessRow kMemoryRows[] = {
    {"VirtualAlloc", "CommittedPageAsReadOnly",
     [](const CrossProcessPair &p) {
       VirtualRow(p, "VirtualAlloc", [](BYTE *a) { return !VirtualAlloc(a, kPage, MEM_COMMIT, PAGE_READONLY); });
     }},
    {"VirtualAlloc", "ReservedPage",
     [](const CrossProcessPair &p) {
       VirtualRow(p, "VirtualAlloc",
                  [](BYTE *a) { return !VirtualAlloc(a + kPage, kPage, MEM_COMMIT, PAGE_READWRITE); });
     }},
    {"VirtualFree", "Reservation",
     [](const CrossProcessPair &p) {
       VirtualRow(p, "VirtualFree", [](BYTE *a) { return !VirtualFree(a, 0, MEM_RELEASE); });
     }},
    {"VirtualFree", "CommittedPage",
     [](const CrossProcessPair &p) {
       VirtualRow(p, "VirtualFree", [](BYTE *a) { return !VirtualFree(a, kPage, MEM_DECOMMIT); });
     }},
    {"VirtualProtect", "PageAsNoAccess",
     [](const CrossProcessPair &p) {
       VirtualRow(p, "VirtualProtect", [](BYTE *a) {
         DWORD old = 0;
         return !VirtualProtect(a, kPage, PAGE_NOACCESS, &old);
       });
     }},
    {"VirtualProtect", "PageAsReadOnly",
     [](const CrossProcessPair &p) {
       VirtualRow(p, "VirtualProtect", [](BYTE *a) {
         DWORD old = 0;
         return !VirtualProtect(a, kPage, PAGE_READONLY, &old);
       });
     }},
    {"GlobalFree", "Block",
     [](const CrossProcessPair &p) {
       GlobalRow(p, "GlobalFree", [](HGLOBAL a) { return GlobalFree(a) == a; });
     }},
    {"GlobalReAlloc", "BlockMoved",
     [](const CrossProcessPair &p) {
       GlobalRow(p, "GlobalReAlloc", [](HGLOBAL a) { return !GlobalReAlloc(a, 4096, GMEM_MOVEABLE); });
     }},
    {"GlobalReAlloc", "BlockShrunk",
     [](const CrossProcessPair &p) {
       GlobalRow(p, "GlobalReAlloc", [](HGLOBAL a) { return !GlobalReAlloc(a, 8, 0); });
     }},
    {"GlobalSize", "Block",
     [](const CrossProcessPair &p) { GlobalRow(p, "GlobalSize", [](HGLOBAL a) { return GlobalSize(a) == 0; }); }},
    {"VirtualAlloc", "ReservedPageFromBsOwnModule",
     [](const CrossProcessPair &p) {
       VirtualModuleRow(p, "VirtualAlloc", [](const ModuleCalls &b, BYTE *a) {
         return !b.virtualAlloc(a + kPage, kPage, MEM_COMMIT, PAGE_READWRITE);
       });
     }},
    {"VirtualFree", "ReservationFromBsOwnModule",
     [](const CrossProcessPair &p) {
       VirtualModuleRow(p, "VirtualFree", [](const ModuleCalls &b, BYTE *a) { return !b.virtualFree(a, 0, MEM_RELEASE); });
     }},
    {"VirtualProtect", "PageFromBsOwnModule",
     [](const CrossProcessPair &p) {
       VirtualModuleRow(p, "VirtualProtect", [](const ModuleCalls &b, BYTE *a) {
         DWORD old = 0;
         return !b.virtualProtect(a, kPage, PAGE_EXECUTE_READ, &old);
       });
     }},
    {"GlobalFree", "BlockFromBsOwnModule",
     [](const CrossProcessPair &p) {
       GlobalModuleRow(p, "GlobalFree", [](const ModuleCalls &b, HGLOBAL a) { return b.globalFree(a) == a; });
     }},
    {"GlobalReAlloc", "BlockFromBsOwnModule",
     [](const CrossProcessPair &p) {
       GlobalModuleRow(p, "GlobalReAlloc",
                       [](const ModuleCalls &b, HGLOBAL a) { return !b.globalReAlloc(a, 4096, GMEM_MOVEABLE); });
     }},
    {"GlobalSize", "BlockFromBsOwnModule",
     [](const CrossProcessPair &p) {
       GlobalModuleRow(p, "GlobalSize", [](const ModuleCalls &b, HGLOBAL a) { return b.globalSize(a) == 0; });
     }},
    {"UnmapViewOfFile", "View",
     [](const CrossProcessPair &p) {
       HANDLE section = nullptr;
       BYTE *view = nullptr;
       AsProcess(p.a, [&] {
         section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, kSection);
         ASSERT_NE(section, nullptr);
         view = (BYTE *)MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0);
         ASSERT_NE(view, nullptr);
         Fill(view, kPage);
       });
       AsProcess(p.b, [&] {
         SetLastError(0);
         ExpectRefused(!UnmapViewOfFile(view), ERROR_INVALID_ADDRESS, "UnmapViewOfFile");
       });
       EXPECT_EQ(KvProcessViewCount(p.a), 1);
       AsProcess(p.a, [&] {
         EXPECT_TRUE(Holds(view, kPage));
         view[0] = 0x11;
         EXPECT_TRUE(UnmapViewOfFile(view));
         EXPECT_TRUE(CloseHandle(section));
       });
     }},
    // A SID lives in its process's heap: B's FreeSid of A's SID, or of A's global block, frees
    // nothing, and A's SID is still A's to compare and free.
    {"FreeSid", "SidAndBlock",
     [](const CrossProcessPair &p) {
       SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
       PSID sid = nullptr;
       HGLOBAL block = nullptr;
       DWORD sids = KvSecurityLiveSids();
       AsProcess(p.a, [&] {
         ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                              0, 0, 0, &sid));
         block = GlobalAlloc(GMEM_FIXED, kPage);
         ASSERT_NE(block, nullptr);
         Fill((BYTE *)block, kPage);
       });
       std::vector<BYTE> was((BYTE *)sid, (BYTE *)sid + 16);
       AsProcess(p.b, [&] {
         for (PSID named : {sid, (PSID)block}) {
           SetLastError(0);
           ExpectRefused(FreeSid(named) == named, ERROR_INVALID_PARAMETER, "FreeSid");
         }
       });
       EXPECT_EQ(KvSecurityLiveSids(), sids + 1);
       EXPECT_EQ(memcmp(sid, was.data(), was.size()), 0) << "A's SID";
       AsProcess(p.a, [&] {
         EXPECT_TRUE(Holds((BYTE *)block, kPage)) << "A's block";
         EXPECT_EQ(GlobalSize(block), kPage);
         EXPECT_EQ(GlobalFree(block), nullptr);
         EXPECT_EQ(FreeSid(sid), nullptr);
       });
       EXPECT_EQ(KvSecurityLiveSids(), sids);
     }},
};
const size_t kMemoryRowCount = sizeof(kMemoryRows) / sizeof(kMemoryRows[0]);
