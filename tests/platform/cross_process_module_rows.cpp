// Rows of the cross-process table for module handles: A loads a library, B names A's handle. B
// never loaded the module, so the handle names none of B's (ERROR_MOD_NOT_FOUND), and A's module
// keeps A's one reference: A still finds and calls its export and frees it exactly once.
#include "cross_process.h"

namespace {

typedef int(WINAPI *SumProc)(int, int);

HMODULE AModule(const CrossProcessPair &p) {
  HMODULE module = nullptr;
  AsProcess(p.a, [&] { module = LoadLibraryA("KvExporter.dll"); });
  EXPECT_NE(module, nullptr);
  return module;
}

void ExpectModuleNotFound(bool failed, const char *entry) { ExpectRefused(failed, ERROR_MOD_NOT_FOUND, entry); }

void ExpectAModule(const CrossProcessPair &p, HMODULE module) {
  AsProcess(p.a, [&] {
    EXPECT_EQ(GetModuleHandleA("KvExporter"), module);
    SumProc sum = (SumProc)(void *)GetProcAddress(module, "ExporterSum");
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum(40, 2), 42);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module)) << "A held more references than it took";
  });
}

}  // namespace

const CrossProcessRow kModuleRows[] = {
    {"GetProcAddress", "Module",
     [](const CrossProcessPair &p) {
       HMODULE module = AModule(p);
       AsProcess(p.b, [&] {
         SetLastError(0);
         ExpectModuleNotFound(GetProcAddress(module, "ExporterSum") == nullptr, "GetProcAddress");
       });
       ExpectAModule(p, module);
     }},
    {"FreeLibrary", "Module",
     [](const CrossProcessPair &p) {
       HMODULE module = AModule(p);
       AsProcess(p.b, [&] {
         SetLastError(0);
         ExpectModuleNotFound(!FreeLibrary(module), "FreeLibrary");
       });
       ExpectAModule(p, module);
     }},
};
const size_t kModuleRowCount = sizeof kModuleRows / sizeof *kModuleRows;
