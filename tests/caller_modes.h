// Floating-point modes a calling thread may have loaded, for the tests that hold the driver's
// results to those under NT's modes (x87 control word 0x027F, MXCSR 0x1F80).
#pragma once

#include "win32/x87.h"

struct CallerModes {
  const char *name;
  WORD x87;
  DWORD mxcsr;
};

inline constexpr CallerModes kNtModes = {"NT's", X87_NT_CONTROL_WORD, MXCSR_NT};

// Other roundings and 24-bit precision in the x87 word, and on the x86-64 build in MXCSR.
inline constexpr CallerModes kCallerModes[] = {
    {"x87 round up", 0x0A7F, MXCSR_NT},
    {"x87 chop", 0x0E7F, MXCSR_NT},
    {"x87 24-bit precision", 0x007F, MXCSR_NT},
    {"x87 24-bit precision, round down", 0x047F, MXCSR_NT},
#if defined(__x86_64__)
    {"SSE round up", X87_NT_CONTROL_WORD, 0x5F80},
    {"SSE chop", X87_NT_CONTROL_WORD, 0x7F80},
    {"x87 and SSE round down", 0x067F, 0x3F80},
#endif
};
