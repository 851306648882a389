// The simulated KORA 128 board (libkvx): the chip's PCI function, its register range and frame
// buffer, the VGA core, the I2C bus with its devices, the PC's interval timer channel 2 and the
// chip's interrupt line. The kernel and video port stand-ins route every register, port and
// configuration access of the drivers here; tests configure the board and look at its state.
// See README.md in this directory for the model as it stands.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "win32/win32.h"

#define KVX_EXPORT extern "C" __attribute__((visibility("default")))

enum KvxChipType { KvxChipKVX = 0, KvxChipKVZ = 1 };

// PCI identifiers of the two chips.
#define KVX_VENDOR_KVX 0x1B7C
#define KVX_DEVICE_KVX 0x0018
#define KVX_VENDOR_KVZ 0x1C5E
#define KVX_DEVICE_KVZ 0x0020

// Register offsets inside the register range that the model gives a meaning of its own.
#define KVX_REG_BOOT 0x000000            // read-only identification word
#define KVX_BOOT_KVX 0x001800A1
#define KVX_BOOT_KVZ 0x002000B1
#define KVX_REG_STRAPS 0x100000          // memory size (bits 1-0) and bus width (bit 2)
#define KVX_REG_FB_CONFIG 0x100200
#define KVX_REG_BOARD_STRAPS 0x101000    // bit 6: 14.318 MHz reference
#define KVX_REG_ENGINE_STATUS_KVX 0x4006B0
#define KVX_REG_ENGINE_STATUS_KVZ 0x400700
#define KVX_REG_FIFO 0x800000            // 8 subchannels of 0x2000 bytes
#define KVX_REG_FIFO_FREE 0x10           // 16-bit free count inside a subchannel
#define KVX_REG_CURSOR_POS 0x680300
#define KVX_REG_MEMORY_PLL 0x680504
#define KVX_REG_VIDEO_PLL 0x680508
#define KVX_REG_PLL_CONTROL 0x68050C
#define KVX_REG_DAC_CONTROL 0x680600
// The KVZ's power-on RAMDAC words (the KVX's read 0): PLL control, general control, and the TV
// picture position bytes the miniport reads for its TV offsets (the KVX's are at 0x68072C and
// 0x680730).
#define KVX_REG_KVZ_TV_Y 0x68070C
#define KVX_REG_KVZ_TV_X 0x680710
#define KVX_KVZ_PLL_CONTROL_RESET 0x00010100
#define KVX_KVZ_DAC_CONTROL_RESET 0x00020010
#define KVX_KVZ_TV_Y_RESET 0x1C
#define KVX_KVZ_TV_X_RESET 0x30
// The VGA ports' memory-mapped aliases: port 0x3xx at these bases plus the port number.
#define KVX_ALIAS_SEQUENCER 0x0C0000
#define KVX_ALIAS_CRTC 0x601000
#define KVX_ALIAS_DAC 0x681000

// Fixed physical addresses of the legacy VGA memory and the video BIOS image.
#define KVX_PHYS_VGA_WINDOW 0xA0000
#define KVX_PHYS_VGA_WINDOW_BYTES 0x20000
#define KVX_PHYS_ROM 0xC0000
#define KVX_PHYS_ROM_BYTES 0x8000

// One extra PCI function on the simulated buses (another board's identity, for scans).
struct KvxExtraFunction {
  ULONG bus, device;
  USHORT vendor, deviceId;
};

struct KvxConfig {
  KvxChipType chip;
  ULONG bus, device;            // where the chip's function 0 sits
  ULONG busCount;               // buses 0 .. busCount-1 exist; reads of others return 0 bytes
  ULONG registerBase;           // physical base of the register range (16 MB)
  ULONG frameBufferBase;        // physical base of the frame-buffer range (16 MB)
  bool swapBars;                // BAR0 names the frame buffer and BAR1 the registers
  ULONG straps;                 // word at KVX_REG_STRAPS
  ULONG boardStraps;            // word at KVX_REG_BOARD_STRAPS
  BYTE irqLine, irqPin;
  BYTE crtc28;                  // extended CRTC 0x28 at power-on (bit 7: started on TV)
  bool monitorEdid;             // a monitor's DDC memory answers at 0xA0
  BYTE edid[128];
  BYTE monitorSenseLevel;       // DAC comparator reads 1 while entry 0's green is below this
  bool tvEncoder;               // the TV encoder answers at 0xEA
  BYTE tvSenseStatus;           // bits 1-3 of encoder register 9 after a sense pulse
  ULONG engineBusyReads;        // the engine status reads busy this many times after reset
  USHORT fifoFree;              // free count every subchannel reports
  ULONG pollBudget;             // consecutive polling reads before the poll is reported as endless
  KvxExtraFunction extra[4];
  ULONG extraCount;
};

// Fills the default board: a KVX on bus 0, device 3, 4 MB of 64-bit memory, a monitor with EDID,
// a TV encoder, registers at 0xFD000000 and frame buffer at 0xFE000000, IRQ 11.
KVX_EXPORT void KvxDefaultConfig(KvxConfig *config);

// Powers the board on in this configuration (null: the default one). Every earlier mapping, log
// entry and device state is dropped. The library starts with the default board.
KVX_EXPORT void KvxReset(const KvxConfig *config);
KVX_EXPORT const KvxConfig *KvxCurrentConfig(void);

// PCI configuration space, in the HAL's terms: bytes transferred, 0 when the bus does not exist,
// 2 for an empty slot (its vendor identifier reads 0xFFFF). slot = device | function << 5.
KVX_EXPORT ULONG KvxPciRead(ULONG bus, ULONG slot, void *buffer, ULONG offset, ULONG length);
KVX_EXPORT ULONG KvxPciWrite(ULONG bus, ULONG slot, const void *buffer, ULONG offset, ULONG length);

// Physical accesses of 1, 2 or 4 bytes (registers, VGA window, ROM, video memory). False when
// nothing answers at the address (reads then give all ones).
KVX_EXPORT bool KvxPhysRead(uint64_t address, unsigned size, ULONG *value);
KVX_EXPORT bool KvxPhysWrite(uint64_t address, unsigned size, ULONG value);

// I/O ports (VGA 0x3B0-0x3DF, the 32-bit window at 0x3D0, PIT 0x40-0x43, 0x61), 1, 2 or 4 bytes.
KVX_EXPORT ULONG KvxPortRead(USHORT port, unsigned size);
KVX_EXPORT void KvxPortWrite(USHORT port, unsigned size, ULONG value);

// Mapping. A range inside video memory maps as plain memory: a fresh view of the same memory
// each time, so two mappings alias. Any other range (registers, VGA window, ROM) maps into a
// reserved region that faults on any direct access: it is reached only through the accessors.
// Null when the range is not on the board or not physical memory of it.
KVX_EXPORT void *KvxMapPhysical(uint64_t address, size_t length);
KVX_EXPORT bool KvxUnmapPhysical(void *address);
// Where the next views of video memory go, in turn (0: wherever the system puts it), as a system
// whose address space is laid out otherwise would place them; an address that is not free is
// passed over. A reset forgets what is left.
KVX_EXPORT void KvxPlaceViews(const uintptr_t *addresses, ULONG count);
// Port ranges map into the reserved region too: KvxPortOfAddress undoes it.
KVX_EXPORT void *KvxMapPorts(USHORT port, ULONG length);
KVX_EXPORT bool KvxPortOfAddress(const volatile void *address, USHORT *port);
// The physical address behind a mapped address (register window or video memory view).
KVX_EXPORT bool KvxPhysicalOfAddress(const volatile void *address, uint64_t *physical);
// A fault handler's first call, with the faulting address: a fault of the chip's guarded access to
// a page of the running client's own DMA contexts on this thread goes back to the chip (no
// return); any other fault while the chip runs a client's push buffer is the model's own and ends
// the process with a message; a fault while nothing runs returns, and the handler goes on.
KVX_EXPORT void KvxTakeFault(const void *address);
// True for addresses inside the reserved region (registers, VGA window, ROM, ports).
KVX_EXPORT bool KvxIsReservedAddress(const volatile void *address);

// Video memory itself, as the engines and tests see it.
KVX_EXPORT BYTE *KvxVideoMemory(size_t *bytes);

// The write log: every register, port and configuration write, in order. The count is of every
// write since the reset or the last clear; the last KVX_LOG_KEPT are kept. KvxLogAt copies entry
// `index` into the caller's record, false for one never given or no longer kept.
#define KVX_LOG_KEPT 16384
enum KvxLogKind { KvxLogRegister = 0, KvxLogPort = 1, KvxLogPci = 2 };
struct KvxLogEntry {
  KvxLogKind kind;
  uint64_t address;   // physical address, port, or (bus << 16 | slot << 8 | offset)
  unsigned size;
  ULONG value;
};
KVX_EXPORT size_t KvxLogCount(void);
KVX_EXPORT bool KvxLogAt(size_t index, KvxLogEntry *entry);
KVX_EXPORT void KvxLogClear(void);

// The chip's interrupt line: a test raises it; the kernel stand-in installs the sink that runs
// the connected service routine.
typedef void (*KvxInterruptSink)(ULONG irqLine);
KVX_EXPORT void KvxSetInterruptSink(KvxInterruptSink sink);
KVX_EXPORT void KvxRaiseInterrupt(void);

// Device state for tests.
KVX_EXPORT BYTE KvxI2cExpanderByte(void);
KVX_EXPORT BYTE KvxTvEncoderRegister(BYTE index);
// Writes an encoder register as a bus write to the encoder would (position steps, sense latch).
KVX_EXPORT void KvxTvEncoderWriteRegister(BYTE index, BYTE value);
KVX_EXPORT void KvxTvPosition(LONG *x, LONG *y);
KVX_EXPORT BYTE KvxCrtcRegister(BYTE index);
KVX_EXPORT BYTE KvxSequencerRegister(BYTE index);   // 0 to 7
KVX_EXPORT BYTE KvxMiscOutput(void);
KVX_EXPORT void KvxDacEntry(BYTE index, BYTE rgb[3]);

// The VGA core's registers, indices, flip-flop, DAC and latches, for tests that compare whole
// states (the planes are the first 256 KB of KvxVideoMemory: plane p of byte o at 4o + p).
struct KvxVgaRegisters {
  BYTE misc;
  BYTE sequencerIndex, sequencer[8];
  bool extUnlocked;
  BYTE graphicsIndex, graphics[16];
  BYTE attributeIndex, attribute[32];
  bool attributeData;
  BYTE crtcIndex, crtc[256];
  BYTE dacMask, dacWriteIndex, dacReadIndex, dacComponent;
  bool dacReading;
  BYTE palette[256][3];
  BYTE latch[4];
};
KVX_EXPORT void KvxVgaSnapshot(KvxVgaRegisters *registers);
