// The device controls answered by HwStartIO itself: mode-set forms, the DMABuf answer, registry
// access for the timing library, I2C devices, the BIOS version, board words and PCI configuration.
// Every code uses buffered transfer, so input and output share one buffer: whatever a handler
// needs from the input is taken before it writes its output.
#include <string.h>

#include "miniport.h"
#include "miniport_ioctls.h"
#include "registry_request.h"

// Only the first DMABuf request of the system's life sees the setting.
static bool g_dmaBufAnswered = false;

// The input length picks the form: 28 bytes sets a mode by resolution, none only updates
// arbitration, and 4 is left to the dispatcher by clearing handled, with the packet untouched.
// Other lengths fail.
static VP_STATUS set_current_mode(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet, bool *handled) {
  VP_STATUS status;
  *handled = true;
  if (packet->InputBufferLength == 28) {
    UCHAR request[28];
    memcpy(request, packet->InputBuffer, sizeof(request));
    status = MiniportSetModeByResolution(ext, request);
  } else if (packet->InputBufferLength == 0) {
    KvxUpdateArbitration(ext);
    status = NO_ERROR;
  } else if (packet->InputBufferLength == 4) {
    *handled = false;   // the dispatcher takes the mode index
    return NO_ERROR;
  } else {
    return ERROR_INVALID_FUNCTION;
  }
  // The byte goes out only when the output is exactly one byte long, whatever status the chosen
  // form gave. It may overwrite the input, which is why the 28-byte request was copied first.
  if (packet->OutputBufferLength == 1) {
    *(PUCHAR)packet->OutputBuffer = ext->arbitrationResult;
    packet->StatusBlock->Information = 1;
  }
  return status;
}

// A request whose name ends within its 64 characters and whose length the output reaches; the
// request is copied out of the shared buffer first.
static VP_STATUS take_registry_request(PVIDEO_REQUEST_PACKET packet, RegistryRequest *request) {
  if (packet->InputBufferLength < sizeof(RegistryRequest)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  memcpy(request, packet->InputBuffer, sizeof(*request));
  bool terminated = false;
  // The registry calls take the name as a zero-terminated string, so a name filling the whole
  // array without a terminator would be read past its end.
  for (int i = 0; i < REGISTRY_REQUEST_NAME_CHARS && !terminated; i++) {
    terminated = request->valueName[i] == 0;
  }
  if (!terminated) {
    return ERROR_INVALID_PARAMETER;
  }
  // Both directions answer the request's length, and need an output that long.
  packet->StatusBlock->Information = request->length;
  // Information is already set at this point, so an output that is too short still reports the
  // length it needs.
  return packet->OutputBufferLength < request->length ? ERROR_INSUFFICIENT_BUFFER : NO_ERROR;
}

// The context that VideoPortGetRegistryParameters hands through to copy_value: the destination and
// the most bytes it may take.
struct RegistryCopy {
  PVOID output;
  ULONG length;
};

// Called back by the video port with the value's data. A value longer than the request is refused,
// not cut short; a shorter one is copied at its own length while Information keeps the requested
// length.
static VP_STATUS NTAPI copy_value(PVOID hw, PVOID context, PWSTR name, PVOID data, ULONG length) {
  RegistryCopy *copy = (RegistryCopy *)context;
  if (length == 0 || length > copy->length) {
    return ERROR_INVALID_PARAMETER;
  }
  memcpy(copy->output, data, length);
  return NO_ERROR;
}

// The output is the buffer the request came in, so the name is passed from the local copy.
// Whatever error the lookup or callback gives, the caller sees ERROR_INVALID_PARAMETER.
static VP_STATUS registry_read(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  RegistryRequest request;
  VP_STATUS status = take_registry_request(packet, &request);
  if (status != NO_ERROR) {
    return status;
  }
  RegistryCopy copy = {packet->OutputBuffer, request.length};
  // FALSE says that the name is that of a registry value, not of a file.
  if (VideoPortGetRegistryParameters(ext, (PWSTR)request.valueName, FALSE, copy_value, &copy) != NO_ERROR) {
    return ERROR_INVALID_PARAMETER;
  }
  return NO_ERROR;
}

static VP_STATUS registry_write(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  RegistryRequest request;
  VP_STATUS status = take_registry_request(packet, &request);
  if (status != NO_ERROR) {
    return status;
  }
  // An empty value or a zero address is refused before the registry is touched.
  if (request.length == 0 || request.data == 0) {
    return ERROR_INVALID_PARAMETER;
  }
  PVOID data = (PVOID)(ULONG_PTR)request.data;
  if (VideoPortSetRegistryParameters(ext, (PWSTR)request.valueName, data, request.length) != NO_ERROR) {
    return ERROR_INVALID_PARAMETER;
  }
  return NO_ERROR;
}

// 128 bytes is one EDID block. Information is set before the I2C read, whose status becomes the
// answer.
static VP_STATUS read_edid(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  if (packet->OutputBufferLength < 128) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  packet->StatusBlock->Information = 128;
  return I2cReadEdid(ext, (UCHAR *)packet->OutputBuffer);
}

// The length counts the terminating zero, so a three-character version needs 4 bytes. It is
// reported before the size check, so a short buffer learns the size required.
static VP_STATUS bios_version(PVIDEO_REQUEST_PACKET packet) {
  ULONG length = (ULONG)strlen(g_biosVersion) + 1;
  packet->StatusBlock->Information = length;
  if (packet->OutputBufferLength < length) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  memcpy(packet->OutputBuffer, g_biosVersion, length);
  return NO_ERROR;
}

// The register number is taken before the answer overwrites it in the shared buffer. The read's
// result is not passed on: if it stores nothing, the caller gets 0 with NO_ERROR.
static VP_STATUS tv_register_read(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < 1 || packet->OutputBufferLength < 1) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  UCHAR reg = *(PUCHAR)packet->InputBuffer, value = 0;
  I2cReadTvEncoderReg(ext, reg, &value);
  *(PUCHAR)packet->OutputBuffer = value;
  packet->StatusBlock->Information = 1;
  return NO_ERROR;
}

// The first input byte is the register and the second its new value; the I2C status is returned as
// it is.
static VP_STATUS tv_register_write(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < 2) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  PUCHAR in = (PUCHAR)packet->InputBuffer;
  return I2cWriteTvEncoderReg(ext, in[0], in[1]);
}

static VP_STATUS board_info(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  if (packet->OutputBufferLength < sizeof(BoardInfo)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  BoardInfo info = {2, 29, ext->mode.memoryBytes};
  memcpy(packet->OutputBuffer, &info, sizeof(info));
  packet->StatusBlock->Information = sizeof(info);
  return NO_ERROR;
}

// Only an output of exactly 4 bytes is filled. Other lengths also succeed, with Information still
// 0.
static VP_STATUS zero_word(PVIDEO_REQUEST_PACKET packet) {
  if (packet->OutputBufferLength == 4) {
    memset(packet->OutputBuffer, 0, 4);
    packet->StatusBlock->Information = 4;
  }
  return NO_ERROR;
}

// Four bytes of a slot's PCI configuration space; the offset stays inside the 256-byte header.
static VP_STATUS pci_config(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < 4) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  ULONG word;
  memcpy(&word, packet->InputBuffer, 4);
  // The slot is in the high half and the offset in the low half: 0x00080010 means slot 8, offset
  // 0x10.
  ULONG slot = word >> 16, offset = word & 0xFFFF;
  // 0xFC is the last offset whose four bytes still end inside the header (0xFC + 4 = 0x100), and
  // the offset must be a multiple of 4.
  if (offset > 0xFC || (offset & 3) != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  if (packet->OutputBufferLength < 4) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  // All ones is what PCI gives for an absent device. The bus call's result is not examined, so
  // this preset is what the caller sees when nothing is read.
  ULONG value = 0xFFFFFFFF;
  VideoPortGetBusData(ext, PCIConfiguration, slot, &value, offset, 4);
  memcpy(packet->OutputBuffer, &value, 4);
  packet->StatusBlock->Information = 4;
  return NO_ERROR;
}

// A request ends in one of two ways: a local handler's status is stored in the status block and
// TRUE returned, or the whole packet goes to MiniportDispatchIoctl, whose result is returned
// without touching Status here. Information starts at 0, so a handler that writes no output need
// not set it.
BOOLEAN NTAPI HwStartIO(PVOID hw, PVIDEO_REQUEST_PACKET packet) {
  MiniportDeviceExtension *ext = (MiniportDeviceExtension *)hw;
  PSTATUS_BLOCK result = packet->StatusBlock;
  result->Information = 0;
  VP_STATUS status;
  switch (packet->IoControlCode) {
  case IOCTL_VIDEO_SET_CURRENT_MODE: {
    bool handled;
    status = set_current_mode(ext, packet, &handled);
    if (!handled) {
      return MiniportDispatchIoctl(ext, packet);
    }
    break;
  }
  case IOCTL_KORA_DMA_BUF:
    // The first request sets the flag and goes to the dispatcher. Later ones get a zero word,
    // except those with less than 4 bytes of output, which still go to the dispatcher.
    if (g_dmaBufAnswered && packet->OutputBufferLength >= 4) {
      memset(packet->OutputBuffer, 0, 4);
      result->Information = 4;
      status = NO_ERROR;
      break;
    }
    g_dmaBufAnswered = true;
    return MiniportDispatchIoctl(ext, packet);
  case IOCTL_KORA_REGISTRY_READ: status = registry_read(ext, packet); break;
  case IOCTL_KORA_REGISTRY_WRITE: status = registry_write(ext, packet); break;
  case IOCTL_KORA_READ_EDID: status = read_edid(ext, packet); break;
  case IOCTL_KORA_BIOS_VERSION: status = bios_version(packet); break;
  case IOCTL_KORA_TV_REG_READ: status = tv_register_read(ext, packet); break;
  case IOCTL_KORA_TV_REG_WRITE: status = tv_register_write(ext, packet); break;
  case IOCTL_KORA_BOARD_INFO: status = board_info(ext, packet); break;
  case IOCTL_KORA_ZERO_WORD: status = zero_word(packet); break;
  case IOCTL_KORA_PCI_CONFIG: status = pci_config(ext, packet); break;
  case IOCTL_KORA_RM_OPEN:
    // With the link already open there is nothing to do; otherwise the dispatcher takes the
    // request.
    if (MiniportLinkOpen()) {
      status = NO_ERROR;
      break;
    }
    return MiniportDispatchIoctl(ext, packet);
  default: return MiniportDispatchIoctl(ext, packet);
  }
  result->Status = status;
  return TRUE;
}
