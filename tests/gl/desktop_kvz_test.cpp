// kora-board --chip kvz desktop as a user runs it: the display driver's variant C on a KVZ board
// draws the same desktop, pixel for pixel, as variant B on the KVX.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tool_run.h"

namespace {

TEST(DesktopKvz, TheKvzDrawsTheKvxDesktop) {
  std::string kvz = tempPath("desktop-kvz.png"), kvx = tempPath("desktop-kvx.png");
  std::string text, ignored;
  ASSERT_EQ(runTool("kora-board", "--chip kvz desktop --cursor 300,200 " + kvz, &text), 0) << text;
  EXPECT_NE(text.find("engine errors: 0\n"), std::string::npos) << text;
  ASSERT_EQ(runTool("kora-board", "desktop --cursor 300,200 " + kvx, &ignored), 0) << ignored;
  Image onKvz, onKvx;
  ASSERT_TRUE(readPng(kvz, &onKvz));
  ASSERT_TRUE(readPng(kvx, &onKvx));
  unlink(kvz.c_str());
  unlink(kvx.c_str());
  ASSERT_EQ(onKvz.width, 800);
  ASSERT_EQ(onKvz.height, 600);
  ASSERT_EQ(onKvz.rgb.size(), onKvx.rgb.size());
  size_t differing = 0;
  for (size_t i = 0; i < onKvz.rgb.size(); i++) {
    differing += onKvz.rgb[i] != onKvx.rgb[i];
  }
  EXPECT_EQ(differing, 0u);
  // Not a blank picture: the desktop's background and its windows differ.
  EXPECT_NE(memcmp(onKvz.at(10, 10), onKvz.at(100, 100), 3), 0);
}

TEST(DesktopKvz, AnUnknownChipIsRefused) {
  std::string text;
  EXPECT_EQ(runTool("kora-board", "--chip kvq desktop /tmp/never.png", &text), 2) << text;
  EXPECT_NE(text.find("--chip takes kvx or kvz, not \"kvq\""), std::string::npos) << text;
}

}  // namespace
