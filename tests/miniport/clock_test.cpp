// The pixel-clock PLL search and the display-FIFO arbitration, as procedures and as the mode set
// programs them into the simulated chip.
#include "bios.h"
#include "miniport_fixture.h"
#include "register_log.h"

namespace {

TEST(PllSearch, DividersForTableClocksAndRefusalOutsideTheVcoRange) {
  struct Case {
    ULONG clock;   // 10 kHz
    bool reference14318;
    bool found;
    ULONG m, n, p, achieved;
  } cases[] = {
      {2518, true, true, 14, 197, 3, 25184},    // 25.18 MHz
      {2518, false, true, 13, 194, 3, 25183},
      {10850, true, true, 13, 197, 1, 108486},  // 108.50 MHz
      {2408, true, true, 11, 148, 3, 24080},    // exact
      {21957, true, true, 9, 138, 0, 219543},   // the highest table clock
      {1259, true, true, 14, 197, 4, 12592},    // the lowest
      {700, true, false, 0, 0, 0, 0},           // 7 MHz: the VCO cannot reach 128 MHz
      {30000, true, false, 0, 0, 0, 0},         // 300 MHz: above 256 MHz at P = 0
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.clock << (c.reference14318 ? " at 14.318" : " at 13.5"));
    PllSetting s = {99, 99, 99, 99};
    ASSERT_EQ(BiosPllSearch(c.clock, c.reference14318, &s), c.found);
    if (c.found) {
      EXPECT_EQ(s.m, c.m);
      EXPECT_EQ(s.n, c.n);
      EXPECT_EQ(s.p, c.p);
      EXPECT_EQ(s.achieved, c.achieved);
    } else {
      EXPECT_EQ(s.m, 99u) << "nothing to program";
    }
  }
}

TEST(PllFrequency, WordsDecodeWithTheCrystal) {
  EXPECT_EQ(KvxPllFrequency(0x0000670E), 99321428u);   // the memory clock at reset
  EXPECT_EQ(KvxPllFrequency(0x0003C20D), 25182692u);   // the pixel clock at reset
  EXPECT_EQ(KvxPllFrequency(0x00003C00), 0u) << "M of 0: a reset chip";
}

void ExpectSane(const ArbitrationResult &r) {
  EXPECT_GE(r.graphicsMark, 16);
  EXPECT_GE(r.videoMark, 32);
  EXPECT_LE(r.videoMark, 128);
  EXPECT_TRUE(r.graphicsBurst == 128 || r.graphicsBurst == 64);
  EXPECT_TRUE(r.videoBurst == 128 || r.videoBurst == 64 || r.videoBurst == 32);
  if (r.graphicsBurst == 128) {
    EXPECT_LE(r.graphicsMark + 128, 256);
  }
  EXPECT_EQ(r.videoHigh, 0);
}

TEST(Arbitration, SimulationsOfLightAndImpossibleLoads) {
  struct Case {
    const char *name;
    ArbitrationInput input;
    bool valid;
  } cases[] = {
      {"640x480x8, 64-bit bus, no overlay", {8, false, 64, 25183, 99321}, true},
      {"640x480x8, 64-bit bus, overlay", {8, true, 64, 25183, 99321}, true},
      {"640x480x8, 128-bit bus, overlay", {8, true, 128, 25183, 99321}, true},
      {"1600x1200x32 at 162 MHz, 64-bit bus", {32, false, 64, 162000, 99321}, false},
      {"memory clock 0", {8, false, 64, 25183, 0}, false},
      {"pixel clock 0", {8, false, 64, 0, 99321}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ArbitrationResult r;
    KvxSimulateArbitration(&c.input, &r);
    ASSERT_EQ(r.valid, c.valid);
    if (c.valid) {
      ExpectSane(r);
    } else {
      EXPECT_EQ(r.graphicsMark, 256);
      EXPECT_EQ(r.videoMark, 128);
      EXPECT_EQ(r.graphicsBurst, 64);
      EXPECT_EQ(r.videoBurst, 64);
      EXPECT_EQ(r.graphicsHigh, 0);
    }
  }
}

// Each row worked out by hand from the arbitration's written formulas (drains, the three start
// steps, the iteration and its limits, the search order), not by running the procedure: a
// typical mode of each chip, the KVX on its 64-bit bus and the KVZ on a 128-bit one, with the
// memory clock both boards start with (99.321 MHz).
TEST(Arbitration, ResultsMatchTheHandWorkedTable) {
  struct Case {
    const char *name;
    ArbitrationInput input;
    ArbitrationResult expected;
  } cases[] = {
      {"KVX 640x480x8 at 60", {8, false, 64, 25175, 99321}, {30, 32, 128, 128, 0, 0, true}},
      {"KVX 640x480x8 at 60, overlay", {8, true, 64, 25175, 99321}, {35, 71, 128, 128, 0, 0, true}},
      {"KVX 800x600x16 at 75", {16, false, 64, 49500, 99321}, {73, 32, 128, 128, 0, 0, true}},
      {"KVX 1024x768x16 at 75, overlay", {16, true, 64, 78750, 99321}, {123, 128, 128, 64, 0, 0, true}},
      {"KVX 1024x768x32 at 85", {32, false, 64, 94500, 99321}, {231, 32, 64, 128, 0, 0, true}},
      {"KVX 1280x1024x32 at 60", {32, false, 64, 108000, 99321}, {260, 32, 64, 128, 0, 0, true}},
      {"KVZ 640x480x16 at 60", {16, false, 128, 25175, 99321}, {46, 32, 128, 128, 0, 0, true}},
      {"KVZ 1024x768x32 at 85", {32, false, 128, 94500, 99321}, {231, 32, 64, 128, 0, 0, true}},
      {"KVZ 1280x1024x16 at 85, overlay", {16, true, 128, 157500, 99321}, {256, 128, 64, 64, 0, 0, false}},
      {"KVZ 1600x1200x32 at 60", {32, false, 128, 162000, 99321}, {256, 128, 64, 64, 0, 0, false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ArbitrationResult r = {};
    KvxSimulateArbitration(&c.input, &r);
    EXPECT_EQ(r.valid, c.expected.valid);
    EXPECT_EQ(r.graphicsMark, c.expected.graphicsMark);
    EXPECT_EQ(r.videoMark, c.expected.videoMark);
    EXPECT_EQ(r.graphicsBurst, c.expected.graphicsBurst);
    EXPECT_EQ(r.videoBurst, c.expected.videoBurst);
    EXPECT_EQ(r.graphicsHigh, c.expected.graphicsHigh);
    EXPECT_EQ(r.videoHigh, c.expected.videoHigh);
  }
}

class ArbitrationTest : public MiniportTest {
protected:
  ULONG Register(ULONG offset) {
    ULONG value = 0;
    KvxPhysRead((uint64_t)KvxCurrentConfig()->registerBase + offset, 4, &value);
    return value;
  }
  void Poke(ULONG offset, ULONG value) { KvxPhysWrite((uint64_t)KvxCurrentConfig()->registerBase + offset, 4, value); }
  DWORD UpdateArbitration(UCHAR *result) {
    ULONG returned;
    return Send(IOCTL_VIDEO_SET_CURRENT_MODE, nullptr, 0, result, 1, &returned);
  }
};

// After a mode set the registers carry the display-only simulation's result.
TEST_F(ArbitrationTest, ModeSetProgramsTheDisplayResult) {
  ASSERT_EQ(Boot(), STATUS_SUCCESS);
  ASSERT_TRUE(Open());
  ULONG index = 0;   // 640x480x8 at 60
  size_t from = KvxLogCount();
  UCHAR overlay = 0xEE;
  ULONG returned;
  ASSERT_EQ(Send(IOCTL_VIDEO_SET_CURRENT_MODE, &index, 4, &overlay, 1, &returned), 0u);
  RegisterImage image = RegisterImage::FromLog(from);
  ArbitrationInput input = {8, false, 64, (LONG)(KvxPllFrequency(Register(0x680508)) / 1000),
                            (LONG)(KvxPllFrequency(Register(0x680504)) / 1000)};
  ArbitrationResult display;
  KvxSimulateArbitration(&input, &display);
  ASSERT_TRUE(display.valid);
  input.videoEnabled = true;
  ArbitrationResult withOverlay;
  KvxSimulateArbitration(&input, &withOverlay);
  EXPECT_EQ(overlay, withOverlay.valid ? 1 : 0);
  EXPECT_EQ(image.crtc[0x20], display.graphicsMark >> 3);
  EXPECT_EQ(image.crtc[0x1B], display.graphicsBurst == 128 ? 3 : 2);
  EXPECT_EQ((Register(0x680238) >> 3) & 0xF, (ULONG)((display.videoMark >> 1) & 0xF));
  EXPECT_EQ(Register(0x68023C) & 3, display.videoBurst == 32 ? 1u : display.videoBurst == 64 ? 2u : 3u);
  EXPECT_EQ((Register(0x100300) >> 24) & 1, (ULONG)display.graphicsHigh);
  EXPECT_EQ(Extension()->mode.pixelClock, KvxPllFrequency(Register(0x680508)));
}

// A chip whose clock registers hold no divider (a reset chip) takes the fixed fallback values
// instead of dividing by zero, and leaves the other arbitration registers alone.
TEST_F(ArbitrationTest, ClocksWithoutDividerTakeTheFallback) {
  ASSERT_EQ(Boot(), STATUS_SUCCESS);
  ASSERT_TRUE(Open());
  struct Case {
    ULONG memoryWord, pixelWord;
  } cases[] = {{0x00006700, 0x0003C20D}, {0x0000670E, 0x0003C200}, {0x0000670E, 0x00000000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.memoryWord << " " << c.pixelWord);
    Poke(0x680504, c.memoryWord);
    Poke(0x680508, c.pixelWord);
    size_t from = KvxLogCount();
    UCHAR overlay = 0xEE;
    ASSERT_EQ(UpdateArbitration(&overlay), 0u);
    EXPECT_EQ(overlay, 0);
    RegisterImage image = RegisterImage::FromLog(from);
    EXPECT_EQ(image.crtc[0x1B], 2);
    EXPECT_EQ(image.crtc[0x20], 0x24);
    EXPECT_TRUE(image.words.empty()) << "0x680238, 0x68023C and 0x100300 are left";
  }
}

}   // namespace
