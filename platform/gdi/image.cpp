// Image loading for display drivers: the engine's loader over the platform's module loader, which
// maps a Windows file name to the shared library in the bin directory. The engine loads in kernel
// mode: its images are the system's, not the process's that is current (see KvSetHolder).
#include "gdi/winddi.h"
#include "gdi/gdi_system.h"
#include "win32/kernel32.h"
#include "win32/process.h"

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
  const char *loaded = name;
  if (redirect != g_redirects.end()) {
    if (redirect->second.empty()) {
      return nullptr;
    }
    loaded = redirect->second.c_str();
  }
  KvHolder holder = KvSetHolder(KvForSystem);
  HANDLE image = (HANDLE)LoadLibraryA(loaded);
  KvSetHolder(holder);
  return image;
}

ENGAPI PVOID APIENTRY EngFindImageProcAddress(HANDLE hModule, LPSTR lpProcName) {
  if (!hModule || !lpProcName) {
    return nullptr;
  }
  KvHolder holder = KvSetHolder(KvForSystem);
  PVOID entry = (PVOID)GetProcAddress((HMODULE)hModule, lpProcName);
  KvSetHolder(holder);
  return entry;
}

ENGAPI VOID APIENTRY EngUnloadImage(HANDLE hModule) {
  if (hModule) {
    KvHolder holder = KvSetHolder(KvForSystem);
    FreeLibrary((HMODULE)hModule);
    KvSetHolder(holder);
  }
}
