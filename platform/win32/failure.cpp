#include "win32/failure.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

static void default_handler(const char *message) {
  fprintf(stderr, "platform misuse: %s\n", message);
  abort();
}

static PlatformFailureHandler g_handler = default_handler;

#define MESSAGE_BYTES 512

WIN32_EXPORT void PlatformFailure(const char *format, ...) {
  char message[MESSAGE_BYTES];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  g_handler(message);
}

WIN32_EXPORT void PlatformClientFault(const char *format, ...) {
  char message[MESSAGE_BYTES];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  if (g_handler == default_handler) {
    fprintf(stderr, "client fault: %s\n", message);
  } else {
    g_handler(message);
  }
}

WIN32_EXPORT PlatformFailureHandler PlatformSetFailureHandler(PlatformFailureHandler handler) {
  PlatformFailureHandler previous = g_handler;
  g_handler = handler ? handler : default_handler;
  return previous;
}
