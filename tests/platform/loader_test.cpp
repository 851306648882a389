#include <gtest/gtest.h>

#include <stdlib.h>

#include "win32/process.h"
#include "win32/win32.h"

TEST(Loader, FindsDeliverablesByTheirWindowsNames) {
  HMODULE icd = LoadLibraryA("Vnxoglnt.dll");
  ASSERT_NE(icd, nullptr);
  for (const char *name : {"VNXOGLNT.DLL", "vnxoglnt", "C:\\WINNT\\system32\\Vnxoglnt.dll", "Vnxoglnt."}) {
    HMODULE same = LoadLibraryA(name);
    EXPECT_EQ(same, icd) << name;
    FreeLibrary(same);
  }
  for (const char *name : {"VantixWT", "opengl32.dll"}) {   // a deliverable and a stand-in
    HMODULE other = LoadLibraryA(name);
    EXPECT_NE(other, nullptr) << name;
    EXPECT_NE(other, icd) << name;
    FreeLibrary(other);
  }
  EXPECT_TRUE(FreeLibrary(icd));
}

TEST(Loader, GetProcAddressFindsOnlyTheModulesExports) {
  HMODULE module = LoadLibraryA("KvExporter.dll");
  ASSERT_NE(module, nullptr);
  typedef int(WINAPI * SumProc)(int, int);
  SumProc sum = (SumProc)(void *)GetProcAddress(module, "ExporterSum");
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum(40, 2), 42);

  HMODULE icd = LoadLibraryA("Vnxoglnt.dll");
  ASSERT_NE(icd, nullptr);
  struct Case {
    HMODULE module;
    const char *name;
  } missing[] = {
      {module, "ExporterHidden"},   // defined but not exported
      {module, "NoSuchEntry"},
      {icd, "TlsAlloc"},            // exported by a library the module uses, not by the module
      {module, (const char *)(uintptr_t)1},   // an ordinal
  };
  for (const Case &c : missing) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(c.module, c.name), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
  }
  FreeLibrary(icd);
  FreeLibrary(module);
}

TEST(Loader, GetModuleHandleOnlyFindsLoadedModules) {
  HMODULE module = LoadLibraryA("kvexporter");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetModuleHandleA("KVEXPORTER.DLL"), module);
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);   // the program itself
  FreeLibrary(module);
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("NoSuchModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
}

TEST(Loader, MissingModulesFail) {
  for (const char *name : {"NoSuchModule.dll", "", ".dll", "C:\\WINNT\\", (const char *)nullptr}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(name), nullptr) << (name ? name : "(null)");
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
  }
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(Loader, EnvironmentChoosesTheDirectory) {
  setenv("KORA_DLL_DIR", "/nonexistent-kora-dir", 1);
  HMODULE elsewhere = LoadLibraryA("Vnxoglnt.dll");
  setenv("KORA_DLL_DIR", KORA_BIN_DIR, 1);
  HMODULE here = LoadLibraryA("Vnxoglnt.dll");
  unsetenv("KORA_DLL_DIR");
  EXPECT_EQ(elsewhere, nullptr);
  EXPECT_NE(here, nullptr);
  FreeLibrary(here);
}

// A process's references go with it: the same id in a new process holds nothing.
TEST(Loader, AProcessReferencesGoWhenItEnds) {
  KvProcess *process = KvCreateProcess(0x10AD);
  KvProcess *previous = KvSetCurrentProcess(process);
  HMODULE module = LoadLibraryA("KvExporter.dll");
  EXPECT_EQ(LoadLibraryA("KvExporter.dll"), module);
  KvSetCurrentProcess(previous);
  KvDeleteProcess(process);
  ASSERT_NE(module, nullptr);
  process = KvCreateProcess(0x10AD);
  previous = KvSetCurrentProcess(process);
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("KvExporter.dll"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(FreeLibrary(module));
  KvSetCurrentProcess(previous);
  KvDeleteProcess(process);
}

// A module the system loaded (a driver) is no process's; one loaded for every process (opengl32's
// client driver) is each process's to use but not to free. Each is its holder's to free, once.
TEST(Loader, ModulesOfTheSystemAndOfEveryProcess) {
  struct Case {
    KvHolder holder;
    bool processSeesIt;
  } cases[] = {{KvForSystem, false}, {KvForEveryProcess, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.holder);
    KvHolder previousHolder = KvSetHolder(c.holder);
    HMODULE module = LoadLibraryA("KvExporter.dll");
    KvSetHolder(previousHolder);
    ASSERT_NE(module, nullptr);
    KvProcess *process = KvCreateProcess(0x10AE);
    KvProcess *previous = KvSetCurrentProcess(process);
    EXPECT_EQ(GetModuleHandleA("KvExporter.dll"), c.processSeesIt ? module : nullptr);
    EXPECT_EQ(GetProcAddress(module, "ExporterSum") != nullptr, c.processSeesIt);
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    KvSetCurrentProcess(previous);
    KvDeleteProcess(process);
    previousHolder = KvSetHolder(c.holder);
    EXPECT_NE(GetProcAddress(module, "ExporterSum"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));
    KvSetHolder(previousHolder);
  }
}

// A deliverable is mapped once per process that loads it, as NT maps an image into each: each
// process's handle names its own instance, whose globals are its own and which goes at its end,
// while the other's stays. A stand-in is the emulation's own, one for every process.
TEST(Loader, EachProcessMapsItsOwnInstanceOfADeliverable) {
  typedef int(WINAPI * CountProc)(void);
  KvProcess *a = KvCreateProcess(0x10AF), *b = KvCreateProcess(0x10B0);
  HMODULE module[2] = {}, opengl32[2] = {};
  CountProc count[2] = {};
  KvProcess *previous = KvCurrentProcess();
  for (int i = 0; i < 2; i++) {
    KvSetCurrentProcess(i ? b : a);
    module[i] = LoadLibraryA("KvExporter.dll");
    ASSERT_NE(module[i], nullptr);
    count[i] = (CountProc)(void *)GetProcAddress(module[i], "ExporterCount");
    ASSERT_NE(count[i], nullptr);
    opengl32[i] = LoadLibraryA("opengl32.dll");
  }
  EXPECT_NE(module[0], module[1]);
  EXPECT_EQ(opengl32[0], opengl32[1]);
  EXPECT_NE(opengl32[0], nullptr);
  KvSetCurrentProcess(a);
  EXPECT_EQ(count[0](), 1);
  EXPECT_EQ(count[0](), 2);
  EXPECT_EQ(GetModuleHandleA("KvExporter.dll"), module[0]);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module[1], "ExporterCount"), nullptr) << "B's instance";
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
  KvSetCurrentProcess(b);
  EXPECT_EQ(count[1](), 1) << "B's instance counts A's calls";
  EXPECT_EQ(GetModuleHandleA("KvExporter.dll"), module[1]);
  KvSetCurrentProcess(previous);
  KvDeleteProcess(a);
  KvSetCurrentProcess(b);
  EXPECT_EQ(count[1](), 2) << "B's instance went with A";
  EXPECT_TRUE(FreeLibrary(module[1]));
  EXPECT_TRUE(FreeLibrary(opengl32[1]));
  KvSetCurrentProcess(previous);
  KvDeleteProcess(b);
}
