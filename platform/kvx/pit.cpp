// Channel 2 of the PC's interval timer (ports 0x42, 0x43) and its gate in port 0x61, as the bus
// delays use it. The count does not follow a clock: every latch command moves it on by a fixed
// step, so that a loop of latch-and-read sees it fall, wrap to the reload value and fall again.
#include <string.h>

#include "kvx/kvx_state.h"

static const USHORT kStep = 0x80;

void KvxPitReset(void) {
  memset(&g_kvx.pit, 0, sizeof(g_kvx.pit));
  g_kvx.pit.reload = 0xFFFF;
  g_kvx.pit.count = 0xFFFF;
  g_kvx.pit.lowNext = g_kvx.pit.readLowNext = true;
}

static void advance(void) {
  KvxPit &t = g_kvx.pit;
  if (!(t.port61 & 1)) {
    return;   // gate off: the counter holds
  }
  // Mode 3 counts down by two per input clock and reloads at the end of every half period.
  USHORT reload = t.reload ? t.reload : 0xFFFF;
  t.count = t.count > kStep ? (USHORT)(t.count - kStep) : (USHORT)(reload - (kStep - t.count) % reload);
}

BYTE KvxPitRead(USHORT port) {
  KvxPit &t = g_kvx.pit;
  if (port == 0x61) {
    KvxNotPolled();
    return (BYTE)((t.port61 & 0x0F) | (t.count > t.reload / 2 ? 0x20 : 0));
  }
  if (port != 0x42) {
    return 0xFF;
  }
  KvxPolled("timer channel 2");
  USHORT value = t.latchValid ? t.latched : t.count;
  BYTE byte = t.readLowNext ? (BYTE)value : (BYTE)(value >> 8);
  if (!t.readLowNext) {
    t.latchValid = false;
  }
  t.readLowNext = !t.readLowNext;
  return byte;
}

void KvxPitWrite(USHORT port, BYTE value) {
  KvxPit &t = g_kvx.pit;
  if (port == 0x61) {
    t.port61 = value;
  } else if (port == 0x43 && (value >> 6) == 2) {
    if (((value >> 4) & 3) == 0) {
      advance();
      t.latched = t.count;
      t.latchValid = true;
      t.readLowNext = true;
    } else {
      t.control = value;
      t.lowNext = t.readLowNext = true;
    }
  } else if (port == 0x42) {
    if (t.lowNext) {
      t.reload = (USHORT)((t.reload & 0xFF00) | value);
    } else {
      t.reload = (USHORT)((t.reload & 0x00FF) | value << 8);
      t.count = t.reload;
    }
    t.lowNext = !t.lowNext;
  }
}
