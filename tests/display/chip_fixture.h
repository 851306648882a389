// A hardware-ready context on the board at 640x480x16 and the software picture to hold its
// pictures against: the software picture is drawn first, on the emulated display without the
// board. Each test is its own process, and the channel's requests carry 32-bit addresses, so the
// tests run in the i386 build only.
#pragma once

#include <gtest/gtest.h>
#include <stddef.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "gdi/display_driver.h"
#include "hw/hw_context.h"
#include "kvx/engine.h"
#include "kvx/kvx.h"
#include "opengl32/front.h"
#include "rmcore/rmcore.h"
#include "win32/registry_store.h"
#include "win32/user32.h"

const int kSize = 64;

// How many 5-bit steps a channel of one 5-5-5 pixel stands from another's.
inline int ChannelSteps(uint16_t a, uint16_t b) {
  int most = 0;
  for (int shift : {0, 5, 10}) most = std::max(most, abs((a >> shift & 31) - (b >> shift & 31)));
  return most;
}

// Window coordinates as object coordinates; object z equals window depth x 2 - 1.
inline void Project(void) {
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kSize, 0, kSize, 1, -1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

inline const HwContext *CurrentHardware(void) {
  const char *table = (const char *)KvglCurrentTable();
  return table ? (const HwContext *)(table - offsetof(GlContext, dispatch)) : nullptr;
}

class ChipBoard : public ::testing::Test {
protected:
  void SetUp() override {
    if (sizeof(void *) != 4) GTEST_SKIP() << "the channel's requests carry 32-bit addresses: i386 build only";
    RegistryStoreClear();
    ASSERT_TRUE(KvglSetDisplayFormat(16, FALSE));
  }
  void TearDown() override {
    if (open_) KvglDestroyWindow(&window_);
    if (booted_) GdiBoardShutdown(&board_);
  }

  // The picture `draw` makes in software, rows from the top, as 5-5-5 words.
  std::vector<uint16_t> Software(const std::function<void()> &draw) {
    std::vector<uint16_t> pixels(kSize * kSize);
    KvglWindow window;
    if (!KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &window)) {
      ADD_FAILURE() << "no software window";
      return pixels;
    }
    draw();
    EXPECT_TRUE(KvglReadPixels(&window, KVGL_FRONT, pixels.data(), pixels.size()));
    KvglDestroyWindow(&window);
    return pixels;
  }

  // Boots the board and opens the window (of the format, at x, y) on its screen with a context whose
  // chip channel is up.
  void OpenOnBoard(int format = KVGL_SINGLE_BUFFERED, int x = 0, int y = 0) {
    RmCoreReset(nullptr);
    DEVMODEW mode = GdiDevmode(640, 480, 16, 60);
    ASSERT_EQ(GdiBoardBoot(nullptr, &mode, &board_), GdiBoardReady);
    booted_ = true;
    KvUserSetScreenSize(640, 480);
    ASSERT_TRUE(KvglCreateWindow(x, y, kSize, kSize, format, &window_));
    open_ = true;
    const HwContext *hc = CurrentHardware();
    ASSERT_NE(hc, nullptr);
    ASSERT_TRUE(hc->hw.ready && !hc->hw.lost) << "the chip channel did not come up";
  }

  // Runs `draw` on the board's context: the chip takes it (one kick-off at least) and reports no
  // engine error.
  const HwContext *DrawOnChip(const std::function<void()> &draw) {
    const HwContext *hc = CurrentHardware();
    const unsigned kicked = hc->hw.kickoffCount;
    draw();
    EXPECT_GT(hc->hw.kickoffCount, kicked);
    EXPECT_EQ(KvxErrorCount(), 0u);
    return hc;
  }

  // A 16-bit word of the buffer at window (x, row from the top), read from video memory.
  uint16_t VideoWord(const BufferObject &buf, int x, int row) {
    const HwContext *hc = CurrentHardware();
    size_t bytes = 0;
    const BYTE *vram = KvxVideoMemory(&bytes);
    const size_t offset = (size_t)((uintptr_t)buf.base - hc->hw.frameBufferBase) + (size_t)row * buf.strideBytes +
                          (size_t)x * 2;
    if (offset + 2 > bytes) return 0xDEAD;
    return (uint16_t)(vram[offset] | vram[offset + 1] << 8);
  }

  // The screen's 16-bit word at (x, y), 640 pixels a row.
  static uint16_t ScreenWord(int x, int y) {
    size_t bytes = 0;
    const BYTE *vram = KvxVideoMemory(&bytes);
    const size_t offset = (size_t)y * 1280 + (size_t)x * 2;
    return offset + 2 > bytes ? 0xDEAD : (uint16_t)(vram[offset] | vram[offset + 1] << 8);
  }

  GdiBoard board_ = {};
  bool booted_ = false;
  KvglWindow window_ = {};
  bool open_ = false;
};
