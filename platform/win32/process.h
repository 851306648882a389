// Simulated processes of the emulated system (controls for tests and tools, not Win32). One
// program plays several processes by switching the current one: each has its own id
// (GetCurrentProcessId), its own handle table, its own views of sections (so one section shows at
// another address in each), the user ranges through which the kernel accepts its buffers, and
// blocks of per-process data in which a library keeps what on NT would be its per-process globals.
// The kernel stand-in, when loaded, follows every switch with its own process of the same id.
#pragma once

#include "win32/win32.h"

typedef struct KvProcess KvProcess;

WIN32_EXPORT KvProcess *KvCreateProcess(DWORD id);
// Closes the process's handles, unmaps its remaining views and frees its data; the initial process
// cannot be deleted.
// Deleting the current process makes the initial one current.
WIN32_EXPORT void KvDeleteProcess(KvProcess *process);
// Null selects the initial process (the program itself). Returns the previous current process.
WIN32_EXPORT KvProcess *KvSetCurrentProcess(KvProcess *process);
WIN32_EXPORT KvProcess *KvCurrentProcess(void);
WIN32_EXPORT DWORD KvProcessId(KvProcess *process);
WIN32_EXPORT int KvProcessViewCount(KvProcess *process);

// Whom the calling thread's module loads and TLS indices belong to. The kernel-mode stand-ins load
// their drivers for the system, not for whichever process is current; what the emulation itself
// loads once for all its processes (opengl32 holding itself) is every process's. Memory is never a
// holder's: it is always the current process's. Returns the previous holder.
typedef enum { KvForCurrentProcess, KvForSystem, KvForEveryProcess } KvHolder;
WIN32_EXPORT KvHolder KvSetHolder(KvHolder holder);
WIN32_EXPORT KvHolder KvCurrentHolder(void);

// A procedure run, with the ending process current, at the start of every process's end, before
// its handles close: what a DLL does at DLL_PROCESS_DETACH. At most a few are kept; false when
// there is no room.
WIN32_EXPORT BOOL KvAtProcessDetach(void (*detach)(void));
// A procedure run, with the ending process current, once its libraries have detached and its
// windows are gone (whose ends let a client driver give back what it kept for them): the system's
// own rundown of objects it keeps for the process, such as DirectDraw's. At most a few are kept;
// false when there is no room.
WIN32_EXPORT BOOL KvAtProcessRundown(void (*rundown)(void));

// The current process's block for key (any address unique to the caller, such as one of its
// globals): zeroed and bytes long when first asked for, the same block afterwards. Null when
// memory runs out or a later call asks for more bytes than the first.
WIN32_EXPORT void *KvProcessData(const void *key, SIZE_T bytes);

// Kernel objects: how many handles are open in all processes, and the references held on a named
// object (handles plus mapped views; 0 when no object has that name).
WIN32_EXPORT DWORD KvKernelHandleCount(void);
WIN32_EXPORT LONG KvKernelObjectReferences(LPCSTR name);
