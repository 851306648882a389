// Adapter detection: the chip on the PCI bus, its register windows, the boot straps, the
// detection-time chip-state reset and the miniport's registry values.
#include <string.h>

#include "miniport.h"

// detect fills the window table and the two PCI ranges; MiniportRowPhysical and the chip-address
// lookup read them. They are global, not per device, so they describe the one adapter found.
WindowRow g_windowTable[WINDOW_ROWS];
VIDEO_ACCESS_RANGE g_accessRanges[2];
char g_biosVersion[16];

// nameBytes is the registry length in bytes with the terminating null: 8 for "KVX" in 16-bit
// characters.
struct ChipIdentity {
  USHORT vendor, device;
  ULONG chipType;
  PWSTR name;
  ULONG nameBytes;
};

static const ChipIdentity kKvx = {0x1B7C, 0x0018, CHIP_TYPE_KVX, KTEXT("KVX"), sizeof(u"KVX")};
static const ChipIdentity kKvz = {0x1C5E, 0x0020, CHIP_TYPE_KVZ, KTEXT("KVZ"), sizeof(u"KVZ")};

struct RowFill {
  int row;
  ULONG offset, size;
};

// Offsets count from the register range, except for rows 26 and 27, which count from the
// frame-buffer range, and rows 5 and 6, which count from row 27.
static const RowFill kKvxRows[] = {
    {0, 0, 0x1000},          {1, 0x100000, 0x1000},   {5, 0x2200, 0x400},      {6, 0, 0x2000},
    {7, 0x2000, 0x2000},     {8, 0x1000, 0x1000},     {9, 0x400000, 0x2000},   {10, 0x470000, 0x2000},
    {11, 0x4B0000, 0x2000},  {12, 0x500000, 0x2000},  {13, 0x510000, 0x2000},  {14, 0x520000, 0x2000},
    {20, 0x101000, 0x1000},  {24, 0x800000, 0x10000}, {25, 0x4006B0, 0x10},    {26, 0, 0x400000},
    {27, 0xC00000, 0x10000}, {28, 0xC0000, 0x8000},   {29, 0x601000, 0x1000},  {30, 0x100200, 0x10},
    {32, 0x680300, 0xD00},   {33, 0x681200, 0xE00},   {35, 0x680000, 0x300},
};
// Row 27's offset is a negative distance in 32 bits: a frame buffer at 0xE8000000 puts the row at
// 0xE7700000, 0x900000 below.
static const RowFill kKvzRows[] = {
    {0, 0, 0x1000},          {1, 0x100000, 0x1000},     {7, 0x2000, 0x2000},    {8, 0x1000, 0x1000},
    {9, 0x400000, 0x2000},   {20, 0x101000, 0x1000},    {24, 0x800000, 0x10000}, {25, 0x400700, 0x10},
    {26, 0, 0x400000},       {27, 0xFF700000, 0x10000}, {28, 0xC0000, 0x8000},  {29, 0x601000, 0x1000},
    {30, 0x100200, 0x10},    {32, 0x680300, 0xD00},     {33, 0x681200, 0xE00},  {35, 0x680000, 0x300},
};

// Mapping orders; -1 stands for the three VGA ranges.
static const int kKvxMapOrder[] = {0, 1, 27, 7, 8, 9, 10, 11, 12, 13, 14, 20, 28, 29, 32, 33, 35, 24, -1};
// Row 27 is not in this order, so the windows derived from it are not set up for this chip.
static const int kKvzMapOrder[] = {0, 1, 8, 9, 20, 28, 29, 32, 33, 35, 24, -1};

// Looks for one chip on the PCI bus and claims its ranges. The extension and the globals are
// written only after both calls have succeeded, so a failed try leaves them unchanged for the next
// chip.
static bool detect(MiniportDeviceExtension *ext, const ChipIdentity &chip) {
  VIDEO_ACCESS_RANGE ranges[2];
  memset(ranges, 0, sizeof(ranges));
  USHORT vendor = chip.vendor, device = chip.device;
  ULONG slot = 0;
  if (VideoPortGetAccessRanges(ext, 0, nullptr, 2, ranges, &vendor, &device, &slot) != NO_ERROR) {
    return false;
  }
  VIDEO_ACCESS_RANGE claims[4];
  memset(claims, 0, sizeof(claims));
  claims[0] = ranges[0];
  claims[1] = ranges[1];
  claims[2].RangeStart.QuadPart = 0x3B0;
  claims[2].RangeLength = 12;
  claims[3].RangeStart.QuadPart = 0x3C0;
  claims[3].RangeLength = 32;
  // The VGA ports, 0x3B0-0x3BB and 0x3C0-0x3DF, are claimed as shareable, since other drivers may
  // claim them as well.
  for (int i = 2; i < 4; i++) {
    claims[i].RangeInIoSpace = claims[i].RangeVisible = claims[i].RangeShareable = 1;
  }
  if (VideoPortVerifyAccessRanges(ext, 4, claims) != NO_ERROR) {
    return false;
  }
  ext->slot = slot;
  ext->chipType = chip.chipType;
  ext->chipFlag = 1;
  ext->vendorId = chip.vendor;
  g_accessRanges[0] = ranges[0];
  g_accessRanges[1] = ranges[1];
  // Rows the chip does not list keep size 0, into which no register access can fit.
  memset(g_windowTable, 0, sizeof(g_windowTable));
  const RowFill *rows = chip.chipType == CHIP_TYPE_KVX ? kKvxRows : kKvzRows;
  size_t count = chip.chipType == CHIP_TYPE_KVX ? sizeof(kKvxRows) / sizeof(kKvxRows[0]) : sizeof(kKvzRows) / sizeof(kKvzRows[0]);
  for (size_t i = 0; i < count; i++) {
    g_windowTable[rows[i].row] = {rows[i].offset, rows[i].size};
  }
  VideoPortSetRegistryParameters(ext, KTEXT("HardwareInformation.ChipType"), chip.name, chip.nameBytes);
  VideoPortSetRegistryParameters(ext, KTEXT("HardwareInformation.AdapterString"), chip.name, chip.nameBytes);
  VideoPortSetRegistryParameters(ext, KTEXT("HardwareInformation.DacType"), KTEXT("Integrated RAMDAC"),
                                 sizeof(u"Integrated RAMDAC"));
  return true;
}

// The physical address of a row: the register range, or for rows 26 and 27 the frame-buffer
// range, plus the row's offset with 32-bit wrap-around.
uint64_t MiniportRowPhysical(int row) {
  const VIDEO_ACCESS_RANGE &range = g_accessRanges[row == 26 || row == 27 ? 1 : 0];
  return (ULONG)((ULONG)range.RangeStart.QuadPart + g_windowTable[row].offset);
}

static bool map_row(MiniportDeviceExtension *ext, int row) {
  PHYSICAL_ADDRESS at;
  at.QuadPart = (LONGLONG)MiniportRowPhysical(row);
  PVOID base = VideoPortGetDeviceBase(ext, at, g_windowTable[row].size, FALSE);
  if (!base) {
    return false;
  }
  ext->windowBase[row] = base;
  ext->windows[row] = {(uint64_t)at.QuadPart, (ULONG)(ULONG_PTR)base, g_windowTable[row].size};
  return true;
}

// Windows 5 and 6 lie inside row 27's mapping.
static void derive_inside_27(MiniportDeviceExtension *ext, int row) {
  // Row 27 must be mapped already, because these windows borrow its mapping: row 5 with offset
  // 0x2200 starts 0x2200 bytes past row 27's base.
  ULONG offset = g_windowTable[row].offset;
  PVOID base = (PUCHAR)ext->windowBase[27] + (offset & ~3u);
  ext->windowBase[row] = base;
  ext->windows[row] = {MiniportRowPhysical(27) + offset, (ULONG)(ULONG_PTR)base, g_windowTable[row].size};
}

static bool map_vga(MiniportDeviceExtension *ext) {
  PHYSICAL_ADDRESS at;
  at.QuadPart = 0x3B0;
  ext->vgaPorts3B0 = VideoPortGetDeviceBase(ext, at, 12, VIDEO_MEMORY_SPACE_IO);
  if (!ext->vgaPorts3B0) {
    return false;
  }
  at.QuadPart = 0x3C0;
  ext->vgaPorts3C0 = VideoPortGetDeviceBase(ext, at, 32, VIDEO_MEMORY_SPACE_IO);
  if (!ext->vgaPorts3C0) {
    return false;
  }
  at.QuadPart = 0xA0000;
  ext->vgaMemory = VideoPortGetDeviceBase(ext, at, 0x20000, VIDEO_MEMORY_SPACE_MEMORY);
  return ext->vgaMemory != nullptr;
}

// The order matters. Row 0 comes first because registers are written through it during the walk,
// row 27 is followed at once by the windows inside it, and the VGA ranges come last.
static bool map_windows(MiniportDeviceExtension *ext) {
  bool kvx = ext->chipType == CHIP_TYPE_KVX;
  const int *order = kvx ? kKvxMapOrder : kKvzMapOrder;
  size_t count = kvx ? sizeof(kKvxMapOrder) / sizeof(int) : sizeof(kKvzMapOrder) / sizeof(int);
  for (size_t i = 0; i < count; i++) {
    int row = order[i];
    if (row < 0) {
      if (!map_vga(ext)) {
        return false;
      }
      if (kvx) {
        WriteWindowUlong(ext, 0, 0x140, 0);
      }
      continue;
    }
    if (!map_row(ext, row)) {
      return false;
    }
    if (row == 0) {
      WriteWindowUlong(ext, 0, 0x200, 0xFFFFFFFF);
    } else if (row == 27) {
      derive_inside_27(ext, 5);
      derive_inside_27(ext, 6);
    }
  }
  return true;
}

// Reads CRTC register 0x28, with 0x57 written first to sequencer register 6 on the KVX or to CRTC
// register 0x1F on the KVZ. What that register read before decides what is written to it
// afterwards.
static UCHAR read_crtc_28(MiniportDeviceExtension *ext) {
  UCHAR value;
  if (ext->chipType == CHIP_TYPE_KVX) {
    WriteWindowUchar(ext, 28, 0x3C4, 6);
    UCHAR old = ReadWindowUchar(ext, 28, 0x3C5);
    WriteWindowUchar(ext, 28, 0x3C5, 0x57);
    WriteWindowUchar(ext, 29, 0x3D4, 0x28);
    value = ReadWindowUchar(ext, 29, 0x3D5);
    WriteWindowUchar(ext, 28, 0x3C4, 6);
    if (old == 0) {
      WriteWindowUchar(ext, 28, 0x3C5, 0x99);
    }
    return value;
  }
  WriteWindowUchar(ext, 29, 0x3D4, 0x1F);
  UCHAR old = ReadWindowUchar(ext, 29, 0x3D5);
  WriteWindowUchar(ext, 29, 0x3D5, 0x57);
  WriteWindowUchar(ext, 29, 0x3D4, 0x28);
  value = ReadWindowUchar(ext, 29, 0x3D5);
  WriteWindowUchar(ext, 29, 0x3D4, 0x1F);
  static const UCHAR kRestore[4] = {0x99, 0x75, 0, 0x57};
  // The value read back is an index, not what must be written: 0 is restored by 0x99, 1 by 0x75
  // and 3 by 0x57. For 2 or anything above 3 the 0x57 stays.
  if (old == 0 || old == 1 || old == 3) {
    WriteWindowUchar(ext, 29, 0x3D5, kRestore[old]);
  }
  return value;
}

// Memory size in MB by strap bits 1-0; 0 marks the KVX's undefined value.
static const ULONG kKvxMemoryMB[4] = {8, 2, 4, 0};
// Strap bits 01 mean 4 MB here but 2 MB on the KVX.
static const ULONG kKvzMemoryMB[4] = {2, 4, 8, 16};

// Clears ext->mode and refills it from the straps, so it must run after map_windows and before
// whatever reads the memory size. False ends the detection.
static bool reset_chip_state(MiniportDeviceExtension *ext) {
  memset(&ext->mode, 0, sizeof(ext->mode));
  ULONG straps = ReadWindowUlong(ext, 1, 0);
  ext->mode.busWidth = (straps & 4) ? 128 : 64;
  bool kvx = ext->chipType == CHIP_TYPE_KVX;
  ULONG mb = (kvx ? kKvxMemoryMB : kKvzMemoryMB)[straps & 3];
  if (mb == 0) {
    VideoPortDebugPrint(0, (PCHAR) "Vantixm: memory straps 0x%x name no memory size\n", (unsigned)straps);
    return false;
  }
  ext->mode.memoryMB = mb;
  ext->mode.memoryBytes = mb << 20;
  if (kvx) {
    ext->mode.cursorImage = 0x3800;
  }
  if (read_crtc_28(ext) & 0x80) {
    ext->mode.tvMode = 2;
    ext->mode.tvFlag = 2;
    ext->mode.tvWidth = 620;
    ext->mode.tvHeight = 420;
  } else {
    ext->mode.tvWidth = 640;
    ext->mode.tvHeight = 480;
  }
  // The scales are fixed point with 20 fraction bits. A width of 640 gives 1048576, that is 1.0;
  // 620 gives 1082401, about 1.032.
  ext->mode.xScale = (ULONG)((640ull << 20) / ext->mode.tvWidth);
  ext->mode.yScale = (ULONG)((480ull << 20) / ext->mode.tvHeight);
  return true;
}

// The six characters 8 bytes after the first "Version" in the ROM's first 512 bytes.
static void read_bios_version(MiniportDeviceExtension *ext) {
  static const char kWord[] = "Version";
  // The last match can start at byte 505, and its six characters end at byte 518, so the 526 bytes
  // read cover it.
  const ULONG search = 512, tail = 8 + 6;
  strcpy(g_biosVersion, "Not Detected");
  PHYSICAL_ADDRESS at;
  at.QuadPart = 0xC0000;
  PUCHAR rom = (PUCHAR)VideoPortGetDeviceBase(ext, at, search + tail, FALSE);
  if (!rom) {
    return;
  }
  UCHAR bytes[512 + 14];
  VideoPortReadRegisterBufferUchar(rom, bytes, search + tail);
  // The search works on the copy, so the mapping can go before it and the returns below need no
  // cleanup.
  VideoPortFreeDeviceBase(ext, rom);
  for (ULONG i = 0; i + 7 <= search; i++) {
    if (memcmp(bytes + i, kWord, 7) == 0) {
      memcpy(g_biosVersion, bytes + i + 8, 6);
      g_biosVersion[6] = 0;
      return;
    }
  }
}

// A null context only asks whether the value exists. With a context the data is copied as it is;
// more than 4 bytes are refused, and the field keeps the fallback that read_dword stored.
VP_STATUS NTAPI MiniportRegistryDwordCallback(PVOID hw, PVOID context, PWSTR name, PVOID data, ULONG length) {
  if (!context) {
    return NO_ERROR;
  }
  if (length > 4) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  memcpy(context, data, length);
  return NO_ERROR;
}

static void read_dword(MiniportDeviceExtension *ext, PWSTR name, ULONG *field, ULONG fallback) {
  *field = fallback;
  VideoPortGetRegistryParameters(ext, name, FALSE, MiniportRegistryDwordCallback, field);
}

static void read_settings(MiniportDeviceExtension *ext) {
  // DisableVBlank counts by its presence; its data is not looked at.
  ext->disableVBlank =
      VideoPortGetRegistryParameters(ext, KTEXT("DisableVBlank"), FALSE, MiniportRegistryDwordCallback, nullptr) == NO_ERROR;
  read_dword(ext, KTEXT("DMTOVERRIDE"), &ext->dmtOverride, 0);
  read_dword(ext, KTEXT("IF09"), &ext->if09, 1);
  read_dword(ext, KTEXT("TexMem"), &ext->texMem, 0);
  ext->dmaBuf = 0;
  // A nonzero TexMem takes precedence, and DMABuf is then not read. More than 4 MB of video memory
  // also rules DMABuf out, a test that needs memoryBytes from reset_chip_state.
  if (ext->texMem == 0) {
    read_dword(ext, KTEXT("DMABuf"), &ext->dmaBuf, 0);
  }
  read_dword(ext, KTEXT("DMAPush"), &ext->dmaPush, 0);
  if (ext->mode.memoryBytes > (4u << 20)) {
    ext->dmaBuf = 0;
  }
  if (ext->dmaBuf != 0) {
    PHYSICAL_ADDRESS below4G;
    below4G.QuadPart = 0xFFFFFFFF;
    // A trial of whether 14 MB of contiguous memory below 4 GB can be had: the block is freed at
    // once, and a failure turns dmaBuf off.
    PVOID block = MmAllocateContiguousMemory(0xE00000, below4G);
    if (!block) {
      ext->dmaBuf = 0;
    } else {
      MmFreeContiguousMemory(block);
    }
  }
}

VP_STATUS NTAPI HwFindAdapter(PVOID hw, PVOID context, PWSTR arguments, PVIDEO_PORT_CONFIG_INFO config, PUCHAR again) {
  MiniportDeviceExtension *ext = (MiniportDeviceExtension *)hw;
  if (config->Length < sizeof(VIDEO_PORT_CONFIG_INFO)) {
    return ERROR_INVALID_PARAMETER;
  }
  if (!detect(ext, kKvx) && !detect(ext, kKvz)) {
    return ERROR_DEV_NOT_EXIST;
  }
  if (!map_windows(ext)) {
    return ERROR_INVALID_PARAMETER;
  }
  PHYSICAL_ADDRESS dac;
  dac.QuadPart = 0x3C8;
  PUCHAR dacPorts = (PUCHAR)VideoPortGetDeviceBase(ext, dac, 2, VIDEO_MEMORY_SPACE_IO);
  if (!dacPorts) {
    return ERROR_INVALID_PARAMETER;
  }
  // Biased by the port number, so that portBase + 0x3C8 is the mapped port.
  ext->portBase = dacPorts - 0x3C8;
  if (!reset_chip_state(ext)) {
    return ERROR_DEV_NOT_EXIST;
  }
  ULONG total = ext->mode.memoryBytes;
  VideoPortSetRegistryParameters(ext, KTEXT("HardwareInformation.MemorySize"), &total, 4);
  MiniportBuildModeTable();
  MiniportValidateModes(ext);
  config->VdmPhysicalVideoMemoryAddress.QuadPart = 0xA0000;
  config->VdmPhysicalVideoMemoryLength = 0x20000;
  config->NumEmulatorAccessEntries = 0;
  config->EmulatorAccessEntries = nullptr;
  config->EmulatorAccessEntriesContext = 0;
  config->HardwareStateSize = 0;
  read_settings(ext);
  read_bios_version(ext);
  *again = FALSE;
  // These replace the chip names that detect wrote under the same two value names.
  VideoPortSetRegistryParameters(ext, KTEXT("HardwareInformation.ChipType"), KTEXT("KORA128"), sizeof(u"KORA128"));
  VideoPortSetRegistryParameters(ext, KTEXT("HardwareInformation.AdapterString"), KTEXT("Orbilux 64QZ"),
                                 sizeof(u"Orbilux 64QZ"));
  return NO_ERROR;
}
