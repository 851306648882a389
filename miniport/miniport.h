// The miniport's adapter record and the procedures its files share. The video port allocates the
// record zero-filled, in the size given at registration, and passes it to every callback.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "videoport/ntddvdeo.h"
#include "videoport/video.h"

#define MINIPORT_EXTENSION_SIZE 84088u

#define CHIP_TYPE_KVX 24u
#define CHIP_TYPE_KVZ 32u

#define WINDOW_ROWS 36
#define MODE_COUNT 357

// One display mode of the fixed table; only valid, width, height, depth and refresh are read.
struct MiniportModeEntry {
  ULONG valid;
  ULONG width, height, bitsPerPixel;
  ULONG hFrontPorch, hSyncWidth, hBackPorch;
  ULONG vFrontPorch, vSyncWidth, vBackPorch;
  ULONG hSyncPolarity, vSyncPolarity;
  ULONG flags;
  ULONG pixelClock;
  ULONG refresh;
};
static_assert(sizeof(MiniportModeEntry) == 60, "published layout");

struct RegisterWindow {
  uint64_t physical;
  ULONG mapped;     // low 32 bits of the mapped address, as the record keeps it
  ULONG size;
};

struct WindowRow {
  ULONG offset, size;
};

// Cleared as one block by the detection-time reset.
struct PerModeState {
  ULONG memoryMB, memoryBytes, busWidth;
  ULONG width, height, bitsPerPixel, refresh;
  ULONG pixelClock, memoryClock;
  ULONG pixelM, pixelN, pixelP, memoryM, memoryN, memoryP;
  ULONG tvMode, tvFlag, tvWidth, tvHeight, xScale, yScale;
  LONG xOffset, yOffset;
  ULONG cursorImage;   // KVX only
};

struct MiniportDeviceExtension {
  PUCHAR portBase;
  PVOID vgaPorts3B0, vgaPorts3C0, vgaMemory;
  ULONG usableMemory;
  ULONG currentModeIndex;
  MiniportModeEntry *currentMode;
  ULONG validModeCount;
  ULONG chipType, chipFlag;
  USHORT vendorId;
  ULONG slot;
  USHORT cursorColumn, cursorRow, fontWidth, fontHeight;
  UCHAR cursorEnabled, cursorTop, cursorBottom;
  RegisterWindow windows[WINDOW_ROWS];
  PVOID windowBase[WINDOW_ROWS];   // the mapped addresses at full width, for the accessors
  ULONG texMem, dmaBuf, dmaPush;
  ULONG frameBufferMapped;
  PerModeState mode;
  UCHAR validatorState[1216];
  PVOID trappedPorts;
  ULONG trappedPortCount;
  ULONG flags;
  UCHAR arbitrationResult;
  ULONG if09, dmtOverride, disableVBlank;
  PVOID frameBufferKernel;   // the miniport's own mapping of the usable frame buffer, made at the first clear
  ULONG frameBufferKernelBytes;
};
static_assert(sizeof(MiniportDeviceExtension) <= MINIPORT_EXTENSION_SIZE, "fits the registered size");

// Module-wide state of the one adapter.
extern WindowRow g_windowTable[WINDOW_ROWS];
extern VIDEO_ACCESS_RANGE g_accessRanges[2];
extern MiniportModeEntry g_modeTable[MODE_COUNT];
extern char g_biosVersion[16];

VP_STATUS NTAPI HwFindAdapter(PVOID hw, PVOID context, PWSTR arguments, PVIDEO_PORT_CONFIG_INFO config, PUCHAR again);
BOOLEAN NTAPI HwInitialize(PVOID hw);
BOOLEAN NTAPI HwStartIO(PVOID hw, PVIDEO_REQUEST_PACKET packet);
BOOLEAN MiniportDispatchIoctl(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet);
VP_STATUS NTAPI MiniportRegistryDwordCallback(PVOID hw, PVOID context, PWSTR name, PVOID data, ULONG length);

// Register and VGA port access through the video port's accessors.
ULONG ReadWindowUlong(MiniportDeviceExtension *ext, int row, ULONG offset);
void WriteWindowUlong(MiniportDeviceExtension *ext, int row, ULONG offset, ULONG value);
UCHAR ReadWindowUchar(MiniportDeviceExtension *ext, int row, ULONG offset);
void WriteWindowUchar(MiniportDeviceExtension *ext, int row, ULONG offset, UCHAR value);
void KvzUnlockExtRegs(MiniportDeviceExtension *ext);
void KvzLockExtRegs(MiniportDeviceExtension *ext);

// Modes.
void MiniportBuildModeTable(void);
void MiniportValidateModes(MiniportDeviceExtension *ext);
void MiniportFillModeInformation(const MiniportDeviceExtension *ext, ULONG index, VIDEO_MODE_INFORMATION *info);
VP_STATUS MiniportQueryNumModes(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet);
VP_STATUS MiniportQueryModes(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet);
VP_STATUS MiniportQueryCurrentMode(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet);
uint64_t MiniportRowPhysical(int row);

// User mappings of the frame buffer and the register windows, and page locks.
VP_STATUS MiniportUserMemoryIoctl(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet);

// Mode set and display-FIFO arbitration.
VP_STATUS MiniportSetCurrentMode(MiniportDeviceExtension *ext, ULONG modeIndex);
VP_STATUS MiniportSetModeByResolution(MiniportDeviceExtension *ext, const void *modeRequest);
void KvxUpdateArbitration(MiniportDeviceExtension *ext);

// The I2C bus's devices: EDID (1 when the monitor does not answer), TV-encoder registers.
VP_STATUS I2cReadEdid(MiniportDeviceExtension *ext, UCHAR *edid);
VP_STATUS I2cReadTvEncoderReg(MiniportDeviceExtension *ext, UCHAR reg, UCHAR *value);
VP_STATUS I2cWriteTvEncoderReg(MiniportDeviceExtension *ext, UCHAR reg, UCHAR value);

// Palette, VGA text services and the VGA state around a DOS box.
VP_STATUS MiniportSetColorRegisters(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet);
VP_STATUS MiniportSetPaletteRegisters(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet);
VP_STATUS MiniportLoadAndSetFont(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet);
VP_STATUS MiniportQueryCursorPosition(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet);
VP_STATUS MiniportSetCursorPosition(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet);
VP_STATUS MiniportQueryCursorAttributes(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet);
VP_STATUS MiniportSetCursorAttributes(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet);
VP_STATUS MiniportEnableVdm(MiniportDeviceExtension *ext);
VP_STATUS MiniportSaveHardwareState(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet);
VP_STATUS MiniportRestoreHardwareState(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet);

// Resource-manager link.
VP_STATUS MiniportOpenResourceManager(void);
void MiniportCloseResourceManager(void);
BOOLEAN MiniportLinkOpen(void);
BOOLEAN MiniportRelayIoctl(PVIDEO_REQUEST_PACKET packet);
BOOLEAN MiniportRelayBlock(ULONG code, PVOID block, ULONG size);
VP_STATUS MiniportRelayFixedIoctl(PVIDEO_REQUEST_PACKET packet);
