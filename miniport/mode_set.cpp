// Setting a mode of the table: by index, or by resolution from a ModeRequest. The set goes
// through the set-mode emulation, with its own timings or a refresh row of the miniport's table,
// and is announced to the resource manager before and after when the display driver asked.
#include <string.h>

#include "bios.h"
#include "mode_request.h"
#include "rm_requests.h"

// Takes a mode from index to screen in a fixed order: check, announce, clear the frame buffer,
// program the chip, park the cursor, wait for idle, record the current mode. Clearing and parking
// are for KVX; announcing and waiting depend on the flag below. The screen size picks a timing
// group, which indexes both the VESA mode numbers and the refresh rows. A set by resolution finds
// an index, runs the same path, then makes a private copy the current mode.
#define FLAG_ANNOUNCE 8u

// The entry that a ModeRequest set leaves current: the table's entry with the requested refresh.
static MiniportModeEntry g_requestedMode;

static bool announce(ULONG code, RmModeSetNotice *notice) {
  return MiniportRelayBlock(code, notice, sizeof(*notice)) && notice->status == 0;
}

static void wait_idle(MiniportDeviceExtension *ext) {
  while ((ReadWindowUlong(ext, 24, 0x6010) & 0xFFFF) < 124) {
  }
  ULONG status = ext->chipType == CHIP_TYPE_KVX ? 0x4006B0 : 0x400700;
  while (ChipRead32(ext, status) != 0) {
  }
}

// The hardware cursor goes outside the visible area, its image at the reserved address.
static void park_cursor(MiniportDeviceExtension *ext, const MiniportModeEntry *entry) {
  WriteSr(ext, 5, 0x57);
  ChipWrite32(ext, CHIP_CURSOR_POSITION, (entry->height + 64) << 16 | (entry->width + 64));
  ULONG image = ext->mode.cursorImage;
  // CR30 takes address bits 16 to 22; CR31 takes bits 11 to 15 as its bits 3 to 7, with bit 0 set.
  // An image at 0x123800 gives 0x12 and 0x39. Lower bits are dropped, so the image must be 2 KB
  // aligned.
  WriteCr(ext, 0x30, (UCHAR)((image >> 16) & 0x7F));
  WriteCr(ext, 0x31, (UCHAR)(((image >> 11) << 3) | 1));
}

// The clear goes through the miniport's own mapping: an address that a map request returned
// belongs to whichever process sent it.
static void clear_screen(MiniportDeviceExtension *ext) {
  ULONG words = ext->usableMemory / 4;
  if (words == 0) {
    return;
  }
  // Mapped once and kept. If mapping fails, the mode set goes on without a clear and the next
  // clear tries again.
  if (!ext->frameBufferKernel) {
    PHYSICAL_ADDRESS at;
    at.QuadPart = (LONGLONG)MiniportRowPhysical(26);
    ext->frameBufferKernel = VideoPortGetDeviceBase(ext, at, words * 4, FALSE);
    ext->frameBufferKernelBytes = words * 4;
    if (!ext->frameBufferKernel) {
      return;
    }
  }
  volatile ULONG *frame = (volatile ULONG *)ext->frameBufferKernel;
  // Validation can recompute usableMemory after the mapping was made, so the loop stops at the
  // smaller of the two sizes.
  ULONG count = ext->frameBufferKernelBytes / 4 < words ? ext->frameBufferKernelBytes / 4 : words;
  for (ULONG i = 0; i < count; i++) {
    frame[i] = 0;
  }
}

// Heights 1200 and 400 also need the width, because their widths use different groups.
// Low-resolution groups are capped at 75 Hz and double-scanned.
struct TimingGroup {
  ULONG height, width;   // width 0: any
  ULONG group;
  bool lowResolution;
};

static const TimingGroup kGroups[] = {
    {1200, 1600, 0, false}, {1200, 1920, 14, false}, {1024, 0, 1, false}, {864, 0, 2, false},  {768, 0, 3, false},
    {720, 0, 4, false},     {600, 0, 5, false},      {480, 0, 6, false},  {400, 640, 7, false}, {400, 320, 11, false},
    {384, 0, 8, true},      {360, 0, 9, true},       {300, 0, 10, true},  {240, 0, 12, true},  {200, 0, 13, true},
    {1080, 0, 15, false},   {1440, 0, 16, false},
};

// The first match wins. An unlisted size, such as 1800x1200, falls back to group 6, the one for
// height 480.
static TimingGroup group_of(ULONG width, ULONG height) {
  for (const TimingGroup &g : kGroups) {
    if (g.height == height && (g.width == 0 || g.width == width)) {
      return g;
    }
  }
  return {height, 0, 6, false};
}

// Rounds down to 60, 70, 72, 75, 85, 100 or 120 Hz, the slot order of the mode table: 74 gives
// slot 2 (72 Hz), and anything under 70 gives slot 0.
static ULONG slot_of(ULONG refresh) {
  return refresh < 70 ? 0 : refresh < 72 ? 1 : refresh < 75 ? 2 : refresh < 85 ? 3 : refresh < 100 ? 4 : refresh < 120 ? 5 : 6;
}

// Three 32-bit sizes have their own ceiling, and low-resolution groups stop at 75 Hz: 320x240 at
// 85 becomes 75. Rates below the limit pass unchanged.
static ULONG limited_refresh(const MiniportModeEntry *e, bool lowResolution) {
  ULONG limit = 0xFFFFFFFF;
  if (e->bitsPerPixel == 32 && e->width == 1600 && e->height == 1200) {
    limit = 60;
  } else if (e->bitsPerPixel == 32 && e->width == 1280 && e->height == 1024) {
    limit = 75;
  } else if (e->bitsPerPixel == 32 && e->width == 1152 && e->height == 864) {
    limit = 100;
  }
  if (lowResolution && limit > 75) {
    limit = 75;
  }
  return e->refresh < limit ? e->refresh : limit;
}

// True leaves the timings to the set-mode emulation; false supplies a refresh row. The order of
// the tests matters: TV output wins over dmtOverride, and dmtOverride forces a row even at 60 Hz.
static bool own_timings(MiniportDeviceExtension *ext, const MiniportModeEntry *e) {
  if (ext->mode.tvMode != 0) {
    return true;
  }
  if (ext->dmtOverride != 0) {
    return false;
  }
  if (e->refresh == 60) {
    return true;
  }
  bool textLike = (e->width == 640 && e->height == 400) || (e->width == 320 && (e->height == 200 || e->height == 400));
  return ext->chipType == CHIP_TYPE_KVX && textLike && e->refresh == 70;
}

static void tv_offsets(MiniportDeviceExtension *ext) {
  bool kvx = ext->chipType == CHIP_TYPE_KVX;
  UCHAR saved;
  if (kvx) {
    saved = ReadSr(ext, 6);
    WriteSr(ext, 6, 0x57);
  } else {
    saved = ReadCr(ext, 0x1F);
    WriteCr(ext, 0x1F, 0x57);
  }
  LONG cr0 = ReadCr(ext, 0), cr2 = ReadCr(ext, 2), cr4 = ReadCr(ext, 4);
  LONG x = (LONG)(ChipRead32(ext, CHIP_RAMDAC + (kvx ? 0x430 : 0x410)) & 0xFF);
  LONG y = (LONG)(ChipRead32(ext, CHIP_RAMDAC + (kvx ? 0x42C : 0x40C)) & 0xFF);
  ext->mode.xOffset = (cr0 - cr4) * 8 + 56 - x + 20;
  ext->mode.yOffset = (cr0 - cr2 - cr4) * 8 + 48 - y + 20;
  if (kvx) {
    if (saved == 0) {
      WriteSr(ext, 6, 0x99);
    }
  } else {
    // Indexed by the value read before 0x57 was written: 0 puts back 0x99, 1 puts back 0x75. A
    // value of 2 or above 3 writes nothing more.
    static const UCHAR kRestore[4] = {0x99, 0x75, 0, 0x57};
    if (saved == 0 || saved == 1 || saved == 3) {
      WriteCr(ext, 0x1F, kRestore[saved]);
    }
  }
}

// The chip's part of a mode set, for both chips, once the resource manager has agreed to it.
static void set_chip_mode(MiniportDeviceExtension *ext, MiniportModeEntry *entry) {
  bool announced = ext->flags & FLAG_ANNOUNCE;
  bool kvx = ext->chipType == CHIP_TYPE_KVX;
  PerModeState &mode = ext->mode;
  mode.width = entry->width;
  mode.height = entry->height;
  mode.bitsPerPixel = entry->bitsPerPixel;
  mode.refresh = entry->refresh;
  if (mode.tvMode != 0) {
    mode.tvFlag = entry->bitsPerPixel <= 8 ? 0 : 2;
  }
  TimingGroup group = group_of(entry->width, entry->height);
  ULONG k = entry->bitsPerPixel == 8 ? 1 : entry->bitsPerPixel == 16 ? 2 : 3;
  // Four numbers per group, with 8, 16 and other depths at places 1, 2 and 3: 800x600 at 16 bits
  // is group 5, so entry 22.
  USHORT number = (USHORT)(g_vesaModeNumbers[4 * group.group + k] | VESA_MODE_LINEAR);
  CrtcInfoBlock info = {};
  const CrtcInfoBlock *useInfo = nullptr;
  const CrtcOverrideRecord *override = nullptr;
  ULONG useOverride = 0;
  if (!own_timings(ext, entry)) {
    ULONG refresh = limited_refresh(entry, group.lowResolution);
    number |= VESA_MODE_CRTC_INFO;
    ULONG row = DMT_SLOTS * group.group + slot_of(refresh);
    const DmtTimingRow &t = g_dmtTimingRows[row];
    // The row keeps the pixel clock in units of 10 kHz and the block takes hertz: 4950 becomes
    // 49500000.
    info = {t.hTotal, t.hSyncStart, t.hSyncEnd, t.vTotal, t.vSyncStart, t.vSyncEnd, 0, (ULONG)t.pixelClock * 10000, t.refresh};
    info.flags = (UCHAR)((t.hPositive != 1 ? CRTC_INFO_HSYNC_NEGATIVE : 0) | (t.vPositive != 1 ? CRTC_INFO_VSYNC_NEGATIVE : 0) |
                         (group.lowResolution ? CRTC_INFO_DOUBLE_SCAN : 0));
    useInfo = &info;
    entry->refresh = refresh;
    mode.refresh = refresh;
    override = DmtOverrideRecord(row);
    useOverride = ext->dmtOverride != 0 && override ? 1 : 0;
  }
  BiosSetModeEntry(ext, number, useInfo, override, useOverride);
  BiosUnlockExtRegs(ext);
  if (mode.tvMode != 0) {
    tv_offsets(ext);
  }
  ULONG bpp = entry->bitsPerPixel;
  if (kvx ? (bpp == 8 || bpp == 16) : (bpp == 8 || bpp == 15 || bpp == 16)) {
    ChipWrite32(ext, CHIP_DAC_GENERAL, kvx && bpp == 8 ? 0x100010 : 0x100000);
  }
  if (kvx) {
    KvxUpdateArbitration(ext);
  }
  // Loads a grey ramp, entry i as (i, i, i). One index write is enough because the DAC advances
  // after three data bytes.
  if (bpp == 8) {
    VideoPortWritePortUchar(ext->portBase + 0x3C8, 0);
    for (ULONG i = 0; i < 256; i++) {
      for (int c = 0; c < 3; c++) {
        VideoPortWritePortUchar(ext->portBase + 0x3C9, (UCHAR)i);
      }
    }
  }
  if (announced) {
    RmModeSetNotice after = {entry->width, entry->height, mode.bitsPerPixel, mode.refresh, 0};
    // The chip is already in the new mode, so a refusal skips just the last register write and the
    // caller still reports success.
    if (!announce(RM_POST_MODE_SET, &after)) {
      return;
    }
  }
  VideoPortWritePortUshort((PUSHORT)(ext->portBase + 0x3C4), 0x5706);
}

VP_STATUS MiniportSetCurrentMode(MiniportDeviceExtension *ext, ULONG modeIndex) {
  if (modeIndex >= MODE_COUNT || !g_modeTable[modeIndex].valid) {
    return ERROR_INVALID_PARAMETER;
  }
  MiniportModeEntry *entry = &g_modeTable[modeIndex];
  bool kvx = ext->chipType == CHIP_TYPE_KVX;
  // A refused or undelivered announcement leaves the chip, the screen and the current mode as
  // they were: the set fails before anything is touched.
  if (ext->flags & FLAG_ANNOUNCE) {
    RmModeSetNotice before = {};
    if (!announce(RM_PRE_MODE_SET, &before)) {
      return ERROR_INVALID_PARAMETER;
    }
  }
  if (kvx) {
    clear_screen(ext);
  }
  set_chip_mode(ext, entry);
  if (kvx) {
    park_cursor(ext, entry);
  }
  if (ext->flags & FLAG_ANNOUNCE) {
    wait_idle(ext);
  }
  ext->currentMode = entry;
  ext->currentModeIndex = modeIndex;
  return NO_ERROR;
}

VP_STATUS MiniportSetModeByResolution(MiniportDeviceExtension *ext, const void *modeRequest) {
  ModeRequest request;
  memcpy(&request, modeRequest, sizeof(request));
  ULONG index;
  switch (request.depth) {
  // Fallbacks when no entry matches: the first 640x480 entry of that depth, as each depth spans
  // seven entries. Other depths are refused.
  case 8: index = 0; break;
  case 16: index = 7; break;
  case 32: index = 14; break;
  default: return ERROR_INVALID_PARAMETER;
  }
  // Takes the first valid match, the lowest valid refresh slot; the requested refresh plays no
  // part in the choice.
  for (ULONG i = 0; i < MODE_COUNT; i++) {
    const MiniportModeEntry &m = g_modeTable[i];
    if (m.valid && m.width == request.width && m.height == request.height && m.bitsPerPixel == request.depth) {
      index = i;
      break;
    }
  }
  VP_STATUS status = MiniportSetCurrentMode(ext, index);
  if (status != NO_ERROR) {
    return status;
  }
  // A copy is changed so that the table entry keeps its values; currentModeIndex still names the
  // table entry that was set.
  g_requestedMode = *ext->currentMode;
  g_requestedMode.width = request.width;
  g_requestedMode.height = request.height;
  g_requestedMode.bitsPerPixel = request.depth;
  g_requestedMode.refresh = request.refresh & MODE_REQUEST_REFRESH_HZ_MASK;
  ext->currentMode = &g_requestedMode;
  return NO_ERROR;
}
