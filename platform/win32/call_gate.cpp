// The gate of the calls that reach what a process loaded (see KvCallGate in process.h). A module
// keeps a gate per thread in its own static thread data and registers it here; a process's end
// (KvStopCallsOf) or the program's (KvStopEveryCall) waits until no other thread's gate holds a call
// of it. Entering and leaving a gate are plain stores and loads in the calling thread; the end pays
// for ordering them with a barrier on every thread.
//
// Lock order: gGatesLock guards the list of every thread's gates and comes after every other lock (a
// thread's first registration may be made under opengl32's); nothing else is taken under it. The
// waits for other threads' calls hold it, and are made outside the process lock (KvDeleteProcess,
// KvEndProgramCalls).
#include "win32/process_internal.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace {

// A thread's gates (those its modules keep in their own thread data) are known until the thread
// exits.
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
