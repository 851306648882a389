// Running a generated routine as a cdecl function of one argument (i386 build only).
#pragma once

#include "frame/gltypes.h"

#if defined(__i386__)
namespace ogtest {
struct RunOut {
  GLuint eax, ebx, esi, edi, ebp, espBefore, espAfter, cw;
  GLuint env[7];  // the x87 environment; tag word in env[2]
};
}  // namespace ogtest

// og_run(code, argument, out): calls code(argument) with known values in the callee-saved
// registers and records what comes back.
extern "C" void og_run(void *code, void *arg, ogtest::RunOut *out);
#endif
