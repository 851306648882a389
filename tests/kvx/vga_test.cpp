// The VGA core's state machines against tables of port sequences, run through the I/O ports and
// again through the chip's memory-mapped aliases of the same ports.
#include <string.h>

#include "../nt/kernel_fixture.h"

namespace {

enum OpKind { W8, R8, W32, R32 };
struct Op {
  OpKind kind;
  USHORT port;
  ULONG value;   // written, or expected
};
struct Sequence {
  const char *name;
  std::vector<Op> ops;
};

// Each VGA port has one alias the drivers use: sequencer, graphics and miscellaneous output in the
// first window, attribute, CRTC and status in the second, the DAC in the third.
ULONG alias_of(USHORT port) {
  if (port == 0x3C0 || port == 0x3C1 || (port >= 0x3D0 && port <= 0x3DA) || (port >= 0x3B4 && port <= 0x3BA)) {
    return KVX_ALIAS_CRTC + port;
  }
  if (port >= 0x3C6 && port <= 0x3C9) {
    return KVX_ALIAS_DAC + port;
  }
  return KVX_ALIAS_SEQUENCER + port;
}

class VgaTest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    KvxConfig config;
    KvxDefaultConfig(&config);
    config.crtc28 = 0x80;
    KvxReset(&config);
    PHYSICAL_ADDRESS base;
    base.QuadPart = config.registerBase;
    registers_ = (BYTE *)MmMapIoSpace(base, 0x700000, MmNonCached);
    ASSERT_NE(registers_, nullptr);
  }
  void TearDown() override {
    MmUnmapIoSpace(registers_, 0x700000);
    KernelTest::TearDown();
  }

  ULONG Run(const Op &op, bool alias) {
    if (alias) {
      BYTE *at = registers_ + alias_of(op.port);
      switch (op.kind) {
      case W8: WRITE_REGISTER_UCHAR(at, (UCHAR)op.value); return 0;
      case R8: return READ_REGISTER_UCHAR(at);
      case W32: WRITE_REGISTER_ULONG((volatile ULONG *)at, op.value); return 0;
      case R32: return READ_REGISTER_ULONG((volatile ULONG *)at);
      }
    }
    switch (op.kind) {
    case W8: WRITE_PORT_UCHAR((PUCHAR)(ULONG_PTR)op.port, (UCHAR)op.value); return 0;
    case R8: return READ_PORT_UCHAR((PUCHAR)(ULONG_PTR)op.port);
    case W32: WRITE_PORT_ULONG((PULONG)(ULONG_PTR)op.port, op.value); return 0;
    case R32: return READ_PORT_ULONG((PULONG)(ULONG_PTR)op.port);
    }
    return 0;
  }

  // Runs the sequence on a fresh board of the current configuration; reads compare with the table.
  void Check(const Sequence &sequence, bool alias) {
    KvxReset(KvxCurrentConfig());
    for (size_t i = 0; i < sequence.ops.size(); i++) {
      const Op &op = sequence.ops[i];
      ULONG got = Run(op, alias);
      if ((op.kind == R8 && op.port != 0x3DA) || op.kind == R32) {
        EXPECT_EQ(got, op.value) << sequence.name << (alias ? " (alias)" : " (port)") << ", step " << i;
      }
    }
  }

  BYTE *registers_ = nullptr;
};

const Sequence kSequences[] = {
    {"attribute flip-flop",
     {{R8, 0x3DA, 0}, {W8, 0x3C0, 0x10}, {W8, 0x3C0, 0x41}, {R8, 0x3C0, 0x10}, {R8, 0x3C1, 0x41},
      {W8, 0x3C0, 0x31}, {W8, 0x3C0, 0x07}, {R8, 0x3C0, 0x31}, {R8, 0x3C1, 0x07},
      // A read of input status 1 resets the flip-flop half-way: the next write is an index again.
      {W8, 0x3C0, 0x12}, {R8, 0x3DA, 0}, {W8, 0x3C0, 0x13}, {W8, 0x3C0, 0x5A}, {R8, 0x3C1, 0x5A}, {W8, 0x3C0, 0x12},
      {W8, 0x3C0, 0x00}, {R8, 0x3C1, 0x00}}},
    {"extended registers behind the sequencer lock",
     {{W8, 0x3C4, 0x06}, {R8, 0x3C5, 0x00}, {W8, 0x3D4, 0x28}, {R8, 0x3D5, 0x00}, {W8, 0x3C4, 0x06}, {W8, 0x3C5, 0x57},
      {R8, 0x3C5, 0x01}, {W8, 0x3D4, 0x28}, {R8, 0x3D5, 0x80}, {W8, 0x3D4, 0x30}, {W8, 0x3D5, 0x39}, {R8, 0x3D5, 0x39},
      {W8, 0x3C5, 0x99}, {R8, 0x3C5, 0x00}, {R8, 0x3D5, 0x00}, {W8, 0x3D5, 0x11}, {W8, 0x3C5, 0x57}, {R8, 0x3D5, 0x39}}},
    {"CRTC write protection",
     {{W8, 0x3D4, 0x11}, {W8, 0x3D5, 0x80}, {W8, 0x3D4, 0x01}, {W8, 0x3D5, 0x4F}, {R8, 0x3D5, 0x00}, {W8, 0x3D4, 0x07},
      {W8, 0x3D5, 0xFF}, {R8, 0x3D5, 0x10}, {W8, 0x3D4, 0x13}, {W8, 0x3D5, 0x50}, {R8, 0x3D5, 0x50}, {W8, 0x3D4, 0x11},
      {W8, 0x3D5, 0x00}, {W8, 0x3D4, 0x01}, {W8, 0x3D5, 0x4F}, {R8, 0x3D5, 0x4F}}},
    {"monochrome addressing moves the CRTC",
     {{W8, 0x3C2, 0x66}, {R8, 0x3CC, 0x66}, {W8, 0x3D4, 0x13}, {R8, 0x3D4, 0xFF}, {W8, 0x3B4, 0x13}, {W8, 0x3B5, 0x28},
      {R8, 0x3B5, 0x28}, {W8, 0x3C2, 0x67}, {W8, 0x3D4, 0x13}, {R8, 0x3D5, 0x28}, {R8, 0x3B5, 0xFF}}},
    {"DAC index state and palette",
     {{R8, 0x3C6, 0xFF}, {W8, 0x3C8, 0x05}, {W8, 0x3C9, 1}, {W8, 0x3C9, 2}, {W8, 0x3C9, 3}, {W8, 0x3C9, 4},
      {W8, 0x3C9, 5}, {W8, 0x3C9, 6}, {R8, 0x3C8, 0x07}, {R8, 0x3C7, 0x00}, {W8, 0x3C7, 0x05}, {R8, 0x3C7, 0x03},
      {R8, 0x3C9, 1}, {R8, 0x3C9, 2}, {R8, 0x3C9, 3}, {R8, 0x3C9, 4}, {R8, 0x3C9, 5}, {R8, 0x3C9, 6},
      // A new write index starts a new triple.
      {W8, 0x3C8, 0x05}, {W8, 0x3C9, 9}, {W8, 0x3C8, 0x06}, {W8, 0x3C9, 8}, {W8, 0x3C7, 0x05}, {R8, 0x3C9, 9},
      {R8, 0x3C9, 2}, {R8, 0x3C9, 3}, {R8, 0x3C9, 8}}},
    {"DAC comparator follows the green of entry 0",
     {{W8, 0x3C8, 0}, {W8, 0x3C9, 0}, {W8, 0x3C9, 10}, {W8, 0x3C9, 0}, {R8, 0x3C2, 0x10}, {W8, 0x3C8, 0},
      {W8, 0x3C9, 0}, {W8, 0x3C9, 24}, {W8, 0x3C9, 0}, {R8, 0x3C2, 0x00}}},
    {"32-bit register window behind CRTC 0x38",
     {{W8, 0x3C4, 0x06}, {W8, 0x3C5, 0x57}, {W8, 0x3D4, 0x38}, {W8, 0x3D5, 0x03}, {W32, 0x3D0, KVX_REG_VIDEO_PLL},
      {W8, 0x3D5, 0x05}, {R32, 0x3D0, 0x0003C20D}, {W32, 0x3D0, 0x00012345}, {R32, 0x3D0, 0x00012345},
      {W8, 0x3D5, 0x03}, {W32, 0x3D0, KVX_REG_STRAPS}, {W8, 0x3D5, 0x05}, {R32, 0x3D0, 0x2}}},
};

TEST_F(VgaTest, PortSequencesThroughPortsAndAliases) {
  for (bool alias : {false, true}) {
    for (const Sequence &sequence : kSequences) {
      Check(sequence, alias);
    }
  }
  // The last sequence's window write reached the register itself.
  ULONG pll = 0;
  ASSERT_TRUE(KvxPhysRead(KvxCurrentConfig()->registerBase + KVX_REG_VIDEO_PLL, 4, &pll));
  EXPECT_EQ(pll, 0x00012345u);
}

// The KVZ keeps its extensions behind CRTC 0x1F: locked at power-on, opened by 0x57, readable
// only after 0x75, locked by anything else; sequencer 6 is an ordinary register there.
TEST_F(VgaTest, TheKvzLockIsCrtc1F) {
  const Sequence lock = {
      "KVZ lock",
      {{W8, 0x3D4, 0x1F}, {R8, 0x3D5, 0x00}, {W8, 0x3D4, 0x28}, {R8, 0x3D5, 0x00},
       {W8, 0x3C4, 0x06}, {W8, 0x3C5, 0x57}, {R8, 0x3C5, 0x57}, {R8, 0x3D5, 0x00},
       {W8, 0x3D4, 0x1F}, {W8, 0x3D5, 0x57}, {R8, 0x3D5, 0x03},
       {W8, 0x3D4, 0x28}, {R8, 0x3D5, 0x80}, {W8, 0x3D4, 0x30}, {W8, 0x3D5, 0x39}, {R8, 0x3D5, 0x39},
       {W8, 0x3D4, 0x1F}, {W8, 0x3D5, 0x75}, {R8, 0x3D5, 0x01},
       {W8, 0x3D4, 0x30}, {R8, 0x3D5, 0x39}, {W8, 0x3D5, 0x11}, {R8, 0x3D5, 0x39},
       {W8, 0x3D4, 0x1F}, {W8, 0x3D5, 0x99}, {R8, 0x3D5, 0x00}, {W8, 0x3D4, 0x30}, {R8, 0x3D5, 0x00},
       {W8, 0x3D4, 0x1F}, {W8, 0x3D5, 0x57}, {W8, 0x3D4, 0x30}, {R8, 0x3D5, 0x39}}};
  KvxConfig config = *KvxCurrentConfig();
  config.chip = KvxChipKVZ;
  KvxReset(&config);
  for (bool alias : {false, true}) {
    Check(lock, alias);
  }
}

// The KVZ's RAMDAC words that a mode set reads back come up nonzero; the KVX's read 0.
TEST_F(VgaTest, KvzRamdacWordsAtPowerOn) {
  struct Case {
    ULONG offset, kvx, kvz;
  } cases[] = {{0x68050C, 0, 0x00010100}, {0x680600, 0, 0x00020010}, {0x68070C, 0, 0x1C}, {0x680710, 0, 0x30}};
  KvxConfig config = *KvxCurrentConfig();
  for (KvxChipType chip : {KvxChipKVX, KvxChipKVZ}) {
    config.chip = chip;
    KvxReset(&config);
    for (const Case &c : cases) {
      ULONG value = 0xEEEEEEEE;
      ASSERT_TRUE(KvxPhysRead(config.registerBase + c.offset, 4, &value));
      EXPECT_EQ(value, chip == KvxChipKVZ ? c.kvz : c.kvx) << std::hex << c.offset;
    }
  }
}

TEST_F(VgaTest, InputStatusOneTogglesDisplayInactiveAndRetrace) {
  int inactive = 0, retrace = 0;
  for (int i = 0; i < 16; i++) {
    BYTE status = READ_PORT_UCHAR((PUCHAR)0x3DA);
    inactive += status & 1;
    retrace += (status >> 3) & 1;
    if (status & 8) {
      EXPECT_TRUE(status & 1) << "retrace is inside the inactive period";
    }
  }
  EXPECT_GT(inactive, 0);
  EXPECT_LT(inactive, 16);
  EXPECT_GT(retrace, 0);
  EXPECT_LT(retrace, inactive);
}

void gc(BYTE index, BYTE value) { WRITE_PORT_USHORT((PUSHORT)0x3CE, (USHORT)(value << 8 | index)); }
void sr(BYTE index, BYTE value) { WRITE_PORT_USHORT((PUSHORT)0x3C4, (USHORT)(value << 8 | index)); }

TEST_F(VgaTest, PlanarWindowWritesPlanesThroughMapMaskLatchesAndModes) {
  PHYSICAL_ADDRESS base;
  base.QuadPart = KVX_PHYS_VGA_WINDOW;
  BYTE *window = (BYTE *)MmMapIoSpace(base, 0x10000, MmNonCached);
  ASSERT_NE(window, nullptr);
  BYTE *planes = KvxVideoMemory(nullptr);   // byte o of plane p at 4 * o + p

  sr(2, 0x05);   // planes 0 and 2
  WRITE_REGISTER_UCHAR(window + 0, 0xAB);
  EXPECT_EQ(planes[0], 0xAB);
  EXPECT_EQ(planes[1], 0x00);
  EXPECT_EQ(planes[2], 0xAB);
  EXPECT_EQ(planes[3], 0x00);
  gc(4, 2);
  EXPECT_EQ(READ_REGISTER_UCHAR(window + 0), 0xAB);
  gc(4, 1);
  EXPECT_EQ(READ_REGISTER_UCHAR(window + 0), 0x00);

  // Write mode 1 copies the latches loaded by the last read.
  sr(2, 0x0F);
  gc(5, 0x01);
  READ_REGISTER_UCHAR(window + 0);
  WRITE_REGISTER_UCHAR(window + 1, 0x00);
  EXPECT_EQ(memcmp(planes + 4, planes, 4), 0);

  // Bit mask: unmasked bits come from the latches.
  gc(5, 0x00);
  gc(8, 0x0F);
  READ_REGISTER_UCHAR(window + 0);
  WRITE_REGISTER_UCHAR(window + 2, 0xFF);
  EXPECT_EQ(planes[8], 0xAF);
  EXPECT_EQ(planes[9], 0x0F);

  // Set/reset replaces the data of the enabled planes; XOR with the latches.
  gc(8, 0xFF);
  gc(0, 0x03);
  gc(1, 0x0F);
  WRITE_REGISTER_UCHAR(window + 3, 0x00);
  EXPECT_EQ(planes[12], 0xFF);
  EXPECT_EQ(planes[13], 0xFF);
  EXPECT_EQ(planes[14], 0x00);
  gc(1, 0x00);
  gc(3, 0x18);
  READ_REGISTER_UCHAR(window + 0);   // latches AB 00 AB 00
  WRITE_REGISTER_UCHAR(window + 4, 0xFF);
  EXPECT_EQ(planes[16], 0x54);
  EXPECT_EQ(planes[17], 0xFF);
  gc(3, 0x00);

  // Read mode 1: colour compare over the planes that count.
  gc(5, 0x08);
  gc(2, 0x05);
  gc(7, 0x0F);
  EXPECT_EQ(READ_REGISTER_UCHAR(window + 0), 0xAB);   // planes 0, 2 hold AB, planes 1, 3 hold 0
  gc(7, 0x00);
  EXPECT_EQ(READ_REGISTER_UCHAR(window + 0), 0xFF);   // nothing counts: every pixel matches
  MmUnmapIoSpace(window, 0x10000);
}

}   // namespace
