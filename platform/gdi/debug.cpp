// The engine's debug output for drivers: a message, and a break that ends in a reported failure.
#include <stdio.h>
#include <string.h>

#include "gdi/gdi_system.h"
#include "gdi/winddi.h"
#include "win32/failure.h"

static char g_lastMessage[512];

ENGAPI VOID APIENTRY EngDebugPrint(PCHAR StandardPrefix, PCHAR DebugMessage, va_list ap) {
  int used = snprintf(g_lastMessage, sizeof g_lastMessage, "%s", StandardPrefix ? StandardPrefix : "");
  if (used < 0 || (size_t)used >= sizeof g_lastMessage) {
    return;
  }
  vsnprintf(g_lastMessage + used, sizeof g_lastMessage - (size_t)used, DebugMessage, ap);
}

ENGAPI const char *GdiLastDebugMessage(void) { return g_lastMessage; }

ENGAPI VOID APIENTRY EngDebugBreak(VOID) {
  PlatformFailure("driver break: %s", g_lastMessage);
  g_lastMessage[0] = 0;
}
