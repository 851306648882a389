// DrvEscape on the booted board: every escape and board sub-code with its answer and the exact
// bytes it writes, called with guard bytes around both buffers; the lookup table, the cursor
// colours and the registry values behind them.
#include "display_fixture.h"
#include "escapes.h"
#include "nt/nt_system.h"
#include "registry_request.h"

namespace {

// Sends escapes to the display driver on a booted board and checks the answer, the bytes written
// and the state left behind. The large table test calls the driver's entry directly with guard
// bytes round both buffers, while the other escape tests go through the engine with buffers
// registered as the process's memory. Both ways build the same block: a sub-code, a size and an
// operation as 16-bit words, then data. Tests that change driver state check it in the device
// record, the colour and cursor registers or the registry. A board must be booted first, and
// booting again replaces the previous one.
const uint8_t kGuard = 0xCC;
const size_t kGuardBytes = 32;

// Tells what the output must hold afterwards. Nothing leaves the guard value throughout, Bytes
// sets a prefix and leaves the guard value behind it, Zeros clears the full output, and
// FrameBuffer expects a copy of screen memory.
enum Written { Nothing, Bytes, Zeros, FrameBuffer };

// The stated size and the real buffer size are separate fields, so a row can claim more or less
// than it passes. The output size is the one given to the driver, and bytes beyond it are guards.
struct EscapeCase {
  const char *name;
  ULONG escape;
  uint32_t subCode;     // board: sub-code; tool: word 0; 32-bit inputs: the word itself
  uint16_t operation;   // board only
  uint32_t sizeWord;    // board: the stated size; tool: word 4
  ULONG inSize, outSize;
  ULONG depth;
  ULONG answer;
  Written written;
  std::vector<uint8_t> bytes;   // what the output starts with afterwards (Bytes)
  std::vector<uint8_t> data;    // board: from byte 6; tool: from byte 8
};

// The terminating zero is included, so "Brevant" takes 8 bytes, which is why an output of 7 is
// refused.
std::vector<uint8_t> Text(const char *text) { return std::vector<uint8_t>(text, text + strlen(text) + 1); }

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes(4 * words.size());
  if (!bytes.empty())
    memcpy(bytes.data(), std::data(words), bytes.size());
  return bytes;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Holds three ramps of 256 entries one after the other. The cast wraps the index, so entry 256 is
// 0 again and entry 300 is 44.
std::vector<uint8_t> IdentityLut() {
  std::vector<uint8_t> lut(768);
  for (int i = 0; i < 768; i++) {
    lut[i] = (uint8_t)i;
  }
  return lut;
}

// Builds the block in the layout its escape expects, then cuts or zero-pads it to the input size.
// With an input of 5 bytes the board header loses the last byte of its operation word, which tests
// the driver's length check.
std::vector<uint8_t> Input(const EscapeCase &c) {
  std::vector<uint8_t> in(c.inSize, 0);
  std::vector<uint8_t> block;
  if (c.escape == ESCAPE_BOARD) {
    uint16_t header[3] = {(uint16_t)c.subCode, (uint16_t)c.sizeWord, c.operation};
    block.resize(6);
    memcpy(block.data(), header, 6);
  } else if (c.escape == ESCAPE_TOOL) {
    block = Words({c.subCode, c.sizeWord});
  } else {
    block = Words({c.subCode});
  }
  block = Concat(block, c.data);
  if (!in.empty() && !block.empty()) memcpy(in.data(), block.data(), std::min(block.size(), in.size()));
  return in;
}

}   // namespace

class EscapeTest : public DisplayTest {
protected:
  void Boot(ULONG depth) {
    // Lets one test boot at several depths: the earlier board goes down before the next comes up.
    GdiBoardShutdown(&board_);
    BootAt(GdiDevmode(640, 480, depth, 60));
    Log().failing.clear();
  }
  // The miniport's own answer to a request without input.
  std::vector<uint8_t> Ask(DWORD code, ULONG bytes) {
    std::vector<uint8_t> out(bytes);
    ULONG returned = 0;
    EXPECT_EQ(VpSendRequest(board_.display, code, nullptr, 0, out.data(), bytes, &returned), 0u);
    // Trimmed to what the miniport returned, so a caller can check the length of the answer as
    // well as its bytes.
    out.resize(returned);
    return out;
  }
  // An escape from the caller's own memory, as an application's buffers are: the vectors are
  // copied into a range of the current process and back.
  ULONG Escape(ULONG escape, std::vector<uint8_t> &in, std::vector<uint8_t> &out) {
    std::vector<uint8_t> own(in);
    own.insert(own.end(), out.begin(), out.end());
    // The extra byte keeps the registered range from being empty when neither buffer has any
    // bytes.
    own.push_back(0);
    NtAddUserRange(NtCurrentProcess(), own.data(), own.size(), true);
    // An empty buffer is passed as null, and the output starts directly behind the input in the
    // same range.
    ULONG answer = GdiEscape(&board_.driver, escape, (ULONG)in.size(), in.empty() ? nullptr : own.data(),
                             (ULONG)out.size(), out.empty() ? nullptr : own.data() + in.size());
    NtRemoveUserRange(NtCurrentProcess(), own.data());
    // Copies back the output part alone; the last byte is the filler added above and stays out.
    std::copy(own.begin() + (ptrdiff_t)in.size(), own.end() - 1, out.begin());
    return answer;
  }
  // The driver called directly with guard bytes before and after both buffers.
  void Run(const EscapeCase &c) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> in = Input(c);
    std::vector<uint8_t> inBuffer(kGuardBytes, kGuard), outBuffer(c.outSize + 2 * kGuardBytes, kGuard);
    inBuffer.insert(inBuffer.end(), in.begin(), in.end());
    inBuffer.insert(inBuffer.end(), kGuardBytes, kGuard);
    // The driver gets a surface with nothing but its device handle set, so the escape path has to
    // find its state through that field.
    SURFOBJ surface = {};
    surface.dhpdev = board_.driver.pdev;
    typedef ULONG(APIENTRY * EscapeEntry)(SURFOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID);
    // Taken from the driver's own entry table, so the sizes and pointers reach the driver exactly
    // as the row gives them.
    auto escape = (EscapeEntry)(void (*)(void))board_.driver.entries[INDEX_DrvEscape];
    ULONG answer = escape(&surface, c.escape, c.inSize, inBuffer.data() + kGuardBytes, c.outSize,
                          c.outSize ? outBuffer.data() + kGuardBytes : nullptr);
    EXPECT_EQ(answer, c.answer);
    for (size_t i = 0; i < kGuardBytes; i++) {
      ASSERT_EQ(inBuffer[i], kGuard) << "before the input, byte " << i;
      ASSERT_EQ(inBuffer[kGuardBytes + c.inSize + i], kGuard) << "after the input, byte " << i;
      ASSERT_EQ(outBuffer[i], kGuard) << "before the output, byte " << i;
      ASSERT_EQ(outBuffer[kGuardBytes + c.outSize + i], kGuard) << "after the output, byte " << i;
    }
    // Escapes that convert or apply data must not use the caller's input as scratch space.
    EXPECT_TRUE(std::equal(in.begin(), in.end(), inBuffer.begin() + kGuardBytes)) << "the input changed";
    // Starting from the guard value means that a byte the driver writes beyond the expected prefix
    // shows up as a difference.
    std::vector<uint8_t> expected(c.outSize, kGuard);
    if (c.written == Bytes) {
      ASSERT_LE(c.bytes.size(), expected.size());
      std::copy(c.bytes.begin(), c.bytes.end(), expected.begin());
    } else if (c.written == Zeros) {
      std::fill(expected.begin(), expected.end(), 0);
    } else if (c.written == FrameBuffer) {
      DisplayPdev *pdev = Pdev();
      // The copy is bounded by the smallest of the region, the mapped length and the output. Bytes
      // past it are expected to keep the guard value.
      size_t bytes = std::min<size_t>({pdev->regionSize, pdev->frameBufferLength, expected.size()});
      memcpy(expected.data(), pdev->frameBuffer, bytes);
    }
    std::vector<uint8_t> output(outBuffer.begin() + kGuardBytes, outBuffer.begin() + kGuardBytes + c.outSize);
    // Outputs run up to 4 MB, so the first differing byte is reported instead of printing both
    // vectors.
    if (output != expected) {
      size_t at = std::mismatch(output.begin(), output.end(), expected.begin()).first - output.begin();
      ADD_FAILURE() << "the output differs from byte " << at << ": " << (int)output[at] << " for "
                    << (int)expected[at];
    }
  }
  // Puts back the state that table rows change, so that they do not depend on one another: an
  // identity lookup table, black and white cursor colours, and no hardware cursor shape. The last
  // makes sub-code 103 answer 0 for operation 1 in the table.
  void Fresh() {
    DisplayPdev *pdev = Pdev();
    std::vector<uint8_t> identity = IdentityLut();
    memcpy(pdev->lut, identity.data(), 768);
    pdev->cursorColors = 0x7FFF0000;
    pdev->ddFlags &= ~(PTR_HW_SHAPE | PTR_CUSTOM_COLOURS);
  }
};

TEST_F(EscapeTest, EveryEscapeAnswersAndWritesExactlyItsBytes) {
  Boot(16);
  // The expected bytes come from the miniport itself, so the rows prove that the driver passes
  // them on unchanged. They are read once and still have to match after the table has booted the
  // board again.
  const std::vector<uint8_t> edid = Ask(IOCTL_KORA_READ_EDID, 128);
  const std::vector<uint8_t> bios = Ask(IOCTL_KORA_BIOS_VERSION, 64);
  const std::vector<uint8_t> boardWords = Ask(IOCTL_KORA_BOARD_INFO, 12);
  ASSERT_EQ(edid.size(), 128u);
  ASSERT_EQ(boardWords.size(), 12u);
  // The third 32-bit word of the board answer is the memory size, which sub-code 110 returns
  // alone.
  const uint32_t memory = *(const uint32_t *)(boardWords.data() + 8);
  std::vector<uint8_t> edidPadded = edid;
  edidPadded.resize(200, 0);
  // Converted in place: the rest of the 16-bit text stays behind the 8-bit text.
  std::vector<uint8_t> chip(20, kGuard);
  ASSERT_TRUE(DisplayRegistryRead(Pdev(), "HardwareInformation.ChipType", chip.data(), 20));
  // Squeezes the 16-bit text to 8 bits from the front, which is safe in place because the read
  // index 2i never falls behind the write index i. For "KORA128" the zero at byte 14 moves to byte
  // 7 and ends the loop. Bytes 8 to 15 keep the old 16-bit characters from '1' on, and the
  // expected output includes them.
  for (size_t i = 0; i < 10; i++) {
    chip[i] = chip[2 * i];
    if (chip[i] == 0) {
      break;
    }
  }
  EXPECT_EQ(std::string((const char *)chip.data()), "KORA128");
  // Two 32-bit words and then the name in 16-bit characters, zero-filled to 520 bytes: 8 bytes of
  // header and room for 256 characters. An output of 519 is therefore refused.
  std::vector<uint8_t> info = Concat(Words({2, 0x10000}), {'K', 0, 'O', 0, 'R', 0, 'A', 0, '1', 0, '2', 0, '8', 0});
  info.resize(520, 0);
  const std::vector<uint8_t> lut = IdentityLut();
  const std::vector<uint8_t> changedLut(768, 0x42);
  const ULONG B = ESCAPE_BOARD, T = ESCAPE_TOOL, Q = QUERYESCSUPPORT;
  // Limits are tested in pairs, one row that just fits and one a byte short. A table write needs
  // 774 bytes, 6 of header and 768 of data, so a size word of 773 fails. Support questions carry
  // the escape asked about as their first word. An answer of 0 does not always mean an untouched
  // output: some sub-codes zero-fill it, and tool 19 writes its word and still answers 0. The
  // sub-escape 274 rows expect the first 8 bytes to keep the guard value.
  const std::vector<EscapeCase> cases = {
      {"support: GETINFO at 16 bits", Q, OPENGL_GETINFO, 0, 0, 4, 0, 16, 1, Nothing, {}, {}},
      {"support: GETINFO at 8 bits", Q, OPENGL_GETINFO, 0, 0, 4, 0, 8, 0, Nothing, {}, {}},
      {"support: the board escape at 8 bits", Q, ESCAPE_BOARD, 0, 0, 4, 0, 8, 1, Nothing, {}, {}},
      {"support: the board escape at 16 bits", Q, ESCAPE_BOARD, 0, 0, 4, 0, 16, 1, Nothing, {}, {}},
      {"support: OPENGL_CMD", Q, OPENGL_CMD, 0, 0, 4, 0, 16, 0, Nothing, {}, {}},
      {"support: the kick-off", Q, ESCAPE_KICKOFF, 0, 0, 4, 0, 16, 0, Nothing, {}, {}},
      {"support: a 3-byte question", Q, ESCAPE_BOARD, 0, 0, 3, 0, 16, 0, Nothing, {}, {}},
      {"OPENGL_CMD", OPENGL_CMD, 0, 0, 0, 4, 4, 16, 0, Nothing, {}, {}},
      {"GETINFO type 0", OPENGL_GETINFO, 0, 0, 0, 4, 520, 16, 1, Bytes,
       info, {}},
      {"GETINFO type 1", OPENGL_GETINFO, 1, 0, 0, 4, 520, 16, 0, Nothing, {}, {}},
      {"GETINFO at 8 bits", OPENGL_GETINFO, 0, 0, 0, 4, 520, 8, 0, Nothing, {}, {}},
      {"GETINFO into 519 bytes", OPENGL_GETINFO, 0, 0, 0, 4, 519, 16, 0, Nothing, {}, {}},
      {"WNDOBJ_SETUP with no page", WNDOBJ_SETUP, 0, 0, 0, 4, 4, 16, 0, Nothing, {}, {}},
      {"attach with 3 bytes", ESCAPE_CLIENT_ATTACH, 0, 0, 0, 3, 4, 16, 0, Nothing, {}, {}},
      {"set gamma with 1535 bytes", ESCAPE_SET_GAMMA_RAMP, 0, 0, 0, 1535, 0, 16, 0, Nothing, {}, {}},
      {"get gamma into 1535 bytes", ESCAPE_GET_GAMMA_RAMP, 0, 0, 0, 0, 1535, 16, 0, Nothing, {}, {}},
      {"kick-off with 23 bytes", ESCAPE_KICKOFF, 0, 0, 0, 23, 24, 16, 0, Nothing, {}, {}},
      {"frame-buffer window, 3-byte input", ESCAPE_MAP_FRAME_BUFFER, 0, 0, 0, 3, 4, 16, 0, Nothing, {}, {}},
      {"frame-buffer window, 3-byte output", ESCAPE_MAP_FRAME_BUFFER, 0, 0, 0, 4, 3, 16, 0, Nothing, {}, {}},
      {"an unknown escape", 0x1234, 0, 0, 0, 16, 16, 16, 0, Nothing, {}, {}},
      // The board escape: block checks.
      {"board: 5 bytes", B, 0, 0, 6, 5, 16, 16, 0, Nothing, {}, {}},
      {"board: size word 5", B, 0, 0, 5, 6, 16, 16, 0, Nothing, {}, {}},
      {"board: size word past the input", B, 0, 0, 7, 6, 16, 16, 0, Nothing, {}, {}},
      {"board 0: vendor", B, 0, 0, 6, 6, 8, 16, 1, Bytes, Text("Brevant"), {}},
      {"board 0: 7 bytes", B, 0, 0, 6, 6, 7, 16, 0, Nothing, {}, {}},
      {"board 1: product", B, 1, 0, 6, 6, 13, 16, 1, Bytes, Text("Orbilux 64QZ"), {}},
      {"board 1: 12 bytes", B, 1, 0, 6, 6, 12, 16, 0, Nothing, {}, {}},
      {"board 2: 11 bytes", B, 2, 0, 6, 6, 11, 16, 0, Nothing, {}, {}},
      {"board 2: 12 bytes take 11", B, 2, 0, 6, 6, 12, 16, 1, Bytes, Text("Vantix.dll"), {}},
      {"board 5 read", B, 5, 0, 6, 6, 768, 16, 1, Bytes, lut, {}},
      {"board 5 read into 767 bytes", B, 5, 0, 6, 6, 767, 16, 0, Nothing, {}, {}},
      {"board 5 write", B, 5, 1, 774, 774, 0, 16, 1, Nothing, {}, changedLut},
      {"board 5 write of 773", B, 5, 1, 773, 774, 0, 16, 0, Nothing, {}, changedLut},
      {"board 5 operation 2", B, 5, 2, 774, 774, 768, 16, 0, Nothing, {}, changedLut},
      {"board 6 read", B, 6, 0, 6, 6, 6, 16, 1, Bytes, {0, 0, 0, 255, 255, 255}, {}},
      {"board 6 read into 5 bytes", B, 6, 0, 6, 6, 5, 16, 0, Nothing, {}, {}},
      {"board 6 write", B, 6, 1, 14, 14, 0, 16, 1, Nothing, {}, {0, 0, 255, 0, 0, 0, 255, 0}},
      {"board 6 write of 13", B, 6, 1, 13, 14, 0, 16, 0, Nothing, {}, {0, 0, 255, 0, 0, 0, 255, 0}},
      {"board 6 operation 3", B, 6, 3, 14, 14, 6, 16, 0, Nothing, {}, {}},
      {"board 3 goes to the sub-escapes", B, 3, 0, 6, 6, 16, 16, 0, Zeros, {}, {}},
      {"board 7 zero-fills", B, 7, 0, 6, 6, 16, 16, 0, Zeros, {}, {}},
      {"board 9 zero-fills", B, 9, 1, 6, 6, 16, 16, 0, Zeros, {}, {}},
      {"board 10 operation 2", B, 10, 2, 308, 308, 16, 16, 0, Nothing, {}, {}},
      {"board 10 of 307", B, 10, 0, 307, 308, 16, 16, 0, Nothing, {}, {}},
      {"board 102 operation 0", B, 102, 0, 6, 6, 0, 16, 1, Nothing, {}, {}},
      {"board 102 applies", B, 102, 1, 6, 6, 0, 16, 1, Nothing, {}, {}},
      {"board 102 operation 2", B, 102, 2, 6, 6, 8, 16, 0, Zeros, {}, {}},
      {"board 103 operation 0", B, 103, 0, 6, 6, 0, 16, 1, Nothing, {}, {}},
      {"board 103 without a hardware shape", B, 103, 1, 6, 6, 0, 16, 0, Nothing, {}, {}},
      {"board 103 operation 3", B, 103, 3, 6, 6, 4, 16, 0, Zeros, {}, {}},
      {"board 104", B, 104, 0, 6, 6, 1, 16, 1, Bytes, {0}, {}},
      {"board 104 with no output", B, 104, 0, 6, 6, 0, 16, 0, Nothing, {}, {}},
      {"board 105 operation 0", B, 105, 0, 6, 6, 0, 16, 1, Nothing, {}, {}},
      {"board 105 reprograms", B, 105, 1, 6, 6, 0, 16, 1, Nothing, {}, {}},
      {"board 105 operation 2", B, 105, 2, 6, 6, 4, 16, 0, Zeros, {}, {}},
      {"board 108: chip type", B, 108, 0, 6, 6, 20, 16, 1, Bytes, chip, {}},
      {"board 108: too short for the value", B, 108, 0, 6, 6, 15, 16, 0, Nothing, {}, {}},
      {"board 109: BIOS version", B, 109, 0, 6, 6, 64, 16, 1, Bytes, bios, {}},
      {"board 109: 2 bytes", B, 109, 0, 6, 6, 2, 16, 0, Nothing, {}, {}},
      {"board 110: memory size", B, 110, 0, 6, 6, 4, 16, 1, Bytes, Words({memory}), {}},
      {"board 110: 3 bytes", B, 110, 0, 6, 6, 3, 16, 0, Nothing, {}, {}},
      {"board 111: EDID", B, 111, 0, 6, 6, 128, 16, 1, Bytes, edid, {}},
      {"board 111: EDID and zeros", B, 111, 0, 6, 6, 200, 16, 1, Bytes, edidPadded, {}},
      {"board 111: 127 bytes", B, 111, 0, 6, 6, 127, 16, 0, Nothing, {}, {}},
      {"sub-escape 256 operation 0", B, 256, 0, 6, 6, 0, 16, 1, Nothing, {}, {}},
      {"sub-escape 256 operation 2", B, 256, 2, 6, 6, 25, 16, 1, Bytes,
       Concat(Words({0x20001, 1, 0}), Text("Orbilux 64QZ")), {}},
      {"sub-escape 256 operation 2 into 24 bytes", B, 256, 2, 6, 6, 24, 16, 0, Nothing, {}, {}},
      {"sub-escape 256 operation 3", B, 256, 3, 6, 6, 8, 16, 5, Nothing, {}, {}},
      {"sub-escape 257", B, 257, 0, 6, 6, 8, 16, 0, Nothing, {}, {}},
      {"sub-escape 258 operation 2", B, 258, 2, 6, 6, 4, 16, 1, Bytes, Words({0x20003}), {}},
      {"sub-escape 258 operation 2 into 3 bytes", B, 258, 2, 6, 6, 3, 16, 0, Nothing, {}, {}},
      {"sub-escape 258 operation 0", B, 258, 0, 6, 6, 4, 16, 1, Nothing, {}, {}},
      {"sub-escape 258 operation 1", B, 258, 1, 6, 6, 4, 16, 5, Nothing, {}, {}},
      {"sub-escape 274 query", B, 274, 0, 16, 16, 24, 16, 1, Bytes, Words({0xCCCCCCCC, 0xCCCCCCCC, 1, 0, 0, 0}), {}},
      {"sub-escape 274 query into 12 bytes", B, 274, 0, 16, 16, 12, 16, 1, Bytes,
       Words({0xCCCCCCCC, 0xCCCCCCCC, 1}), {}},
      {"sub-escape 275", B, 275, 0, 6, 6, 8, 16, 0, Nothing, {}, {}},
      {"sub-escape 277", B, 277, 1, 6, 6, 8, 16, 0, Nothing, {}, {}},
      {"board 278 zero-fills", B, 278, 0, 6, 6, 8, 16, 0, Zeros, {}, {}},
      // Escape 0x80.
      {"tool: 11 bytes", T, 22, 0, 0, 11, 12, 16, 0, Nothing, {}, {}},
      {"tool 13: frame buffer", T, 13, 0, 0, 12, 0x400000, 16, 1, FrameBuffer, {}, {}},
      {"tool 13: one byte short", T, 13, 0, 0, 12, 0x3FFFFF, 16, 0, Nothing, {}, {}},
      {"tool 19: position and a 4-byte output", T, 19, 0, 4, 12, 4, 16, 0, Bytes, Words({1}), Words({5 | 3 << 16})},
      {"tool 19: position at 0", T, 19, 0, 4, 12, 4, 16, 0, Bytes, Words({0}), Words({0})},
      {"tool 19: an 8-byte output", T, 19, 0, 4, 12, 8, 16, 0, Nothing, {}, Words({5})},
      {"tool 22: board words", T, 22, 0, 0, 12, 12, 16, 1, Bytes, boardWords, {}},
      {"tool 22: 11 bytes", T, 22, 0, 0, 12, 11, 16, 0, Nothing, {}, {}},
      {"tool 23: apply and read", T, 23, 0, 768, 776, 768, 16, 1, Bytes, changedLut, changedLut},
      {"tool 23: apply only", T, 23, 0, 768, 776, 0, 16, 1, Nothing, {}, changedLut},
      {"tool 23: count 767, read only", T, 23, 0, 767, 776, 768, 16, 1, Bytes, lut, changedLut},
      {"tool 23: input short of the table", T, 23, 0, 768, 775, 0, 16, 0, Nothing, {}, changedLut},
      {"tool 24", T, 24, 0, 0, 12, 12, 16, 0, Nothing, {}, {}},
  };
  ULONG depth = 16;
  for (const EscapeCase &c : cases) {
    // Boots again just when the depth differs from the row before, since a boot is not needed to
    // reset the state that Fresh restores.
    if (c.depth != depth) {
      Boot(c.depth);
      depth = c.depth;
    }
    // Needed before every row: "board 5 write" leaves a changed table behind, and the later tool
    // 23 row with count 767 expects to read the identity table.
    Fresh();
    Run(c);
  }
}

TEST_F(EscapeTest, LookupTableWritesReachTheTableOnlyWhenWhole) {
  Boot(16);
  Fresh();
  std::vector<uint8_t> table(768);
  for (int i = 0; i < 768; i++) {
    table[i] = (uint8_t)(255 - i % 256);
  }
  std::vector<uint8_t> in(774), none;
  // The buffer is big enough for the whole table, but the size word is one byte short, so the
  // refusal has to come from the stated size.
  uint16_t header[3] = {5, 773, 1};
  memcpy(in.data(), header, 6);
  memcpy(in.data() + 6, table.data(), 768);
  EXPECT_EQ(Escape(ESCAPE_BOARD, in, none), 0u);
  EXPECT_EQ(memcmp(Pdev()->lut, IdentityLut().data(), 768), 0) << "a 773-byte write changed the table";
  header[1] = 774;
  memcpy(in.data(), header, 6);
  // Empties the log so that the check below sees just the requests of the successful write.
  Clear();
  EXPECT_EQ(Escape(ESCAPE_BOARD, in, none), 1u);
  EXPECT_EQ(memcmp(Pdev()->lut, table.data(), 768), 0);
  EXPECT_TRUE(Sent({IOCTL_VIDEO_SET_COLOR_REGISTERS, IOCTL_KORA_REGISTRY_WRITE}).empty()) << "applied before 102";
}

// ApplyLut: the colour registers and the registry value "LUT", by depth.
TEST_F(EscapeTest, ApplyLutLoadsTheDacAndStoresTheTable) {
  std::vector<uint8_t> table(768);
  // The channels follow different formulas, so a swapped or misplaced channel cannot match. Entry
  // 16 is 31 in red, 239 in green and 8 in blue.
  for (int i = 0; i < 256; i++) {
    table[i] = (uint8_t)(i ^ 0x0F);            // red
    table[256 + i] = (uint8_t)(255 - i);      // green
    table[512 + i] = (uint8_t)(i / 2);        // blue
  }
  for (ULONG depth : {8u, 16u}) {
    SCOPED_TRACE(depth);
    Boot(depth);
    DisplayPdev *pdev = Pdev();
    for (int i = 0; i < 256; i++) {
      // At 8 bits the saved palette decides which table entry is loaded, so it is filled with
      // values that differ from their index.
      pdev->savedColors[3 * i] = (uint8_t)(255 - i);
      pdev->savedColors[3 * i + 1] = (uint8_t)(i * 7);
      pdev->savedColors[3 * i + 2] = (uint8_t)(i | 0x80);
    }
    std::vector<uint8_t> colours(8 + 256 * 4);
    // The filter is a plain function pointer and its lambda cannot capture, so the buffer is
    // reached through a static pointer that is set again for each depth.
    static std::vector<uint8_t> *seen;
    seen = &colours;
    Log().failing.clear();
    GdiDeviceIoControlFilter previous = GdiSetDeviceIoControlFilter(
        [](DWORD code, LPVOID input, DWORD inputSize, LPVOID, DWORD, LPDWORD, DWORD *) -> bool {
          if (code == IOCTL_VIDEO_SET_COLOR_REGISTERS) {
            memcpy(seen->data(), input, std::min<size_t>(inputSize, seen->size()));
          }
          // Returning false lets the request go on to the miniport after its input has been
          // copied.
          return false;
        });
    EXPECT_TRUE(ApplyLut(pdev, table.data()));
    GdiSetDeviceIoControlFilter(previous);
    // The request starts with a 16-bit count of entries; the entries follow from byte 4, four
    // bytes apiece with the last one zero.
    EXPECT_EQ(*(uint16_t *)colours.data(), 256);
    for (int i = 0; i < 256; i++) {
      // At 8 bits the table is applied on top of the palette. For entry 10 the saved colours are
      // 245, 70 and 138, which the table turns into 250, 185 and 69. At 16 bits the index itself
      // is looked up, and the same entry gives 5, 245 and 5.
      int r = depth == 8 ? pdev->savedColors[3 * i] : i, g = depth == 8 ? pdev->savedColors[3 * i + 1] : i,
          b = depth == 8 ? pdev->savedColors[3 * i + 2] : i;
      const uint8_t *entry = colours.data() + 4 + 4 * i;
      ASSERT_EQ(entry[0], table[r]) << i;
      ASSERT_EQ(entry[1], table[256 + g]) << i;
      ASSERT_EQ(entry[2], table[512 + b]) << i;
      ASSERT_EQ(entry[3], 0) << i;
    }
    EXPECT_EQ(memcmp(pdev->lut, table.data(), 768), 0);
    std::vector<uint8_t> stored(768);
    // ApplyLut must also store the table it loaded, unmodified by the palette, under the registry
    // value.
    EXPECT_TRUE(DisplayRegistryRead(pdev, "LUT", stored.data(), 768));
    EXPECT_EQ(stored, table);
  }
}

TEST_F(EscapeTest, CursorColoursRoundTripThroughFiveBitsACorner) {
  Boot(16);
  // A channel keeps its top five bits and is widened again by repeating the upper ones below. 127
  // is stored as 15 and reads back as 123; 200 is stored as 25 and reads back as 206; 7 is lost
  // and reads as 0.
  const struct {
    std::vector<uint8_t> written, read;
  } cases[] = {
      {{255, 0, 0, 0, 0, 255}, {255, 0, 0, 0, 0, 255}},
      {{0, 0, 0, 255, 255, 255}, {0, 0, 0, 255, 255, 255}},
      {{8, 16, 127, 200, 7, 129}, {8, 16, 123, 206, 0, 132}},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> in(14), out(6), none;
    uint16_t header[3] = {6, 14, 1};
    memcpy(in.data(), header, 6);
    // The colours start at byte 8, two bytes after the header, which is why a write needs 14
    // bytes.
    memcpy(in.data() + 8, c.written.data(), 6);
    ASSERT_EQ(Escape(ESCAPE_BOARD, in, none), 1u);
    // These bytes are the little-endian words 6, 6 and 0: the sub-code, the size and the read
    // operation.
    std::vector<uint8_t> read = {6, 0, 6, 0, 0, 0};
    ASSERT_EQ(Escape(ESCAPE_BOARD, read, out), 1u);
    EXPECT_EQ(out, c.read);
    // Packing the colours just read must give the stored word again, so reading and writing back
    // loses nothing more.
    EXPECT_EQ(PackCursorColors(out.data()), Pdev()->cursorColors);
  }
  uint8_t redBlue[6] = {255, 0, 0, 0, 0, 255};
  // The first colour goes into the low word with red in bits 10 to 14, 0x7C00, and the second into
  // the high word with blue in the low five bits, 0x001F.
  EXPECT_EQ(PackCursorColors(redBlue), 0x001F7C00u);
}

// Sub-code 103 rewrites the shown image from the shape, sets or clears the custom flag, points
// the cursor registers at the shown slot when the cache held a shape, and empties the cache.
TEST_F(EscapeTest, CursorColoursRewriteTheShownImage) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  std::vector<uint16_t> region(0x5000 / 2, 0x1234);
  // Covers the shape words that are treated differently. 0x0000 and 0x7FFF are copied, 0x8000
  // takes the first colour and 0xFFFF the second, both with bit 15 set. For 0x1234 and 0x8001 the
  // image is expected to keep the 0x1234 it was filled with.
  const uint16_t shapeWords[] = {0x0000, 0x7FFF, 0x8000, 0xFFFF, 0x1234, 0x8001};
  struct {
    const char *name;
    uint32_t colours;
    uint32_t firstKey;
    bool custom;
    uint16_t image[6];
  } cases[] = {
      {"red and blue", 0x001F7C00, 5, true, {0x0000, 0x7FFF, 0xFC00, 0x801F, 0x1234, 0x1234}},
      {"black and white again", 0x7FFF0000, 0, false, {0x0000, 0x7FFF, 0x8000, 0xFFFF, 0x1234, 0x1234}},
      {"bit 31 is ignored", 0xFFFF0000, 7, false, {0x0000, 0x7FFF, 0x8000, 0xFFFF, 0x1234, 0x1234}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(region.begin(), region.end(), 0x1234);
    // The record is pointed at the test's own memory for the length of a case, and the real
    // pointer and address word are put back at its end, before the board is shut down.
    void *savedImage = pdev->cursorImage;
    uint32_t savedWord = pdev->cursorRegionWord;
    pdev->cursorImage = region.data();
    // The address differs from case to case, 0x305800 for the first and 0x315800 for the second,
    // so register values left by an earlier case cannot pass for new ones.
    pdev->cursorRegionWord = (0x30u + (uint32_t)(&c - cases)) << 16 | 0x5800;
    // The pointer's enable step unlocks the cursor registers.
    WRITE_REGISTER_UCHAR((volatile UCHAR *)pdev->seqRegs + 0x3C4, 6);
    WRITE_REGISTER_UCHAR((volatile UCHAR *)pdev->seqRegs + 0x3C5, 0x57);
    // Kept for the case whose first key is 0, where the registers have to stay as they were.
    uint8_t crtc30 = KvxCrtcRegister(0x30), crtc31 = KvxCrtcRegister(0x31);
    for (int i = 0; i < CURSOR_TEXELS; i++) {
      pdev->cursorShape[i] = shapeWords[i % 6];
    }
    pdev->cursorKeys[0] = c.firstKey;
    // Set in all the cases, including the one whose first key is 0. That case shows that a later
    // key alone does not make the driver move the cursor address.
    pdev->cursorKeys[2] = 9;
    pdev->cursorSaved[1][7] = 0x5555;
    pdev->cursorColors = c.colours;
    // The custom flag starts as the opposite of what the case expects, so the driver has to change
    // it in either direction.
    pdev->ddFlags = (pdev->ddFlags & ~PTR_CUSTOM_COLOURS) | PTR_HW_SHAPE | (c.custom ? 0 : PTR_CUSTOM_COLOURS);
    // As little-endian words this is sub-code 103, size 6 and operation 1.
    std::vector<uint8_t> in = {103, 0, 6, 0, 1, 0}, none;
    EXPECT_EQ(Escape(ESCAPE_BOARD, in, none), 1u);
    EXPECT_EQ((pdev->ddFlags & PTR_CUSTOM_COLOURS) != 0, c.custom);
    // The slot offset is in bytes and the region is an array of 16-bit words, hence the halving.
    const uint16_t *shown = region.data() + CURSOR_SHOWN_SLOT * CURSOR_SLOT_BYTES / 2;
    for (int i = 0; i < CURSOR_TEXELS; i++) {
      ASSERT_EQ(shown[i], c.image[i % 6]) << "word " << i;
    }
    EXPECT_EQ(region[0], 0x1234) << "only the shown slot is rewritten";
    for (uint32_t key : pdev->cursorKeys) {
      EXPECT_EQ(key, 0u);
    }
    EXPECT_EQ(pdev->cursorSaved[1][7], 0);
    // The address registers take the shown slot: bits 16-23, then bits 11-15 in the top five bits.
    uint32_t address = pdev->cursorRegionWord + CURSOR_SHOWN_SLOT * CURSOR_SLOT_BYTES;
    // An address of 0x305800 would put 0x30 in the first register and 0x58 in the second, because
    // the shift and the cast leave bits 11 to 15 in the top five bits.
    EXPECT_EQ(KvxCrtcRegister(0x30), c.firstKey ? (uint8_t)(address >> 16) : crtc30);
    EXPECT_EQ(KvxCrtcRegister(0x31), c.firstKey ? (uint8_t)((address >> 11) << 3) : crtc31);
    pdev->cursorImage = savedImage;
    pdev->cursorRegionWord = savedWord;
  }
}

// The registry sub-code reaches the miniport's requests, with the name and the lengths checked
// and other values than the driver's own left to administrators.
TEST_F(EscapeTest, RegistrySubCodeReadsAndWritesTheMiniportsValues) {
  Boot(16);
  // The block holds a 6-byte header, a name field of 100 bytes, the data length at byte 106 and
  // data from byte 108. A size word of 308 thus leaves room for 200 bytes of data, so 200 is
  // accepted and 201 refused even though the input itself is longer. The row order matters, since
  // the second row reads back what the first one wrote.
  struct Case {
    const char *name;
    uint16_t operation;
    std::string value;
    uint16_t dataLength;
    ULONG sizeWord, inSize, outSize;
    bool administrator;
    ULONG answer;
    DWORD ioctl;   // the request sent, 0: none
  } cases[] = {
      {"write EnableOpenGL", 1, "EnableOpenGL", 4, 308, 308, 0, false, 1, IOCTL_KORA_REGISTRY_WRITE},
      {"read it back", 0, "EnableOpenGL", 4, 308, 308, 4, false, 1, IOCTL_KORA_REGISTRY_READ},
      {"read into a short output", 0, "EnableOpenGL", 4, 308, 308, 3, false, 0, 0},
      {"names compare without case", 1, "cursor", 6, 308, 308, 0, false, 1, IOCTL_KORA_REGISTRY_WRITE},
      {"DmaBuf by a user", 1, "DmaBuf", 4, 308, 308, 0, false, 0, 0},
      {"DmaBuf read by a user", 0, "DmaBuf", 4, 308, 308, 4, false, 0, 0},
      {"DmaBuf by an administrator", 1, "DmaBuf", 4, 308, 308, 0, true, 1, IOCTL_KORA_REGISTRY_WRITE},
      {"a 63-character name", 1, std::string(63, 'A'), 4, 308, 308, 0, true, 1, IOCTL_KORA_REGISTRY_WRITE},
      {"a 64-character name", 1, std::string(64, 'A'), 4, 308, 308, 0, true, 0, 0},
      {"a name not ended in 100 bytes", 1, std::string(100, 'A'), 4, 308, 308, 0, true, 0, 0},
      {"data past the size word", 1, "LUT", 201, 308, 400, 0, false, 0, 0},
      {"data to the size word", 1, "LUT", 200, 308, 400, 0, false, 1, IOCTL_KORA_REGISTRY_WRITE},
      {"size word past the input", 1, "LUT", 200, 401, 400, 0, false, 0, 0},
      {"size word 307", 1, "LUT", 4, 307, 400, 0, false, 0, 0},
      {"no data", 1, "LUT", 0, 308, 308, 0, false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Set for every row, so administrator rights given to one do not carry over to the next.
    NtSetProcessAdministrator(NtCurrentProcess(), c.administrator);
    std::vector<uint8_t> in(c.inSize, 0), out(c.outSize, 0xEE);
    uint16_t header[3] = {10, (uint16_t)c.sizeWord, c.operation};
    memcpy(in.data(), header, 6);
    // Shorter names end at the zeros already in the buffer. The 100-character name fills its field
    // and leaves no terminator, which the driver must refuse instead of reading on into the
    // length.
    memcpy(in.data() + 6, c.value.data(), std::min<size_t>(c.value.size(), 100));
    memcpy(in.data() + 106, &c.dataLength, 2);
    for (size_t i = 108; i < in.size(); i++) {
      in[i] = (uint8_t)(i * 3);
    }
    Clear();
    EXPECT_EQ(Escape(ESCAPE_BOARD, in, out), c.answer);
    // Refused rows must send neither registry request, so the checks have to come before the
    // miniport is asked. This comparison runs ahead of the direct registry read below, which is
    // not part of the escape.
    EXPECT_EQ(Sent({IOCTL_KORA_REGISTRY_READ, IOCTL_KORA_REGISTRY_WRITE}),
              c.ioctl ? std::vector<DWORD>{c.ioctl} : std::vector<DWORD>{});
    if (c.answer == 1 && c.operation == 1) {
      std::vector<uint8_t> stored(c.dataLength);
      ASSERT_TRUE(DisplayRegistryRead(Pdev(), c.value.c_str(), stored.data(), c.dataLength));
      EXPECT_TRUE(std::equal(stored.begin(), stored.end(), in.begin() + 108));
    }
    if (c.answer == 1 && c.operation == 0) {
      // The data pattern depends on the byte position alone, so this row's input carries the same
      // bytes that the preceding write stored and can serve as the expected value.
      EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin() + 108)) << "the value written first";
    }
  }
  NtSetProcessAdministrator(NtCurrentProcess(), false);
}

TEST_F(EscapeTest, TvControlsNeedTheTimingLibrary) {
  // The redirect has to be in place before the boot, because that is when the driver is loaded.
  WithoutTimingLibrary();
  Boot(16);
  std::vector<uint8_t> in(16, 0), out(24, 0xCC);
  // The same query with a 24-byte output is answered with 1 in the table above, where the library
  // is present; here it must be refused and leave the output as it was.
  uint16_t header[3] = {274, 16, 0};
  memcpy(in.data(), header, 6);
  EXPECT_EQ(Escape(ESCAPE_BOARD, in, out), 0u);
  EXPECT_EQ(out, std::vector<uint8_t>(24, 0xCC));
}
