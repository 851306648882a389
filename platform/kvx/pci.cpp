// PCI configuration space of the chip's function and of any extra functions on the buses.
#include <string.h>

#include "kvx/kvx_state.h"

static const ULONG kRangeBytes = 0x1000000;   // both ranges are 16 MB

void KvxPciReset(void) {
  const KvxConfig &c = g_kvx.config;
  g_kvx.bar[0] = c.swapBars ? c.frameBufferBase | 0x8 : c.registerBase;
  g_kvx.bar[1] = c.swapBars ? c.registerBase : c.frameBufferBase | 0x8;
  g_kvx.pciCommand = 0x3;   // memory and I/O decoding on, as the BIOS leaves it
}

// The register range's base, wherever the BARs now put it.
ULONG KvxRegisterBase(void) { return g_kvx.bar[g_kvx.config.swapBars ? 1 : 0] & ~(kRangeBytes - 1); }
ULONG KvxFrameBufferBase(void) { return g_kvx.bar[g_kvx.config.swapBars ? 0 : 1] & ~(kRangeBytes - 1); }

// Builds the 256-byte header of a function: identity, class, BARs (the chip only), interrupt.
static void header(BYTE *space, USHORT vendor, USHORT device, bool chip) {
  memset(space, 0, 256);
  memcpy(space + 0, &vendor, 2);
  memcpy(space + 2, &device, 2);
  space[0x0B] = 0x03;   // display controller, VGA compatible
  if (chip) {
    space[4] = g_kvx.pciCommand;
    space[0x06] = 0x80;
    space[0x08] = 0x01;   // revision
    memcpy(space + 0x10, &g_kvx.bar[0], 4);
    memcpy(space + 0x14, &g_kvx.bar[1], 4);
    space[0x3C] = g_kvx.config.irqLine;
    space[0x3D] = g_kvx.config.irqPin;
  }
}

// Which function sits in the slot: 1 the chip, 2 an extra function, 0 none.
static int occupant(ULONG bus, ULONG slot, const KvxExtraFunction **extra) {
  ULONG device = slot & 0x1F, function = (slot >> 5) & 7;
  const KvxConfig &c = g_kvx.config;
  if (function != 0) {
    return 0;
  }
  if (bus == c.bus && device == c.device) {
    return 1;
  }
  for (ULONG i = 0; i < c.extraCount && i < 4; i++) {
    if (c.extra[i].bus == bus && c.extra[i].device == device) {
      *extra = &c.extra[i];
      return 2;
    }
  }
  return 0;
}

KVX_EXPORT ULONG KvxPciRead(ULONG bus, ULONG slot, void *buffer, ULONG offset, ULONG length) {
  KvxLock();
  ULONG done = 0;
  const KvxExtraFunction *extra = nullptr;
  int who = bus < g_kvx.config.busCount ? occupant(bus, slot, &extra) : -1;
  if (who == 0) {
    // An empty slot answers the vendor identifier 0xFFFF and nothing more.
    BYTE none[2] = {0xFF, 0xFF};
    done = 2;
    memcpy(buffer, none, length < 2 ? length : 2);
  } else if (who > 0 && offset < 256) {
    BYTE space[256];
    if (who == 1) {
      USHORT vendor = g_kvx.config.chip == KvxChipKVX ? KVX_VENDOR_KVX : KVX_VENDOR_KVZ;
      USHORT device = g_kvx.config.chip == KvxChipKVX ? KVX_DEVICE_KVX : KVX_DEVICE_KVZ;
      header(space, vendor, device, true);
    } else {
      header(space, extra->vendor, extra->deviceId, false);
    }
    done = offset + length > 256 ? 256 - offset : length;
    memcpy(buffer, space + offset, done);
  }
  KvxUnlock();
  return done;
}

// A BAR write keeps only the address bits the 16 MB range decodes: writing all ones reads back the
// size mask, which is how the range's size is probed.
static void write_bar(int index, ULONG value) {
  ULONG flags = g_kvx.bar[index] & 0xF;
  g_kvx.bar[index] = (value & ~(kRangeBytes - 1)) | flags;
}

KVX_EXPORT ULONG KvxPciWrite(ULONG bus, ULONG slot, const void *buffer, ULONG offset, ULONG length) {
  KvxLock();
  const KvxExtraFunction *extra = nullptr;
  int who = bus < g_kvx.config.busCount ? occupant(bus, slot, &extra) : -1;
  ULONG done = 0;
  if (who == 1 && offset < 256) {
    done = offset + length > 256 ? 256 - offset : length;
    const BYTE *bytes = (const BYTE *)buffer;
    for (ULONG i = 0; i < done; i++) {
      KvxLog(KvxLogPci, (uint64_t)bus << 16 | (slot & 0xFF) << 8 | (offset + i), 1, bytes[i]);
    }
    BYTE space[256];
    header(space, 0, 0, true);
    memcpy(space + offset, bytes, done);
    if (offset <= 4 && offset + done > 4) {
      g_kvx.pciCommand = space[4];
    }
    for (int b = 0; b < 2; b++) {
      ULONG at = 0x10 + 4 * b;
      if (offset < at + 4 && offset + done > at) {
        ULONG value;
        memcpy(&value, space + at, 4);
        write_bar(b, value);
      }
    }
    if (offset <= 0x3C && offset + done > 0x3C) {
      g_kvx.config.irqLine = space[0x3C];
    }
  } else if (who == 2 || who == 0) {
    done = who == 2 ? length : 0;
  }
  KvxUnlock();
  return done;
}
