// Escape 0xE4000000 on the booted board, asked by many processes: each holds one frame-buffer
// window of its own, however many processes hold one already, and each window goes with its
// process.
#include <set>

#include "display_fixture.h"
#include "gdi/driver_calls.h"

namespace {

class FrameWindowTest : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (sizeof(void *) != 4) {
      GTEST_SKIP() << "windows are 32-bit words in the escape: i386 build only";
    }
    BootAt(GdiDevmode(640, 480, 16, 60));
  }
  // The window the process gets for the current-process handle; 0 when refused.
  ULONG Map(NT_PROCESS *process) {
    NT_PROCESS *previous = NtSetCurrentProcess(process);
    ULONG handle = 0xFFFFFFFF, window = 0;
    ULONG result = GdiEscape(&board_.driver, ESCAPE_MAP_FRAME_BUFFER, 4, &handle, 4, &window);
    NtSetCurrentProcess(previous);
    return result ? window : 0;
  }
};

TEST_F(FrameWindowTest, EveryProcessGetsItsOwnWindowHoweverManyHoldOne) {
  const ULONG kProcesses = 80;
  std::vector<NT_PROCESS *> processes;
  std::vector<ULONG> windows;
  for (ULONG i = 0; i < kProcesses; i++) {
    processes.push_back(NtCreateProcess(700 + i));
    windows.push_back(Map(processes[i]));
    ASSERT_NE(windows[i], 0u) << "process " << i << " while " << i << " others hold windows";
    EXPECT_EQ(Map(processes[i]), windows[i]) << "asked again, the same window";
  }
  EXPECT_EQ(std::set<ULONG>(windows.begin(), windows.end()).size(), kProcesses);
  EXPECT_EQ(GdiLiveDriverObjects(), kProcesses);
  for (ULONG i = 0; i < kProcesses; i++) {
    EXPECT_TRUE(NtUserRangeValid(processes[i], (void *)(ULONG_PTR)windows[i], 0x400000, true)) << i;
    EXPECT_FALSE(NtUserRangeValid(processes[(i + 1) % kProcesses], (void *)(ULONG_PTR)windows[i], 4, false)) << i;
  }
  const ULONG last = kProcesses - 1;
  EXPECT_EQ(memcmp((const void *)(ULONG_PTR)windows[last], Pdev()->frameBuffer, 64), 0) << "the frame buffer";

  // Each process's end gives its window back, and a new process is served again.
  for (ULONG i = 0; i < kProcesses; i++) {
    NtDeleteProcess(processes[i]);
    uint64_t physical;
    EXPECT_FALSE(KvxPhysicalOfAddress((void *)(ULONG_PTR)windows[i], &physical)) << i;
  }
  EXPECT_EQ(GdiLiveDriverObjects(), 0u);
  NT_PROCESS *next = NtCreateProcess(700 + kProcesses);
  EXPECT_NE(Map(next), 0u);
  NtDeleteProcess(next);
  EXPECT_EQ(GdiLiveDriverObjects(), 0u);
}

}  // namespace
