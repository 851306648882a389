/*
 * Formats each report into a fixed buffer and passes it to one process-wide handler, which by
 * default prints and aborts; a client's fault under that default is printed and the program goes
 * on.
 */
#include "win32/failure.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

static void default_handler(const char *message) {
  fprintf(stderr, "platform misuse: %s\n", message);
  abort();
}

static PlatformFailureHandler g_handler = default_handler;

// A client's fault leaves the system sound: without a handler of its own it is only printed.
static void report(bool client, const char *format, va_list args) {
  // A longer message is cut to 511 characters plus the terminating null.
  char message[512];
  vsnprintf(message, sizeof(message), format, args);
  if (client && g_handler == default_handler) {
    fprintf(stderr, "client fault: %s\n", message);
  } else {
    g_handler(message);
  }
}

WIN32_EXPORT void PlatformFailure(const char *format, ...) {
  va_list args;
  va_start(args, format);
  report(false, format, args);
  va_end(args);
}

WIN32_EXPORT void PlatformClientFault(const char *format, ...) {
  va_list args;
  va_start(args, format);
  report(true, format, args);
  va_end(args);
}

WIN32_EXPORT PlatformFailureHandler PlatformSetFailureHandler(PlatformFailureHandler handler) {
  PlatformFailureHandler previous = g_handler;
  // Keeps g_handler non-null, so report can call it unchecked.
  g_handler = handler ? handler : default_handler;
  return previous;
}
