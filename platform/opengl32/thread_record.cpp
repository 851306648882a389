// The calling thread's record in the process it plays: its current context, the DC it was made
// current on and the driver's table for it (replaced whenever the driver calls the table-changed
// callback). The record is a block of kvwin32's per-(thread, process) data, so the same thread
// playing another process holds none of it; every gl* call reads the table through the thread's
// cache of it (call_gate.h), which every change of a record here keeps in step.
//
// Lock order: nothing here takes opengl32's lock; a look-up may take kvwin32's gate list lock (a
// thread's first call) and its lock of live process serials, both of which come after it.
#include "opengl32/opengl32_internal.h"
#include "opengl32/front.h"

__thread GlThreadCache tGl;

namespace {

const char kGlThreadKey = 0;

// Every change of a record goes through here: the cache's copy of the table follows its record's.
void Keep(GlThread *t, const GlThread &value) {
  *t = value;
  if (t == tGl.record)
    tGl.table = value.table;
}

}  // namespace

// Every way to a record goes through here, so a thread's gate is known before it first names a
// process in it.
GlThread *GlThreadOfCurrentProcess() {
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

IcdTable *EnterSlow(bool *open) {
  GlThread *record = GlThreadOfCurrentProcess();
  uint32_t serial = record ? tGl.serial : 0;
  __atomic_store_n(&tGl.gate.serial, serial, __ATOMIC_RELAXED);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  *open = serial != 0 && serial == __atomic_load_n(KvThisProcess.callable, __ATOMIC_RELAXED);
  return *open ? record->table : nullptr;
}

IcdTable *EnterSlowGl() {
  bool open;
  return EnterSlow(&open);
}

void APIENTRY TableChanged(IcdTable *table) {
  if (GlThread *t = Gl())
    Keep(t, GlThread{table, t->current, t->dc});
}

void ForgetCurrent() {
  if (GlThread *t = Gl())
    Keep(t, GlThread{});
}

HGLRC CurrentContext() {
  GlThread *t = Gl();
  return t ? t->current : nullptr;
}

bool SetCurrent(IcdTable *table, HGLRC hglrc, HDC hdc) {
  GlThread *t = Gl();
  if (!t) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  Keep(t, GlThread{table, hglrc, hdc});
  return true;
}

const void *KvglCurrentTable(void) {
  GlThread *t = Gl();
  return t ? t->table : nullptr;
}
