// The pointer: mask conversion and shape keys, monochrome shapes in the four cached slots, colour
// pointers, the custom colours of "Cursor", the cursor's place on the composed screen, and the
// hooks' position arithmetic (double scan, TV).
#include <algorithm>

#include "board_pointer.h"
#include "display_fixture.h"
#include "gdi/driver_calls.h"
#include "kvx/engine.h"

namespace {

// Images that do not come from the cached slots are expected here: colour pointers, shapes
// recoloured by the board escape and shapes cut at the bottom on TV.
const uint32_t kShownSlot = CURSOR_SHOWN_SLOT;

// 32 AND rows and 32 XOR rows of 4 bytes.
struct Masks {
  // 64 rows of 4 bytes: the AND rows are 0 to 31 and the XOR rows 32 to 63, the layout of a 32 x
  // 64 monochrome mask. It starts uninitialised and the setters write one row each, so Fill has to
  // come first.
  uint8_t bytes[256];
  uint32_t And(int row) const { return word(row); }
  void SetAnd(int row, uint32_t bits) { put(row, bits); }
  void SetXor(int row, uint32_t bits) { put(32 + row, bits); }
  void Fill(uint32_t andBits, uint32_t xorBits) {
    for (int r = 0; r < 32; r++) {
      SetAnd(r, andBits);
      SetXor(r, xorBits);
    }
  }

private:
  // Bits as they appear on the screen: bit 31 the leftmost pixel (stored big-endian).
  void put(int row, uint32_t bits) {
    // The highest byte goes first whatever the host's byte order: 0x7FFFFFFF is stored as 7F FF FF
    // FF, which clears the leftmost pixel.
    for (int i = 0; i < 4; i++) {
      bytes[row * 4 + i] = (uint8_t)(bits >> (24 - 8 * i));
    }
  }
  uint32_t word(int row) const {
    // The inverse of put. The first byte is widened before its shift, since a value of 0x80 or
    // more shifted by 24 does not fit a signed int.
    return (uint32_t)bytes[row * 4] << 24 | bytes[row * 4 + 1] << 16 | bytes[row * 4 + 2] << 8 | bytes[row * 4 + 3];
  }
};

// Bit 15 of a texel is the inverse of the AND bit and makes it opaque; the 15 colour bits repeat
// the XOR bit. AND 0 with XOR 1 thus gives 0xFFFF, and AND 1 with XOR 1 gives 0x7FFF.
TEST(CursorMask, EachAndXorPairGivesItsTexel) {
  const struct {
    uint32_t andBits, xorBits;
    uint16_t texel;
  } cases[] = {{0, 0, 0x8000}, {0, ~0u, 0xFFFF}, {~0u, 0, 0x0000}, {~0u, ~0u, 0x7FFF}};
  for (const auto &c : cases) {
    Masks m;
    m.Fill(c.andBits, c.xorBits);
    uint16_t image[1024];
    ConvertCursorMask(m.bytes, image);
    for (uint16_t t : image) {
      // ASSERT rather than EXPECT, so that a wrong conversion reports one texel and not 1024.
      ASSERT_EQ(t, c.texel) << std::hex << c.andBits << " " << c.xorBits;
    }
  }
  // Bit 7 of a row's first byte is its leftmost pixel.
  Masks m;
  m.Fill(~0u, 0);
  m.SetAnd(3, 0x7FFFFFFF);
  uint16_t image[1024];
  ConvertCursorMask(m.bytes, image);
  // Row 3 starts at texel 3 * 32 = 96. Its leftmost AND bit alone is clear, so that texel is
  // opaque black and the next one is transparent.
  EXPECT_EQ(image[3 * 32], 0x8000);
  EXPECT_EQ(image[3 * 32 + 1], 0x0000);
}

TEST(CursorMask, TheKeySumsTheHalvesAndMarksEqualHalves) {
  uint8_t masks[256] = {};
  uint32_t one = 1, two = 2;
  memcpy(masks + 4 * 0, &one, 4);     // dword 0: first half
  memcpy(masks + 4 * 40, &two, 4);    // dword 40: first half
  // The first half sums to 1 + 2 = 3 while the second is still 0. Once the second half holds 2 + 1
  // = 3 as well, the halves are equal and the marker value takes the key's place.
  EXPECT_EQ(CursorShapeChecksum(masks), 3u);
  memcpy(masks + 4 * 20, &two, 4);    // dword 20 and 50: second half
  memcpy(masks + 4 * 50, &one, 4);
  EXPECT_EQ(CursorShapeChecksum(masks), 0x12345678u) << "equal halves";
  uint8_t none[256] = {};
  // Two empty halves both sum to 0, so they are equal too and give the marker, not a key of 0.
  EXPECT_EQ(CursorShapeChecksum(none), 0x12345678u);
}

// Makes the mask and colour bitmaps for the driver's pointer calls and reads the outcome back from
// the chip: the position register, the address registers and the texels in the cursor region.
class PointerTest : public DisplayTest {
protected:
  void TearDown() override {
    for (HSURF s : surfaces_) {
      EngDeleteSurface(s);
    }
    DisplayTest::TearDown();
  }
  // An engine bitmap of this size and format, top-down, locked for its SURFOBJ.
  SURFOBJ *Bitmap(LONG width, LONG height, ULONG format) {
    HSURF s = (HSURF)EngCreateBitmap({width, height}, 0, format, BMF_TOPDOWN, nullptr);
    surfaces_.push_back(s);
    SURFOBJ *so = EngLockSurface(s);
    // The lock is given back at once, and the callers go on using the SURFOBJ until TearDown
    // deletes its surface.
    EngUnlockSurface(so);
    return so;
  }
  SURFOBJ *MaskSurface(const Masks &m) {
    SURFOBJ *so = Bitmap(32, 64, BMF_1BPP);
    for (int row = 0; row < 64; row++) {
      // Copied row by row because the bitmap's rows are lDelta bytes apart, which need not be the
      // 4 bytes of a mask row.
      memcpy((uint8_t *)so->pvScan0 + row * so->lDelta, m.bytes + 4 * row, 4);
    }
    return so;
  }
  ULONG SetShape(const Masks &m, LONG hotX, LONG hotY, LONG x, LONG y) {
    return GdiSetPointerShape(&board_.driver, MaskSurface(m), nullptr, nullptr, hotX, hotY, x, y);
  }
  static ULONG Position() {
    ULONG value = 0;
    // Read from the chip's register rather than from the PDEV, so the tests see what was really
    // written: y in the high word, x in the low word.
    KvxPhysRead((uint64_t)KvxCurrentConfig()->registerBase + KVX_REG_CURSOR_POS, 4, &value);
    return value;
  }
  static uint32_t ShownAddress() {
    // Register 0x30 holds address bits 16 to 23 and the upper five bits of 0x31 hold bits 11 to
    // 15. A shown image therefore starts at a multiple of 2048 bytes, the size of 32 x 32 texels
    // of 2 bytes.
    return (uint32_t)KvxCrtcRegister(0x30) << 16 | (uint32_t)(KvxCrtcRegister(0x31) & 0xF8) << 8;
  }
  // The slot's address as the chip is given it; Texel reads the same slot through the processor's
  // pointer, cursorImage.
  uint32_t SlotAddress(uint32_t slot) { return Pdev()->cursorRegionWord + slot * CURSOR_SLOT_BYTES; }
  uint16_t Texel(uint32_t slot, int x, int y) {
    uint16_t t;
    memcpy(&t, (uint8_t *)Pdev()->cursorImage + slot * CURSOR_SLOT_BYTES + (y * 32 + x) * 2, 2);
    return t;
  }
  // A shape whose key differs by k: transparent everywhere, with AND row 0 given.
  static Masks Distinct(uint32_t k) {
    Masks m;
    m.Fill(~0u, 0);
    m.SetAnd(0, k);
    return m;
  }
  // Hiding moves the hot spot well past the screen's bottom right corner.
  uint32_t HiddenPosition() {
    // The register holds the image's top left corner, so the hot spot is taken off. At 640 x 480
    // with the hot spot at (4, 6) this is x = 700 and y = 538.
    return (Pdev()->screenHeight + 64 - Pdev()->cursorHotY) << 16 | (Pdev()->screenWidth + 64 - Pdev()->cursorHotX);
  }

  std::vector<HSURF> surfaces_;
};

// Black top half, white bottom-left quarter, transparent bottom-right quarter.
Masks TwoColourShape() {
  Masks m;
  for (int r = 0; r < 32; r++) {
    // In the lower rows the left half has AND 0 and XOR 1, which is white, and the right half AND
    // 1 and XOR 0, which is transparent. The upper rows have both at 0 and are black.
    m.SetAnd(r, r < 16 ? 0 : 0x0000FFFF);
    m.SetXor(r, r < 16 ? 0 : 0xFFFF0000);
  }
  return m;
}

TEST_F(PointerTest, TheComposedScreenShowsTheShapeAtTheHotSpotAdjustedPlaceInItsColours) {
  struct Case {
    const char *name;
    bool cursorValue;
    ULONG black, white;      // as the screen shows them
    uint16_t texelBlack, texelWhite;
  } cases[] = {
      {"black and white", false, 0x000000, 0xFFFFFF, 0x8000, 0xFFFF},
      {"custom colours from \"Cursor\"", true, 0xFF0000, 0x0000FF, 0xFC00, 0x801F},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RegistryStoreClear();
    if (c.cursorValue) {
      // Red, green, blue of the colour that takes black's place, then of the one for white. In a
      // texel, red is 0x8000 | 31 << 10 = 0xFC00 and blue is 0x8000 | 31 = 0x801F.
      const uint8_t colours[6] = {255, 0, 0, 0, 0, 255};
      ASSERT_TRUE(RegistryStoreSetValue(DISPLAY_TEST_KEY, "Cursor", REG_BINARY, colours, 6));
    }
    BootAt(GdiDevmode(640, 480, 16, 60));
    EXPECT_EQ((Pdev()->ddFlags & PTR_CUSTOM_COLOURS) != 0, c.cursorValue);
    for (uint32_t y = 0; y < 480; y++) {
      uint16_t *row = (uint16_t *)(Pdev()->frameBuffer + y * Pdev()->screenPitch);
      for (int x = 0; x < 640; x++) {
        row[x] = 0x4210;   // grey: 16 in each component
      }
    }
    std::vector<ULONG> screen(640 * 480);
    ULONG width = 0, height = 0;
    ASSERT_TRUE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height));
    const ULONG grey = screen[0];
    // The 5-bit value 16 widens to 16 << 3 | 16 >> 2 = 132 = 0x84 in each component.
    EXPECT_EQ(grey, 0x848484u);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), grey), 640 * 480) << "no cursor before a shape";

    EXPECT_EQ(SetShape(TwoColourShape(), 4, 6, 100, 50), (ULONG)SPS_ACCEPT_NOEXCLUDE);
    EXPECT_TRUE(Pdev()->ddFlags & PTR_HW_SHAPE);
    // The hot spot (4, 6) comes off the place (100, 50): x = 96, y = 44.
    EXPECT_EQ(Position(), 44u << 16 | 96u);
    EXPECT_EQ(Texel(0, 0, 0), c.texelBlack);
    EXPECT_EQ(Texel(0, 0, 20), c.texelWhite);
    EXPECT_EQ(Texel(0, 20, 20), 0x0000);
    ASSERT_TRUE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height));
    // Captures the vector by reference, so it reads the new picture after each KvxScreen below.
    auto at = [&](int x, int y) { return screen[(size_t)y * 640 + (size_t)x]; };
    EXPECT_EQ(at(96, 44), c.black);
    EXPECT_EQ(at(96 + 31, 44 + 15), c.black);
    EXPECT_EQ(at(96, 44 + 16), c.white);
    // The last white pixel of the lower left quarter. Its neighbours in the checks that follow
    // prove where the shape ends: column 16 is transparent, and row 32 lies outside it.
    EXPECT_EQ(at(96 + 15, 44 + 31), c.white);
    EXPECT_EQ(at(96 + 16, 44 + 16), grey) << "transparent";
    EXPECT_EQ(at(95, 44), grey);
    EXPECT_EQ(at(96, 43), grey);
    EXPECT_EQ(at(96, 44 + 32), grey);

    GdiMovePointer(&board_.driver, 300, 200);
    ASSERT_TRUE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height));
    EXPECT_EQ(at(296, 194), c.black);
    EXPECT_EQ(at(96, 44), grey);
    // An x of -1 is the engine's request to hide the pointer, not a place on the screen.
    GdiMovePointer(&board_.driver, -1, 0);
    EXPECT_EQ(Position(), HiddenPosition());
    ASSERT_TRUE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height));
    EXPECT_EQ(std::count(screen.begin(), screen.end(), grey), 640 * 480) << "hidden";
    GdiBoardShutdown(&board_);
    Log() = IoctlLog();
  }
}

// The register and port writes since the log was cleared, as (address or port, value), without
// the position register's. Writes through the VGA aliases log as port writes.
std::vector<std::pair<ULONG, ULONG>> WritesBesidePosition() {
  std::vector<std::pair<ULONG, ULONG>> writes;
  uint64_t position = (uint64_t)KvxCurrentConfig()->registerBase + KVX_REG_CURSOR_POS;
  for (size_t i = 0; i < KvxLogCount(); i++) {
    KvxLogEntry e;
    if (!KvxLogAt(i, &e)) {
      continue;   // no longer kept
    }
    // PCI accesses are left out along with the position register, because every shape call also
    // moves the pointer and would hide the writes of interest.
    if (e.kind != KvxLogPci && !(e.kind == KvxLogRegister && e.address == position)) {
      writes.push_back({(ULONG)e.address, e.value});
    }
  }
  return writes;
}

TEST_F(PointerTest, TheSameShapeAgainOnlyUnlocksAndPointsTheAddressRegistersAtItsSlot) {
  BootAt(GdiDevmode(640, 480, 16, 60));
  Masks arrow = Distinct(7);
  // Makes the top left pixel opaque white, so that texel (0, 0) of slot 0 is 0xFFFF and a later
  // clearing of the slot can be seen.
  arrow.SetXor(0, 0x80000000);
  ASSERT_EQ(SetShape(arrow, 0, 0, 10, 10), (ULONG)SPS_ACCEPT_NOEXCLUDE);
  ASSERT_EQ(SetShape(Distinct(1), 0, 0, 10, 10), (ULONG)SPS_ACCEPT_NOEXCLUDE);
  EXPECT_EQ(ShownAddress(), SlotAddress(1));
  EXPECT_EQ(Texel(0, 0, 0), 0xFFFF);
  // Slot 0 is not written again: a copy would bring the texel back.
  memset(Pdev()->cursorImage, 0, CURSOR_SLOT_BYTES);
  KvxLogClear();
  // The hot spot and the place differ from the first call while the masks are the same: neither is
  // part of the key, so the cached slot still matches.
  ASSERT_EQ(SetShape(arrow, 2, 3, 20, 30), (ULONG)SPS_ACCEPT_NOEXCLUDE);
  uint32_t address = SlotAddress(0);
  // Index and data port in turn: the sequencer's register 6 gets the unlocking value, then CRTC
  // 0x30 and 0x31 get the slot's address. The comparison is exact, so one more write or another
  // order fails.
  EXPECT_EQ(WritesBesidePosition(), (std::vector<std::pair<ULONG, ULONG>>{{0x3C4, 6},
                                                                          {0x3C5, 0x57},
                                                                          {0x3D4, 0x30},
                                                                          {0x3D5, (address >> 16) & 0xFF},
                                                                          {0x3D4, 0x31},
                                                                          {0x3D5, (address >> 8) & 0xF8}}));
  EXPECT_EQ(Texel(0, 0, 0), 0);
  EXPECT_EQ(ShownAddress(), address);
  EXPECT_EQ(Position(), 27u << 16 | 18u);
  // A cache hit does not advance the slot counter: it stays at 2 after the two conversions.
  EXPECT_EQ(Pdev()->cursorNextSlot, 2u);
}

TEST_F(PointerTest, TheFifthDistinctShapeTakesSlotZeroAgain) {
  BootAt(GdiDevmode(640, 480, 16, 60));
  for (uint32_t k = 1; k <= 5; k++) {
    ASSERT_EQ(SetShape(Distinct(k), 0, 0, 10, 10), (ULONG)SPS_ACCEPT_NOEXCLUDE);
    // Shapes 1 to 4 take slots 0 to 3, and shape 5 takes (5 - 1) % 4 = 0 again.
    EXPECT_EQ(ShownAddress(), SlotAddress((k - 1) % 4)) << k;
  }
  EXPECT_EQ(Pdev()->cursorKeys[0], CursorShapeChecksum(Distinct(5).bytes));
  // Shape 1 was pushed out: it is converted again into the next slot.
  ASSERT_EQ(SetShape(Distinct(1), 0, 0, 10, 10), (ULONG)SPS_ACCEPT_NOEXCLUDE);
  EXPECT_EQ(ShownAddress(), SlotAddress(1));
  // A key that marks equal halves is never taken for a cached shape.
  Masks empty;
  empty.Fill(0, 0);
  ASSERT_EQ(CursorShapeChecksum(empty.bytes), 0x12345678u);
  SetShape(empty, 0, 0, 10, 10);
  SetShape(empty, 0, 0, 10, 10);
  // The two calls take slots 2 and 3. Had the second one been found in the cache, the address
  // would still be that of slot 2.
  EXPECT_EQ(ShownAddress(), SlotAddress(3)) << "converted again into the next slot";
}

// A tool's board escape recolours the pointer GDI set: sub-code 6 takes the colours, 103 rewrites
// the shown slot from the shape, points the chip at it and empties the cache, so the next shape
// is converted anew in the new colours. With a colour pointer up, 103 refuses.
TEST_F(PointerTest, TheBoardEscapeRecoloursTheLivePointer) {
  BootAt(GdiDevmode(640, 480, 16, 60));
  for (uint32_t y = 0; y < 480; y++) {
    uint16_t *row = (uint16_t *)(Pdev()->frameBuffer + y * Pdev()->screenPitch);
    std::fill(row, row + 640, (uint16_t)0x4210);
  }
  // A pixel of row 0 made transparent gives the shape a key (the two-colour shape's is 0).
  Masks shape = TwoColourShape();
  shape.SetAnd(0, 1);
  ASSERT_EQ(SetShape(shape, 4, 6, 100, 50), (ULONG)SPS_ACCEPT_NOEXCLUDE);
  ASSERT_NE(Pdev()->cursorKeys[0], 0u);
  // The first two little-endian words are the sub-code, 6, and the block's length, 14. The last
  // six bytes are the colours: red for black's place and blue for white's.
  uint8_t colours[14] = {6, 0, 14, 0, 1, 0, 0, 0, 255, 0, 0, 0, 0, 255};
  ASSERT_EQ(GdiEscape(&board_.driver, ESCAPE_BOARD, sizeof(colours), colours, 0, nullptr), 1u);
  uint8_t apply[6] = {103, 0, 6, 0, 1, 0};
  ASSERT_EQ(GdiEscape(&board_.driver, ESCAPE_BOARD, sizeof(apply), apply, 0, nullptr), 1u);
  EXPECT_TRUE(Pdev()->ddFlags & PTR_CUSTOM_COLOURS);
  EXPECT_EQ(ShownAddress(), SlotAddress(kShownSlot));
  EXPECT_EQ(Texel(kShownSlot, 0, 0), 0xFC00);
  EXPECT_EQ(Texel(kShownSlot, 0, 20), 0x801F);
  EXPECT_EQ(Texel(kShownSlot, 20, 20), 0x0000);
  for (uint32_t key : Pdev()->cursorKeys) {
    EXPECT_EQ(key, 0u);
  }
  std::vector<ULONG> screen(640 * 480);
  ULONG width = 0, height = 0;
  ASSERT_TRUE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height));
  // (96, 44) is the shape's corner after the hot spot is taken off. Row 44 + 16 = 60 is the first
  // white one, and column 96 + 16 = 112 there is the first transparent one.
  EXPECT_EQ(screen[44 * 640 + 96], 0xFF0000u);
  EXPECT_EQ(screen[60 * 640 + 96], 0x0000FFu);
  EXPECT_EQ(screen[60 * 640 + 112], 0x848484u) << "transparent";

  ASSERT_EQ(SetShape(shape, 4, 6, 100, 50), (ULONG)SPS_ACCEPT_NOEXCLUDE);
  // The counter already points past the slot just filled; adding 3 and masking steps back one with
  // the wrap, so 2 gives slot 1 and 0 gives slot 3.
  uint32_t slot = (Pdev()->cursorNextSlot + 3) & 3;
  EXPECT_EQ(ShownAddress(), SlotAddress(slot));
  EXPECT_EQ(Texel(slot, 0, 0), 0xFC00) << "converted again, in the custom colours";

  ASSERT_EQ(GdiSetPointerShape(&board_.driver, MaskSurface(TwoColourShape()), Bitmap(32, 32, BMF_16BPP), nullptr, 0,
                               0, 5, 5),
            (ULONG)SPS_ACCEPT_NOEXCLUDE);
  EXPECT_EQ(GdiEscape(&board_.driver, ESCAPE_BOARD, sizeof(apply), apply, 0, nullptr), 0u);
}

TEST_F(PointerTest, ShapesTheHardwareCannotShowAreDeclinedWithThePointerHidden) {
  BootAt(GdiDevmode(640, 480, 16, 60));
  ASSERT_EQ(SetShape(TwoColourShape(), 0, 0, 100, 100), (ULONG)SPS_ACCEPT_NOEXCLUDE);
  // The mask holds the AND half above the XOR half, so 48 x 96 is a 48 x 48 shape, larger than the
  // 32 x 32 the slots hold.
  SURFOBJ *big = Bitmap(48, 96, BMF_1BPP);
  EXPECT_EQ(GdiSetPointerShape(&board_.driver, big, nullptr, nullptr, 0, 0, 100, 100), (ULONG)SPS_DECLINE);
  EXPECT_EQ(Position(), HiddenPosition());
  EXPECT_FALSE(Pdev()->ddFlags & PTR_HW_SHAPE);

  // In the 960 x 720 mode nothing is shown by the hardware.
  ASSERT_EQ(SetShape(TwoColourShape(), 0, 0, 100, 100), (ULONG)SPS_ACCEPT_NOEXCLUDE);
  // The flag is set in the PDEV by hand, without a mode set, so the same shape that was accepted
  // just before is now declined.
  Pdev()->attributeFlags |= DISPLAY_MODE_960X720;
  EXPECT_EQ(SetShape(TwoColourShape(), 0, 0, 100, 100), (ULONG)SPS_DECLINE);
  SURFOBJ *colour = Bitmap(32, 32, BMF_16BPP);
  EXPECT_EQ(GdiSetPointerShape(&board_.driver, MaskSurface(TwoColourShape()), colour, nullptr, 0, 0, 1, 1),
            (ULONG)SPS_DECLINE);
}

TEST_F(PointerTest, ThePositionFollowsTheHotSpotDoubleScanAndTheTvScales) {
  BootAt(GdiDevmode(640, 480, 16, 60));
  DisplayPdev *pdev = Pdev();
  // Negative places are 16-bit two's complement: (1, 2) less the hot spot (4, 6) is (-3, -4), or
  // 0xFFFD and 0xFFFC. Double scan turns y = 44 into 88. In the first TV case 0x200000 doubles y
  // to 88, and x is (96 + 8) halved by 0x80000, which is 52.
  struct Case {
    const char *name;
    uint32_t height;
    TvState tv;
    LONG x, y;
    ULONG position;
  } cases[] = {
      {"the hot spot is taken off", 480, {}, 100, 50, 44u << 16 | 96u},
      {"left of and above the screen", 480, {}, 1, 2, 0xFFFCu << 16 | 0xFFFDu},
      {"a double-scanned 320 x 200 mode doubles y", 200, {}, 100, 50, 88u << 16 | 96u},
      {"TV scales with the x offset", 480, {2, 640, 480, 0x200000, 0x80000, 2, 8, 0}, 100, 50, 88u << 16 | 52u},
      {"a TV scale of 0 counts as 1.0", 480, {2, 640, 480, 0, 0, 2, 0, 0}, 100, 50, 44u << 16 | 96u},
      {"TV keeps negative steps signed", 480, {2, 640, 480, 0x200000, 0x200000, 2, 0, 0}, 0, 0,
       0xFFFDu << 16 | 0xFFFEu},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pdev->screenHeight = c.height;
    pdev->tvState = c.tv;
    pdev->cursorHotX = 4;
    pdev->cursorHotY = 6;
    // Called directly on a PDEV whose height, TV state and hot spot were set by hand, so the
    // arithmetic is tested without a mode set for each case.
    MoveCursorHw(pdev, c.x, c.y);
    EXPECT_EQ(Position(), c.position);
    KvxLogClear();
    // The place is expected to stay as it was: at this level -1 writes nothing, while the same x
    // through GdiMovePointer above moves the pointer off the screen.
    MoveCursorHw(pdev, -1, c.y);
    EXPECT_EQ(KvxLogCount(), 0u) << "x = -1 changes nothing";
    EXPECT_EQ(Position(), c.position);
  }
  // The height and the TV state go back to what the boot had set up, before the fixture shuts the
  // board down.
  pdev->screenHeight = 480;
  pdev->tvState = {};
}

TEST_F(PointerTest, OnTvAt8BppRowsBelowTheEncodersLastLineAreCut) {
  KvxConfig config;
  KvxDefaultConfig(&config);
  config.crtc28 = 0x80;   // started on TV
  BootAt(GdiDevmode(640, 480, 8, 60), &config);
  ASSERT_EQ(Pdev()->tvState.tvMode, 2u);
  ASSERT_EQ(Pdev()->tvState.tvFlag, 0u);
  Masks opaque;
  // Opaque white everywhere, so a texel of 0 in the slot can only come from the cut.
  opaque.Fill(0, ~0u);
  ASSERT_EQ(SetShape(opaque, 0, 0, 10, 470), (ULONG)SPS_ACCEPT_NOEXCLUDE);
  EXPECT_EQ(ShownAddress(), SlotAddress(kShownSlot));
  for (int row = 0; row < 32; row++) {
    EXPECT_EQ(Texel(kShownSlot, 7, row), row < 6 ? 0xFFFF : 0) << row;
  }
  EXPECT_EQ(Pdev()->cursorShape[31 * 32], 0xFFFF) << "the shape itself keeps every row";
  GdiMovePointer(&board_.driver, 10, 400);
  EXPECT_EQ(Texel(kShownSlot, 7, 31), 0xFFFF);
}

// Fails the cursor's region request, as a resource manager without room would.
bool RefuseCursorRegion(DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize, LPDWORD returned,
                        DWORD *result) {
  if (code == RM_GET_REGION && strcmp((const char *)(uintptr_t)((RmGetRegion *)output)->name, "cursor") == 0) {
    ((RmGetRegion *)output)->status = 4;
    *returned = 0;
    *result = 0;
    return true;
  }
  // Everything but the request for the region named "cursor" takes the recording path, so the boot
  // works as usual and RmRequests still has its list.
  return RecordIoctl(code, input, inputSize, output, outputSize, returned, result);
}

TEST_F(PointerTest, WithoutTheCursorRegionNothingIsCopied) {
  // Installed before the boot, because the region is asked for while the PDEV is being enabled.
  GdiSetDeviceIoControlFilter(RefuseCursorRegion);
  BootAt(GdiDevmode(640, 480, 16, 60));
  EXPECT_TRUE(Pdev()->ddFlags & DD_NO_CURSOR_REGION);
  EXPECT_EQ(Pdev()->cursorImage, nullptr);
  size_t bytes = 0;
  uint8_t *video = KvxVideoMemory(&bytes);
  // The end of the video memory is cleared first, so that any byte of a pointer image written
  // there shows up in the loop below.
  memset(video + bytes - CURSOR_REGION_BYTES, 0, CURSOR_REGION_BYTES);
  Masks opaque;
  opaque.Fill(0, ~0u);
  // Without the region the call is still accepted; the shape is simply not copied anywhere.
  EXPECT_EQ(SetShape(opaque, 0, 0, 10, 10), (ULONG)SPS_ACCEPT_NOEXCLUDE);
  EXPECT_EQ(GdiSetPointerShape(&board_.driver, MaskSurface(opaque), Bitmap(32, 32, BMF_16BPP), nullptr, 0, 0, 5, 5),
            (ULONG)SPS_ACCEPT_NOEXCLUDE);
  for (size_t i = bytes - CURSOR_REGION_BYTES; i < bytes; i++) {
    ASSERT_EQ(video[i], 0) << i;
  }
  // Leaving the mode is where a region that had been granted would be given back.
  GdiAssertMode(&board_.driver, FALSE);
  std::vector<ULONG> requests = RmRequests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), (ULONG)RM_RELEASE_REGION), 0) << "nothing to release";
}

TEST_F(PointerTest, ColourPointersTakeTheirBitmapsPixelsWhereTheAndMaskIsClear) {
  BootAt(GdiDevmode(640, 480, 16, 60));
  // Entry 10 is red in the one palette, and the other is grey throughout. Index 10 therefore gives
  // a different texel depending on which palette the driver reads.
  std::vector<ULONG> red256(256, 0), grey16(16, 0x808080);
  red256[10] = 0x0000FF;   // red
  HPALETTE source256 = EngCreatePalette(PAL_INDEXED, 256, red256.data(), 0, 0, 0);
  HPALETTE source16 = EngCreatePalette(PAL_INDEXED, 16, grey16.data(), 0, 0, 0);
  XLATEOBJ xlate = {};
  // Expected texels keep the top five bits of a component and add bit 15. The default palette's
  // entry 10 is (64, 32, 0), so red is 64 >> 3 = 8 and green 32 >> 3 = 4. The 32 bpp pixel has
  // blue 255, giving 31, and red 128, giving 16.
  struct Case {
    const char *name;
    ULONG format;
    LONG size;
    std::vector<uint8_t> pixel;   // every pixel of the bitmap
    HPALETTE source;
    ULONG result;
    uint16_t texel;               // of an opaque pixel
  } cases[] = {
      {"8 bpp through a 256-entry source palette", BMF_8BPP, 32, {10}, source256, SPS_ACCEPT_NOEXCLUDE, 0xFC00},
      {"8 bpp without a 256-entry palette: the default one", BMF_8BPP, 32, {10}, source16, SPS_ACCEPT_NOEXCLUDE,
       0x8000 | 8 << 10 | 4 << 5},
      {"16 bpp as it stands", BMF_16BPP, 32, {0x1F, 0x7C}, nullptr, SPS_ACCEPT_NOEXCLUDE, 0xFC1F},
      {"32 bpp blue, green, red", BMF_32BPP, 32, {0xFF, 0x00, 0x80, 0x00}, nullptr, SPS_ACCEPT_NOEXCLUDE,
       0x8000 | 16 << 10 | 31},
      {"a larger bitmap's top left corner", BMF_16BPP, 40, {0x1F, 0x7C}, nullptr, SPS_ACCEPT_NOEXCLUDE, 0xFC1F},
      {"4 bpp is not taken", BMF_4BPP, 32, {0}, nullptr, SPS_DECLINE, 0},
      {"a bitmap smaller than 32 x 32 is not read", BMF_16BPP, 16, {0x1F, 0x7C}, nullptr, SPS_DECLINE, 0},
  };
  Masks shape;
  shape.Fill(0, 0);
  shape.SetAnd(0, 0x80000000);   // pixel (0, 0) transparent
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SURFOBJ *colour = Bitmap(c.size, c.size, c.format);
    for (LONG y = 0; y < c.size; y++) {
      uint8_t *row = (uint8_t *)colour->pvScan0 + y * colour->lDelta;
      // The 4 bpp bitmap is not filled, since its pixels are not whole bytes; it is declined for
      // its format anyway.
      for (LONG x = 0; x < c.size && c.format != BMF_4BPP; x++) {
        memcpy(row + x * c.pixel.size(), c.pixel.data(), c.pixel.size());
      }
    }
    GdiSetXlatePalettes(&xlate, c.source, nullptr);
    // Cleared so that the previous case's shape cannot pass for this one's.
    memset(Pdev()->cursorShape, 0, sizeof(Pdev()->cursorShape));
    EXPECT_EQ(GdiSetPointerShape(&board_.driver, MaskSurface(shape), colour, c.source ? &xlate : nullptr, 1, 1, 50,
                                 60),
              c.result);
    EXPECT_FALSE(Pdev()->ddFlags & PTR_HW_SHAPE);
    if (c.result == SPS_DECLINE) {
      EXPECT_EQ(Position(), HiddenPosition());
      continue;
    }
    EXPECT_EQ(ShownAddress(), SlotAddress(kShownSlot));
    EXPECT_EQ(Position(), 59u << 16 | 49u);
    EXPECT_EQ(Texel(kShownSlot, 5, 5), c.texel);
    // A transparent pixel still carries the bitmap's colour in its low 15 bits; just the opaque
    // bit is missing.
    EXPECT_EQ(Texel(kShownSlot, 0, 0), c.texel & 0x7FFF) << "the AND mask keeps bit 15 clear";
  }
  // The XLATEOBJ lets go of the palettes before they are deleted.
  GdiSetXlatePalettes(&xlate, nullptr, nullptr);
  EngDeletePalette(source256);
  EngDeletePalette(source16);
}

// A colour pointer drawn in a device bitmap: read from the bitmap's video memory once the chip is
// idle, or from the DIB it was moved to.
TEST_F(PointerTest, ColourPointersFromDeviceBitmapsReadTheSurfaceBehindThem) {
  BootAt(GdiDevmode(640, 480, 16, 60));
  typedef HBITMAP(APIENTRY * CreateProc)(DHPDEV, SIZEL, ULONG);
  typedef VOID(APIENTRY * DeleteProc)(DHSURF);
  CreateProc create = (CreateProc)(void (*)(void))board_.driver.entries[INDEX_DrvCreateDeviceBitmap];
  DeleteProc del = (DeleteProc)(void (*)(void))board_.driver.entries[INDEX_DrvDeleteDeviceBitmap];
  HBITMAP hbm = create(board_.driver.pdev, SIZEL{32, 32}, Pdev()->bitmapFormat);
  ASSERT_NE(hbm, nullptr);
  // The handle is used as the SURFOBJ's address, which holds for the engine these tests run on.
  SURFOBJ *dfb = (SURFOBJ *)hbm;
  DeviceSurface *device = (DeviceSurface *)dfb->dhsurf;
  ASSERT_EQ(device->kind, (uint32_t)DFB_IN_VIDEO_MEMORY);
  // What `data` points to depends on `kind`: an OffscreenNode while the bitmap is in video memory,
  // and the DIB's SURFOBJ after the move below.
  OffscreenNode *node = (OffscreenNode *)device->data;
  for (int y = 0; y < 32; y++) {
    // Written with bit 15 clear, so the 0xFC1F expected further down shows that the driver adds
    // the opaque bit itself.
    for (int x = 0; x < 32; x++) ((uint16_t *)(node->address + y * node->pitch))[x] = 0x7C1F;
  }
  Masks shape;
  shape.Fill(0, 0);
  shape.SetAnd(0, 0x80000000);   // pixel (0, 0) transparent
  EXPECT_EQ(GdiSetPointerShape(&board_.driver, MaskSurface(shape), dfb, nullptr, 1, 1, 50, 60),
            (ULONG)SPS_ACCEPT_NOEXCLUDE);
  EXPECT_EQ(Texel(kShownSlot, 5, 5), 0xFC1F) << "from video memory";
  EXPECT_EQ(Texel(kShownSlot, 0, 0), 0x7C1F);

  ASSERT_TRUE(MoveDfbToDib(Pdev(), node));
  ASSERT_EQ(device->kind, (uint32_t)DFB_IN_DIB);
  SURFOBJ *dib = (SURFOBJ *)device->data;
  for (int y = 0; y < 32; y++) {
    // Another colour than the one in video memory: 0x83E0 in the slot can then come from nowhere
    // but the DIB.
    for (int x = 0; x < 32; x++) ((uint16_t *)((uint8_t *)dib->pvScan0 + y * dib->lDelta))[x] = 0x03E0;
  }
  EXPECT_EQ(GdiSetPointerShape(&board_.driver, MaskSurface(shape), dfb, nullptr, 1, 1, 50, 60),
            (ULONG)SPS_ACCEPT_NOEXCLUDE);
  EXPECT_EQ(Texel(kShownSlot, 5, 5), 0x83E0) << "from the DIB";
  // The driver's side of the bitmap goes first, while the SURFOBJ that names it still exists.
  del(dfb->dhsurf);
  EngDeleteSurface((HSURF)hbm);
}

// The desktop's helper: the default palette into the DAC at 8 bpp and the arrow with its tip at
// the place asked for.
TEST_F(PointerTest, TheDesktopHelperLoadsThePaletteAndShowsTheArrow) {
  BootAt(GdiDevmode(640, 480, 8, 60));
  memset(Pdev()->frameBuffer, 7, (size_t)Pdev()->screenPitch * 480);   // silver
  ASSERT_TRUE(BoardLoadPaletteAndPointer(&board_, true, 100, 50));
  BYTE rgb[3];
  // Entry 9 is (166, 202, 240) in the default palette, so these values show that it reached the
  // DAC.
  KvxDacEntry(9, rgb);
  EXPECT_EQ(rgb[0], 166);
  EXPECT_EQ(rgb[2], 240);
  std::vector<ULONG> screen(640 * 480);
  ULONG width = 0, height = 0;
  ASSERT_TRUE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height));
  EXPECT_EQ(screen[50 * 640 + 100], 0x000000u) << "the tip";
  EXPECT_EQ(screen[52 * 640 + 101], 0xFFFFFFu) << "inside the arrow";
  // Index 7 of the loaded palette shows as silver, so the pixels right of the tip and above it
  // prove that the arrow's corner is exactly at (100, 50).
  EXPECT_EQ(screen[50 * 640 + 101], 0xC0C0C0u) << "beside the tip";
  EXPECT_EQ(screen[49 * 640 + 100], 0xC0C0C0u);
}

}  // namespace
