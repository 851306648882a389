// A 64x64 single-buffered window with one GL unit per pixel, dithering off and cleared to black,
// for tests that check which pixels a primitive lights.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "gl/mmx_in_use.h"
#include "gl/window_size.h"
#include "opengl32/front.h"

struct Window {
  KvglWindow w{};
  explicit Window(int format = KVGL_SINGLE_BUFFERED) {
    EXPECT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, format, &w));
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSize, 0, kSize, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DITHER);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  ~Window() { KvglDestroyWindow(&w); }

  // Red channel (0..31) of every pixel, indexed [y][x] with y up as in GL.
  std::vector<std::vector<int>> red() const {
    glFinish();
    std::vector<uint16_t> px((size_t)kSize * kSize);
    EXPECT_TRUE(KvglReadPixels(&w, KVGL_FRONT, px.data(), px.size()));
    std::vector<std::vector<int>> out(kSize, std::vector<int>(kSize));
    for (int r = 0; r < kSize; r++)
      for (int x = 0; x < kSize; x++) out[kSize - 1 - r][x] = (px[(size_t)r * kSize + x] >> 10) & 31;
    return out;
  }
};

// The general path on request, else whichever the driver picks.
inline void UsePath(bool general) {
  if (general)
    setenv("__GL_DISABLE_FAST_SPANS", "1", 1);
  else
    unsetenv("__GL_DISABLE_FAST_SPANS");
}
