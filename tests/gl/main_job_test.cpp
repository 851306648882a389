// The main job as a user runs it: kora-run renders a scene into a PNG file, which is decoded here
// and sampled.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tool_run.h"

namespace {

int runMainJob(const std::string &args, std::string *output) { return runTool("kora-run", args, output); }

// The run command boots the board and has the chip draw; the host build's channel cannot carry its
// 64-bit addresses, so there the context's bring-up fails, the scene is drawn in software on the
// board's screen and the run says so.
bool ChipDraws(void) { return sizeof(void *) == 4; }

TEST(MainJob, SmoothTriangleBecomesAPng) {
  std::string out = tempPath("triangle.png"), text;
  ASSERT_EQ(runMainJob("smooth-triangle " + out, &text), 0) << text;
  EXPECT_NE(text.find("scene:        smooth-triangle"), std::string::npos) << text;
  EXPECT_NE(text.find("size:         256 x 192"), std::string::npos) << text;
  EXPECT_NE(text.find("pixel format:"), std::string::npos) << text;
  EXPECT_NE(text.find("time:"), std::string::npos) << text;
  EXPECT_NE(text.find("vendor:       Kelvra Corporation\n"), std::string::npos) << text;
  EXPECT_NE(text.find("renderer:     KORA 128/KORA 128QL (PCI)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("version:      1.1.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("screen:       the board at 640 x 480, 16 bpp"), std::string::npos) << text;
  if (ChipDraws()) {
    EXPECT_NE(text.find("hardware:     ready\n"), std::string::npos) << text;
    EXPECT_NE(text.find("bring-up:     succeeded\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("fallback:"), std::string::npos) << text;
  } else {
    EXPECT_NE(text.find("hardware:     lost (drawing in software)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("bring-up:     failed\n"), std::string::npos) << text;
    EXPECT_NE(text.find("fallback:     the chip's channel did not come up"), std::string::npos) << text;
  }
  Image image;
  ASSERT_TRUE(readPng(out, &image));
  ASSERT_EQ(image.width, 256);
  ASSERT_EQ(image.height, 192);
  // The corners are background; near each vertex its own colour dominates. The PNG's first row is
  // the top of the window: the blue apex is at the top.
  const uint8_t *corner = image.at(2, 2);
  EXPECT_EQ(corner[0] + corner[1] + corner[2], 0);
  const uint8_t *red = image.at(40, 192 - 1 - 25);    // near (0.1 w, 0.1 h)
  const uint8_t *green = image.at(215, 192 - 1 - 25); // near (0.9 w, 0.1 h)
  const uint8_t *blue = image.at(128, 192 - 1 - 165); // near (0.5 w, 0.9 h)
  EXPECT_GT(red[0], 150);
  EXPECT_LT(red[1], 100);
  EXPECT_GT(green[1], 150);
  EXPECT_LT(green[0], 100);
  EXPECT_GT(blue[2], 150);
  EXPECT_LT(blue[0], 100);
  unlink(out.c_str());
}

TEST(MainJob, BlendedTrianglesMixWhereTheyOverlap) {
  std::string out = tempPath("blended.png"), text;
  ASSERT_EQ(runMainJob("blended-triangles " + out, &text), 0) << text;
  Image image;
  ASSERT_TRUE(readPng(out, &image));
  // Background grey; the middle lies under all three half-transparent triangles.
  const uint8_t *grey = image.at(3, 3);
  EXPECT_NEAR(grey[0], 64, 8);
  EXPECT_NEAR(grey[1], 64, 8);
  EXPECT_NEAR(grey[2], 64, 8);
  const uint8_t *middle = image.at(128, 192 - 1 - 92);
  EXPECT_GT(middle[0], 20);
  EXPECT_GT(middle[1], 20);
  EXPECT_GT(middle[2], 60);
  unlink(out.c_str());
}

TEST(MainJob, LitSphereShowsHighlightShadingAndTheClippedEdge) {
  std::string out = tempPath("sphere.png"), text;
  ASSERT_EQ(runMainJob("lit-sphere " + out, &text), 0) << text;
  Image image;
  ASSERT_TRUE(readPng(out, &image));
  ASSERT_EQ(image.width, 256);
  ASSERT_EQ(image.height, 192);
  // Pixel (x, y) of the window, y up; the light comes from the upper left front.
  auto at = [&](int x, int y) { return image.at(x, 191 - y); };
  const uint8_t *background = at(88, 96);
  EXPECT_EQ(background[0] + background[1] + background[2], 0);
  const uint8_t *highlight = at(174, 122);  // where the normal meets the half vector
  EXPECT_GT(highlight[0], 200);
  EXPECT_GT(highlight[1], 120);
  EXPECT_GT(highlight[2], 120);
  const uint8_t *centre = at(200, 96);  // diffuse red, a little specular
  EXPECT_GT(centre[0], 100);
  EXPECT_LT(centre[0], 200);
  EXPECT_LT(centre[1], 90);
  const uint8_t *shadow = at(248, 48);  // turned away from the light: ambient only
  EXPECT_LT(shadow[0], 40);
  EXPECT_LT(shadow[0], centre[0]);
  const uint8_t *edge = at(248, 128);  // lit part next to the clipped right edge
  EXPECT_GT(edge[0], 40);
  EXPECT_GT(edge[0], edge[1]);
  unlink(out.c_str());
}

// The same scenes on a screen of every depth and layout agree with the 8-8-8 picture within one
// step of each format's channels (plus one for the widening to 8 bits).
TEST(MainJob, EveryDisplayFormatDrawsTheSameScenes) {
  struct Format {
    const char *args;
    const char *described;
    int bits[3];
  };
  const Format formats[] = {
      {"--depth 8", "RGB 3-3-2, 8 bits", {3, 3, 2}},
      {"--depth 16", "RGB 5-5-5, 16 bits", {5, 5, 5}},
      {"--depth 16 --format 565", "RGB 5-6-5, 16 bits", {5, 6, 5}},
  };
  for (const char *scene : {"smooth-triangle", "depth-quads", "lit-sphere"}) {
    SCOPED_TRACE(scene);
    std::string out = tempPath("reference.png"), text;
    ASSERT_EQ(runMainJob(std::string("--software --depth 32 ") + scene + " " + out, &text), 0) << text;
    EXPECT_NE(text.find("RGB 8-8-8, 32 bits"), std::string::npos) << text;
    Image reference;
    ASSERT_TRUE(readPng(out, &reference));
    unlink(out.c_str());
    // The scene must draw something: not every pixel is the background.
    size_t lit = 0;
    for (size_t i = 0; i < reference.rgb.size(); i += 3)
      lit += memcmp(&reference.rgb[i], &reference.rgb[0], 3) != 0;
    EXPECT_GT(lit, reference.rgb.size() / 3 / 10);

    for (const Format &f : formats) {
      SCOPED_TRACE(f.args);
      out = tempPath("format.png");
      ASSERT_EQ(runMainJob(std::string("--software ") + f.args + " " + scene + " " + out, &text), 0) << text;
      EXPECT_NE(text.find(f.described), std::string::npos) << text;
      Image image;
      ASSERT_TRUE(readPng(out, &image));
      unlink(out.c_str());
      ASSERT_EQ(image.rgb.size(), reference.rgb.size());
      int worst[3] = {0, 0, 0}, allowed[3];
      for (int c = 0; c < 3; c++) allowed[c] = 255 / ((1 << f.bits[c]) - 1) + 2;
      for (size_t i = 0; i < image.rgb.size(); i++) {
        int d = abs((int)image.rgb[i] - (int)reference.rgb[i]);
        if (d > worst[i % 3]) worst[i % 3] = d;
      }
      for (int c = 0; c < 3; c++) EXPECT_LE(worst[c], allowed[c]) << "channel " << c;
    }
  }
}

// The default run boots the board: the window's buffers live in DirectDraw surfaces, the chip draws
// the scene and the picture comes from its scan-out; every scene shows the same picture as drawn in
// software on the display without the board (--software), single-buffered and double-buffered
// (drawn into the back buffer in video memory and swapped, by the chip's blit where it draws). The
// scan-out widens channels to 8 bits
// its own way (one 5-bit step), and the chip does not dither where
// memory drawing does (one more step). Edge pixels of triangles off the 1/16 grid (the sphere) and
// a few blended values stand further apart: at most 0.2% of the values.
TEST(MainJob, TheBoardsScanOutShowsTheSameScenesAsMemory) {
  for (const char *scene : {"smooth-triangle", "blended-triangles", "lit-sphere", "depth-quads"}) {
    SCOPED_TRACE(scene);
    std::string inMemory = tempPath("memory.png"), text;
    ASSERT_EQ(runMainJob(std::string("--software ") + scene + " " + inMemory, &text), 0) << text;
    EXPECT_NE(text.find("screen:       the emulated display without the board, 16 bpp"), std::string::npos) << text;
    Image memory;
    ASSERT_TRUE(readPng(inMemory, &memory));
    unlink(inMemory.c_str());
    for (const char *buffers : {"", "--double "}) {
      SCOPED_TRACE(buffers);
      std::string onBoard = tempPath("board.png");
      ASSERT_EQ(runMainJob(std::string(buffers) + scene + " " + onBoard, &text), 0) << text;
      EXPECT_NE(text.find("screen:       the board at 640 x 480, 16 bpp"), std::string::npos) << text;
      const char *swap = !*buffers    ? nullptr
                         : ChipDraws() ? "swap:         through the chip's blit\n"
                                       : "swap:         copied by the processor\n";
      if (swap)
        EXPECT_NE(text.find(swap), std::string::npos) << text;
      else
        EXPECT_EQ(text.find("swap:"), std::string::npos) << text;
      Image board;
      ASSERT_TRUE(readPng(onBoard, &board));
      unlink(onBoard.c_str());
      ASSERT_EQ(board.rgb.size(), memory.rgb.size());
      size_t differing = 0;
      // The scan-out widens channels its own way and the chip does not dither: a channel may stand
      // a 5-bit step (and a little) from the memory's value.
      for (size_t i = 0; i < board.rgb.size(); i++) differing += abs((int)board.rgb[i] - (int)memory.rgb[i]) > 16;
      EXPECT_LE(differing, board.rgb.size() / 500);
    }
  }
}

// --board names the default run; a double-buffered window in software swaps by the processor to the
// very picture the single-buffered one draws.
TEST(MainJob, BoardIsTheDefaultAndSoftwareSwapsToTheSamePicture) {
  struct Run {
    const char *args;
    const char *says;
  };
  const Run pairs[2][2] = {
      {{"", "screen:       the board at 640 x 480"}, {"--board ", "screen:       the board at 640 x 480"}},
      {{"--software ", "single-buffered"}, {"--software --double ", "swap:         copied by the processor\n"}},
  };
  for (const auto &pair : pairs) {
    Image images[2];
    for (int i = 0; i < 2; i++) {
      SCOPED_TRACE(pair[i].args);
      std::string out = tempPath("run.png"), text;
      ASSERT_EQ(runMainJob(std::string(pair[i].args) + "depth-quads " + out, &text), 0) << text;
      EXPECT_NE(text.find(pair[i].says), std::string::npos) << text;
      ASSERT_TRUE(readPng(out, &images[i]));
      unlink(out.c_str());
    }
    EXPECT_EQ(images[0].rgb, images[1].rgb) << pair[1].args;
  }
}

TEST(MainJob, TheBoardRunsOnlyAtSixteenBits) {
  for (const char *args : {"--depth 32", "--board --depth 32", "--format 565"}) {
    std::string text;
    EXPECT_NE(runMainJob(std::string(args) + " smooth-triangle /tmp/never.png", &text), 0) << args;
    EXPECT_NE(text.find("the board runs at 16 bits 5-5-5; --software draws at other depths"), std::string::npos) << text;
  }
  std::string text;
  EXPECT_NE(runMainJob("--software --stats smooth-triangle /tmp/never.png", &text), 0);
  EXPECT_NE(text.find("--stats goes with the board"), std::string::npos) << text;
}

TEST(MainJob, RefusesAnUnknownDisplayFormat) {
  std::string text;
  EXPECT_NE(runMainJob("--software --depth 24 smooth-triangle /tmp/never.png", &text), 0);
  EXPECT_NE(text.find("the depth is 8, 16 or 32"), std::string::npos) << text;
  EXPECT_NE(runMainJob("--software --depth 32 --format 565 smooth-triangle /tmp/never.png", &text), 0);
}

TEST(MainJob, UnknownSceneFailsWithTheList) {
  std::string text;
  EXPECT_NE(runMainJob("no-such-scene /tmp/never.png", &text), 0);
  EXPECT_NE(text.find("no scene called \"no-such-scene\""), std::string::npos) << text;
  EXPECT_NE(text.find("smooth-triangle"), std::string::npos) << text;
}

}  // namespace
