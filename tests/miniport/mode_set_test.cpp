// Mode sets by index and by resolution on the simulated KVX (and one mode on a KVZ): the registers
// the set leaves in the chip (replayed from the write log) against the values the mode, timing and
// extension tables give, the refusals, and the announcements the resource-manager core sees.
#include <algorithm>

#include "bios.h"
#include "miniport_fixture.h"
#include "mode_request.h"
#include "register_log.h"
#include "rm_requests.h"
#include "rmcore/rmcore.h"

namespace {

struct Reg {
  int index, value;
};

struct SnapshotCase {
  const char *name;
  ULONG straps;
  BYTE crtc28;
  ULONG dmtOverride;
  ULONG width, height, bpp, refresh;
  ULONG pll;                  // pixel PLL word: P << 16 | N << 8 | M
  int misc;
  std::vector<Reg> crtc;
  ULONG dacGeneral;
  ULONG reportedRefresh;
};

class ModeSetTest : public MiniportTest {
protected:
  void TearDown() override {
    if (display_) {
      NtCloseFile(display_);
      display_ = nullptr;
    }
    if (driver_) {
      NtUnloadDriver(driver_);
      driver_ = nullptr;
    }
    if (shim_) {
      NtUnloadDriver(shim_);
    }
    if (core_) {
      NtUnloadDriver(core_);
    }
    MiniportTest::TearDown();
  }

  // The index of the listed mode with this size, depth and refresh; MODE_COUNT when not listed.
  ULONG IndexOf(ULONG width, ULONG height, ULONG bpp, ULONG refresh) {
    VIDEO_NUM_MODES num;
    ULONG returned;
    EXPECT_EQ(Send(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &num, sizeof(num), &returned), 0u);
    std::vector<VIDEO_MODE_INFORMATION> modes(num.NumModes);
    EXPECT_EQ(Send(IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, modes.data(), num.NumModes * 80, &returned), 0u);
    for (const VIDEO_MODE_INFORMATION &m : modes) {
      if (m.VisScreenWidth == width && m.VisScreenHeight == height && m.BitsPerPlane == bpp && m.Frequency == refresh) {
        return m.ModeIndex;
      }
    }
    return MODE_COUNT;
  }

  DWORD SetIndex(ULONG index, UCHAR *arbitration = nullptr) {
    UCHAR out = 0xEE;
    ULONG returned;
    DWORD status = Send(IOCTL_VIDEO_SET_CURRENT_MODE, &index, 4, &out, 1, &returned);
    if (arbitration) {
      *arbitration = out;
    }
    return status;
  }

  VIDEO_MODE_INFORMATION Current(DWORD *status) {
    VIDEO_MODE_INFORMATION info = {};
    ULONG returned;
    *status = Send(IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, &info, sizeof(info), &returned);
    return info;
  }

  ULONG Register(ULONG offset) {
    ULONG value = 0;
    KvxPhysRead((uint64_t)KvxCurrentConfig()->registerBase + offset, 4, &value);
    return value;
  }

  // The value of the first 32-bit write to a register since log entry `from`.
  ULONG FirstWrite(size_t from, ULONG offset) {
    uint64_t address = (uint64_t)KvxCurrentConfig()->registerBase + offset;
    for (size_t i = from; i < KvxLogCount(); i++) {
      KvxLogEntry e;
      if (!KvxLogAt(i, &e)) {
        continue;   // no longer kept
      }
      if (e.kind == KvxLogRegister && e.address == address && e.size == 4) {
        return e.value;
      }
    }
    return 0xDEADBEEF;
  }

  // The miniport with the shim and the core stand-in, its link open and announcements asked for.
  void BootAnnouncing(const RmCoreConfig &config) {
    RmCoreReset(&config);
    ASSERT_EQ(NtLoadDriver("kvrmcore.sys", "kvarch", &core_), STATUS_SUCCESS);
    ASSERT_EQ(NtLoadDriver("Vnxgfx.sys", "Vnxgfx", &shim_), STATUS_SUCCESS);
    ASSERT_EQ(Boot(), STATUS_SUCCESS);
    ASSERT_TRUE(Open());
    ULONG returned;
    ASSERT_EQ(Send(IOCTL_KORA_RM_OPEN, nullptr, 0, nullptr, 0, &returned), 0u);
    ASSERT_EQ(Send(IOCTL_KORA_SET_FLAG, nullptr, 0, nullptr, 0, &returned), 0u);
  }

  std::vector<ULONG> NoticesSeen() {
    std::vector<ULONG> codes;
    for (ULONG i = 0; i < RmCoreCallCount(); i++) {
      RmCoreCall call = RmCoreCallAt(i);
      if (call.entry == RmCoreRequest && (call.code == RM_PRE_MODE_SET || call.code == RM_POST_MODE_SET)) {
        codes.push_back(call.code);
      }
    }
    return codes;
  }

  PDRIVER_OBJECT shim_ = nullptr, core_ = nullptr;
};

TEST_F(ModeSetTest, RegistersOfEachModeFollowTheTables) {
  const SnapshotCase cases[] = {
      {"640x480x8 at 60: the emulation's own timing", 2, 0, 0, 640, 480, 8, 60, 0x3C50E, 0xEB,
       {{0x00, 0x5F}, {0x06, 0x0B}, {0x07, 0x3E}, {0x09, 0x40}, {0x13, 0x50}, {0x19, 0x00}, {0x25, 0x00}, {0x28, 0x01}},
       0x100010, 60},
      {"640x400x8 at 70: the emulation's own timing row", 2, 0, 0, 640, 400, 8, 70, 0x3C50E, 0x63,
       {{0x00, 0x5F}, {0x06, 0xBF}, {0x07, 0x1F}, {0x09, 0x40}, {0x10, 0x9C}, {0x11, 0x0E}, {0x12, 0x8F}, {0x16, 0xC0}},
       0x100010, 70},
      {"640x400x8 at 72: refresh row 51 through the CRTC information block", 2, 0, 0, 640, 400, 8, 72, 0x3940B, 0x63,
       {{0x00, 0x5F}, {0x02, 0x4F}, {0x03, 0x83}, {0x04, 0x53}, {0x05, 0x9B}, {0x06, 0xA0}, {0x07, 0x1F}, {0x09, 0x40},
        {0x10, 0x91}, {0x11, 0x04}, {0x15, 0x8F}, {0x16, 0xA1}, {0x25, 0x10}, {0x39, 0xFF}},
       0x100010, 72},
      {"800x600x16 at 85 with DMTOVERRIDE: row 39's override record", 2, 0, 1, 800, 600, 16, 85, 0x2DC0E, 0x2B,
       {{0x00, 0x7E}, {0x02, 0x63}, {0x03, 0x82}, {0x04, 0x69}, {0x05, 0x11}, {0x06, 0x75}, {0x07, 0xF0}, {0x10, 0x58},
        {0x11, 0xAB}, {0x15, 0x57}, {0x16, 0x76}, {0x13, 0xC8}},
       0x100000, 85},
      {"1024x768x32 at 60: timing row 11 of the emulation", 2, 0, 0, 1024, 768, 32, 60, 0x1760D, 0xEB,
       {{0x00, 0xA3}, {0x01, 0x7F}, {0x04, 0x84}, {0x05, 0x95}, {0x06, 0x24}, {0x07, 0xF5}, {0x09, 0x60}, {0x12, 0xFF},
        {0x13, 0x00}, {0x16, 0x25}, {0x28, 0x03}},
       0x100100, 60},
      {"1600x1200x32 at 60 on 8 MB with DMTOVERRIDE: row 0 and its override", 0, 0, 1, 1600, 1200, 32, 60, 0x930D, 0x2B,
       {{0x00, 0x09}, {0x02, 0xC7}, {0x03, 0x8D}, {0x04, 0xD1}, {0x05, 0x09}, {0x06, 0xE0}, {0x07, 0x10}, {0x10, 0xB0},
        {0x11, 0xA3}, {0x15, 0xAF}, {0x16, 0xE1}},
       0x100100, 60},
      {"640x480x16 at 60 on TV: TV row 5, set A", 2, 0x80, 0, 640, 480, 16, 60, 0x3C50E, 0xEB,
       {{0x00, 0x67}, {0x01, 0x4F}, {0x02, 0x4F}, {0x03, 0x8B}, {0x04, 0x5A}, {0x05, 0x85}, {0x06, 0x12}, {0x07, 0x2E},
        {0x10, 0xDF}, {0x11, 0x05}, {0x12, 0xE0}, {0x15, 0xFF}, {0x16, 0x0D}, {0x29, 0x08}, {0x39, 0x60}, {0x28, 0x82}},
       0x100000, 60},
  };
  for (const SnapshotCase &c : cases) {
    SCOPED_TRACE(c.name);
    RegistryStoreClear();
    RegistryStoreSetDword(MINIPORT_KEY, "DMTOVERRIDE", c.dmtOverride);
    ASSERT_EQ(Boot(KvxChipKVX, c.straps, c.crtc28), STATUS_SUCCESS);
    ASSERT_TRUE(Open());
    ULONG index = IndexOf(c.width, c.height, c.bpp, c.refresh);
    ASSERT_LT(index, (ULONG)MODE_COUNT);
    size_t from = KvxLogCount();
    UCHAR arbitration;
    ASSERT_EQ(SetIndex(index, &arbitration), 0u);
    RegisterImage image = RegisterImage::FromLog(from);
    EXPECT_EQ(image.words[0x680508], c.pll);
    EXPECT_EQ(image.misc, c.misc);
    for (const Reg &r : c.crtc) {
      EXPECT_EQ(image.crtc[r.index], r.value) << std::hex << "CR" << r.index;
    }
    EXPECT_EQ(Register(0x680600), c.dacGeneral);
    EXPECT_EQ(image.sequencer[6], 0x57) << "extended registers left unlocked";
    EXPECT_EQ(Register(0x680300), (c.height + 64) << 16 | (c.width + 64)) << "cursor parked outside";
    EXPECT_EQ(image.crtc[0x31], 0x39);
    DWORD status;
    VIDEO_MODE_INFORMATION info = Current(&status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(info.ModeIndex, index);
    EXPECT_EQ(info.Frequency, c.reportedRefresh);
    EXPECT_EQ(info.VisScreenWidth, c.width);
    TvState tv;
    ULONG returned;
    ASSERT_EQ(Send(IOCTL_KORA_TV_STATE, nullptr, 0, &tv, sizeof(tv), &returned), 0u);
    if (c.crtc28 & 0x80) {
      ArbitrationInput overlay = {16, true, 64, (LONG)(KvxPllFrequency(Register(0x680508)) / 1000),
                                  (LONG)(KvxPllFrequency(Register(0x680504)) / 1000)};
      ArbitrationResult result;
      KvxSimulateArbitration(&overlay, &result);
      EXPECT_TRUE(result.valid) << "the mode could carry an overlay stream";
      EXPECT_EQ(arbitration, 0) << "yet not on TV";
      EXPECT_EQ(tv.tvFlag, 2u);
      EXPECT_EQ(tv.xOffset, (0x67 - 0x5A) * 8 + 56 + 20);
      EXPECT_EQ(tv.yOffset, (0x67 - 0x4F - 0x5A) * 8 + 48 + 20);
    } else {
      EXPECT_EQ(tv.xOffset, 0);
    }
    if (c.bpp == 8) {
      BYTE rgb[3];
      KvxDacEntry(200, rgb);
      EXPECT_EQ(rgb[0], 200);
      EXPECT_EQ(rgb[2], 200) << "grey ramp";
    }
    Unboot();
  }
}

// 640x480 at 60 on a KVZ, whose RAMDAC words come up nonzero (0x68050C 0x00010100, 0x680600
// 0x00020010, TV position bytes 0x1C and 0x30): the lock at CRTC 0x1F opened and closed by the
// emulation and opened again after it, the KVZ's PLL and general control formulas over the
// power-on words (extension rows 1, 14 and 25), the general control word the set leaves at 8 and 16
// bpp, and the TV offsets from the VGA row's CR0, CR2, CR4 and the bytes at RAMDAC +0x40C/+0x410.
TEST_F(ModeSetTest, AKvzModeSetTakesTheCrtcLockAndTheKvzRamdacFormulas) {
  struct Case {
    const char *name;
    ULONG bpp;
    BYTE crtc28;
    int cr28, cr13;
    ULONG dacByFormula, dacLeft;
    std::vector<int> lockWrites;   // values written to CRTC 0x1F, in order
    LONG xOffset, yOffset;
  } cases[] = {
      // E = 4C 00 20 39 50: 0x20010 | 0x100 | (~0x39 & 2).
      {"8 bpp", 8, 0, 0x01, 0x50, 0x00020112, 0x100000, {0x57, 0x99, 0x57}, 0, 0},
      // E = 44 80 20 3A A0: 0x20010 | 0x100 | 0x80 << 5 | (~0x44 & 8) << 17.
      {"16 bpp", 16, 0, 0x02, 0xA0, 0x00121110, 0x100000, {0x57, 0x99, 0x57}, 0, 0},
      // E = 54 01 20 3B 40: 0x20010 | 0x100 | (~0x54 & 8) << 17; left as the formula made it.
      {"32 bpp", 32, 0, 0x03, 0x40, 0x00120110, 0x00120110, {0x57, 0x99, 0x57}, 0, 0},
      // No TV timing on the KVZ: CR0 0x5F, CR2 0x4F, CR4 0x53 of the VGA row. x = (0x5F - 0x53) x 8
      // + 56 - 0x30 + 20, y = (0x5F - 0x4F - 0x53) x 8 + 48 - 0x1C + 20; the lock read as 3 is put
      // back with 0x57.
      {"16 bpp on TV", 16, 0x80, 0x82, 0xA0, 0x00121110, 0x100000, {0x57, 0x99, 0x57, 0x57, 0x57}, 124, -496},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RegistryStoreClear();
    ASSERT_EQ(Boot(KvxChipKVZ, 2, c.crtc28), STATUS_SUCCESS);
    ASSERT_TRUE(Open());
    ULONG index = IndexOf(640, 480, c.bpp, 60);
    ASSERT_LT(index, (ULONG)MODE_COUNT);
    size_t from = KvxLogCount();
    ASSERT_EQ(SetIndex(index), 0u);
    RegisterImage image = RegisterImage::FromLog(from);
    std::vector<int> lockWrites;
    for (const auto &[reg, value] : image.crtcWrites) {
      if (reg == 0x1F) {
        lockWrites.push_back(value);
      }
    }
    EXPECT_EQ(lockWrites, c.lockWrites);
    EXPECT_EQ(image.words[0x68050C], 0x10010101u) << "(0x00010100 & 0xEFFFFFFE) | (0x3x & 8) << 25 | 1";
    EXPECT_EQ(std::count(image.order.begin(), image.order.end(), 0x680600u), c.bpp == 32 ? 1 : 2);
    EXPECT_EQ(FirstWrite(from, 0x680600), c.dacByFormula);
    EXPECT_EQ(Register(0x680600), c.dacLeft);
    EXPECT_EQ(image.words[0x680508], 0x3C50Eu) << "25.18 MHz from the 14.318 MHz reference";
    EXPECT_EQ(image.words.count(0x680300), 0u) << "the KVX's cursor parking is not done";
    // The extensions took the writes: the lock was open when they came, and is left open.
    EXPECT_EQ(KvxCrtcRegister(0x28), c.cr28);
    EXPECT_EQ(KvxCrtcRegister(0x13), c.cr13);
    KvxPortWrite(0x3D4, 1, 0x1F);
    EXPECT_EQ(KvxPortRead(0x3D5, 1), 3u);
    TvState tv;
    ULONG returned;
    ASSERT_EQ(Send(IOCTL_KORA_TV_STATE, nullptr, 0, &tv, sizeof(tv), &returned), 0u);
    EXPECT_EQ(tv.xOffset, c.xOffset);
    EXPECT_EQ(tv.yOffset, c.yOffset);
    DWORD status;
    EXPECT_EQ(Current(&status).DriverSpecificAttributeFlags, 0x40u);
    Unboot();
  }
}

// The FIFO row chosen from the pixel rate is written just before the PLL.
TEST_F(ModeSetTest, FifoSettingsFollowThePixelRate) {
  struct Case {
    ULONG width, height, bpp;
    int cr1b, cr20;
  } cases[] = {
      {1024, 768, 32, 3, 0x11},   // 6500 << 2 = 26000
      {1024, 768, 16, 3, 0x10},   // 6500 << 1 = 13000
      {800, 600, 8, 3, 0x10},
  };
  ASSERT_EQ(Boot(), STATUS_SUCCESS);
  ASSERT_TRUE(Open());
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
    size_t from = KvxLogCount();
    ASSERT_EQ(SetIndex(IndexOf(c.width, c.height, c.bpp, 60)), 0u);
    size_t pll = from;
    uint64_t pllAddress = (uint64_t)KvxCurrentConfig()->registerBase + 0x680508;
    KvxLogEntry e;
    while (pll < KvxLogCount() && !(KvxLogAt(pll, &e) && e.kind == KvxLogRegister && e.address == pllAddress)) {
      pll++;
    }
    ASSERT_LT(pll, KvxLogCount());
    RegisterImage image = RegisterImage::FromLog(from, pll);
    int cr1b = image.crtc[0x1B], cr20 = image.crtc[0x20];
    EXPECT_EQ(cr1b, c.cr1b);
    EXPECT_EQ(cr20, c.cr20);
  }
}

TEST_F(ModeSetTest, RefusedRequests) {
  ASSERT_EQ(Boot(), STATUS_SUCCESS);
  ASSERT_TRUE(Open());
  ULONG invalid = IndexOf(960, 720, 8, 60);   // not listed: never valid
  EXPECT_EQ(invalid, (ULONG)MODE_COUNT);
  size_t from = KvxLogCount();
  EXPECT_EQ(SetIndex(357), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetIndex(21 * 9), (DWORD)ERROR_INVALID_PARAMETER) << "960x720x8 at 60 is in the table but never valid";
  ModeRequest request = {1024, 768, 24, 0, 0, 0, 60};
  ULONG returned;
  EXPECT_EQ(Send(IOCTL_VIDEO_SET_CURRENT_MODE, &request, sizeof(request), nullptr, 0, &returned), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(KvxLogCount(), from) << "refusals touch nothing";
  DWORD status;
  Current(&status);
  EXPECT_EQ(status, (DWORD)ERROR_INVALID_FUNCTION) << "no mode current yet";
}

TEST_F(ModeSetTest, ModeRequestSetsTheLowestSlotAndReportsTheRequestedRefresh) {
  ASSERT_EQ(Boot(), STATUS_SUCCESS);
  ASSERT_TRUE(Open());
  struct Case {
    ModeRequest request;
    ULONG index, width, frequency;
  } cases[] = {
      {{800, 600, 16, 0, 0, 0, 85}, 175, 800, 85},
      {{800, 600, 16, 0, 0, 0, 85 | MODE_REQUEST_REFRESH_RESTRICT}, 175, 800, 85},
      {{1024, 768, 32, 0, 0, 0, 75}, 21 * 10 + 14, 1024, 75},
      {{1000, 700, 8, 0, 0, 0, 60}, 0, 1000, 60},   // no such mode: 640x480x8 is set
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.request.width << "x" << c.request.height << "x" << c.request.depth);
    UCHAR arbitration = 0xEE;
    ULONG returned;
    ASSERT_EQ(Send(IOCTL_VIDEO_SET_CURRENT_MODE, &c.request, sizeof(c.request), &arbitration, 1, &returned), 0u);
    EXPECT_EQ(returned, 1u);
    EXPECT_LE(arbitration, 1);
    DWORD status;
    VIDEO_MODE_INFORMATION info = Current(&status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(info.ModeIndex, c.index);
    EXPECT_EQ(info.VisScreenWidth, c.width);
    EXPECT_EQ(info.Frequency, c.frequency);
  }
}

TEST_F(ModeSetTest, TheCoreSeesBothNoticesAndARefusalKeepsTheOldMode) {
  RmCoreConfig config = RmCoreDefaultConfig();
  BootAnnouncing(config);
  ULONG first = IndexOf(800, 600, 16, 60), second = IndexOf(1024, 768, 16, 60);
  ASSERT_EQ(SetIndex(first), 0u);
  EXPECT_EQ(NoticesSeen(), (std::vector<ULONG>{RM_PRE_MODE_SET, RM_POST_MODE_SET}));

  // The screen is cleared by a set the core accepts, through the miniport's own mapping.
  size_t bytes;
  BYTE *video = KvxVideoMemory(&bytes);
  memset(video, 0x5A, 4096);
  ASSERT_EQ(SetIndex(first), 0u);
  EXPECT_EQ(video[0], 0);
  EXPECT_EQ(video[4095], 0);

  config.noticeStatus = RM_STATUS_BAD_ARGUMENT;
  RmCoreReconfigure(&config);
  memset(video, 0x5A, 4096);
  size_t from = KvxLogCount();
  EXPECT_EQ(SetIndex(second), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(KvxLogCount(), from) << "no register written after the refused notice";
  EXPECT_EQ(video[0], 0x5A) << "the screen is left as it was";
  EXPECT_EQ(NoticesSeen(), (std::vector<ULONG>{RM_PRE_MODE_SET, RM_POST_MODE_SET, RM_PRE_MODE_SET, RM_POST_MODE_SET,
                                               RM_PRE_MODE_SET}));
  DWORD status;
  VIDEO_MODE_INFORMATION info = Current(&status);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(info.ModeIndex, first) << "the old mode stays current";
  ModeRequest request = {1024, 768, 16, 0, 0, 0, 60};
  ULONG returned;
  EXPECT_EQ(Send(IOCTL_VIDEO_SET_CURRENT_MODE, &request, sizeof(request), nullptr, 0, &returned), (DWORD)ERROR_INVALID_PARAMETER);

  // Accepted again: the set runs through to its final sequencer write.
  config.noticeStatus = 0;
  RmCoreReconfigure(&config);
  from = KvxLogCount();
  ASSERT_EQ(SetIndex(second), 0u);
  RegisterImage accepted = RegisterImage::FromLog(from);
  EXPECT_EQ(accepted.sequencer[6], 0x57);
  ULONG returnedLink;
  EXPECT_EQ(Send(IOCTL_KORA_RM_CLOSE, nullptr, 0, nullptr, 0, &returnedLink), 0u);
  EXPECT_EQ(SetIndex(first), (DWORD)ERROR_INVALID_PARAMETER) << "an undelivered notice refuses too";
}

}   // namespace
