// What opengl32's rooms share: a process's instance of the client driver (icd_instances.cpp), the
// context handles (contexts.cpp), the thread's record in the process it plays (thread_record.cpp)
// and the ends the drivers hear of (detach.cpp); the wgl* entries (wgl.cpp) use them all.
//
// On NT each process loads opengl32 and the driver into its own address space. Here one opengl32
// serves every emulated process, so it keeps what it holds by process: each process loads and
// attaches its own instance of the driver (the loader maps a deliverable once per process, with its
// own globals), whose context ids and drawables are that process's alone.
//
// Lock order: opengl32 has one lock, gLock, over the instances and the context slots together (a
// process's end takes both in one hold). It comes before the loader's, GDI's and the registry's
// (the first load of a process's driver holds it across the display's escape, the load and the
// attach) and is never held while the driver runs a context's call (create, delete, make-current,
// release, detach). Nothing here is exported: the library's exports are those of opengl32.h and
// front.h alone.
#pragma once

#include "opengl32/call_gate.h"
#include "opengl32/opengl32.h"

#include <mutex>
#include <vector>

#pragma GCC visibility push(hidden)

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

// Never destroyed: the program's exit detaches the drivers after the C library has begun
// destroying static objects, in an order this library does not choose.
extern std::mutex gLock;

// ---- Driver instances (icd_instances.cpp) ----

// A copy of the process's record: its driver's entry points, or a null module.
Icd IcdOf(DWORD process);
Icd CurrentIcd();
// Loads and attaches the calling process's client driver once; false when it has none.
bool LoadIcd(HDC hdc);
// Every process's instance, taken out of the list (the program's exit).
std::vector<Icd> TakeEveryIcd();
// The process's instance taken out of the list, or a null module. Called with gLock held.
Icd TakeIcdLocked(DWORD process);

// ---- Context handles (contexts.cpp) ----

// A new handle of the calling process's for the driver's context id; null when every slot holds a
// context.
HGLRC AddContext(ULONG_PTR id);
// The driver's id of a context of the calling process's; 0 for any other handle.
ULONG_PTR IdOf(HGLRC hglrc);
// The driver's id and the process of the context a handle names, whoever made it; 0 and 0 for a
// handle that names none.
void ContextOfAnyProcess(HGLRC hglrc, ULONG_PTR *id, DWORD *process);
// One decision on a context (a delete or a make-current) at a time: see contexts.cpp.
bool Claim(HGLRC hglrc, ULONG_PTR *id);
void Settle(HGLRC hglrc, bool deleted);
// Takes every context of the process out of the table, their ids into *ids; whether the calling
// thread's current context was among them. Called with gLock held.
bool TakeContextsLocked(DWORD process, std::vector<ULONG_PTR> *ids);

// ---- The thread's record in the process it plays (thread_record.cpp) ----

__attribute__((noinline)) GlThread *GlThreadOfCurrentProcess();

// The calling thread's record in its process; null only when memory ran out. The cache answers
// while the process may be called: once it ends, the thread's record of it is looked up again (and
// found empty once the end is over).
inline GlThread *Gl() {
  uint32_t serial = tGl.serial;
  if (__builtin_expect(serial == KvCurrentProcessSerial() && serial == __atomic_load_n(KvThisProcess.callable, __ATOMIC_RELAXED), 1))
    return tGl.record;
  return GlThreadOfCurrentProcess();
}

HGLRC CurrentContext();
void ForgetCurrent();
// Makes the context current on the thread in the current process with the driver's table.
bool SetCurrent(IcdTable *table, HGLRC hglrc, HDC hdc);
// What the driver calls when it hands the thread another table.
void APIENTRY TableChanged(IcdTable *table);

// ---- Ends the drivers hear of (detach.cpp) ----

// Remembers that the calling thread called its process's driver, which hears of the thread's end.
void NoteThread();
// The calling process is ending: its contexts go and its instance detaches.
void DetachProcess();

#pragma GCC visibility pop
