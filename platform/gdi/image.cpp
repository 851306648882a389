// Image loading for display drivers: the engine's loader over the platform's module loader, which
// maps a Windows file name to the shared library in the bin directory.
#include "gdi/winddi.h"
#include "gdi/gdi_system.h"
#include "win32/kernel32.h"

#include <string.h>
#include <ctype.h>
#include <strings.h>

#include <map>
#include <string>

// Test redirections: a lower-case file name -> the name loaded instead ("" : no such image).
static std::map<std::string, std::string> g_redirects;

ENGAPI void GdiRedirectImage(const char *fileName, const char *loadedInstead) {
  std::string key(fileName);
  for (char &c : key) {
    c = (char)tolower((unsigned char)c);
  }
  if (loadedInstead && strcasecmp(fileName, loadedInstead) == 0) {
    g_redirects.erase(key);
  } else {
    g_redirects[key] = loadedInstead ? loadedInstead : "";
  }
}

ENGAPI void GdiClearImageRedirects(void) { g_redirects.clear(); }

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
  std::string key(name);
  for (char &c : key) {
    c = (char)tolower((unsigned char)c);
  }
  auto redirect = g_redirects.find(key);
  if (redirect != g_redirects.end()) {
    return redirect->second.empty() ? nullptr : (HANDLE)LoadLibraryA(redirect->second.c_str());
  }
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
