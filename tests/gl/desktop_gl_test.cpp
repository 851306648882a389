// kora-board desktop --gl as a user runs it: an OpenGL window stands behind the desktop's other
// windows, its scene drawn into the back buffer (by the chip where its channel comes up) and
// swapped through the window's clip list, which the display driver keeps in the window's page.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tool_run.h"

namespace {

struct Rect {
  int left, top, right, bottom;
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The OpenGL window's client area on the 800x600 desktop, and the part of it the "DEVICE BITMAPS"
// window (266, 200) - (666, 500) in front of it leaves visible.
const Rect kClient = {541, 268, 797, 460};
const Rect kVisible = {666, 268, 797, 460};
// The OpenGL window's frame around it (title bar and menu above the client area).
const Rect kFrame = {538, 230, 800, 463};

TEST(DesktopGl, TheCoveringWindowKeepsItsPixelsAndTheVisiblePartShowsTheScene) {
  std::string withGl = tempPath("desktop-gl.png"), plain = tempPath("desktop.png"), scene = tempPath("scene.png");
  std::string text, ignored;
  ASSERT_EQ(runTool("kora-board", "desktop --gl " + withGl, &text), 0) << text;
  EXPECT_NE(text.find("OpenGL window: lit-sphere at (541, 268) - (797, 460), double-buffered, 1 visible rectangle\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("engine errors: 0\n"), std::string::npos) << text;
  if (sizeof(void *) == 4) {
    EXPECT_NE(text.find("OpenGL hardware: ready (drawn by the chip)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("OpenGL swap: through the chip's blit\n"), std::string::npos) << text;
  } else {
    EXPECT_NE(text.find("OpenGL hardware: lost (drawn in software)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("OpenGL swap: copied by the processor\n"), std::string::npos) << text;
  }
  ASSERT_EQ(runTool("kora-board", "desktop " + plain, &ignored), 0) << ignored;
  ASSERT_EQ(runTool("kora-run", "--software lit-sphere " + scene, &ignored), 0) << ignored;
  Image gl, desktop, reference;
  ASSERT_TRUE(readPng(withGl, &gl));
  ASSERT_TRUE(readPng(plain, &desktop));
  ASSERT_TRUE(readPng(scene, &reference));
  unlink(withGl.c_str());
  unlink(plain.c_str());
  unlink(scene.c_str());
  ASSERT_EQ(gl.width, 800);
  ASSERT_EQ(gl.height, 600);
  ASSERT_EQ(gl.rgb.size(), desktop.rgb.size());
  ASSERT_EQ(reference.width, kClient.right - kClient.left);
  ASSERT_EQ(reference.height, kClient.bottom - kClient.top);

  // The covered part of the client area keeps the covering window's pixels: each shows what the
  // same pixel of the desktop without the OpenGL window shows, through the scan-out as the rest of
  // the desktop goes through it (a context that brings the chip up loads its gamma ramp into the
  // DAC, which moves a channel by one 8-bit step; the ramp is learnt outside the OpenGL frame).
  auto word = [](const uint8_t *p) { return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]; };
  std::map<uint32_t, uint32_t> scanOut;
  int inconsistent = 0;
  for (int y = 0; y < gl.height; y++)
    for (int x = 0; x < gl.width; x++) {
      if (kFrame.contains(x, y)) continue;
      auto [at, added] = scanOut.emplace(word(desktop.at(x, y)), word(gl.at(x, y)));
      if (!added && at->second != word(gl.at(x, y)) && inconsistent++ < 8)
        ADD_FAILURE() << "pixel " << x << "," << y << " of the desktop's 0x" << std::hex << word(desktop.at(x, y))
                      << " shows 0x" << word(gl.at(x, y)) << " where others show 0x" << at->second;
    }
  EXPECT_EQ(inconsistent, 0) << "the desktop outside the OpenGL window changed";
  int covered = 0, touched = 0;
  for (int y = kClient.top; y < kClient.bottom; y++)
    for (int x = kClient.left; x < kClient.right; x++) {
      if (kVisible.contains(x, y)) continue;
      covered++;
      auto expected = scanOut.find(word(desktop.at(x, y)));
      if ((expected == scanOut.end() || expected->second != word(gl.at(x, y))) && touched++ < 8)
        ADD_FAILURE() << "covered pixel " << x << "," << y << " shows 0x" << std::hex << word(gl.at(x, y))
                      << " over the desktop's 0x" << word(desktop.at(x, y));
    }
  EXPECT_GT(covered, (kClient.right - kClient.left) * (kClient.bottom - kClient.top) / 4);
  EXPECT_EQ(touched, 0);

  // The visible part: the scene's pixels at the same place in its window, as the main job's
  // software picture has them (the chip's edges and the DAC's ramp as in the main job's tests).
  int shown = 0;
  size_t differing = 0;
  for (int y = kVisible.top; y < kVisible.bottom; y++)
    for (int x = kVisible.left; x < kVisible.right; x++) {
      shown++;
      const uint8_t *a = gl.at(x, y), *b = reference.at(x - kClient.left, y - kClient.top);
      for (int c = 0; c < 3; c++) differing += abs(a[c] - b[c]) > 16;
    }
  EXPECT_GT(shown, 0);
  EXPECT_LE(differing, (size_t)shown * 3 / 500);
}

TEST(DesktopGl, NeedsASixteenBitMode) {
  std::string text;
  EXPECT_EQ(runTool("kora-board", "desktop --gl --mode 640x480x32 /tmp/never.png", &text), 2) << text;
  EXPECT_NE(text.find("--gl needs a 16-bit mode"), std::string::npos) << text;
}

}  // namespace
