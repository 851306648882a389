// The standard video device controls and the mode record they exchange (published layouts).
#pragma once

#include "videoport/video.h"

#define IOCTL_VIDEO_ENABLE_VDM 0x230000u
#define IOCTL_VIDEO_SAVE_HARDWARE_STATE 0x230200u
#define IOCTL_VIDEO_RESTORE_HARDWARE_STATE 0x230204u
#define IOCTL_VIDEO_QUERY_AVAIL_MODES 0x230400u
#define IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES 0x230404u
#define IOCTL_VIDEO_QUERY_CURRENT_MODE 0x230408u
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

#define VIDEO_MODE_COLOR 0x01
#define VIDEO_MODE_GRAPHICS 0x02
#define VIDEO_MODE_PALETTE_DRIVEN 0x04
#define VIDEO_MODE_MANAGED_PALETTE 0x08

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
  ULONG ModeInformationLength;
} VIDEO_NUM_MODES, *PVIDEO_NUM_MODES;

// Frame-buffer and register-window mappings for a caller.
typedef struct _VIDEO_MEMORY {
  PVOID RequestedVirtualAddress;
} VIDEO_MEMORY, *PVIDEO_MEMORY;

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
static_assert(sizeof(VIDEO_MEMORY) == 4 && sizeof(VIDEO_MEMORY_INFORMATION) == 16, "published layout");
static_assert(sizeof(VIDEO_PUBLIC_ACCESS_RANGES) == 12, "published layout");
static_assert(sizeof(VIDEO_SHARE_MEMORY) == 16 && sizeof(VIDEO_SHARE_MEMORY_INFORMATION) == 12, "published layout");
#endif
