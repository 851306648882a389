#include <gtest/gtest.h>

#include <stdlib.h>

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
