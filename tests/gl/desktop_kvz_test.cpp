// kora-board --chip kvz desktop as a user runs it: the display driver's variant C on a KVZ board
// draws the same desktop, pixel for pixel, as variant B on the KVX, at 16 bpp and at 8 bpp; its OpenGL
// window shows what the software path drew.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "tool_run.h"

namespace {

// kora-board desktop with the same arguments on a KVZ board and on a KVX board: the two pictures,
// and that the KVZ's run drew without engine errors.
void DrawOnBoth(const std::string &args, Image *onKvz, Image *onKvx) {
  std::string kvz = tempPath("desktop-kvz.png"), kvx = tempPath("desktop-kvx.png");
  std::string text, ignored;
  ASSERT_EQ(runTool("kora-board", "--chip kvz desktop " + args + " " + kvz, &text), 0) << text;
  EXPECT_NE(text.find("engine errors: 0\n"), std::string::npos) << text;
  ASSERT_EQ(runTool("kora-board", "desktop " + args + " " + kvx, &ignored), 0) << ignored;
  ASSERT_TRUE(readPng(kvz, onKvz));
  ASSERT_TRUE(readPng(kvx, onKvx));
  unlink(kvz.c_str());
  unlink(kvx.c_str());
  ASSERT_EQ(onKvz->rgb.size(), onKvx->rgb.size());
}

size_t DifferingBytes(const Image &a, const Image &b) {
  size_t differing = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) {
    differing += a.rgb[i] != b.rgb[i];
  }
  return differing;
}

TEST(DesktopKvz, TheKvzDrawsTheKvxDesktop) {
  Image onKvz, onKvx;
  ASSERT_NO_FATAL_FAILURE(DrawOnBoth("--cursor 300,200", &onKvz, &onKvx));
  ASSERT_EQ(onKvz.width, 800);
  ASSERT_EQ(onKvz.height, 600);
  EXPECT_EQ(DifferingBytes(onKvz, onKvx), 0u);
  // Not a blank picture: the desktop's background and its windows differ.
  EXPECT_NE(memcmp(onKvz.at(10, 10), onKvz.at(100, 100), 3), 0);
}

// The KVZ offers no DirectDraw and no client path: the OpenGL window's buffers live in memory and
// the software path draws the scene, which the swap shows through GDI. The visible part of the
// window (right of the "DEVICE BITMAPS" window in front of it) holds the main job's software
// picture, pixel for pixel in the 5 bits a channel of the 16-bit screen; its centre among them.
TEST(DesktopKvz, TheOpenGlWindowShowsWhatTheSoftwareDrew) {
  std::string kvz = tempPath("desktop-kvz-gl.png"), scene = tempPath("scene.png");
  std::string text, ignored;
  ASSERT_EQ(runTool("kora-board", "--chip kvz desktop --gl " + kvz, &text), 0) << text;
  EXPECT_NE(text.find("OpenGL window: lit-sphere at (541, 268) - (797, 460), double-buffered, 1 visible rectangle\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("OpenGL hardware: lost (drawn in software)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("OpenGL swap: copied by the processor\n"), std::string::npos) << text;
  EXPECT_NE(text.find("engine errors: 0\n"), std::string::npos) << text;
  ASSERT_EQ(runTool("kora-run", "--software lit-sphere " + scene, &ignored), 0) << ignored;
  Image desktop, reference;
  ASSERT_TRUE(readPng(kvz, &desktop));
  ASSERT_TRUE(readPng(scene, &reference));
  unlink(kvz.c_str());
  unlink(scene.c_str());
  ASSERT_EQ(desktop.width, 800);
  ASSERT_EQ(reference.width, 256);
  ASSERT_EQ(reference.height, 192);
  const int left = 541, top = 268, visibleLeft = 666;
  auto same = [&](int x, int y) {
    const uint8_t *shown = desktop.at(x, y), *drawn = reference.at(x - left, y - top);
    return shown[0] >> 3 == drawn[0] >> 3 && shown[1] >> 3 == drawn[1] >> 3 && shown[2] >> 3 == drawn[2] >> 3;
  };
  const int centreX = left + 128, centreY = top + 96;
  ASSERT_GE(centreX, visibleLeft);
  EXPECT_TRUE(same(centreX, centreY)) << "centre 0x" << std::hex << (int)desktop.at(centreX, centreY)[0] << ","
                                      << (int)desktop.at(centreX, centreY)[1] << ","
                                      << (int)desktop.at(centreX, centreY)[2];
  EXPECT_NE(memcmp(reference.at(128, 96), reference.at(0, 0), 3), 0) << "the scene's centre is not its background";
  int differing = 0;
  for (int y = top; y < top + 192; y++)
    for (int x = visibleLeft; x < left + 256; x++) differing += !same(x, y);
  EXPECT_EQ(differing, 0);
}

// The desktop at 8 bpp, in every resolution the tool sets at that depth (each at another refresh
// rate; 920x690, which only the driver's own list holds, is set through the engine in the display
// tests): the KVZ loads the default palette through the DAC where the KVX's palette
// object loads it, and the two scan-outs agree pixel for pixel. The first window's title bar shows
// its palette colour, not the grey of the mode set's ramp.
class DesktopKvzEightBit : public testing::TestWithParam<const char *> {};

TEST_P(DesktopKvzEightBit, ShowsTheKvxDesktopThroughThePalette) {
  const std::string mode = GetParam();
  Image onKvz, onKvx;
  ASSERT_NO_FATAL_FAILURE(DrawOnBoth("--mode " + mode, &onKvz, &onKvx));
  int width = 0, height = 0;
  ASSERT_EQ(sscanf(mode.c_str(), "%dx%d", &width, &height), 2);
  ASSERT_EQ(onKvz.width, width);
  ASSERT_EQ(onKvz.height, height);
  EXPECT_EQ(DifferingBytes(onKvz, onKvx), 0u);
  // Dark blue 0x000080 is the default palette's entry 128: red 0, green 0, blue 128.
  const uint8_t *title = onKvz.at(44, 44);
  EXPECT_EQ((int)title[0], 0);
  EXPECT_EQ((int)title[1], 0);
  EXPECT_EQ((int)title[2], 128);
}

INSTANTIATE_TEST_SUITE_P(EveryResolution, DesktopKvzEightBit,
                         testing::Values("640x480x8@60", "800x600x8@72", "1024x768x8@70", "1152x864x8@75",
                                         "1280x1024x8@100", "1600x1200x8@85"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           std::string name = info.param;
                           for (char &c : name) {
                             if (c == '@') c = '_';
                           }
                           return name;
                         });

TEST(DesktopKvz, AnUnknownChipIsRefused) {
  std::string text;
  EXPECT_EQ(runTool("kora-board", "--chip kvq desktop /tmp/never.png", &text), 2) << text;
  EXPECT_NE(text.find("--chip takes kvx or kvz, not \"kvq\""), std::string::npos) << text;
}

}  // namespace
