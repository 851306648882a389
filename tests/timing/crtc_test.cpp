// Programming a mode into the chip: CRTC values, the PLL, pitch and depth, the screen offsets of
// monitor modes with their write-back, and what the restore commands leave alone.
#include "timing_fixture.h"

// CRTC registers as the simulated chip holds them, without the bits a write keeps.
struct CrtcExpectation {
  uint8_t index, value, keep;
};

TEST_F(TimingTest, Programs640x480At60AsWorkedOut) {
  Start();
  ModeRequest request;
  ASSERT_EQ(SetMode(640, 480, 8, 60, &request), 0);
  static const CrtcExpectation expected[] = {
      {0x00, 95, 0},   {0x01, 79, 0},          {0x02, 79, 0},          {0x03, 0x80 | 3, 0},
      {0x04, 82, 0},   {0x05, 0x80 | 30, 0},   {0x06, 523 & 0xFF, 0},  {0x07, 0x2E, 0x10},   // 523 has bit 9 (not 8); 479, 490, 479 bit 8
      {0x09, 0, 0x60}, {0x10, 490 & 0xFF, 0},  {0x11, 492 & 0x0F, 0xF0}, {0x12, 479 & 0xFF, 0},
      {0x15, 479 & 0xFF, 0}, {0x16, (480 + 45 - 1) & 0xFF, 0}, {0x1A, 0x06, 0xF9}, {0x25, 0x10, 0xE0},
      {0x2D, 0x00, 0xF0},
      // Pitch: 640 bytes in 8-byte units.
      {0x13, 80, 0},   {0x19, 0, 0x1F},
      // Status: mode set, output port 3, contrast, no TV, 60 Hz TV group, a monitor.
      {0x29, 0xB8, 0},
  };
  for (const CrtcExpectation &e : expected) {
    EXPECT_EQ(KvxCrtcRegister(e.index) & ~e.keep, e.value) << std::hex << "CRTC 0x" << (int)e.index;
  }
  EXPECT_EQ(Reg32(CHIP_VIDEO_PLL), 2u << 16 | 211u << 8 | 30u);
  EXPECT_EQ(Reg32(CHIP_FB_CONFIG) & 0x33FF, 0x1000u | 1u << 8 | 20u);
  EXPECT_EQ(request.stride, 640u);
  EXPECT_EQ(context_->chosenEntry >= 0 ? kTimingTable[context_->chosenEntry].refresh : 0, 60);
}

TEST(TimingCrtc, ChecksRefuseTimingsTheRegistersCannotHold) {
  const TimingRecord good = {800, 640, 16, 96, 525, 480, 11, 2, 25175000, 0};
  struct Case {
    int field;          // index of the word changed in the record
    uint32_t value;
    int error;
  } cases[] = {
      {0, 4136, 1}, {1, 4104, 2}, {2, 3500, 4}, {3, 256, 5}, {4, 2050, 6},
      {5, 2049, 7}, {4, 737, 8}, {7, 16, 10}, {6, 1600, 9}, {0, 4128, 0}, {3, 248, 0}, {4, 736, 0},
  };
  for (const Case &c : cases) {
    TimingRecord t = good;
    ((uint32_t *)&t)[c.field] = c.value;
    uint8_t block[CRTC_BLOCK_BYTES];
    EXPECT_EQ(TimComputeCrtc(&t, block), c.error) << "field " << c.field << " = " << c.value;
  }
}

TEST(TimingCrtc, DoubleScanAndHighResolutionBits) {
  // 1600x1200 at 60 Hz: horizontal total 265 needs bit 8, display end 199 does not; vertical
  // total 1240 and display end 1199 need bit 10 and neither bit 8 nor 9; 0x1A loses bit 2.
  TimingRecord t = {2160, 1600, 96, 176, 1242, 1200, 1, 3, 160961000, 0};
  uint8_t block[CRTC_BLOCK_BYTES];
  ASSERT_EQ(TimComputeCrtc(&t, block), 0);
  EXPECT_EQ(block[1], 199);
  EXPECT_EQ(block[16] & 0x07, 0x01);
  EXPECT_EQ(block[14], 0x02);
  EXPECT_EQ(block[15] & 0x0F, 0x0F);   // total, display end, sync start (1200) and blank start bit 10
  EXPECT_EQ(block[7] & 0x63, 0x00);
  TimingRecord ds = {400, 320, 8, 48, 525, 480, 16, 2, 12587500, TIMING_DOUBLE_SCAN};
  ASSERT_EQ(TimComputeCrtc(&ds, block), 0);
  EXPECT_EQ(block[8] & 0x80, 0x80);
  EXPECT_EQ(block[14], 0x06);
}

TEST(TimingClock, PllSearchFindsTheNearestCoefficients) {
  struct Case {
    uint32_t wanted;
    int result;
    uint32_t m, n, p, achieved;
  } cases[] = {
      {25175000, 0, 30, 211, 2, 25176130},
      {65000000, 0, 25, 227, 1, 0},
      {108488000, 0, 26, 197, 0, 0},
      {3999999, 1, 0, 0, 0, 0},
      {300000001, 1, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    uint32_t f = c.wanted, m = 0, n = 0, p = 0;
    EXPECT_EQ(TimPllSearch(&f, &m, &n, &p), c.result) << c.wanted;
    if (c.result != 0) {
      EXPECT_EQ(f, c.wanted);
      continue;
    }
    EXPECT_EQ(m, c.m) << c.wanted;
    EXPECT_EQ(n, c.n) << c.wanted;
    EXPECT_EQ(p, c.p) << c.wanted;
    // The achieved clock is what the coefficients make from the 14.31818 MHz reference.
    EXPECT_EQ(f, n * 1431818u / ((1u << p) * m) * 10u) << c.wanted;
    if (c.achieved) {
      EXPECT_EQ(f, c.achieved);
    }
    EXPECT_LT(f > c.wanted ? f - c.wanted : c.wanted - f, 150000u) << c.wanted;
  }
  EXPECT_EQ(TimNearestClock(1000), TimNearestClock(4000000));
  EXPECT_EQ(TimNearestClock(400000000), TimNearestClock(300000000));
}

TEST(TimingOffsets, ClampToTheBlankingInterval) {
  const TimingRecord vga = {800, 640, 16, 96, 525, 480, 11, 2, 25175000, 0};   // horizontal bound 8 cells
  const TimingRecord tight = {800, 640, 16, 96, 490, 480, 2, 2, 25175000, 0};  // vertical bound 9 lines
  struct Case {
    const TimingRecord *timing;
    int32_t h, v;
    bool clamped;
    int32_t hOut, vOut;
    uint32_t hPorch, vPorch;
  } cases[] = {
      {&vga, 0, 0, false, 0, 0, 16, 11},
      {&vga, 100, 0, true, 2, 0, 0, 11},
      {&vga, -3, 0, false, -3, 0, 40, 11},
      {&vga, -10, 0, true, -6, 0, 64, 11},
      {&vga, 0, 20, true, 0, 11, 16, 0},
      {&vga, 0, 5, false, 0, 5, 16, 6},
      {&vga, 0, -15, false, 0, -15, 16, 26},
      {&vga, 0, -16, true, 0, -15, 16, 26},
      {&tight, 0, -10, true, 0, -7, 16, 9},
      {&tight, 2, 2, false, 2, 2, 0, 0},
  };
  for (const Case &c : cases) {
    TimingRecord t = *c.timing;
    int32_t h = c.h, v = c.v;
    EXPECT_EQ(TimApplyScreenOffset(&t, &h, &v), c.clamped) << c.h << "," << c.v;
    EXPECT_EQ(h, c.hOut) << c.h << "," << c.v;
    EXPECT_EQ(v, c.vOut) << c.h << "," << c.v;
    EXPECT_EQ(t.hFrontPorch, c.hPorch) << c.h << "," << c.v;
    EXPECT_EQ(t.vFrontPorch, c.vPorch) << c.h << "," << c.v;
    EXPECT_EQ(t.hTotal, c.timing->hTotal);
  }
}

TEST_F(TimingTest, StoredOffsetsAreAppliedAndClampedOnesWrittenBack) {
  struct Case {
    uint32_t stored;
    uint32_t after;        // the value in the registry after the mode set
    int32_t h, v;
    uint8_t syncStart, vSyncStart;
  } cases[] = {
      {100u << 16, 2u << 16, 2, 0, 80, 490 & 0xFF},
      {(uint32_t)-3 << 16 | 5, (uint32_t)-3 << 16 | 5, -3, 5, 85, 485 & 0xFF},
      {20, 11, 0, 11, 82, 479 & 0xFF},
  };
  for (const Case &c : cases) {
    Start();
    SetDword("640x480x8x60", c.stored);
    ASSERT_EQ(SetMode(640, 480, 8, 60), 0);
    EXPECT_EQ(Dword("640x480x8x60"), c.after) << std::hex << c.stored;
    EXPECT_EQ(context_->offsetH, c.h);
    EXPECT_EQ(context_->offsetV, c.v);
    EXPECT_EQ(KvxCrtcRegister(0x04), c.syncStart);
    EXPECT_EQ(KvxCrtcRegister(0x10), c.vSyncStart);
    // The context keeps the base timing.
    EXPECT_EQ(context_->timing.hFrontPorch, 16u);
    TearDown();
    SetUp();
  }
}

TEST(TimingPitch, OffsetRegistersAndPitchCode) {
  KvxReset(nullptr);
  struct Case {
    uint32_t stride, depth;
    uint8_t cr14;
    uint8_t cr13, cr19High;
    uint32_t code;
  } cases[] = {
      {1280, 16, 0x00, 160, 0, 20},
      {4096, 32, 0x00, 0, 2, 32},
      {3200, 16, 0x40, 200, 0, 50},
      {1152 * 4, 32, 0x00, 576 & 0xFF, 2, 36},
      {1920, 8, 0x00, 240, 0, 50},
  };
  for (const Case &c : cases) {
    TimUnlockCrtc();
    TimCrtcWrite(0x14, c.cr14);
    TimCrtcWrite(0x19, 0x15);
    TimWriteReg32(CHIP_FB_CONFIG, 0xABCD1200);
    TimProgramPitch(c.stride, c.depth);
    EXPECT_EQ(KvxCrtcRegister(0x13), c.cr13) << c.stride;
    EXPECT_EQ(KvxCrtcRegister(0x19), (uint8_t)(c.cr19High << 5 | 0x15)) << c.stride;
    EXPECT_EQ(TimReadReg32(CHIP_FB_CONFIG), 0xABCD1200u | c.code) << c.stride;
  }
}

TEST_F(TimingTest, RestoreCommandsReprogramTheTimingOnly) {
  Start();
  ASSERT_EQ(SetMode(800, 600, 16, 60), 0);
  for (ULONG command : {8u, 0x1001u}) {
    TimUnlockCrtc();
    TimCrtcWrite(0x00, 0);
    TimCrtcWrite(0x13, 0x77);
    TimCrtcWrite(0x29, 0x41);
    TimWriteReg32(CHIP_VIDEO_PLL, 0);
    EXPECT_EQ(Call(command, 0, nullptr), 0);
    EXPECT_EQ(KvxCrtcRegister(0x00), 1056 / 8 - 5);
    EXPECT_NE(Reg32(CHIP_VIDEO_PLL), 0u);
    EXPECT_EQ(KvxCrtcRegister(0x13), 0x77);
    EXPECT_EQ(KvxCrtcRegister(0x29), 0x41);
  }
}
