// The simulated PCI buses as the HAL reports them, BAR probing, and the register seam.
#include <string.h>

#include "../nt/kernel_fixture.h"

// Checks the simulated machine through the HAL, mapping and accessor calls a driver would use: bus
// scans, BAR sizing, registers, memory, timers and buffer transfers. Tests that need other
// hardware fill a KvxConfig and pass it to KvxReset before they touch the bus. Misuse and endless
// polling show up as reports fetched with TakeReports, while a direct register access and an
// unhandled failure end the process and so run as death tests.
TEST_F(KernelTest, PciScanReportsMissingBusesEmptySlotsAndFunctions) {
  KvxConfig config;
  KvxDefaultConfig(&config);
  // Buses 0 to 2 exist, which makes bus 3 the first missing one.
  config.busCount = 3;
  config.bus = 2;
  config.device = 5;
  config.extra[0] = {0, 1, 0x8086, 0x7190};
  config.extraCount = 1;
  KvxReset(&config);
  struct Case {
    ULONG bus, device, function;
    // The length tells the cases apart: 0 for no bus, 2 when only the vendor word 0xFFFF comes
    // back, 4 when both ids do.
    ULONG bytes;
    USHORT vendor, deviceId;
  } cases[] = {
      {3, 0, 0, 0, 0, 0},                                   // no such bus
      {2, 4, 0, 2, 0xFFFF, 0},                              // empty slot
      {2, 5, 0, 4, KVX_VENDOR_KVX, KVX_DEVICE_KVX},         // the chip
      {2, 5, 1, 2, 0xFFFF, 0},                              // the chip has one function
      {0, 1, 0, 4, 0x8086, 0x7190},                         // another board
  };
  for (const Case &c : cases) {
    PCI_SLOT_NUMBER slot;
    // Clearing the whole word keeps the bits outside the two fields at zero.
    slot.u.AsULONG = 0;
    slot.u.bits.DeviceNumber = c.device;
    slot.u.bits.FunctionNumber = c.function;
    USHORT ids[2] = {0, 0};
    ULONG bytes = HalGetBusData(PCIConfiguration, c.bus, slot.u.AsULONG, ids, 4);
    EXPECT_EQ(bytes, c.bytes) << c.bus << ":" << c.device << "." << c.function;
    if (bytes) {
      EXPECT_EQ(ids[0], c.vendor);
    }
    if (bytes == 4) {
      EXPECT_EQ(ids[1], c.deviceId);
    }
  }
  BYTE header[256];
  // Slot 5 is the packed form of device 5, function 0, as the device number sits in the low five
  // bits.
  ASSERT_EQ(HalGetBusData(PCIConfiguration, 2, 5, header, 256), 256u);
  ULONG bar0, bar1;
  memcpy(&bar0, header + 0x10, 4);
  memcpy(&bar1, header + 0x14, 4);
  EXPECT_EQ(bar0, config.registerBase);
  // The low bits of a memory BAR are flags, so they are masked off before the base is compared.
  EXPECT_EQ(bar1 & 0xFF000000, config.frameBufferBase);
  EXPECT_EQ(header[0x3C], config.irqLine);
  EXPECT_EQ(header[0x3D], config.irqPin);
}

TEST_F(KernelTest, BarsReportTheirSizeAndTheFrameBufferKeepsAProbeWord) {
  const KvxConfig *config = KvxCurrentConfig();
  ULONG slot = config->device;
  struct Case {
    ULONG offset;
    ULONG sizeMask;   // what all ones read back as
  } bars[] = {{0x10, 0xFF000000}, {0x14, 0xFF000008}};
  for (const Case &c : bars) {
    ULONG original, ones = 0xFFFFFFFF, probed;
    HalGetBusDataByOffset(PCIConfiguration, 0, slot, &original, c.offset, 4);
    // The address bits that stay 0 after writing all ones give the size: 0xFF000000 means
    // 0x01000000 bytes, or 16 MB. The 8 in the second mask is the prefetchable flag, not part of
    // the size.
    HalSetBusDataByOffset(PCIConfiguration, 0, slot, &ones, c.offset, 4);
    HalGetBusDataByOffset(PCIConfiguration, 0, slot, &probed, c.offset, 4);
    // Restored before any expectation runs, because the mappings further down use the bases these
    // BARs held.
    HalSetBusDataByOffset(PCIConfiguration, 0, slot, &original, c.offset, 4);
    EXPECT_EQ(probed, c.sizeMask) << "BAR at " << c.offset;
    ULONG restored;
    HalGetBusDataByOffset(PCIConfiguration, 0, slot, &restored, c.offset, 4);
    EXPECT_EQ(restored, original);
  }
  // The frame buffer is memory: a probe word reads back. The register range's first word is the
  // chip's fixed identification and does not.
  struct Probe {
    ULONG base;
    bool keeps;
  } probes[] = {{config->frameBufferBase, true}, {config->registerBase, false}};
  for (const Probe &p : probes) {
    PHYSICAL_ADDRESS address;
    address.QuadPart = p.base;
    volatile ULONG *word = (volatile ULONG *)MmMapIoSpace(address, 4, MmNonCached);
    ASSERT_NE(word, nullptr);
    ULONG old = READ_REGISTER_ULONG(word);
    WRITE_REGISTER_ULONG(word, 0xAA55);
    EXPECT_EQ(READ_REGISTER_ULONG(word) == 0xAA55, p.keeps) << std::hex << p.base;
    // For the identification word neither write changes anything, so the comparison after this
    // holds for both probes.
    WRITE_REGISTER_ULONG(word, old);
    EXPECT_EQ(READ_REGISTER_ULONG(word), old);
    MmUnmapIoSpace((PVOID)word, 4);
  }
}

TEST_F(KernelTest, RegisterWindowsFaultOnDirectAccessAndAnswerThroughTheAccessors) {
  PHYSICAL_ADDRESS address;
  address.QuadPart = KvxCurrentConfig()->registerBase + KVX_REG_STRAPS;
  volatile ULONG *straps = (volatile ULONG *)MmMapIoSpace(address, 4, MmNonCached);
  ASSERT_NE(straps, nullptr);
  EXPECT_EQ(READ_REGISTER_ULONG(straps), KvxCurrentConfig()->straps);
  // The dereference runs in the death test's child process, so the mapping in this process remains
  // and still has to be unmapped.
  EXPECT_DEATH((void)*straps, "");
  MmUnmapIoSpace((PVOID)straps, 4);

  // Frame-buffer mappings are memory: two of them alias, and the accessors reach them too.
  address.QuadPart = KvxCurrentConfig()->frameBufferBase + 0x1000;
  ULONG *a = (ULONG *)MmMapIoSpace(address, 64, MmWriteCombined);
  ULONG *b = (ULONG *)MmMapIoSpace(address, 64, MmWriteCombined);
  ASSERT_TRUE(a && b && a != b);
  a[3] = 0x12345678;
  EXPECT_EQ(b[3], 0x12345678u);
  EXPECT_EQ(READ_REGISTER_ULONG(&b[3]), 0x12345678u);
  EXPECT_EQ(MmGetPhysicalAddress(&a[3]).QuadPart, address.QuadPart + 12);
  MmUnmapIoSpace(a, 64);
  MmUnmapIoSpace(b, 64);
}

// A register range maps to one fixed address however often it is mapped; each mapping is still
// unmapped once, and only an unmapping beyond them is a misuse.
TEST_F(KernelTest, RegisterRangeMappedTwiceIsUnmappedTwice) {
  PHYSICAL_ADDRESS address;
  address.QuadPart = KvxCurrentConfig()->registerBase + KVX_REG_FIFO;
  PVOID first = MmMapIoSpace(address, 0x10000, MmNonCached);
  PVOID second = MmMapIoSpace(address, 0x10000, MmNonCached);
  ASSERT_TRUE(first && first == second);
  MmUnmapIoSpace(first, 0x10000);
  MmUnmapIoSpace(second, 0x10000);
  EXPECT_TRUE(TakeReports().empty());
  // One unmapping more than there were mappings. The empty check before it shows that the report
  // comes from this call.
  MmUnmapIoSpace(first, 0x10000);
  EXPECT_TRUE(AnyContains(TakeReports(), "which MmMapIoSpace did not return"));
}

TEST_F(KernelTest, EndlessPollIsReportedInsteadOfHanging) {
  KvxConfig config;
  KvxDefaultConfig(&config);
  config.engineBusyReads = 0xFFFFFFFF;
  config.pollBudget = 1000;
  KvxReset(&config);
  PHYSICAL_ADDRESS address;
  address.QuadPart = config.registerBase + KVX_REG_ENGINE_STATUS_KVX;
  volatile ULONG *status = (volatile ULONG *)MmMapIoSpace(address, 4, MmNonCached);
  // The bound of 1500 lies past the poll budget of 1000, so the report is due within the loop,
  // which ends even if the status never reads 0.
  for (int i = 0; i < 1500 && READ_REGISTER_ULONG(status) != 0; i++) {
  }
  EXPECT_TRUE(AnyContains(TakeReports(), "engine status polled 1000 times"));
  MmUnmapIoSpace((PVOID)status, 4);

  // Bits that the model moves end their polls: display inactive and the timer's half periods.
  KvxReset(nullptr);
  int reads = 0;
  while ((READ_PORT_UCHAR((PUCHAR)0x3DA) & 1) == 0) {
    reads++;
  }
  while ((READ_PORT_UCHAR((PUCHAR)0x3DA) & 1) != 0) {
    reads++;
  }
  EXPECT_LT(reads, 16);
  WRITE_PORT_UCHAR((PUCHAR)0x61, (READ_PORT_UCHAR((PUCHAR)0x61) & ~0x02) | 0x01);
  // Sets timer channel 2 to mode 3, a square wave, with the low byte transferred first; the two
  // writes below load 0x0550, or 1360.
  WRITE_PORT_UCHAR((PUCHAR)0x43, 0xB6);
  WRITE_PORT_UCHAR((PUCHAR)0x42, 0x50);
  WRITE_PORT_UCHAR((PUCHAR)0x42, 0x05);
  int halfPeriods = 0, latches = 0;
  USHORT previous = 0xFFFF;
  while (halfPeriods < 8 && latches < 1000) {
    // Latching freezes the count, so that the low and high bytes read in turn belong to one value.
    WRITE_PORT_UCHAR((PUCHAR)0x43, 0x80);
    latches++;
    USHORT count = READ_PORT_UCHAR((PUCHAR)0x42);
    count |= (USHORT)(READ_PORT_UCHAR((PUCHAR)0x42) << 8);
    // The count falls and reloads at each half period, so a value not below the last one marks a
    // reload; starting from 0xFFFF keeps the first latch from counting as one. A stuck count would
    // reach 8 after 9 latches, which the lower bound of 40 catches.
    if (count >= previous) {
      halfPeriods++;
    }
    previous = count;
  }
  EXPECT_EQ(halfPeriods, 8);
  EXPECT_GT(latches, 40) << "the count falls between half periods";
  EXPECT_LT(latches, 200);
}

TEST_F(KernelTest, BufferAccessorsMoveRunsOfRegistersAndPortsAndReadTheRom) {
  PHYSICAL_ADDRESS rom;
  rom.QuadPart = KVX_PHYS_ROM;
  UCHAR *image = (UCHAR *)MmMapIoSpace(rom, KVX_PHYS_ROM_BYTES, MmNonCached);
  ASSERT_NE(image, nullptr);
  UCHAR head[4];
  READ_REGISTER_BUFFER_UCHAR(image, head, 4);
  EXPECT_EQ(head[0], 0x55);
  EXPECT_EQ(head[1], 0xAA);
  // The third byte of an option ROM gives its length in 512-byte units.
  EXPECT_EQ(head[2], KVX_PHYS_ROM_BYTES / 512);
  MmUnmapIoSpace(image, KVX_PHYS_ROM_BYTES);

  // Register buffers walk consecutive registers; port buffers stay on one port.
  PHYSICAL_ADDRESS scratch;
  scratch.QuadPart = KvxCurrentConfig()->registerBase + 0x1000;
  ULONG *words = (ULONG *)MmMapIoSpace(scratch, 16, MmNonCached);
  ULONG out[4] = {1, 2, 3, 4}, in[4] = {};
  // Cleared after the mapping, so that log index 3 is the fourth write of the buffer call.
  KvxLogClear();
  WRITE_REGISTER_BUFFER_ULONG(words, out, 4);
  ASSERT_EQ(KvxLogCount(), 4u) << "every register write is logged";
  KvxLogEntry fourth;
  ASSERT_TRUE(KvxLogAt(3, &fourth));
  EXPECT_EQ(fourth.kind, KvxLogRegister);
  EXPECT_EQ(fourth.address, (uint64_t)scratch.QuadPart + 12);
  EXPECT_EQ(fourth.value, 4u);
  READ_REGISTER_BUFFER_ULONG(words, in, 4);
  EXPECT_EQ(memcmp(in, out, sizeof(in)), 0);
  EXPECT_EQ(READ_REGISTER_ULONG(words + 2), 3u);
  MmUnmapIoSpace(words, 16);

  UCHAR colours[6] = {10, 20, 30, 40, 50, 60}, back[6] = {};
  // The DAC takes three bytes per entry and then steps to the next, so six bytes from index 7 fill
  // entries 7 and 8, the latter with 40, 50, 60. Reading back starts from its own index, set
  // through 0x3C7.
  WRITE_PORT_UCHAR((PUCHAR)0x3C8, 7);
  WRITE_PORT_BUFFER_UCHAR((PUCHAR)0x3C9, colours, 6);
  WRITE_PORT_UCHAR((PUCHAR)0x3C7, 7);
  READ_PORT_BUFFER_UCHAR((PUCHAR)0x3C9, back, 6);
  EXPECT_EQ(memcmp(back, colours, 6), 0);
  BYTE rgb[3];
  KvxDacEntry(8, rgb);
  EXPECT_EQ(rgb[2], 60);
}

TEST_F(KernelTest, UnhandledProbeFailureIsABugCheck) {
  static BYTE buffer[16];
  // ProbeForRead signals failure by raising an exception, not by a return value, so without a
  // handler it ends in the bug check. The handler is removed in the child process only, and later
  // tests keep theirs.
  EXPECT_DEATH(
      {
        PlatformSetFailureHandler(nullptr);
        ProbeForRead(buffer, sizeof(buffer), 1);
      },
      "bug check 0x0000001E");
}
