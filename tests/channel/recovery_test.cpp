// Recovery after a display-mode change through the window-system layer: a context made current on
// a window of the board learns the new mode counter at its next kick-off, and the following finish
// revalidates the drawable, brings the channel up again and finds the objects there once more.
#include "channel_fixture.h"
#include "frame/thread.h"
#include "frame/wgl.h"
#include "win32/user32.h"

namespace {

class RecoveryTest : public ChannelTest {
protected:
  void SetUp() override {
    ChannelTest::SetUp();
    if (IsSkipped())
      return;
    KvUserSetScreenSize(640, 480);
    ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
    window_ = CreateWindowExA(0, "test", "test", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    hdc_ = GetDC(window_);
    ASSERT_TRUE(SetPixelFormat(hdc_, 1, nullptr));
    id_ = DrvCreateContext(hdc_);
    ASSERT_NE(id_, 0u);
    ASSERT_NE(DrvSetContext(hdc_, id_, nullptr), nullptr);
  }
  void TearDown() override {
    if (id_) {
      DrvReleaseContext(id_);
      DrvDeleteContext(id_);
      EXPECT_TRUE(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr));
    }
    if (window_)
      DestroyWindow(window_);
    ChannelTest::TearDown();
  }
  HWND window_ = nullptr;
  HDC hdc_ = nullptr;
  ULONG_PTR id_ = 0;
};

TEST_F(RecoveryTest, TheFinishAfterAModeChangeBringsTheChannelAndItsObjectsBack) {
  GlContext *gc = __glGetCurrentContext();
  HwContext *hc = (HwContext *)gc;
  HwChannelState *s = &hc->hw;
  ASSERT_TRUE(s->ready);
  ASSERT_FALSE(s->lost);
  GLuint oldChannel = Channel(hc);
  ASSERT_EQ(KvxDmaChannelObjectCount(oldChannel), 26u);

  ASSERT_TRUE(GdiAssertMode(&board_.driver, FALSE));
  ASSERT_TRUE(GdiAssertMode(&board_.driver, TRUE));
  const GLuint words[2] = {__glHwMethodHeader(1, 0, 0x000), 0x1014};
  for (int finish = 0; finish < 2; finish++) {
    GLuint *at = __glHwReserve(s, 2);
    at[0] = words[0];
    at[1] = words[1];
    s->pending = 1;
    __glHwFinishProc(gc);
  }
  EXPECT_TRUE(s->ready);
  EXPECT_FALSE(s->lost);
  EXPECT_EQ(s->generation, s->lastGeneration);
  EXPECT_EQ(KvxDmaChannelObjectCount(Channel(hc)), 26u);
  EXPECT_EQ(KvxDmaChannelCount(), 1u);
  for (GLuint word : s->surfaceWords)
    EXPECT_EQ(word, 0xFFFFFFFFu);
  EXPECT_EQ(KvxErrorCount(), 0u);
}

}  // namespace
