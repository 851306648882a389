// The board's I2C bus and its devices, driven by a bit-banging master on CRTC 0x3F and 0x3E.
#include <string.h>

#include "../nt/kernel_fixture.h"

namespace {

// The master: CRTC 0x3F bit 5 is the clock, bit 4 the data output; 0x3E bit 3 the data input.
class Master {
public:
  Master() {
    WRITE_PORT_USHORT((PUSHORT)0x3C4, 0x5706);   // unlock the extended registers
    lines_ = 0x31;
  }
  void Start() { Set(0x10, true); Set(0x20, true); Set(0x10, false); Set(0x20, false); }
  void Stop() { Set(0x20, false); Set(0x10, false); Set(0x20, true); Set(0x10, true); }
  bool Send(BYTE byte) {   // true when acknowledged
    for (int i = 7; i >= 0; i--) {
      Set(0x20, false);
      Set(0x10, (byte >> i) & 1);
      Set(0x20, true);
      Set(0x20, false);
    }
    return Receive() == 0;
  }
  BYTE ReceiveByte(bool last) {
    BYTE byte = 0;
    for (int i = 0; i < 8; i++) {
      byte = (BYTE)(byte << 1 | Receive());
    }
    Set(0x20, false);
    Set(0x10, last);
    Set(0x20, true);
    Set(0x20, false);
    return byte;
  }
  bool Write(BYTE address, BYTE a, BYTE b) {
    Start();
    bool ok = Send(address) & Send(a) & Send(b);
    Stop();
    return ok;
  }
  BYTE ReadOne(BYTE address) {
    Start();
    Send(address);
    BYTE byte = ReceiveByte(true);
    Stop();
    return byte;
  }

private:
  int Receive() {
    Set(0x10, true);
    Set(0x20, true);
    WRITE_PORT_UCHAR((PUCHAR)0x3D4, 0x3E);
    int bit = (READ_PORT_UCHAR((PUCHAR)0x3D5) >> 3) & 1;
    Set(0x20, false);
    return bit;
  }
  void Set(BYTE bit, bool high) {
    lines_ = (BYTE)((high ? lines_ | bit : lines_ & ~bit) | 1);
    WRITE_PORT_USHORT((PUSHORT)0x3D4, (USHORT)(lines_ << 8 | 0x3F));
  }
  BYTE lines_;
};

TEST_F(KernelTest, EdidReadThroughTheExpanderGivesTheMonitorsBlock) {
  Master bus;
  BYTE saved = bus.ReadOne(0xC9);
  EXPECT_EQ(saved, 0x01);
  EXPECT_TRUE(bus.Write(0xC8, (BYTE)((saved & ~0x02) | 0x01), (BYTE)((saved & ~0x02) | 0x01)));
  bus.Start();
  ASSERT_TRUE(bus.Send(0xA0));
  ASSERT_TRUE(bus.Send(0x00));
  bus.Start();
  ASSERT_TRUE(bus.Send(0xA1));
  BYTE edid[128];
  for (int i = 0; i < 128; i++) {
    edid[i] = bus.ReceiveByte(i == 127);
  }
  bus.Stop();
  EXPECT_EQ(memcmp(edid, KvxCurrentConfig()->edid, 128), 0);
  BYTE sum = 0;
  for (BYTE b : edid) {
    sum = (BYTE)(sum + b);
  }
  EXPECT_EQ(sum, 0);
}

TEST_F(KernelTest, TvEncoderRegistersWriteAndReadBackBehindTheExpander) {
  Master bus;
  EXPECT_TRUE(bus.Write(0xC8, 0x02, 0x02));
  EXPECT_TRUE(bus.Write(0xEA, 0x04, 0x45));
  EXPECT_EQ(KvxTvEncoderRegister(4), 0x45);
  struct Case {
    BYTE reg, value;
  } reads[] = {{4, 0x45}, {7, 0x00}, {11, 0x07}};
  for (const Case &c : reads) {
    bus.Start();
    EXPECT_TRUE(bus.Send(0xEA));
    EXPECT_TRUE(bus.Send(c.reg));
    bus.Start();
    EXPECT_TRUE(bus.Send(0xEB));
    EXPECT_EQ(bus.ReceiveByte(true), c.value) << "register " << (int)c.reg;
    bus.Stop();
  }
  // A sense pulse on register 9 latches the connection status into bits 1-3.
  bus.Write(0xEA, 9, 1);
  bus.Write(0xEA, 9, 0);
  EXPECT_EQ(KvxTvEncoderRegister(9) & 0x0E, KvxCurrentConfig()->tvSenseStatus & 0x0E);
  // Stepping from (0, 0) to (3, -1): one pulse with both directions, then two along x.
  for (BYTE direction : {0xFA, 0xFB, 0xFB}) {
    bus.Write(0xEA, 5, 0x0F);
    bus.Write(0xEA, 5, direction);
    bus.Write(0xEA, 5, 0x0F);
  }
  LONG x, y;
  KvxTvPosition(&x, &y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, -1);
}

TEST_F(KernelTest, AbsentDevicesDoNotAcknowledge) {
  KvxConfig config;
  KvxDefaultConfig(&config);
  config.monitorEdid = false;
  config.tvEncoder = false;
  KvxReset(&config);
  Master bus;
  struct Case {
    BYTE expander, address;
  } cases[] = {
      {0x01, 0xA0},   // DDC selected, no monitor
      {0x02, 0xEA},   // encoder selected, no encoder
      {0x01, 0xEA},   // encoder present on the other route only
      {0x01, 0x70},   // nothing at that address
  };
  for (const Case &c : cases) {
    bus.Write(0xC8, c.expander, c.expander);
    bus.Start();
    EXPECT_FALSE(bus.Send(c.address)) << std::hex << (int)c.address;
    bus.Stop();
    // Reads from a silent bus see the released line: all ones.
    EXPECT_EQ(bus.ReadOne((BYTE)(c.address | 1)), 0xFF);
  }
  KvxReset(nullptr);
  bus.Write(0xC8, 0x02, 0x02);
  bus.Start();
  EXPECT_FALSE(bus.Send(0xA0)) << "the DDC memory is routed off while the encoder is selected";
  bus.Stop();
}

}   // namespace
