// Saving and restoring the whole VGA state around a full-screen DOS box: registers, DAC, latches
// and the four 64 KB planes, in the system's published state-buffer layout.
#include <string.h>

#include "vga.h"

#define STATE_SIZE 0x408A7u
#define HEADER_SIZE 156u
#define VALIDATOR_BYTES 1216u
#define PLANE_BYTES 0x10000u
#define MISC_DATA_BYTES 0x8A7u
#define EXT_UNLOCK_KEY 0x57

// Where the save puts each area; the restore takes them from wherever the header says.
enum : ULONG {
  kSequencerAt = 156,
  kCrtcAt = 161,
  kGraphicsAt = 186,
  kAttributeAt = 195,
  kDacAt = 216,
  kLatchesAt = 984,
  kExtSequencerAt = 988,
  kExtCrtcAt = 990,
  kExtGraphicsAt = 998,
  kExtAttributeAt = 998,
  kExtDacAt = 999,
  kValidatorAt = 999,
};
static const ULONG kPlaneAt[4] = {0x8A7, 0x108A7, 0x208A7, 0x308A7};
static const UCHAR kExtCrtc[8] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x3F};

static UCHAR &port_value(VIDEO_HARDWARE_STATE_HEADER *header, USHORT port) { return header->PortValue[port - 0x3B0]; }
static UCHAR saved_port(const VIDEO_HARDWARE_STATE_HEADER &header, USHORT port) { return header.PortValue[port - 0x3B0]; }

static UCHAR read_attribute(MiniportDeviceExtension *ext, USHORT status, UCHAR index) {
  (void)VgaIn(ext, status);
  VgaOut(ext, VGA_ATTRIBUTE, index);
  return VgaIn(ext, VGA_ATTRIBUTE_READ);
}

static void read_dac(MiniportDeviceExtension *ext, UCHAR first, PUCHAR to, ULONG entries) {
  VgaOut(ext, VGA_DAC_READ_INDEX, first);
  for (ULONG i = 0; i < entries * 3; i++) {
    to[i] = VgaIn(ext, VGA_DAC_DATA);
  }
}

static void write_dac(MiniportDeviceExtension *ext, UCHAR first, const UCHAR *from, ULONG entries) {
  VgaOut(ext, VGA_DAC_WRITE_INDEX, first);
  for (ULONG i = 0; i < entries * 3; i++) {
    VgaOut(ext, VGA_DAC_DATA, from[i]);
  }
}

static void black_entry_0(MiniportDeviceExtension *ext) {
  static const UCHAR kBlack[3] = {0, 0, 0};
  write_dac(ext, 0, kBlack, 1);
  VgaOut(ext, VGA_DAC_MASK, 0);
}

static void update_indexed(MiniportDeviceExtension *ext, USHORT port, UCHAR index, UCHAR keep, UCHAR set) {
  UCHAR value = VgaReadIndexed(ext, port, index);
  VgaWriteIndexed(ext, port, index, (UCHAR)((value & keep) | set));
}

// How far the DAC was into a colour triple: one more access moves the write index when two bytes
// were in (0x20), two accesses when one was (0x10).
static UCHAR dac_position(MiniportDeviceExtension *ext, UCHAR state, UCHAR writeIndex) {
  static const UCHAR kFlags[2] = {0x20, 0x10};
  for (UCHAR flag : kFlags) {
    if (state == 3) {
      (void)VgaIn(ext, VGA_DAC_DATA);
    } else {
      VgaOut(ext, VGA_DAC_DATA, 0);
    }
    if (VgaIn(ext, VGA_DAC_WRITE_INDEX) != writeIndex) {
      return (UCHAR)(state + flag);
    }
  }
  return state;
}

static void save_state(MiniportDeviceExtension *ext, VIDEO_HARDWARE_STATE_HEADER *header) {
  PUCHAR base = (PUCHAR)header;
  memset(header, 0, HEADER_SIZE);
  header->Length = HEADER_SIZE;
  header->BasicSequencerOffset = kSequencerAt;
  header->BasicCrtContOffset = kCrtcAt;
  header->BasicGraphContOffset = kGraphicsAt;
  header->BasicAttribContOffset = kAttributeAt;
  header->BasicDacOffset = kDacAt;
  header->BasicLatchesOffset = kLatchesAt;
  header->ExtendedSequencerOffset = kExtSequencerAt;
  header->ExtendedCrtContOffset = kExtCrtcAt;
  header->ExtendedGraphContOffset = kExtGraphicsAt;
  header->ExtendedAttribContOffset = kExtAttributeAt;
  header->ExtendedDacOffset = kExtDacAt;
  header->PlaneLength = PLANE_BYTES;
  header->Plane1Offset = kPlaneAt[0];
  header->Plane2Offset = kPlaneAt[1];
  header->Plane3Offset = kPlaneAt[2];
  header->Plane4Offset = kPlaneAt[3];

  UCHAR misc = VgaIn(ext, VGA_MISC_READ);
  port_value(header, VGA_MISC_WRITE) = misc;
  VgaOut(ext, VGA_ENABLE, 1);
  USHORT crtc = VgaCrtcPort(misc), status = VgaStatusPort(misc);

  port_value(header, VGA_DAC_MASK) = VgaIn(ext, VGA_DAC_MASK);
  UCHAR writeIndex = VgaIn(ext, VGA_DAC_WRITE_INDEX);
  port_value(header, VGA_DAC_WRITE_INDEX) = writeIndex;
  port_value(header, VGA_DAC_READ_INDEX) = dac_position(ext, VgaIn(ext, VGA_DAC_READ_INDEX), writeIndex);

  read_dac(ext, 0, base + kDacAt, 1);
  black_entry_0(ext);

  UCHAR attributeIndex = VgaIn(ext, VGA_ATTRIBUTE);
  port_value(header, VGA_ATTRIBUTE) = attributeIndex;
  port_value(header, VGA_SEQUENCER) = VgaIn(ext, VGA_SEQUENCER);
  UCHAR attributeData = VgaIn(ext, VGA_ATTRIBUTE_READ);
  VgaOutWord(ext, VGA_SEQUENCER, 0x0100);
  VgaOut(ext, VGA_ATTRIBUTE, (UCHAR)(attributeIndex ^ 0x10));
  if (VgaIn(ext, VGA_ATTRIBUTE) == attributeIndex) {
    // The write went to the data register: the flip-flop was waiting for data.
    header->AttribIndexDataState = 1;
    VgaOut(ext, VGA_ATTRIBUTE, attributeIndex);
    VgaOut(ext, VGA_ATTRIBUTE, attributeData);
  }
  VgaOutWord(ext, VGA_SEQUENCER, 0x0300);

  read_dac(ext, 1, base + kDacAt + 3, 255);

  port_value(header, status) = VgaIn(ext, VGA_FEATURE_READ);
  port_value(header, crtc) = VgaIn(ext, crtc);
  port_value(header, VGA_GRAPHICS) = VgaIn(ext, VGA_GRAPHICS);

  for (UCHAR i = 0; i <= 4; i++) {
    base[kSequencerAt + i] = VgaReadIndexed(ext, VGA_SEQUENCER, i);
  }
  // Register 6 is the extension lock: it reads 1 when unlocked, and only the key unlocks it
  // again, so the key is what keeps an unlocked chip unlocked (and its extended CRTC registers
  // writable) through the restore.
  base[kExtSequencerAt] = VgaReadIndexed(ext, VGA_SEQUENCER, 6) ? EXT_UNLOCK_KEY : 0;
  base[kExtSequencerAt + 1] = VgaReadIndexed(ext, VGA_SEQUENCER, 7);

  UCHAR crtc3 = VgaReadIndexed(ext, crtc, 3);
  VgaWriteIndexed(ext, crtc, 3, (UCHAR)(crtc3 | 0x80));
  for (UCHAR i = 0; i <= 0x18; i++) {
    base[kCrtcAt + i] = VgaReadIndexed(ext, crtc, i);
  }
  for (int i = 0; i < 8; i++) {
    base[kExtCrtcAt + i] = VgaReadIndexed(ext, crtc, kExtCrtc[i]);
  }
  base[kCrtcAt + 3] = crtc3;

  for (UCHAR i = 0; i <= 8; i++) {
    base[kGraphicsAt + i] = VgaReadIndexed(ext, VGA_GRAPHICS, i);
  }
  for (UCHAR i = 0; i <= 0x14; i++) {
    base[kAttributeAt + i] = read_attribute(ext, status, i);
  }
  base[kExtAttributeAt] = read_attribute(ext, status, 0x16);

  // Plain plane access: one plane per read, writes from the latches.
  VgaOutWord(ext, VGA_SEQUENCER, 0x0100);
  VgaOut(ext, VGA_MISC_WRITE, (UCHAR)(misc | 2));
  update_indexed(ext, VGA_GRAPHICS, 6, 0xF5, 0x04);
  update_indexed(ext, VGA_SEQUENCER, 4, 0xF7, 0x04);
  VgaOutWord(ext, VGA_SEQUENCER, 0x0300);
  VgaOutWord(ext, VGA_SEQUENCER, 0x0F02);
  update_indexed(ext, VGA_GRAPHICS, 5, 0xE5, 0x01);

  // The latches reach memory only by a write in latch mode; the last byte of every plane gives
  // them up to reads of one plane at a time.
  PUCHAR window = (PUCHAR)ext->vgaMemory;
  VideoPortWriteRegisterUchar(window + 0xFFFF, 0);
  for (UCHAR i = 0; i < 4; i++) {
    VgaWriteIndexed(ext, VGA_GRAPHICS, 4, i);
    base[kLatchesAt + i] = VideoPortReadRegisterUchar(window + 0xFFFF);
  }

  header->VGAStateFlags = VIDEO_STATE_NON_STANDARD_VGA;
  ULONG validatorWord;
  memcpy(&validatorWord, ext->validatorState, 4);
  if (validatorWord != 0) {
    header->VGAStateFlags |= VIDEO_STATE_UNEMULATED_VGA_STATE;
    header->ExtendedValidatorStateOffset = kValidatorAt;
    memcpy(base + kValidatorAt, ext->validatorState, VALIDATOR_BYTES);
  }
  header->VGAStateFlags |= VIDEO_STATE_PACKED_CHAIN4_MODE;

  for (UCHAR i = 0; i < 4; i++) {
    VgaWriteIndexed(ext, VGA_GRAPHICS, 4, i);
    VideoPortReadRegisterBufferUchar(window, base + kPlaneAt[i], PLANE_BYTES);
  }
}

// The request's record, naming a buffer that holds the whole layout: the save writes all of it,
// and a smaller or missing buffer gets nothing.
static VP_STATUS take_request(PVOID buffer, ULONG length, VIDEO_HARDWARE_STATE *request) {
  if (length < sizeof(*request)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  memcpy(request, buffer, sizeof(*request));
  return request->StateHeader && request->StateLength >= STATE_SIZE ? NO_ERROR : ERROR_INSUFFICIENT_BUFFER;
}

VP_STATUS MiniportSaveHardwareState(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  VIDEO_HARDWARE_STATE request;
  // The record comes in with the request and the answer goes back in the same system buffer; a
  // short input leaves that buffer's words as nobody wrote them, so both lengths must hold it.
  if (packet->OutputBufferLength < sizeof(request)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  VP_STATUS status = take_request(packet->InputBuffer, packet->InputBufferLength, &request);
  if (status != NO_ERROR) {
    return status;
  }
  save_state(ext, request.StateHeader);
  request.StateLength = STATE_SIZE;
  memcpy(packet->OutputBuffer, &request, sizeof(request));
  packet->StatusBlock->Information = sizeof(request);
  return NO_ERROR;
}

// Every area inside the buffer, in 64-bit arithmetic so that no offset or size wraps into range.
static bool fits(uint64_t offset, uint64_t bytes, ULONG length) { return offset + bytes <= length; }

static bool dib_fits(const VIDEO_HARDWARE_STATE_HEADER &h, ULONG length) {
  if (h.DIBOffset > length) {
    return false;
  }
  uint64_t row = (uint64_t)(h.DIBBitsPerPixel / 8) * h.DIBXResolution, room = length - h.DIBOffset;
  return row == 0 || h.DIBYResolution == 0 || row <= room / h.DIBYResolution;
}

static bool areas_fit(const VIDEO_HARDWARE_STATE_HEADER &h, ULONG length) {
  const struct {
    ULONG offset, bytes;
  } areas[] = {
      {h.BasicSequencerOffset, 5},        {h.BasicCrtContOffset, 25},    {h.BasicGraphContOffset, 9},
      {h.BasicAttribContOffset, 21},      {h.BasicDacOffset, 768},       {h.BasicLatchesOffset, 4},
      {h.ExtendedSequencerOffset, 2},     {h.ExtendedCrtContOffset, 8},  {h.ExtendedGraphContOffset, 0},
      {h.ExtendedAttribContOffset, 1},    {h.ExtendedDacOffset, 0},      {h.ExtendedMiscDataOffset, MISC_DATA_BYTES},
      {h.Plane1Offset, h.PlaneLength},    {h.Plane2Offset, h.PlaneLength}, {h.Plane3Offset, h.PlaneLength},
      {h.Plane4Offset, h.PlaneLength},    {h.DIBXlatOffset, h.DIBXlatLength},
  };
  for (const auto &area : areas) {
    if (!fits(area.offset, area.bytes, length)) {
      return false;
    }
  }
  if ((h.VGAStateFlags & VIDEO_STATE_UNEMULATED_VGA_STATE) && !fits(h.ExtendedValidatorStateOffset, VALIDATOR_BYTES, length)) {
    return false;
  }
  return dib_fits(h, length);
}

static bool trapped_table_known(const MiniportDeviceExtension *ext) {
  return (ext->trappedPorts == g_fullScreenPorts && ext->trappedPortCount == 2) ||
         (ext->trappedPorts == g_vdmPorts && ext->trappedPortCount == 4);
}

static VP_STATUS restore_state(MiniportDeviceExtension *ext, const VIDEO_HARDWARE_STATE_HEADER &h, const UCHAR *base) {
  (void)VgaIn(ext, VGA_MISC_READ);
  black_entry_0(ext);

  // Plain plane writes: one plane at a time by the map mask, data unchanged by the ALU.
  VgaOutWord(ext, VGA_SEQUENCER, 0x0100);
  update_indexed(ext, VGA_GRAPHICS, 6, 0xF5, 0x04);
  update_indexed(ext, VGA_SEQUENCER, 4, 0xF7, 0x04);
  VgaOutWord(ext, VGA_SEQUENCER, 0x0300);
  update_indexed(ext, VGA_GRAPHICS, 5, 0xE4, 0x00);
  VgaOutWord(ext, VGA_GRAPHICS, 0xFF08);
  VgaOutWord(ext, VGA_GRAPHICS, 0x0003);
  VgaOutWord(ext, VGA_GRAPHICS, 0x0001);
  VgaOut(ext, VGA_SEQUENCER, 2);

  PUCHAR window = (PUCHAR)ext->vgaMemory;
  for (UCHAR i = 0; i < 4; i++) {
    VgaOut(ext, VGA_SEQUENCER + 1, (UCHAR)(1 << i));
    VideoPortWriteRegisterUchar(window, base[h.BasicLatchesOffset + i]);
  }
  (void)VideoPortReadRegisterUchar(window);

  const ULONG planes[4] = {h.Plane1Offset, h.Plane2Offset, h.Plane3Offset, h.Plane4Offset};
  for (UCHAR i = 0; i < 4; i++) {
    VgaOut(ext, VGA_SEQUENCER + 1, (UCHAR)(1 << i));
    VideoPortWriteRegisterBufferUchar(window, (PUCHAR)base + planes[i], h.PlaneLength);
  }

  if (h.VGAStateFlags & VIDEO_STATE_UNEMULATED_VGA_STATE) {
    if (h.ExtendedValidatorStateOffset == 0) {
      return ERROR_INVALID_PARAMETER;
    }
    memcpy(ext->validatorState, base + h.ExtendedValidatorStateOffset, VALIDATOR_BYTES);
    if (!trapped_table_known(ext)) {
      return ERROR_INVALID_PARAMETER;
    }
    VideoPortSetTrappedEmulatorPorts(ext, ext->trappedPortCount, (PVIDEO_ACCESS_RANGE)ext->trappedPorts);
  }

  UCHAR misc = saved_port(h, VGA_MISC_WRITE);
  USHORT crtc = VgaCrtcPort(misc), status = VgaStatusPort(misc);
  VgaOutWord(ext, VGA_SEQUENCER, 0x0100);
  VgaOut(ext, VGA_MISC_WRITE, (UCHAR)(misc & ~0x08));
  for (UCHAR i = 1; i <= 4; i++) {
    VgaWriteIndexed(ext, VGA_SEQUENCER, i, base[h.BasicSequencerOffset + i]);
  }
  if (h.ExtendedSequencerOffset) {
    VgaWriteIndexed(ext, VGA_SEQUENCER, 6, base[h.ExtendedSequencerOffset]);
    VgaWriteIndexed(ext, VGA_SEQUENCER, 7, base[h.ExtendedSequencerOffset + 1]);
  }
  VgaWriteIndexed(ext, VGA_GRAPHICS, 6, base[h.BasicGraphContOffset + 6]);
  VgaOutWord(ext, VGA_SEQUENCER, 0x0300);

  VgaWriteIndexed(ext, crtc, 0x11, (UCHAR)(base[h.BasicCrtContOffset + 0x11] & 0x7F));
  if (h.ExtendedCrtContOffset) {
    for (int i = 0; i < 8; i++) {
      VgaWriteIndexed(ext, crtc, kExtCrtc[i], base[h.ExtendedCrtContOffset + i]);
    }
  }
  for (UCHAR i = 0; i <= 0x18; i++) {
    VgaWriteIndexed(ext, crtc, i, base[h.BasicCrtContOffset + i]);
  }
  for (UCHAR i = 0; i <= 8; i++) {
    VgaWriteIndexed(ext, VGA_GRAPHICS, i, base[h.BasicGraphContOffset + i]);
  }

  (void)VgaIn(ext, status);
  for (UCHAR i = 0; i <= 0x14; i++) {
    VgaOut(ext, VGA_ATTRIBUTE, i);
    VgaOut(ext, VGA_ATTRIBUTE, base[h.BasicAttribContOffset + i]);
  }
  if (h.ExtendedAttribContOffset) {
    VgaOut(ext, VGA_ATTRIBUTE, 0x16);
    VgaOut(ext, VGA_ATTRIBUTE, base[h.ExtendedAttribContOffset]);
  }

  write_dac(ext, 1, base + h.BasicDacOffset + 3, 255);

  VgaOut(ext, status, saved_port(h, status));
  VgaOut(ext, VGA_SEQUENCER, saved_port(h, VGA_SEQUENCER));
  VgaOut(ext, crtc, saved_port(h, crtc));
  VgaOut(ext, VGA_GRAPHICS, saved_port(h, VGA_GRAPHICS));

  (void)VgaIn(ext, status);
  VgaOut(ext, VGA_ATTRIBUTE, saved_port(h, VGA_ATTRIBUTE));
  if (h.AttribIndexDataState == 0) {
    (void)VgaIn(ext, status);
  }

  VgaOut(ext, VGA_DAC_MASK, saved_port(h, VGA_DAC_MASK));
  write_dac(ext, 0, base + h.BasicDacOffset, 1);

  UCHAR dacState = saved_port(h, VGA_DAC_READ_INDEX), writeIndex = saved_port(h, VGA_DAC_WRITE_INDEX);
  ULONG moved = dacState >> 4;
  if ((dacState & 0x0F) == 3) {
    VgaOut(ext, VGA_DAC_READ_INDEX, (UCHAR)(writeIndex - 1));   // 0 wraps to 0xFF
    for (ULONG i = 0; i < moved; i++) {
      (void)VgaIn(ext, VGA_DAC_DATA);
    }
  } else {
    VgaOut(ext, VGA_DAC_WRITE_INDEX, writeIndex);
    for (ULONG i = 0; i < moved; i++) {
      VgaOut(ext, VGA_DAC_DATA, base[h.BasicDacOffset + writeIndex * 3u + i % 3]);
    }
  }
  return NO_ERROR;
}

VP_STATUS MiniportRestoreHardwareState(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  VIDEO_HARDWARE_STATE request;
  VP_STATUS status = take_request(packet->InputBuffer, packet->InputBufferLength, &request);
  if (status != NO_ERROR) {
    return status;
  }
  // The header is read once: the checks and the restore see the same offsets.
  VIDEO_HARDWARE_STATE_HEADER header;
  memcpy(&header, request.StateHeader, sizeof(header));
  if (!areas_fit(header, request.StateLength)) {
    return ERROR_INVALID_PARAMETER;
  }
  // The planes are written through the 64 KB window.
  if (header.PlaneLength > PLANE_BYTES) {
    return ERROR_INVALID_PARAMETER;
  }
  return restore_state(ext, header, (const UCHAR *)request.StateHeader);
}
