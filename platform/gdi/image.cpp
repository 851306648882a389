// Image loading for display drivers: the engine's loader over the platform's module loader, which
// maps a Windows file name to the shared library in the bin directory.
#include "gdi/winddi.h"
#include "win32/kernel32.h"

ENGAPI HANDLE APIENTRY EngLoadImage(LPWSTR pwszDriver) {
  if (!pwszDriver) {
    return nullptr;
  }
  char name[MAX_PATH];
  size_t n = 0;
  for (; pwszDriver[n] && n + 1 < sizeof(name); n++) {
    if (pwszDriver[n] > 0x7F) {
      return nullptr;   // our images have plain names
    }
    name[n] = (char)pwszDriver[n];
  }
  if (pwszDriver[n]) {
    return nullptr;
  }
  name[n] = 0;
  return (HANDLE)LoadLibraryA(name);
}

ENGAPI PVOID APIENTRY EngFindImageProcAddress(HANDLE hModule, LPSTR lpProcName) {
  if (!hModule || !lpProcName) {
    return nullptr;
  }
  return (PVOID)GetProcAddress((HMODULE)hModule, lpProcName);
}

ENGAPI VOID APIENTRY EngUnloadImage(HANDLE hModule) {
  if (hModule) {
    FreeLibrary((HMODULE)hModule);
  }
}
