// Adapter detection: memory straps, registry settings, failures and the start-up TV state.
#include "miniport_fixture.h"

namespace {

// Loads the driver on a simulated chip and compares what adapter detection leaves in the device
// extension, the registry and the request answers. Straps, registry settings and mapping failures
// are put in place before the load, because detection runs during it. Tests that loop over rows
// unload the driver where it loaded, then reset the video port and clear the registry, so one
// row's values cannot satisfy the next. The short-record test instead calls the find-adapter entry
// point directly, with no driver loaded.
TEST_F(MiniportTest, StrapsGiveMemorySizeBusWidthAndHardwareValues) {
  // The same strap value gives different sizes on the two chips: straps 0 is 8 MB on the KVX but 2
  // MB on the KVZ.
  struct Case {
    KvxChipType chip;
    ULONG straps;
    ULONG memoryMB, busWidth, chipType;
  } cases[] = {
      {KvxChipKVX, 0, 8, 64, 24},  {KvxChipKVX, 1, 2, 64, 24},  {KvxChipKVX, 2, 4, 64, 24},
      {KvxChipKVX, 6, 4, 128, 24}, {KvxChipKVZ, 0, 2, 64, 32},  {KvxChipKVZ, 1, 4, 64, 32},
      {KvxChipKVZ, 2, 8, 64, 32},  {KvxChipKVZ, 7, 16, 128, 32},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << c.chip << " straps " << c.straps);
    ASSERT_EQ(Boot(c.chip, c.straps), STATUS_SUCCESS);
    ASSERT_TRUE(Open());
    MiniportDeviceExtension *ext = Extension();
    EXPECT_EQ(ext->mode.memoryMB, c.memoryMB);
    EXPECT_EQ(ext->mode.busWidth, c.busWidth);
    ULONG size = c.memoryMB << 20;
    // The registry value is the raw ULONG, so the string is built with an explicit length. 8 MB is
    // 0x00800000, stored as 00 00 80 00, and a string built up to the first zero byte would be
    // empty.
    EXPECT_EQ(Value("HardwareInformation.MemorySize"), std::string((const char *)&size, 4));
    EXPECT_EQ(Value("HardwareInformation.ChipType"), Wide(u"KORA128"));
    EXPECT_EQ(Value("HardwareInformation.AdapterString"), Wide(u"Orbilux 64QZ"));
    EXPECT_EQ(Value("HardwareInformation.DacType"), Wide(u"Integrated RAMDAC"));
    ChipInfo info;
    ULONG returned;
    ASSERT_EQ(Send(0x232000, nullptr, 0, &info, sizeof(info), &returned), 0u);
    EXPECT_EQ(returned, 12u);
    EXPECT_EQ(info.chipType, c.chipType);
    EXPECT_EQ(info.chipFlag, 1u);
    // The last 64 KB are held back from the reported size: an 8 MB board answers 0x7F0000.
    EXPECT_EQ(info.usableMemory, size - 0x10000);
    NtCloseFile(display_);
    display_ = nullptr;
    NtUnloadDriver(driver_);
    driver_ = nullptr;
    VpReset();
    RegistryStoreClear();
  }
}

TEST_F(MiniportTest, RegistrySettingsAndTheContiguousBlock) {
  struct Case {
    ULONG straps;
    bool disableVBlank;
    int texMem, dmaBuf, dmaPush;   // -1: absent
    SIZE_T contiguous;
    ULONG wantTexMem, wantDmaBuf, wantDmaPush;
  } cases[] = {
      {2, false, -1, -1, -1, 32u << 20, 0, 0, 0},
      {2, true, -1, 1, 3, 32u << 20, 0, 1, 3},
      {2, true, 0, 1, -1, 32u << 20, 0, 1, 0},
      {2, false, 5, 1, -1, 32u << 20, 5, 0, 0},     // TexMem set: DMABuf is not read
      {2, false, -1, 1, -1, 8u << 20, 0, 0, 0},     // no 14 MB of contiguous memory
      {0, false, -1, 1, -1, 32u << 20, 0, 0, 0},    // 8 MB board
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // The value stored is 0, yet the extension must hold 1: the presence of DisableVBlank counts,
    // not its data.
    if (c.disableVBlank) {
      RegistryStoreSetDword(MINIPORT_KEY, "DisableVBlank", 0);
    }
    // A row's -1 leaves the value absent, which differs from storing 0. The third row stores
    // TexMem as 0 and DMABuf is still honoured, while TexMem 5 suppresses it.
    if (c.texMem >= 0) RegistryStoreSetDword(MINIPORT_KEY, "TexMem", (DWORD)c.texMem);
    if (c.dmaBuf >= 0) RegistryStoreSetDword(MINIPORT_KEY, "DMABuf", (DWORD)c.dmaBuf);
    if (c.dmaPush >= 0) RegistryStoreSetDword(MINIPORT_KEY, "DMAPush", (DWORD)c.dmaPush);
    NtSetContiguousMemoryAvailable(c.contiguous);
    ASSERT_EQ(Boot(KvxChipKVX, c.straps), STATUS_SUCCESS);
    MiniportDeviceExtension *ext = Extension();
    EXPECT_EQ(ext->disableVBlank, c.disableVBlank ? 1u : 0u);
    EXPECT_EQ(ext->texMem, c.wantTexMem);
    EXPECT_EQ(ext->dmaBuf, c.wantDmaBuf);
    EXPECT_EQ(ext->dmaPush, c.wantDmaPush);
    EXPECT_EQ(ext->if09, 1u);
    // No pool block may remain after the load, in the rows that accept DMABuf as well as in those
    // that turn it down.
    EXPECT_EQ(NtPoolBlockCount(), 0u);
    NtSetContiguousMemoryAvailable(32u << 20);
    NtUnloadDriver(driver_);
    driver_ = nullptr;
    VpReset();
    RegistryStoreClear();
  }
}

TEST_F(MiniportTest, FailedDetectionWritesNoFinalValues) {
  struct Case {
    const char *what;
    bool noChip;
    ULONG straps;
    ULONG failMapping;   // nth device-base call fails
    const char16_t *chipType;   // the value detection left behind (null: none)
  } cases[] = {
      {"no chip", true, 2, 0, nullptr},
      {"first window", false, 2, 1, u"KVX"},
      {"a later window", false, 2, 9, u"KVX"},
      {"the VGA memory", false, 2, 20, u"KVX"},
      {"the DAC ports", false, 2, 21, u"KVX"},
      {"KVX straps 3", false, 3, 0, u"KVX"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KvxConfig config;
    KvxDefaultConfig(&config);
    config.straps = c.straps;
    if (c.noChip) {
      config.chip = KvxChipKVZ;
      config.bus = 7;   // on a bus that does not exist
    }
    KvxReset(&config);
    // The count is set after the chip reset and before the load; 0 goes with the rows that fail
    // for another reason.
    VpFailDeviceBaseCall(c.failMapping);
    NtDebugOutputClear();
    EXPECT_NE(NtLoadDriver("Vantixm.sys", "Vantixm", &driver_), STATUS_SUCCESS);
    EXPECT_EQ(driver_, nullptr);
    EXPECT_EQ(Value("HardwareInformation.MemorySize"), "");
    // A found chip has its plain name stored early, and a successful load ends with KORA128 in the
    // same value. A leftover KVX therefore shows that detection stopped in between, and the empty
    // MemorySize that the final values were not written.
    EXPECT_EQ(Value("HardwareInformation.ChipType"), c.chipType ? Wide(c.chipType) : "");
    if (c.straps == 3) {
      EXPECT_NE(std::string(NtDebugOutput()).find("straps"), std::string::npos);
    }
    VpReset();
    RegistryStoreClear();
  }
}

TEST_F(MiniportTest, AShortConfigurationRecordIsRefused) {
  VIDEO_PORT_CONFIG_INFO config = {};
  config.Length = sizeof(config) - 4;
  UCHAR again = TRUE;
  // Static storage starts zeroed, so a chipType of 0 afterwards means the call returned before
  // recording a chip.
  static MiniportDeviceExtension ext;
  EXPECT_EQ(HwFindAdapter(&ext, nullptr, nullptr, &config, &again), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ext.chipType, 0u) << "nothing detected";
  EXPECT_EQ(again, TRUE);
}

TEST_F(MiniportTest, StartingOnTvKeepsOnly640By480) {
  ASSERT_EQ(Boot(KvxChipKVX, 2, 0x80), STATUS_SUCCESS);
  ASSERT_TRUE(Open());
  TvState tv;
  ULONG returned;
  ASSERT_EQ(Send(0x232024, nullptr, 0, &tv, sizeof(tv), &returned), 0u);
  EXPECT_EQ(tv.tvMode, 2u);
  EXPECT_EQ(tv.tvWidth, 620u);
  EXPECT_EQ(tv.tvHeight, 420u);
  EXPECT_EQ(tv.xScale, 0x108421u);
  EXPECT_EQ(tv.yScale, 0x124924u);
  VIDEO_NUM_MODES num;
  ASSERT_EQ(Send(0x230404, nullptr, 0, &num, sizeof(num), &returned), 0u);
  std::vector<VIDEO_MODE_INFORMATION> modes(num.NumModes);
  // The output must hold the whole list at 80 bytes a mode, here 21 * 80 = 1680 bytes, so the
  // count is asked for first.
  ASSERT_EQ(Send(0x230400, nullptr, 0, modes.data(), num.NumModes * 80, &returned), 0u);
  EXPECT_EQ(num.NumModes, 21u) << "640 x 480 at three depths and seven refresh slots";
  for (const VIDEO_MODE_INFORMATION &m : modes) {
    EXPECT_EQ(m.VisScreenWidth, 640u);
    EXPECT_EQ(m.VisScreenHeight, 480u);
  }
  EXPECT_EQ(KvxCrtcRegister(0x28) & 0x80, 0x80);
}

}   // namespace
