// What a thread keeps per process, in one place. One thread here plays several processes in turn,
// where on NT a thread lives in one: whatever a thread holds for the process it is playing (its
// last error, opengl32's current context and table) sits in a record of that (thread, process),
// so the same thread playing another process finds none of it.
//
// A thread's records are its own: only the thread makes and frees them, so no other thread frees
// memory it is using. A process's serial is never reused; a record whose process has ended is
// never matched again and goes at the thread's next look-up after that end, or at its exit.
//
// Lock order: the records are the calling thread's alone and need no lock; dropping those of ended
// processes asks which serials live (KvProcessSerialLive, under process.cpp's serials lock, which
// takes no other). The gate of the calls a process's end waits on lives beside them, in
// call_gate.cpp.
#include "win32/process_internal.h"

#include <pthread.h>
#include <stdlib.h>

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
