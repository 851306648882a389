// The no-context stubs: each returns 0 and pops exactly its byte count of arguments, so that a
// GL call on a thread without a current context does nothing and leaves the stack balanced.
#pragma once

extern "C" {
#define __GL_NO_CONTEXT_STUBS(X) \
  X(0) X(4) X(8) X(12) X(16) X(20) X(24) X(28) X(32) X(36) X(40) X(48) X(56)
#define __GL_DECLARE_STUB(n) void __glNoContextStub##n(void);
__GL_NO_CONTEXT_STUBS(__GL_DECLARE_STUB)
#undef __GL_DECLARE_STUB
}
