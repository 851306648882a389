// The board's I2C bus, driven by software through CRTC 0x3F (bit 5 clock, bit 4 data out) and
// 0x3E (bit 3 data in). The lines are wired-AND: a slave pulls data low to acknowledge or to send
// a 0. One slave engine serves the three devices: the port expander (0xC8) whose byte routes the
// bus, the monitor's DDC memory (0xA0, when the expander selects it) and the TV encoder (0xEA).
#include <string.h>

#include "kvx/kvx_state.h"

enum { kIdle, kAddress, kWrite, kRead };

static const BYTE kExpander = 0xC8, kEdid = 0xA0, kTv = 0xEA;

void KvxI2cReset(void) {
  KvxI2c &b = g_kvx.i2c;
  memset(&b, 0, sizeof(b));
  b.scl = b.sda = b.slaveSda = true;
  b.state = kIdle;
  b.expander = 0x01;   // routed to the DDC memory
  b.tv[11] = 0x07;     // the encoder's identification nibble
  b.tvLastStep = 0x0F;
  g_kvx.vga.crtc[0x3F] = 0x31;
}

KVX_EXPORT BYTE KvxI2cExpanderByte(void) { return g_kvx.i2c.expander; }
KVX_EXPORT BYTE KvxTvEncoderRegister(BYTE index) { return g_kvx.i2c.tv[index]; }
KVX_EXPORT void KvxTvPosition(LONG *x, LONG *y) {
  *x = g_kvx.i2c.tvX;
  *y = g_kvx.i2c.tvY;
}

static bool line(void) { return g_kvx.i2c.sda && g_kvx.i2c.slaveSda; }

bool KvxI2cDataIn(void) { return line(); }

static bool present(BYTE address) {
  const KvxI2c &b = g_kvx.i2c;
  switch (address & 0xFE) {
  case kExpander: return true;
  case kEdid: return g_kvx.config.monitorEdid && !(b.expander & 0x02) && (b.expander & 0x01);
  case kTv: return g_kvx.config.tvEncoder && (b.expander & 0x02);
  default: return false;
  }
}

// A pulse on the position port: the port rests at 0x0F in its low nibble; a written byte with
// direction bits low moves the picture one step (bit 2 right, bit 3 left, bit 1 down, bit 0 up).
static void tv_step(BYTE value) {
  KvxI2c &b = g_kvx.i2c;
  if ((b.tvLastStep & 0x0F) == 0x0F && (value & 0xF0) == 0xF0) {
    b.tvX += !(value & 0x04) - !(value & 0x08);
    b.tvY += !(value & 0x02) - !(value & 0x01);
  }
  b.tvLastStep = value;
}

static void tv_write(BYTE index, BYTE value) {
  KvxI2c &b = g_kvx.i2c;
  switch (index) {
  case 5: tv_step(value); b.tv[5] = value; break;
  case 7: case 11: break;   // identification, read-only
  case 9:
    // Ending a sense pulse (bit 0 from 1 to 0) latches the connection status into bits 1-3.
    if ((b.tv[9] & 1) && !(value & 1)) {
      b.tv[9] = (BYTE)((value & ~0x0E) | (g_kvx.config.tvSenseStatus & 0x0E));
    } else {
      b.tv[9] = (BYTE)((b.tv[9] & 0x0E) | (value & ~0x0E));
    }
    break;
  default: b.tv[index] = value; break;
  }
}

// A write that reaches the encoder as a bus transfer would, for fixtures standing in for a
// driver's transfer.
KVX_EXPORT void KvxTvEncoderWriteRegister(BYTE index, BYTE value) { tv_write(index, value); }

// A byte received after the address: the first one sets the pointer of the memory and the
// encoder, the rest are data.
static void received(BYTE byte) {
  KvxI2c &b = g_kvx.i2c;
  switch (b.target & 0xFE) {
  case kExpander: b.expander = byte; break;
  case kEdid:
    if (!b.more) {
      b.edidPointer = byte;
    }
    break;
  case kTv:
    if (!b.more) {
      b.tvPointer = byte;
    } else {
      tv_write(b.tvPointer++, byte);
    }
    break;
  }
  b.more = true;   // from now on bytes are data
}

static BYTE next_to_send(void) {
  KvxI2c &b = g_kvx.i2c;
  switch (b.target & 0xFE) {
  case kExpander: return b.expander;
  case kEdid: return g_kvx.config.edid[b.edidPointer++ & 0x7F];
  case kTv: return b.tv[b.tvPointer++];
  default: return 0xFF;
  }
}

static void send_bit(void) {
  KvxI2c &b = g_kvx.i2c;
  b.slaveSda = (b.shift >> (7 - b.bit)) & 1;
}

static void clock_rises(void) {
  KvxI2c &b = g_kvx.i2c;
  if ((b.state == kAddress || b.state == kWrite) && b.bit >= 0 && b.bit < 8) {
    b.shift = (BYTE)(b.shift << 1 | (line() ? 1 : 0));
  } else if (b.state == kRead && b.bit == 8) {
    b.more = !line();   // the master's acknowledge: low asks for another byte
  }
}

static void clock_falls(void) {
  KvxI2c &b = g_kvx.i2c;
  if (b.state == kIdle) {
    return;
  }
  b.bit++;
  if (b.state == kRead) {
    if (b.bit < 8) {
      send_bit();
    } else if (b.bit == 8) {
      b.slaveSda = true;   // the master acknowledges
    } else if (b.more) {
      b.shift = next_to_send();
      b.bit = 0;
      send_bit();
    } else {
      b.state = kIdle;   // not acknowledged: the transfer is over until the next start
      b.slaveSda = true;
    }
    return;
  }
  if (b.bit == 8) {
    if (b.state == kAddress) {
      b.target = b.shift;
      b.more = false;
      if (!present(b.target)) {
        b.state = kIdle;
        return;
      }
    } else {
      received(b.shift);
    }
    b.slaveSda = false;   // acknowledge
  } else if (b.bit == 9) {
    b.slaveSda = true;
    b.bit = 0;
    b.shift = 0;
    if (b.state == kAddress && (b.target & 1)) {
      b.state = kRead;
      b.more = true;
      b.shift = next_to_send();
      send_bit();
    } else {
      b.state = kWrite;
    }
  }
}

void KvxI2cLines(bool scl, bool sda) {
  KvxI2c &b = g_kvx.i2c;
  bool oldScl = b.scl, oldLine = line();
  b.scl = scl;
  b.sda = sda;
  if (oldScl && scl && oldLine != line()) {
    if (!line()) {
      // Start (or repeated start): the next falling clock begins the address byte.
      b.state = kAddress;
      b.bit = -1;
      b.shift = 0;
    } else {
      b.state = kIdle;
    }
    b.slaveSda = true;
    return;
  }
  if (!oldScl && scl) {
    clock_rises();
  } else if (oldScl && !scl) {
    clock_falls();
  }
}
