// NT's floating-point modes for the driver's arithmetic. NT starts every thread with the x87
// control word 0x027F (53-bit precision, rounding to nearest) and MXCSR 0x1F80 (rounding to
// nearest, denormals kept), and the driver's results (and its bit-exact constants) assume them;
// a caller may have loaded others. The entry points whose arithmetic decides pixels (vertices and
// colours, transforms, primitives, clears, pixel transfers) load NT's modes for their duration
// and give the caller its own back on the way out, so that every caller gets the same pixels.
// A caller already in NT's modes, as nearly every one is, pays a read and a compare of each.
#pragma once

#include "win32/x87.h"

// Loads NT's modes for a caller that had others: rare, so out of the entry points' way.
static inline __attribute__((noinline, cold)) void __glLoadNtModes(void) {
  X87SetControlWord(X87_NT_CONTROL_WORD);
#if defined(__x86_64__)
  // The status flags (the low six bits) are the caller's, not a mode.
  MxcsrSet(MXCSR_NT | (MxcsrGet() & 0x3Fu));
#endif
}

// Gives the caller its modes back, with the status flags raised meanwhile.
static inline __attribute__((noinline, cold)) void __glRestoreModes(WORD x87, DWORD mxcsr) {
#if defined(__x86_64__)
  MxcsrSet((mxcsr & ~0x3Fu) | (MxcsrGet() & 0x3Fu));
#else
  (void)mxcsr;
#endif
  X87SetControlWord(x87);
}

struct GlNtModes {
  WORD x87;     // the caller's
  DWORD mxcsr;  // the caller's (x86-64 build)
  bool changed;

  GlNtModes() {
    x87 = X87GetControlWord();
#if defined(__x86_64__)
    mxcsr = MxcsrGet();
    changed = ((x87 ^ X87_NT_CONTROL_WORD) | ((mxcsr & ~0x3Fu) ^ MXCSR_NT)) != 0;
#else
    // The i386 build does no SSE arithmetic (the processors it runs on need not have SSE): only
    // the x87 word matters there.
    mxcsr = 0;
    changed = x87 != X87_NT_CONTROL_WORD;
#endif
    if (__builtin_expect(changed, 0)) __glLoadNtModes();
  }
  ~GlNtModes() {
    if (__builtin_expect(changed, 0)) __glRestoreModes(x87, mxcsr);
  }
  GlNtModes(const GlNtModes &) = delete;
  GlNtModes &operator=(const GlNtModes &) = delete;
};

// A vertex's own arithmetic (transform, clip test, window mapping) is x87 alone in both builds;
// the SSE arithmetic of the host build that a vertex may reach (the triangle fill) loads NT's
// MXCSR itself. So glVertex checks the x87 word only: an immediate-mode vertex is the most
// frequent call there is.
struct GlNtX87Mode {
  WORD x87;  // the caller's
  bool changed;

  GlNtX87Mode() {
    x87 = X87GetControlWord();
    changed = x87 != X87_NT_CONTROL_WORD;
    if (__builtin_expect(changed, 0)) X87SetControlWord(X87_NT_CONTROL_WORD);
  }
  ~GlNtX87Mode() {
    if (__builtin_expect(changed, 0)) X87SetControlWord(x87);
  }
  GlNtX87Mode(const GlNtX87Mode &) = delete;
  GlNtX87Mode &operator=(const GlNtX87Mode &) = delete;
};
