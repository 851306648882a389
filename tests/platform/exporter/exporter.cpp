// A library for the loader's tests: a sum, and global blocks of its own code. Everything else
// stays hidden, as in the deliverables.
#include "win32/win32.h"

extern "C" int ExporterHidden(int a) {
  return a;
}

WIN32_EXPORT int WINAPI ExporterSum(int a, int b) {
  return ExporterHidden(a) + b;
}

// Global blocks allocated and freed by the library's own code. The empty statement after each call
// keeps it a call from here, not a jump that would return to the caller's code.
WIN32_EXPORT HGLOBAL WINAPI ExporterGlobalAlloc(SIZE_T bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes);
  __asm__ volatile("" ::: "memory");
  return block;
}

WIN32_EXPORT SIZE_T WINAPI ExporterGlobalSize(HGLOBAL block) {
  SIZE_T bytes = GlobalSize(block);
  __asm__ volatile("" ::: "memory");
  return bytes;
}

WIN32_EXPORT HGLOBAL WINAPI ExporterGlobalFree(HGLOBAL block) {
  HGLOBAL left = GlobalFree(block);
  __asm__ volatile("" ::: "memory");
  return left;
}
