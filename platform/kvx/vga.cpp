// The VGA core: miscellaneous output, input status 0 and 1, sequencer with the extended-register
// lock, graphics controller, attribute controller and its flip-flop, CRTC with its write
// protection, the DAC, and the planar window over the first 256 KB of video memory.
#include <string.h>

#include "kvx/kvx_state.h"

void KvxVgaReset(void) {
  KvxVga &v = g_kvx.vga;
  memset(&v, 0, sizeof(v));
  v.misc = 0x67;          // colour, CRTC at 0x3Dx, as a BIOS leaves a colour board
  v.sequencer[2] = 0x0F;  // all planes writable
  v.graphics[6] = 0x05;   // 0xA0000, 64 KB, graphics
  v.graphics[7] = 0x0F;
  v.graphics[8] = 0xFF;
  v.dacMask = 0xFF;
  v.crtc[0x28] = g_kvx.config.crtc28;
}

KVX_EXPORT BYTE KvxCrtcRegister(BYTE index) { return g_kvx.vga.crtc[index]; }

KVX_EXPORT BYTE KvxSequencerRegister(BYTE index) { return index < 8 ? g_kvx.vga.sequencer[index] : 0; }

KVX_EXPORT BYTE KvxMiscOutput(void) { return g_kvx.vga.misc; }

KVX_EXPORT void KvxDacEntry(BYTE index, BYTE rgb[3]) { memcpy(rgb, g_kvx.vga.palette[index], 3); }

KVX_EXPORT void KvxVgaSnapshot(KvxVgaRegisters *r) {
  KvxLock();
  const KvxVga &v = g_kvx.vga;
  memset(r, 0, sizeof(*r));
  r->misc = v.misc;
  r->sequencerIndex = v.sequencerIndex;
  memcpy(r->sequencer, v.sequencer, sizeof(r->sequencer));
  r->extUnlocked = v.extUnlocked;
  r->graphicsIndex = v.graphicsIndex;
  memcpy(r->graphics, v.graphics, sizeof(r->graphics));
  r->attributeIndex = v.attributeIndex;
  memcpy(r->attribute, v.attribute, sizeof(r->attribute));
  r->attributeData = v.attributeData;
  r->crtcIndex = v.crtcIndex;
  memcpy(r->crtc, v.crtc, sizeof(r->crtc));
  r->dacMask = v.dacMask;
  r->dacWriteIndex = v.dacWriteIndex;
  r->dacReadIndex = v.dacReadIndex;
  r->dacComponent = v.dacComponent;
  r->dacReading = v.dacReading;
  memcpy(r->palette, v.palette, sizeof(r->palette));
  memcpy(r->latch, v.latch, sizeof(r->latch));
  KvxUnlock();
}

static bool colour(void) { return g_kvx.vga.misc & 1; }

// Registers 0x19 and up are the chip's extensions; while locked they read 0 and ignore writes (the
// KVZ's read-only state lets them be read). The I2C lines (0x3E, 0x3F) stay reachable, as the bus
// code does not unlock them first.
static bool crtc_reachable(BYTE index, bool reading) {
  const KvxVga &v = g_kvx.vga;
  bool open = v.extUnlocked || (reading && v.kvzLock == 1);
  return index < 0x19 || index == 0x3E || index == 0x3F || open;
}

static bool kvz(void) { return g_kvx.config.chip == KvxChipKVZ; }

// The KVZ's lock at CRTC 0x1F takes three keys: 0x57 opens the extensions, 0x75 lets them be read
// but not written, anything else locks them. A read names the state, so that a driver can put back
// what it found (0x99 for 0, 0x75 for 1, 0x57 for 3).
static void kvz_lock_write(BYTE value) {
  KvxVga &v = g_kvx.vga;
  v.kvzLock = value == 0x57 ? 3 : value == 0x75 ? 1 : 0;
  v.extUnlocked = v.kvzLock == 3;
}

static BYTE crtc_read(BYTE index) {
  KvxVga &v = g_kvx.vga;
  if (kvz() && index == 0x1F) {
    return v.kvzLock;
  }
  if (!crtc_reachable(index, true)) {
    return 0;
  }
  if ((index == 0x34 || index == 0x35) && v.clocked && v.sequencer[5] == 0x57) {
    return KvxScanLineRegister(index);
  }
  if (index == 0x3E) {
    // Bit 3: the data line as the bus sees it (wired AND of master and slave).
    return (BYTE)((v.crtc[0x3E] & ~0x08) | (KvxI2cDataIn() ? 0x08 : 0));
  }
  return v.crtc[index];
}

static void crtc_write(BYTE index, BYTE value) {
  KvxVga &v = g_kvx.vga;
  if (kvz() && index == 0x1F) {
    kvz_lock_write(value);
    return;
  }
  if (!crtc_reachable(index, false)) {
    return;
  }
  if (index <= 7 && (v.crtc[0x11] & 0x80)) {
    // Write protection: registers 0-7 are frozen except the line-compare bit 4 of register 7.
    if (index == 7) {
      v.crtc[7] = (BYTE)((v.crtc[7] & ~0x10) | (value & 0x10));
    }
    return;
  }
  v.crtc[index] = value;
  if (index == 0x3F) {
    KvxI2cLines(value & 0x20, value & 0x10);
  }
}

// Input status 1: display inactive (bit 0) half of the time, vertical retrace (bit 3, with bit 0)
// one read in four of those; the pattern advances with every read so that polls end.
static BYTE input_status_1(void) {
  KvxVga &v = g_kvx.vga;
  ULONG n = v.statusReads++;
  v.attributeData = false;
  KvxPolled("input status 1");
  if (v.clocked) {
    return KvxClockedInputStatus();
  }
  BYTE status = (n & 2) ? 0x01 : 0x00;
  if ((n & 15) >= 12) {
    status |= 0x09;
  }
  return status;
}

// Input status 0, bit 4: the DAC comparator, high while the green of entry 0 is below the level at
// which the attached monitor's load trips it.
static BYTE input_status_0(void) {
  KvxPolled("input status 0");
  return g_kvx.vga.palette[0][1] < g_kvx.config.monitorSenseLevel ? 0x10 : 0x00;
}

BYTE KvxVgaPortRead(USHORT port) {
  KvxVga &v = g_kvx.vga;
  if (port == 0x3DA || port == 0x3BA) {
    return (port == 0x3DA) == colour() ? input_status_1() : 0xFF;
  }
  if (port == 0x3C2) {
    return input_status_0();
  }
  KvxNotPolled();
  switch (port) {
  case 0x3C0: return v.attributeIndex;
  case 0x3C1: return v.attribute[v.attributeIndex & 0x1F];
  case 0x3C4: return v.sequencerIndex;
  case 0x3C5:
    if (v.sequencerIndex == 6 && !kvz()) {
      return v.extUnlocked ? 1 : 0;
    }
    return v.sequencer[v.sequencerIndex & 7];
  case 0x3C6: return v.dacMask;
  case 0x3C7: return v.dacReading ? 0x03 : 0x00;
  case 0x3C8: return v.dacWriteIndex;
  case 0x3C9: {
    BYTE value = v.palette[v.dacReadIndex][v.dacComponent];
    if (++v.dacComponent == 3) {
      v.dacComponent = 0;
      v.dacReadIndex++;
    }
    return value;
  }
  case 0x3CA: return 0;
  case 0x3CC: return v.misc;
  case 0x3CE: return v.graphicsIndex;
  case 0x3CF: return v.graphics[v.graphicsIndex & 0xF];
  case 0x3B4: case 0x3D4: return (port == 0x3D4) == colour() ? v.crtcIndex : 0xFF;
  case 0x3B5: case 0x3D5: return (port == 0x3D5) == colour() ? crtc_read(v.crtcIndex) : 0xFF;
  default: return 0xFF;
  }
}

void KvxVgaPortWrite(USHORT port, BYTE value) {
  KvxVga &v = g_kvx.vga;
  switch (port) {
  case 0x3C0:
    if (v.attributeData) {
      v.attribute[v.attributeIndex & 0x1F] = value;
    } else {
      v.attributeIndex = value & 0x3F;
    }
    v.attributeData = !v.attributeData;
    break;
  case 0x3C2: v.misc = value; break;
  case 0x3C4: v.sequencerIndex = value; break;
  case 0x3C5:
    if (v.sequencerIndex == 6 && !kvz()) {
      v.extUnlocked = value == 0x57;
    } else {
      // On the KVZ sequencer 6 is an ordinary register: its lock is CRTC 0x1F.
      v.sequencer[v.sequencerIndex & 7] = value;
    }
    break;
  case 0x3C6: v.dacMask = value; break;
  case 0x3C7: v.dacReadIndex = value; v.dacReading = true; v.dacComponent = 0; break;
  case 0x3C8: v.dacWriteIndex = value; v.dacReading = false; v.dacComponent = 0; break;
  case 0x3C9:
    v.palette[v.dacWriteIndex][v.dacComponent] = value;
    if (++v.dacComponent == 3) {
      v.dacComponent = 0;
      v.dacWriteIndex++;
    }
    break;
  case 0x3CE: v.graphicsIndex = value; break;
  case 0x3CF: v.graphics[v.graphicsIndex & 0xF] = value; break;
  case 0x3B4: case 0x3D4:
    if ((port == 0x3D4) == colour()) {
      v.crtcIndex = value;
    }
    break;
  case 0x3B5: case 0x3D5:
    if ((port == 0x3D5) == colour()) {
      crtc_write(v.crtcIndex, value);
    }
    break;
  default: break;
  }
}

// Offset of a window byte inside the planes, by the graphics controller's memory map, or -1.
static long plane_offset(ULONG offset) {
  switch ((g_kvx.vga.graphics[6] >> 2) & 3) {
  case 0: return offset & 0xFFFF;
  case 1: return offset < 0x10000 ? (long)offset : -1;
  case 2: return offset >= 0x10000 && offset < 0x18000 ? (long)(offset - 0x10000) : -1;
  default: return offset >= 0x18000 ? (long)(offset - 0x18000) : -1;
  }
}

static BYTE *plane_byte(long at, int plane) {
  size_t index = (size_t)at * 4 + (size_t)plane;
  return index < g_kvx.videoBytes ? g_kvx.video + index : nullptr;
}

static BYTE window_read_byte(ULONG offset) {
  KvxVga &v = g_kvx.vga;
  long at = plane_offset(offset);
  if (at < 0) {
    return 0xFF;
  }
  for (int p = 0; p < 4; p++) {
    BYTE *b = plane_byte(at, p);
    v.latch[p] = b ? *b : 0xFF;
  }
  if (!(v.graphics[5] & 0x08)) {
    return v.latch[v.graphics[4] & 3];
  }
  // Colour compare: a 1 for every pixel whose planes (those that count) match the colour.
  BYTE match = 0xFF;
  for (int p = 0; p < 4; p++) {
    if (v.graphics[7] & (1 << p)) {
      BYTE want = (v.graphics[2] & (1 << p)) ? 0xFF : 0x00;
      match &= (BYTE)~(v.latch[p] ^ want);
    }
  }
  return match;
}

static BYTE alu(BYTE data, BYTE latch) {
  switch ((g_kvx.vga.graphics[3] >> 3) & 3) {
  case 1: return data & latch;
  case 2: return data | latch;
  case 3: return data ^ latch;
  default: return data;
  }
}

static void window_write_byte(ULONG offset, BYTE value) {
  KvxVga &v = g_kvx.vga;
  long at = plane_offset(offset);
  if (at < 0) {
    return;
  }
  int rotate = v.graphics[3] & 7;
  BYTE rotated = (BYTE)((value >> rotate) | (value << ((8 - rotate) & 7)));
  BYTE mask = v.graphics[8];
  int mode = v.graphics[5] & 3;
  if (mode == 3) {
    mask &= rotated;
  }
  for (int p = 0; p < 4; p++) {
    if (!(v.sequencer[2] & (1 << p))) {
      continue;
    }
    BYTE data;
    BYTE setReset = (v.graphics[0] & (1 << p)) ? 0xFF : 0x00;
    if (mode == 1) {
      data = v.latch[p];
    } else {
      if (mode == 0) {
        data = (v.graphics[1] & (1 << p)) ? setReset : rotated;
      } else if (mode == 2) {
        data = (value & (1 << p)) ? 0xFF : 0x00;
      } else {
        data = setReset;
      }
      data = alu(data, v.latch[p]);
      data = (BYTE)((data & mask) | (v.latch[p] & ~mask));
    }
    if (BYTE *b = plane_byte(at, p)) {
      *b = data;
    }
  }
}

ULONG KvxVgaWindowRead(ULONG offset, unsigned size) {
  ULONG value = 0;
  for (unsigned i = 0; i < size; i++) {
    value |= (ULONG)window_read_byte(offset + i) << (8 * i);
  }
  return value;
}

void KvxVgaWindowWrite(ULONG offset, unsigned size, ULONG value) {
  for (unsigned i = 0; i < size; i++) {
    window_write_byte(offset + i, (BYTE)(value >> (8 * i)));
  }
}
