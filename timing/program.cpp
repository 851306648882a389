// Programming a chosen table entry: its timing (with the screen offsets of monitor modes), pixel
// clock, depth and pitch, the TV encoder and the output status in CRTC 0x29.
#include "timing.h"

// Turns a table index into chip state. TimProgramTable settles the refresh, fills the context's
// timing from the entry's record or by GTF, and hands it to TimProgramMode for the CRTC, clock,
// depth and encoder; pitch and CRTC 0x29 follow. TimProgramMode shifts a copy, so the context
// keeps the timing without screen offsets.
void TimMarkModeUsed(TimingContext *context, uint32_t width, uint32_t height, uint32_t depth) {
  char name[128];
  if (TimBuildValueName(name, sizeof(name), "MODES_USED\\", width, height, depth, 0)) {
    TimWriteRegistryDword(context, name, 1);
  }
}

void TimProgramMode(TimingContext *context, int entry, const TimingRecord *timing, uint32_t depth) {
  const TimingTableEntry &e = kTimingTable[entry];
  TimingRecord copy = *timing;
  TimUnlockCrtc();
  if (!(e.group & GROUP_TV)) {
    uint32_t height = (copy.flags & TIMING_DOUBLE_SCAN) ? copy.vDisplay / 2 : copy.vDisplay;
    char name[128];
    uint32_t stored = 0;
    bool named = TimBuildValueName(name, sizeof(name), "", copy.hDisplay, height, depth, e.refresh);
    if (named) {
      stored = TimReadRegistryDword(context, name, 0);
    }
    // Two signed halves share the value: 0xFFFF0002 means -1 horizontally and 2 vertically. The
    // casts restore the sign.
    context->offsetH = (int16_t)(stored >> 16);
    context->offsetV = (int16_t)(stored & 0xFFFF);
    if (TimApplyScreenOffset(&copy, &context->offsetH, &context->offsetV) && named) {
      TimWriteRegistryDword(context, name, (uint32_t)context->offsetH << 16 | ((uint32_t)context->offsetV & 0xFFFF));
    }
  }
  uint8_t block[CRTC_BLOCK_BYTES];
  if (TimComputeCrtc(&copy, block) == 0) {
    TimWriteCrtc(block);
    if (copy.pixelClock) {
      TimProgramClock(copy.pixelClock);
    }
  }
  const DepthInfo *d = TimFindDepth(depth);
  uint32_t code = d ? d->code : 0;
  // The mask 0xCFF clears bits 8 and 9 for the new code: depth 32 has code 3 and sets 0x300.
  TimWriteReg32(CHIP_FB_CONFIG, (TimReadReg32(CHIP_FB_CONFIG) & 0xCFFu) | code << 8 | 0x1000u);
  if (context->flags & TIMING_FLAG_TV_ENCODER) {
    TimTvProgramEncoder(context, entry);
  }
}

void TimProgramTable(TimingContext *context, int index, ModeRequest *request) {
  int selected = TimSelectRefresh(context, index, request->depth, request->refresh);
  const TimingTableEntry &e = kTimingTable[selected];
  request->refresh = e.refresh;
  TimMarkModeUsed(context, e.width, e.height, request->depth);
  TimUnlockCrtc();
  if (e.record) {
    context->timing = *e.record;
  } else {
    TimComputeGtf(context, &context->timing, e.width, e.height, e.refresh, (e.flags & ENTRY_GTF_DOUBLE_SCAN) != 0);
  }
  TimProgramMode(context, selected, &context->timing, request->depth);
  TimProgramPitch(request->stride, request->depth);
  context->chosenEntry = selected;
  uint8_t out = context->tvOutput;
  // Output bits 0-1 move to bits 4-5 and bit 7 to bit 3, so 0x81 gives 0x98. The keep mask 0xC1
  // below clears bits 1-5 first, so no old setting survives there.
  uint8_t bits = (uint8_t)(0x80 | (out & 0x03) << 4 | (out >> 7) << 3);
  if ((context->flags & TIMING_FLAG_TV_ENCODER) && (context->activeGroup & GROUP_TV)) {
    bits |= 0x04;
  }
  if (context->tvGroup & GROUP_TV_50) {
    bits |= 0x02;
  }
  TimUpdateCr29(0xC1, bits);
}
