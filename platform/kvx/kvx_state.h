// The board's state, shared by the simulator's files. One board per process; accesses are
// serialised by the board lock that the public entry points take.
#pragma once

#include <map>
#include <vector>

#include "kvx/engine_state.h"
#include "kvx/kvx.h"

struct KvxVga {
  BYTE misc;                      // miscellaneous output (bit 0: colour, CRTC at 0x3Dx)
  BYTE sequencerIndex, sequencer[8];
  bool extUnlocked;               // extensions writable: sequencer 6 (KVX) or CRTC 0x1F (KVZ) open
  BYTE kvzLock;                   // KVZ CRTC 0x1F as read: 0 locked, 1 readable only, 3 open
  BYTE graphicsIndex, graphics[16];
  BYTE attributeIndex, attribute[32];
  bool attributeData;             // the flip-flop: next write to 0x3C0 is data
  BYTE crtcIndex, crtc[256];
  BYTE dacMask, dacWriteIndex, dacReadIndex, dacComponent;
  bool dacReading;
  BYTE palette[256][3];
  BYTE latch[4];
  ULONG statusReads;              // input status 1 reads, the clock of the toggling bits
  ULONG windowAddress;            // the 32-bit window's address latch (CRTC 0x38 protocol)
  bool clocked;                   // the beam follows the test clock instead of the read pattern
  ULONG line, linesPerPoll;       // the beam's scan line and how far each poll moves it
};

struct KvxI2cDevice {
  BYTE address;                   // 8-bit write address
  BYTE pointer;                   // register or byte pointer
  bool pointerSet;                // the first byte of a write sets the pointer
};

struct KvxI2c {
  bool scl, sda;                  // the master's outputs as last written
  bool slaveSda;                  // the addressed slave's output (false pulls the line low)
  int state;                      // see i2c.cpp
  int bit;                        // bits shifted in the current byte
  BYTE shift;
  BYTE target;                    // address byte of the current transfer
  bool more;                      // writing: the pointer is set; reading: the master acked
  BYTE expander;                  // the port expander's byte
  BYTE edidPointer;
  BYTE tvPointer;
  BYTE tv[256];
  LONG tvX, tvY;
  BYTE tvLastStep;                // last value written to register 5
};

struct KvxPit {
  BYTE control;                   // last control word for channel 2
  USHORT reload, count, latched;
  bool lowNext, readLowNext, latchValid;
  BYTE port61;
};

struct KvxView {
  BYTE *address;
  size_t length;
  uint64_t physical;
};

#define KVX_FB_KEY 0x100000000ULL

struct KvxState {
  KvxConfig config;
  ULONG bar[2];                   // BAR0 and BAR1 as the configuration space holds them
  BYTE pciCommand;
  BYTE *video;                    // video memory (one shared mapping of the memory file)
  size_t videoBytes;
  int videoFile;
  // Registers without a model of their own: register-range offsets, and frame-buffer-range
  // offsets past video memory with KVX_FB_KEY added.
  std::map<uint64_t, ULONG> words;
  ULONG engineBusyLeft;
  KvxVga vga;
  KvxI2c i2c;
  KvxPit pit;
  RecordRing<KvxLogEntry, KVX_LOG_KEPT> log;
  std::vector<KvxView> views;
  std::vector<uintptr_t> placements;   // where the next views go, first at the back
  ULONG pollCount;                // consecutive polling reads
  KvxInterruptSink sink;
  KvxEngine engine;
};

extern KvxState g_kvx;

void KvxLock(void);
void KvxUnlock(void);

// Internal steps, called with the board lock held.
void KvxLog(KvxLogKind kind, uint64_t address, unsigned size, ULONG value);
void KvxPolled(const char *what);     // a read that a driver polls on
void KvxNotPolled(void);              // any other access ends a poll
ULONG KvxRegisterRead(ULONG offset, unsigned size);
void KvxRegisterWrite(ULONG offset, unsigned size, ULONG value);
void KvxVgaReset(void);
BYTE KvxVgaPortRead(USHORT port);
void KvxVgaPortWrite(USHORT port, BYTE value);
ULONG KvxVgaWindowRead(ULONG offset, unsigned size);
void KvxVgaWindowWrite(ULONG offset, unsigned size, ULONG value);
void KvxI2cReset(void);
void KvxI2cLines(bool scl, bool sda);
bool KvxI2cDataIn(void);
void KvxPitReset(void);
BYTE KvxPitRead(USHORT port);
void KvxPitWrite(USHORT port, BYTE value);
ULONG KvxPortReadLocked(USHORT port, unsigned size);
void KvxPortWriteLocked(USHORT port, unsigned size, ULONG value);
// The beam under the test clock (beam.cpp): input status 1 and the scan-line registers 0x34, 0x35.
BYTE KvxClockedInputStatus(void);
BYTE KvxScanLineRegister(BYTE index);
