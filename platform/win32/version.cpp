// The system identifies itself as Windows NT 4.0.
#include <string.h>

#include "win32/win32.h"

// Fills in the caller's structure with fixed NT 4.0 values, build 1381 and an empty service-pack
// string, once dwOSVersionInfoSize matches exactly; a failed call writes nothing to it.
WIN32_EXPORT BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = 4;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 1381;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  return TRUE;
}
