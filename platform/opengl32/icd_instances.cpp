// The client driver's instances: at a process's first context opengl32 finds its driver as the
// system does: the display driver names it (OPENGL_GETINFO) and the registry's OpenGL driver entry
// of that name gives its file; without a display driver (the emulated screen alone) it takes
// "Vnxoglnt.dll". Each process loads and attaches its own instance, which opengl32 talks to only
// through its Drv* exports; the instance goes at the process's end or the program's exit
// (detach.cpp).
//
// Lock order: gLock (defined here) guards the list of instances; the first load of a process's
// driver holds it across the display's escape, the registry, the loader and the driver's attach,
// so those locks come after it. The copies handed out are called with it let go.
#include "opengl32/opengl32_internal.h"
#include "escapes.h"

#include <string.h>

std::mutex gLock;

namespace {

constexpr ULONG kOpenGL32Version = 2;

std::vector<Icd> &gIcds = *new std::vector<Icd>;   // one per process that asked for its driver

template <typename T>
bool Resolve(const Icd &icd, T *proc, const char *name) {
  *proc = (T)(void *)GetProcAddress(icd.module, name);
  return *proc != nullptr;
}

constexpr char kOpenGLDrivers[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers";

// The client driver's file for the display behind hdc, into file (MAX_PATH bytes). False when
// the display driver names none (as at 8 bits per pixel) or the registry has no entry for the name.
bool IcdFile(HDC hdc, char *file) {
  if (!KvGdiHasDisplayDriver()) {
    strcpy(file, "Vnxoglnt.dll");
    return true;
  }
  DWORD type = 0;
  OPENGL_INFO info = {};
  if (ExtEscape(hdc, OPENGL_GETINFO, sizeof(type), (LPCSTR)&type, sizeof(info), (LPSTR)&info) <= 0)
    return false;
  char name[256];
  size_t i = 0;
  for (; i + 1 < sizeof(name) && info.DriverName[i]; i++)
    name[i] = info.DriverName[i] < 0x80 ? (char)info.DriverName[i] : '?';
  name[i] = 0;
  HKEY key;
  if (!name[0] || RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOpenGLDrivers, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD kind = 0, bytes = MAX_PATH - 1;
  LONG r = RegQueryValueExA(key, name, nullptr, &kind, (LPBYTE)file, &bytes);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || kind != REG_SZ || bytes == 0)
    return false;
  file[bytes] = 0;
  return file[0] != 0;
}

// Loads the driver for the calling process (its own instance) and attaches it.
bool AttachIcd(Icd *icd, const char *file) {
  HMODULE module = LoadLibraryA(file);
  if (!module)
    return false;
  icd->module = module;
  icd->owner = KvCurrentProcess();
  bool ok = Resolve(*icd, &icd->DllMain, "DllMain") && Resolve(*icd, &icd->DrvValidateVersion, "DrvValidateVersion") &&
            Resolve(*icd, &icd->DrvCreateLayerContext, "DrvCreateLayerContext") &&
            Resolve(*icd, &icd->DrvDeleteContext, "DrvDeleteContext") &&
            Resolve(*icd, &icd->DrvSetContext, "DrvSetContext") &&
            Resolve(*icd, &icd->DrvReleaseContext, "DrvReleaseContext") &&
            Resolve(*icd, &icd->DrvShareLists, "DrvShareLists") &&
            Resolve(*icd, &icd->DrvGetProcAddress, "DrvGetProcAddress") &&
            Resolve(*icd, &icd->DrvSwapLayerBuffers, "DrvSwapLayerBuffers");
  if (!ok || !icd->DrvValidateVersion(kOpenGL32Version) ||
      !icd->DllMain((HINSTANCE)module, DLL_PROCESS_ATTACH, nullptr)) {
    // The refusal's code (the attach's own, such as no TLS index left) is what the caller sees.
    DWORD error = GetLastError();
    FreeLibrary(module);
    *icd = Icd{icd->process, nullptr, false};
    SetLastError(error);
    return false;
  }
  return true;
}

}  // namespace

// A copy of the process's record: its driver's entry points, or a null module.
Icd IcdOf(DWORD process) {
  std::lock_guard<std::mutex> g(gLock);
  for (const Icd &icd : gIcds) {
    if (icd.process == process)
      return icd;
  }
  return Icd{process, nullptr, false};
}

Icd CurrentIcd() { return IcdOf(GetCurrentProcessId()); }

// Loads and attaches the calling process's client driver once. A display that names no driver, or
// a driver that could not be loaded or refused its attach, is asked again at the next creation: a
// refusal for want of something (a TLS index) may not be one the next time.
bool LoadIcd(HDC hdc) {
  std::lock_guard<std::mutex> g(gLock);
  // opengl32 holds itself for every process: each process's driver and the process-end notice call
  // into it whichever process loaded it, and that one may end first.
  static bool held = false;
  if (!held) {
    KvHolder holder = KvSetHolder(KvForEveryProcess);
    held = LoadLibraryA("opengl32.dll") != nullptr;
    KvSetHolder(holder);
    if (!held)
      return false;
    KvAtProcessDetach(DetachProcess);
  }
  DWORD process = GetCurrentProcessId();
  Icd *icd = nullptr;
  for (Icd &known : gIcds) {
    if (known.process == process)
      icd = &known;
  }
  if (icd && icd->tried)
    return icd->module != nullptr;
  char file[MAX_PATH];
  if (!IcdFile(hdc, file))
    return false;
  if (!icd) {
    gIcds.push_back(Icd{process, nullptr, false});
    icd = &gIcds.back();
  }
  icd->tried = AttachIcd(icd, file);
  return icd->tried;
}

std::vector<Icd> TakeEveryIcd() {
  std::vector<Icd> icds;
  std::lock_guard<std::mutex> g(gLock);
  icds.swap(gIcds);
  return icds;
}

Icd TakeIcdLocked(DWORD process) {
  for (size_t i = 0; i < gIcds.size(); i++) {
    if (gIcds[i].process == process) {
      Icd icd = gIcds[i];
      gIcds.erase(gIcds.begin() + (ptrdiff_t)i);
      return icd;
    }
  }
  return Icd{};
}
