// The ends the client drivers hear of, as the system's loader would tell them: a thread's end
// (DLL_THREAD_DETACH to each process's driver the thread called, its current context released
// first), an emulated process's end (its contexts deleted, its instance detached and unloaded) and
// the program's exit (every instance detached after the program's own exit handlers).
//
// Lock order: gLock is taken only to read or take the instances and contexts; every call into a
// driver here is made with it let go.
#include "opengl32/opengl32_internal.h"
#include "win32/x87.h"

#include <pthread.h>
#include <stdlib.h>

extern "C" int __cxa_atexit(void (*destructor)(void *), void *argument, void *library);
extern "C" void *__dso_handle;

namespace {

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
  DWORD currentProcess = 0;
  ULONG_PTR currentId = 0;
  ContextOfAnyProcess(CurrentContext(), &currentId, &currentProcess);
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

// The program is ending: as NT ends a process's other threads before its DLLs detach, no thread
// starts a call into any process's driver from here on (a later one is refused and reaches
// nothing) and the calls in flight finish; then each process's driver frees its contexts as it
// would when its opengl32 is unloaded, with that process current. Nothing is left to call
// afterwards: a later wgl call finds no driver.
void DetachIcd() {
  KvEndProgramCalls();
  for (const Icd &icd : TakeEveryIcd()) {
    if (!icd.module)
      continue;
    KvProcess *previous = KvSetCurrentProcess(icd.owner);
    icd.DllMain((HINSTANCE)icd.module, DLL_PROCESS_DETACH, nullptr);
    KvSetCurrentProcess(previous);
  }
}

// Registered when opengl32 is loaded, before the program's own exit handlers and static objects
// (the program starts after the libraries it loads, and whatever it registers later runs earlier):
// the drivers detach after every one of them, as NT detaches a process's DLLs once its exit
// handlers have run. opengl32 is linked with the stand-ins a driver's detach reaches, so they are
// set up before it and their own tables are destroyed only after the drivers have detached, and
// opengl32's own tables are never destroyed. Registered as this library's own (what
// atexit does in a library), so that it runs when the C library finishes opengl32, before the
// libraries opengl32 depends on, whatever intercepts atexit.
void DetachIcdAtExit(void *) { DetachIcd(); }
const bool gExitNoted = __cxa_atexit(DetachIcdAtExit, nullptr, &__dso_handle) == 0;

}  // namespace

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
    current = TakeContextsLocked(process, &ids);
    icd = TakeIcdLocked(process);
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
