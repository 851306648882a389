// Monitor sense at start, and the TV encoder: presence, settings, connection sense, programming
// per mode, blanking, position stepping and the write-verify loop.
#include "miniport_ioctls.h"
#include "timing_fixture.h"

TEST_F(TimingTest, MonitorSenseDecidesBetweenMonitorAndTv) {
  // A level of 20 is taken as a monitor only on a board without an encoder. Without a monitor the
  // TV group is chosen only if the encoder reports a TV; otherwise group 3 stays although the
  // monitor flag is clear.
  struct Case {
    BYTE level;           // the comparator's level: 0 no load at all
    bool encoder;
    BYTE senseStatus;     // the encoder's connection status
    bool monitor;
    uint8_t activeGroup;
  } cases[] = {
      {24, true, 0x0E, true, 3},    // a monitor on a board with an encoder
      {20, false, 0x0E, true, 3},   // a weaker load still counts without an encoder
      {20, true, 0x0C, false, 4},   // ... but not beside an encoder, where a TV is connected
      {0, true, 0x0C, false, 4},    // nothing on the monitor output: TV
      {0, true, 0x0E, false, 3},    // neither: back to the monitor group
      {0, false, 0x0E, false, 3},
  };
  for (const Case &c : cases) {
    // Boot is used in place of Start because the sense runs inside command 1, and the palette
    // entry has to be written before that.
    Boot([&](KvxConfig &config) {
      config.monitorSenseLevel = c.level;
      config.tvEncoder = c.encoder;
      config.tvSenseStatus = c.senseStatus;
    });
    // A palette entry the sense must put back.
    TimPortWrite(0x3C8, 5);
    // The VGA palette takes red, green and blue as three writes to the data port after the index
    // is set.
    for (uint8_t v : {11, 22, 33}) {
      TimPortWrite(0x3C9, v);
    }
    ASSERT_EQ(Call(1, (ULONG_PTR)Handle(), nullptr), 0x20000);
    std::string what = std::to_string(c.level) + (c.encoder ? " encoder " : " ") + std::to_string(c.senseStatus);
    EXPECT_EQ((context_->flags & TIMING_FLAG_MONITOR) != 0, c.monitor) << what;
    EXPECT_EQ(context_->activeGroup, c.activeGroup) << what;
    // Bit 0 says that no monitor was found and bit 2 that a TV group is active. They are checked
    // apart because with neither device present the first is set and the second is not.
    EXPECT_EQ(KvxCrtcRegister(0x29) & 0x01, c.monitor ? 0 : 1) << what;
    EXPECT_EQ((KvxCrtcRegister(0x29) & 0x04) != 0, (c.activeGroup & GROUP_TV) != 0) << what;
    ULONG dac = 0;
    KvxPhysRead(KvxCurrentConfig()->registerBase + CHIP_DAC_CONTROL, 4, &dac);
    // Bit 17 of the DAC control goes with the missing monitor, not with the TV group.
    EXPECT_EQ((dac >> 17) & 1, c.monitor ? 0u : 1u) << what;
    BYTE rgb[3];
    KvxDacEntry(5, rgb);
    EXPECT_EQ(rgb[0], 11);
    EXPECT_EQ(rgb[1], 22);
    EXPECT_EQ(rgb[2], 33);
    TearDown();
    SetUp();
  }
}

TEST_F(TimingTest, EncoderPresenceAndSettingsAtStart) {
  // The output byte joins contrast in bit 7 with the port in the low bits: the defaults give 0x83,
  // contrast 0 with port 2 gives 0x02. Any contrast other than 0 counts as on, as the 5 in the
  // third row shows.
  struct Case {
    bool encoder;
    int contrast, port, flicker, brightness;   // -1: not in the registry
    uint8_t output, flickerOut, brightnessOut;
  } cases[] = {
      {true, -1, -1, -1, -1, 0x83, 1, 69},
      {true, 0, 2, 3, 60, 0x02, 3, 60},
      {true, 5, 0, -1, -1, 0x80, 1, 69},
      {false, -1, -1, -1, -1, 0, 0, 0},
  };
  for (const Case &c : cases) {
    const char *names[] = {"TvContrast", "TvOutputPort", "TvFlickerFilter", "TvBrightness"};
    int values[] = {c.contrast, c.port, c.flicker, c.brightness};
    for (int i = 0; i < 4; i++) {
      // Values of -1 are not written, so the library finds no such name and has to use its
      // default.
      if (values[i] >= 0) {
        SetDword(names[i], (uint32_t)values[i]);
      }
    }
    Start([&](KvxConfig &config) { config.tvEncoder = c.encoder; });
    EXPECT_EQ((context_->flags & TIMING_FLAG_TV_ENCODER) != 0, c.encoder);
    EXPECT_EQ(context_->tvOutput, c.output);
    EXPECT_EQ(context_->tvFlicker, c.flickerOut);
    EXPECT_EQ(context_->tvBrightness, c.brightnessOut);
    EXPECT_EQ(context_->tvReg2, 0);
    if (!c.encoder) {
      // Register 7 alone decided; register 11 was never read.
      EXPECT_EQ(GdiDeviceIoControlCount(IOCTL_KORA_TV_REG_READ), 1u);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(TimingTest, ConnectionSenseReadsTheLatchedStatus) {
  // The rows fit two separate signs: bit 1 clear adds 1, and bits 2 and 3 both clear add 2. 0x08
  // still has one of the latter two set and so gives 1 like 0x0C.
  struct Case {
    BYTE status;
    uint32_t result;
  } cases[] = {{0x0C, 1}, {0x02, 2}, {0x0E, 0}, {0x00, 3}, {0x08, 1}};
  for (const Case &c : cases) {
    Start([&](KvxConfig &config) { config.tvSenseStatus = c.status; });
    // The sense uses register 8 for its own purpose, so a value that differs from the default
    // shows whether it is put back.
    KvxTvEncoderWriteRegister(8, 0x42);
    EXPECT_EQ(TimTvConnectionSense(context_), c.result) << (int)c.status;
    EXPECT_EQ(KvxTvEncoderRegister(8), 0x42);
    // Bit 0 of register 9 must not be left set once the sense is over.
    EXPECT_EQ(KvxTvEncoderRegister(9) & 1, 0);
    TearDown();
    SetUp();
  }
}

TEST_F(TimingTest, TvModeProgramsTheEncoder) {
  // Group 4 in the registry makes initialisation choose TV, so the mode set below needs no control
  // to switch over.
  SetDword("TimingGroup", 4);
  SetDword("TvBrightness", 70);
  Start([](KvxConfig &config) { config.tvSenseStatus = 0x0C; });
  ASSERT_EQ(context_->activeGroup, 4);
  // Start writes to the encoder too; the count is cleared so that the 35 writes expected below
  // belong to the mode set alone.
  GdiResetCounts();
  ModeRequest request;
  ASSERT_EQ(SetMode(640, 480, 16, 0, &request), 0);
  EXPECT_EQ(request.refresh, 60u);
  ASSERT_TRUE(TimIsTvEntry(context_->chosenEntry));
  struct {
    // Register 8 holds the default contrast and port, register 4 the brightness from the registry,
    // and register 3 must be back at 0 after its pulses.
    BYTE reg, value;
  } expected[] = {{8, 0x83}, {0, 3}, {1, 1}, {2, 0}, {4, 70}, {3, 0}};
  for (const auto &e : expected) {
    EXPECT_EQ(KvxTvEncoderRegister(e.reg), e.value) << "register " << (int)e.reg;
  }
  // Five verified writes and fifteen pulses of register 3.
  EXPECT_EQ(GdiDeviceIoControlCount(IOCTL_KORA_TV_REG_WRITE), 5u + 30u);
  // Bit 7 is set with a mode on screen and bit 2 with a TV group.
  EXPECT_EQ(KvxCrtcRegister(0x29) & 0x84, 0x84);
  // TV modes carry no screen offsets.
  EXPECT_EQ(Value("640x480x16x60"), "");
  // The PLL values come from the library's own search for this clock, so the check is that the
  // mode set uses that clock and packs p, n and m into the register at bits 16, 8 and 0.
  uint32_t f = 28196000, m, n, p;
  ASSERT_EQ(TimPllSearch(&f, &m, &n, &p), 0);
  EXPECT_EQ(Reg32(CHIP_VIDEO_PLL), p << 16 | n << 8 | m);
}

TEST_F(TimingTest, MonitorModeKeepsTheEncoderOnTheMonitorOutput) {
  Start();
  // The low bits start at 2 and must become 1, while bits 2 and 7 stay: 0x86 turns into 0x85.
  KvxTvEncoderWriteRegister(8, 0x86);
  ASSERT_EQ(SetMode(800, 600, 8, 60), 0);
  EXPECT_EQ(KvxTvEncoderRegister(8), 0x85);
  EXPECT_EQ(KvxTvEncoderRegister(0), 0);   // no TV programming
}

TEST_F(TimingTest, WriteVerifyGivesUpOnAStuckRegister) {
  Start();
  // Only the bits in the mask are compared. 0xF8 under mask 0x07 asks for 0, which register 7
  // already shows, so one write is enough although the register never takes the value.
  struct Case {
    BYTE reg, value, mask;
    bool matched;
    ULONG writes;
  } cases[] = {
      {7, 0x01, 0x07, false, 256},   // identification bits never change
      {11, 0x00, 0x0F, false, 256},
      {7, 0xF8, 0x07, true, 1},      // the masked bits already agree
      {2, 0x05, 0x07, true, 1},
  };
  for (const Case &c : cases) {
    GdiResetCounts();
    EXPECT_EQ(TimTvEncoderWriteVerify(context_, c.reg, c.value, c.mask), c.matched) << (int)c.reg;
    EXPECT_EQ(GdiDeviceIoControlCount(IOCTL_KORA_TV_REG_WRITE), c.writes) << (int)c.reg;
    // Each write is followed by one read, and after 256 tries without a match the loop ends with
    // false.
    EXPECT_EQ(GdiDeviceIoControlCount(IOCTL_KORA_TV_REG_READ), c.writes) << (int)c.reg;
  }
}

TEST_F(TimingTest, PositionStepsMoveBothAxesUntilTheShorterEnds) {
  Start();
  // The rows go on from each other's position. One pulse can move both axes, so the count is the
  // larger distance: from 3, -1 to -2, 4 both are 5 away and 5 pulses do. The repeated row needs
  // none.
  struct Case {
    int32_t x, y;
    ULONG pulses;
  } cases[] = {{3, -1, 3}, {-2, 4, 5}, {-2, 4, 0}, {0, 0, 4}, {0, -20, 20}};
  for (const Case &c : cases) {
    GdiResetCounts();
    TimTvStepPosition(context_, c.x, c.y);
    LONG x, y;
    KvxTvPosition(&x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(context_->tvX, c.x);
    EXPECT_EQ(context_->tvY, c.y);
    // Each pulse costs three register writes, so the write count gives the number of pulses.
    EXPECT_EQ(GdiDeviceIoControlCount(IOCTL_KORA_TV_REG_WRITE), 3 * c.pulses) << c.x << "," << c.y;
  }
}

TEST_F(TimingTest, BlankingTurnsTheEncoderOffAndClearsTheModeBit) {
  // The register 8 value is looked at only in the row with an encoder.
  struct Case {
    bool encoder;
    BYTE reg8;
  } cases[] = {{true, 1}, {false, 0}};
  for (const Case &c : cases) {
    Start([&](KvxConfig &config) { config.tvEncoder = c.encoder; });
    ASSERT_EQ(SetMode(640, 480, 8, 60), 0);
    // The bit must be set by the mode first, or its clearing by command 7 would prove nothing.
    ASSERT_EQ(KvxCrtcRegister(0x29) & 0x80, 0x80);
    uint8_t before = KvxCrtcRegister(0x29);
    EXPECT_EQ(Call(7, 0, nullptr), 0);
    // Only bit 7 may go; the other bits of the register, such as the monitor and TV bits, are
    // kept.
    EXPECT_EQ(KvxCrtcRegister(0x29), before & 0x7F);
    if (c.encoder) {
      EXPECT_EQ(KvxTvEncoderRegister(8), c.reg8);
    }
    TearDown();
    SetUp();
  }
}
