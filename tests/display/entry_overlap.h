// How many threads are inside a driver entry at once, for tests that wrap an entry the engine or
// the DirectDraw runtime calls: the wrapper counts itself in, lingers a little so that a second
// caller that is not kept out arrives while it is inside, and counts itself out.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

struct EntryOverlap {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> calls{0};
};

inline void EntryOverlapEnter(EntryOverlap *o) {
  int now = ++o->inside;
  int most = o->most.load();
  while (now > most && !o->most.compare_exchange_weak(most, now)) {
  }
  o->calls++;
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

inline void EntryOverlapLeave(EntryOverlap *o) { o->inside--; }
