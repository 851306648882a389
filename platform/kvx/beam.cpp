// The beam under the test clock: where the scan line stands, the vertical blank it gives input
// status 1 (entering it lets held flips take effect), and the scan-line registers that show it
// while sequencer 5 holds 0x57.
#include "kvx/kvx_state.h"

static ULONG vertical_display(void) {
  const BYTE *cr = g_kvx.vga.crtc;
  return ((ULONG)cr[0x12] | (cr[0x07] & 0x02) << 7 | (cr[0x07] & 0x40) << 3 | (cr[0x25] & 0x02) << 9) + 1;
}

static ULONG vertical_total(void) {
  const BYTE *cr = g_kvx.vga.crtc;
  ULONG total = ((ULONG)cr[0x06] | (cr[0x07] & 0x01) << 8 | (cr[0x07] & 0x20) << 4 | (cr[0x25] & 0x01) << 10) + 2;
  return total > vertical_display() ? total : vertical_display() + 1;
}

// Entering the blank is when held flips take effect.
static void advance(void) {
  KvxVga &v = g_kvx.vga;
  ULONG total = vertical_total(), display = vertical_display();
  for (ULONG i = 0; i < v.linesPerPoll % total; i++) {
    v.line = (v.line + 1) % total;
    if (v.line == display) {
      KvxVerticalBlankLocked();
    }
  }
}

// Bit 3 through the vertical blank (from the end of the display to the total), with bit 0.
BYTE KvxClockedInputStatus(void) {
  BYTE status = g_kvx.vga.line >= vertical_display() ? 0x09 : 0x00;
  advance();
  return status;
}

// 0x35 holds the high bits, 0x34 the low byte; the beam moves after the low byte is read.
BYTE KvxScanLineRegister(BYTE index) {
  ULONG line = g_kvx.vga.line;
  if (index == 0x35) {
    return (BYTE)(line >> 8 & 0x07);
  }
  advance();
  return (BYTE)line;
}

KVX_EXPORT void KvxSetScanClock(ULONG line, ULONG linesPerPoll) {
  KvxLock();
  g_kvx.vga.clocked = true;
  g_kvx.vga.line = line;
  g_kvx.vga.linesPerPoll = linesPerPoll;
  KvxUnlock();
}

KVX_EXPORT ULONG KvxScanLine(void) {
  KvxLock();
  ULONG line = g_kvx.vga.line;
  KvxUnlock();
  return line;
}
