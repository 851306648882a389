// The board's power-on state, the write log, poll accounting and the interrupt line.
#include <mutex>
#include <string.h>

#include "kvx/engine_state.h"
#include "kvx/kvx_state.h"
#include "win32/failure.h"

static std::recursive_mutex g_lock;
KvxState g_kvx;

void KvxLock(void) { g_lock.lock(); }
void KvxUnlock(void) { g_lock.unlock(); }

// A plausible EDID 1.3 block: the fixed header, a manufacturer, 640x480 established timing, a
// preferred timing of 1024x768 at 60 Hz (65 MHz, negative syncs, 310 x 230 mm) and a checksum
// that makes the 128 bytes sum to 0.
static void default_edid(BYTE *edid) {
  static const BYTE head[20] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x2D, 0x96, 0x28, 0x01,
                                0x01, 0x00, 0x00, 0x00, 0x01, 0x0A, 0x01, 0x03};
  static const BYTE preferred[18] = {0x64, 0x19, 0x00, 0x40, 0x41, 0x00, 0x26, 0x30, 0x18,
                                     0x88, 0x36, 0x00, 0x36, 0xE6, 0x10, 0x00, 0x00, 0x18};
  memset(edid, 0, 128);
  memcpy(edid, head, sizeof(head));
  edid[24] = 0x0A;   // RGB colour; the first detailed timing is the preferred one
  edid[35] = 0x20;   // established timing 640x480 at 60 Hz
  memcpy(edid + 54, preferred, sizeof(preferred));
  BYTE sum = 0;
  for (int i = 0; i < 127; i++) {
    sum = (BYTE)(sum + edid[i]);
  }
  edid[127] = (BYTE)(0x100 - sum);
}

KVX_EXPORT void KvxDefaultConfig(KvxConfig *config) {
  memset(config, 0, sizeof(*config));
  config->chip = KvxChipKVX;
  config->bus = 0;
  config->device = 3;
  config->busCount = 1;
  config->registerBase = 0xFD000000;
  config->frameBufferBase = 0xFE000000;
  config->straps = 0x2;          // 4 MB, 64-bit bus
  config->boardStraps = 0x40;    // 14.318 MHz reference
  config->irqLine = 11;
  config->irqPin = 1;
  config->monitorEdid = true;
  default_edid(config->edid);
  config->monitorSenseLevel = 24;
  config->tvEncoder = true;
  config->tvSenseStatus = 0x0E;  // nothing connected
  config->fifoFree = 124;
  config->pollBudget = 1000000;
}

// Memory size from the straps, as the miniport decodes them.
static size_t memory_bytes(const KvxConfig *config) {
  static const ULONG kvx[4] = {8, 2, 4, 4};
  static const ULONG kvz[4] = {2, 4, 8, 16};
  ULONG mb = (config->chip == KvxChipKVX ? kvx : kvz)[config->straps & 3];
  return (size_t)mb << 20;
}

void KvxBindMemory(size_t bytes);   // memory_map.cpp
void KvxPciReset(void);             // pci.cpp

KVX_EXPORT void KvxReset(const KvxConfig *config) {
  KvxLock();
  KvxConfig chosen;
  if (config) {
    chosen = *config;
  } else {
    KvxDefaultConfig(&chosen);
  }
  g_kvx.config = chosen;
  g_kvx.words.clear();
  RecordClear(&g_kvx.log);
  g_kvx.placements.clear();
  g_kvx.pollCount = 0;
  g_kvx.engineBusyLeft = chosen.engineBusyReads;
  // Clock generators never read 0: a divider of 0 would make every frequency derived from them a
  // division by zero. Memory clock about 99 MHz, pixel clock about 25.2 MHz (13.5 MHz crystal).
  g_kvx.words[KVX_REG_MEMORY_PLL] = 0x0000670E;
  g_kvx.words[KVX_REG_VIDEO_PLL] = 0x0003C20D;
  if (chosen.chip == KvxChipKVZ) {
    // The KVZ's RAMDAC does not come up cleared: its PLL control and general control words hold
    // bits that a mode set must keep, and its TV encoder port holds the picture position that the
    // miniport reads back for the TV offsets.
    g_kvx.words[KVX_REG_PLL_CONTROL] = KVX_KVZ_PLL_CONTROL_RESET;
    g_kvx.words[KVX_REG_DAC_CONTROL] = KVX_KVZ_DAC_CONTROL_RESET;
    g_kvx.words[KVX_REG_KVZ_TV_Y] = KVX_KVZ_TV_Y_RESET;
    g_kvx.words[KVX_REG_KVZ_TV_X] = KVX_KVZ_TV_X_RESET;
  }
  KvxBindMemory(memory_bytes(&chosen));
  KvxPciReset();
  KvxVgaReset();
  KvxI2cReset();
  KvxPitReset();
  KvxEngineReset();
  KvxUnlock();
}

KVX_EXPORT const KvxConfig *KvxCurrentConfig(void) { return &g_kvx.config; }

// The board is on from the start; defined after g_kvx, so its initialisation comes first.
static struct PowerOn {
  PowerOn() { KvxReset(nullptr); }
} g_powerOn;

void KvxLog(KvxLogKind kind, uint64_t address, unsigned size, ULONG value) {
  RecordAdd(&g_kvx.log, KvxLogEntry{kind, address, size, value});
}

KVX_EXPORT size_t KvxLogCount(void) {
  KvxLock();
  size_t count = (size_t)g_kvx.log.total;
  KvxUnlock();
  return count;
}

KVX_EXPORT bool KvxLogAt(size_t index, KvxLogEntry *entry) {
  KvxLock();
  const KvxLogEntry *kept = RecordAt(&g_kvx.log, index);
  if (kept) {
    *entry = *kept;
  }
  KvxUnlock();
  return kept != nullptr;
}

KVX_EXPORT void KvxLogClear(void) {
  KvxLock();
  RecordClear(&g_kvx.log);
  KvxUnlock();
}

// A driver that polls a bit the model never gives would hang the test; past the budget the poll
// is reported and the count starts again, so the test fails instead.
void KvxPolled(const char *what) {
  if (++g_kvx.pollCount >= g_kvx.config.pollBudget) {
    g_kvx.pollCount = 0;
    PlatformFailure("kvx: %s polled %u times without another access", what, (unsigned)g_kvx.config.pollBudget);
  }
}

void KvxNotPolled(void) { g_kvx.pollCount = 0; }

KVX_EXPORT void KvxSetInterruptSink(KvxInterruptSink sink) {
  KvxLock();
  g_kvx.sink = sink;
  KvxUnlock();
}

KVX_EXPORT void KvxRaiseInterrupt(void) {
  KvxLock();
  KvxInterruptSink sink = g_kvx.sink;
  ULONG line = g_kvx.config.irqLine;
  KvxUnlock();
  if (sink) {
    sink(line);
  }
}
