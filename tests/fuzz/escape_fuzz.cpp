// Fuzzes the display driver's escapes on the emulated board: the board booted with the display
// driver at a mode, then rounds of escapes through the engine stand-in, which hands the driver
// fresh blocks of exactly the sizes given, so that a read or write past them shows under the
// sanitizers. Escape numbers come from the driver's catalogue and at random; the board escape's
// sub-codes, operations and size words, the registry block's name and data length and the tool
// escape's words are drawn from their edge values or at random; input and output lengths run
// from 0 to 8 KB with every edge length of the escape tables. Beside the fuzzing process a second
// user-mode client holds a DMA channel and a frame-buffer window of its own (fuzz_bystander.h); the
// kick-off and frame-buffer escapes often name its channel words and its process. A round whose
// escapes reach that client's objects, leave engine memory behind, or whose teardown finds kernel
// objects or pool left, is a finding.
//
//   escape_fuzz FILE|DIR...             runs the rounds the corpus files name: "seed escapes",
//                                       and "attach OFFSET", a round of one client announcement
//                                       whose count lies OFFSET bytes into a page of the caller's
//   escape_fuzz --seconds N [--seed S]  random rounds from seed S on until N seconds are up
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <string>
#include <vector>

#include "escapes.h"
#include "gdi/display_driver.h"
#include "gdi/gdi_system.h"
#include "fuzz_bystander.h"
#include "fuzz_rounds.h"
#include "nt/nt_system.h"
#include "rmcore/rmcore.h"
#include "win32/registry_store.h"

namespace {

#define COUNT(a) (ULONG)(sizeof(a) / sizeof((a)[0]))

const ULONG kEscapes[] = {QUERYESCSUPPORT,       OPENGL_CMD,           OPENGL_GETINFO,
                          WNDOBJ_SETUP,          ESCAPE_CLIENT_ATTACH, ESCAPE_SET_GAMMA_RAMP,
                          ESCAPE_GET_GAMMA_RAMP, ESCAPE_KICKOFF, ESCAPE_MAP_FRAME_BUFFER,
                          ESCAPE_BOARD,          ESCAPE_TOOL};

// Lengths the tables turn on: the 32-bit words, the board block, the cursor and registry blocks,
// the lookup table, the kick-off and gamma blocks, the EDID and identification answers.
const ULONG kEdgeLengths[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,    11,   12,   13,   14,   15,   16,
                              23,  24,  25,  26,  127, 128, 129, 200, 307,  308,  309,  519,  520,  767,  768,
                              769, 773, 774, 775, 776, 777, 1535, 1536, 1537, 4096, 8191, 8192};

const uint16_t kBoardSubCodes[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  101, 102,
                                   103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 255, 256, 257, 258,
                                   259, 262, 266, 268, 270, 272, 273, 274, 275, 277, 278, 0xFFFF};
const uint16_t kOperations[] = {0, 1, 2, 3, 4, 17, 33, 34, 66, 0xFFFF};
const char *const kValueNames[] = {"EnableOpenGL", "Cursor", "LUT", "DmaBuf", "TexMem", "lut",
                                   "HardwareInformation.ChipType", "HardwareInformation.MemorySize"};

ULONG length(ULONG *state) {
  ULONG choice = FuzzNext(state) % 8;
  if (choice < 5) {
    return kEdgeLengths[FuzzNext(state) % COUNT(kEdgeLengths)];
  }
  if (choice < 7) {
    return FuzzNext(state) % 8193;
  }
  return FuzzNext(state) % 64;
}

void put16(std::vector<uint8_t> &block, size_t at, uint16_t value) {
  if (at + 2 <= block.size()) {
    memcpy(block.data() + at, &value, 2);
  }
}

void put32(std::vector<uint8_t> &block, size_t at, uint32_t value) {
  if (at + 4 <= block.size()) {
    memcpy(block.data() + at, &value, 4);
  }
}

// A size word near the input's length, at an edge of the tables, or any.
uint16_t size_word(ULONG *state, ULONG inSize) {
  switch (FuzzNext(state) % 5) {
  case 0: return (uint16_t)inSize;
  case 1: return (uint16_t)(inSize + 1);
  case 2: return (uint16_t)(inSize ? inSize - 1 : 0);
  case 3: return (uint16_t)kEdgeLengths[FuzzNext(state) % COUNT(kEdgeLengths)];
  default: return (uint16_t)FuzzNext(state);
  }
}

void board_block(ULONG *state, std::vector<uint8_t> &in) {
  uint16_t subCode = FuzzNext(state) % 4 ? kBoardSubCodes[FuzzNext(state) % COUNT(kBoardSubCodes)] : (uint16_t)FuzzNext(state);
  put16(in, 0, subCode);
  put16(in, 2, size_word(state, (ULONG)in.size()));
  put16(in, 4, FuzzNext(state) % 4 ? kOperations[FuzzNext(state) % COUNT(kOperations)] : (uint16_t)FuzzNext(state));
  if (subCode == 10 && in.size() > 6 && FuzzNext(state) % 2) {
    // A name the checks turn on: one of the values, or text of an edge length, ended or not.
    size_t room = in.size() - 6 < 100 ? in.size() - 6 : 100;
    if (FuzzNext(state) % 2) {
      const char *name = kValueNames[FuzzNext(state) % COUNT(kValueNames)];
      size_t bytes = strlen(name) + 1 < room ? strlen(name) + 1 : room;
      memcpy(in.data() + 6, name, bytes);
    } else {
      static const size_t lengths[] = {62, 63, 64, 99, 100};
      size_t n = lengths[FuzzNext(state) % COUNT(lengths)];
      for (size_t i = 0; i < room; i++) {
        in[6 + i] = i < n ? (uint8_t)('A' + i % 26) : 0;
      }
    }
    static const uint16_t dataLengths[] = {0, 1, 4, 6, 199, 200, 201, 768, 8084, 0xFFFF};
    put16(in, 106, FuzzNext(state) % 4 ? dataLengths[FuzzNext(state) % COUNT(dataLengths)] : (uint16_t)FuzzNext(state));
  }
}

void tool_block(ULONG *state, std::vector<uint8_t> &in) {
  static const uint32_t subCodes[] = {13, 19, 22, 23, 0, 24, 0xFFFFFFFF};
  static const uint32_t words[] = {0, 4, 767, 768, 769, 0xFFFFFFFF};
  put32(in, 0, FuzzNext(state) % 4 ? subCodes[FuzzNext(state) % COUNT(subCodes)] : FuzzNext(state));
  put32(in, 4, FuzzNext(state) % 4 ? words[FuzzNext(state) % COUNT(words)] : FuzzNext(state));
}

// One escape with random contents; the output buffer has random contents too. The kick-off and
// the frame-buffer window name the bystander's channel words and process now and then; such a
// kick-off is well formed, with the mode counter the driver answered last (*counter), so that
// only the words' owner decides.
void one_escape(GdiDisplayDriver *driver, ULONG *state, const FuzzBystander *bystander, uint32_t *counter) {
  ULONG escape = FuzzNext(state) % 8 ? kEscapes[FuzzNext(state) % COUNT(kEscapes)] : FuzzNext(state);
  bool foreign = (escape == ESCAPE_KICKOFF || escape == ESCAPE_MAP_FRAME_BUFFER) && FuzzNext(state) % 2;
  std::vector<uint8_t> in(length(state)), out(length(state));
  if (foreign && escape == ESCAPE_KICKOFF) {
    in.resize(24);
    out.resize(24);
  }
  // Now and then the frame-buffer copy's 4 MB output, and its edge.
  if (escape == ESCAPE_TOOL && FuzzNext(state) % 16 == 0) {
    out.resize(0x400000 - FuzzNext(state) % 2);
  }
  for (uint8_t &byte : in) {
    byte = (uint8_t)FuzzNext(state);
  }
  std::fill(out.begin(), out.end(), (uint8_t)FuzzNext(state));
  if (escape == ESCAPE_BOARD) {
    board_block(state, in);
  } else if (escape == ESCAPE_TOOL) {
    tool_block(state, in);
  } else if (escape == QUERYESCSUPPORT && FuzzNext(state) % 2) {
    put32(in, 0, kEscapes[FuzzNext(state) % COUNT(kEscapes)]);
  } else if (escape == OPENGL_GETINFO && FuzzNext(state) % 2) {
    put32(in, 0, FuzzNext(state) % 3);
  } else if (foreign && escape == ESCAPE_KICKOFF) {
    for (size_t w = 0; w < 3; w++) {
      put32(in, 4 * w, bystander->words[w]);
    }
    uint32_t start = FuzzNext(state) % 2 ? 0 : (FuzzNext(state) % 0x400) * 4;
    put32(in, 12, start);
    put32(in, 16, start + 4 + (FuzzNext(state) % 0x100) * 4);
    put32(in, 20, *counter);
  } else if (foreign) {
    put32(in, 0, FuzzNext(state) % 2 ? 0xFFFFFFFFu : FuzzAddress(bystander->process));
  }
  ULONG answer = GdiEscape(driver, escape, (ULONG)in.size(), in.empty() ? nullptr : in.data(), (ULONG)out.size(),
                           out.empty() ? nullptr : out.data());
  if (escape == ESCAPE_KICKOFF && answer && out.size() >= 8) {
    memcpy(counter, out.data() + 4, 4);
  }
}

// The client's announcement with its count at an offset into a page of the calling process's own:
// answered with 1.
bool attach_at(GdiDisplayDriver *driver, ULONG offset) {
  uint8_t *page = (uint8_t *)FuzzLowBlock(4096);
  NtAddUserRange(NtCurrentProcess(), page, 4096, true);
  const uint32_t count = 1;
  memcpy(page + offset % 4093, &count, 4);
  uint32_t address = FuzzAddress(page + offset % 4093), counter = 0;
  ULONG answer = GdiEscape(driver, ESCAPE_CLIENT_ATTACH, 4, &address, 4, &counter);
  NtRemoveUserRange(NtCurrentProcess(), page);
  munmap(page, 4096);
  if (answer != 1) {
    fprintf(stderr, "escape_fuzz: the announcement at offset %lu was refused\n", (unsigned long)offset);
  }
  return answer == 1;
}

// One round: a fresh board and driver at a mode of the seed's depth, the escapes (or one
// announcement whose count lies at the offset given), a clean teardown.
bool round_of(ULONG seed, ULONG escapes, const ULONG *attachOffset = nullptr) {
  KvxReset(nullptr);
  RegistryStoreClear();
  RmCoreConfig config = RmCoreDefaultConfig();
  RmCoreReset(&config);
  static const ULONG depths[] = {8, 16, 32};
  DEVMODEW mode = GdiDevmode(640, 480, depths[seed % 3], 60);
  GdiBoard board = {};
  if (GdiBoardBoot(nullptr, &mode, &board) != GdiBoardReady) {
    fprintf(stderr, "escape_fuzz: seed %lu: the board did not come up\n", (unsigned long)seed);
    GdiBoardShutdown(&board);
    return false;
  }
  // Every other round the caller is an administrator, whom the registry sub-code lets reach any value.
  NtSetProcessAdministrator(NtCurrentProcess(), seed % 2 == 0);
  ULONG state = seed ? seed : 1;
  FuzzBystander bystander;
  if (!FuzzBystanderStart(&bystander, 0xF026)) {
    fprintf(stderr, "escape_fuzz: seed %lu: the second client did not come up\n", (unsigned long)seed);
    FuzzBystanderEnd(&bystander);
    GdiBoardShutdown(&board);
    return false;
  }
  // Its frame-buffer window, made in its own process; and the fuzzing process's own, which it
  // holds for as long as it lives, made before the engine's blocks are counted.
  NT_PROCESS *fuzzing = NtSetCurrentProcess(bystander.process);
  uint32_t current = 0xFFFFFFFFu, window = 0, own = 0;
  GdiEscape(&board.driver, ESCAPE_MAP_FRAME_BUFFER, 4, &current, 4, &window);
  NtSetCurrentProcess(fuzzing);
  GdiEscape(&board.driver, ESCAPE_MAP_FRAME_BUFFER, 4, &current, 4, &own);
  ULONG runs = KvxPusherRuns();
  ULONG blocks = GdiLiveBlocks();
  uint32_t counter = 0;
  bool answered = !attachOffset || attach_at(&board.driver, *attachOffset);
  for (ULONG i = 0; i < escapes; i++) {
    one_escape(&board.driver, &state, &bystander, &counter);
  }
  ULONG left = GdiLiveBlocks();
  bool reached = !FuzzBystanderIntact(&bystander, "escape_fuzz", seed);
  KvxPusherRun run;
  for (ULONG i = runs; KvxPusherRunAt(i, &run); i++) {
    if (run.channel == bystander.words[1]) {
      fprintf(stderr, "escape_fuzz: seed %lu: the pusher ran the other client's channel\n", (unsigned long)seed);
      reached = true;
    }
  }
  if (window && !NtUserRangeValid(bystander.process, (void *)(uintptr_t)window, 0x400000, true)) {
    fprintf(stderr, "escape_fuzz: seed %lu: the other client's window went\n", (unsigned long)seed);
    reached = true;
  }
  FuzzBystanderEnd(&bystander);
  GdiBoardShutdown(&board);
  ULONG objects = NtTeardown();
  if (left != blocks || objects) {
    fprintf(stderr, "escape_fuzz: seed %lu: %lu engine blocks and %lu kernel objects left behind\n",
            (unsigned long)seed, (unsigned long)(left - blocks), (unsigned long)objects);
    return false;
  }
  return !reached && answered;
}

bool run_round(unsigned long seed, unsigned long count) { return round_of((ULONG)seed, (ULONG)count); }

bool run_shape(const char *name, const unsigned long *words, int count) {
  if (strcmp(name, "attach") || count != 1) {
    fprintf(stderr, "escape_fuzz: no shape \"%s\" of %d words\n", name, count);
    return false;
  }
  const ULONG offset = (ULONG)words[0];
  return round_of(1, 0, &offset);
}

}   // namespace

int main(int argc, char **argv) {
  const FuzzProgram program = {"escape_fuzz", run_round, 2000, 2000, run_shape};
  return FuzzMain(program, argc, argv);
}
