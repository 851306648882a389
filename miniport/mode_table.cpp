// The fixed table of display modes, its validation against the board and the mode queries.
#include <string.h>

#include "miniport.h"

// Lays out 17 resolutions by 3 depths by 7 refresh slots, 357 entries whose position is the mode
// index. Building must come first, since it clears the valid flags; validation then marks what the
// board can show and counts it. The queries use flags and count together, so both have to come
// from the same validation. A caller learns the count and entry size from MiniportQueryNumModes
// before it asks for the list.
MiniportModeEntry g_modeTable[MODE_COUNT];

struct Resolution {
  ULONG width, height;
  UCHAR refresh[3][7];   // per depth (8, 16, 32 bits per pixel), per slot
};

// Seven rates in the slot order that mode setting uses. An unavailable rate is replaced by a
// repeated one, so the same mode can appear several times: 1600x1200 at 32 bits has seven entries
// at 60 Hz.
#define SLOTS_A {60, 70, 72, 75, 85, 100, 120}
#define SLOTS_B {70, 70, 72, 75, 85, 100, 120}
#define SAME(...) {__VA_ARGS__, __VA_ARGS__, __VA_ARGS__}
#define SLOTS_60 {60, 60, 60, 60, 60, 60, 60}

static const Resolution kResolutions[17] = {
    {640, 480, {SLOTS_A, SLOTS_A, {60, 60, 72, 75, 85, 100, 120}}},
    {320, 240, SAME(SLOTS_A)},
    {320, 400, SAME(SLOTS_B)},
    {400, 300, SAME(SLOTS_A)},
    {480, 360, SAME(SLOTS_A)},
    {512, 384, SAME(SLOTS_A)},
    {640, 400, SAME(SLOTS_B)},
    {320, 200, SAME(SLOTS_B)},
    {800, 600, SAME(SLOTS_A)},
    {960, 720, SAME(SLOTS_A)},
    {1024, 768, SAME(SLOTS_A)},
    {1152, 864, {SLOTS_A, SLOTS_A, {60, 70, 72, 75, 85, 100, 100}}},
    {1280, 1024, {{60, 70, 72, 75, 85, 100, 100}, {60, 70, 72, 75, 85, 100, 100}, {60, 70, 72, 75, 75, 75, 75}}},
    {1600, 1200, {{60, 70, 72, 75, 85, 85, 85}, {60, 70, 72, 75, 85, 85, 85}, {60, 60, 60, 60, 60, 60, 60}}},
    {1800, 1440, SAME(SLOTS_60)},
    {1920, 1080, {{60, 70, 72, 75, 85, 85, 85}, {60, 70, 72, 75, 85, 85, 85}, {60, 60, 60, 60, 60, 60, 60}}},
    {1920, 1200, {{60, 70, 72, 75, 75, 75, 75}, {60, 70, 72, 75, 75, 75, 75}, {60, 60, 60, 60, 60, 60, 60}}},
};

void MiniportBuildModeTable(void) {
  static const ULONG kDepths[3] = {8, 16, 32};
  memset(g_modeTable, 0, sizeof(g_modeTable));
  for (ULONG r = 0; r < 17; r++) {
    for (ULONG d = 0; d < 3; d++) {
      for (ULONG s = 0; s < 7; s++) {
        // 800x600 is row 8, so its 16-bit mode at 75 Hz is 21 * 8 + 7 + 3 = 178. Row 0 must stay
        // 640x480, because setting by resolution falls back to indexes 0, 7 and 14.
        MiniportModeEntry &entry = g_modeTable[21 * r + 7 * d + s];
        entry.width = kResolutions[r].width;
        entry.height = kResolutions[r].height;
        entry.bitsPerPixel = kDepths[d];
        entry.refresh = kResolutions[r].refresh[d][s];
      }
    }
  }
}

// Modes the board never shows although they fit its memory.
static bool excluded(const MiniportDeviceExtension *ext, const MiniportModeEntry &m) {
  if (ext->mode.tvMode != 0 && m.height != 480) {
    return true;
  }
  if (m.width == 960 && m.height == 720) {
    return true;
  }
  if (m.bitsPerPixel == 32 && ((m.width == 1920 && (m.height == 1200 || m.height == 1080)) || (m.width == 1800 && m.height == 1440))) {
    return true;
  }
  // Together with the test above, this leaves 1800x1440 in 16-bit colour only.
  if (m.bitsPerPixel == 8 && m.width == 1800 && m.height == 1440) {
    return true;
  }
  // These are the heights whose timing groups are capped at 75 Hz when a mode is set.
  bool small = m.height == 384 || m.height == 360 || m.height == 300 || m.height == 240 || m.height == 200;
  return small && m.refresh > 75;
}

void MiniportValidateModes(MiniportDeviceExtension *ext) {
  // Holds back 64 KB. The memory size must already be filled in, as the unsigned subtraction would
  // wrap.
  ext->usableMemory = ext->mode.memoryBytes - 0x10000;
  ext->validModeCount = 0;
  for (MiniportModeEntry &m : g_modeTable) {
    uint64_t size = (uint64_t)(m.bitsPerPixel / 8) * m.width * m.height;
    // On a 4 MB board 4128768 bytes are usable: 1280x1024 at 16 bits (2621440) fits, at 32 bits
    // (5242880) it does not. 1920x1080 at 8 bits would fit, but widths above 1600 need 8 MB.
    bool fits = size <= ext->usableMemory && (m.width <= 1600 || ext->mode.memoryMB >= 8);
    m.valid = fits && !(m.width == 320 && m.height == 400) && !excluded(ext, m);
    ext->validModeCount += m.valid;
  }
}

// Takes the entry apart from its index because the current mode may be a copy outside the table.
static void fill_information(const MiniportDeviceExtension *ext, ULONG index, const MiniportModeEntry &m, VIDEO_MODE_INFORMATION *info) {
  memset(info, 0, sizeof(*info));
  info->Length = sizeof(*info);
  info->ModeIndex = index;
  info->VisScreenWidth = m.width;
  info->VisScreenHeight = m.height;
  info->ScreenStride = m.width * m.bitsPerPixel / 8;
  info->NumberOfPlanes = 1;
  info->BitsPerPlane = m.bitsPerPixel;
  info->Frequency = m.refresh;
  info->XMillimeter = 320;
  info->YMillimeter = 240;
  info->NumberRedBits = info->NumberGreenBits = info->NumberBlueBits = 8;
  if (m.bitsPerPixel == 16) {
    info->RedMask = 0x7C00;
    info->GreenMask = 0x3E0;
    info->BlueMask = 0x1F;
    info->AttributeFlags = VIDEO_MODE_COLOR | VIDEO_MODE_GRAPHICS;
  } else if (m.bitsPerPixel == 24 || m.bitsPerPixel == 32) {
    info->RedMask = 0xFF0000;
    info->GreenMask = 0xFF00;
    info->BlueMask = 0xFF;
    info->AttributeFlags = VIDEO_MODE_COLOR | VIDEO_MODE_GRAPHICS;
  } else {
    info->AttributeFlags = VIDEO_MODE_COLOR | VIDEO_MODE_GRAPHICS | VIDEO_MODE_PALETTE_DRIVEN | VIDEO_MODE_MANAGED_PALETTE;
  }
  ULONG depth = m.bitsPerPixel == 15 ? 16 : m.bitsPerPixel;
  info->VideoMemoryBitmapWidth = info->ScreenStride * 8 / depth;
  // Counts the whole scan lines that usable memory holds: with 8 MB, 1024x768 at 16 bits has a
  // stride of 2048 and gets 4064 lines.
  info->VideoMemoryBitmapHeight = ext->usableMemory / info->ScreenStride;
}

void MiniportFillModeInformation(const MiniportDeviceExtension *ext, ULONG index, VIDEO_MODE_INFORMATION *info) {
  fill_information(ext, index, g_modeTable[index], info);
}

VP_STATUS MiniportQueryNumModes(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  packet->StatusBlock->Information = sizeof(VIDEO_NUM_MODES);
  if (packet->OutputBufferLength < sizeof(VIDEO_NUM_MODES)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  VIDEO_NUM_MODES num = {ext->validModeCount, sizeof(VIDEO_MODE_INFORMATION)};
  memcpy(packet->OutputBuffer, &num, sizeof(num));
  return NO_ERROR;
}

VP_STATUS MiniportQueryModes(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  ULONG needed = ext->validModeCount * sizeof(VIDEO_MODE_INFORMATION);
  // Set before the length check, so a caller whose buffer is too small still learns the size
  // needed.
  packet->StatusBlock->Information = needed;
  if (packet->OutputBufferLength < needed) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  PUCHAR out = (PUCHAR)packet->OutputBuffer;
  for (ULONG i = 0; i < MODE_COUNT; i++) {
    if (g_modeTable[i].valid) {
      VIDEO_MODE_INFORMATION info;
      // ModeIndex is the table position, not the place in the output, so the reported indexes can
      // have gaps.
      MiniportFillModeInformation(ext, i, &info);
      memcpy(out, &info, sizeof(info));
      out += sizeof(info);
    }
  }
  return NO_ERROR;
}

VP_STATUS MiniportQueryCurrentMode(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  packet->StatusBlock->Information = sizeof(VIDEO_MODE_INFORMATION);
  if (packet->OutputBufferLength < sizeof(VIDEO_MODE_INFORMATION)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  // No mode has been set yet, so there is nothing to describe.
  if (!ext->currentMode) {
    return ERROR_INVALID_FUNCTION;
  }
  VIDEO_MODE_INFORMATION info;
  // The current entry, which after a set by resolution carries the requested size and refresh.
  fill_information(ext, ext->currentModeIndex, *ext->currentMode, &info);
  info.DriverSpecificAttributeFlags = ext->chipType == CHIP_TYPE_KVX ? 0x20 : 0x40;
  memcpy(packet->OutputBuffer, &info, sizeof(info));
  return NO_ERROR;
}
