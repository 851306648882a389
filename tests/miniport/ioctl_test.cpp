// The miniport's whole device-control catalogue through the video port's request path, and the
// relay to the resource-manager device.
#include "miniport_fixture.h"
#include "registry_request.h"

namespace {

// Sends device-control codes to the booted driver and checks the status, the returned length and
// the data of each answer. The catalogue is a table whose rows BuildInput turns into request
// bytes; they run in order on one boot, so a row can depend on state left by earlier ones. The
// mode-list test boots one board per strap value and looks for modes that must or must not be
// offered. The relay test loads a recording device and follows requests through opening,
// forwarding, refusal, closing and reopening.
enum InputKind { NoInput, Word, Registry, Block, Bytes };
const ULONG kAny = 0xFFFFFFFE;   // Information or output word not compared

// The status is a Win32 code: 1 is an invalid function, 87 an invalid parameter and 122 a buffer
// that is too small. The information word is checked on failures too, since some of them report a
// length there, such as the size a full answer needs.
struct IoctlCase {
  ULONG code;
  InputKind kind;
  ULONG word;           // Word: the word; Registry: request length; Bytes: the bytes
  const char *name;     // Registry: value name (null: 64 characters without a terminator)
  bool withData;        // Registry: a data address
  ULONG inputLength, outputLength;
  DWORD status;
  ULONG information;
  ULONG firstWord;      // the output's first word after the request
};

// The input must have room for 256 bytes, as all of them are cleared first. A row whose length
// exceeds the four bytes copied for Word, Bytes or Block therefore sends zeros after them.
void BuildInput(MiniportTest *test, const IoctlCase &c, BYTE *input, void *data) {
  memset(input, 0, 256);
  RegistryRequest request = {};
  switch (c.kind) {
  case Word:
  case Bytes: memcpy(input, &c.word, 4); break;
  case Block: {
    // The request carries a 32-bit address, so the data must lie below 4 GB for the cast to keep
    // it whole.
    ULONG address = (ULONG)(ULONG_PTR)data;
    memcpy(input, &address, 4);
    break;
  }
  case Registry:
    // A given name is copied up to and including its terminator, so Probe4 fills seven characters
    // and the rest stay zero. A null name never reaches the break and fills the whole field with
    // A.
    for (int i = 0; i < REGISTRY_REQUEST_NAME_CHARS; i++) {
      request.valueName[i] = c.name ? (uint16_t)c.name[i] : (uint16_t)'A';
      if (c.name && !c.name[i]) {
        break;
      }
    }
    request.length = c.word;
    request.data = c.withData ? (uint32_t)(ULONG_PTR)data : 0;
    // The full record is 136 bytes: 64 two-byte characters, then the length and the data address.
    // Rows with an input length of 135 or 100 cut it short.
    memcpy(input, &request, sizeof(request));
    break;
  case NoInput: break;
  }
}

TEST_F(MiniportTest, EveryCodeOfTheCatalogue) {
  // These values must exist before the boot for detection to pick up its settings. The 7 in
  // DMAPush is the word the 0x232014 row expects, and the Probe values feed the registry reads.
  RegistryStoreSetDword(MINIPORT_KEY, "DMABuf", 1);
  RegistryStoreSetDword(MINIPORT_KEY, "DMAPush", 7);
  RegistryStoreSetDword(MINIPORT_KEY, "Probe4", 0x12345678);
  RegistryStoreSetValue(MINIPORT_KEY, "Probe6", REG_BINARY, "\1\2\3\4\5\6", 6);
  ASSERT_EQ(Boot(), STATUS_SUCCESS);
  ASSERT_TRUE(Open());
  ULONG count = Extension()->validModeCount;
  ASSERT_GT(count, 0u);
  // The first four characters of the version text as a little-endian word, N in the lowest byte:
  // 0x20746F4E.
  const ULONG kNotDetected = 'N' | 'o' << 8 | 't' << 16 | ' ' << 24;
  // Keep the order of the rows. The 0x230408 row expects that no mode has been set, and the first
  // 0x23200C row fails for its short buffer yet changes what the second one reads. Failures can
  // still report a length: 0x230400 with room for one mode returns 122 and count * 80, and an
  // eight-byte read of Probe4 into four bytes returns 122 and 8.
  const IoctlCase cases[] = {
      // VGA services (their bounds in vga_test.cpp): the text services need a mode set first, a
      // state request names no buffer here.
      {0x230000, NoInput, 0, nullptr, false, 0, 0, 0, 0, kAny},
      {0x230200, Bytes, 0, nullptr, false, 8, 8, 122, 0, kAny},   // the port's record, naming no buffer
      {0x230204, Bytes, 0, nullptr, false, 8, 0, 122, 0, kAny},
      {0x230414, Bytes, 0, nullptr, false, 4, 0, 1, 0, kAny},
      {0x230418, Bytes, 0, nullptr, false, 4, 0, 122, 0, kAny},
      {0x23041C, Bytes, 0, nullptr, false, 4, 0, 87, 0, kAny},
      {0x230428, Bytes, 0, nullptr, false, 10, 0, 1, 0, kAny},
      {0x23042C, NoInput, 0, nullptr, false, 0, 10, 1, 0, kAny},
      {0x230430, Bytes, 0, nullptr, false, 4, 0, 1, 0, kAny},
      {0x230434, NoInput, 0, nullptr, false, 0, 4, 1, 0, kAny},
      // The pointer, which this board does not offer.
      {0x230454, NoInput, 0, nullptr, false, 0, 0, 1, 0, kAny},
      // User mappings and page locks with buffers shorter than their records (their work is
      // shown in user_memory_test.cpp).
      {0x230458, NoInput, 0, nullptr, false, 0, 16, 122, 0, kAny},
      {0x230458, Word, 0, nullptr, false, 4, 15, 122, 0, kAny},
      {0x23045C, NoInput, 0, nullptr, false, 0, 0, 122, 0, kAny},
      {0x230460, NoInput, 0, nullptr, false, 0, 144, 122, 0, kAny},
      {0x230464, Bytes, 0, nullptr, false, 36, 0, 122, 0, kAny},
      {0x230474, Bytes, 0, nullptr, false, 4, 12, 122, 0, kAny},   // the whole record is read
      {0x230478, Bytes, 0, nullptr, false, 12, 0, 122, 0, kAny},
      {0x23201C, Word, 0, nullptr, false, 4, 0, 122, 0, kAny},
      {0x23202C, Bytes, 0, nullptr, false, 16, 20, 122, 0, kAny},
      {0x23202C, Bytes, 0, nullptr, false, 20, 16, 122, 0, kAny},
      {0x232030, Bytes, 0, nullptr, false, 16, 0, 122, 0, kAny},
      {0x232030, Bytes, 0, nullptr, false, 20, 0, 0, 0, kAny},     // nothing locked: nothing to do
      // Modes.
      {0x230404, NoInput, 0, nullptr, false, 0, 8, 0, 8, count},
      {0x230404, NoInput, 0, nullptr, false, 0, 7, 122, 8, kAny},
      {0x230400, NoInput, 0, nullptr, false, 0, 80, 122, count * 80, kAny},
      {0x230408, NoInput, 0, nullptr, false, 0, 80, 1, 80, kAny},   // no mode set yet
      {0x230408, NoInput, 0, nullptr, false, 0, 79, 122, 80, kAny},
      {0x23040C, Bytes, 0, nullptr, false, 12, 0, 1, 0, kAny},
      {0x23040C, NoInput, 0, nullptr, false, 0, 1, 0, 1, kAny},
      {0x230410, NoInput, 0, nullptr, false, 0, 0, 0, 0, kAny},
      // Board state and settings.
      {0x232000, NoInput, 0, nullptr, false, 0, 12, 0, 12, 24},
      {0x232000, NoInput, 0, nullptr, false, 0, 11, 122, 0, kAny},
      {0x23200C, NoInput, 0, nullptr, false, 0, 2, 122, 0, kAny},   // the first asks: the flag is set
      {0x23200C, NoInput, 0, nullptr, false, 0, 4, 0, 4, 0},        // not the setting any more
      {0x232010, NoInput, 0, nullptr, false, 0, 4, 0, 4, 0},
      {0x232010, NoInput, 0, nullptr, false, 0, 3, 122, 0, kAny},
      {0x232014, NoInput, 0, nullptr, false, 0, 4, 0, 4, 7},
      {0x232020, NoInput, 0, nullptr, false, 0, 0, 0, 0, kAny},
      {0x232024, NoInput, 0, nullptr, false, 0, 32, 0, 32, 0},
      {0x232024, NoInput, 0, nullptr, false, 0, 31, 122, 0, kAny},
      {0x232028, NoInput, 0, nullptr, false, 0, 4, 0, 4, 1},
      {0x232028, NoInput, 0, nullptr, false, 0, 8, 122, 0, kAny},
      // Registry reads and writes.
      {0x232408, Registry, 4, "Probe4", false, 136, 4, 0, 4, 0x12345678},
      {0x232408, Registry, 4, "Probe4", false, 135, 4, 122, 0, kAny},
      {0x232408, Registry, 4, nullptr, false, 136, 136, 87, 0, kAny},
      {0x232408, Registry, 4, "Probe6", false, 136, 136, 87, 4, kAny},
      {0x232408, Registry, 4, "Missing", false, 136, 136, 87, 4, kAny},
      {0x232408, Registry, 8, "Probe4", false, 136, 4, 122, 8, kAny},
      {0x23240C, Registry, 4, "Written", true, 136, 0, 122, 4, kAny},
      {0x23240C, Registry, 0, "Written", true, 136, 136, 87, 0, kAny},
      {0x23240C, Registry, 4, "Written", false, 136, 136, 87, 4, kAny},
      {0x23240C, Registry, 4, nullptr, true, 136, 136, 87, 0, kAny},
      {0x23240C, Registry, 4, "Written", true, 100, 136, 122, 0, kAny},
      // I2C devices, BIOS version, board words, PCI configuration.
      {0x232410, NoInput, 0, nullptr, false, 0, 127, 122, 0, kAny},
      {0x232414, NoInput, 0, nullptr, false, 0, 12, 122, 13, kAny},
      {0x232414, NoInput, 0, nullptr, false, 0, 13, 0, 13, kNotDetected},
      {0x232418, NoInput, 0, nullptr, false, 0, 1, 122, 0, kAny},
      {0x232418, Bytes, 7, nullptr, false, 1, 0, 122, 0, kAny},
      {0x232418, Bytes, 7, nullptr, false, 1, 1, 0, 1, kAny},
      {0x23241C, Bytes, 7, nullptr, false, 1, 0, 122, 0, kAny},
      {0x233C00, NoInput, 0, nullptr, false, 0, 12, 0, 12, 2},
      {0x233C00, NoInput, 0, nullptr, false, 0, 11, 122, 0, kAny},
      {0x233C40, Word, 9, nullptr, false, 4, 4, 0, 4, 0},
      {0x233C40, NoInput, 0, nullptr, false, 0, 8, 0, 0, kAny},
      {0x233C80, Word, 3u << 16, nullptr, false, 4, 4, 0, 4, 0x00181B7C},
      {0x233C80, Word, 3u << 16 | 0xFC, nullptr, false, 4, 4, 0, 4, kAny},
      {0x233C80, Word, 3u << 16, nullptr, false, 2, 4, 122, 0, kAny},
      {0x233C80, Word, 3u << 16 | 0x100, nullptr, false, 4, 4, 87, 0, kAny},
      {0x233C80, Word, 3u << 16 | 0x02, nullptr, false, 4, 4, 87, 0, kAny},
      {0x233C80, Word, 3u << 16, nullptr, false, 4, 2, 122, 0, kAny},
      // The resource-manager link, with no resource-manager device present.
      {0x81002000, NoInput, 0, nullptr, false, 0, 0, 87, 0, kAny},
      {0x81012000, NoInput, 0, nullptr, false, 0, 0, 0, 0, kAny},
      {0x80012000, Block, 0, nullptr, false, 4, 16, 87, 0, kAny},
      {0x80012000, Word, 0, nullptr, false, 4, 16, 87, 0, kAny},
      {0x80022000, Block, 0, nullptr, false, 2, 16, 87, 0, kAny},
      {0x80032000, Block, 0, nullptr, false, 4, 16, 87, 0, kAny},
      {0x80082000, Block, 0, nullptr, false, 4, 16, 87, 0, kAny},
      {0x80092000, Block, 0, nullptr, false, 4, 16, 87, 0, kAny},
      {0x800B2000, Block, 0, nullptr, false, 4, 16, 87, 0, kAny},
      {0x800E2000, Block, 0, nullptr, false, 4, 16, 87, 0, kAny},
      {0x800F2000, Block, 0, nullptr, false, 4, 16, 87, 0, kAny},
      {0x80102000, Block, 0, nullptr, false, 4, 16, 87, 0, kAny},
      {0x80072000, Block, 0, nullptr, false, 4, 0, 0, 0, kAny},
      {0x80FF2000, Block, 0, nullptr, false, 4, 0, 0, 0, kAny},
      {0x80FF2000, Word, 0, nullptr, false, 4, 0, 87, 0, kAny},
      {0x232FFC, NoInput, 0, nullptr, false, 0, 4, 1, 0, kAny},
  };
  BYTE *data = (BYTE *)LowBlock();
  for (const IoctlCase &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "code " << c.code << " in " << c.inputLength << " out "
                                    << c.outputLength << " case " << std::dec << (&c - cases));
    // The block is refilled for each row because a relay can write a status word into it. Its
    // first word, 0xCAFEF00D, is the data the registry writes point to.
    memset(data, 0xEE, 64);
    ULONG value = 0xCAFEF00D;
    memcpy(data, &value, 4);
    BYTE buffer[256];
    BuildInput(this, c, buffer, data);
    // A preset that no row expects, so a returned length of 0 must have been stored by the
    // request.
    ULONG returned = 0xDEAD;
    EXPECT_EQ(Send(c.code, buffer, c.inputLength, buffer, c.outputLength, &returned), c.status);
    if (c.information != kAny) {
      EXPECT_EQ(returned, c.information);
    }
    if (c.firstWord != kAny) {
      ULONG word;
      memcpy(&word, buffer, 4);
      EXPECT_EQ(word, c.firstWord);
    }
    if (c.kind == Block) {
      ULONG status32;
      memcpy(&status32, data + 16, 4);
      // Two relays answer success even though no device is there, and report the failure as 1 in
      // the last word of their block: offset 16 of 20 bytes for 0x80FF2000, offset 32 of 36 bytes
      // for 0x80072000. For the other codes both words must keep their fill.
      EXPECT_EQ(status32, c.code == 0x80FF2000 ? 1u : 0xEEEEEEEEu) << "the block's status word";
      memcpy(&status32, data + 32, 4);
      EXPECT_EQ(status32, c.code == 0x80072000 ? 1u : 0xEEEEEEEEu);
    }
  }
  // Effects beyond the answers.
  EXPECT_EQ(Value("Written"), "") << "no failing write reached the registry";
  EXPECT_EQ(Extension()->flags & 8, 8u);
  // One BIOS call is recorded for the whole table: INT 10h with AH 0 and AL 3, which sets the 80
  // by 25 colour text mode.
  ASSERT_EQ(VpInt10Count(), 1u);
  VIDEO_X86_BIOS_ARGUMENTS call;
  ASSERT_TRUE(VpInt10At(0, &call));
  EXPECT_EQ(call.Eax, 3u);
  EXPECT_EQ(call.Ebx, 0u);

  // A write that passes every check lands under the adapter's key.
  BYTE buffer[256];
  // This differs from the first Written row of the table in its output length alone: 136 instead
  // of 0. The write needs an output buffer although its data comes from the block.
  IoctlCase good = {0x23240C, Registry, 4, "Written", true, 136, 136, 0, 4, kAny};
  BuildInput(this, good, buffer, data);
  ULONG returned;
  EXPECT_EQ(Send(good.code, buffer, 136, buffer, 136, &returned), 0u);
  // The stored bytes are 0xCAFEF00D with the low byte first.
  EXPECT_EQ(Value("Written"), std::string("\x0D\xF0\xFE\xCA", 4));
}

TEST_F(MiniportTest, ModeListFollowsMemoryAndChipLimits) {
  // Some rows follow from memory. Straps 1 is a 2 MB board with 2031616 usable bytes: 1024x768 at
  // 16 bits needs 1572864 and is listed, at 32 bits it needs 3145728 and is not. Others do not: on
  // the 8 MB board 1800x1440 is listed at 16 bits but missing at 8, and 512x384 is listed at 75 Hz
  // but not at 85.
  struct Case {
    ULONG straps;
    ULONG width, height, bpp, refresh;
    bool listed;
  } cases[] = {
      {1, 1024, 768, 16, 60, true},  {1, 1024, 768, 32, 60, false}, {1, 1800, 1440, 8, 60, false},
      {1, 1920, 1080, 8, 60, false}, {0, 1800, 1440, 16, 60, true}, {0, 1800, 1440, 8, 60, false},
      {0, 512, 384, 8, 85, false},   {0, 512, 384, 8, 75, true},    {0, 320, 400, 8, 70, false},
      {0, 960, 720, 8, 60, false},   {0, 1920, 1200, 32, 60, false}, {0, 1920, 1200, 16, 60, true},
      {0, 640, 480, 32, 120, true},
  };
  // Each board boots once, and rows meant for the other strap value are skipped.
  for (ULONG straps : {0u, 1u}) {
    ASSERT_EQ(Boot(KvxChipKVX, straps), STATUS_SUCCESS);
    ASSERT_TRUE(Open());
    VIDEO_NUM_MODES num;
    ULONG returned;
    ASSERT_EQ(Send(0x230404, nullptr, 0, &num, sizeof(num), &returned), 0u);
    EXPECT_EQ(num.ModeInformationLength, 80u);
    std::vector<VIDEO_MODE_INFORMATION> modes(num.NumModes);
    ASSERT_EQ(Send(0x230400, nullptr, 0, modes.data(), num.NumModes * 80, &returned), 0u);
    EXPECT_EQ(returned, num.NumModes * 80);
    for (const Case &c : cases) {
      if (c.straps != straps) {
        continue;
      }
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp << "@" << c.refresh << " straps " << straps);
      const VIDEO_MODE_INFORMATION *found = nullptr;
      for (const VIDEO_MODE_INFORMATION &m : modes) {
        if (m.VisScreenWidth == c.width && m.VisScreenHeight == c.height && m.BitsPerPlane == c.bpp && m.Frequency == c.refresh) {
          found = &m;
        }
      }
      EXPECT_EQ(found != nullptr, c.listed);
      if (found) {
        // For 1024x768 at 16 bits the stride is 2048 bytes. On the 2 MB board the bitmap height is
        // then 2031616 / 2048 = 992 lines, more than the 768 visible, because it counts what
        // usable memory can hold.
        EXPECT_EQ(found->ScreenStride, c.width * c.bpp / 8);
        EXPECT_EQ(found->VideoMemoryBitmapHeight, Extension()->usableMemory / found->ScreenStride);
        // Color and graphics make 3; the 8-bit modes add the palette-driven and managed-palette
        // bits, 4 and 8.
        EXPECT_EQ(found->AttributeFlags, c.bpp == 8 ? 0xFu : 3u);
        // The mask 0x7C00 covers bits 10 to 14, so modes listed as 16 bits per pixel use the 5-5-5
        // layout. Palette modes have no red mask.
        EXPECT_EQ(found->RedMask, c.bpp == 8 ? 0u : c.bpp == 16 ? 0x7C00u : 0xFF0000u);
      }
    }
    Unboot();
  }
}

TEST_F(MiniportTest, RelayReachesTheResourceManagerDevice) {
  ASSERT_EQ(Boot(), STATUS_SUCCESS);
  ASSERT_TRUE(Open());
  ULONG returned;
  EXPECT_EQ(Send(0x81002000, nullptr, 0, nullptr, 0, &returned), ERROR_INVALID_PARAMETER) << "no device yet";
  // The device is loaded after the first open has failed, which shows that a failed open is not
  // remembered and can be tried again.
  ASSERT_EQ(NtLoadDriver("KvTestRm.sys", "KvTestRm", &recorder_), STATUS_SUCCESS);
  EXPECT_EQ(Send(0x81002000, nullptr, 0, nullptr, 0, &returned), 0u) << "a second attempt opens it";
  EXPECT_EQ(Send(0x81002000, nullptr, 0, nullptr, 0, &returned), 0u) << "already open";

  BYTE *block = (BYTE *)LowBlock();
  // For the first three codes the relayed size follows the caller's output length: 24 gives 24 in
  // and 24 out. The last two pass no output and still relay 36 and 20 bytes, sizes fixed by the
  // code. The 0x80102000 row is refused by the device, so its block keeps the 0x42 fill.
  struct Case {
    ULONG code, outputLength;
    DWORD status;
    ULONG firstWord;
    const char *printed;
  } cases[] = {
      {0x80012000, 24, 0, 0x600D8001, "rm 80012000 in 24 out 24 first 42"},
      {0x800F2000, 16, 0, 0x600D800F, "rm 800f2000 in 16 out 16 first 42"},
      {0x80102000, 16, ERROR_INVALID_PARAMETER, 0x42424242, "rm 80102000 in 16 out 16"},
      {0x80072000, 0, 0, 0x600D8007, "rm 80072000 in 36 out 36"},
      {0x80FF2000, 0, 0, 0x600D80FF, "rm 80ff2000 in 20 out 20"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    // With this fill, "first 42" in the device's output proves that it received the block's
    // contents, and a changed first word proves that its answer came back.
    memset(block, 0x42, 64);
    NtDebugOutputClear();
    // The request itself holds just the block's address. The answer is looked for in the block,
    // not in the output buffer.
    ULONG address = Address(block);
    BYTE out[64];
    EXPECT_EQ(Send(c.code, &address, 4, out, c.outputLength, &returned), c.status);
    ULONG word;
    memcpy(&word, block, 4);
    EXPECT_EQ(word, c.firstWord);
    EXPECT_NE(std::string(NtDebugOutput()).find(c.printed), std::string::npos) << NtDebugOutput();
  }
  // A null address is refused before anything is sent.
  ULONG null = 0;
  NtDebugOutputClear();
  BYTE out[64];
  EXPECT_EQ(Send(0x80012000, &null, 4, out, 16, &returned), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(std::string(NtDebugOutput()).find("rm "), std::string::npos);

  // Closed again: relays fail, the fixed-size ones in the block's status word; reopening works.
  EXPECT_EQ(Send(0x81012000, nullptr, 0, nullptr, 0, &returned), 0u);
  ULONG address = Address(block);
  // Zeroing the block makes the 1 read from offset 32 below something the driver wrote.
  memset(block, 0, 64);
  EXPECT_EQ(Send(0x80012000, &address, 4, out, 16, &returned), ERROR_INVALID_PARAMETER);
  // The request succeeds although the link is closed; a caller learns of the failure from the
  // status word in the block alone.
  EXPECT_EQ(Send(0x80072000, &address, 4, nullptr, 0, &returned), 0u);
  ULONG status;
  memcpy(&status, block + 32, 4);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(Send(0x81002000, nullptr, 0, nullptr, 0, &returned), 0u);
  EXPECT_EQ(Send(0x80012000, &address, 4, out, 16, &returned), 0u);
  EXPECT_EQ(Send(0x81012000, nullptr, 0, nullptr, 0, &returned), 0u);
}

}   // namespace
