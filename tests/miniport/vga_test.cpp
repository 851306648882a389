// The miniport's VGA services: bounds of the palette, font, text-cursor and state requests, what
// each leaves in the VGA core, and a saved state brought back over a scrambled chip.
#include <random>

#include "miniport_fixture.h"

namespace {

// Sends the miniport's VGA requests and checks three things: the status, the returned length and
// what the simulated chip holds afterwards. Request carries the simple buffered calls and keeps
// their output in output_, while the save and restore tests call Send themselves because their
// record points at a separate state buffer. LoadChip puts the chip in a random but reproducible
// state, and snapshots taken before and after a round trip are compared byte by byte. The text
// services need WithMode first, and shaping the cursor also needs a font height in the extension.
class VgaTest : public MiniportTest {
protected:
  void SetUp() override {
    MiniportTest::SetUp();
    ASSERT_EQ(Boot(), STATUS_SUCCESS);
    ASSERT_TRUE(Open());
  }
  // The text services want a mode in force; the mode set is not what is tested here.
  void WithMode() { Extension()->currentMode = &mode_; }

  DWORD Request(ULONG code, const void *input, ULONG inputLength, ULONG outputLength, ULONG *returned) {
    // Input and output share one buffer sized for the larger of the two, so bytes the driver does
    // not write come back holding the input.
    std::vector<BYTE> buffer(inputLength > outputLength ? inputLength : outputLength);
    if (inputLength) {
      memcpy(buffer.data(), input, inputLength);
    }
    DWORD status = Send(code, inputLength ? buffer.data() : nullptr, inputLength, buffer.data(), outputLength, returned);
    // Kept on failure too; a test has to check the status before it reads the output.
    output_ = buffer;
    return status;
  }

  std::vector<BYTE> output_;
  // WithMode stores this member's address in the extension, so the entry has to outlive every
  // request of the test. Its zeroed contents are enough for the text services.
  MiniportModeEntry mode_ = {};
};

// The input may be longer than inputLength: the length the driver is told is what a case varies,
// while the bytes behind it stay readable.
struct BoundsCase {
  ULONG code;
  std::vector<BYTE> input;
  ULONG inputLength, outputLength;
  DWORD status;
  ULONG information;
};

// Lays the values out low byte first, so {1, 256} becomes 01 00 00 01. The 16 filler bytes let a
// case claim a few entries of data without spelling them out.
std::vector<BYTE> Halves(std::initializer_list<USHORT> halves) {
  std::vector<BYTE> bytes;
  for (USHORT h : halves) {
    bytes.push_back((BYTE)h);
    bytes.push_back((BYTE)(h >> 8));
  }
  bytes.resize(bytes.size() + 16, 0x11);   // colour and palette data
  return bytes;
}

// The header is width, height and size, with glyph data from byte 8. There is room for 256 glyphs
// of 33 lines, one line more than the driver accepts, plus slack for the 11 extra bytes a request
// counts. The size field is stored as given and may lie about the data; that is what the wrap
// cases use.
std::vector<BYTE> Font(USHORT width, USHORT height, ULONG size) {
  std::vector<BYTE> bytes(8 + 33 * 256 + 16, 0);
  memcpy(&bytes[0], &width, 2);
  memcpy(&bytes[2], &height, 2);
  memcpy(&bytes[4], &size, 4);
  for (size_t i = 8; i < bytes.size(); i++) {
    bytes[i] = (BYTE)(i * 13);
  }
  return bytes;
}

TEST_F(VgaTest, EveryRequestChecksItsBuffersAndArguments) {
  WithMode();
  // The cursor cases compare their top line with this height. The one font that loads successfully
  // in the table is also 16 lines, so the limit holds through the run.
  Extension()->fontHeight = 16;
  // Width is the bottom line, Height the top line.
  const VIDEO_CURSOR_ATTRIBUTES fine = {14, 15, 0, 0, 0, 1}, tooTall = {14, 16, 0, 0, 0, 1}, tooWide = {32, 0, 0, 0, 0, 1};
  auto attributes = [](const VIDEO_CURSOR_ATTRIBUTES &a) {
    return std::vector<BYTE>((const BYTE *)&a, (const BYTE *)&a + sizeof(a));
  };
  // 122 means the buffer is too small, 87 an invalid argument. Colour entries take 4 bytes after a
  // 4-byte header, so two need 12 and 11 is refused; palette entries take 2, so one needs 6. First
  // entry plus count may reach 256 or 16 but not pass it: 255 + 2 and 15 + 2 fail. A font size of
  // 0xFFFFFFF5 plus 11 is 0 in 32 bits. A size of 4095 is one short of 16 lines for 256 glyphs.
  // Cases run in order on one adapter.
  const BoundsCase cases[] = {
      // Colour registers: count, first entry.
      {IOCTL_VIDEO_SET_COLOR_REGISTERS, Halves({1, 0}), 3, 0, 122, 0},
      {IOCTL_VIDEO_SET_COLOR_REGISTERS, Halves({2, 0}), 11, 0, 122, 0},
      {IOCTL_VIDEO_SET_COLOR_REGISTERS, Halves({0, 0}), 4, 0, 87, 0},
      {IOCTL_VIDEO_SET_COLOR_REGISTERS, Halves({1, 256}), 8, 0, 87, 0},
      {IOCTL_VIDEO_SET_COLOR_REGISTERS, Halves({2, 255}), 12, 0, 87, 0},
      {IOCTL_VIDEO_SET_COLOR_REGISTERS, Halves({1, 255}), 8, 0, 0, 0},
      {IOCTL_VIDEO_SET_COLOR_REGISTERS, Halves({2, 0}), 12, 0, 0, 0},
      // Attribute palette.
      {IOCTL_VIDEO_SET_PALETTE_REGISTERS, Halves({1, 0}), 5, 0, 122, 0},
      {IOCTL_VIDEO_SET_PALETTE_REGISTERS, Halves({2, 0}), 7, 0, 122, 0},
      {IOCTL_VIDEO_SET_PALETTE_REGISTERS, Halves({0, 0}), 6, 0, 87, 0},
      {IOCTL_VIDEO_SET_PALETTE_REGISTERS, Halves({1, 256}), 6, 0, 87, 0},
      {IOCTL_VIDEO_SET_PALETTE_REGISTERS, Halves({2, 15}), 8, 0, 87, 0},
      {IOCTL_VIDEO_SET_PALETTE_REGISTERS, Halves({1, 15}), 6, 0, 0, 0},
      // Font: the size must lie inside the input, with no wrap of size + 11 letting a short one by.
      {IOCTL_VIDEO_LOAD_AND_SET_FONT, Font(8, 16, 4096), 11, 0, 122, 0},
      {IOCTL_VIDEO_LOAD_AND_SET_FONT, Font(8, 16, 0xFFFFFFF5), 12, 0, 122, 0},
      {IOCTL_VIDEO_LOAD_AND_SET_FONT, Font(8, 32, 0xFFFFFFFF), 12, 0, 122, 0},
      {IOCTL_VIDEO_LOAD_AND_SET_FONT, Font(8, 16, 4096), 4096 + 10, 0, 122, 0},
      {IOCTL_VIDEO_LOAD_AND_SET_FONT, Font(7, 16, 4096), 4096 + 11, 0, 87, 0},
      {IOCTL_VIDEO_LOAD_AND_SET_FONT, Font(8, 33, 8448), 8448 + 11, 0, 87, 0},
      {IOCTL_VIDEO_LOAD_AND_SET_FONT, Font(8, 0, 4096), 4096 + 11, 0, 87, 0},
      {IOCTL_VIDEO_LOAD_AND_SET_FONT, Font(8, 16, 4095), 4095 + 11, 0, 122, 0},
      {IOCTL_VIDEO_LOAD_AND_SET_FONT, Font(9, 16, 4096), 4096 + 11, 0, 0, 0},
      // Text cursor (the font above is 16 lines high).
      {IOCTL_VIDEO_QUERY_CURSOR_POSITION, {}, 0, 3, 122, 0},
      {IOCTL_VIDEO_QUERY_CURSOR_POSITION, {}, 0, 4, 0, 4},
      {IOCTL_VIDEO_SET_CURSOR_POSITION, Halves({3, 4}), 3, 0, 122, 0},
      {IOCTL_VIDEO_SET_CURSOR_POSITION, Halves({3, 4}), 4, 0, 0, 0},
      {IOCTL_VIDEO_QUERY_CURSOR_ATTR, {}, 0, 9, 122, 0},
      {IOCTL_VIDEO_QUERY_CURSOR_ATTR, {}, 0, 10, 0, 10},
      {IOCTL_VIDEO_SET_CURSOR_ATTR, attributes(fine), 9, 0, 122, 0},
      {IOCTL_VIDEO_SET_CURSOR_ATTR, attributes(tooTall), 10, 0, 87, 0},
      {IOCTL_VIDEO_SET_CURSOR_ATTR, attributes(tooWide), 10, 0, 87, 0},
      {IOCTL_VIDEO_SET_CURSOR_ATTR, attributes(fine), 10, 0, 0, 0},
      {IOCTL_VIDEO_ENABLE_VDM, {}, 0, 0, 0, 0},
  };
  for (const BoundsCase &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "code " << c.code << std::dec << " in " << c.inputLength << " out "
                                    << c.outputLength << " case " << (&c - cases));
    // Request copies inputLength bytes, so a case that claims more than its vector holds would
    // read past it.
    ASSERT_LE(c.inputLength, c.input.size());
    // A value no case expects, so a returned length of 0 has to come from the call.
    ULONG returned = 0xDEAD;
    EXPECT_EQ(Request(c.code, c.input.data(), c.inputLength, c.outputLength, &returned), c.status);
    EXPECT_EQ(returned, c.information);
  }
  // The last case of the table enabled the VDM, which traps four ports; the port driver and the
  // extension have to agree on the count.
  EXPECT_EQ(VpTrappedPortCount(), 4u);
  EXPECT_EQ(Extension()->trappedPortCount, 4u);
}

TEST_F(VgaTest, TextServicesWantAModeFirst) {
  // Its first four bytes double as a cursor position below. The values do not matter there, only
  // that the length is sufficient, so the missing mode is the one reason left to refuse.
  const VIDEO_CURSOR_ATTRIBUTES attributes = {1, 2, 0, 0, 0, 1};
  const std::vector<BYTE> font = Font(8, 16, 4096);
  const struct {
    ULONG code;
    const void *input;
    ULONG inputLength, outputLength;
  } cases[] = {
      {IOCTL_VIDEO_LOAD_AND_SET_FONT, font.data(), 4096 + 11, 0},
      {IOCTL_VIDEO_QUERY_CURSOR_POSITION, nullptr, 0, 4},
      {IOCTL_VIDEO_SET_CURSOR_POSITION, &attributes, 4, 0},
      {IOCTL_VIDEO_QUERY_CURSOR_ATTR, nullptr, 0, 10},
      {IOCTL_VIDEO_SET_CURSOR_ATTR, &attributes, 10, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    ULONG returned = 0xDEAD;
    EXPECT_EQ(Request(c.code, c.input, c.inputLength, c.outputLength, &returned), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(returned, 0u);
  }
  EXPECT_EQ(Extension()->fontHeight, 0u) << "no font recorded";
  // Before any font the cursor cannot be shaped: its height is never below a font height of 0.
  WithMode();
  ULONG returned;
  // The top line is 2 here, and it would have to be below a height of 0.
  EXPECT_EQ(Request(IOCTL_VIDEO_SET_CURSOR_ATTR, &attributes, 10, 0, &returned), ERROR_INVALID_PARAMETER);
}

TEST_F(VgaTest, PaletteFontAndCursorReachTheVgaCore) {
  WithMode();
  ULONG returned;
  // Two DAC entries from 254, eight bits each.
  const BYTE clut[12] = {2, 0, 254, 0, 0x12, 0x34, 0xFE, 0, 0xAB, 0xCD, 0xEF, 0};
  // The request holds the count 2 and the first entry 254 as 16-bit values, then red, green, blue
  // and a pad byte per entry.
  ASSERT_EQ(Request(IOCTL_VIDEO_SET_COLOR_REGISTERS, clut, sizeof(clut), 0, &returned), 0u);
  BYTE rgb[3];
  KvxDacEntry(254, rgb);
  EXPECT_EQ(std::vector<BYTE>(rgb, rgb + 3), (std::vector<BYTE>{0x12, 0x34, 0xFE}));
  KvxDacEntry(255, rgb);
  EXPECT_EQ(std::vector<BYTE>(rgb, rgb + 3), (std::vector<BYTE>{0xAB, 0xCD, 0xEF}));

  // Attribute palette entries 14 and 15, then the palette address source back on.
  const USHORT palette[4] = {2, 14, 0x1A2B, 0x003F};
  ASSERT_EQ(Request(IOCTL_VIDEO_SET_PALETTE_REGISTERS, palette, sizeof(palette), 0, &returned), 0u);
  KvxVgaRegisters vga;
  KvxVgaSnapshot(&vga);
  // Palette values arrive as 16-bit words and the register takes the low byte: 0x1A2B leaves 0x2B.
  EXPECT_EQ(vga.attribute[14], 0x2B);
  EXPECT_EQ(vga.attribute[15], 0x3F);
  // Bit 5 is the palette address source. Writing palette entries needs it clear, and the display
  // would stay blank if it were not set again.
  EXPECT_EQ(vga.attributeIndex, 0x20);

  // A 14-line font: glyph g's rows at plane 2, 32 bytes apart; the cell height in CRTC 9.
  std::vector<BYTE> font = Font(8, 14, 14 * 256);
  ASSERT_EQ(Request(IOCTL_VIDEO_LOAD_AND_SET_FONT, font.data(), 14 * 256 + 11, 0, &returned), 0u);
  size_t bytes;
  const BYTE *memory = KvxVideoMemory(&bytes);
  for (int glyph : {0, 1, 65, 255}) {
    for (int row : {0, 13}) {
      // Video memory interleaves the four planes, so plane 2 of offset n is byte 4n + 2. For glyph
      // 65, row 13, the offset is 65 * 32 + 13 = 2093, or byte 8374, while the source packs 14
      // rows per glyph and has it at 8 + 910 + 13 = 931.
      EXPECT_EQ(memory[4 * (glyph * 32 + row) + 2], font[8 + glyph * 14 + row]) << glyph << " " << row;
    }
  }
  KvxVgaSnapshot(&vga);
  EXPECT_EQ(vga.crtc[9], 13);
  // 0xFF includes bit 5, the VGA's cursor-disable bit, so loading a font leaves the cursor off
  // until a shape is set.
  EXPECT_EQ(vga.crtc[0x0A], 0xFF);
  EXPECT_EQ(vga.crtc[0x0B], 0x00);
  EXPECT_EQ(vga.sequencer[2], 0x0F) << "plane access put back";
  EXPECT_EQ(Extension()->fontWidth, 8u);

  // Cursor shape: top line, bottom line clipped to the font, the disable bit; other bits kept.
  const struct {
    USHORT top, bottom;
    BYTE enable;
    BYTE start, end;
  } shapes[] = {
      {3, 12, 1, 0xC3, 0x0C},
      {0, 31, 0, 0xE0, 0x0D},
  };
  for (const auto &shape : shapes) {
    // A two-byte write puts the low byte in the index port and the high byte in the data port
    // after it: register 0x0A gets 0xC0.
    KvxPortWrite(0x3D4, 2, 0xC00A);   // bits the request keeps
    KvxPortWrite(0x3D4, 2, 0xE00B);
    // Width carries the bottom line and Height the top one, hence the swapped order.
    VIDEO_CURSOR_ATTRIBUTES set = {shape.bottom, shape.top, 7, 9, 3, shape.enable};
    ASSERT_EQ(Request(IOCTL_VIDEO_SET_CURSOR_ATTR, &set, sizeof(set), 0, &returned), 0u);
    KvxVgaSnapshot(&vga);
    EXPECT_EQ(vga.crtc[0x0A], shape.start);
    EXPECT_EQ(vga.crtc[0x0B], (BYTE)(shape.end | 0xE0));
    // Sent as input as well, so the fields the driver leaves alone can be recognised in the shared
    // buffer.
    VIDEO_CURSOR_ATTRIBUTES query = {0x1111, 0x2222, 0x3333, 0x4444, 0x55, 0x66};
    ASSERT_EQ(Request(IOCTL_VIDEO_QUERY_CURSOR_ATTR, &query, sizeof(query), sizeof(query), &returned), 0u);
    memcpy(&query, output_.data(), sizeof(query));
    EXPECT_EQ(query.Height, shape.top);
    // For the second shape this is 31 although the chip holds 13: the query reports the line as
    // requested, not as clipped.
    EXPECT_EQ(query.Width, shape.bottom);
    EXPECT_EQ(query.Enable, shape.enable);
    EXPECT_EQ(query.Column, 0x3333) << "the other fields stay";
    EXPECT_EQ(query.Rate, 0x55);
  }

  const VIDEO_CURSOR_POSITION position = {40, 12};
  ASSERT_EQ(Request(IOCTL_VIDEO_SET_CURSOR_POSITION, &position, sizeof(position), 0, &returned), 0u);
  ASSERT_EQ(Request(IOCTL_VIDEO_QUERY_CURSOR_POSITION, nullptr, 0, 4, &returned), 0u);
  VIDEO_CURSOR_POSITION back;
  memcpy(&back, output_.data(), sizeof(back));
  EXPECT_EQ(back.Column, 40);
  EXPECT_EQ(back.Row, 12);
}

// ---- State save and restore ----

const ULONG kStateSize = 0x408A7;

void Write(USHORT port, BYTE value) { KvxPortWrite(port, 1, value); }
// Fits the sequencer, graphics and CRTC, whose data port follows the index port. The attribute
// controller takes both through 0x3C0 and is written separately.
void WriteIndexed(USHORT port, BYTE index, BYTE value) {
  Write(port, index);
  Write((USHORT)(port + 1), value);
}

struct ChipState {
  bool colour;        // CRTC and status at 0x3Dx
  bool unlocked;      // the chip's extension registers
  bool attributeData; // the attribute flip-flop waits for data
  int dacBytes;       // bytes of a colour triple already written (0 or 1)
};

// Every register, the DAC, the latches and the planes from the generator, in a state a running
// system could be in: sequencer 0 out of reset, clock-select bit 3 of the miscellaneous output
// clear (the restore writes it clear), the DAC entry at the write index with the components the
// position probe writes as zeros (the chip commits each byte as it comes).
void LoadChip(const ChipState &s, std::mt19937 &random) {
  // Each call advances the generator, so adding or reordering calls changes the state that a given
  // seed produces.
  auto any = [&random]() { return (BYTE)random(); };
  size_t bytes;
  BYTE *memory = KvxVideoMemory(&bytes);
  for (size_t i = 0; i < 0x40000; i++) {
    memory[i] = any();
  }
  // Bit 0 picks the 0x3Dx or 0x3Bx addresses, so this write has to precede any CRTC or status
  // access. The mask 0xF6 clears bits 0 and 3.
  Write(0x3C2, (BYTE)((any() & 0xF6) | (s.colour ? 1 : 0)));
  USHORT crtc = s.colour ? 0x3D4 : 0x3B4, status = s.colour ? 0x3DA : 0x3BA;
  // Unlocks the extension registers so the CRTC loop can reach them; the lock state the case asks
  // for is set near the end.
  WriteIndexed(0x3C4, 6, 0x57);
  // Graphics mode with the 64 KB window at 0xA0000, so that the read below reaches video memory
  // and fills the latches. The graphics loop overwrites this register, which is why the latches
  // are loaded first.
  WriteIndexed(0x3CE, 6, 0x05);
  ULONG latches;
  KvxPhysRead(0xA0000 + 0x1234, 1, &latches);   // the latches from another byte than the last
  WriteIndexed(0x3C4, 0, 0x03);
  // Leaves out 0, which holds the reset bits, and 6, which would change the lock while extended
  // registers are still to be written.
  for (BYTE i : {1, 2, 3, 4, 5, 7}) {
    WriteIndexed(0x3C4, i, any());
  }
  for (BYTE i = 0; i < 16; i++) {
    WriteIndexed(0x3CE, i, any());
  }
  // Bit 7 of this register write-protects CRTC 0 to 7. It is cleared before the loop and given its
  // random value only after it.
  WriteIndexed(crtc, 0x11, 0);
  for (int i = 0; i < 256; i++) {
    if (i != 0x11) {
      WriteIndexed(crtc, (BYTE)i, any());
    }
  }
  WriteIndexed(crtc, 0x11, any());
  (void)KvxPortRead(status, 1);
  for (BYTE i = 0; i < 32; i++) {
    // The status read just before resets the flip-flop, so the writes to 0x3C0 alternate index,
    // data from here on.
    Write(0x3C0, i);
    Write(0x3C0, any());
  }
  Write(0x3C6, any());
  Write(0x3C8, 0);
  for (int i = 0; i < 768; i++) {
    Write(0x3C9, any());
  }
  BYTE index = (BYTE)(any() | 1), held = any();
  Write(0x3C8, index);
  Write(0x3C9, s.dacBytes ? held : 0);
  Write(0x3C9, 0);
  Write(0x3C9, s.dacBytes ? 0 : any());
  Write(0x3C8, index);
  // Repeats the first component the entry already has: the position within the triple moves to 1
  // and the colour stays the same.
  for (int i = 0; i < s.dacBytes; i++) {
    Write(0x3C9, held);
  }
  WriteIndexed(0x3C4, 6, s.unlocked ? 0x57 : 0x00);
  (void)KvxPortRead(status, 1);
  // After the status read this write is taken as the index and leaves the flip-flop waiting for
  // data; one more status read turns it back to the index state. Masking with 0x3F keeps the
  // palette address source bit random too.
  Write(0x3C0, (BYTE)(any() & 0x3F));
  if (!s.attributeData) {
    (void)KvxPortRead(status, 1);
  }
  // The index registers come last, because every WriteIndexed above moves them.
  Write(0x3C4, any());
  Write(0x3CE, any());
  Write(crtc, any());
}

// Registers the state buffer does not carry get the value they had before, so that the rest
// compares whole.
void KeepUncarried(const KvxVgaRegisters &before, KvxVgaRegisters *after, bool unlocked) {
  // A register named in this function is not verified by the round trip, so the list must shrink
  // whenever the saved state grows.
  after->sequencer[5] = before.sequencer[5];
  for (int i = 9; i < 16; i++) {
    after->graphics[i] = before.graphics[i];
  }
  after->attribute[0x15] = before.attribute[0x15];
  for (int i = 0x17; i < 32; i++) {
    after->attribute[i] = before.attribute[i];
  }
  for (int i = 0x19; i < 256; i++) {
    // Eight extended CRTC registers, 0x31 to 0x37 and 0x3F, travel with an unlocked chip. The
    // standard ones, up to 0x18, are compared in either case.
    bool extended = (i >= 0x31 && i <= 0x37) || i == 0x3F;
    if (!extended || !unlocked) {   // a locked chip hides its extended registers from the save
      after->crtc[i] = before.crtc[i];
    }
  }
  after->dacReadIndex = before.dacReadIndex;
}

// Lists each differing byte as its offset in the structure and both values in decimal, such as "
// @5:18/52" for 0x12 against 0x34, so a failure points to the register.
std::string Differences(const KvxVgaRegisters &a, const KvxVgaRegisters &b) {
  std::string out;
  const BYTE *x = (const BYTE *)&a, *y = (const BYTE *)&b;
  for (size_t i = 0; i < sizeof(a); i++) {
    if (x[i] != y[i]) {
      out += " @" + std::to_string(i) + ":" + std::to_string(x[i]) + "/" + std::to_string(y[i]);
    }
  }
  return out;
}

TEST_F(VgaTest, SavedStateComesBackOverAScrambledChip) {
  const ChipState states[] = {
      {true, true, false, 0},
      {true, true, true, 1},
      {false, true, false, 1},
      {true, false, true, 0},
  };
  // The layout is 0x8A7 bytes of header and register data followed by four planes of 0x10000 each,
  // 0x408A7 in all. The 16 bytes beyond it stay 0xEE unless the save runs over.
  std::vector<BYTE> buffer(kStateSize + 16);
  for (const ChipState &s : states) {
    SCOPED_TRACE(testing::Message() << "colour " << s.colour << " unlocked " << s.unlocked << " data "
                                    << s.attributeData << " dac " << s.dacBytes);
    // The seed is fixed per case, so a failing state can be reproduced.
    std::mt19937 random(7 + (&s - states));
    LoadChip(s, random);
    memset(Extension()->validatorState, 0, 4);
    KvxVgaRegisters before, after;
    KvxVgaSnapshot(&before);
    size_t bytes;
    const BYTE *memory = KvxVideoMemory(&bytes);
    // A copy is needed because memory points at the live chip, which the second LoadChip
    // overwrites.
    std::vector<BYTE> planes(memory, memory + 0x40000);

    memset(buffer.data(), 0xEE, buffer.size());
    // The record carries a pointer and a length. The state is written through the pointer, and the
    // request's own output is just the record, as the returned length shows.
    VIDEO_HARDWARE_STATE request = {(PVIDEO_HARDWARE_STATE_HEADER)buffer.data(), kStateSize};
    ULONG returned;
    ASSERT_EQ(Send(IOCTL_VIDEO_SAVE_HARDWARE_STATE, &request, sizeof(request), &request, sizeof(request), &returned), 0u);
    EXPECT_EQ(returned, sizeof(request));
    EXPECT_EQ(request.StateLength, kStateSize);
    EXPECT_EQ(buffer[kStateSize], 0xEE) << "nothing past the layout";
    const VIDEO_HARDWARE_STATE_HEADER *header = request.StateHeader;
    EXPECT_EQ(header->Length, 156u);
    EXPECT_EQ(header->VGAStateFlags, 5u);
    EXPECT_EQ(header->ExtendedValidatorStateOffset, 0u);
    EXPECT_EQ(header->AttribIndexDataState, s.attributeData ? 1u : 0u);
    // PortValue is indexed from port 0x3B0, which puts 0x3C7 at 0x17. One written byte of a triple
    // shows up as 0x10.
    EXPECT_EQ(header->PortValue[0x3C7 - 0x3B0], s.dacBytes ? 0x10 : 0x00) << "DAC state and position";

    std::mt19937 other(99);
    // Every field is the opposite of the saved state, so the restore has to switch the CRTC
    // addresses, the lock, the flip-flop and the DAC position back, not merely find them right.
    LoadChip({!s.colour, !s.unlocked, !s.attributeData, 1 - s.dacBytes}, other);
    ASSERT_EQ(Send(IOCTL_VIDEO_RESTORE_HARDWARE_STATE, &request, sizeof(request), nullptr, 0, &returned), 0u);
    EXPECT_EQ(returned, 0u);

    KvxVgaSnapshot(&after);
    KeepUncarried(before, &after, s.unlocked);
    EXPECT_EQ(Differences(before, after), "");
    // The latches leave through the last byte of every plane, which keeps them from then on.
    for (int p = 0; p < 4; p++) {
      EXPECT_EQ(memory[4 * 0xFFFF + p], before.latch[p]) << "plane " << p;
      // These four bytes differ from the planes as saved, so the expected image takes them over
      // once they have been checked; the comparison below then covers all the others.
      planes[4 * 0xFFFF + p] = memory[4 * 0xFFFF + p];
    }
    EXPECT_TRUE(memcmp(planes.data(), memory, planes.size()) == 0) << "the planes";
  }
}

TEST_F(VgaTest, ValidatorStateTravelsWithTheSave) {
  ULONG returned;
  // Without the trapped port table this sets up, a restore that carries validator state is refused
  // with 87, as the header test shows.
  ASSERT_EQ(Send(IOCTL_VIDEO_ENABLE_VDM, nullptr, 0, nullptr, 0, &returned), 0u);
  for (int i = 0; i < 1216; i++) {
    Extension()->validatorState[i] = (UCHAR)(i + 1);
  }
  std::vector<BYTE> buffer(kStateSize);
  VIDEO_HARDWARE_STATE request = {(PVIDEO_HARDWARE_STATE_HEADER)buffer.data(), kStateSize};
  ASSERT_EQ(Send(IOCTL_VIDEO_SAVE_HARDWARE_STATE, &request, sizeof(request), &request, sizeof(request), &returned), 0u);
  EXPECT_EQ(request.StateHeader->VGAStateFlags, 7u);
  // The 1216 bytes run from 999 to 2214, right up to the planes at 0x8A7, which is 2215.
  EXPECT_EQ(request.StateHeader->ExtendedValidatorStateOffset, 999u);
  EXPECT_EQ(buffer[999 + 1215], (BYTE)1216);
  // Cleared so that the values found after the restore can only come from the buffer. The last
  // byte is 1216 cut to 8 bits, 0xC0.
  memset(Extension()->validatorState, 0, 1216);
  ASSERT_EQ(Send(IOCTL_VIDEO_RESTORE_HARDWARE_STATE, &request, sizeof(request), nullptr, 0, &returned), 0u);
  EXPECT_EQ(Extension()->validatorState[1215], (UCHAR)1216);
  EXPECT_EQ(VpTrappedPortCount(), 4u);
}

TEST_F(VgaTest, SaveNeedsTheWholeBuffer) {
  std::vector<BYTE> buffer(kStateSize + 1, 0xEE);
  // A state length above the needed size is accepted, one byte less is not, and both the input and
  // the output record must be complete. On success the information is the size of the record, not
  // of the state.
  const struct {
    bool withBuffer;
    ULONG length, inputLength, outputLength;
    DWORD status;
    ULONG information;
  } cases[] = {
      {true, kStateSize, sizeof(VIDEO_HARDWARE_STATE), sizeof(VIDEO_HARDWARE_STATE) - 1, 122, 0},
      {false, kStateSize, sizeof(VIDEO_HARDWARE_STATE), sizeof(VIDEO_HARDWARE_STATE), 122, 0},
      {true, kStateSize - 1, sizeof(VIDEO_HARDWARE_STATE), sizeof(VIDEO_HARDWARE_STATE), 122, 0},
      {true, 8, sizeof(VIDEO_HARDWARE_STATE), sizeof(VIDEO_HARDWARE_STATE), 122, 0},
      // No record sent: the system buffer holds only what the I/O manager filled it with.
      {true, kStateSize + 1, 0, sizeof(VIDEO_HARDWARE_STATE), 122, 0},
      {true, kStateSize + 1, sizeof(VIDEO_HARDWARE_STATE) - 1, sizeof(VIDEO_HARDWARE_STATE), 122, 0},
      {true, kStateSize + 1, sizeof(VIDEO_HARDWARE_STATE), sizeof(VIDEO_HARDWARE_STATE), 0, sizeof(VIDEO_HARDWARE_STATE)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    memset(buffer.data(), 0xEE, buffer.size());
    VIDEO_HARDWARE_STATE request = {c.withBuffer ? (PVIDEO_HARDWARE_STATE_HEADER)buffer.data() : nullptr, c.length};
    ULONG returned = 0xDEAD;
    EXPECT_EQ(
        Send(IOCTL_VIDEO_SAVE_HARDWARE_STATE, &request, c.inputLength, &request, c.outputLength, &returned),
        c.status);
    EXPECT_EQ(returned, c.information);
    // An accepted save starts the buffer with the header length 156, byte 0x9C, so the first byte
    // tells the two outcomes apart.
    EXPECT_EQ(buffer[0] == 0xEE, c.status != 0) << "a refused save writes nothing";
  }
}

// A restore refused by its checks writes nothing; one refused after the planes leaves the
// registers alone.
TEST_F(VgaTest, RestoreRefusesHeadersThatDoNotFit) {
  std::vector<BYTE> saved(kStateSize);
  VIDEO_HARDWARE_STATE good = {(PVIDEO_HARDWARE_STATE_HEADER)saved.data(), kStateSize};
  ULONG returned;
  ASSERT_EQ(Send(IOCTL_VIDEO_SAVE_HARDWARE_STATE, &good, sizeof(good), &good, sizeof(good), &returned), 0u);
  // The planes begin at 0x8A7; the header and registers before them stay as saved, so each case
  // breaks one thing in an otherwise valid state.
  for (size_t i = 0x8A7; i < kStateSize; i++) {
    saved[i] = (BYTE)(i * 7);   // planes unlike the chip's
  }
  typedef VIDEO_HARDWARE_STATE_HEADER H;
  const struct {
    const char *what;
    // Offset 0 is the Length field, so the "whole" case also leaves the header as it was saved.
    size_t field;        // byte offset of the ULONG changed (0: none)
    ULONG value;
    ULONG length;        // StateLength
    ULONG inputLength;
    DWORD status;
    // The validator flag's offset and trapped table are checked only after the planes are written,
    // so those two refusals still change video memory.
    bool planesWritten;
  } cases[] = {
      {"short input", 0, 0, kStateSize, sizeof(VIDEO_HARDWARE_STATE) - 1, 122, false},
      {"short length", 0, 0, kStateSize - 1, sizeof(VIDEO_HARDWARE_STATE), 122, false},
      {"sequencer past the end", offsetof(H, BasicSequencerOffset), kStateSize - 4, kStateSize, sizeof(VIDEO_HARDWARE_STATE), 87, false},
      {"sequencer wraps", offsetof(H, BasicSequencerOffset), 0xFFFFFFFE, kStateSize, sizeof(VIDEO_HARDWARE_STATE), 87, false},
      {"DAC past the end", offsetof(H, BasicDacOffset), kStateSize - 767, kStateSize, sizeof(VIDEO_HARDWARE_STATE), 87, false},
      {"extended CRTC past", offsetof(H, ExtendedCrtContOffset), kStateSize - 7, kStateSize, sizeof(VIDEO_HARDWARE_STATE), 87, false},
      {"misc data past", offsetof(H, ExtendedMiscDataOffset), kStateSize - 0x8A6, kStateSize, sizeof(VIDEO_HARDWARE_STATE), 87, false},
      {"plane 4 past", offsetof(H, Plane4Offset), 0x308A8, kStateSize, sizeof(VIDEO_HARDWARE_STATE), 87, false},
      {"plane length wraps", offsetof(H, PlaneLength), 0xFFFFFFFF, kStateSize, sizeof(VIDEO_HARDWARE_STATE), 87, false},
      {"plane longer than the window", offsetof(H, PlaneLength), 0x10001, kStateSize + 0x40000, sizeof(VIDEO_HARDWARE_STATE), 87, false},
      {"DIB size wraps 32 bits", offsetof(H, DIBBitsPerPixel), 32, kStateSize, sizeof(VIDEO_HARDWARE_STATE), 87, false},
      {"translation past", offsetof(H, DIBXlatLength), kStateSize + 1, kStateSize, sizeof(VIDEO_HARDWARE_STATE), 87, false},
      {"validator past", offsetof(H, ExtendedValidatorStateOffset), kStateSize - 1215, kStateSize, sizeof(VIDEO_HARDWARE_STATE), 87, false},
      {"validator flag, no offset", offsetof(H, ExtendedValidatorStateOffset), 0, kStateSize, sizeof(VIDEO_HARDWARE_STATE), 87, true},
      {"validator flag, no trapped table", 0, 0, kStateSize, sizeof(VIDEO_HARDWARE_STATE), 87, true},
      {"whole", offsetof(H, Length), 156, kStateSize, sizeof(VIDEO_HARDWARE_STATE), 0, true},
  };
  // Large enough for the case with plane length 0x10001, which claims 0x40000 more bytes so that
  // the window limit is what refuses it, not the buffer's end. Most offset cases miss by a single
  // byte: plane 4 at 0x308A8 plus 0x10000 ends at 0x408A8.
  std::vector<BYTE> buffer(kStateSize + 0x40000);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    memcpy(buffer.data(), saved.data(), kStateSize);
    H *header = (H *)buffer.data();
    // The case's name selects extra set-up here and for "DIB" below, so renaming a case can change
    // what it tests.
    bool validator = strstr(c.what, "validator") != nullptr;
    if (validator) {
      header->VGAStateFlags |= VIDEO_STATE_UNEMULATED_VGA_STATE;
      header->ExtendedValidatorStateOffset = 999;
    }
    if (strstr(c.what, "DIB")) {
      header->DIBOffset = 0;
      header->DIBXResolution = 0x10000;
      header->DIBYResolution = 0x10000;   // 4 x 2^32 bytes: 0 in 32 bits
    }
    // Applied after the set-up above, so that a case can replace the valid validator offset 999
    // with its own value.
    if (c.field) {
      memcpy(buffer.data() + c.field, &c.value, 4);
    }
    size_t bytes;
    BYTE *memory = KvxVideoMemory(&bytes);
    // Plane 1 starts at 0x8A7 + 0x10000 = 0x108A7 in the buffer, and its byte 0x100 is byte 1025
    // of the interleaved memory. The complement can never equal the saved byte, so a match after
    // the call means that the planes were copied.
    memory[4 * 0x100 + 1] = (BYTE)~saved[0x108A7 + 0x100];   // shows whether the planes were written
    VIDEO_HARDWARE_STATE request = {header, c.length};
    KvxVgaRegisters before, after;
    KvxVgaSnapshot(&before);
    EXPECT_EQ(Send(IOCTL_VIDEO_RESTORE_HARDWARE_STATE, &request, c.inputLength, nullptr, 0, &returned), c.status);
    KvxVgaSnapshot(&after);
    EXPECT_EQ(memory[4 * 0x100 + 1] == saved[0x108A7 + 0x100], c.planesWritten);
    if (c.status != 0) {
      // Two sample registers stand for the rest here, since this also covers refusals after the
      // planes were written. The whole snapshot is compared only when the planes were left alone.
      EXPECT_EQ(after.crtc[0x13], before.crtc[0x13]) << "no register restored";
      EXPECT_EQ(after.attribute[3], before.attribute[3]);
    }
    if (!c.planesWritten) {
      EXPECT_EQ(Differences(before, after), "") << "nothing touched";
    }
  }
}

}   // namespace
