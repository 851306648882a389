// The device controls that HwStartIO passes on: standard video requests, the board's settings
// and state, and the resource-manager link and relay.
#include <string.h>

#include "miniport.h"
#include "miniport_ioctls.h"

// A 32-bit setting answered in the first word of the output.
static VP_STATUS answer_word(PVIDEO_REQUEST_PACKET packet, ULONG value) {
  // The length is checked first, so a short buffer is left unwritten and Information is not
  // touched.
  if (packet->OutputBufferLength < 4) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  memcpy(packet->OutputBuffer, &value, 4);
  packet->StatusBlock->Information = 4;
  return NO_ERROR;
}

static VP_STATUS chip_info(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  if (packet->OutputBufferLength < sizeof(ChipInfo)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  // The members are filled by position, so the order here must match ChipInfo.
  ChipInfo info = {ext->chipType, ext->chipFlag, ext->usableMemory};
  memcpy(packet->OutputBuffer, &info, sizeof(info));
  packet->StatusBlock->Information = sizeof(info);
  return NO_ERROR;
}

static VP_STATUS tv_state(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  if (packet->OutputBufferLength < sizeof(TvState)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  const PerModeState &m = ext->mode;
  TvState state = {m.tvMode, m.tvWidth, m.tvHeight, m.xScale, m.yScale, m.tvFlag, m.xOffset, m.yOffset};
  memcpy(packet->OutputBuffer, &state, sizeof(state));
  packet->StatusBlock->Information = sizeof(state);
  return NO_ERROR;
}

// The status returned is that of the mode set. Exactly one byte of output asks for the arbitration
// flag as well, which is read after the mode set; with other lengths no output is written.
static VP_STATUS set_mode_index(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  ULONG index;
  memcpy(&index, packet->InputBuffer, 4);
  VP_STATUS status = MiniportSetCurrentMode(ext, index);
  if (packet->OutputBufferLength == 1) {
    *(PUCHAR)packet->OutputBuffer = ext->arbitrationResult;
    packet->StatusBlock->Information = 1;
  }
  return status;
}

// Int 10h with AH 0 sets the video mode in AL, and 3 is the 80 by 25 colour text mode. The other
// registers are zeroed, and the status of the BIOS call becomes that of the request.
static VP_STATUS reset_device(MiniportDeviceExtension *ext) {
  VIDEO_X86_BIOS_ARGUMENTS bios;
  memset(&bios, 0, sizeof(bios));
  bios.Eax = 3;
  return VideoPortInt10(ext, &bios);
}

// Codes are compared whole, and only these nine reach MiniportRelayIoctl. A code that is neither
// here nor has a case of its own in MiniportDispatchIoctl ends as ERROR_INVALID_FUNCTION.
static bool relayed_code(ULONG code) {
  static const ULONG kCodes[] = {0x80012000, 0x80022000, 0x80032000, 0x80082000, 0x80092000,
                                 0x800B2000, 0x800E2000, 0x800F2000, 0x80102000};
  for (ULONG c : kCodes) {
    if (c == code) {
      return true;
    }
  }
  return false;
}

// Each case leaves a status, which is stored once at the end. The return value is TRUE even for
// unknown codes: it says that the request is finished, and the outcome is read from the status
// block.
BOOLEAN MiniportDispatchIoctl(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  PSTATUS_BLOCK result = packet->StatusBlock;
  ULONG code = packet->IoControlCode;
  VP_STATUS status;
  switch (code) {
  case IOCTL_VIDEO_QUERY_AVAIL_MODES: status = MiniportQueryModes(ext, packet); break;
  case IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES: status = MiniportQueryNumModes(ext, packet); break;
  case IOCTL_VIDEO_QUERY_CURRENT_MODE: status = MiniportQueryCurrentMode(ext, packet); break;
  case IOCTL_VIDEO_SET_CURRENT_MODE: status = set_mode_index(ext, packet); break;
  case IOCTL_VIDEO_RESET_DEVICE: status = reset_device(ext); break;
  case IOCTL_VIDEO_SET_COLOR_REGISTERS: status = MiniportSetColorRegisters(ext, packet); break;
  case IOCTL_VIDEO_SET_PALETTE_REGISTERS: status = MiniportSetPaletteRegisters(ext, packet); break;
  case IOCTL_VIDEO_LOAD_AND_SET_FONT: status = MiniportLoadAndSetFont(ext, packet); break;
  case IOCTL_VIDEO_QUERY_CURSOR_POSITION: status = MiniportQueryCursorPosition(ext, packet); break;
  case IOCTL_VIDEO_SET_CURSOR_POSITION: status = MiniportSetCursorPosition(ext, packet); break;
  case IOCTL_VIDEO_QUERY_CURSOR_ATTR: status = MiniportQueryCursorAttributes(ext, packet); break;
  case IOCTL_VIDEO_SET_CURSOR_ATTR: status = MiniportSetCursorAttributes(ext, packet); break;
  case IOCTL_VIDEO_ENABLE_VDM: status = MiniportEnableVdm(ext); break;
  case IOCTL_VIDEO_SAVE_HARDWARE_STATE: status = MiniportSaveHardwareState(ext, packet); break;
  case IOCTL_VIDEO_RESTORE_HARDWARE_STATE: status = MiniportRestoreHardwareState(ext, packet); break;
  case IOCTL_KORA_CHIP_INFO: status = chip_info(ext, packet); break;
  // The value comes from the registry by way of read_settings, which can have forced it to 0, so
  // the caller sees the setting in effect and not the one stored.
  case IOCTL_KORA_DMA_BUF: status = answer_word(packet, ext->dmaBuf); break;
  case IOCTL_KORA_TEX_MEM: status = answer_word(packet, ext->texMem); break;
  case IOCTL_KORA_DMA_PUSH: status = answer_word(packet, ext->dmaPush); break;
  case IOCTL_KORA_SET_FLAG:
    // Sets bit 3 and keeps the others; HwInitialize clears them all.
    ext->flags |= 8;
    status = NO_ERROR;
    break;
  case IOCTL_KORA_TV_STATE: status = tv_state(ext, packet); break;
  case IOCTL_KORA_IF09:
    // Here the length must be exactly 4, where answer_word alone would accept a longer buffer.
    status = packet->OutputBufferLength == 4 ? answer_word(packet, ext->if09) : ERROR_INSUFFICIENT_BUFFER;
    break;
  case IOCTL_VIDEO_MAP_VIDEO_MEMORY:
  case IOCTL_VIDEO_UNMAP_VIDEO_MEMORY:
  case IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES:
  case IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES:
  case IOCTL_VIDEO_SHARE_VIDEO_MEMORY:
  case IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY:
  case IOCTL_KORA_MAP_FRAME_BUFFER:
  case IOCTL_KORA_LOCK_BUFFER:
  case IOCTL_KORA_UNLOCK_BUFFER:
    // The packet goes along whole, its IoControlCode included, so the handler can tell these
    // requests apart.
    status = MiniportUserMemoryIoctl(ext, packet);
    break;
  case IOCTL_KORA_RM_OPEN: status = MiniportOpenResourceManager(); break;
  case IOCTL_KORA_RM_CLOSE:
    MiniportCloseResourceManager();
    status = NO_ERROR;
    break;
  // These two are relayed by a separate routine whose own status is returned; for the codes in
  // relayed_code a failed relay is turned into ERROR_INVALID_PARAMETER.
  case 0x80072000:
  case 0x80FF2000:
    status = MiniportRelayFixedIoctl(packet);
    break;
  default:
    // The pointer, which this board does not offer, is not carried out here.
    status = relayed_code(code) ? (MiniportRelayIoctl(packet) ? NO_ERROR : ERROR_INVALID_PARAMETER) : ERROR_INVALID_FUNCTION;
    break;
  }
  result->Status = status;
  return TRUE;
}
