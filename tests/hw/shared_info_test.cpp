// The reading side of the SharedWindowInfo page, with a test thread playing the display driver.
#include <atomic>
#include <sched.h>
#include <thread>

#include "frame/wgl.h"

#include <gtest/gtest.h>

namespace {

struct Page {
  alignas(4096) SharedWindowInfo info = {};
  WglDrawable drawable = {};
  Page() { drawable.sharedInfo = &info; }
};

// What the display driver does for one rewrite: under the lock word, bump the counter.
void WriterBump(SharedWindowInfo *page) {
  while (__atomic_exchange_n(&page->lockWord, 1, __ATOMIC_ACQUIRE) == 1) {
  }
  page->changeCount = page->changeCount + 1;
  __atomic_store_n(&page->lockWord, 0, __ATOMIC_RELEASE);
}

}  // namespace

TEST(SharedWindowInfoReader, SeesExactlyOneChangePerBump) {
  Page p;
  p.info.changeCount = 1;
  EXPECT_TRUE(__wglSharedInfoChanged(&p.drawable));  // first look: 0 -> 1
  EXPECT_FALSE(__wglSharedInfoChanged(&p.drawable));
  WriterBump(&p.info);
  EXPECT_TRUE(__wglSharedInfoChanged(&p.drawable));
  EXPECT_EQ(p.drawable.sharedInfoCounter, 2u);
  EXPECT_FALSE(__wglSharedInfoChanged(&p.drawable));
  WriterBump(&p.info);
  WriterBump(&p.info);
  EXPECT_TRUE(__wglSharedInfoChanged(&p.drawable));
  EXPECT_FALSE(__wglSharedInfoChanged(&p.drawable));
  EXPECT_EQ(p.info.lockWord, 0);
}

TEST(SharedWindowInfoReader, WaitsWhileTheWriterHoldsTheLockWord_Threads) {
  Page p;
  p.info.changeCount = 5;
  p.drawable.sharedInfoCounter = 5;

  // The display driver holds the word in the middle of a rewrite: the counter is not final yet.
  p.info.lockWord = 1;
  p.info.changeCount = 0xDEAD;
  std::atomic<bool> started{false}, finished{false};
  GLboolean changed = GL_FALSE;
  std::thread reader([&] {
    started = true;
    changed = __wglSharedInfoChanged(&p.drawable);
    finished = true;
  });
  while (!started)
    sched_yield();
  for (int i = 0; i < 1000; i++)
    sched_yield();
  EXPECT_FALSE(finished);
  p.info.changeCount = 6;
  __atomic_store_n(&p.info.lockWord, 0, __ATOMIC_RELEASE);
  reader.join();
  EXPECT_TRUE(changed);
  EXPECT_EQ(p.drawable.sharedInfoCounter, 6u);  // never the value seen mid-rewrite
  EXPECT_EQ(p.info.lockWord, 0);
}
