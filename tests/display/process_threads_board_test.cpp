// Threads of a process drawing on the board while a thread of another process ends it: each call
// acts for its thread's process, so what the drawing threads take in their process (the driver's
// shared mutex, the device) they give back in it, the end waits for their calls and finishes, and
// the other process draws on afterwards.
#include <atomic>
#include <thread>
#include <vector>

#include "display_fixture.h"
#include "opengl32/front.h"
#include "win32/process.h"
#include "win32/user32.h"

namespace {

class ProcessThreadsBoardTest : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    KvUserSetScreenSize(640, 480);
    BootAt(GdiDevmode(640, 480, 16, 60));
    GdiConnectEscapes(&board_.driver);
  }
  void TearDown() override {
    GdiConnectEscapes(nullptr);
    DisplayTest::TearDown();
  }
};

// A window of the calling thread's process on the screen with its context current on the thread.
bool OpenWindow(int x, KvglWindow *window) { return KvglCreateWindow(x, 16, 32, 32, KVGL_SINGLE_BUFFERED, window); }

// Clears the current context and reads a pixel back: whether it shows the colour (full or no red,
// green and blue).
bool ClearsTo(int red, int green, int blue) {
  glDisable(GL_DITHER);
  glClearColor((float)red, (float)green, (float)blue, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixel[4] = {1, 1, 1, 1};
  glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  return pixel[0] == 255 * red && pixel[1] == 255 * green && pixel[2] == 255 * blue;
}

}  // namespace

// A's threads (one, then three) draw on the board, each in its own window, while the main thread,
// in process B with a window of its own, ends A: the end finishes, A's threads find nothing of A
// afterwards, and B draws on the board before and after. Repeated.
TEST_F(ProcessThreadsBoardTest, AProcessEndedWhileItsThreadsDrawOnTheBoardFromAnother_Threads) {
  KvProcess *b = KvCreateProcess(0x6B00);
  KvProcess *previous = KvSetCurrentProcess(b);
  KvglWindow mine = {};
  ASSERT_TRUE(OpenWindow(400, &mine));
  for (int threads : {1, 3}) {
    for (int round = 0; round < 5 && !HasFailure(); round++) {
      SCOPED_TRACE(testing::Message() << threads << " threads, round " << round);
      KvProcess *a = KvCreateProcess(0x6A00 + (DWORD)(threads * 16 + round));
      std::atomic<int> drawing{0};
      std::atomic<bool> ended{false};
      std::vector<int> opened(threads), currentAfter(threads, 1);
      std::vector<std::thread> workers;
      for (int i = 0; i < threads; i++) {
        workers.emplace_back([&, i] {
          KvSetCurrentProcess(a);
          KvglWindow window = {};
          opened[i] = OpenWindow(16 + 48 * i, &window);
          for (int frame = 0; opened[i] && !ended; frame++) {
            ClearsTo(frame & 1, 1, 0);
            glFinish();
            if (frame == 2)
              drawing++;
          }
          if (!opened[i])
            drawing++;
          currentAfter[i] = wglGetCurrentContext() != nullptr;
        });
      }
      while (drawing < threads)
        Sleep(1);
      EXPECT_TRUE(ClearsTo(0, 0, 1)) << "B while A draws";
      KvDeleteProcess(a);
      ended = true;
      for (std::thread &t : workers)
        t.join();
      for (int i = 0; i < threads; i++) {
        EXPECT_TRUE(opened[i]) << "thread " << i;
        EXPECT_FALSE(currentAfter[i]) << "thread " << i << " still names A's context";
      }
      EXPECT_TRUE(ClearsTo(1, 0, 1)) << "B after A's end";
    }
  }
  KvglDestroyWindow(&mine);
  KvSetCurrentProcess(previous);
  KvDeleteProcess(b);
}
