// Whether the client driver uses MMX code: the processor's answer, unless "__GL_FORCE_MMX" says.
#pragma once

#include <stdlib.h>

inline bool MmxInUse() {
  const char *force = getenv("__GL_FORCE_MMX");
#if defined(__i386__) || defined(__x86_64__)
  return force ? atoi(force) != 0 : __builtin_cpu_supports("mmx");
#else
  return force && atoi(force) != 0;
#endif
}
