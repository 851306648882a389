// What a thread keeps per process, in one place. One thread here plays several processes in turn,
// where on NT a thread lives in one: whatever a thread holds for the process it is playing (its
// last error, opengl32's current context and table) sits in a record of that (thread, process),
// so the same thread playing another process finds none of it.
//
// A thread's records are its own: only the thread makes and frees them, so no other thread frees
// memory it is using. A process's serial is never reused; a record whose process has ended is
// never matched again and goes at the thread's next look-up after that end, or at its exit.
#include "win32/process_internal.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

struct ProcessRecord {
  uint32_t serial;
  DWORD lastError;
  std::vector<KvKeyedBlock> blocks;
};

struct ThreadRecords {
  uint32_t serial;           // the process the cached record is for; 0 before the first look-up
  ProcessRecord *current;    // the cached record
  uint32_t ends;             // processes ended when the thread last dropped its records of ended ones
  std::vector<ProcessRecord *> records;
  bool ending;               // its key's destructor has run once: the next run frees the records
};

// A plain pointer, so that the records are still there for the thread's other thread-exit work (a
// client driver's thread detach sets the last error); freed by the key's destructor, which runs
// after those.
thread_local ThreadRecords *tRecords __attribute__((tls_model("initial-exec")));
pthread_key_t gExitKey;
pthread_once_t gExitKeyOnce = PTHREAD_ONCE_INIT;

void FreeRecord(ProcessRecord *record) {
  for (const KvKeyedBlock &b : record->blocks)
    free(b.data);
  delete record;
}

void ThreadEnded(void *records) {
  ThreadRecords *t = (ThreadRecords *)records;
  // Other keys' destructors of the thread, whichever order the keys were made in (opengl32's
  // thread end, which releases the thread's current context through its record), may still look
  // the records up in this round of the thread's key destructors: they go in the next.
  if (!t->ending) {
    t->ending = true;
    pthread_setspecific(gExitKey, t);
    return;
  }
  for (ProcessRecord *record : t->records)
    FreeRecord(record);
  delete t;
  tRecords = nullptr;
}

ThreadRecords *Records(void) {
  if (!tRecords) {
    pthread_once(&gExitKeyOnce, [] { pthread_key_create(&gExitKey, ThreadEnded); });
    tRecords = new ThreadRecords{0, nullptr, 0, {}, false};
    pthread_setspecific(gExitKey, tRecords);
  }
  return tRecords;
}

// The calling thread's record in its process, made on first use.
ProcessRecord *Record(void) {
  ThreadRecords *t = Records();
  uint32_t serial = KvCurrentProcessSerial();
  // A thread stays in its process after that process's end: once a process has ended, the record
  // it holds for it is dropped too, and the thread finds a new, empty one.
  uint32_t ends = KvProcessEnds();
  if (t->serial == serial && t->ends == ends)
    return t->current;
  if (t->ends != ends) {
    t->ends = ends;
    size_t kept = 0;
    for (ProcessRecord *record : t->records) {
      if (KvProcessSerialLive(record->serial))
        t->records[kept++] = record;
      else
        FreeRecord(record);
    }
    t->records.resize(kept);
  }
  ProcessRecord *found = nullptr;
  for (ProcessRecord *record : t->records) {
    if (record->serial == serial)
      found = record;
  }
  if (!found) {
    found = new ProcessRecord{serial, 0, {}};
    t->records.push_back(found);
  }
  t->serial = serial;
  t->current = found;
  return found;
}

}  // namespace

void *KvThreadData(const void *key, SIZE_T bytes, uint32_t *serial) {
  ProcessRecord *record = Record();
  if (serial)
    *serial = record->serial;
  return KvKeyedBlockOf(&record->blocks, key, bytes);
}

void *KvThreadDataFound(const void *key) {
  for (const KvKeyedBlock &b : Record()->blocks) {
    if (b.key == key)
      return b.data;
  }
  return nullptr;
}

WIN32_EXPORT void WINAPI SetLastError(DWORD code) { Record()->lastError = code; }

WIN32_EXPORT DWORD WINAPI GetLastError(void) { return Record()->lastError; }

// ---- The gate of the calls that reach a process's modules ----

namespace {

// kvwin32 is loaded with the program: the gate sits in the static TLS block for the whole life of
// the thread, so a pointer to it stays good in whatever caches it. A thread's gates (its own here,
// and one a module keeps in its own thread data) are known until the thread exits.
thread_local KvCallGate tGate __attribute__((tls_model("initial-exec")));
thread_local KvCallGate *tGates[4] __attribute__((tls_model("initial-exec")));
std::mutex gGatesLock;
std::vector<KvCallGate *> gGates;
pthread_key_t gGateKey;
pthread_once_t gGateKeyOnce = PTHREAD_ONCE_INIT;
bool gBarrierRegistered;

void GatesEnded(void *gates) {
  std::lock_guard<std::mutex> g(gGatesLock);
  for (KvCallGate *&gate : *(KvCallGate *(*)[4])gates) {
    for (size_t i = 0; gate && i < gGates.size(); i++) {
      if (gGates[i] == gate) {
        gGates[i] = gGates.back();
        gGates.pop_back();
        break;
      }
    }
    gate = nullptr;
  }
}

// Makes every thread of the program pass a full barrier: whatever a thread stored before it is
// seen after it, and whatever it loads after it sees what was stored before. The gate's entry is
// plain stores and loads, so the cost of ordering them falls here, on the rare process end.
void BarrierOnEveryThread(void) {
  if (gBarrierRegistered && syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0)
    return;
  if (syscall(__NR_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0) == 0)
    return;
  // Without the system's barrier (an emulator's kernel): a thread between its entry's store and its
  // check is a few instructions from either; some scheduling rounds let it pass them.
  for (int i = 0; i < 100; i++)
    sched_yield();
  usleep(1000);
}

}  // namespace

BOOL KvRegisterCallGate(KvCallGate *gate) {
  pthread_once(&gGateKeyOnce, [] {
    pthread_key_create(&gGateKey, GatesEnded);
    gBarrierRegistered = syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  });
  for (KvCallGate *&slot : tGates) {
    if (slot == gate)
      return TRUE;
    if (!slot) {
      std::lock_guard<std::mutex> g(gGatesLock);
      gGates.push_back(gate);
      slot = gate;
      pthread_setspecific(gGateKey, tGates);
      return TRUE;
    }
  }
  return FALSE;
}

KvCallGate *KvThreadCallGate(void) {
  KvRegisterCallGate(&tGate);
  return &tGate;
}

// Waits until no other thread's gate holds a call that `busy` names. The ending or exiting
// thread's own gates are passed over: its own call, if it is making one, is what ends the process.
static void WaitForOtherThreadsCalls(bool (*busy)(uint32_t gateSerial, uint32_t serial),
                                     uint32_t serial) {
  BarrierOnEveryThread();
  std::lock_guard<std::mutex> g(gGatesLock);
  for (KvCallGate *gate : gGates) {
    bool own = false;
    for (KvCallGate *mine : tGates)
      own = own || mine == gate;
    if (own)
      continue;
    while (busy(__atomic_load_n(&gate->serial, __ATOMIC_ACQUIRE), serial))
      sched_yield();
  }
}

static bool InThatProcess(uint32_t gateSerial, uint32_t serial) { return gateSerial == serial; }
static bool InAnyProcess(uint32_t gateSerial, uint32_t) { return gateSerial != 0; }

void KvStopCallsOf(uint32_t serial) { WaitForOtherThreadsCalls(InThatProcess, serial); }

void KvStopEveryCall(void) { WaitForOtherThreadsCalls(InAnyProcess, 0); }
