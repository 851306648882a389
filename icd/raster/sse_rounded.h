#pragma once

// For a function whose every float and double operation is rounded once to its type, as
// -ffloat-store has the x87 code round it (each value stored and reloaded) and as SSE rounds it
// (for doubles, under NT's control word: 53-bit precision): the x86-64 build does its arithmetic in
// SSE registers, with the same bits and without the store and reload per value.
#if defined(__x86_64__)
#define __GL_SSE_ROUNDED __attribute__((optimize("no-float-store"), target("fpmath=sse")))
#else
#define __GL_SSE_ROUNDED
#endif
