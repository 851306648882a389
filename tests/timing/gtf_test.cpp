// Timings computed by the Generalized Timing Formula: worked values, and every computed entry of
// the mode table against VESA's published formula evaluated in floating point.
#include <math.h>

#include "timing_fixture.h"

TEST(TimingGtf, WorkedValues) {
  struct Case {
    uint32_t width, height, refresh;
    bool doubleScan;
    TimingRecord expected;
  } cases[] = {
      {1024, 768, 72, false, {1360, 1024, 112, 112, 800, 768, 1, 3, 78327000, 0}},
      // The 30 kHz floor: the line period is raised and the vertical total grows to the target.
      {640, 480, 60, false, {800, 640, 0, 0, 500, 480, 2, 3, 0, 0}},
  };
  for (const Case &c : cases) {
    TimingRecord record = {};
    TimComputeGtf(nullptr, &record, c.width, c.height, c.refresh, c.doubleScan);
    EXPECT_EQ(record.hTotal, c.expected.hTotal) << c.width;
    EXPECT_EQ(record.hDisplay, c.expected.hDisplay) << c.width;
    EXPECT_EQ(record.vTotal, c.expected.vTotal) << c.width;
    EXPECT_EQ(record.vDisplay, c.expected.vDisplay) << c.width;
    EXPECT_EQ(record.vFrontPorch, c.expected.vFrontPorch) << c.width;
    EXPECT_EQ(record.vSync, c.expected.vSync) << c.width;
    if (c.expected.pixelClock) {
      EXPECT_EQ(record.hFrontPorch, c.expected.hFrontPorch);
      EXPECT_EQ(record.hSync, c.expected.hSync);
      EXPECT_EQ(record.pixelClock, c.expected.pixelClock);
    }
  }
  EXPECT_EQ(TimNearestClock(78337000), 78328860u);
}

TEST(TimingGtf, WidthsOffTheCharacterGridLeaveTheRecordAlone) {
  TimingRecord record = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  TimComputeGtf(nullptr, &record, 1020, 768, 60, false);
  TimingRecord same = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(memcmp(&record, &same, sizeof(record)), 0);
}

// VESA GTF by vertical refresh, no margins, C' = 30 %, M' = 300, 8 % sync, 550 us minimum
// sync and back porch; this chip puts the front porch at half the blank less the sync, keeps
// a 30 kHz minimum line rate and stretches the frame to the refresh when that floor applies.
struct GtfReference {
  double hTotal, hSync, hFrontPorch, vTotal, clockHz;
};

static GtfReference PublishedGtf(uint32_t width, uint32_t lines, uint32_t refresh) {
  double periodEst = (1.0 / refresh - 550e-6) / (lines + 1) * 1e6;   // us
  if (1000.0 / periodEst < 30.0) {
    periodEst = 1000.0 / 30.0;
  }
  double vTotal = lines + round(550.0 / periodEst) + 1;
  double stretched = floor(1e6 / (refresh * periodEst));
  if (vTotal < stretched) {
    vTotal = stretched;
  }
  double period = 1e6 / (refresh * vTotal);   // us
  double duty = 30.0 - 300.0 * period / 1000.0;
  double blank = round(width * duty / (100.0 - duty) / 8.0) * 8.0;
  double total = width + blank;
  double sync = round(0.08 * total / 8.0) * 8.0;
  return {total, sync, (blank - sync) / 2.0, vTotal, total / period * 1e6};
}

TEST(TimingGtf, EveryComputedTableEntryFollowsThePublishedFormula) {
  int checked = 0;
  for (int i = 0; i < kTimingTableCount; i++) {
    const TimingTableEntry &e = kTimingTable[i];
    if (e.record) {
      continue;
    }
    bool doubleScan = (e.flags & ENTRY_GTF_DOUBLE_SCAN) != 0;
    uint32_t lines = doubleScan ? e.height * 2u : e.height;
    TimingRecord record = {};
    TimComputeGtf(nullptr, &record, e.width, e.height, e.refresh, doubleScan);
    GtfReference ref = PublishedGtf(e.width, lines, e.refresh);
    std::string what = std::to_string(e.width) + "x" + std::to_string(e.height) + "@" + std::to_string(e.refresh);
    EXPECT_EQ(record.hDisplay, e.width) << what;
    EXPECT_EQ(record.vDisplay, lines) << what;
    EXPECT_EQ(record.flags, doubleScan ? TIMING_DOUBLE_SCAN : 0u) << what;
    EXPECT_NEAR(record.vTotal, ref.vTotal, 1.0) << what;
    EXPECT_NEAR(record.hTotal, ref.hTotal, 8.0) << what;
    EXPECT_NEAR(record.hSync, ref.hSync, 8.0) << what;
    EXPECT_NEAR(record.hFrontPorch, ref.hFrontPorch, 8.0) << what;
    EXPECT_EQ(record.hFrontPorch % 8, 0u) << what;
    // The clock follows the total, which may sit one cell off the rounded reference.
    EXPECT_NEAR(record.pixelClock, ref.clockHz, ref.clockHz * (8.0 / ref.hTotal + 0.005)) << what;
    // The frame comes out at the asked refresh.
    double refresh = (double)record.pixelClock / (record.hTotal * (double)record.vTotal);
    EXPECT_NEAR(refresh, e.refresh, e.refresh * 0.01) << what;
    checked++;
  }
  EXPECT_EQ(checked, 7 * 6 + 6 + 1 + 4);   // seven resolutions of 7, 640x400's 6, 1024x768@72, 1600x1200
}

TEST(TimingGtf, ClockBeyondThePllIsLaidOutAroundTheClockItCanMake) {
  // 1920x1440 at 120 Hz wants more than the PLL's 300 MHz.
  TimingRecord record = {};
  TimComputeGtf(nullptr, &record, 1920, 1440, 120, false);
  EXPECT_LE(record.pixelClock, 300000000u);
  EXPECT_GE(record.pixelClock, 299000000u);
  EXPECT_EQ(record.hDisplay, 1920u);
  EXPECT_GT(record.hTotal, record.hDisplay + record.hFrontPorch + record.hSync - 1);
  EXPECT_GT(record.vTotal, 1440u);
}
