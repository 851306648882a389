// What every gl* and wgl* entry passes on its way to the client driver: the calling thread's cache
// of its record in the process it plays (thread_record.cpp), and the gate the call holds while the
// driver runs it, which a process's end waits on (kvwin32's call gate). Shared by the wgl* entries
// and the gl* entries' own file, which is built to call the driver with the stack as the caller
// left it.
#pragma once

#include "win32/process.h"

#pragma GCC visibility push(hidden)

enum : unsigned { kTableSlots = 393, kFinishSlot = 216 };

// The client driver's procedure table as the contract publishes it: a count, then the entries.
struct IcdTable {
  uintptr_t count;
  void (*slots[kTableSlots])(void);
};

// What a thread holds in opengl32 for the process it plays: its current context, the DC it was made
// current on and the table the driver handed out for it. Kept per (thread, process), as a thread
// on NT lives in one process: the same thread playing another process holds none of it.
struct GlThread {
  IcdTable *table;
  HGLRC current;
  HDC dc;
};

// Every OpenGL call reads the thread's table, as the system's opengl32 reads it from the thread's
// environment block: through a cache in the static TLS block of the record for the process the
// thread last played, which one compare with its process's serial keeps honest (a serial is never
// reused, so the record of an ended process is never reached again).
struct GlThreadCache {
  uint32_t serial;      // the process of record; 0 before the first look-up
  IcdTable *table;      // the record's table, kept beside it so that a call reads it with one load
  GlThread *record;     // null before the first look-up
  KvCallGate gate;      // the thread's gate, known to kvwin32 from the first look-up
  bool gateKnown;
  uint32_t swapOuter;   // what wglSwapBuffers's call leaves on the gate
};
extern __thread GlThreadCache tGl __attribute__((tls_model("initial-exec")));

// The gate's way in when the thread belongs to another process than the one of record, or that
// process is ending: the table there when the process may be called, else null.
IcdTable *EnterSlowGl();

// Enters the gate of a gl* call: the thread's table in the process, or null. The common case is a
// few thread-relative loads and stores and one load of the thread's process's callable word: the
// thread's gate takes the serial of the process of record, which must be the thread's own and one
// that may be called now.
inline IcdTable *EnterGl() {
  uint32_t serial = tGl.serial;
  __atomic_store_n(&tGl.gate.serial, serial, __ATOMIC_RELAXED);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  if (__builtin_expect(serial == __atomic_load_n(KvThisProcess.callable, __ATOMIC_RELAXED), 1))
    return tGl.table;
  return EnterSlowGl();
}

// Leaves the gate as the call found it (calls nest).
struct GlLeave {
  uint32_t outer;
  ~GlLeave() { KvLeaveCall(&tGl.gate, outer); }
};

// The thread plays another process than the one of record, or that process is ending: the gate
// takes the current process's serial, and the table is the thread's there when the process may be
// called. *open says whether it may.
__attribute__((noinline)) IcdTable *EnterSlow(bool *open);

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

#pragma GCC visibility pop
