// Threads belong to their processes: a call acts for its thread's process from entry to return
// whatever other threads do (another process's end included), threads of several processes draw
// at once, and each process has TLS indices of its own, so any number of processes each make a
// context and none can take another's indices.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "opengl32/front.h"
#include "win32/process.h"

namespace {

// A window of the calling thread's process with a context on it (not made current).
struct Drawing {
  HWND hwnd = nullptr;
  HDC hdc = nullptr;
  HGLRC rc = nullptr;
};

Drawing MakeDrawing() {
  Drawing d;
  d.hwnd = CreateWindowExA(0, "test", "p", 0, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
  d.hdc = GetDC(d.hwnd);
  SetPixelFormat(d.hdc, KVGL_SINGLE_BUFFERED, nullptr);
  d.rc = wglCreateContext(d.hdc);
  return d;
}

// Clears the current context to a colour of full or no red, green and blue, and reads a pixel
// back: whether it is that colour.
bool ClearsTo(int red, int green, int blue) {
  glDisable(GL_DITHER);
  glClearColor((float)red, (float)green, (float)blue, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixel[4] = {1, 1, 1, 1};
  glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  return pixel[0] == 255 * red && pixel[1] == 255 * green && pixel[2] == 255 * blue;
}

// Makes the drawing's context current, clears it to the colour and reads it back, and releases it.
bool DrawsWith(const Drawing &d, int red, int green, int blue) {
  if (!wglMakeCurrent(d.hdc, d.rc))
    return false;
  bool drawn = ClearsTo(red, green, blue);
  return wglMakeCurrent(nullptr, nullptr) && drawn;
}

void Spin(int rounds) {
  for (volatile int i = 0; i < rounds; i++) {
  }
}

}  // namespace

// B's thread makes A's context current on B's window while another thread ends A, each after a
// random head start: the call acts for B from entry to return, so A's handle names nothing in it
// (ERROR_INVALID_HANDLE) and B's own context goes on drawing. 1,000 rounds.
TEST(ProcessThreads, AnotherProcesssContextMadeCurrentWhileItEndsIsRefusedAsTheCallersOwn_Threads) {
  KvProcess *b = KvCreateProcess(0x5B00);
  KvProcess *previous = KvSetCurrentProcess(b);
  Drawing mine = MakeDrawing();
  ASSERT_NE(mine.rc, nullptr);
  KvSetCurrentProcess(previous);
  std::mt19937 random(3);
  std::uniform_int_distribution<int> headStart(0, 20000);
  int refused = 0;
  const int kRounds = 1000;
  for (int round = 0; round < kRounds && !HasFailure(); round++) {
    KvProcess *a = KvCreateProcess(0x10000 + (DWORD)round);
    KvSetCurrentProcess(a);
    Drawing theirs = MakeDrawing();
    ASSERT_NE(theirs.rc, nullptr) << "round " << round;
    KvSetCurrentProcess(previous);
    int bStart = headStart(random), endStart = headStart(random);
    std::atomic<bool> go{false};
    BOOL made = TRUE;
    DWORD error = 0;
    std::thread caller([&] {
      KvSetCurrentProcess(b);
      while (!go)
        Spin(1);
      Spin(bStart);
      SetLastError(0);
      made = wglMakeCurrent(mine.hdc, theirs.rc);
      error = GetLastError();
    });
    go = true;
    Spin(endStart);
    KvDeleteProcess(a);
    caller.join();
    EXPECT_FALSE(made) << "round " << round;
    EXPECT_EQ(error, (DWORD)ERROR_INVALID_HANDLE) << "round " << round;
    refused += !made && error == ERROR_INVALID_HANDLE;
  }
  EXPECT_EQ(refused, kRounds);
  KvSetCurrentProcess(b);
  EXPECT_TRUE(DrawsWith(mine, 0, 1, 0)) << "B's own context after A's ends";
  KvSetCurrentProcess(previous);
  KvDeleteProcess(b);
}

// A thread of A and a thread of B draw at once for two seconds, each in its own process, each
// frame in another colour that it reads back: every frame of both is drawn, whichever thread
// moved last.
TEST(ProcessThreads, ThreadsOfTwoProcessesDrawEveryFrameAtOnce_Threads) {
  KvProcess *processes[2] = {KvCreateProcess(0x5C00), KvCreateProcess(0x5C01)};
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  int frames[2] = {}, drawn[2] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; i++) {
    threads.emplace_back([&, i] {
      KvSetCurrentProcess(processes[i]);
      Drawing d = MakeDrawing();
      bool current = d.rc && wglMakeCurrent(d.hdc, d.rc);
      started++;
      while (current && !stop) {
        int frame = frames[i]++;
        drawn[i] += ClearsTo(frame & 1, i, frame >> 1 & 1);
      }
      if (current)
        wglMakeCurrent(nullptr, nullptr);
      KvSetCurrentProcess(nullptr);
    });
  }
  while (started < 2)
    Sleep(1);
  Sleep(2000);
  stop = true;
  for (std::thread &t : threads)
    t.join();
  for (int i = 0; i < 2; i++) {
    EXPECT_GT(frames[i], 10) << "process " << i;
    EXPECT_EQ(drawn[i], frames[i]) << "process " << i << " missed frames";
    KvDeleteProcess(processes[i]);
  }
}

// Four threads each make a process of their own, draw in it and end it, over and over, while the
// others do the same: every process draws, and every end finishes.
TEST(ProcessThreads, ProcessesEndWhileOthersDraw_Threads) {
  const int kThreads = 4, kRounds = 25;
  std::atomic<int> drawn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; round++) {
        KvProcess *process = KvCreateProcess(0x20000 + (DWORD)(t * kRounds + round));
        KvSetCurrentProcess(process);
        Drawing d = MakeDrawing();
        bool ok = d.rc && wglMakeCurrent(d.hdc, d.rc);
        for (int frame = 0; ok && frame < 4; frame++)
          ok = ClearsTo(frame & 1, t & 1, 1);
        drawn += ok;
        KvSetCurrentProcess(nullptr);
        KvDeleteProcess(process);
      }
    });
  }
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(drawn, kThreads * kRounds);
}

// Each process has all its TLS indices: 200 processes alive at once each make a context (the
// driver takes two indices in each), and each draws with it after all are made.
TEST(ProcessThreads, TwoHundredProcessesAliveAtOnceEachMakeAContext) {
  const int kProcesses = 200;
  std::vector<KvProcess *> processes;
  std::vector<Drawing> drawings;
  KvProcess *previous = KvCurrentProcess();
  int made = 0;
  for (int i = 0; i < kProcesses; i++) {
    processes.push_back(KvCreateProcess(0x30000 + (DWORD)i));
    KvSetCurrentProcess(processes.back());
    drawings.push_back(MakeDrawing());
    made += drawings.back().rc && DrawsWith(drawings.back(), i & 1, 1, 0);
  }
  KvSetCurrentProcess(previous);
  EXPECT_EQ(made, kProcesses);
  int drawing = 0;
  for (int i = 0; i < kProcesses; i++) {
    KvSetCurrentProcess(processes[i]);
    drawing += drawings[i].rc && DrawsWith(drawings[i], 1, i & 1, 1);
    KvSetCurrentProcess(previous);
    KvDeleteProcess(processes[i]);
  }
  EXPECT_EQ(drawing, kProcesses);
}

// Process B takes every TLS index it can: A's context, made before, draws on, and C, made after,
// makes and draws a context of its own.
TEST(ProcessThreads, AProcessTakingEveryIndexOfItsOwnLeavesOthersContextsWorking) {
  KvProcess *a = KvCreateProcess(0x5F00), *b = KvCreateProcess(0x5F01), *c = KvCreateProcess(0x5F02);
  KvProcess *previous = KvSetCurrentProcess(a);
  Drawing drawingA = MakeDrawing();
  ASSERT_NE(drawingA.rc, nullptr);
  KvSetCurrentProcess(b);
  int taken = 0;
  while (TlsAlloc() != TLS_OUT_OF_INDEXES)
    taken++;
  EXPECT_EQ(taken, TLS_MINIMUM_AVAILABLE);
  KvSetCurrentProcess(a);
  EXPECT_TRUE(DrawsWith(drawingA, 1, 0, 1));
  KvSetCurrentProcess(c);
  Drawing drawingC = MakeDrawing();
  EXPECT_NE(drawingC.rc, nullptr);
  EXPECT_TRUE(DrawsWith(drawingC, 0, 1, 1));
  KvSetCurrentProcess(previous);
  for (KvProcess *process : {a, b, c})
    KvDeleteProcess(process);
}

// A process without a free TLS index has its driver's attach refused, with the attach's own code
// every time it asks; once indices come back, its next context is made and draws.
TEST(ProcessThreads, ARefusedAttachSetsItsErrorEveryTimeAndALaterOneSucceeds) {
  KvProcess *process = KvCreateProcess(0x5F10);
  KvProcess *previous = KvSetCurrentProcess(process);
  std::vector<DWORD> taken;
  for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
    taken.push_back(index);
  HWND hwnd = CreateWindowExA(0, "test", "p", 0, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
  HDC hdc = GetDC(hwnd);
  SetPixelFormat(hdc, KVGL_SINGLE_BUFFERED, nullptr);
  for (int attempt = 0; attempt < 3; attempt++) {
    SetLastError(0);
    EXPECT_EQ(wglCreateContext(hdc), nullptr) << "attempt " << attempt;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_ITEMS) << "attempt " << attempt;
  }
  for (DWORD index : taken)
    EXPECT_TRUE(TlsFree(index));
  Drawing d{hwnd, hdc, wglCreateContext(hdc)};
  ASSERT_NE(d.rc, nullptr);
  EXPECT_TRUE(DrawsWith(d, 1, 1, 0));
  KvSetCurrentProcess(previous);
  KvDeleteProcess(process);
}
