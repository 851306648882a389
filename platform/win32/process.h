// Simulated processes of the emulated system (controls for tests and tools, not Win32). One
// program plays several processes: each has its own id (GetCurrentProcessId), its own handle
// table, its own TLS indices, its own views of sections (so one section shows at another address in
// each), the user ranges through which the kernel accepts its buffers, and blocks of per-process
// data in which a library keeps what on NT would be its per-process globals.
//
// As on NT a thread belongs to one process at a time: the process a call acts for is its calling
// thread's, which only the thread itself changes (KvSetCurrentProcess), so every lookup a call
// makes (handles, mutexes, objects, TLS, its gate) is in the process it entered as, whatever other
// threads do. There is no program-wide current process. The kernel stand-in, when loaded, runs the
// thread in its own process of the same id.
#pragma once

#include "win32/win32.h"

typedef struct KvProcess KvProcess;

WIN32_EXPORT KvProcess *KvCreateProcess(DWORD id);
// Ends the process: closes its handles, unmaps its remaining views and frees its data; the initial
// process cannot be deleted. The calling thread, if it belonged to it, goes back to the initial
// one. Another thread that still belongs to it finds it ended: its calls are refused and make
// nothing; the record stays until the last such thread moves on or exits, so the pointer stays good
// for those threads only.
WIN32_EXPORT void KvDeleteProcess(KvProcess *process);
// Moves the calling thread into the process (null: the initial one, the program itself), as a
// thread of NT is created in its process; other threads stay where they are. Returns the process
// the thread belonged to before.
WIN32_EXPORT KvProcess *KvSetCurrentProcess(KvProcess *process);
// The calling thread's process.
WIN32_EXPORT KvProcess *KvCurrentProcess(void);
WIN32_EXPORT DWORD KvProcessId(KvProcess *process);
WIN32_EXPORT int KvProcessViewCount(KvProcess *process);

// Whom the calling thread's module loads and TLS indices belong to. The kernel-mode stand-ins load
// their drivers for the system, not for the calling thread's process; what the emulation itself
// loads once for all its processes (opengl32 holding itself) is every process's. Memory is never a
// holder's: it is always the calling thread's process's. Returns the previous holder.
typedef enum { KvForCurrentProcess, KvForSystem, KvForEveryProcess } KvHolder;
WIN32_EXPORT KvHolder KvSetHolder(KvHolder holder);
WIN32_EXPORT KvHolder KvCurrentHolder(void);

// A process's end, in order: its calls stop (KvEnterCall), then with the process current its
// windows are destroyed (their hooks hear of it while every module is loaded), then the procedures
// given to KvAtProcessRundown run, then those given to KvAtProcessDetach, then its handles close,
// its views and memory go and its modules are unloaded.
// A procedure run at every process's end as its libraries' DLL_PROCESS_DETACH: its windows and the
// system's objects are gone, its handles and memory still there. At most a few are kept; false
// when there is no room.
WIN32_EXPORT BOOL KvAtProcessDetach(void (*detach)(void));
// A procedure run at every process's end once its windows are gone (whose ends let a client driver
// give back what it kept for them), before its libraries detach: the system's own rundown of
// objects it keeps for the process, such as DirectDraw's. At most a few are kept; false when there
// is no room.
WIN32_EXPORT BOOL KvAtProcessRundown(void (*rundown)(void));

// The calling thread's process's block for key (any address unique to the caller, such as one of its
// globals): zeroed and bytes long when first asked for, the same block afterwards. Null when
// memory runs out or a later call asks for more bytes than the first.
WIN32_EXPORT void *KvProcessData(const void *key, SIZE_T bytes);

// The calling thread's process as its calls read it, in the static TLS block: its serial (unlike its
// id never reused, so what a thread keeps for a process under its serial is never taken for
// another's) and its callable word (the serial while the process may be called, 0 once its end or
// the program's began). Only the thread itself writes it.
typedef struct KvThreadProcess {
  KvProcess *process;         // null for the initial process
  uint32_t serial;
  const uint32_t *callable;
} KvThreadProcess;
WIN32_EXPORT __thread KvThreadProcess KvThisProcess __attribute__((tls_model("initial-exec")));
inline uint32_t KvCurrentProcessSerial(void) { return KvThisProcess.serial; }
// The calling thread's block for key (any address unique to the caller) in its process:
// zeroed and bytes long when first asked for, the same block afterwards while the thread plays this
// process; another process's is another block. It goes at the process's end (the thread's
// next look-up after it) or at the thread's exit. Null when memory runs out or a later call asks for
// more bytes than the first. *serial (when given) receives the serial of the process the block is
// for, which a cache of the block keys it by.
WIN32_EXPORT void *KvThreadData(const void *key, SIZE_T bytes, uint32_t *serial);

// The gate of the calls that reach what a process loaded (opengl32's calls into its instance of the
// client driver). A process's end first stops its calls, from whichever thread: a call in flight
// finishes before any of its objects or modules go, and a call that would start while the process
// ends is refused (KvEnterCall false). Entry and exit are a few plain loads and stores (the end
// pays for ordering them), and nest: each returns or takes the word the one outside left.
typedef struct KvCallGate {
  uint32_t serial;   // the process whose call the thread is making; 0 for none
} KvCallGate;
// The program's exit (opengl32's exit handler, before the drivers detach): as NT ends a process's
// other threads before its DLLs detach, no thread starts a call of any process from here on, and
// those in flight finish before this returns (the calling thread's own excepted).
WIN32_EXPORT void KvEndProgramCalls(void);
// Makes a gate a module keeps in its own thread data (static TLS, alive as long as the thread) one
// of the calling thread's, which a process's end waits on, until the thread exits. A thread has a
// few at most; false when it has no room for another.
WIN32_EXPORT BOOL KvRegisterCallGate(KvCallGate *gate);
// Enters a call of the calling thread's process: the serial it is made for, or 0 when the process
// is ending (the call must then reach nothing of it). *outer keeps what KvLeaveCall puts back.
inline uint32_t KvEnterCall(KvCallGate *gate, uint32_t *outer) {
  *outer = __atomic_load_n(&gate->serial, __ATOMIC_RELAXED);
  uint32_t serial = KvThisProcess.serial;
  __atomic_store_n(&gate->serial, serial, __ATOMIC_RELAXED);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  return __atomic_load_n(KvThisProcess.callable, __ATOMIC_RELAXED) == serial ? serial : 0;
}
inline void KvLeaveCall(KvCallGate *gate, uint32_t outer) {
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  __atomic_store_n(&gate->serial, outer, __ATOMIC_RELEASE);
}

// Kernel objects: how many handles are open in all processes, and the references held on a named
// object (handles plus mapped views; 0 when no object has that name).
WIN32_EXPORT DWORD KvKernelHandleCount(void);
WIN32_EXPORT LONG KvKernelObjectReferences(LPCSTR name);
