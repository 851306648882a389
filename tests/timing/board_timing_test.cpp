// kora-board's mode-set step: VantixWT.dll loaded through the engine stand-in by its file name,
// initialised for the display device, then adjusting and programming a ModeRequest.
#include "board_timing.h"
#include "timing_fixture.h"

// Runs BoardProgramTiming with callbacks in place of the real mode set. RecordModeSet accepts,
// counts its calls and copies the request into the shared globals, so the counter is zeroed before
// each case; RefuseModeSet makes the step end early. The tests then read the outcome from the
// request, which the step adjusts in place, the simulated chip's registers and the registry.
static int g_modeSets = 0;
static ModeRequest g_setRequest;

static bool RecordModeSet(PFILE_OBJECT, const ModeRequest *request) {
  g_modeSets++;
  g_setRequest = *request;
  return true;
}
static bool RefuseModeSet(PFILE_OBJECT, const ModeRequest *) { return false; }

TEST_F(TimingTest, BoardStepProgramsTheFinalTimingAndClock) {
  Boot();
  ULONG blocks = GdiLiveBlocks();
  struct Case {
    ModeRequest in;
    LONG result;
    uint32_t width, refresh, stride;
    uint8_t cr00;
    uint32_t clock;
  } cases[] = {
      {{800, 600, 16, 0, 0, 0, 75}, 0, 800, 75, 1600, 1056 / 8 - 5, 49500000},
      // Adjusted by the validation, then set unchanged; a computed timing.
      {{1000, 700, 8, 0, 0, 0, 0}, 0, 920, 60, 960, 0, 0},
      {{1024, 768, 32, 0, 0, 0, 60}, 0, 1024, 60, 4096, 1344 / 8 - 5, 65000000},
  };
  for (const Case &c : cases) {
    g_modeSets = 0;
    ModeRequest request = c.in;
    EXPECT_EQ(BoardProgramTiming(display_, &request, RecordModeSet), c.result) << c.in.width;
    EXPECT_EQ(g_modeSets, 1);
    EXPECT_EQ(g_setRequest.width, c.width);
    EXPECT_EQ(request.width, c.width);
    EXPECT_EQ(request.refresh, c.refresh);
    EXPECT_EQ(request.stride, c.stride);
    // A zero clock marks the row without fixed values to compare. For 800x600 the total of 1056
    // pixels is 132 cells, and less 5 that makes 127.
    if (c.clock) {
      EXPECT_EQ(KvxCrtcRegister(0x00), c.cr00) << c.in.width;
      // The search overwrites f with the clock it achieves, so it gets a copy.
      uint32_t f = c.clock, m, n, p;
      ASSERT_EQ(TimPllSearch(&f, &m, &n, &p), 0);
      EXPECT_EQ(Reg32(CHIP_VIDEO_PLL), p << 16 | n << 8 | m) << c.in.width;
    }
    EXPECT_EQ(KvxCrtcRegister(0x29) & 0x80, 0x80);
    // The key takes the final width and height but the depth that was asked for.
    EXPECT_EQ(Dword(("MODES_USED\\" + std::to_string(c.width) + "x" + std::to_string(request.height) + "x" +
                     std::to_string(c.in.depth)).c_str()),
              1u);
  }
  // The library's context went back to the engine with the library.
  EXPECT_EQ(GdiLiveBlocks(), blocks);
}

TEST_F(TimingTest, BoardStepStopsWhereTheModeSetStops) {
  Boot();
  ULONG blocks = GdiLiveBlocks();
  KvxLogClear();
  ModeRequest request = {640, 480, 24, 0, 0, 0, 0};
  EXPECT_EQ(BoardProgramTiming(display_, &request, RecordModeSet), -2);
  EXPECT_EQ(request.width, 640u);
  request = {640, 480, 8, 0, 0, 0, 0};
  EXPECT_EQ(BoardProgramTiming(display_, &request, RefuseModeSet), BOARD_TIMING_MODE_SET_FAILED);
  // Both marks of a completed step must be absent: bit 7 of CRTC 0x29 and the MODES_USED value.
  EXPECT_EQ(KvxCrtcRegister(0x29) & 0x80, 0);
  EXPECT_EQ(Value("MODES_USED\\640x480x8"), "");
  EXPECT_EQ(GdiLiveBlocks(), blocks);
}
