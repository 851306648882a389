// Palette DAC, attribute palette, text font and text cursor, and the switch into DOS-box
// emulation: the VGA-compatible requests, over the standard VGA ports.
#include <string.h>

#include "vga.h"

#define CRTC_WINDOW_ROW 29
#define FONT_HEADER 11      // the font request's fixed part as its length check counts it
#define FONT_GLYPHS 256
#define FONT_STRIDE 32

// Trapped-port tables: while a DOS box runs, the one in force says which VGA ports are emulated.
VIDEO_ACCESS_RANGE g_vdmPorts[4] = {
    {{{0x3B0, 0}}, 12, 1, 1, 0},
    {{{0x3C0, 0}}, 32, 1, 1, 0},
    {{{0x772, 0}}, 1, 1, 0, 0},
    {{{0x774, 0}}, 2, 1, 0, 0},
};
VIDEO_ACCESS_RANGE g_fullScreenPorts[2] = {
    {{{0x3B0, 0}}, 12, 1, 0, 0},
    {{{0x3C0, 0}}, 32, 1, 0, 0},
};

// The text services answer only once a mode is in force, and need their record whole.
static VP_STATUS text_ready(const MiniportDeviceExtension *ext, ULONG length, ULONG needed) {
  if (!ext->currentMode) {
    return ERROR_INVALID_FUNCTION;
  }
  return length < needed ? ERROR_INSUFFICIENT_BUFFER : NO_ERROR;
}

// Loads DAC entries during vertical retrace, so that the change does not tear the picture.
VP_STATUS MiniportSetColorRegisters(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  const VIDEO_CLUT *clut = (const VIDEO_CLUT *)packet->InputBuffer;
  if (packet->InputBufferLength < 4) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  ULONG count = clut->NumEntries, first = clut->FirstEntry;
  if (packet->InputBufferLength < 4 + 4 * count) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (count == 0 || first >= 256 || first + count > 256) {
    return ERROR_INVALID_PARAMETER;
  }
  while (!(ReadWindowUchar(ext, CRTC_WINDOW_ROW, VGA_STATUS_COLOUR) & 0x08)) {
  }
  VgaOut(ext, VGA_DAC_WRITE_INDEX, (UCHAR)first);
  for (ULONG i = 0; i < count; i++) {
    const VIDEO_CLUTDATA &rgb = clut->LookupTable[i].RgbArray;
    VgaOut(ext, VGA_DAC_DATA, rgb.Red);
    VgaOut(ext, VGA_DAC_DATA, rgb.Green);
    VgaOut(ext, VGA_DAC_DATA, rgb.Blue);
  }
  return NO_ERROR;
}

VP_STATUS MiniportSetPaletteRegisters(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  const VIDEO_PALETTE_DATA *palette = (const VIDEO_PALETTE_DATA *)packet->InputBuffer;
  if (packet->InputBufferLength < sizeof(VIDEO_PALETTE_DATA)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  ULONG count = palette->NumEntries, first = palette->FirstEntry;
  if (packet->InputBufferLength < 4 + 2 * count) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (first >= 256 || count == 0 || first + count > 16) {
    return ERROR_INVALID_PARAMETER;
  }
  (void)VgaIn(ext, VGA_STATUS_COLOUR);
  for (ULONG i = 0; i < count; i++) {
    VgaOut(ext, VGA_ATTRIBUTE, (UCHAR)(first + i));
    VgaOut(ext, VGA_ATTRIBUTE, (UCHAR)palette->Colors[i]);
  }
  VgaOut(ext, VGA_ATTRIBUTE, 0x20);
  return NO_ERROR;
}

// The glyphs go to plane 2, one every 32 bytes, with the sequencer and graphics controller set for
// plain plane access meanwhile and put back afterwards.
static void write_glyphs(MiniportDeviceExtension *ext, const UCHAR *font, ULONG height) {
  UCHAR mapMask = VgaReadIndexed(ext, VGA_SEQUENCER, 2), memoryMode = VgaReadIndexed(ext, VGA_SEQUENCER, 4);
  UCHAR readMap = VgaReadIndexed(ext, VGA_GRAPHICS, 4), mode = VgaReadIndexed(ext, VGA_GRAPHICS, 5);
  UCHAR misc = VgaReadIndexed(ext, VGA_GRAPHICS, 6);
  VgaWriteIndexed(ext, VGA_SEQUENCER, 2, 0x04);
  VgaWriteIndexed(ext, VGA_SEQUENCER, 4, 0x07);
  VgaWriteIndexed(ext, VGA_GRAPHICS, 4, 0x02);
  VgaWriteIndexed(ext, VGA_GRAPHICS, 5, 0x00);
  VgaWriteIndexed(ext, VGA_GRAPHICS, 6, 0x04);
  PUCHAR window = (PUCHAR)ext->vgaMemory;
  for (ULONG glyph = 0; glyph < FONT_GLYPHS; glyph++) {
    VideoPortWriteRegisterBufferUchar(window + glyph * FONT_STRIDE, (PUCHAR)font + glyph * height, height);
  }
  VgaWriteIndexed(ext, VGA_SEQUENCER, 2, mapMask);
  VgaWriteIndexed(ext, VGA_SEQUENCER, 4, memoryMode);
  VgaWriteIndexed(ext, VGA_GRAPHICS, 4, readMap);
  VgaWriteIndexed(ext, VGA_GRAPHICS, 5, mode);
  VgaWriteIndexed(ext, VGA_GRAPHICS, 6, misc);
}

VP_STATUS MiniportLoadAndSetFont(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  if (!ext->currentMode) {
    return ERROR_INVALID_FUNCTION;
  }
  const VIDEO_LOAD_FONT_INFORMATION *info = (const VIDEO_LOAD_FONT_INFORMATION *)packet->InputBuffer;
  // Compared without adding to the caller's size, which could wrap past a short input.
  if (packet->InputBufferLength <= FONT_HEADER || info->FontSize > packet->InputBufferLength - FONT_HEADER) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  ULONG width = info->WidthInPixels, height = info->HeightInPixels;
  if ((width != 8 && width != 9) || height == 0 || height > 32) {
    return ERROR_INVALID_PARAMETER;
  }
  if (info->FontSize < FONT_GLYPHS * height) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  ext->fontWidth = (USHORT)width;
  ext->fontHeight = (USHORT)height;
  write_glyphs(ext, info->Font, height);
  USHORT crtc = VGA_CRTC_COLOUR;   // text modes on this board use the colour ports
  VgaWriteIndexed(ext, crtc, 0x09, (UCHAR)(height - 1));
  VgaWriteIndexed(ext, crtc, 0x0B, 0x00);
  VgaWriteIndexed(ext, crtc, 0x0A, 0xFF);
  return NO_ERROR;
}

VP_STATUS MiniportQueryCursorPosition(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  VP_STATUS status = text_ready(ext, packet->OutputBufferLength, sizeof(VIDEO_CURSOR_POSITION));
  if (status != NO_ERROR) {
    return status;
  }
  VIDEO_CURSOR_POSITION position = {(SHORT)ext->cursorColumn, (SHORT)ext->cursorRow};
  memcpy(packet->OutputBuffer, &position, sizeof(position));
  packet->StatusBlock->Information = sizeof(position);
  return NO_ERROR;
}

VP_STATUS MiniportSetCursorPosition(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  VP_STATUS status = text_ready(ext, packet->InputBufferLength, sizeof(VIDEO_CURSOR_POSITION));
  if (status != NO_ERROR) {
    return status;
  }
  VIDEO_CURSOR_POSITION position;
  memcpy(&position, packet->InputBuffer, sizeof(position));
  ext->cursorColumn = (USHORT)position.Column;
  ext->cursorRow = (USHORT)position.Row;
  USHORT crtc = VGA_CRTC_COLOUR;   // text modes on this board use the colour ports
  VgaOut(ext, crtc, 0x0F);
  VgaOut(ext, crtc, 0x0E);
  return NO_ERROR;
}

VP_STATUS MiniportQueryCursorAttributes(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  VP_STATUS status = text_ready(ext, packet->OutputBufferLength, sizeof(VIDEO_CURSOR_ATTRIBUTES));
  if (status != NO_ERROR) {
    return status;
  }
  VIDEO_CURSOR_ATTRIBUTES attributes;
  memcpy(&attributes, packet->OutputBuffer, sizeof(attributes));   // the other fields stay as they came
  attributes.Height = ext->cursorTop;
  attributes.Width = ext->cursorBottom;
  attributes.Enable = ext->cursorEnabled;
  memcpy(packet->OutputBuffer, &attributes, sizeof(attributes));
  packet->StatusBlock->Information = sizeof(attributes);
  return NO_ERROR;
}

VP_STATUS MiniportSetCursorAttributes(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  VP_STATUS status = text_ready(ext, packet->InputBufferLength, sizeof(VIDEO_CURSOR_ATTRIBUTES));
  if (status != NO_ERROR) {
    return status;
  }
  VIDEO_CURSOR_ATTRIBUTES attributes;
  memcpy(&attributes, packet->InputBuffer, sizeof(attributes));
  if (attributes.Height >= ext->fontHeight || attributes.Width >= 32) {
    return ERROR_INVALID_PARAMETER;
  }
  ext->cursorTop = (UCHAR)attributes.Height;
  ext->cursorBottom = (UCHAR)attributes.Width;
  ext->cursorEnabled = attributes.Enable;
  USHORT crtc = VGA_CRTC_COLOUR;   // text modes on this board use the colour ports
  UCHAR start = VgaReadIndexed(ext, crtc, 0x0A), end = VgaReadIndexed(ext, crtc, 0x0B);
  start = (UCHAR)((attributes.Height & 0x1F) | (start & 0xC0) | (attributes.Enable ? 0 : 0x20));
  ULONG bottom = attributes.Width < ext->fontHeight - 1u ? attributes.Width : ext->fontHeight - 1u;
  end = (UCHAR)((bottom & 0x1F) | (end & 0xE0));
  VgaWriteIndexed(ext, crtc, 0x0A, start);
  VgaWriteIndexed(ext, crtc, 0x0B, end);
  return NO_ERROR;
}

VP_STATUS MiniportEnableVdm(MiniportDeviceExtension *ext) {
  memset(ext->validatorState, 0, 4);
  ext->trappedPorts = g_vdmPorts;
  ext->trappedPortCount = 4;
  VideoPortSetTrappedEmulatorPorts(ext, 4, g_vdmPorts);
  return NO_ERROR;
}
