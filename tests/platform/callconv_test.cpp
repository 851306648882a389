// The product's calling conventions are real: a stdcall callee removes its arguments, a cdecl
// callee leaves them to the caller. Checked by comparing the stack pointer around a call made
// with the arguments pushed by hand.
#include <gtest/gtest.h>

#include "win32/win32.h"

#if defined(KORA_I386)
static int WINAPI StdcallSum(int a, int b, int c) {
  return a + b + c;
}

static int CDECL CdeclSum(int a, int b, int c) {
  return a + b + c;
}

// Calls fn(1, 2, 3); returns how many bytes the callee popped.
__attribute__((noinline)) static int bytes_popped_by(void *fn, int *result) {
  uintptr_t before, after;
  int value;
  __asm__ __volatile__(
      "mov %%esp, %0\n\t"
      "push $3\n\t"
      "push $2\n\t"
      "push $1\n\t"
      "call *%3\n\t"
      "mov %%esp, %1\n\t"
      "mov %0, %%esp\n\t"   // restore whatever the callee left
      : "=&r"(before), "=&r"(after), "=a"(value)
      : "r"(fn)
      : "ecx", "edx", "memory", "cc");
  *result = value;
  return (int)(12 - (before - after));
}
#endif

TEST(CallingConvention, StdcallCalleePopsItsArguments) {
#if !defined(KORA_I386)
  GTEST_SKIP() << "x86-64 has a single calling convention; checked in the i386 build";
#else
  struct Case {
    const char *name;
    void *fn;
    int popped;
  } cases[] = {
      {"WINAPI", (void *)StdcallSum, 12},
      {"CDECL", (void *)CdeclSum, 0},
  };
  for (const Case &c : cases) {
    int result = 0;
    EXPECT_EQ(bytes_popped_by(c.fn, &result), c.popped) << c.name;
    EXPECT_EQ(result, 6) << c.name;
  }
#endif
}
