// A process's end stops its threads' calls first: a call in flight finishes before anything of the
// process goes, a call started while it ends is refused, and a thread that played the process
// reaches nothing of its unloaded instance of the client driver afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "cross_process.h"
#include "opengl32_procs.h"

namespace {

// The calling thread's gate, kept in its thread data as a module keeps one.
KvCallGate *ThreadGate() {
  static thread_local KvCallGate gate;
  KvRegisterCallGate(&gate);
  return &gate;
}

// The end's library procedure (as at DLL_PROCESS_DETACH) of the process being watched: it runs
// once the process's calls have stopped, so a call in flight must have left already, and a call
// another thread starts now must be refused.
std::atomic<bool> gWatching{false}, gCallLeft{false}, gLeftBeforeDetach{false}, gRefusedDuringEnd{false};
KvProcess *gWatched;

void WatchDetach() {
  if (!gWatching.exchange(false))
    return;
  gLeftBeforeDetach = gCallLeft.load();
  uint32_t serial = 1;
  std::thread([&] {
    KvSetCurrentProcess(gWatched);   // a thread of the ending process
    uint32_t outer;
    KvCallGate *gate = ThreadGate();
    serial = KvEnterCall(gate, &outer);
    KvLeaveCall(gate, outer);
  }).join();
  gRefusedDuringEnd = serial == 0;
}

}  // namespace

TEST(ProcessEnd, ACallInFlightFinishesFirstAndOneStartedDuringTheEndIsRefused_Threads) {
  ASSERT_TRUE(KvAtProcessDetach(WatchDetach));
  for (int round = 0; round < 10; round++) {
    KvProcess *a = KvCreateProcess(0xE00 + round);
    KvProcess *previous = KvSetCurrentProcess(a);
    std::atomic<bool> inside{false};
    gCallLeft = false;
    gWatched = a;
    std::thread caller([&] {
      KvSetCurrentProcess(a);
      uint32_t outer;
      KvCallGate *gate = ThreadGate();
      EXPECT_NE(KvEnterCall(gate, &outer), 0u) << "A's call refused before A's end";
      inside = true;
      Sleep(20);   // the call is still running when the end begins
      gCallLeft = true;
      KvLeaveCall(gate, outer);
    });
    while (!inside)
      Sleep(0);
    gWatching = true;
    KvDeleteProcess(a);   // the caller is A's thread: its call is the call in flight
    caller.join();
    EXPECT_TRUE(gLeftBeforeDetach) << "round " << round << ": the end went on while A's call was running";
    EXPECT_TRUE(gRefusedDuringEnd) << "round " << round << ": a call started during A's end was let in";
    KvSetCurrentProcess(previous);
  }
}


// A's second thread draws with A's context current on it, without pause, while A ends: its calls
// in flight finish before A's objects and instance go, those made during the end are refused, and
// after the end the same thread, still belonging to the ended A, reaches nothing of A's unloaded
// instance (its calls do nothing, it has no current context, a swap of A's old DC fails).
// Repeated, with the thread's life overlapping A's end each time.
TEST(ProcessEnd, AThreadDrawingWhileItsProcessEndsReachesNothingOfItAfterwards_Threads) {
  const Opengl32Procs &gl = Opengl32();
  for (int round = 0; round < 10; round++) {
    KvProcess *a = KvCreateProcess(0xE40 + round);
    KvProcess *previous = KvSetCurrentProcess(a);
    HDC hdc = nullptr;
    DoubleBufferedWindow(32, &hdc);
    HGLRC rc = gl.createContext(hdc);
    ASSERT_NE(rc, nullptr);
    std::atomic<int> drawn{0};
    std::atomic<bool> ended{false}, stop{false};
    int afterEnd = 0;
    bool currentAfterEnd = true, swappedAfterEnd = true;
    std::thread second([&] {
      KvSetCurrentProcess(a);
      EXPECT_TRUE(gl.makeCurrent(hdc, rc));
      gl.clearColor(0, 1, 0, 1);
      uint32_t pixel = 0;
      while (!stop) {
        bool afterTheEnd = ended;
        gl.clear(GL_COLOR_BUFFER_BIT);
        gl.readPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
        drawn++;
        if (afterTheEnd)
          afterEnd++;
      }
      currentAfterEnd = gl.currentContext() != nullptr;
      swappedAfterEnd = gl.swapBuffers(hdc) != FALSE;
      EXPECT_EQ(gl.getError(), (GLenum)GL_NO_ERROR);
    });
    while (drawn < 20)
      Sleep(0);
    KvDeleteProcess(a);   // the second thread is one of A's threads
    ended = true;
    int at = drawn;
    while (drawn < at + 20)
      Sleep(0);
    stop = true;
    second.join();
    EXPECT_GT(afterEnd, 0);
    EXPECT_FALSE(currentAfterEnd) << "round " << round << ": the thread still names A's context";
    EXPECT_FALSE(swappedAfterEnd) << "round " << round;
    KvSetCurrentProcess(previous);
  }
}
