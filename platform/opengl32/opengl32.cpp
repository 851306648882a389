// opengl32 of the emulated system. At the first context creation it finds the client driver as
// the system does: the display driver names it (OPENGL_GETINFO) and the registry's OpenGL driver
// entry of that name gives its file; without a display driver (the emulated screen alone) it takes
// "Vnxoglnt.dll". It talks to it only through its Drv* exports, and keeps per thread the table that the
// driver handed out for the thread's current context (replaced whenever the driver calls the
// table-changed callback). Every gl* function is a thin forward through that table.
#include "opengl32/opengl32.h"
#include "opengl32/front.h"
#include "win32/process.h"
#include "win32/x87.h"
#include "escapes.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <vector>

namespace {

enum : unsigned { kTableSlots = 393, kFinishSlot = 216 };

// The client driver's procedure table as the contract publishes it: a count, then the entries.
struct IcdTable {
  uintptr_t count;
  void (*slots[kTableSlots])(void);
};

typedef void(APIENTRY *TableChangedProc)(IcdTable *table);

struct Icd {
  HMODULE module;
  BOOL(WINAPI *DllMain)(HINSTANCE, DWORD, LPVOID);
  BOOL(WINAPI *DrvValidateVersion)(ULONG);
  ULONG_PTR(WINAPI *DrvCreateLayerContext)(HDC, INT);
  BOOL(WINAPI *DrvDeleteContext)(ULONG_PTR);
  IcdTable *(WINAPI *DrvSetContext)(HDC, ULONG_PTR, TableChangedProc);
  BOOL(WINAPI *DrvReleaseContext)(ULONG_PTR);
  BOOL(WINAPI *DrvShareLists)(ULONG_PTR, ULONG_PTR);
  FARPROC(WINAPI *DrvGetProcAddress)(LPCSTR);
  BOOL(WINAPI *DrvSwapLayerBuffers)(HDC, UINT);
};

// A context handle is its process's own, as opengl32's table is on NT, where each process has its
// own copy: in another process it names nothing.
struct Glrc {
  ULONG_PTR id;   // the driver's context id; 0 once deleted
  DWORD process;  // the id of the process that made it
};

constexpr uintptr_t kGlrcBias = 0x9000;
constexpr ULONG kOpenGL32Version = 2;

std::mutex gLock;
Icd gIcd;
bool gIcdTried;
std::vector<Glrc> gContexts;

// Every OpenGL call reads the thread's table, as the system's opengl32 reads it from the thread's
// environment block with one load: kept in the static TLS block, not reached through the dynamic
// linker on each call.
thread_local IcdTable *tTable __attribute__((tls_model("initial-exec")));
thread_local HGLRC tCurrent;
thread_local HDC tCurrentDC;

void APIENTRY TableChanged(IcdTable *table) { tTable = table; }

// The emulated loader sends no thread notifications, so opengl32 tells the driver when one of the
// threads that called it ends, as the system would.
struct ThreadExit {
  bool noted = false;
  ~ThreadExit() {
    if (noted && gIcd.module)
      gIcd.DllMain((HINSTANCE)gIcd.module, DLL_THREAD_DETACH, nullptr);
  }
};
thread_local ThreadExit tExit;

// NT starts every thread with 53-bit x87 precision; Linux threads run with 64 bits. The client
// driver's arithmetic (and its bit-exact constants) assumes NT's, so a thread gets it on its first
// call into OpenGL.
void NoteThread() {
  if (!tExit.noted)
    X87SetNtControlWord();
  tExit.noted = true;
}

template <typename T>
bool Resolve(T *proc, const char *name) {
  *proc = (T)(void *)GetProcAddress(gIcd.module, name);
  return *proc != nullptr;
}

// The program is ending: the driver frees its contexts as it would when opengl32 is unloaded.
void DetachIcd() {
  if (!gIcd.module)
    return;
  KvHolder holder = KvSetHolder(KvForEveryProcess);
  gIcd.DllMain((HINSTANCE)gIcd.module, DLL_PROCESS_DETACH, nullptr);
  KvSetHolder(holder);
}

void ForgetCurrent();

// An emulated process is ending: its contexts go through the driver's own delete, as they would
// when the process's opengl32 detached and unloaded the driver. The driver stays for the others.
void DetachProcess() {
  DWORD process = GetCurrentProcessId();
  std::vector<ULONG_PTR> ids;
  bool current = false;
  {
    std::lock_guard<std::mutex> g(gLock);
    for (size_t i = 0; i < gContexts.size(); i++) {
      Glrc &r = gContexts[i];
      if (r.id && r.process == process) {
        ids.push_back(r.id);
        r.id = 0;
        current = current || tCurrent == (HGLRC)(kGlrcBias + i);
      }
    }
  }
  for (ULONG_PTR id : ids)
    gIcd.DrvDeleteContext(id);
  if (current)
    ForgetCurrent();  // the driver released it before deleting it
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

bool AttachIcd(const char *file) {
  HMODULE module = LoadLibraryA(file);
  if (!module)
    return false;
  gIcd.module = module;
  bool ok = Resolve(&gIcd.DllMain, "DllMain") && Resolve(&gIcd.DrvValidateVersion, "DrvValidateVersion") &&
            Resolve(&gIcd.DrvCreateLayerContext, "DrvCreateLayerContext") &&
            Resolve(&gIcd.DrvDeleteContext, "DrvDeleteContext") && Resolve(&gIcd.DrvSetContext, "DrvSetContext") &&
            Resolve(&gIcd.DrvReleaseContext, "DrvReleaseContext") && Resolve(&gIcd.DrvShareLists, "DrvShareLists") &&
            Resolve(&gIcd.DrvGetProcAddress, "DrvGetProcAddress") &&
            Resolve(&gIcd.DrvSwapLayerBuffers, "DrvSwapLayerBuffers");
  if (!ok || !gIcd.DrvValidateVersion(kOpenGL32Version) ||
      !gIcd.DllMain((HINSTANCE)module, DLL_PROCESS_ATTACH, nullptr)) {
    FreeLibrary(module);
    gIcd = Icd{};
    return false;
  }
  return true;
}

// Loads and attaches the client driver once per process. A display that names no driver is asked
// again at the next creation.
bool LoadIcd(HDC hdc) {
  std::lock_guard<std::mutex> g(gLock);
  if (gIcdTried)
    return gIcd.module != nullptr;
  char file[MAX_PATH];
  if (!IcdFile(hdc, file))
    return false;
  gIcdTried = true;
  // The emulation keeps one opengl32 for all its processes, so the driver is loaded and attached
  // once for every process, not for the one that makes the first context.
  // opengl32 then holds itself for every process too: the driver and the process-end notice call
  // into it whichever process loaded it, and that one may end first.
  KvHolder holder = KvSetHolder(KvForEveryProcess);
  bool ok = AttachIcd(file) && LoadLibraryA("opengl32.dll");
  KvSetHolder(holder);
  if (ok) {
    atexit(DetachIcd);
    KvAtProcessDetach(DetachProcess);
  }
  return ok;
}

bool IcdLoaded() {
  std::lock_guard<std::mutex> g(gLock);
  return gIcd.module != nullptr;
}

Glrc *FindGlrc(HGLRC hglrc) {
  uintptr_t h = (uintptr_t)hglrc;
  if (h < kGlrcBias || h - kGlrcBias >= gContexts.size() || gContexts[h - kGlrcBias].id == 0 ||
      gContexts[h - kGlrcBias].process != GetCurrentProcessId())
    return nullptr;
  return &gContexts[h - kGlrcBias];
}

ULONG_PTR IdOf(HGLRC hglrc) {
  std::lock_guard<std::mutex> g(gLock);
  Glrc *r = FindGlrc(hglrc);
  return r ? r->id : 0;
}

// Whether hdc is a DC of the calling process's; sets ERROR_INVALID_HANDLE when it is not.
bool CallersDC(HDC hdc) {
  DWORD type = GetObjectType((HGDIOBJ)hdc);
  if (type == OBJ_DC || type == OBJ_MEMDC)
    return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

void ForgetCurrent() {
  tTable = nullptr;
  tCurrent = nullptr;
  tCurrentDC = nullptr;
}

}  // namespace

HGLRC WINAPI wglCreateContext(HDC hdc) {
  NoteThread();
  if (!CallersDC(hdc) || !LoadIcd(hdc))
    return nullptr;
  ULONG_PTR id = gIcd.DrvCreateLayerContext(hdc, 0);
  if (!id)
    return nullptr;
  std::lock_guard<std::mutex> g(gLock);
  gContexts.push_back({id, GetCurrentProcessId()});
  return (HGLRC)(kGlrcBias + gContexts.size() - 1);
}

BOOL WINAPI wglDeleteContext(HGLRC hglrc) {
  NoteThread();
  ULONG_PTR id = IdOf(hglrc);
  if (!id) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!gIcd.DrvDeleteContext(id))
    return FALSE;
  if (tCurrent == hglrc)
    ForgetCurrent();  // the driver released it before deleting it
  std::lock_guard<std::mutex> g(gLock);
  FindGlrc(hglrc)->id = 0;
  return TRUE;
}

BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc) {
  NoteThread();
  if (!IcdLoaded()) {
    if (hglrc)
      SetLastError(ERROR_INVALID_HANDLE);
    return hglrc ? FALSE : TRUE;
  }
  if (!hglrc) {
    // Context id 0 releases the thread's context and hands back the no-context table.
    IcdTable *table = gIcd.DrvSetContext(hdc, 0, TableChanged);
    if (!table)
      return FALSE;
    tTable = table;
    tCurrent = nullptr;
    tCurrentDC = nullptr;
    return TRUE;
  }
  ULONG_PTR id = IdOf(hglrc);
  if (!id) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!CallersDC(hdc))
    return FALSE;
  if (tCurrent && tCurrent != hglrc) {
    if (!gIcd.DrvReleaseContext(IdOf(tCurrent)))
      return FALSE;
    ForgetCurrent();
  }
  IcdTable *table = gIcd.DrvSetContext(hdc, id, TableChanged);
  if (!table)
    return FALSE;
  tTable = table;
  tCurrent = hglrc;
  tCurrentDC = hdc;
  return TRUE;
}

BOOL WINAPI wglShareLists(HGLRC first, HGLRC second) {
  if (!IcdLoaded())
    return FALSE;
  // Another process's handle names no context here: the driver refuses id 0 with its own code.
  return gIcd.DrvShareLists(IdOf(first), IdOf(second));
}

FARPROC WINAPI wglGetProcAddress(LPCSTR name) {
  NoteThread();
  if (!IcdLoaded())
    return nullptr;
  return gIcd.DrvGetProcAddress(name);
}

// The table to call glFinish through when hdc shows the calling thread's current context.
__attribute__((noinline)) static IcdTable *SwapTable(HDC hdc) {
  if (!tTable || !tCurrent || WindowFromDC(hdc) != WindowFromDC(tCurrentDC))
    return nullptr;
  return tTable;
}

__attribute__((noinline)) static BOOL SwapOtherWindow(HDC hdc) {
  if (!IcdLoaded() || !CallersDC(hdc))
    return FALSE;
  return gIcd.DrvSwapLayerBuffers(hdc, 1);
}

// The driver has no swap entry of its own: it recognises the glFinish called from here by its
// return address, which must lie within 100 bytes of this entry, and swaps the current context's
// drawable. Everything else lives in the helpers above to keep the call close, and the sanitizers'
// checks stay out of it: in the i386 sanitizer build they put the call 99 bytes from the entry,
// where any change of code generation takes it past, and every swap becomes a plain finish.
__attribute__((no_sanitize("address", "undefined"))) BOOL WINAPI wglSwapBuffers(HDC hdc) {
  IcdTable *table = SwapTable(hdc);
  if (__builtin_expect(table != nullptr, 1)) {
    ((void(APIENTRY *)(void))table->slots[kFinishSlot])();
    return TRUE;
  }
  return SwapOtherWindow(hdc);
}

HGLRC WINAPI wglGetCurrentContext(void) { return tCurrent; }

HDC WINAPI wglGetCurrentDC(void) { return tCurrentDC; }

// Without a table (no context was ever made current in this thread) a call does nothing and
// returns 0, like the driver's no-context stubs.
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk)                       \
  OPENGL32_IF_STANDARD(slot)(ret APIENTRY gl##name params {                             \
    IcdTable *table = tTable;                                                            \
    if (!table)                                                                          \
      return (ret)0;                                                                     \
    return ((ret(APIENTRY *) params)table->slots[slot]) args;                            \
  })
#include "gl/glfuncs.inc"

const void *KvglCurrentTable(void) { return tTable; }
