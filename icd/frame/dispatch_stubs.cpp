// The no-context stubs. They must pop the caller's arguments themselves (stdcall), which no
// C++ function of a fixed signature can do for all entry points at once, so they are written
// directly: clear the integer result register and return, popping n bytes on i386.
#include "frame/dispatch_stubs.h"

#define __GL_STR2(x) #x
#define __GL_STR(x) __GL_STR2(x)

#if defined(__i386__)
#define __GL_STUB_RET(n) "ret $" #n "\n"
#else
#define __GL_STUB_RET(n) "ret\n"
#endif

#define __GL_DEFINE_STUB(n)                                 \
  asm(".text\n"                                             \
      ".globl __glNoContextStub" #n "\n"                    \
      ".hidden __glNoContextStub" #n "\n"                   \
      ".type __glNoContextStub" #n ", @function\n"          \
      "__glNoContextStub" #n ":\n"                          \
      "xorl %eax, %eax\n" __GL_STUB_RET(n)                  \
      ".size __glNoContextStub" #n ", .-__glNoContextStub" #n "\n");
__GL_NO_CONTEXT_STUBS(__GL_DEFINE_STUB)
