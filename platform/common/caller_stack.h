// The caller's stack pointer at the call of the function this is written in, moved above the stack
// words of that function's `args` word-sized arguments (all of them on i386, those past the sixth
// on x86-64): what lies at or above it is the caller's own frame, what lies below is the callee's
// and deeper frames. Written in a user-mode entry of the stand-ins, where the caller's buffers on
// its stack must lie (NtEnterUserCall). It starts from the entry's incoming argument pointer (the
// call frame's canonical address, just above the return address), not from its frame pointer: an
// entry that realigns its stack puts its frame pointer on the realigned copy, words below.
#pragma once

#include <stddef.h>

#if defined(__x86_64__)
#define KV_STACK_ARGUMENT_BYTES(args) ((args) > 6 ? ((size_t)(args) - 6) * 8 : (size_t)0)
#else
#define KV_STACK_ARGUMENT_BYTES(args) ((size_t)(args) * sizeof(void *))
#endif

#define KV_CALLER_STACK(args) ((const void *)((const char *)__builtin_dwarf_cfa() + KV_STACK_ARGUMENT_BYTES(args)))
