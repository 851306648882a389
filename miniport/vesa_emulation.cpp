// The BIOS's set-SuperVGA-mode function carried out by the miniport itself: the standard VGA
// registers from a parameter row, the chip's extended registers and clock, the attribute
// controller and the palette, then the exact CRTC timing of an override record or a CRTC
// information block.
#include "bios.h"

// One set of standard VGA register values. The array position gives the register number, except
// that sequencer starts at SR1: SR0 is the reset register, which load_vga_row drives itself.
struct VgaParameterRow {
  UCHAR sequencer[4];   // SR1-SR4
  UCHAR misc;
  UCHAR crtc[25];       // CR00-CR18
  UCHAR attribute[20];
  UCHAR graphics[9];
};

// Indexed by a mode entry's vgaRow, which must therefore be 0 or 1. These are starting values: the
// chip mode and any caller timing are applied after them.
static const VgaParameterRow kVgaRows[2] = {
    // Packed pixels.
    {{0x01, 0x0F, 0x00, 0x0E},
     0xEB,
     {0x5F, 0x4F, 0x4F, 0x83, 0x53, 0x9F, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0xEA, 0x0C, 0xDF, 0x50, 0x00, 0xDF, 0x0C, 0xE3, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF}},
    // Sixteen-colour planes.
    {{0x01, 0x0F, 0x00, 0x06},
     0xE3,
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x01, 0x00, 0x0F, 0x00},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF}},
};

// The extension whose windows and chip type the emulation uses, recorded by BiosSetModeEntry.
static MiniportDeviceExtension *g_biosExt;

// The lock sits in SR6 on the KVX type and in CR1F on the others. BiosSetVesaMode unlocks before
// its first extended register access and locks again on its way out.
void BiosUnlockExtRegs(MiniportDeviceExtension *ext) {
  if (ext->chipType == CHIP_TYPE_KVX) {
    WriteSr(ext, 6, 0x57);
  } else {
    KvzUnlockExtRegs(ext);
  }
}

void BiosLockExtRegs(MiniportDeviceExtension *ext) {
  if (ext->chipType == CHIP_TYPE_KVX) {
    WriteSr(ext, 6, 0x00);
  } else {
    KvzLockExtRegs(ext);
  }
}

// Besides an unknown number, a mode is refused when bit 7 of CR28 is set and the entry has no TV
// row, or when its frame does not fit in the memory given by the straps.
const VesaModeEntry *BiosFindVesaMode(MiniportDeviceExtension *ext, USHORT mode) {
  const VesaModeEntry *entry = nullptr;
  for (ULONG i = 0; i < g_vesaModeCount && !entry; i++) {
    if (g_vesaModes[i].mode == mode) {
      entry = &g_vesaModes[i];
    }
  }
  if (!entry) {
    return nullptr;
  }
  if ((ReadCr(ext, 0x28) & 0x80) && entry->tvRow == VESA_NO_ROW) {
    return nullptr;
  }
  // Frame size in 64 KB units, rounded up: 800x600 at 8 bits is 100 * 8 * 600 = 480000 bytes,
  // which needs 8 units.
  ULONG need = ((ULONG)(entry->width / 8) * entry->bitsPerPixel * entry->height + 0xFFFF) / 65536;
  ULONG straps = ChipRead32(ext, CHIP_STRAPS) & 3;
  // Also in 64 KB units: strap value 1 is 2 MB, 2 is 4 MB, and both 0 and 3 count as 8 MB.
  ULONG memory = straps == 1 ? 32 : straps == 2 ? 64 : 128;
  return need > memory ? nullptr : entry;
}

// The DAC takes red, green and blue in this order and moves to the next entry after the third
// write, so the index is set only once, in load_palette.
static void write_rgb(MiniportDeviceExtension *ext, UCHAR r, UCHAR g, UCHAR b) {
  ChipWrite8(ext, CHIP_DAC_DATA, r);
  ChipWrite8(ext, CHIP_DAC_DATA, g);
  ChipWrite8(ext, CHIP_DAC_DATA, b);
}

// The low bit of a colour adds two thirds of full intensity and the bit three places higher adds
// one third. Index 0x14 gives red 0x2A, green 0x15 and blue 0, which is brown.
static UCHAR ega_component(ULONG i, ULONG bit) { return (UCHAR)((i & bit ? 0x2A : 0) + (i & (bit << 3) ? 0x15 : 0)); }

static void write_ega(MiniportDeviceExtension *ext, ULONG i) {
  write_rgb(ext, ega_component(i, 4), ega_component(i, 2), ega_component(i, 1));
}

// The standard VGA default palette.
static void load_default_palette(MiniportDeviceExtension *ext) {
  // The loops must write 256 entries in sequence: 16 colours, 16 greys, 9 rows of 24 hues and 8
  // black.
  static const UCHAR kEga[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  static const UCHAR kGreys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                   0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
  static const UCHAR kLevels[9][5] = {
      {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
      {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
      {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
  for (UCHAR i : kEga) {
    write_ega(ext, i);
  }
  for (UCHAR g : kGreys) {
    write_rgb(ext, g, g, g);
  }
  // Each row holds five levels, lowest first. Six ramps of four steps make 24 entries; each ramp
  // leaves out its last level because the next one starts there. The first stops at (L[3], L[0],
  // L[4]) and the second begins at (L[4], L[0], L[4]).
  for (const UCHAR *L : kLevels) {
    // Around the colour wheel: red rises, blue falls, green rises, red falls, blue rises, green falls.
    for (int i = 0; i < 4; i++) write_rgb(ext, L[i], L[0], L[4]);
    for (int i = 4; i > 0; i--) write_rgb(ext, L[4], L[0], L[i]);
    for (int i = 0; i < 4; i++) write_rgb(ext, L[4], L[i], L[0]);
    for (int i = 4; i > 0; i--) write_rgb(ext, L[i], L[4], L[0]);
    for (int i = 0; i < 4; i++) write_rgb(ext, L[0], L[4], L[i]);
    for (int i = 4; i > 0; i--) write_rgb(ext, L[0], L[i], L[4]);
  }
  for (int i = 0; i < 8; i++) {
    write_rgb(ext, 0, 0, 0);
  }
}

// Sixteen-colour modes need only 64 entries, since the attribute controller's palette values are
// six bits wide. Depths other than 4 and 8 get an identity ramp, which passes each component
// through unchanged.
static void load_palette(MiniportDeviceExtension *ext, ULONG bitsPerPixel) {
  ChipWrite8(ext, CHIP_DAC_MASK, 0xFF);
  ChipWrite8(ext, CHIP_DAC_WRITE_INDEX, 0);
  if (bitsPerPixel == 4) {
    for (ULONG i = 0; i < 64; i++) {
      write_ega(ext, i);
    }
  } else if (bitsPerPixel == 8) {
    load_default_palette(ext);
  } else {
    for (ULONG i = 0; i < 256; i++) {
      write_rgb(ext, (UCHAR)i, (UCHAR)i, (UCHAR)i);
    }
  }
}

// Word 0 is the clock, word 1 is merged into the miscellaneous output register, and words 2 to 12
// go to the CRTC registers in kRegisters order.
static void apply_override(MiniportDeviceExtension *ext, const CrtcOverrideRecord *record) {
  static const UCHAR kRegisters[11] = {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x15, 0x16};
  ULONG clock = record->words[0];
  BiosSetClock(ext, &clock);
  UCHAR misc = ChipRead8(ext, CHIP_MISC_READ);
  ChipWrite8(ext, CHIP_MISC_WRITE, (UCHAR)((misc & 0x33) | 0x08 | record->words[1]));
  // Bit 7 of CR11 write-protects CR00 to CR07, so it is cleared first. The record's own CR11 comes
  // after those registers in the list.
  WriteCr(ext, 0x11, 0);
  for (int i = 0; i < 11; i++) {
    WriteCr(ext, kRegisters[i], (UCHAR)record->words[2 + i]);
  }
}

// Moves one bit of a value to another position, for the high bits kept in overflow registers:
// bit(0x105, 8, 0) is 1.
static ULONG bit(ULONG value, int from, int to) { return ((value >> from) & 1) << to; }

// Replaces the timing of a mode that is already programmed. The display end, the vertical border
// and the character width are read back from the chip, so this must run after BiosProgramChipMode.
static void apply_crtc_info(MiniportDeviceExtension *ext, const CrtcInfoBlock *info) {
  // The block's clock is in Hz and becomes units of 10 kHz: 65000000 gives 6500.
  ULONG clock = info->pixelClock / 10000;
  BiosSetClock(ext, &clock);
  UCHAR misc = ChipRead8(ext, CHIP_MISC_READ);
  ChipWrite8(ext, CHIP_MISC_WRITE, (UCHAR)((misc & 0x3F) | (info->flags & CRTC_INFO_HSYNC_NEGATIVE ? 0x40 : 0) |
                                           (info->flags & CRTC_INFO_VSYNC_NEGATIVE ? 0x80 : 0)));
  ULONG cw = (ReadSr(ext, 1) & 1) ? 8 : 9;
  ULONG cr12 = ReadCr(ext, 0x12), cr15 = ReadCr(ext, 0x15);
  // Lines between display end and blanking start, taken from the low bytes alone, hence the wrap
  // to 8 bits. The new timing keeps this border unless the refresh rate, in hundredths of a hertz,
  // is above 72 Hz.
  ULONG gap = (cr15 - cr12) & 0xFF;
  ULONG border = gap != 0 ? 1 : 0;
  if (info->refresh > 7200) {
    gap = border = 0;
  }
  // The masks keep the bits not recomputed below, among them the display end's high bits, and
  // clear those to be filled in. The chip's copies stay unchanged until the final writes.
  ULONG cr07 = ReadCr(ext, 0x07) & 0x52, cr25 = ReadCr(ext, 0x25) & 0xE2, cr2d = ReadCr(ext, 0x2D) & 0xE2;

  // Horizontal values count characters, and the total is stored less 5: 1344 pixels at 8 per
  // character is 168, so CR00 gets 163.
  ULONG ht = info->hTotal / cw;
  WriteCr(ext, 0x00, (UCHAR)(ht - 5));
  cr2d |= bit(ht - 5, 8, 0);
  WriteCr(ext, 0x39, (UCHAR)(info->flags & CRTC_INFO_INTERLACED ? ht / 2 : 0xFF));

  // The blanking end is split up: bits 0-4 in CR03, bit 5 in bit 7 of CR05, bit 6 in bit 4 of
  // CR25. For 167 that is 7, 1 and 0.
  ULONG blankEnd = ht - border - 1;
  WriteCr(ext, 0x03, (UCHAR)((ReadCr(ext, 0x03) & 0xE0) | (blankEnd & 0x1F)));
  WriteCr(ext, 0x05, (UCHAR)((ReadCr(ext, 0x05) & 0x60) | ((info->hSyncEnd / cw + 1) & 0x1F) | bit(blankEnd, 5, 7)));
  cr25 |= bit(blankEnd, 6, 4);

  ULONG displayEnd = ReadCr(ext, 0x01) | bit(ReadCr(ext, 0x2D), 1, 8);
  ULONG blankStart = displayEnd + border;
  WriteCr(ext, 0x02, (UCHAR)blankStart);
  cr2d |= bit(blankStart, 8, 2);
  ULONG syncStart = info->hSyncStart / cw + 1;
  WriteCr(ext, 0x04, (UCHAR)syncStart);
  cr2d |= bit(syncStart, 8, 3);
  WriteCr(ext, 0x2D, (UCHAR)cr2d);

  WriteCr(ext, 0x16, (UCHAR)(info->vTotal - 1 - gap));
  // The vertical total is stored less 2: 806 lines give 804 (0x324), so CR06 gets 0x24 and both
  // overflow bits in CR07 are set.
  ULONG total = info->vTotal - 2;
  WriteCr(ext, 0x06, (UCHAR)total);
  cr07 |= bit(total, 8, 0) | bit(total, 9, 5);
  cr25 |= bit(total, 10, 0);

  // CR07 and CR25 have not been written yet, so they still hold the high bits of the display end
  // that go with cr12.
  ULONG cr07Old = ReadCr(ext, 0x07), cr25Old = ReadCr(ext, 0x25), cr09 = ReadCr(ext, 0x09);
  ULONG vEnd = cr12 | bit(cr07Old, 1, 8) | bit(cr07Old, 6, 9) | bit(cr25Old, 1, 10);
  ULONG vBlank = vEnd + gap;
  WriteCr(ext, 0x15, (UCHAR)vBlank);
  cr07 |= bit(vBlank, 8, 3);
  cr25 |= bit(vBlank, 10, 3);

  bool doubleScan = info->flags & CRTC_INFO_DOUBLE_SCAN;
  // The display end is rescaled only when the double-scan state changes: 239 becomes 479 when it
  // is turned on, and 479 becomes 239 when it is turned off. The old high bits are cleared before
  // the new ones go in.
  if (doubleScan != ((cr09 & 0x80) != 0)) {
    ULONG scaled = doubleScan ? 2 * vEnd + 1 : vEnd / 2;
    WriteCr(ext, 0x12, (UCHAR)scaled);
    cr07 = (cr07 & ~0x42u) | bit(scaled, 8, 1) | bit(scaled, 9, 6);
    cr25 = (cr25 & ~0x02u) | bit(scaled, 10, 1);
  }
  WriteCr(ext, 0x09, (UCHAR)((cr09 & 0x5F) | (doubleScan ? 0x80 : 0) | bit(vBlank, 9, 5)));

  WriteCr(ext, 0x10, (UCHAR)info->vSyncStart);
  cr07 |= bit(info->vSyncStart, 8, 2) | bit(info->vSyncStart, 9, 7);
  cr25 |= bit(info->vSyncStart, 10, 2);
  WriteCr(ext, 0x11, (UCHAR)((ReadCr(ext, 0x11) & 0xF0) | (info->vSyncEnd & 0x0F)));
  // Written last, once every vertical value has added its high bits.
  WriteCr(ext, 0x07, (UCHAR)cr07);
  WriteCr(ext, 0x25, (UCHAR)cr25);
}

// The sequencer is held in reset while the clock selection and its registers change, then
// released. CR11 is written before the loop to lift the write protection of CR00 to CR07.
static void load_vga_row(MiniportDeviceExtension *ext, const VgaParameterRow &row) {
  WriteSr(ext, 0, 0x01);
  ChipWrite8(ext, CHIP_MISC_WRITE, row.misc);
  for (int i = 0; i < 4; i++) {
    WriteSr(ext, (UCHAR)(1 + i), row.sequencer[i]);
  }
  WriteSr(ext, 0, 0x03);
  WriteCr(ext, 0x11, 0x20);
  for (int i = 0; i < 25; i++) {
    WriteCr(ext, (UCHAR)i, row.crtc[i]);
  }
  for (int i = 0; i < 9; i++) {
    ChipWriteIndexed(ext, CHIP_GFX_INDEX, (UCHAR)i, row.graphics[i]);
  }
}

// Index and data share one port, and reading status register 1 makes the next write an index.
// Without that read the pairs could go in swapped.
static void load_attributes(MiniportDeviceExtension *ext, const VgaParameterRow &row) {
  (void)ChipRead8(ext, CHIP_STATUS1);
  for (int i = 0; i < 20; i++) {
    ChipWrite8(ext, CHIP_ATTR, (UCHAR)i);
    ChipWrite8(ext, CHIP_ATTR, row.attribute[i]);
  }
  (void)ChipRead8(ext, CHIP_STATUS1);
  ChipWrite8(ext, CHIP_ATTR, 0x14);
  ChipWrite8(ext, CHIP_ATTR, 0);
}

// BiosSetVesaMode has no extension parameter, so the extension must be recorded before the call.
// The result is dropped.
void BiosSetModeEntry(MiniportDeviceExtension *ext, USHORT mode, const CrtcInfoBlock *info, const CrtcOverrideRecord *override,
                      ULONG useOverride) {
  g_biosExt = ext;
  BiosSetVesaMode(mode, info, override, useOverride);
}

// The low nine bits of the mode are its number; a flag above them asks for the caller's CRTC
// block. If no entry fits, only the lock state has been touched and VESA_FAILED is returned.
USHORT BiosSetVesaMode(USHORT mode, const CrtcInfoBlock *info, const CrtcOverrideRecord *override, ULONG useOverride) {
  MiniportDeviceExtension *ext = g_biosExt;
  BiosUnlockExtRegs(ext);
  USHORT result = VESA_FAILED;
  const VesaModeEntry *entry = BiosFindVesaMode(ext, (USHORT)(mode & 0x1FF));
  if (entry) {
    const VgaParameterRow &row = kVgaRows[entry->vgaRow];
    (void)ChipRead8(ext, CHIP_STATUS1);
    // An index with bit 5 clear cuts the display off from the palette, so the screen stays blank
    // until 0x20 is written at the end.
    ChipWrite8(ext, CHIP_ATTR, 0);
    WriteCr(ext, 0x28, ReadCr(ext, 0x28) & 0xF8);
    WriteCr(ext, 0x1A, ReadCr(ext, 0x1A) | 0x02);
    load_vga_row(ext, row);
    // Loading the row has just replaced SR1, so the screen-off bit is set after it and cleared
    // once the timing is in place.
    WriteSr(ext, 1, ReadSr(ext, 1) | 0x20);
    BiosProgramChipMode(ext, entry);
    load_attributes(ext, row);
    load_palette(ext, entry->bitsPerPixel);
    // The override record wins over the CRTC block; with neither, the mode keeps the timing
    // already programmed.
    if (useOverride && override) {
      apply_override(ext, override);
    } else if ((mode & VESA_MODE_CRTC_INFO) && info) {
      apply_crtc_info(ext, info);
    }
    WriteSr(ext, 1, ReadSr(ext, 1) & ~0x20);
    (void)ChipRead8(ext, CHIP_STATUS1);
    ChipWrite8(ext, CHIP_ATTR, 0x20);
    (void)ChipRead8(ext, CHIP_STATUS1);
    WriteCr(ext, 0x1A, ReadCr(ext, 0x1A) & 0x3F);
    result = VESA_DONE;
  }
  BiosLockExtRegs(ext);
  return result;
}
