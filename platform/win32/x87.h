// The x87 control word. NT starts every thread with 0x027F (all exceptions masked, 53-bit
// precision, round to nearest); Linux uses 64-bit precision. Threads entering the client driver
// are given NT's control word so that both builds round the way the product does.
#pragma once

#include "win32/win32.h"

#define X87_NT_CONTROL_WORD ((WORD)0x027F)

static inline WORD X87GetControlWord(void) {
  WORD word;
  __asm__ __volatile__("fnstcw %0" : "=m"(word) : : "memory");
  return word;
}

static inline void X87SetControlWord(WORD word) {
  __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory");
}

// MXCSR, SSE's control and status register. NT starts every thread with 0x1F80 (all exceptions
// masked, round to nearest, denormals kept), as Linux does; a caller may change it as it may the
// x87 word.
#define MXCSR_NT ((DWORD)0x1F80)

static inline DWORD MxcsrGet(void) {
  DWORD word;
  __asm__ __volatile__("stmxcsr %0" : "=m"(word) : : "memory");
  return word;
}

static inline void MxcsrSet(DWORD word) {
  __asm__ __volatile__("ldmxcsr %0" : : "m"(word) : "memory");
}

// Loads NT's control word and returns the one the thread had.
static inline WORD X87SetNtControlWord(void) {
  WORD previous = X87GetControlWord();
  X87SetControlWord(X87_NT_CONTROL_WORD);
  return previous;
}
