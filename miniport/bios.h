// The miniport's own set-mode emulation (the BIOS's set-SuperVGA-mode function for the VESA and
// board-specific mode numbers), the chip-address access it is written in, the extended mode
// registers and clock programming below it, and the display-FIFO arbitration.
#pragma once

#include "miniport.h"

#define VESA_DONE 0x004Fu
#define VESA_FAILED 0x014Fu
#define VESA_MODE_LINEAR 0x4000u
#define VESA_MODE_CRTC_INFO 0x0800u

// The VESA BIOS Extensions 3.0 CRTC information block.
struct CrtcInfoBlock {
  USHORT hTotal, hSyncStart, hSyncEnd;
  USHORT vTotal, vSyncStart, vSyncEnd;
  UCHAR flags;         // bit 0 double scan, bit 1 interlaced, bit 2 negative hsync, bit 3 negative vsync
  ULONG pixelClock;    // Hz
  USHORT refresh;      // 0.01 Hz
};
#define CRTC_INFO_DOUBLE_SCAN 0x01
#define CRTC_INFO_INTERLACED 0x02
#define CRTC_INFO_HSYNC_NEGATIVE 0x04
#define CRTC_INFO_VSYNC_NEGATIVE 0x08

// Thirteen words: pixel clock (10 kHz), misc sync bits, CR00 CR02 CR03 CR04 CR05 CR06 CR07 CR10
// CR11 CR15 CR16. A pixel clock of 0 marks an absent record.
struct CrtcOverrideRecord {
  USHORT words[13];
};
static_assert(sizeof(CrtcOverrideRecord) == 26, "published layout");

// One timing row of the mode set's refresh table (ten 16-bit fields).
struct DmtTimingRow {
  USHORT hTotal, hSyncStart, hSyncEnd;
  USHORT vTotal, vSyncStart, vSyncEnd;
  USHORT pixelClock;   // 10 kHz
  USHORT refresh;      // 0.01 Hz
  USHORT hPositive, vPositive;
};
static_assert(sizeof(DmtTimingRow) == 20, "published layout");

#define DMT_GROUPS 17
#define DMT_SLOTS 7
#define VESA_NO_ROW 0xFF

struct VesaModeEntry {
  USHORT mode;
  UCHAR vgaRow, extensionRow, tvRow, timingRow;
  USHORT bitsPerPixel, width, height;
};

// Chip addresses, reached through the mapped register windows.
#define CHIP_SEQ_INDEX 0x0C03C4u
#define CHIP_MISC_WRITE 0x0C03C2u
#define CHIP_MISC_READ 0x0C03CCu
#define CHIP_GFX_INDEX 0x0C03CEu
#define CHIP_ATTR 0x6013C0u
#define CHIP_CRTC_INDEX 0x6013D4u
#define CHIP_STATUS1 0x6013DAu
#define CHIP_DAC_MASK 0x6813C6u
#define CHIP_DAC_WRITE_INDEX 0x6813C8u
#define CHIP_DAC_DATA 0x6813C9u
#define CHIP_STRAPS 0x100000u
#define CHIP_FB_CONFIG 0x100200u
#define CHIP_ARB_PRIORITY 0x100300u
#define CHIP_BOARD_STRAPS 0x101000u
#define CHIP_RAMDAC 0x680300u
#define CHIP_ARB_VIDEO_MARK 0x680238u
#define CHIP_ARB_VIDEO_BURST 0x68023Cu
#define CHIP_MEMORY_PLL 0x680504u
#define CHIP_PIXEL_PLL 0x680508u
#define CHIP_PLL_CONTROL 0x68050Cu
#define CHIP_DAC_GENERAL 0x680600u
#define CHIP_CURSOR_POSITION 0x680300u

ULONG ChipRead32(MiniportDeviceExtension *ext, ULONG chip);
void ChipWrite32(MiniportDeviceExtension *ext, ULONG chip, ULONG value);
UCHAR ChipRead8(MiniportDeviceExtension *ext, ULONG chip);
void ChipWrite8(MiniportDeviceExtension *ext, ULONG chip, UCHAR value);
// Index/data pairs: the index at the address, the data at the next one.
void ChipWriteIndexed(MiniportDeviceExtension *ext, ULONG chip, UCHAR index, UCHAR value);
UCHAR ChipReadIndexed(MiniportDeviceExtension *ext, ULONG chip, UCHAR index);
inline void WriteCr(MiniportDeviceExtension *ext, UCHAR index, UCHAR value) { ChipWriteIndexed(ext, CHIP_CRTC_INDEX, index, value); }
inline UCHAR ReadCr(MiniportDeviceExtension *ext, UCHAR index) { return ChipReadIndexed(ext, CHIP_CRTC_INDEX, index); }
inline void WriteSr(MiniportDeviceExtension *ext, UCHAR index, UCHAR value) { ChipWriteIndexed(ext, CHIP_SEQ_INDEX, index, value); }
inline UCHAR ReadSr(MiniportDeviceExtension *ext, UCHAR index) { return ChipReadIndexed(ext, CHIP_SEQ_INDEX, index); }

// Tables of the mode set and the emulation.
extern const DmtTimingRow g_dmtTimingRows[DMT_GROUPS * DMT_SLOTS];
extern const USHORT g_vesaModeNumbers[DMT_GROUPS * 4];
const CrtcOverrideRecord *DmtOverrideRecord(ULONG row);   // null when absent
extern const VesaModeEntry g_vesaModes[];
extern const ULONG g_vesaModeCount;

// The emulation.
void BiosSetModeEntry(MiniportDeviceExtension *ext, USHORT mode, const CrtcInfoBlock *info, const CrtcOverrideRecord *override,
                      ULONG useOverride);
USHORT BiosSetVesaMode(USHORT mode, const CrtcInfoBlock *info, const CrtcOverrideRecord *override, ULONG useOverride);
const VesaModeEntry *BiosFindVesaMode(MiniportDeviceExtension *ext, USHORT mode);
void BiosUnlockExtRegs(MiniportDeviceExtension *ext);
void BiosLockExtRegs(MiniportDeviceExtension *ext);

// Extended registers and the clock.
void BiosProgramChipMode(MiniportDeviceExtension *ext, const VesaModeEntry *entry);
void BiosProgramTvTiming(MiniportDeviceExtension *ext, ULONG tvRow);
// The clock in 10 kHz; replaced by the one achieved. False, with nothing written to the PLL and
// the clock kept, when no divider setting reaches it.
bool BiosSetClock(MiniportDeviceExtension *ext, ULONG *clock);
struct PllSetting {
  ULONG m, n, p;
  ULONG achieved;   // kHz
};
bool BiosPllSearch(ULONG clock, bool reference14318, PllSetting *setting);

// Display-FIFO arbitration.
struct ArbitrationInput {
  LONG bitsPerPixel;
  bool videoEnabled;
  LONG memoryWidth;       // bits
  LONG pclk, mclk;        // kHz
};
struct ArbitrationResult {
  LONG graphicsMark, videoMark, graphicsBurst, videoBurst;
  LONG graphicsHigh, videoHigh;
  bool valid;
};
void KvxSimulateArbitration(const ArbitrationInput *input, ArbitrationResult *result);
// Frequency in Hz of a PLL word (13.5 MHz crystal); 0 when its M or N is 0.
ULONG KvxPllFrequency(ULONG word);
