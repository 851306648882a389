// kora-board board and lut: what a tool reads and changes through the display driver's board
// escape, sent through the GDI engine stand-in as ExtEscape would.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board_set.h"
#include "escapes.h"
#include "gdi/display_driver.h"
#include "win32/win32.h"

// Reads and changes driver state through one private escape while a board is up at a fixed mode.
// BoardPrintEscapes and BoardApplyLut each hand a report function to BoardAtMode, which calls it
// between boot and shutdown. That callback receives nothing but the board, so the file name and
// the outcome travel in the two statics, set before the boot and read after it. A failed boot's
// code wins over the report's own result. Requests pass from ask to escape and on to GdiEscape.
#define BOARD_MODE "640x480x16"

static std::string g_lutFile;
static int g_result;

// The board escape from the tool's own memory, as an application's buffers are its own: the
// blocks are staged in a global block of the process and the answer copied back into `out`.
static bool escape(GdiBoard *board, const std::vector<uint8_t> &in, std::vector<uint8_t> &out) {
  // One block holds the input followed by the answer area. The extra byte keeps the request above
  // zero when both are empty.
  uint8_t *own = (uint8_t *)GlobalAlloc(GMEM_FIXED, in.size() + out.size() + 1);
  if (!own) {
    return false;
  }
  std::copy(in.begin(), in.end(), own);
  // The answer area starts with the caller's bytes, so whatever the driver leaves unwritten comes
  // back as it was, not as heap leftovers.
  std::copy(out.begin(), out.end(), own + in.size());
  // An empty side is passed as a null pointer with length 0. Any answer other than 1 counts as a
  // refusal.
  bool answered = GdiEscape(&board->driver, ESCAPE_BOARD, (ULONG)in.size(), in.empty() ? nullptr : own,
                            (ULONG)out.size(), out.empty() ? nullptr : own + in.size()) == 1;
  std::copy(own + in.size(), own + in.size() + out.size(), out.begin());
  GlobalFree(own);
  return answered;
}

// The board escape with a bare block of sub-code and operation, answered into `out`.
static bool ask(GdiBoard *board, uint16_t subCode, uint16_t operation, std::vector<uint8_t> &out) {
  // The size field counts the header alone here, since no data follows it; report_lut has to count
  // its table as well.
  BoardEscapeHeader header = {subCode, sizeof(header), operation};
  const uint8_t *bytes = (const uint8_t *)&header;
  return escape(board, std::vector<uint8_t>(bytes, bytes + sizeof(header)), out);
}

static void print_text(GdiBoard *board, const char *label, uint16_t subCode, ULONG bytes) {
  std::vector<uint8_t> out(bytes + 1, 0);
  out.resize(bytes);
  if (ask(board, subCode, 0, out)) {
    // The driver may fill the whole block without a terminator, so one is appended before the
    // block is printed as a string.
    out.push_back(0);
    printf("  %-22s (%3u) \"%s\"\n", label, subCode, (const char *)out.data());
  } else {
    printf("  %-22s (%3u) no answer\n", label, subCode);
    g_result = 1;
  }
}

static void report_board(GdiBoard *board) {
  printf("board escape 0x%04X of the display driver at %s:\n", ESCAPE_BOARD, BOARD_MODE);
  print_text(board, "vendor", 0, 8);
  print_text(board, "product", 1, 13);
  print_text(board, "driver file", 2, 12);
  print_text(board, "chip type", 108, 64);
  print_text(board, "video BIOS version", 109, 64);
  std::vector<uint8_t> memory(4, 0);
  if (ask(board, 110, 0, memory)) {
    uint32_t bytes;
    memcpy(&bytes, memory.data(), 4);
    // The shift by 20 divides by 1048576 and rounds down: 33554432 bytes print as 32 MB.
    printf("  %-22s (110) %lu bytes (%lu MB)\n", "video memory", (unsigned long)bytes, (unsigned long)(bytes >> 20));
  } else {
    printf("  %-22s (110) no answer\n", "video memory");
    g_result = 1;
  }
  std::vector<uint8_t> edid(128, 0);
  if (ask(board, 111, 0, edid)) {
    static const uint8_t kHeader[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    printf("  %-22s (111)", "EDID header");
    for (int i = 0; i < 8; i++) {
      printf(" %02X", edid[i]);
    }
    printf(" (%s)\n", memcmp(edid.data(), kHeader, 8) == 0 ? "valid" : "no monitor answered");
  } else {
    g_result = 1;
  }
}

static void report_lut(GdiBoard *board) {
  FILE *file = fopen(g_lutFile.c_str(), "rb");
  // One byte more than a table needs, so that a longer file reads as 769 and is turned away like a
  // short one. A file that does not open counts as 0 bytes read.
  std::vector<uint8_t> table(769);
  size_t read = file ? fread(table.data(), 1, table.size(), file) : 0;
  if (file) {
    fclose(file);
  }
  if (read != 768) {
    fprintf(stderr, "kora-board: %s does not hold a 768-byte table (red, green, blue)\n", g_lutFile.c_str());
    g_result = 2;
    return;
  }
  table.resize(768);
  std::vector<uint8_t> block(sizeof(BoardEscapeHeader) + 768);
  // The size covers header and table together, and operation 1 writes where operation 0 reads.
  BoardEscapeHeader header = {5, (uint16_t)block.size(), 1};
  memcpy(block.data(), &header, sizeof(header));
  memcpy(block.data() + sizeof(header), table.data(), 768);
  std::vector<uint8_t> none, back(768, 0);
  // The order matters: the table is written with sub-code 5, applied with 102, then read back with
  // 5 for the comparison. The first refusal stops the chain.
  if (!escape(board, block, none) ||
      !ask(board, 102, 1, none) || !ask(board, 5, 0, back)) {
    fprintf(stderr, "kora-board: the display driver refused the lookup table\n");
    g_result = 1;
    return;
  }
  printf("lookup table from %s applied at %s; the driver holds it %s\n", g_lutFile.c_str(), BOARD_MODE,
         back == table ? "unchanged" : "CHANGED");
  // The table is planar, 256 bytes for each colour, so entry 255 lies at offsets 255, 511 and 767.
  printf("  entry   0: red %3u green %3u blue %3u\n", back[0], back[256], back[512]);
  printf("  entry 255: red %3u green %3u blue %3u\n", back[255], back[511], back[767]);
  g_result = back == table ? 0 : 1;
}

int BoardPrintEscapes(void) {
  g_result = 0;
  int booted = BoardAtMode(BOARD_MODE, report_board);
  return booted ? booted : g_result;
}

int BoardApplyLut(const char *file) {
  g_result = 0;
  g_lutFile = file;
  int booted = BoardAtMode(BOARD_MODE, report_lut);
  return booted ? booted : g_result;
}
