// The mode search behind commands 5 and 6, the refresh choice and its registry override, the
// memory limits, the timing mask and the enumeration of command 10.
#include "timing_fixture.h"

// The last four numbers are the fields the search must leave in the request. They are not looked
// at when the result is negative, so refused rows carry zeros there.
struct SearchCase {
  ModeRequest in;
  LONG result;
  uint32_t width, height, pitch, refresh;
};

class ModeSearchTest : public TimingTest {
protected:
  // Command 5 rewrites the request in place, so each case works on a copy and the table keeps the
  // original for comparison. The memory argument is the byte count the line total is worked out
  // from, after the reserved part is taken off.
  void ExpectSearches(const SearchCase *cases, size_t count, uint32_t memory) {
    for (size_t i = 0; i < count; i++) {
      const SearchCase &c = cases[i];
      ModeRequest request = c.in;
      EXPECT_EQ(Call(5, 0, &request), c.result) << "case " << i;
      if (c.result < 0) {
        // A refused request must come back byte for byte as it went in, including the fields a
        // successful search fills.
        EXPECT_EQ(memcmp(&request, &c.in, sizeof(request)), 0) << "case " << i;
        continue;
      }
      // Rounds the depth up to whole bytes per pixel: 8 gives 1, 16 gives 2, 32 gives 4.
      uint32_t bytes = (c.in.depth + 7) / 8;
      EXPECT_EQ(request.width, c.width) << "case " << i;
      EXPECT_EQ(request.height, c.height) << "case " << i;
      EXPECT_EQ(request.pitch, c.pitch) << "case " << i;
      // Pitch counts pixels and stride counts bytes: a pitch of 1024 at 16 bits is a stride of
      // 2048, and 4128768 / 2048 leaves 2016 lines.
      EXPECT_EQ(request.stride, c.pitch * bytes) << "case " << i;
      EXPECT_EQ(request.lines, memory / (c.pitch * bytes)) << "case " << i;
      EXPECT_EQ(request.refresh, c.refresh) << "case " << i;
    }
  }
};

TEST_F(ModeSearchTest, RequestsBecomeTheNearestSupportedMode) {
  Start();
  // The 4 MB of the default board less the 64 KB that Start reserves through command 3, which is
  // 4128768 bytes.
  const uint32_t memory = 0x400000 - 0x10000;
  // Result 0 means the request was met, 1 that a value in it was changed, -2 that the depth is
  // refused. Filling in a pitch given as 0 does not count as a change. For the pitch of 1400 at 32
  // bits, 1400 * 4 * 768 = 4300800 bytes are too many, while 1280 * 4 * 768 = 3932160 fit.
  static const SearchCase cases[] = {
      {{1024, 768, 16, 0, 0, 0, 0}, 0, 1024, 768, 1024, 0},
      {{1000, 700, 8, 0, 0, 0, 0}, 1, 920, 690, 960, 0},
      {{300, 200, 8, 0, 0, 0, 0}, 1, 320, 240, 320, 0},
      {{640, 480, 24, 0, 0, 0, 0}, -2, 0, 0, 0, 0},
      {{640, 480, 15, 0, 0, 0, 0}, -2, 0, 0, 0, 0},
      {{800, 600, 8, 0, 0, 0, 75}, 0, 800, 600, 800, 75},
      {{800, 600, 8, 0, 0, 0, 80}, 1, 800, 600, 800, 75},
      {{800, 600, 8, 0, 0, 0, 50}, 1, 800, 600, 800, 60},
      {{1024, 768, 8, 0, 0, 0, 120}, 0, 1024, 768, 1024, 120},
      // Bit 12 keeps the choice to entries marked 0x02: 1024x768 stops at 90 Hz.
      {{1024, 768, 8, 0, 0, 0, 0x1000 | 120}, 1, 1024, 768, 1024, 90},
      // A given pitch is kept when it fits, rounded up to the table, and shrunk when memory is short.
      {{640, 480, 8, 1024, 0, 0, 0}, 0, 640, 480, 1024, 0},
      {{640, 480, 8, 700, 0, 0, 0}, 1, 640, 480, 800, 0},
      {{1280, 1024, 16, 1920, 0, 0, 0}, 0, 1280, 1024, 1920, 0},
      {{1280, 1024, 16, 4000, 0, 0, 0}, 1, 1280, 1024, 1920, 0},
      {{1024, 768, 32, 1400, 0, 0, 0}, 1, 1024, 768, 1280, 0},
      // 32 bits stops at 1152 wide: the largest allowed below the request is taken.
      {{1280, 1024, 32, 0, 0, 0, 0}, 1, 1152, 864, 1152, 0},
      {{4000, 3000, 8, 0, 0, 0, 0}, 1, 1600, 1200, 1600, 0},
  };
  ExpectSearches(cases, sizeof(cases) / sizeof(cases[0]), memory);
}

TEST_F(ModeSearchTest, MemorySizeDecidesWhatIsAllowed) {
  // 1600x1200 at 32 bits takes 7680000 bytes, which fits in 8 MB but not in 4 MB. The 72 and 85 Hz
  // rows show that size alone is not enough: the same picture is refused at a higher refresh.
  struct Case {
    uint32_t straps;     // 2: 4 MB, 0: 8 MB on the KVX
    uint32_t memory;
    uint32_t depth, refresh;
    bool allowed;        // 1600x1200 at this depth and refresh
  } cases[] = {
      {0, 0x800000, 32, 60, true},  {0, 0x800000, 32, 72, false}, {0, 0x800000, 32, 85, false},
      {2, 0x400000, 32, 60, false}, {2, 0x400000, 16, 60, true}, {2, 0x400000, 8, 85, true},
  };
  for (const Case &c : cases) {
    Start([&](KvxConfig &config) { config.straps = c.straps; });
    // Makes sure the straps really gave the memory size the row is about before anything is
    // concluded from it.
    ASSERT_EQ(context_->info[1], c.memory);
    // TimModeAllowed takes an index into the timing table, so the entry is looked up by width and
    // refresh first.
    int entry = -1;
    for (int i = 0; i < kTimingTableCount; i++) {
      if (kTimingTable[i].width == 1600 && kTimingTable[i].refresh == c.refresh) {
        entry = i;
      }
    }
    ASSERT_GE(entry, 0);
    ModeRequest request = {1600, 1200, c.depth, 0, 0, 0, c.refresh};
    LONG result = Call(5, 0, &request);
    // A result of 1 may stand for a smaller mode or another refresh, so only the returned width
    // and refresh tell whether the mode itself was granted.
    bool found = result >= 0 && request.width == 1600 && request.refresh == c.refresh;
    EXPECT_EQ(found, c.allowed) << c.memory << " " << c.depth << " " << c.refresh;
    // The 4 MB rows at 16 and 8 bits rest on the search alone; the other four are also put to
    // TimModeAllowed directly.
    if (c.depth == 32 || c.memory == 0x800000) {
      EXPECT_EQ(TimModeAllowed(context_, entry, c.depth), c.allowed);
    }
    // Start overwrites the driver, display and context members, so the row's own must be released
    // first. The closing SetUp leaves a fresh state for the next row or for the framework's final
    // TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(ModeSearchTest, TimingMaskRemovesUnmarkedEntries) {
  // Mask 2 drops 1024 wide at 100 Hz but keeps 1600 wide, in line with the bit 12 search above,
  // where 1024x768 stops at 90 Hz.
  struct Case {
    uint32_t mask;
    bool has1600, has1024at100;
  } cases[] = {{0, true, true}, {1, false, false}, {2, true, false}};
  for (const Case &c : cases) {
    // Written before Start so that the value is there during initialisation. SetUp clears the
    // store, so no row sees the mask of the one before.
    SetDword("TimingMask", c.mask);
    Start();
    bool has1600 = false, has1024at100 = false;
    for (int i = 0; i < kTimingTableCount; i++) {
      const TimingTableEntry &e = kTimingTable[i];
      // One allowed entry is enough for true, so an expected false demands that all entries of
      // that width are refused.
      has1600 = has1600 || (e.width == 1600 && TimModeAllowed(context_, i, 8));
      has1024at100 = has1024at100 || (e.width == 1024 && e.refresh == 100 && TimModeAllowed(context_, i, 8));
    }
    EXPECT_EQ(has1600, c.has1600) << c.mask;
    EXPECT_EQ(has1024at100, c.has1024at100) << c.mask;
    TearDown();
    SetUp();
  }
}

TEST_F(ModeSearchTest, RegistryOverrideReplacesTheRefreshAtModeSet) {
  // Leading blanks are skipped. Texts that parse to 0 or less leave the requested 60 Hz alone, and
  // 200 comes down to 120.
  struct Case {
    const char *text;
    uint32_t refresh;
  } cases[] = {{"85", 85}, {" 72", 72}, {"0", 60}, {"-5", 60}, {"fast", 60}, {"200", 120}};
  for (const Case &c : cases) {
    Start();
    // Stored after Start, so the test also shows that the override is looked up later than
    // initialisation. The size includes the terminator.
    SetBytes("RefreshRate800x600x16", c.text, (uint32_t)strlen(c.text) + 1);
    ModeRequest request;
    EXPECT_EQ(SetMode(800, 600, 16, 60, &request), 0) << c.text;
    EXPECT_EQ(request.refresh, c.refresh) << c.text;
    // The mode set leaves a mark of 1 under the mode's name. Dword gives 0xDEADBEEF for an absent
    // value, so a missing mark cannot pass.
    EXPECT_EQ(Dword("MODES_USED\\800x600x16"), 1u);
    TearDown();
    SetUp();
  }
}

TEST_F(ModeSearchTest, EnumerationListsEveryAllowedEntryAtEachDepth) {
  Start();
  // Without a buffer the command only returns the number of records, which sizes the array below.
  LONG count = Call(10, 0, nullptr);
  // 640x480 and up, monitor entries of the default groups: 8 bits sees 1600x1200 too, 16 bits
  // as well (no memory check), 32 bits stops at 1152 wide.
  int expected = 0;
  for (uint32_t depth : {8u, 16u, 32u}) {
    for (int i = 0; i < kTimingTableCount; i++) {
      const TimingTableEntry &e = kTimingTable[i];
      if (e.height >= 480 && (e.group & 3) && (depth < 32 || e.width <= 1152)) {
        expected++;
      }
    }
  }
  EXPECT_EQ(count, expected);
  // One record more than needed, filled with 0xEE, so that a write past the end shows up.
  std::vector<VIDEO_MODE_INFORMATION> modes(count + 1);
  memset(modes.data(), 0xEE, modes.size() * sizeof(modes[0]));
  // A single byte is missing, so the last record does not fit: it must stay untouched while the
  // full count is still returned.
  ULONG size = (ULONG)(count * sizeof(VIDEO_MODE_INFORMATION) - 1);   // one record short
  EXPECT_EQ(Call(10, size, modes.data()), count);
  EXPECT_EQ(modes[count - 1].Length, 0xEEEEEEEEu);
  EXPECT_EQ(Call(10, (ULONG)(count * sizeof(VIDEO_MODE_INFORMATION)), modes.data()), count);
  const VIDEO_MODE_INFORMATION &first = modes[0];
  EXPECT_EQ(first.Length, 80u);
  EXPECT_EQ(first.VisScreenWidth, 640u);
  EXPECT_EQ(first.Frequency, 60u);
  EXPECT_EQ(first.AttributeFlags, 15u);
  EXPECT_EQ(first.ScreenStride, 640u);
  // Here the whole 4 MB counts, without the reserved 64 KB that the search takes off: 4194304 /
  // 640 gives 6553 lines.
  EXPECT_EQ(first.VideoMemoryBitmapHeight, 0x400000u / 640);
  // The index runs on across the three depths instead of starting again at each.
  for (LONG i = 0; i < count; i++) {
    EXPECT_EQ(modes[i].ModeIndex, (ULONG)i);
    EXPECT_EQ(modes[i].NumberOfPlanes, 1u);
  }
  const VIDEO_MODE_INFORMATION &last = modes[count - 1];
  EXPECT_EQ(last.BitsPerPlane, 32u);
  EXPECT_EQ(last.VisScreenWidth, 1152u);
  EXPECT_EQ(last.ScreenStride, 1152u * 4);
  EXPECT_EQ(last.RedMask, 0xFF0000u);
  // The 8-bit record has 15 here: its two further bits are the palette flags of the NT video
  // interface, which a 32-bit mode does not carry.
  EXPECT_EQ(last.AttributeFlags, 3u);
  EXPECT_EQ(last.NumberRedBits, 8u);
  EXPECT_EQ(modes[count].Length, 0xEEEEEEEEu);
}
