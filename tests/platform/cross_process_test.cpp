// The cross-process table (see cross_process.h): every row run as its own test, and the check that
// every user-mode entry point the stand-ins export has a row or a stated reason to have none.
#include "cross_process.h"

#include <elf.h>
#include <link.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

void AsProcess(KvProcess *process, const std::function<void()> &step) {
  KvProcess *previous = KvSetCurrentProcess(process);
  step();
  KvSetCurrentProcess(previous);
}

void ExpectRefused(bool failed, DWORD error, const char *entry) {
  EXPECT_TRUE(failed) << entry << " acted on another process's object or memory";
  EXPECT_EQ(GetLastError(), error) << entry;
}

HWND DoubleBufferedWindow(int size, HDC *hdc) {
  HWND hwnd = CreateWindowExA(0, "c", "gl", 0, 0, 0, size, size, nullptr, nullptr, nullptr, nullptr);
  *hdc = GetDC(hwnd);
  EXPECT_TRUE(SetPixelFormat(*hdc, 2, nullptr));
  return hwnd;
}

namespace {

// Each family's rows; a new family adds its array here.
const CrossProcessFamily kFamilies[] = {
    {kKernelHandleRows, kKernelHandleRowCount},
    {kGdiRows, kGdiRowCount},
    {kMemoryRows, kMemoryRowCount},
    {kWglRows, kWglRowCount},
    {kModuleRows, kModuleRowCount},
    {kTlsRows, kTlsRowCount},
    {kIcdRows, kIcdRowCount},
};

// The user-mode modules, by their file in the bin directory: the stand-ins for Win32 (kernel32,
// user32, gdi32, advapi32), opengl32 and the DirectDraw runtime, and the client driver, which a
// process loads for itself. The others (kernel, video port, GDI engine, resource-manager core,
// chip, the kernel-mode drivers) are called by drivers in kernel mode, not by a process.
const char *const kUserModeLibraries[] = {"libkvwin32.so", "libopengl32.so", "libkvddraw.so", "Vnxoglnt.so"};

// Exported names that are not entry points of the system they stand for, by prefix: the
// emulated system's controls for tests and tools (Kv, Platform, the DirectDraw runtime's fault
// switches DdFault), and OpenGL's gl* calls, which name no object: each acts on the calling
// thread's current context, and its pointers are read by the client driver in the caller's
// own context.
const char *const kNotEntryPrefixes[] = {"Kv", "Platform", "DdFault", "gl"};

enum Reason {
  kNoHandle,       // takes no handle, no address and no buffer
  kOwnPointer,     // its only pointers are read or written in user mode, in the caller's own context,
                   // as the system's DLL does: the emulated processes share one address space, so a
                   // plain pointer is no wall any call could keep
  kSystemWide,     // a window or hook handle: user32's handles belong to the desktop, not to a
                   // process, on NT too: any process names any window for these calls (destroying
                   // a window, removing a hook or calling down its chain is its owner's alone, and
                   // has its row)
  kOwnInstance,    // the loader's notice to the caller's own instance of a module it loaded: it
                   // reaches that instance's globals only, whatever it is passed
  kEngineSide,     // the DirectDraw host: the display engine's side of DirectDraw (win32k's on NT),
                   // which the runtime calls for the objects it made; a process reaches it through
                   // the runtime's methods, which refuse another process's object, surface or
                   // clipper (their rows need the board: DdClientTest in the display tests)
};

struct NoRow {
  const char *entry;
  Reason reason;
};

// The entry points without a row, each with its reason.
const NoRow kNoRow[] = {
    // kernel32
    {"GetCurrentProcess", kNoHandle}, {"GetCurrentProcessId", kNoHandle}, {"GetCurrentThread", kNoHandle},
    {"GetCurrentThreadId", kNoHandle}, {"SetLastError", kNoHandle},
    {"GetTickCount", kNoHandle}, {"Sleep", kNoHandle}, {"GetSystemDefaultLangID", kNoHandle},
    {"GlobalAlloc", kNoHandle}, {"GlobalMemoryStatus", kOwnPointer},
    {"CreateMutexA", kOwnPointer}, {"OpenMutexA", kOwnPointer}, {"CreateFileA", kOwnPointer},
    {"LoadLibraryA", kOwnPointer}, {"GetModuleHandleA", kOwnPointer}, {"GetVersionExA", kOwnPointer},
    {"InterlockedExchange", kOwnPointer}, {"InterlockedIncrement", kOwnPointer},
    {"InterlockedDecrement", kOwnPointer}, {"wsprintfA", kOwnPointer}, {"wvsprintfA", kOwnPointer},
    {"TlsAlloc", kNoHandle},
    // advapi32
    {"AllocateAndInitializeSid", kOwnPointer}, {"EqualSid", kOwnPointer},
    {"LookupPrivilegeValueA", kOwnPointer},
    // user32
    {"GetSystemMetrics", kNoHandle}, {"GetFocus", kNoHandle}, {"ExitWindowsEx", kNoHandle},
    {"MessageBoxA", kSystemWide}, {"SetRect", kOwnPointer}, {"IntersectRect", kOwnPointer},
    {"IsRectEmpty", kOwnPointer}, {"CreateWindowExA", kSystemWide},
    {"IsWindow", kSystemWide}, {"GetParent", kSystemWide}, {"GetClientRect", kSystemWide},
    {"GetWindowRect", kSystemWide}, {"ClientToScreen", kSystemWide}, {"MoveWindow", kSystemWide},
    {"SetWindowPos", kSystemWide}, {"InvalidateRect", kSystemWide}, {"GetWindowThreadProcessId", kSystemWide},
    {"SetPropA", kSystemWide}, {"GetPropA", kSystemWide}, {"RemovePropA", kSystemWide},
    {"SendMessageA", kSystemWide}, {"GetDC", kSystemWide}, {"SetWindowsHookExA", kSystemWide},
    // gdi32
    {"GdiFlush", kNoHandle}, {"GetStockObject", kNoHandle}, {"CreateSolidBrush", kNoHandle},
    {"CreateRectRgn", kNoHandle}, {"CreateRectRgnIndirect", kOwnPointer}, {"ExtCreateRegion", kOwnPointer},
    // opengl32
    {"wglGetProcAddress", kOwnPointer},
    // ddraw
    {"DirectDrawCreate", kOwnPointer},
    {"DdHostEnable", kEngineSide}, {"DdHostDisable", kEngineSide}, {"DdHostCreateSurfaces", kEngineSide},
    {"DdHostCreateSystemSurface", kEngineSide}, {"DdHostDestroySurface", kEngineSide}, {"DdHostLock", kEngineSide},
    {"DdHostUnlock", kEngineSide}, {"DdHostModeLeft", kEngineSide}, {"DdHostDisplayFormat", kEngineSide},
    {"DdHostSurfaceBits", kEngineSide}, {"DdHostSurfaceMemory", kEngineSide}, {"DdHostRectInside", kEngineSide},
    {"DdHostBlt", kEngineSide}, {"DdHostSoftwareBlt", kEngineSide}, {"DdHostFlip", kEngineSide},
    // the client driver
    {"DllMain", kOwnInstance}, {"DrvValidateVersion", kNoHandle}, {"DrvGetProcAddress", kOwnPointer},
};

// The names a library exports as functions of its own, read from its dynamic symbol table. C++
// names (_Z...) and the runtime's (_init, _fini) are the stand-in's inner workings, not exports of
// the system DLL it stands for, whose entry points are plain C names.
std::vector<std::string> ExportedFunctions(const std::string &path) {
  std::vector<std::string> names;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f)
    return names;
  std::vector<char> image;
  char chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
    image.insert(image.end(), chunk, chunk + n);
  fclose(f);
  if (image.size() < sizeof(ElfW(Ehdr)))
    return names;
  const ElfW(Ehdr) *header = (const ElfW(Ehdr) *)image.data();
  if (memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_shoff + (size_t)header->e_shnum * sizeof(ElfW(Shdr)) > image.size())
    return names;
  const ElfW(Shdr) *sections = (const ElfW(Shdr) *)(image.data() + header->e_shoff);
  for (size_t i = 0; i < header->e_shnum; i++) {
    if (sections[i].sh_type != SHT_DYNSYM || sections[i].sh_link >= header->e_shnum)
      continue;
    const ElfW(Shdr) &strings = sections[sections[i].sh_link];
    const ElfW(Sym) *symbols = (const ElfW(Sym) *)(image.data() + sections[i].sh_offset);
    for (size_t s = 0; s < sections[i].sh_size / sizeof(ElfW(Sym)); s++) {
      const ElfW(Sym) &sym = symbols[s];
      int bind = ELF64_ST_BIND(sym.st_info), type = ELF64_ST_TYPE(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || type != STT_FUNC || (bind != STB_GLOBAL && bind != STB_WEAK) ||
          ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT || sym.st_name >= strings.sh_size)
        continue;
      const char *name = image.data() + strings.sh_offset + sym.st_name;
      if (name[0] != '_')
        names.push_back(name);
    }
  }
  return names;
}

bool IsControl(const std::string &name) {
  for (const char *prefix : kNotEntryPrefixes) {
    if (name.compare(0, strlen(prefix), prefix) == 0)
      return true;
  }
  return false;
}

std::vector<CrossProcessRow> AllRows() {
  std::vector<CrossProcessRow> rows;
  for (const CrossProcessFamily &family : kFamilies)
    rows.insert(rows.end(), family.rows, family.rows + family.count);
  return rows;
}

// Every exported entry point has rows or a reason for none, never both, and every name in the
// table and the lists is still exported.
TEST(CrossProcessTable, CoversEveryExportedEntryPoint) {
  // The gl* calls need no row, but may have one (a thread playing B reaches none of A's context).
  std::set<std::string> exported, glCalls;
  for (const char *library : kUserModeLibraries) {
    std::vector<std::string> names = ExportedFunctions(std::string(KORA_BIN_DIR) + "/" + library);
    EXPECT_FALSE(names.empty()) << library << " has no exports to check";
    for (const std::string &name : names) {
      if (!IsControl(name))
        exported.insert(name);
      else if (name.compare(0, 2, "gl") == 0)
        glCalls.insert(name);
    }
  }
  std::set<std::string> withRow, withoutRow;
  for (const CrossProcessRow &row : AllRows())
    withRow.insert(row.entry);
  for (const NoRow &entry : kNoRow)
    EXPECT_TRUE(withoutRow.insert(entry.entry).second) << entry.entry << " listed twice";
  for (const std::string &name : exported) {
    EXPECT_TRUE(withRow.count(name) || withoutRow.count(name)) << name << " is exported and has no row";
    EXPECT_FALSE(withRow.count(name) && withoutRow.count(name)) << name << " has rows and is listed without";
  }
  for (const std::string &name : withRow)
    EXPECT_TRUE(exported.count(name) || glCalls.count(name)) << name << " is in the table but no stand-in exports it";
  for (const std::string &name : withoutRow)
    EXPECT_TRUE(exported.count(name)) << name << " is in the table but no stand-in exports it";
}

class CrossProcess : public testing::TestWithParam<CrossProcessRow> {
protected:
  void SetUp() override {
    pair_.a = KvCreateProcess(0xA01);
    pair_.b = KvCreateProcess(0xB01);
  }
  void TearDown() override {
    KvDeleteProcess(pair_.a);
    KvDeleteProcess(pair_.b);
  }
  CrossProcessPair pair_;
};

TEST_P(CrossProcess, BNamesAsObjectAndIsRefused) {
  GetParam().run(pair_);
}

INSTANTIATE_TEST_SUITE_P(Rows, CrossProcess, testing::ValuesIn(AllRows()),
                         [](const testing::TestParamInfo<CrossProcessRow> &info) {
                           return std::string(info.param.entry) + "_" + info.param.what;
                         });

}  // namespace
