// The standard video device controls and the mode record they exchange (published layouts).
#pragma once

#include "videoport/video.h"

// Defines the control codes and record layouts that a display driver and a video miniport exchange
// through device controls. A caller passes one of the codes with its record to VpSendRequest, and
// video_dispatch hands both to HwStartIO in the shared system buffer. Both sides must agree on
// every offset, so the static assertions pin the sizes. The low two bits of each code are zero,
// which means METHOD_BUFFERED, the only method the dispatch accepts. Records that hold pointers or
// handles change size with the pointer width, so theirs are checked for 32-bit x86 only.
#define IOCTL_VIDEO_ENABLE_VDM 0x230000u
#define IOCTL_VIDEO_SAVE_HARDWARE_STATE 0x230200u
#define IOCTL_VIDEO_RESTORE_HARDWARE_STATE 0x230204u
#define IOCTL_VIDEO_QUERY_AVAIL_MODES 0x230400u
#define IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES 0x230404u
#define IOCTL_VIDEO_QUERY_CURRENT_MODE 0x230408u
// The Windows control code layout puts the device type in the high 16 bits and the function number
// from bit 2 up. Here 0x23040C gives type 0x23, the type VideoPortInitialize passes to
// IoCreateDevice, and function 0x103.
#define IOCTL_VIDEO_SET_CURRENT_MODE 0x23040Cu
#define IOCTL_VIDEO_RESET_DEVICE 0x230410u
#define IOCTL_VIDEO_LOAD_AND_SET_FONT 0x230414u
#define IOCTL_VIDEO_SET_PALETTE_REGISTERS 0x230418u
#define IOCTL_VIDEO_SET_COLOR_REGISTERS 0x23041Cu
#define IOCTL_VIDEO_SET_CURSOR_ATTR 0x230428u
#define IOCTL_VIDEO_QUERY_CURSOR_ATTR 0x23042Cu
#define IOCTL_VIDEO_SET_CURSOR_POSITION 0x230430u
#define IOCTL_VIDEO_QUERY_CURSOR_POSITION 0x230434u
#define IOCTL_VIDEO_QUERY_POINTER_CAPABILITIES 0x230454u
#define IOCTL_VIDEO_MAP_VIDEO_MEMORY 0x230458u
#define IOCTL_VIDEO_UNMAP_VIDEO_MEMORY 0x23045Cu
#define IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES 0x230460u
#define IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES 0x230464u
#define IOCTL_VIDEO_SHARE_VIDEO_MEMORY 0x230474u
#define IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY 0x230478u

// These are single bits, combined in AttributeFlags: a palette-driven colour graphics mode has
// 0x01 + 0x02 + 0x04 = 0x07.
#define VIDEO_MODE_COLOR 0x01
#define VIDEO_MODE_GRAPHICS 0x02
#define VIDEO_MODE_PALETTE_DRIVEN 0x04
#define VIDEO_MODE_MANAGED_PALETTE 0x08

// Twenty ULONGs and no pointers make 80 bytes on 32-bit and 64-bit builds alike, so this size is
// checked without a condition.
typedef struct _VIDEO_MODE_INFORMATION {
  ULONG Length;
  ULONG ModeIndex;
  ULONG VisScreenWidth;
  ULONG VisScreenHeight;
  ULONG ScreenStride;
  ULONG NumberOfPlanes;
  ULONG BitsPerPlane;
  ULONG Frequency;
  ULONG XMillimeter;
  ULONG YMillimeter;
  ULONG NumberRedBits;
  ULONG NumberGreenBits;
  ULONG NumberBlueBits;
  ULONG RedMask;
  ULONG GreenMask;
  ULONG BlueMask;
  ULONG AttributeFlags;
  ULONG VideoMemoryBitmapWidth;
  ULONG VideoMemoryBitmapHeight;
  ULONG DriverSpecificAttributeFlags;
} VIDEO_MODE_INFORMATION, *PVIDEO_MODE_INFORMATION;

static_assert(sizeof(VIDEO_MODE_INFORMATION) == 80, "published layout");

typedef struct _VIDEO_NUM_MODES {
  ULONG NumModes;
  // Gives the size of one mode record as the miniport knows it, so a caller can size the buffer
  // for the mode list as NumModes times this value.
  ULONG ModeInformationLength;
} VIDEO_NUM_MODES, *PVIDEO_NUM_MODES;

// Frame-buffer and register-window mappings for a caller.
typedef struct _VIDEO_MEMORY {
  PVOID RequestedVirtualAddress;
} VIDEO_MEMORY, *PVIDEO_MEMORY;

// With 4-byte pointers this takes 16 bytes; 8-byte pointers bring alignment padding after each
// length.
typedef struct _VIDEO_MEMORY_INFORMATION {
  PVOID VideoRamBase;
  ULONG VideoRamLength;
  PVOID FrameBufferBase;
  ULONG FrameBufferLength;
} VIDEO_MEMORY_INFORMATION, *PVIDEO_MEMORY_INFORMATION;

typedef struct _VIDEO_PUBLIC_ACCESS_RANGES {
  ULONG InIoSpace;
  ULONG MappedInIoSpace;
  PVOID VirtualAddress;
} VIDEO_PUBLIC_ACCESS_RANGES, *PVIDEO_PUBLIC_ACCESS_RANGES;

typedef struct _VIDEO_SHARE_MEMORY {
  HANDLE ProcessHandle;
  ULONG ViewOffset;
  ULONG ViewSize;
  PVOID RequestedVirtualAddress;
} VIDEO_SHARE_MEMORY, *PVIDEO_SHARE_MEMORY;

typedef struct _VIDEO_SHARE_MEMORY_INFORMATION {
  ULONG SharedViewOffset;
  ULONG SharedViewSize;
  PVOID VirtualAddress;
} VIDEO_SHARE_MEMORY_INFORMATION, *PVIDEO_SHARE_MEMORY_INFORMATION;

#if defined(KORA_I386)
// Adding or reordering a field in these records breaks the exchange with separately built drivers,
// and the size check catches only the changes that alter the total.
static_assert(sizeof(VIDEO_MEMORY) == 4 && sizeof(VIDEO_MEMORY_INFORMATION) == 16, "published layout");
static_assert(sizeof(VIDEO_PUBLIC_ACCESS_RANGES) == 12, "published layout");
static_assert(sizeof(VIDEO_SHARE_MEMORY) == 16 && sizeof(VIDEO_SHARE_MEMORY_INFORMATION) == 12, "published layout");
#endif

// Palette, text and VGA state requests (published layouts).
typedef struct _VIDEO_CLUTDATA {
  UCHAR Red, Green, Blue, Unused;
} VIDEO_CLUTDATA, *PVIDEO_CLUTDATA;

// The one-element table stands for NumEntries entries that follow the 4-byte header. A full table
// of 256 entries therefore needs 4 + 256 * 4 = 1028 bytes, not sizeof(VIDEO_CLUT).
typedef struct {
  USHORT NumEntries;
  USHORT FirstEntry;
  union {
    VIDEO_CLUTDATA RgbArray;
    ULONG RgbLong;
  } LookupTable[1];
} VIDEO_CLUT, *PVIDEO_CLUT;

typedef struct _VIDEO_PALETTE_DATA {
  USHORT NumEntries;
  USHORT FirstEntry;
  // Also a variable tail: 16 colours take 4 + 16 * 2 = 36 bytes.
  USHORT Colors[1];
} VIDEO_PALETTE_DATA, *PVIDEO_PALETTE_DATA;

typedef struct _VIDEO_LOAD_FONT_INFORMATION {
  USHORT WidthInPixels;
  USHORT HeightInPixels;
  ULONG FontSize;
  // The font bytes begin at offset 8, yet sizeof is 12 because the ULONG pads the structure's end.
  // Compute a buffer size from the offset of Font, not from sizeof.
  UCHAR Font[1];
} VIDEO_LOAD_FONT_INFORMATION, *PVIDEO_LOAD_FONT_INFORMATION;

typedef struct _VIDEO_CURSOR_POSITION {
  SHORT Column;
  SHORT Row;
} VIDEO_CURSOR_POSITION, *PVIDEO_CURSOR_POSITION;

// Four 16-bit fields and two bytes make 10 bytes with no padding, since nothing here needs more
// than 2-byte alignment.
typedef struct _VIDEO_CURSOR_ATTRIBUTES {
  USHORT Width;
  USHORT Height;
  SHORT Column;
  SHORT Row;
  UCHAR Rate;
  UCHAR Enable;
} VIDEO_CURSOR_ATTRIBUTES, *PVIDEO_CURSOR_ATTRIBUTES;

#define VIDEO_STATE_NON_STANDARD_VGA 0x0001
#define VIDEO_STATE_UNEMULATED_VGA_STATE 0x0002
#define VIDEO_STATE_PACKED_CHAIN4_MODE 0x0004

// The saved parts are named by 32-bit offsets, not pointers, so the header has one size
// everywhere: 4 + 48 + 26 * 4 = 156 bytes.
typedef struct _VIDEO_HARDWARE_STATE_HEADER {
  ULONG Length;
  UCHAR PortValue[0x30];
  ULONG AttribIndexDataState;
  ULONG BasicSequencerOffset;
  ULONG BasicCrtContOffset;
  ULONG BasicGraphContOffset;
  ULONG BasicAttribContOffset;
  ULONG BasicDacOffset;
  ULONG BasicLatchesOffset;
  ULONG ExtendedSequencerOffset;
  ULONG ExtendedCrtContOffset;
  ULONG ExtendedGraphContOffset;
  ULONG ExtendedAttribContOffset;
  ULONG ExtendedDacOffset;
  ULONG ExtendedValidatorStateOffset;
  ULONG ExtendedMiscDataOffset;
  ULONG PlaneLength;
  ULONG Plane1Offset;
  ULONG Plane2Offset;
  ULONG Plane3Offset;
  ULONG Plane4Offset;
  ULONG VGAStateFlags;
  ULONG DIBOffset;
  ULONG DIBBitsPerPixel;
  ULONG DIBXResolution;
  ULONG DIBYResolution;
  ULONG DIBXlatOffset;
  ULONG DIBXlatLength;
} VIDEO_HARDWARE_STATE_HEADER, *PVIDEO_HARDWARE_STATE_HEADER;

typedef struct _VIDEO_HARDWARE_STATE {
  // This pointer travels inside the buffered record, and the dispatch copies only the record, not
  // the state it points to.
  PVIDEO_HARDWARE_STATE_HEADER StateHeader;
  ULONG StateLength;
} VIDEO_HARDWARE_STATE, *PVIDEO_HARDWARE_STATE;

static_assert(sizeof(VIDEO_CLUT) == 8 && sizeof(VIDEO_PALETTE_DATA) == 6 && sizeof(VIDEO_LOAD_FONT_INFORMATION) == 12,
              "published layout");
static_assert(sizeof(VIDEO_CURSOR_POSITION) == 4 && sizeof(VIDEO_CURSOR_ATTRIBUTES) == 10, "published layout");
static_assert(sizeof(VIDEO_HARDWARE_STATE_HEADER) == 156, "published layout");
#if defined(__i386__)
static_assert(sizeof(VIDEO_HARDWARE_STATE) == 8, "published layout");
#endif
