// NT's floating-point modes for the driver's arithmetic. NT starts every thread with the x87
// control word 0x027F (53-bit precision, rounding to nearest) and MXCSR 0x1F80 (rounding to
// nearest, denormals kept), and the driver's results (and its bit-exact constants) assume them;
// a caller may have loaded others. The entry points whose arithmetic decides pixels (vertices and
// colours, transforms, primitives, clears, pixel transfers) load NT's modes for their duration
// and give the caller its own back on the way out, so that every caller gets the same pixels.
// A caller already in NT's modes, as nearly every one is, pays a read and a compare of each.
#pragma once

#include "win32/x87.h"

struct GlNtModes {
  WORD x87;  // the caller's word, when it was not NT's
  bool x87Changed;
#if defined(__x86_64__)
  // The x86-64 build's arithmetic is SSE's. The i386 build does none (the processors it runs on
  // need not have SSE), so only the x87 word matters there.
  DWORD mxcsr;
  bool sseChanged;
#endif

  GlNtModes() {
    x87 = X87GetControlWord();
    x87Changed = x87 != X87_NT_CONTROL_WORD;
    if (__builtin_expect(x87Changed, 0)) X87SetControlWord(X87_NT_CONTROL_WORD);
#if defined(__x86_64__)
    // The status flags (the low six bits) are the caller's, not a mode.
    mxcsr = MxcsrGet();
    sseChanged = (mxcsr & ~0x3Fu) != MXCSR_NT;
    if (__builtin_expect(sseChanged, 0)) MxcsrSet(MXCSR_NT | (mxcsr & 0x3Fu));
#endif
  }
  ~GlNtModes() {
#if defined(__x86_64__)
    if (__builtin_expect(sseChanged, 0)) MxcsrSet(mxcsr | (MxcsrGet() & 0x3Fu));
#endif
    if (__builtin_expect(x87Changed, 0)) X87SetControlWord(x87);
  }
  GlNtModes(const GlNtModes &) = delete;
  GlNtModes &operator=(const GlNtModes &) = delete;
};
