// opengl32 of the emulated system. At the first context creation it finds the client driver as
// the system does: the display driver names it (OPENGL_GETINFO) and the registry's OpenGL driver
// entry of that name gives its file; without a display driver (the emulated screen alone) it takes
// "Vnxoglnt.dll". It talks to it only through its Drv* exports, and keeps per thread the table that the
// driver handed out for the thread's current context (replaced whenever the driver calls the
// table-changed callback). Every gl* function is a thin forward through that table.
//
// On NT each process loads opengl32 and the driver into its own address space. Here one opengl32
// serves every emulated process, so it keeps what it holds by process: each process loads and
// attaches its own instance of the driver (the loader maps a deliverable once per process, with its
// own globals), whose context ids and drawables are that process's alone.
#include "opengl32/opengl32.h"
#include "opengl32/call_gate.h"
#include "opengl32/front.h"
#include "win32/process.h"
#include "win32/x87.h"
#include "escapes.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <vector>

extern "C" int __cxa_atexit(void (*destructor)(void *), void *argument, void *library);
extern "C" void *__dso_handle;

__thread GlThreadCache tGl;

namespace {

typedef void(APIENTRY *TableChangedProc)(IcdTable *table);

// A process's instance of the client driver.
struct Icd {
  DWORD process;       // the process that loaded it
  KvProcess *owner;    // the same, to make current again at the program's end
  bool tried;          // its driver is attached: the display is not asked again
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
// own copy: in another process it names nothing. A deleted context's slot goes to the next context;
// the handle carries the slot's reuse count beside the slot, as NT's handles carry a uniqueness
// part, so a deleted context's handle names nothing also once its slot holds another context (until
// the slot has been reused as often as the handle range has room for).
struct Glrc {
  ULONG_PTR id;    // the driver's context id; 0 once deleted
  DWORD process;   // the id of the process that made it
  bool deciding;   // a delete or make-current of it is in the driver
  bool taken;      // the slot holds a context, deleted or not, that a decision may still settle
  uint32_t reuse;  // how often the slot was taken before, modulo kGlrcSpan >> kGlrcSlotBits
};

constexpr uintptr_t kGlrcBias = 0x38000000, kGlrcSpan = 0x04000000, kGlrcSlotBits = 14;
constexpr ULONG kOpenGL32Version = 2;

// Never destroyed: the program's exit detaches the drivers through them after the C library has
// begun destroying static objects, in an order this library does not choose.
std::mutex gLock;
std::vector<Icd> &gIcds = *new std::vector<Icd>;   // one per process that asked for its driver
std::vector<Glrc> &gContexts = *new std::vector<Glrc>;
std::vector<size_t> &gFreeContexts = *new std::vector<size_t>;   // slots of gContexts to take again
std::condition_variable gDecided;  // a record's decision ended

HGLRC HandleOf(size_t slot) {
  return (HGLRC)(kGlrcBias + ((uintptr_t)gContexts[slot].reuse << kGlrcSlotBits | slot));
}

// The record a handle names, deleted or not, whoever made it; null for a handle of a slot's earlier
// context. Called with gLock held.
Glrc *SlotOf(HGLRC hglrc) {
  uintptr_t h = (uintptr_t)hglrc;
  if (h < kGlrcBias || h - kGlrcBias >= kGlrcSpan)
    return nullptr;
  uintptr_t slot = (h - kGlrcBias) & (((uintptr_t)1 << kGlrcSlotBits) - 1);
  if (slot >= gContexts.size() || !gContexts[slot].taken || HandleOf(slot) != hglrc)
    return nullptr;
  return &gContexts[slot];
}

// A deleted context's slot is taken again once no decision on it is left to settle.
void GiveBackIfDone(Glrc *r) {
  if (r->taken && r->id == 0 && !r->deciding) {
    r->taken = false;
    gFreeContexts.push_back((size_t)(r - gContexts.data()));
  }
}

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

const char kGlThreadKey = 0;

// Every way to a record goes through here, so a thread's gate is known before it first names a
// process in it.
__attribute__((noinline)) GlThread *GlThreadOfCurrentProcess() {
  if (!tGl.gateKnown)
    tGl.gateKnown = KvRegisterCallGate(&tGl.gate) != FALSE;
  uint32_t serial = 0;
  GlThread *record = tGl.gateKnown ? (GlThread *)KvThreadData(&kGlThreadKey, sizeof(GlThread), &serial) : nullptr;
  if (record) {
    tGl.serial = serial;
    tGl.table = record->table;
    tGl.record = record;
  }
  return record;
}

// Every change of a record goes through here: the cache's copy of the table follows its record's.
void Keep(GlThread *t, const GlThread &value) {
  *t = value;
  if (t == tGl.record)
    tGl.table = value.table;
}

// The calling thread's record in its process; null only when memory ran out. The cache answers
// while the process may be called: once it ends, the thread's record of it is looked up again (and
// found empty once the end is over).
inline GlThread *Gl() {
  uint32_t serial = tGl.serial;
  if (__builtin_expect(serial == KvCurrentProcessSerial() && serial == __atomic_load_n(KvThisProcess.callable, __ATOMIC_RELAXED), 1))
    return tGl.record;
  return GlThreadOfCurrentProcess();
}

// The thread plays another process than the one of record, or that process is ending: the gate
// takes the current process's serial, and the table is the thread's there when the process may be
// called. *open says whether it may.
__attribute__((noinline)) IcdTable *EnterSlow(bool *open) {
  GlThread *record = GlThreadOfCurrentProcess();
  uint32_t serial = record ? tGl.serial : 0;
  __atomic_store_n(&tGl.gate.serial, serial, __ATOMIC_RELAXED);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  *open = serial != 0 && serial == __atomic_load_n(KvThisProcess.callable, __ATOMIC_RELAXED);
  return *open ? record->table : nullptr;
}

}  // namespace

IcdTable *EnterSlowGl() {
  bool open;
  return EnterSlow(&open);
}

namespace {

// Enters the gate of the call (see GlCall): the thread's table in the process, or null. The common
// case is a few thread-relative loads and stores and one load of the callable serial: the thread's
// gate takes the serial of the process it last played, which must be the one that may be called
// now.
inline IcdTable *Enter(bool *open) {
  uint32_t serial = tGl.serial;
  __atomic_store_n(&tGl.gate.serial, serial, __ATOMIC_RELAXED);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  if (__builtin_expect(serial == __atomic_load_n(KvThisProcess.callable, __ATOMIC_RELAXED), 1)) {
    *open = serial != 0;
    return tGl.table;
  }
  return EnterSlow(open);
}

// A call that reaches the current process's instance of the driver, made inside the process's
// gate: its end waits for it, and while it ends the call is refused (open false) and reaches
// nothing of it.
struct GlCall {
  GlLeave leave;
  bool open;
  IcdTable *table;   // the thread's table in the process, or null
  GlCall() : leave{__atomic_load_n(&tGl.gate.serial, __ATOMIC_RELAXED)}, open(false), table(Enter(&open)) {}
  GlCall(const GlCall &) = delete;
  GlCall &operator=(const GlCall &) = delete;
};

// The thread's table in the current process, or null.
inline IcdTable *Table() {
  GlThread *t = Gl();
  return t ? t->table : nullptr;
}

// A wgl* call refused because its process is ending.
bool Refused(const GlCall &call) {
  if (call.open)
    return false;
  SetLastError(ERROR_INVALID_HANDLE);
  return true;
}

void APIENTRY TableChanged(IcdTable *table) {
  if (GlThread *t = Gl())
    Keep(t, GlThread{table, t->current, t->dc});
}

void ForgetCurrent();
HGLRC CurrentContext();

// The emulated loader sends no thread notifications, so opengl32 tells each process's driver when
// one of the threads that called it ends, as the system would. One thread here may play several
// processes: it remembers each whose driver it called. The record hangs on a thread key, not on a
// thread-local object: the C library runs a thread's key destructors only when the thread itself
// ends, never for the thread that calls exit (NT sends no DLL_THREAD_DETACH to the thread that
// ends its process), and a thread-local object would already be destroyed when the program's exit
// handlers call OpenGL.
struct ThreadNote {
  DWORD *processes;
  size_t count;
  size_t capacity;
};

pthread_key_t gThreadKey;

// A thread that ends with its context current gives it back first, as the system's opengl32 does
// at the thread's end: another thread may then delete it or make it current.
void ThreadEnded(void *data) {
  ThreadNote *note = (ThreadNote *)data;
  HGLRC current = CurrentContext();
  DWORD currentProcess = 0;
  ULONG_PTR currentId = 0;
  {
    std::lock_guard<std::mutex> g(gLock);
    if (const Glrc *r = SlotOf(current)) {
      currentId = r->id;
      currentProcess = r->process;
    }
  }
  for (size_t i = 0; i < note->count; i++) {
    Icd icd = IcdOf(note->processes[i]);
    if (!icd.module)
      continue;
    if (currentId && currentProcess == note->processes[i] && icd.DrvReleaseContext(currentId))
      ForgetCurrent();
    icd.DllMain((HINSTANCE)icd.module, DLL_THREAD_DETACH, nullptr);
  }
  free(note->processes);
  free(note);
}

void MakeThreadKey() { pthread_key_create(&gThreadKey, ThreadEnded); }

// NT starts every thread with 53-bit x87 precision; Linux threads run with 64 bits. The client
// driver's arithmetic (and its bit-exact constants) assumes NT's, so a thread gets it on its first
// call into OpenGL.
void NoteThread() {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, MakeThreadKey);
  ThreadNote *note = (ThreadNote *)pthread_getspecific(gThreadKey);
  if (!note) {
    note = (ThreadNote *)calloc(1, sizeof *note);
    if (!note)
      return;
    X87SetNtControlWord();
    pthread_setspecific(gThreadKey, note);
  }
  DWORD process = GetCurrentProcessId();
  for (size_t i = 0; i < note->count; i++) {
    if (note->processes[i] == process)
      return;
  }
  if (note->count == note->capacity) {
    // A process whose driver has gone (an ended one) needs no notice any more: its place is taken
    // before the list grows, so a thread that plays process after process keeps a short list.
    size_t kept = 0;
    for (size_t i = 0; i < note->count; i++) {
      if (IcdOf(note->processes[i]).module)
        note->processes[kept++] = note->processes[i];
    }
    note->count = kept;
  }
  if (note->count == note->capacity) {
    size_t capacity = note->capacity ? 2 * note->capacity : 4;
    DWORD *grown = (DWORD *)realloc(note->processes, capacity * sizeof *grown);
    if (!grown)
      return;
    note->processes = grown;
    note->capacity = capacity;
  }
  note->processes[note->count++] = process;
}

template <typename T>
bool Resolve(const Icd &icd, T *proc, const char *name) {
  *proc = (T)(void *)GetProcAddress(icd.module, name);
  return *proc != nullptr;
}

// The program is ending: as NT ends a process's other threads before its DLLs detach, no thread
// starts a call into any process's driver from here on (a later one is refused and reaches
// nothing) and the calls in flight finish; then each process's driver frees its contexts as it
// would when its opengl32 is unloaded, with that process current. Nothing is left to call
// afterwards: a later wgl call finds no driver.
void DetachIcd() {
  KvEndProgramCalls();
  std::vector<Icd> icds;
  {
    std::lock_guard<std::mutex> g(gLock);
    icds.swap(gIcds);
  }
  for (const Icd &icd : icds) {
    if (!icd.module)
      continue;
    KvProcess *previous = KvSetCurrentProcess(icd.owner);
    icd.DllMain((HINSTANCE)icd.module, DLL_PROCESS_DETACH, nullptr);
    KvSetCurrentProcess(previous);
  }
}

// An emulated process is ending: as when its opengl32 detaches, its contexts go through the
// driver's own delete (one current on the thread that played it is released first), and its
// instance of the driver detaches, taking its drawables, and is unloaded. The other processes'
// instances stay.
void DetachProcess() {
  DWORD process = GetCurrentProcessId();
  std::vector<ULONG_PTR> ids;
  bool current = false;
  Icd icd = {};
  {
    std::lock_guard<std::mutex> g(gLock);
    for (size_t i = 0; i < gContexts.size(); i++) {
      Glrc &r = gContexts[i];
      if (r.taken && r.id && r.process == process) {
        ids.push_back(r.id);
        r.id = 0;
        current = current || CurrentContext() == HandleOf(i);
        GiveBackIfDone(&r);
      }
    }
    for (size_t i = 0; i < gIcds.size(); i++) {
      if (gIcds[i].process == process) {
        icd = gIcds[i];
        gIcds.erase(gIcds.begin() + (ptrdiff_t)i);
        break;
      }
    }
  }
  if (icd.module) {
    for (ULONG_PTR id : ids)
      icd.DrvDeleteContext(id);
    icd.DllMain((HINSTANCE)icd.module, DLL_PROCESS_DETACH, nullptr);
    FreeLibrary(icd.module);
  }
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

// Registered when opengl32 is loaded, before the program's own exit handlers and static objects
// (the program starts after the libraries it loads, and whatever it registers later runs earlier):
// the drivers detach after every one of them, as NT detaches a process's DLLs once its exit
// handlers have run. opengl32 is linked with the stand-ins a driver's detach reaches, so they are
// set up before it and their own tables are destroyed only after the drivers have detached; and
// this is initialised after opengl32's own tables above. Registered as this library's own (what
// atexit does in a library), so that it runs when the C library finishes opengl32, before the
// libraries opengl32 depends on, whatever intercepts atexit.
void DetachIcdAtExit(void *) { DetachIcd(); }
const bool gExitNoted = __cxa_atexit(DetachIcdAtExit, nullptr, &__dso_handle) == 0;

Glrc *FindGlrc(HGLRC hglrc) {
  Glrc *r = SlotOf(hglrc);
  if (!r || r->id == 0 || r->process != GetCurrentProcessId())
    return nullptr;
  return r;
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

// A DC a context can draw on: a memory DC, or a window DC whose window is still there (a destroyed
// window's DC names nothing). ERROR_INVALID_HANDLE otherwise.
bool DrawableDC(HDC hdc) {
  if (!CallersDC(hdc))
    return false;
  if (GetObjectType((HGDIOBJ)hdc) == OBJ_MEMDC || WindowFromDC(hdc))
    return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

// Takes the calling process's record of hglrc for one decision (a delete or a make-current):
// another thread's decision on the same context waits until this one has ended, so the driver
// hears them one after the other and the record is never written by a thread that did not find
// it. False, with ERROR_INVALID_HANDLE, when hglrc names no context, also once the delete that
// was waited for took it.
bool Claim(HGLRC hglrc, ULONG_PTR *id) {
  std::unique_lock<std::mutex> g(gLock);
  for (;;) {
    Glrc *r = FindGlrc(hglrc);
    if (!r) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    if (!r->deciding) {
      r->deciding = true;
      *id = r->id;
      return true;
    }
    gDecided.wait(g);
  }
}

// Ends the decision Claim began; a deleted context's record names nothing from now on.
void Settle(HGLRC hglrc, bool deleted) {
  {
    std::lock_guard<std::mutex> g(gLock);
    Glrc *r = SlotOf(hglrc);   // its slot is not taken again while it is being decided
    r->deciding = false;
    if (deleted)
      r->id = 0;
    GiveBackIfDone(r);
  }
  gDecided.notify_all();
}

void ForgetCurrent() {
  if (GlThread *t = Gl())
    Keep(t, GlThread{});
}

HGLRC CurrentContext() {
  GlThread *t = Gl();
  return t ? t->current : nullptr;
}

// Makes the context current on the thread in the current process with the driver's table.
bool SetCurrent(IcdTable *table, HGLRC hglrc, HDC hdc) {
  GlThread *t = Gl();
  if (!t) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  Keep(t, GlThread{table, hglrc, hdc});
  return true;
}

}  // namespace

HGLRC WINAPI wglCreateContext(HDC hdc) {
  GlCall call;
  if (Refused(call))
    return nullptr;
  NoteThread();
  if (!CallersDC(hdc) || !LoadIcd(hdc))
    return nullptr;
  ULONG_PTR id = CurrentIcd().DrvCreateLayerContext(hdc, 0);
  if (!id)
    return nullptr;
  DWORD process = GetCurrentProcessId();
  {
    std::lock_guard<std::mutex> g(gLock);
    size_t slot = gContexts.size();
    if (!gFreeContexts.empty()) {
      slot = gFreeContexts.back();
      gFreeContexts.pop_back();
      gContexts[slot].reuse = (gContexts[slot].reuse + 1) % (uint32_t)(kGlrcSpan >> kGlrcSlotBits);
    } else if (slot < ((size_t)1 << kGlrcSlotBits)) {
      gContexts.push_back(Glrc{});
    }
    if (slot < gContexts.size()) {
      Glrc &r = gContexts[slot];
      r.id = id;
      r.process = process;
      r.deciding = false;
      r.taken = true;
      return HandleOf(slot);
    }
  }
  // Every slot holds a context: the driver's goes again, and the creation fails as the system's
  // does when its handle table is full.
  CurrentIcd().DrvDeleteContext(id);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

BOOL WINAPI wglDeleteContext(HGLRC hglrc) {
  GlCall call;
  if (Refused(call))
    return FALSE;
  NoteThread();
  ULONG_PTR id = 0;
  if (!Claim(hglrc, &id))
    return FALSE;
  // The driver refuses a context current in another thread without a code of its own: the
  // system's answer there is ERROR_BUSY.
  DWORD before = GetLastError();
  SetLastError(0);
  BOOL deleted = CurrentIcd().DrvDeleteContext(id);
  if (deleted)
    SetLastError(before);
  else if (GetLastError() == 0)
    SetLastError(ERROR_BUSY);
  if (deleted && CurrentContext() == hglrc)
    ForgetCurrent();  // the driver released it before deleting it
  Settle(hglrc, deleted);
  return deleted;
}

namespace {

// A refused make-current leaves the thread without a current context, as the system's does; the
// refusal's code stays.
void DropCurrent(const Icd &icd) {
  HGLRC current = CurrentContext();
  if (!current)
    return;
  DWORD error = GetLastError();
  if (icd.DrvReleaseContext(IdOf(current)))
    ForgetCurrent();
  SetLastError(error);
}

BOOL MakeCurrent(const Icd &icd, HDC hdc, HGLRC hglrc, ULONG_PTR id) {
  HGLRC current = CurrentContext();
  if (current && current != hglrc) {
    if (!icd.DrvReleaseContext(IdOf(current)))
      return FALSE;
    ForgetCurrent();
  }
  IcdTable *table = icd.DrvSetContext(hdc, id, TableChanged);
  if (!table) {
    // The window went while the driver looked: refused as a DC that names nothing.
    DrawableDC(hdc);
    return FALSE;
  }
  if (!SetCurrent(table, hglrc, hdc))
    return FALSE;
  return TRUE;
}

}  // namespace

BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc) {
  GlCall call;
  if (Refused(call))
    return FALSE;
  NoteThread();
  Icd icd = CurrentIcd();
  if (!icd.module) {
    if (hglrc)
      SetLastError(ERROR_INVALID_HANDLE);
    return hglrc ? FALSE : TRUE;
  }
  if (!hglrc) {
    // Context id 0 releases the thread's context and hands back the no-context table.
    IcdTable *table = icd.DrvSetContext(hdc, 0, TableChanged);
    if (!table)
      return FALSE;
    return SetCurrent(table, nullptr, nullptr);
  }
  // A DC that names nothing is refused before anything changes: the thread's context stays
  // current. The refusals that follow (and the driver's) leave none current.
  if (!DrawableDC(hdc))
    return FALSE;
  ULONG_PTR id = 0;
  if (!Claim(hglrc, &id)) {
    DropCurrent(icd);
    return FALSE;
  }
  BOOL made = MakeCurrent(icd, hdc, hglrc, id);
  Settle(hglrc, false);
  if (!made)
    DropCurrent(icd);
  return made;
}

BOOL WINAPI wglShareLists(HGLRC first, HGLRC second) {
  GlCall call;
  if (Refused(call))
    return FALSE;
  Icd icd = CurrentIcd();
  if (!icd.module)
    return FALSE;
  // Another process's handle names no context here: the driver refuses id 0 with its own code.
  return icd.DrvShareLists(IdOf(first), IdOf(second));
}

FARPROC WINAPI wglGetProcAddress(LPCSTR name) {
  GlCall call;
  if (Refused(call))
    return nullptr;
  NoteThread();
  Icd icd = CurrentIcd();
  if (!icd.module)
    return nullptr;
  return icd.DrvGetProcAddress(name);
}

// The table to call glFinish through when hdc shows the calling thread's current context in the
// calling process: a DC of the caller's on the current context's window, or the current memory DC
// itself. A null DC, another process's DC or a destroyed window's DC shows no context: it goes the
// other way and is refused there. With a table, the call is left inside the process's gate
// (SwapDone leaves it).
__attribute__((noinline)) static IcdTable *SwapTable(HDC hdc) {
  GlThread *t = Gl();
  KvCallGate *gate = &tGl.gate;
  if (!t || !KvEnterCall(gate, &tGl.swapOuter)) {
    KvLeaveCall(gate, tGl.swapOuter);
    return nullptr;
  }
  DWORD type = hdc ? GetObjectType((HGDIOBJ)hdc) : 0;
  bool shows = false;
  if (t && t->table && t->current && (type == OBJ_DC || type == OBJ_MEMDC)) {
    HWND hwnd = WindowFromDC(hdc);
    shows = hwnd ? hwnd == WindowFromDC(t->dc) : hdc == t->dc && type == OBJ_MEMDC;
  }
  if (!shows) {
    KvLeaveCall(gate, tGl.swapOuter);
    return nullptr;
  }
  return t->table;
}

__attribute__((noinline)) static void SwapDone() { KvLeaveCall(&tGl.gate, tGl.swapOuter); }

__attribute__((noinline)) static BOOL SwapOtherWindow(HDC hdc) {
  GlCall call;
  if (Refused(call))
    return FALSE;
  Icd icd = CurrentIcd();
  if (!icd.module || !DrawableDC(hdc))
    return FALSE;
  return icd.DrvSwapLayerBuffers(hdc, 1);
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
    SwapDone();
    return TRUE;
  }
  return SwapOtherWindow(hdc);
}

HGLRC WINAPI wglGetCurrentContext(void) { return CurrentContext(); }

HDC WINAPI wglGetCurrentDC(void) {
  GlThread *t = Gl();
  return t ? t->dc : nullptr;
}

const void *KvglCurrentTable(void) { return Table(); }
