// CRTC register values of a timing, their writing, the screen offsets of monitor modes and the
// line pitch.
#include "timing.h"

// Turns a timing into CRTC register bytes and sets the line pitch. TimComputeCrtc fills a block in
// memory, spreading values too wide for one register over shared overflow registers, and
// TimWriteCrtc sends that block to the chip. The block, this index list and the keep masks run in
// the same order, so they must change together. Screen offsets alter the timing record itself and
// so have to be applied before the block is computed.
const uint8_t kCrtcIndexes[CRTC_BLOCK_BYTES] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09,
                                                0x10, 0x11, 0x12, 0x15, 0x16, 0x1A, 0x25, 0x2D};
// Bits of the current register value that a write keeps.
static const uint8_t kKeepMasks[CRTC_BLOCK_BYTES] = {0, 0, 0, 0, 0, 0, 0, 0x10, 0x60,
                                                     0, 0xF0, 0, 0, 0, 0xF9, 0xE0, 0xF0};

// Positions of the registers in the block.
enum {
  kHTotal, kHDisplayEnd, kHBlankStart, kHBlankEnd, kHSyncStart, kHSyncEnd, kVTotal, kOverflow, kMaxScan,
  kVSyncStart, kVSyncEnd, kVDisplayEnd, kVBlankStart, kVBlankEnd, kMode1A, kExtVertical, kExtHorizontal
};

static uint8_t bit(uint32_t value, int from, int to) { return (uint8_t)(((value >> from) & 1u) << to); }

// Returns 0, or a code for the first limit the timing breaks; the block is then only partly filled
// and not fit to be written. Several steps OR bits into the shared registers, which is why the
// block is cleared first.
int TimComputeCrtc(const TimingRecord *t, uint8_t block[CRTC_BLOCK_BYTES]) {
  for (int i = 0; i < CRTC_BLOCK_BYTES; i++) {
    block[i] = 0;
  }
  if (t->hTotal > 4128) {
    return 1;
  }
  // A total of 800 pixels gives 800 / 8 - 5 = 95; the limit of 4128 gives 511, the largest value
  // nine bits hold.
  uint32_t total = t->hTotal / 8 - 5;
  block[kHTotal] = (uint8_t)total;
  block[kExtHorizontal] |= bit(total, 8, 0);
  if (t->hDisplay > 4096) {
    return 2;
  }
  uint32_t end = t->hDisplay / 8 - 1;
  block[kHDisplayEnd] = block[kHBlankStart] = (uint8_t)end;
  block[kExtHorizontal] |= bit(end, 8, 1) | bit(end, 8, 2);
  // The blank end has seven bits in three registers: for 800 pixels it is 99, so 3 goes into its
  // own register beside bit 7, and bits 5 and 6 go to the sync end and the extended vertical
  // register.
  uint32_t blankEnd = (t->hTotal / 8 - 1) & 0x7F;
  block[kHBlankEnd] = (uint8_t)((blankEnd & 0x1F) | 0x80);
  block[kHSyncEnd] |= bit(blankEnd, 5, 7);
  block[kExtVertical] |= bit(blankEnd, 6, 4);
  if (t->hFrontPorch + t->hDisplay > 4096) {
    return 4;
  }
  // The sync end keeps five bits of the cell number, so a pulse lasts at most 31 cells or 248
  // pixels; with 32 the end would equal the start.
  if (t->hSync > 248) {
    return 5;
  }
  uint32_t syncStart = (t->hFrontPorch + t->hDisplay) / 8;
  block[kHSyncStart] = (uint8_t)syncStart;
  block[kExtHorizontal] |= bit(syncStart, 8, 3);
  block[kHSyncEnd] |= (uint8_t)((syncStart + t->hSync / 8) & 0x1F);
  if (t->vTotal > 2049) {
    return 6;
  }
  uint32_t vTotal = t->vTotal - 2;
  block[kVTotal] = (uint8_t)vTotal;
  block[kOverflow] |= bit(vTotal, 8, 0) | bit(vTotal, 9, 5);
  block[kExtVertical] |= bit(vTotal, 10, 0);
  if (t->vDisplay > 2048) {
    return 7;
  }
  uint32_t vEnd = t->vDisplay - 1;
  block[kVDisplayEnd] = (uint8_t)vEnd;
  block[kOverflow] |= bit(vEnd, 8, 1) | bit(vEnd, 9, 6);
  block[kExtVertical] |= bit(vEnd, 10, 1);
  if (t->vDisplay > 2047 || t->vTotal < t->vDisplay || t->vTotal - t->vDisplay > 256) {
    return 8;
  }
  uint32_t vBlank = t->vDisplay - 1;
  block[kVBlankStart] = (uint8_t)vBlank;
  block[kOverflow] |= bit(vBlank, 8, 3);
  block[kMaxScan] |= bit(vBlank, 9, 5);
  block[kExtVertical] |= bit(vBlank, 10, 3);
  uint32_t vBlankLength = t->vTotal - t->vDisplay < 128 ? t->vTotal - t->vDisplay : 128;
  block[kVBlankEnd] = (uint8_t)(t->vDisplay + vBlankLength - 1);
  if (t->vFrontPorch + t->vDisplay - 1 > 2047) {
    return 9;
  }
  uint32_t vSync = t->vFrontPorch + t->vDisplay - 1;
  block[kVSyncStart] = (uint8_t)vSync;
  block[kOverflow] |= bit(vSync, 8, 2) | bit(vSync, 9, 7);
  block[kExtVertical] |= bit(vSync, 10, 2);
  // The vertical sync end has four bits, so a pulse of 16 lines would likewise end on its own
  // start value.
  if (t->vSync > 15) {
    return 10;
  }
  block[kVSyncEnd] = (uint8_t)((vSync + t->vSync) & 0x0F);
  block[kMode1A] = (uint8_t)(0x02 | (t->hDisplay < 1280 ? 0x04 : 0));
  if (t->flags & TIMING_DOUBLE_SCAN) {
    block[kMaxScan] |= 0x80;
  }
  return 0;
}

void TimWriteCrtc(const uint8_t block[CRTC_BLOCK_BYTES]) {
  // A VGA CRTC ignores writes to most of registers 0x00 to 0x07 while they are protected, so
  // unlocking has to come first.
  TimUnlockCrtc();
  for (int i = 0; i < CRTC_BLOCK_BYTES; i++) {
    uint8_t value = block[i];
    if (kKeepMasks[i]) {
      value |= TimCrtcRead(kCrtcIndexes[i]) & kKeepMasks[i];
    }
    TimCrtcWrite(kCrtcIndexes[i], value);
  }
}

// Moves a front porch by an offset within [0, bound]; an offset that would leave that range is
// cut back to what fits. True when it was cut.
static bool move_porch(int32_t porch, int32_t bound, int32_t *offset, int32_t *moved) {
  int32_t c = porch - *offset;
  bool clamped = false;
  if (c < 0) {
    *offset = porch;
    c = 0;
    clamped = true;
  } else if (c > bound) {
    *offset += c - bound;
    c = bound;
    clamped = true;
  }
  *moved = c;
  return clamped;
}

// The horizontal front porch may move within the horizontal blanking interval, measured in the
// same 8-pixel cells as the offset: (total - sync - display + 1) / 8 cells.
bool TimApplyScreenOffset(TimingRecord *t, int32_t *horizontal, int32_t *vertical) {
  bool clamped = false;
  if (*horizontal != 0) {
    int32_t bound = ((int32_t)t->hTotal - (int32_t)t->hSync - (int32_t)t->hDisplay + 1) / 8;
    int32_t cells;
    clamped = move_porch((int32_t)(t->hFrontPorch / 8), bound, horizontal, &cells);
    t->hFrontPorch = (uint32_t)cells * 8;
  }
  if (*vertical != 0) {
    if (*vertical > 15 || *vertical < -15) {
      *vertical = *vertical > 0 ? 15 : -15;
      clamped = true;
    }
    int32_t bound = (int32_t)t->vTotal - (int32_t)t->vSync - (int32_t)t->vDisplay + 1;
    int32_t lines;
    // The call stands left of the || so that it runs even when the offset was already cut to 15
    // lines; otherwise lines would stay unset.
    clamped = move_porch((int32_t)t->vFrontPorch, bound, vertical, &lines) || clamped;
    t->vFrontPorch = (uint32_t)lines;
  }
  return clamped;
}

void TimProgramPitch(uint32_t stride, uint32_t depth) {
  TimUnlockCrtc();
  // Bit 6 of register 0x14 selects doubleword addressing, where the offset counts 16 bytes instead
  // of 8. A stride of 2560 in units of 8 is 320 = 0x140: 0x40 goes to register 0x13 and the 1 to
  // bit 5 of 0x19.
  uint32_t offset = (TimCrtcRead(0x14) & 0x40) ? stride / 16 : stride / 8;
  TimCrtcWrite(0x13, (uint8_t)offset);
  TimCrtcWrite(0x19, (uint8_t)((TimCrtcRead(0x19) & 0x1F) | ((offset >> 8) & 0x07) << 5));
  uint32_t bytes = (depth + 7) / 8;
  uint32_t pixels = bytes ? stride / bytes : stride;
  uint32_t pitch = TimFindPitch(pixels, bytes, false);
  uint32_t code = 0;
  for (const PitchInfo &p : kPitches) {
    if (p.pixels == pitch) {
      code = p.code;
      break;
    }
  }
  TimWriteReg32(CHIP_FB_CONFIG, (TimReadReg32(CHIP_FB_CONFIG) & ~0x3Fu) | code);
}
