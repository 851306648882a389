// The default palette, DrvSetPalette and the palette load into the DAC, the lookup table from the
// registry, and the gamma ramp escapes.
#include "display_fixture.h"
#include "gdi/driver_calls.h"
#include "kvx/engine.h"
#include "win32/kernel32.h"

namespace {

// The DAC entry as the palette buffer holds it: blue, green, red, 0.
uint32_t DacAsBuffer(int index) {
  // KvxDacEntry gives red, green, blue, so the bytes are reversed here: an entry of (10, 20, 30)
  // becomes 30 | 20 << 8 | 10 << 16, which compares directly with a paletteBuffer entry.
  BYTE rgb[3];
  KvxDacEntry((BYTE)index, rgb);
  return (uint32_t)rgb[2] | (uint32_t)rgb[1] << 8 | (uint32_t)rgb[0] << 16;
}

// Palette-object loads (method 0x314 on the palette object) since the trace was cleared.
ULONG PaletteLoads() {
  ULONG count = 0;
  KvxTraceEntry e;
  // The trace's length is not asked for: the loop ends at the first index KvxTraceAt refuses.
  // Callers clear the trace just before the call they measure, otherwise the loads of the boot
  // would count too.
  for (ULONG i = 0; KvxTraceAt(i, &e); i++) {
    count += e.object == PALETTE_OBJECT && e.method == 0x314;
  }
  return count;
}

// Boots a board through DisplayTest and keeps the palettes a test makes, so that they outlive the
// driver calls that read them and are deleted before the fixture's own teardown.
class PaletteTest : public DisplayTest {
protected:
  void TearDown() override {
    for (HPALETTE p : palettes_) {
      EngDeletePalette(p);
    }
    DisplayTest::TearDown();
  }
  // An indexed palette of `count` entries, entry i being (i, 2i, 3i) low bytes, except those given.
  HPALETTE Palette(ULONG count, std::initializer_list<std::pair<ULONG, ULONG>> entries = {}) {
    std::vector<ULONG> colours(count);
    for (ULONG i = 0; i < count; i++) {
      // Red is the low byte, as in the engine's palettes, and each component wraps at 256: entry
      // 100 is red 100, green 200 and blue 300 & 0xFF = 44.
      colours[i] = (i & 0xFF) | (2 * i & 0xFF) << 8 | (3 * i & 0xFF) << 16;
    }
    for (const auto &e : entries) {
      // The index is not checked against the size, so an entry given here must lie below `count`.
      colours[e.first] = e.second;
    }
    HPALETTE p = EngCreatePalette(PAL_INDEXED, count, colours.data(), 0, 0, 0);
    palettes_.push_back(p);
    return p;
  }
  // A copy of the 256 entries, so that a buffer taken before a call can be compared with the one
  // after it.
  std::vector<uint32_t> Buffer() { return std::vector<uint32_t>(Pdev()->paletteBuffer, Pdev()->paletteBuffer + 256); }
  std::vector<HPALETTE> palettes_;
};

TEST_F(PaletteTest, DefaultPaletteHoldsTheCubeAndTheStaticColours) {
  BootAt(GdiDevmode(640, 480, 8, 60));
  GdiPaletteFacts facts;
  ASSERT_TRUE(GdiPaletteInfo(board_.driver.devInfo.hpalDefault, &facts));
  EXPECT_EQ(facts.mode, (ULONG)PAL_INDEXED);
  ASSERT_EQ(facts.count, 256u);
  EXPECT_EQ(facts.colors[10], 64u | 32u << 8 | 0u << 16);
  EXPECT_EQ(facts.colors[245], 160u | 192u << 8 | 192u << 16);
  EXPECT_EQ(facts.colors[9], 166u | 202u << 8 | 240u << 16);
  EXPECT_EQ(facts.colors[246], 255u | 251u << 8 | 240u << 16);
  // The surface's enable loaded the default palette into the DAC through the palette buffer.
  for (int i : {0, 10, 245, 255}) {
    EXPECT_EQ(DacAsBuffer(i), Pdev()->paletteBuffer[i]) << i;
  }
  // The same colour as facts.colors[10] above, red 64, green 32, blue 0, but with blue in the low
  // byte: the buffer's order is the reverse of the palette object's.
  EXPECT_EQ(Pdev()->paletteBuffer[10], 0u | 32u << 8 | 64u << 16);
}

TEST_F(PaletteTest, SetPaletteStoresBlueGreenRedAndLoadsTheWholeBuffer) {
  BootAt(GdiDevmode(640, 480, 8, 60));
  std::vector<uint32_t> before = Buffer();
  KvxTraceClear();
  ASSERT_TRUE(GdiSetPalette(&board_.driver, Palette(256, {{5, 10 | 20 << 8 | 30 << 16}}), 5, 1));
  EXPECT_EQ(Pdev()->paletteBuffer[5], 30u | 20u << 8 | 10u << 16) << "bytes 30, 20, 10, 0";
  // savedColors holds three bytes an entry in red, green, blue order, so entry 5 starts at 3 * 5 =
  // 15 and its blue is at 17.
  EXPECT_EQ(Pdev()->savedColors[15], 10);
  EXPECT_EQ(Pdev()->savedColors[17], 30);
  EXPECT_EQ(PaletteLoads(), 1u);

  before = Buffer();
  KvxTraceClear();
  // Start 16 and count 16 replace entries 16 to 31 with the palette's entries of the same indices,
  // not with its first sixteen. Entry 20 becomes blue 60, green 40, red 20.
  ASSERT_TRUE(GdiSetPalette(&board_.driver, Palette(256), 16, 16));
  std::vector<uint32_t> after = Buffer();
  for (int i = 0; i < 256; i++) {
    if (i >= 16 && i < 32) {
      EXPECT_EQ(after[i], (uint32_t)(3 * i & 0xFF) | (uint32_t)(2 * i & 0xFF) << 8 | (uint32_t)i << 16) << i;
    } else {
      EXPECT_EQ(after[i], before[i]) << i;
    }
    EXPECT_EQ(DacAsBuffer(i), after[i]) << "the DAC holds the whole buffer, entry " << i;
  }
  EXPECT_EQ(PaletteLoads(), 1u);
  ULONG bytes = 0;
  // Reads back the last value given to the load method: 0x400 bytes are 256 entries of 4 bytes,
  // although 16 entries changed.
  ASSERT_TRUE(KvxObjectMethod(PALETTE_OBJECT, 0x314, &bytes));
  EXPECT_EQ(bytes, 0x400u);
  EXPECT_EQ(KvxErrorCount(), 0u);
}

TEST_F(PaletteTest, ARequestThePaletteCannotFillLoadsNothing) {
  BootAt(GdiDevmode(640, 480, 8, 60));
  // The first case needs palette entries 10 to 25 where the palette ends at 19; the second would
  // reach entry 265 of a 256-entry buffer; the third starts outside it.
  struct Case {
    const char *name;
    ULONG paletteSize, first, count;
  } cases[] = {
      {"fewer colours than asked", 20, 10, 16},
      {"entries beyond 256", 256, 250, 16},
      {"a first entry beyond 256", 256, 300, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> before = Buffer();
    KvxTraceClear();
    // Entry 12 is white so that a partial load of the first case, which could still fill 10 to 19,
    // would show in the buffer.
    EXPECT_FALSE(GdiSetPalette(&board_.driver, Palette(c.paletteSize, {{12, 0xFFFFFF}}), c.first, c.count));
    EXPECT_EQ(Buffer(), before);
    EXPECT_EQ(PaletteLoads(), 0u);
  }
}

// DrvSetPalette answers what became of the load: the KVX's palette object takes the buffer by DMA,
// the KVZ's DAC takes it through the miniport's colour registers, which may refuse it.
TEST_F(PaletteTest, SetPaletteFailsWhenTheDacRefusesTheColours) {
  struct Case {
    const char *name;
    KvxChipType chip;
    bool refused;
  } cases[] = {{"KVX: the palette object loads the DAC", KvxChipKVX, false},
               {"KVZ: the miniport loads the DAC", KvxChipKVZ, false},
               {"KVZ: the miniport refuses the colours", KvxChipKVZ, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KvxConfig config;
    KvxDefaultConfig(&config);
    config.chip = c.chip;
    if (c.chip == KvxChipKVZ) {
      config.straps = 1;   // 4 MB, as the KVX's default straps give
    }
    BootAt(GdiDevmode(640, 480, 8, 60), &config);
    // The failure is armed after the boot, because booting at 8 bpp loads the default palette
    // itself and must still succeed.
    if (c.refused) {
      Log().failing.push_back(IOCTL_VIDEO_SET_COLOR_REGISTERS);
    }
    const uint32_t dacBefore = DacAsBuffer(5);
    EXPECT_EQ(GdiSetPalette(&board_.driver, Palette(256, {{5, 10 | 20 << 8 | 30 << 16}}), 5, 1), !c.refused);
    const uint32_t wanted = 30u | 20u << 8 | 10u << 16;
    EXPECT_EQ(DacAsBuffer(5), c.refused ? dacBefore : wanted) << "the DAC holds the colour when the call succeeds";
    GdiBoardShutdown(&board_);
    // The failing codes live in the log, so replacing it also lifts the refusal; a case added
    // after the refused one would otherwise inherit it.
    Log() = IoctlLog();
  }
}

TEST_F(PaletteTest, TheLookupTableComesFromTheRegistryAndReachesTheDacAbove8Bpp) {
  // Three planes of 256 bytes, red, green, then blue. Each plane has a different curve, so swapped
  // planes or a skipped lookup change the result.
  uint8_t lut[768];
  for (int i = 0; i < 256; i++) {
    lut[i] = (uint8_t)(255 - i);          // red inverted
    lut[256 + i] = (uint8_t)(i / 2);      // green halved
    lut[512 + i] = (uint8_t)i;
  }
  struct Case {
    const char *name;
    ULONG bpp;
    bool stored;
  } cases[] = {{"8 bpp with a stored table", 8, true},
               {"16 bpp with a stored table", 16, true},
               {"8 bpp without one: identity", 8, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the table of an earlier case would still be stored when the identity case
    // boots.
    RegistryStoreClear();
    if (c.stored) {
      ASSERT_TRUE(RegistryStoreSetValue(DISPLAY_TEST_KEY, "LUT", REG_BINARY, lut, sizeof(lut)));
    }
    BootAt(GdiDevmode(640, 480, c.bpp, 60));
    EXPECT_EQ(memcmp(Pdev()->lut, lut, sizeof(lut)) == 0, c.stored);
    if (c.bpp == 8) {
      ASSERT_TRUE(GdiSetPalette(&board_.driver, Palette(256, {{5, 10 | 20 << 8 | 30 << 16}}), 5, 1));
      // The colour (10, 20, 30) goes through the table component by component: red 255 - 10 = 245,
      // green 20 / 2 = 10, blue 30. With the identity table it stays as it was.
      uint32_t want = c.stored ? (30u | 10u << 8 | 245u << 16) : (30u | 20u << 8 | 10u << 16);
      EXPECT_EQ(Pdev()->paletteBuffer[5], want);
      EXPECT_EQ(DacAsBuffer(5), want);
    } else {
      // Above 8 bpp no palette is set, and the DAC entries are the table's own: entry 100 is (155,
      // 50, 100).
      for (int i : {0, 100, 255}) {
        BYTE rgb[3];
        KvxDacEntry((BYTE)i, rgb);
        EXPECT_EQ(rgb[0], 255 - i) << i;
        EXPECT_EQ(rgb[1], i / 2) << i;
        EXPECT_EQ(rgb[2], i) << i;
      }
      // ApplyLut keeps what it loaded as the registry value.
      uint8_t stored[768] = {};
      DWORD type = 0, size = sizeof(stored);
      HKEY key;
      // DISPLAY_TEST_KEY starts with the root's name, which the registry call takes as a handle
      // instead, so the prefix is skipped.
      ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, DISPLAY_TEST_KEY + strlen("HKEY_LOCAL_MACHINE\\"), 0, KEY_READ, &key),
                0);
      EXPECT_EQ(RegQueryValueExA(key, "LUT", nullptr, &type, stored, &size), 0);
      RegCloseKey(key);
      EXPECT_EQ(memcmp(stored, lut, sizeof(lut)), 0);
    }
    GdiBoardShutdown(&board_);
    Log() = IoctlLog();
  }
}

TEST_F(PaletteTest, GammaEscapesTakeExactlyOneRampAndGiveItBackWithLowBytesCleared) {
  BootAt(GdiDevmode(640, 480, 8, 60));
  GammaRamp ramp;
  for (int i = 0; i < 256; i++) {
    // The low bytes are set on purpose, to show that they are lost: red 200 goes in as 0xC87F and
    // comes back as 0xC800.
    ramp.red[i] = (uint16_t)(i << 8 | 0x7F);
    ramp.green[i] = (uint16_t)((255 - i) << 8 | 0x01);
    ramp.blue[i] = (uint16_t)((i / 2) << 8 | 0xFF);
  }
  // One byte more than a ramp's 3 * 256 * 2 = 1536, so that the oversized request still has real
  // memory behind it.
  std::vector<uint8_t> block(1537);
  memcpy(block.data(), &ramp, sizeof(ramp));
  std::vector<uint32_t> before = Buffer();
  for (ULONG size : {1535u, 1537u, 0u}) {
    EXPECT_EQ(GdiEscape(&board_.driver, ESCAPE_SET_GAMMA_RAMP, size, block.data(), 0, nullptr), 0u) << size;
    EXPECT_EQ(GdiEscape(&board_.driver, ESCAPE_GET_GAMMA_RAMP, 0, nullptr, size, block.data()), 0u) << size;
  }
  EXPECT_EQ(GdiEscape(&board_.driver, ESCAPE_SET_GAMMA_RAMP, sizeof(ramp), nullptr, 0, nullptr), 0u);
  EXPECT_EQ(Buffer(), before) << "a refused block changes nothing";

  EXPECT_EQ(GdiEscape(&board_.driver, ESCAPE_SET_GAMMA_RAMP, sizeof(ramp), &ramp, 0, nullptr), 1u);
  // From the low byte up this is red 200, green 255 - 200 = 55 and blue 200 / 2 = 100, the high
  // bytes of the ramp's entries.
  EXPECT_EQ(Pdev()->paletteBuffer[200], 200u | 55u << 8 | 100u << 16);
  GammaRamp back;
  // The fill makes an entry that the escape leaves unwritten fail the comparison, since 0xEEEE has
  // a low byte that is not 0.
  memset(&back, 0xEE, sizeof(back));
  EXPECT_EQ(GdiEscape(&board_.driver, ESCAPE_GET_GAMMA_RAMP, 0, nullptr, sizeof(back), &back), 1u);
  for (int i = 0; i < 256; i++) {
    EXPECT_EQ(back.red[i], i << 8) << i;
    EXPECT_EQ(back.green[i], (255 - i) << 8) << i;
    EXPECT_EQ(back.blue[i], (i / 2) << 8) << i;
  }
  // At 8 bits per pixel the ramp only waits in the buffer for the next palette load.
  EXPECT_NE(DacAsBuffer(200), Pdev()->paletteBuffer[200]);

  ResetGammaRamp(Pdev());
  EXPECT_EQ(Pdev()->paletteBuffer[77], 77u | 77u << 8 | 77u << 16);
  // With no PDEV both calls still answer 1; the contents of `back` are not looked at afterwards.
  EXPECT_EQ(SetGammaRamp(nullptr, &ramp), 1u);
  EXPECT_EQ(GetGammaRamp(nullptr, &back), 1u);
}

// The engine's palette reads a driver makes: PALOBJ_cGetColors and XLATEOBJ_cGetPalette.
TEST(EnginePalettes, ObjectsGiveTheirEntriesOrMasks) {
  ULONG colours[4] = {0x010203, 0x040506, 0x070809, 0x0A0B0C};
  HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 4, colours, 0, 0, 0);
  HPALETTE fields = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0x7C00, 0x03E0, 0x001F);
  ULONG got[8] = {};
  // From entry 2 of 4, eight are asked for and the two that remain are given, so the caller has to
  // go by the returned count.
  EXPECT_EQ(PALOBJ_cGetColors(GdiPaletteObject(indexed), 2, 8, got), 2u) << "as many as there are";
  EXPECT_EQ(got[0], 0x070809u);
  EXPECT_EQ(PALOBJ_cGetColors(GdiPaletteObject(fields), 0, 8, got), 0u);

  XLATEOBJ xlate = {};
  EXPECT_EQ(XLATEOBJ_cGetPalette(&xlate, XO_SRCPALETTE, 8, got), 0u) << "no palettes named";
  GdiSetXlatePalettes(&xlate, indexed, fields);
  // A count of 0 with no buffer asks for the number of entries; 4 is the size of the indexed
  // palette.
  EXPECT_EQ(XLATEOBJ_cGetPalette(&xlate, XO_SRCPALETTE, 0, nullptr), 4u);
  EXPECT_EQ(XLATEOBJ_cGetPalette(&xlate, XO_SRCPALETTE, 3, got), 3u);
  EXPECT_EQ(got[2], 0x070809u);
  // A palette of bit fields has no colours, but through the XLATEOBJ it answers with its three
  // masks, red first. PALOBJ_cGetColors above gives 0 for the same palette.
  EXPECT_EQ(XLATEOBJ_cGetPalette(&xlate, XO_DESTPALETTE, 8, got), 3u);
  EXPECT_EQ(got[0], 0x7C00u);
  EXPECT_EQ(got[2], 0x001Fu);
  GdiSetXlatePalettes(&xlate, nullptr, nullptr);
  EXPECT_EQ(XLATEOBJ_cGetPalette(&xlate, XO_SRCPALETTE, 8, got), 0u);
  EngDeletePalette(indexed);
  EngDeletePalette(fields);
}

}  // namespace
