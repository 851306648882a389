// The register range: the VGA ports' aliases, straps, engine status, FIFO free counts, and a store
// that keeps what is written to every other register.
#include "kvx/engine_state.h"
#include "kvx/kvx_state.h"

ULONG KvxRegisterBase(void);
ULONG KvxStoreRead(uint64_t key, unsigned size);
void KvxStoreWrite(uint64_t key, unsigned size, ULONG value);

// The VGA port a register offset aliases, or 0.
static USHORT alias_port(ULONG offset) {
  // An aliased offset is a base plus the port number itself, so base + 0x3D4 gives port 0x3D4.
  // Since no port below 0x3B0 matches, 0 is free to mean "no alias".
  static const ULONG bases[3] = {KVX_ALIAS_SEQUENCER, KVX_ALIAS_CRTC, KVX_ALIAS_DAC};
  for (ULONG base : bases) {
    if (offset >= base + 0x3B0 && offset < base + 0x3E0) {
      return (USHORT)(offset - base);
    }
  }
  return 0;
}

static ULONG engine_status_offset(void) {
  return g_kvx.config.chip == KvxChipKVX ? KVX_REG_ENGINE_STATUS_KVX : KVX_REG_ENGINE_STATUS_KVZ;
}

static bool is_fifo(ULONG offset) { return offset >= KVX_REG_FIFO && offset < KVX_REG_FIFO + 8 * 0x2000; }

ULONG KvxRegisterRead(ULONG offset, unsigned size) {
  if (USHORT port = alias_port(offset)) {
    return KvxPortReadLocked(port, size);
  }
  if (offset == engine_status_offset()) {
    KvxPolled("engine status");
    // Each status read uses up one busy answer: with the count at 2, two reads return 1 and the
    // third returns 0.
    if (g_kvx.engineBusyLeft) {
      g_kvx.engineBusyLeft--;
      return 1;
    }
    return 0;
  }
  if (is_fifo(offset)) {
    return KvxFifoRead(offset - KVX_REG_FIFO, size);
  }
  ULONG control = 0;
  if (KvxFifoControlRead(offset, &control)) {
    return control;
  }
  KvxNotPolled();
  if (offset == KVX_REG_STRAPS) {
    return g_kvx.config.straps;
  }
  if (offset == KVX_REG_BOOT) {
    return g_kvx.config.chip == KvxChipKVX ? KVX_BOOT_KVX : KVX_BOOT_KVZ;
  }
  if (offset == KVX_REG_BOARD_STRAPS) {
    return g_kvx.config.boardStraps;
  }
  return KvxStoreRead(offset, size);
}

void KvxRegisterWrite(ULONG offset, unsigned size, ULONG value) {
  KvxNotPolled();
  if (USHORT port = alias_port(offset)) {
    KvxPortWriteLocked(port, size, value);
    return;
  }
  // The log entry comes before the fixed registers are turned away, so an ignored write to the
  // straps still shows up. Aliased writes have already left and are logged as port writes.
  KvxLog(KvxLogRegister, (uint64_t)KvxRegisterBase() + offset, size, value);
  if (offset == KVX_REG_STRAPS || offset == KVX_REG_BOARD_STRAPS || offset == KVX_REG_BOOT) {
    return;   // straps are wired on the board; the identification word is fixed
  }
  if (is_fifo(offset)) {
    KvxFifoWrite(offset - KVX_REG_FIFO, size, value);
    return;
  }
  // The pusher reads its channel, context, start, length and key back from this store, so they
  // must be written before the nonzero write to its running register that starts the transfer.
  KvxStoreWrite(offset, size, value);
  KvxPusherRegisterWrite(offset, value);
}

// The 32-bit register window behind port 0x3D0: CRTC 0x38 bits 0-1 set latch the address, bits 0
// and 2 set move the data.
static bool window_address_phase(void) { return (g_kvx.vga.crtc[0x38] & 0x07) == 0x03; }
// Bit 1 is not tested, so 0x07 also selects data; the address phase needs bit 2 clear, and the two
// phases cannot overlap.
static bool window_data_phase(void) { return (g_kvx.vga.crtc[0x38] & 0x05) == 0x05; }

ULONG KvxPortReadLocked(USHORT port, unsigned size) {
  if (port == 0x3D0 && size == 4) {
    KvxNotPolled();
    if (window_data_phase()) {
      return KvxRegisterRead(g_kvx.vga.windowAddress & 0xFFFFFF, 4);
    }
    return window_address_phase() ? g_kvx.vga.windowAddress : 0xFFFFFFFF;
  }
  ULONG value = 0;
  // Wider reads take consecutive ports, low byte first; a port outside the handled ranges
  // contributes 0xFF.
  for (unsigned i = 0; i < size; i++) {
    USHORT p = (USHORT)(port + i);
    BYTE byte = 0xFF;
    if ((p >= 0x40 && p <= 0x43) || p == 0x61) {
      byte = KvxPitRead(p);
    } else if (p >= 0x3B0 && p < 0x3E0) {
      byte = KvxVgaPortRead(p);
    } else {
      KvxNotPolled();
    }
    value |= (ULONG)byte << (8 * i);
  }
  return value;
}

void KvxPortWriteLocked(USHORT port, unsigned size, ULONG value) {
  KvxNotPolled();
  KvxLog(KvxLogPort, port, size, value);
  if (port == 0x3D0 && size == 4) {
    if (window_data_phase()) {
      // A write through the window is logged twice, as the port access above and as the register
      // access it becomes, unless the register is itself a port alias.
      KvxRegisterWrite(g_kvx.vga.windowAddress & 0xFFFFFF, 4, value);
    } else if (window_address_phase()) {
      g_kvx.vga.windowAddress = value;
    }
    return;
  }
  // Ascending order matters for index and data pairs: the 16-bit value 0x0338 at 0x3D4 sends 0x38
  // there first, then 0x03 to 0x3D5.
  for (unsigned i = 0; i < size; i++) {
    USHORT p = (USHORT)(port + i);
    BYTE byte = (BYTE)(value >> (8 * i));
    if ((p >= 0x40 && p <= 0x43) || p == 0x61) {
      KvxPitWrite(p, byte);
    } else if (p >= 0x3B0 && p < 0x3E0) {
      KvxVgaPortWrite(p, byte);
    }
  }
}

KVX_EXPORT ULONG KvxPortRead(USHORT port, unsigned size) {
  KvxLock();
  ULONG value = KvxPortReadLocked(port, size);
  KvxUnlock();
  return value;
}

KVX_EXPORT void KvxPortWrite(USHORT port, unsigned size, ULONG value) {
  KvxLock();
  KvxPortWriteLocked(port, size, value);
  KvxUnlock();
}

KVX_EXPORT void KvxSetEngineBusyReads(ULONG reads) {
  KvxLock();
  // Replaces whatever count was left rather than adding to it; 0 makes the next status read idle.
  g_kvx.engineBusyLeft = reads;
  KvxUnlock();
}
