// The board booted at 640x480x16 with its display driver, for tests whose windows are on its
// screen: their buffers are DirectDraw's, and in the i386 build contexts draw by chip.
#pragma once

#include <gtest/gtest.h>

#include "gdi/display_driver.h"
#include "opengl32/front.h"
#include "rmcore/rmcore.h"
#include "win32/registry_store.h"
#include "win32/user32.h"

struct ScreenBoard {
  GdiBoard board = {};
  bool booted = false;
};

inline void BootScreenBoard(ScreenBoard *b, int width = 640, int height = 480) {
  RegistryStoreClear();
  ASSERT_TRUE(KvglSetDisplayFormat(16, FALSE));
  RmCoreReset(nullptr);
  DEVMODEW mode = GdiDevmode(width, height, 16, 60);
  ASSERT_EQ(GdiBoardBoot(nullptr, &mode, &b->board), GdiBoardReady);
  b->booted = true;
  KvUserSetScreenSize(width, height);
}

inline void ShutScreenBoard(ScreenBoard *b) {
  if (b->booted)
    GdiBoardShutdown(&b->board);
  b->booted = false;
  RegistryStoreClear();
}
