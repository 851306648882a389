// The VGA core's ports as the palette, text, state and I2C code reach them, through the port base
// of the adapter (which also reaches the interval timer's ports).
#pragma once

#include "miniport.h"

#define VGA_ATTRIBUTE 0x3C0
#define VGA_ATTRIBUTE_READ 0x3C1
#define VGA_MISC_WRITE 0x3C2
#define VGA_ENABLE 0x3C3
#define VGA_SEQUENCER 0x3C4
#define VGA_DAC_MASK 0x3C6
#define VGA_DAC_READ_INDEX 0x3C7
#define VGA_DAC_WRITE_INDEX 0x3C8
#define VGA_DAC_DATA 0x3C9
#define VGA_FEATURE_READ 0x3CA
#define VGA_MISC_READ 0x3CC
#define VGA_GRAPHICS 0x3CE
#define VGA_CRTC_COLOUR 0x3D4
#define VGA_CRTC_MONO 0x3B4
#define VGA_STATUS_COLOUR 0x3DA
#define VGA_STATUS_MONO 0x3BA

UCHAR VgaIn(MiniportDeviceExtension *ext, USHORT port);
void VgaOut(MiniportDeviceExtension *ext, USHORT port, UCHAR value);
// Index in the low byte, data in the high byte, in one access.
void VgaOutWord(MiniportDeviceExtension *ext, USHORT port, USHORT value);
// An index/data pair: the index at `port`, the data at `port` + 1.
UCHAR VgaReadIndexed(MiniportDeviceExtension *ext, USHORT port, UCHAR index);
void VgaWriteIndexed(MiniportDeviceExtension *ext, USHORT port, UCHAR index, UCHAR value);
// The CRTC and input status ports follow bit 0 of the miscellaneous output.
USHORT VgaCrtcPort(UCHAR misc);
USHORT VgaStatusPort(UCHAR misc);

// The trapped-port tables a DOS box may have in force: the four-entry one that enabling the
// emulation installs, and the two-entry one.
extern VIDEO_ACCESS_RANGE g_vdmPorts[4];
extern VIDEO_ACCESS_RANGE g_fullScreenPorts[2];
