// The I2C bus's devices through the miniport's requests: the monitor's EDID, the TV encoder's
// registers, absent devices, and the expander byte every transfer puts back.
#include "miniport_fixture.h"

namespace {

// Exercises the monitor and the TV encoder on the simulated I2C bus through device-control
// requests, with either device present or absent. Each row sets up a chip configuration, boots
// with it, notes the expander byte, sends its requests and checks that the byte is back. Absence
// shows differently for the two devices: the EDID read fails, while encoder requests succeed and a
// read returns 0xFF.
struct Devices {
  bool monitor, encoder;
};

TEST_F(MiniportTest, EdidReadGivesTheMonitorsBlockOrReportsItsAbsence) {
  const struct {
    Devices devices;
    DWORD status;
  } cases[] = {
      {{true, true}, 0},
      {{true, false}, 0},
      {{false, true}, ERROR_INVALID_FUNCTION},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "monitor " << c.devices.monitor << " encoder " << c.devices.encoder);
    KvxConfig config;
    KvxDefaultConfig(&config);
    config.monitorEdid = c.devices.monitor;
    config.tvEncoder = c.devices.encoder;
    for (int i = 8; i < 127; i++) {
      // Multiplying by the odd number 7 keeps the values distinct modulo 256: index 8 gives 59 and
      // index 126 gives 117. Bytes 0 to 7 and 127, where an EDID keeps its header and checksum,
      // stay as the default configuration has them.
      config.edid[i] = (BYTE)(i * 7 + 3);   // every byte its own value, so a shifted or lost one shows
    }
    ASSERT_EQ(BootWith(config), STATUS_SUCCESS);
    ASSERT_TRUE(Open());
    BYTE before = KvxI2cExpanderByte();
    BYTE edid[130];
    // The buffer is two bytes longer than the block and prefilled, so a transfer that runs on
    // would overwrite the 0xCC at index 128.
    memset(edid, 0xCC, sizeof(edid));
    ULONG returned = 0;
    EXPECT_EQ(Send(IOCTL_KORA_READ_EDID, nullptr, 0, edid, sizeof(edid), &returned), c.status);
    if (c.status == 0) {
      EXPECT_EQ(returned, 128u);
      EXPECT_EQ(memcmp(edid, config.edid, 128), 0);
      EXPECT_EQ(edid[128], 0xCC) << "nothing past the block";
    }
    EXPECT_EQ(KvxI2cExpanderByte(), before) << "the expander holds its byte again";
    EXPECT_EQ(KvxCrtcRegister(0x3F) & 0x30, 0x30) << "both lines released: the bus ends on a stop";
    Unboot();
  }
}

TEST_F(MiniportTest, TvEncoderRegistersAreWrittenAndReadBack) {
  const struct {
    bool encoder;
    BYTE reg, value, readBack;
  } cases[] = {
      {true, 0x20, 0x5A, 0x5A},
      {true, 0x00, 0x81, 0x81},
      {true, 0xFF, 0x01, 0x01},
      {false, 0x20, 0x5A, 0xFF},   // nobody drives the line: the read sees it released
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "encoder " << c.encoder << " register " << (int)c.reg);
    KvxConfig config;
    KvxDefaultConfig(&config);
    config.tvEncoder = c.encoder;
    ASSERT_EQ(BootWith(config), STATUS_SUCCESS);
    ASSERT_TRUE(Open());
    BYTE before = KvxI2cExpanderByte();
    BYTE request[2] = {c.reg, c.value};
    ULONG returned = 0xDEAD;
    EXPECT_EQ(Send(IOCTL_KORA_TV_REG_WRITE, request, 2, nullptr, 0, &returned), 0u) << "acknowledges are not asked";
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(KvxI2cExpanderByte(), before);
    if (c.encoder) {
      EXPECT_EQ(KvxTvEncoderRegister(c.reg), c.value);
    }
    // One buffer serves as input and output: the register number goes in as byte 0 and the value
    // read replaces it, 0x20 becoming 0x5A in the first row.
    BYTE buffer[2] = {c.reg, 0};
    EXPECT_EQ(Send(IOCTL_KORA_TV_REG_READ, buffer, 1, buffer, 1, &returned), 0u);
    EXPECT_EQ(returned, 1u);
    EXPECT_EQ(buffer[0], c.readBack);
    EXPECT_EQ(KvxI2cExpanderByte(), before) << "the read puts back the byte that selected the DDC";
    Unboot();
  }
}

}   // namespace
