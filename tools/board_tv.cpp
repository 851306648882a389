// kora-board tv: the TV encoder as the timing library and the miniport see it: presence,
// connection, output, standard and the TV settings in force and stored, and the encoder's
// registers.
#include <stdio.h>

#include <initializer_list>

#include "board_timing.h"
#include "board_tv.h"
#include "miniport_ioctls.h"
#include "tv_control_request.h"
#include "videoport/vp_system.h"

// Prints the TV encoder's state from two sources: the timing library for presence, output and
// settings, and the miniport for raw registers. Each library query goes through control, which
// wraps command 0x1002 and returns the call's result beside the first answer value. The settings
// are printed only when the encoder is present, the registers in either case.
enum { kTvQuery = 0, kTvGet = 2, kTvRead = 34 };

struct TvControlAnswer {
  LONG result;
  int32_t value;
};

// The library takes one data pointer, so request and answer go in as an array of two pointers. The
// answer block has eight values, and the first is kept.
static TvControlAnswer control(BoardTimingLibrary *library, uint32_t id, uint16_t operation) {
  TvControlRequest request = {};
  request.operation = operation;
  int32_t answer[8] = {};
  void *blocks[2] = {&request, answer};
  LONG result = BoardTimingCall(library, 0x1002, id, blocks);
  return {result, answer[0]};
}

int BoardPrintTv(PFILE_OBJECT display) {
  BoardTimingLibrary library;
  if (!BoardTimingOpen(display, &library)) {
    fprintf(stderr, "kora-board: the timing library VantixWT.dll did not load\n");
    return 1;
  }
  TvControlAnswer sense = control(&library, 7, kTvGet);
  printf("TV encoder: %s\n", sense.result == 0 ? "absent" : "present");
  // Presence is in the call's result, while the value tells whether something is connected; an
  // encoder can be present with nothing attached.
  if (sense.result != 0) {
    static const char *const kOutputs[] = {"monitor", "TV", "TV, with the monitor modes kept beside it"};
    TvControlAnswer output = control(&library, 3, kTvGet);
    printf("connection sense: %ld (%s)\n", (long)sense.value, sense.value ? "connected" : "nothing connected");
    // The value indexes the names, so one outside 0 to 2 prints a question mark instead.
    printf("output: %s\n", output.value >= 0 && output.value <= 2 ? kOutputs[output.value] : "?");
    printf("TV standard: %s, variant %s\n", control(&library, 5, kTvGet).value == 1 ? "60 Hz" : "50 Hz",
           control(&library, 9, kTvGet).value ? "B" : "A");
    struct Setting {
      uint32_t id;
      const char *name;
    } settings[] = {{4, "flicker filter"}, {6, "output port"}, {8, "brightness"}, {11, "contrast"}};
    printf("%-16s %8s %8s\n", "setting", "in use", "stored");
    // Each setting is asked for twice under the same id: kTvGet for the value in use, kTvRead for
    // the stored one.
    for (const Setting &s : settings) {
      printf("%-16s %8ld %8ld\n", s.name, (long)control(&library, s.id, kTvGet).value,
             (long)control(&library, s.id, kTvRead).value);
    }
  }
  // The library can go here because the register reads below use the miniport alone.
  BoardTimingClose(&library);
  printf("encoder registers:");
  for (UCHAR reg : {0, 1, 2, 4, 7, 8, 9, 11}) {
    UCHAR value = 0;
    ULONG returned = 0;
    // One byte goes in, the register's index, and one comes back; the value is zeroed for each
    // register, so an earlier reading cannot carry over.
    VpSendRequest(display, IOCTL_KORA_TV_REG_READ, &reg, 1, &value, 1, &returned);
    printf(" %u=0x%02X", (unsigned)reg, (unsigned)value);
  }
  printf("\n");
  return 0;
}
