// The mode list the driver gives the engine, the mode a DEVMODE chooses, and the facts GDI gets
// for it. The miniport's list is the fixture's here, so that every kind of entry can be offered.
#include "display_fixture.h"

// Checks how the display driver filters a scripted mode list, picks one entry for a requested
// DEVMODE and derives the GDI and device records from that entry. Mode() builds single entries,
// and the fixture installs six of them in Log().modes before a test boots the system. The tests
// then enter through GdiGetModes or EnablePdev and compare what comes back with tables of cases.
// The second and third tests boot and shut down the board once per case, so no case sees the state
// of an earlier one.
static VIDEO_MODE_INFORMATION Mode(ULONG index, ULONG width, ULONG height, ULONG planes, ULONG bits, ULONG hz,
                                   ULONG attributes = VIDEO_MODE_GRAPHICS | VIDEO_MODE_COLOR) {
  VIDEO_MODE_INFORMATION m = {};
  m.Length = sizeof(m);
  m.ModeIndex = index;
  m.VisScreenWidth = width;
  m.VisScreenHeight = height;
  // Bytes per pixel are rounded up, so 4 bpp counts as one byte (640 wide gives 640), and 16 bpp
  // at 800 wide gives 1600.
  m.ScreenStride = width * ((bits + 7) / 8);
  m.NumberOfPlanes = planes;
  m.BitsPerPlane = bits;
  m.Frequency = hz;
  m.XMillimeter = 320;
  m.YMillimeter = 240;
  m.NumberRedBits = m.NumberGreenBits = m.NumberBlueBits = bits == 8 ? 6 : 8;
  // At 4 and 8 bpp the colour masks stay zero from the initializer above.
  if (bits == 16) {
    m.RedMask = 0xF800, m.GreenMask = 0x07E0, m.BlueMask = 0x001F;
  } else if (bits == 32) {
    m.RedMask = 0xFF0000, m.GreenMask = 0xFF00, m.BlueMask = 0xFF;
  }
  m.AttributeFlags = attributes;
  m.DriverSpecificAttributeFlags = DISPLAY_VARIANT_B;
  return m;
}

// The first three entries each break a single rule, so a filter that misses one of them shows up
// as an extra mode. The last three differ in size, depth and rate, so a width or a ModeIndex alone
// tells which entry was taken.
class ModesTest : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    WithoutTimingLibrary();
    Log().modes = {
        Mode(1, 640, 480, 1, 4, 60),                           // 4 bpp: never
        Mode(2, 640, 480, 2, 8, 60),                           // two planes: never
        Mode(3, 640, 480, 1, 8, 60, VIDEO_MODE_COLOR),         // not graphics: never
        Mode(4, 640, 480, 1, 8, 60),
        Mode(5, 800, 600, 1, 16, 75),
        Mode(6, 1024, 768, 1, 32, 85),
    };
  }
};

// An entry takes 220 bytes, and without an array the answer is the size needed for the whole list,
// 3 * 220 = 660. With an array only whole entries are written: 219 bytes hold none, 440 hold two,
// and 1100 still give three because no more are usable.
TEST_F(ModesTest, GetModesListsUsableEntriesAsFarAsTheOutputHolds) {
  BootSystem();
  struct Case {
    ULONG size;
    bool array;
    ULONG answer;
    std::vector<ULONG> widths;
  } cases[] = {
      {0, false, 3 * 220, {}},
      {219, true, 0, {}},
      {220, true, 220, {640}},
      {440, true, 440, {640, 800}},
      {5 * 220, true, 3 * 220, {640, 800, 1024}},
  };
  for (const Case &c : cases) {
    std::vector<DEVMODEW> out(6);
    // The fill makes an untouched entry recognizable: its 16-bit dmSize reads 0xCDCD. Six entries
    // leave at least one untouched after the three that can be written.
    memset(out.data(), 0xCD, out.size() * sizeof(DEVMODEW));
    ULONG answer = GdiGetModes(&board_.driver, board_.device, c.size, c.array ? out.data() : nullptr);
    EXPECT_EQ(answer, c.answer) << c.size;
    for (size_t i = 0; c.array && i < c.widths.size(); i++) {
      const DEVMODEW &dm = out[i];
      EXPECT_EQ(dm.dmPelsWidth, c.widths[i]);
      EXPECT_EQ(dm.dmSize, 220);
      EXPECT_EQ(dm.dmSpecVersion, 0x401);
      EXPECT_EQ(dm.dmDriverVersion, 0x401);
      EXPECT_EQ(dm.dmFields, 0x7C0000u);
      EXPECT_EQ(dm.dmDeviceName[0], 'K');
      EXPECT_EQ(dm.dmDeviceName[6], 'P');
      EXPECT_EQ(dm.dmDeviceName[7], 0);
      EXPECT_EQ(dm.dmDisplayFlags, 0u);
      EXPECT_EQ(dm.dmLogPixels, 0);
    }
    // The index is the first entry past the expected ones; for 219 bytes that is entry 0, so
    // nothing at all may have been written.
    if (c.array && c.widths.size() < out.size()) {
      // Nothing past the entries written.
      EXPECT_EQ(out[c.widths.size()].dmSize, 0xCDCD) << c.size;
    }
  }
}

// The expected index is the entry's ModeIndex, not its position: the all-zero DEVMODE yields 4,
// although that entry is at position 3. The refused cases show that an unusable entry cannot be
// reached by asking for it exactly, and that a different rate is not replaced by a near one.
TEST_F(ModesTest, DevmodeChoosesTheFirstMatchingUsableEntry) {
  struct Case {
    DEVMODEW mode;
    bool created;
    ULONG index;
  } cases[] = {
      {GdiDevmode(0, 0, 0, 0), true, 4},          // the first usable one
      {GdiDevmode(800, 600, 16, 75), true, 5},
      {GdiDevmode(640, 480, 4, 60), false, 0},    // listed, but 4 bpp
      {GdiDevmode(640, 480, 16, 60), false, 0},   // two planes of 8
      {GdiDevmode(800, 600, 16, 60), false, 0},   // another rate
  };
  for (const Case &c : cases) {
    BootSystem();
    DHPDEV pdev = EnablePdev(c.mode);
    // A non-fatal check, so that the board is still shut down below when a case fails.
    EXPECT_EQ(pdev != nullptr, c.created) << c.mode.dmPelsWidth << " " << c.mode.dmBitsPerPel;
    if (pdev) {
      EXPECT_EQ(((DisplayPdev *)pdev)->modeIndex, c.index);
    }
    GdiBoardShutdown(&board_);
  }
}

TEST_F(ModesTest, GdiInfoAndDevInfoFollowTheMode) {
  struct Case {
    DEVMODEW mode;
    ULONG colors, palRegs, htFormat, dither;
    FLONG paletteCaps;
    // The opaque mask is not simply the complement of the colour mask: at 16 bpp 0x8000 lies
    // inside 0xFFFF. The palette shift of 2 at 8 bpp equals 8 less the 6 bits per colour that
    // Mode() reports there; the other depths report 8 and expect 0.
    ULONG bytes, format, colorMask, allColors, opaque, paletteShift;
    ULONG paletteMode;
  } cases[] = {
      {GdiDevmode(640, 480, 8, 60), 20, 256, HT_FORMAT_8BPP, BMF_8BPP, GCAPS_PALMANAGED | GCAPS_COLOR_DITHER, 1,
       BMF_8BPP, 0xFF, 0xFF, 0xFF00, 2, PAL_INDEXED},
      {GdiDevmode(800, 600, 16, 75), 0xFFFFFFFF, 0, HT_FORMAT_16BPP, BMF_16BPP, 0, 2, BMF_16BPP, 0xFFFF, 0xFFFF,
       0x8000, 0, PAL_BITFIELDS},
      {GdiDevmode(1024, 768, 32, 85), 0xFFFFFFFF, 0, HT_FORMAT_32BPP, BMF_32BPP, 0, 4, BMF_32BPP, 0xFFFFFFFF,
       0xFFFFFF, 0xFF000000, 0, PAL_BITFIELDS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode.dmBitsPerPel);
    BootSystem();
    ASSERT_NE(EnablePdev(c.mode), nullptr);
    const GDIINFO &gi = board_.driver.gdiInfo;
    EXPECT_EQ(gi.ulVersion, 0x4000u);
    EXPECT_EQ(gi.ulTechnology, (ULONG)DT_RASDISPLAY);
    // Width and height in millimetres are the 320 and 240 that Mode() puts in every entry.
    EXPECT_EQ(gi.ulHorzSize, 320u);
    EXPECT_EQ(gi.ulVertSize, 240u);
    EXPECT_EQ(gi.ulHorzRes, c.mode.dmPelsWidth);
    EXPECT_EQ(gi.ulPanningVertRes, c.mode.dmPelsHeight);
    EXPECT_EQ(gi.cBitsPixel, c.mode.dmBitsPerPel);
    EXPECT_EQ(gi.cPlanes, 1u);
    EXPECT_EQ(gi.ulNumColors, c.colors);
    EXPECT_EQ(gi.ulLogPixelsX, 96u);
    EXPECT_EQ(gi.flTextCaps, (ULONG)TC_RA_ABLE);
    EXPECT_EQ(gi.ulAspectXY, 51u);
    EXPECT_EQ(gi.denStyleStep, 3);
    EXPECT_EQ(gi.ulNumPalReg, c.palRegs);
    EXPECT_EQ(gi.ciDevice.Red.x, 6700);
    EXPECT_EQ(gi.ciDevice.AlignmentWhite.y, 3290);
    EXPECT_EQ(gi.ciDevice.BlueGamma, 20000);
    EXPECT_EQ(gi.ulPrimaryOrder, (ULONG)PRIMARY_ORDER_CBA);
    EXPECT_EQ(gi.ulHTPatternSize, (ULONG)HT_PATSIZE_4x4_M);
    EXPECT_EQ(gi.ulHTOutputFormat, c.htFormat);
    EXPECT_EQ(gi.flHTFlags, (ULONG)HT_FLAG_ADDITIVE_PRIMS);
    EXPECT_EQ(gi.ulVRefresh, c.mode.dmDisplayFrequency);
    const DEVINFO &di = board_.driver.devInfo;
    // The first group of flags is expected at every depth; only the 8 bpp case adds the palette
    // and colour dither flags.
    EXPECT_EQ(di.flGraphicsCaps, (FLONG)(GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL | GCAPS_OPAQUERECT | GCAPS_MONO_DITHER |
                                         GCAPS_DIRECTDRAW | GCAPS_DITHERONREALIZE) |
                                     c.paletteCaps);
    EXPECT_EQ(di.lfDefaultFont.lfWeight, 700);
    EXPECT_EQ(di.lfDefaultFont.lfFaceName[0], 'S');
    EXPECT_EQ(di.lfAnsiFixFont.lfPitchAndFamily, 1);
    EXPECT_EQ(di.lfAnsiVarFont.lfFaceName[3], 'S');
    EXPECT_EQ(di.iDitherFormat, c.dither);
    EXPECT_EQ(di.cxDither, 8);
    DisplayPdev *pdev = Pdev();
    EXPECT_EQ(pdev->bytesPerPixel, c.bytes);
    EXPECT_EQ(pdev->bitmapFormat, c.format);
    EXPECT_EQ(pdev->colorMask, c.colorMask);
    EXPECT_EQ(pdev->allColorMask, c.allColors);
    EXPECT_EQ(pdev->opaqueMask, c.opaque);
    EXPECT_EQ(pdev->paletteShift, c.paletteShift);
    EXPECT_EQ(pdev->hookFlags, 0x5539u);
    // The default palette handed to GDI: indexed with the 20 static colours, or the mode's masks.
    GdiPaletteFacts facts;
    ASSERT_TRUE(GdiPaletteInfo(di.hpalDefault, &facts));
    EXPECT_EQ(facts.mode, c.paletteMode);
    if (c.paletteMode == PAL_INDEXED) {
      EXPECT_EQ(facts.count, 256u);
      // Colours are packed with red in the low byte, then green, then blue. Entries 9 and 246 are
      // the inner edges of the two groups of ten static colours at the ends of the 256, and entry
      // 10 is the first one between them.
      EXPECT_EQ(facts.colors[9], 166u | 202u << 8 | 240u << 16);
      EXPECT_EQ(facts.colors[10], 2u * 32 | 1u * 32 << 8);   // the cube: red 2, green 1, blue 0
      EXPECT_EQ(facts.colors[246], 255u | 251u << 8 | 240u << 16);
    } else {
      // The masks are compared with those the PDEV holds, so GDI's palette and the driver's own
      // idea of the pixel layout must agree.
      EXPECT_EQ(facts.red, pdev->redMask);
      EXPECT_EQ(facts.blue, pdev->blueMask);
    }
    GdiBoardShutdown(&board_);
  }
}
