// How the stand-ins report a misuse that real hardware or a real kernel would punish (a spin lock
// released twice, a poll that never ends, a leaked pool block): through one handler, so that a
// test can turn the report into a failure of its own or collect it when the misuse is the point.
#pragma once

#include "win32/win32.h"

typedef void (*PlatformFailureHandler)(const char *message);

// Reports a misuse. The default handler prints the message to stderr and aborts the process.
WIN32_EXPORT void PlatformFailure(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Reports a fault of a client that the system contains: a user process's malformed request that
// fails that client alone (its chip channel stopped, its request refused). An installed handler
// receives it as any other report; the default handler prints it and goes on, since the system
// stays sound.
WIN32_EXPORT void PlatformClientFault(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Installs a handler (null restores the default) and returns the previous one.
WIN32_EXPORT PlatformFailureHandler PlatformSetFailureHandler(PlatformFailureHandler handler);

// Fault injection: the at-th GlobalAlloc of exactly `bytes` bytes from now on (counted from 1)
// fails with ERROR_NOT_ENOUGH_MEMORY, which lets a test fail one particular block of a driver's
// start-up. An at of 0 disarms; the failure disarms it too.
WIN32_EXPORT void PlatformFailGlobalAlloc(SIZE_T bytes, ULONG at);
