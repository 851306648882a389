// A library for the loader's tests: a sum, a count kept in the library's own globals, and memory
// calls made by the library's own code. Everything else stays hidden, as in the deliverables.
#include "win32/win32.h"

extern "C" int ExporterHidden(int a) {
  return a;
}

WIN32_EXPORT int WINAPI ExporterSum(int a, int b) {
  return ExporterHidden(a) + b;
}

// How many times the instance was called: a global of the module, its loading process's own.
static int gCalls;

WIN32_EXPORT int WINAPI ExporterCount(void) {
  return ++gCalls;
}

// The memory calls as the library's code makes them; which process the memory belongs to does not
// depend on where the call comes from.
WIN32_EXPORT HGLOBAL WINAPI ExporterGlobalAlloc(UINT flags, SIZE_T bytes) {
  return GlobalAlloc(flags, bytes);
}

WIN32_EXPORT SIZE_T WINAPI ExporterGlobalSize(HGLOBAL block) {
  return GlobalSize(block);
}

WIN32_EXPORT HGLOBAL WINAPI ExporterGlobalFree(HGLOBAL block) {
  return GlobalFree(block);
}

WIN32_EXPORT HGLOBAL WINAPI ExporterGlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags) {
  return GlobalReAlloc(block, bytes, flags);
}

WIN32_EXPORT LPVOID WINAPI ExporterVirtualAlloc(LPVOID address, SIZE_T bytes, DWORD type, DWORD protect) {
  return VirtualAlloc(address, bytes, type, protect);
}

WIN32_EXPORT BOOL WINAPI ExporterVirtualFree(LPVOID address, SIZE_T bytes, DWORD type) {
  return VirtualFree(address, bytes, type);
}

WIN32_EXPORT BOOL WINAPI ExporterVirtualProtect(LPVOID address, SIZE_T bytes, DWORD protect, PDWORD old) {
  return VirtualProtect(address, bytes, protect, old);
}
