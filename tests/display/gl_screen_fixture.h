// The display driver on the board with an OpenGL window on its screen: the driver fills through
// the engine's dispatch, the window clears through opengl32 and the client driver, and both are
// read back from the screen.
#pragma once

#include "display_fixture.h"
#include "opengl32/front.h"
#include "win32/user32.h"

class GlScreenTest : public DisplayTest {
protected:
  static constexpr int kGlX = 16, kGlY = 24, kGlSize = 64;
  static constexpr RECTL kFill = {200, 200, 232, 216};

  void TearDown() override {
    if (open_) {
      KvglDestroyWindow(&window_);
    }
    GdiConnectEscapes(nullptr);
    DisplayTest::TearDown();
  }

  // The system booted at 640x480x16 with a single-buffered window on the screen (the system may
  // be up already, without the driver's PDEV).
  void OpenScreen(bool booted = false) {
    KvUserSetScreenSize(640, 480);
    if (!booted) {
      BootSystem();
    }
    ASSERT_NE(EnablePdev(GdiDevmode(640, 480, 16, 60)), nullptr);
    ASSERT_NE(GdiEnableSurface(&board_.driver), nullptr);
    GdiConnectEscapes(&board_.driver);
    ASSERT_TRUE(KvglCreateWindow(kGlX, kGlY, kGlSize, kGlSize, KVGL_SINGLE_BUFFERED, &window_));
    open_ = true;
  }

  uint16_t Pixel(LONG x, LONG y) {
    return *(const uint16_t *)(Pdev()->frameBuffer + y * Pdev()->screenPitch + x * 2);
  }
  // A solid fill through the engine's dispatch to the driver, read back from the screen.
  uint16_t DriverFill(uint16_t colour) {
    SURFOBJ *screen = EngLockSurface(board_.driver.surface);
    EXPECT_NE(screen, nullptr);
    if (!screen) {
      return 0;
    }
    BRUSHOBJ *brush = GdiCreateBrush(colour, nullptr, nullptr, 0, screen);
    RECTL fill = kFill;
    EXPECT_TRUE(GdiBitBlt(screen, nullptr, nullptr, nullptr, nullptr, &fill, nullptr, nullptr, brush, nullptr, 0xF0F0));
    GdiSynchronize(&board_.driver);
    GdiDeleteBrush(brush);
    EngUnlockSurface(screen);
    return Pixel(kFill.left + 5, kFill.top + 5);
  }
  // The window cleared to one 5-5-5 colour through OpenGL, read back at its middle on the screen.
  uint16_t GlClear(uint16_t colour) {
    glDisable(GL_DITHER);
    glClearColor((colour >> 10 & 31) / 31.0f, (colour >> 5 & 31) / 31.0f, (colour & 31) / 31.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    return Pixel(kGlX + kGlSize / 2, kGlY + kGlSize / 2);
  }

  KvglWindow window_ = {};
  bool open_ = false;
};
