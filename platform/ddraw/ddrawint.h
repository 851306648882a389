// The DirectDraw HAL records as NT 4.0's runtime hands them to a display driver: the HAL
// information, the callback tables, the callback data blocks and the surface records, with their
// published layouts and flag values.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gdi/winddi.h"

// Defines the binary contract between a DirectDraw runtime and a display driver: result codes,
// flag bits, FOURCC codes and the records both sides read and write. The caller fills a callback
// data block, passes its address through a PDD_CALLBACK, and takes ddRVal from the same block once
// the return value says the driver handled the call. Blocks that concern a surface reach its
// memory and format through DD_SURFACE_LOCAL and the DD_SURFACE_GLOBAL behind it. The assertions
// at the end pin the 32-bit layout, so members cannot be reordered, resized or inserted freely.
typedef ULONG_PTR FLATPTR;

// ---- Results ----
#define DDHAL_DRIVER_NOTHANDLED 0
// Says only that the driver dealt with the request; success or failure is in ddRVal. DdHostBlt
// therefore does not retry a handled blit in software, even when it failed.
#define DDHAL_DRIVER_HANDLED 1
// Not a return value: a driver's CreateSurface stores it in fpVidMem to ask for user-mode memory
// of dwUserMemSize bytes.
#define DDHAL_PLEASEALLOC_USERMEM 4

#define DD_OK ((HRESULT)0)
#define DDERR_GENERIC ((HRESULT)0x80004005)
#define DDERR_UNSUPPORTED ((HRESULT)0x80004001)
#define DDERR_OUTOFMEMORY ((HRESULT)0x8007000E)
#define DDERR_INVALIDPARAMS ((HRESULT)0x80070057)
// The 0x8876 codes carry DirectDraw's facility in the high word and the error number in the low
// word: 0x0091 is error 145.
#define DDERR_INVALIDPIXELFORMAT ((HRESULT)0x88760091)
#define DDERR_NOOVERLAYHW ((HRESULT)0x88760104)
#define DDERR_OUTOFCAPS ((HRESULT)0x88760168)
#define DDERR_SURFACELOST ((HRESULT)0x887601C2)
#define DDERR_TOOBIGHEIGHT ((HRESULT)0x887601D6)
#define DDERR_TOOBIGWIDTH ((HRESULT)0x887601EA)
#define DDERR_UNSUPPORTEDFORMAT ((HRESULT)0x887601FE)
#define DDERR_WASSTILLDRAWING ((HRESULT)0x8876021C)
#define DDERR_INVALIDRECT ((HRESULT)0x88760096)

// ---- Surface capabilities ----
#define DDSCAPS_ALPHA 0x00000002
#define DDSCAPS_BACKBUFFER 0x00000004
#define DDSCAPS_COMPLEX 0x00000008
#define DDSCAPS_FLIP 0x00000010
#define DDSCAPS_FRONTBUFFER 0x00000020
#define DDSCAPS_OFFSCREENPLAIN 0x00000040
#define DDSCAPS_OVERLAY 0x00000080
#define DDSCAPS_PALETTE 0x00000100
#define DDSCAPS_PRIMARYSURFACE 0x00000200
#define DDSCAPS_SYSTEMMEMORY 0x00000800
#define DDSCAPS_TEXTURE 0x00001000
#define DDSCAPS_3DDEVICE 0x00002000
#define DDSCAPS_VIDEOMEMORY 0x00004000
#define DDSCAPS_VISIBLE 0x00008000
#define DDSCAPS_ZBUFFER 0x00020000
#define DDSCAPS_HWCODEC 0x00100000
#define DDSCAPS_MODEX 0x00200000

// ---- Surface description flags ----
#define DDSD_CAPS 0x00000001
#define DDSD_HEIGHT 0x00000002
#define DDSD_WIDTH 0x00000004
#define DDSD_PITCH 0x00000008
#define DDSD_BACKBUFFERCOUNT 0x00000020
#define DDSD_PIXELFORMAT 0x00001000

// ---- Pixel format flags ----
#define DDPF_FOURCC 0x00000004
#define DDPF_PALETTEINDEXED8 0x00000020
#define DDPF_RGB 0x00000040
#define DDPF_ZBUFFER 0x00000400

// ---- Lock and colour-key flags ----
#define DDLOCK_WAIT 0x00000001
#define DDLOCK_READONLY 0x00000010
#define DDCKEY_DESTBLT 0x00000002
#define DDCKEY_DESTOVERLAY 0x00000004
#define DDCKEY_SRCBLT 0x00000008
#define DDCKEY_SRCOVERLAY 0x00000010

// ---- Callback table flags ----
#define DDHAL_CB32_DESTROYDRIVER 0x00000001
#define DDHAL_CB32_CREATESURFACE 0x00000002
#define DDHAL_CB32_SETCOLORKEY 0x00000004
#define DDHAL_CB32_SETMODE 0x00000008
#define DDHAL_CB32_WAITFORVERTICALBLANK 0x00000010
#define DDHAL_CB32_CANCREATESURFACE 0x00000020
#define DDHAL_CB32_CREATEPALETTE 0x00000040
#define DDHAL_CB32_GETSCANLINE 0x00000080
// Breaks the pattern of one bit per slot: MapMemory is slot 8 counted from zero, yet its flag is
// the top bit and not 0x100.
#define DDHAL_CB32_MAPMEMORY 0x80000000
// The bits start again at 1 because they belong to the other table's dwFlags: 0x4 is SetClipList
// here but SetColorKey in DD_CALLBACKS.
#define DDHAL_SURFCB32_DESTROYSURFACE 0x00000001
#define DDHAL_SURFCB32_FLIP 0x00000002
#define DDHAL_SURFCB32_SETCLIPLIST 0x00000004
#define DDHAL_SURFCB32_LOCK 0x00000008
#define DDHAL_SURFCB32_UNLOCK 0x00000010
#define DDHAL_SURFCB32_BLT 0x00000020
#define DDHAL_SURFCB32_SETCOLORKEY 0x00000040
#define DDHAL_SURFCB32_ADDATTACHEDSURFACE 0x00000080
#define DDHAL_SURFCB32_GETBLTSTATUS 0x00000100
#define DDHAL_SURFCB32_GETFLIPSTATUS 0x00000200
#define DDHAL_SURFCB32_UPDATEOVERLAY 0x00000400
#define DDHAL_SURFCB32_SETOVERLAYPOSITION 0x00000800
// Skips 0x1000 because Reserved4 takes slot 12 of the table, which leaves SetPalette slot 13 and
// bit 13.
#define DDHAL_SURFCB32_SETPALETTE 0x00002000

// ---- FOURCC codes ----
#define DD_FOURCC(a, b, c, d) ((DWORD)(uint8_t)(a) | (DWORD)(uint8_t)(b) << 8 | (DWORD)(uint8_t)(c) << 16 | (DWORD)(uint8_t)(d) << 24)
// The first letter goes in the lowest byte, so this is 0x59565955 and reads as its letters in
// little-endian memory.
#define FOURCC_UYVY DD_FOURCC('U', 'Y', 'V', 'Y')
#define FOURCC_YUY2 DD_FOURCC('Y', 'U', 'Y', '2')
#define FOURCC_YVU9 DD_FOURCC('Y', 'V', 'U', '9')
#define FOURCC_IV32 DD_FOURCC('I', 'V', '3', '2')
#define FOURCC_IV31 DD_FOURCC('I', 'V', '3', '1')
#define FOURCC_IF09 DD_FOURCC('I', 'F', '0', '9')
#define FOURCC_YV12 DD_FOURCC('Y', 'V', '1', '2')
#define FOURCC_420i DD_FOURCC('4', '2', '0', 'i')

// ---- Records ----
typedef struct _DDSCAPS {
  DWORD dwCaps;
} DDSCAPS;

typedef struct _DDCOLORKEY {
  // Both ends belong to the key range, and a single-colour key repeats its value. The software
  // blitter compares against this low value alone.
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
} DDCOLORKEY;

typedef struct _DDPIXELFORMAT {
  DWORD dwSize;
  // Decides how the unions below are read, so test it before using a mask or a bit count.
  DWORD dwFlags;
  DWORD dwFourCC;
  union {
    DWORD dwRGBBitCount;
    DWORD dwYUVBitCount;
    DWORD dwZBufferBitDepth;
  };
  union {
    // Masks are positions within the pixel value: a 5-6-5 format has 0xF800, 0x07E0 and 0x001F.
    DWORD dwRBitMask;
    DWORD dwYBitMask;
  };
  union {
    DWORD dwGBitMask;
    DWORD dwUBitMask;
  };
  union {
    DWORD dwBBitMask;
    DWORD dwVBitMask;
  };
  union {
    DWORD dwRGBAlphaBitMask;
    DWORD dwYUVAlphaBitMask;
  };
} DDPIXELFORMAT;

typedef struct _DDSURFACEDESC {
  DWORD dwSize;
  // Says through DDSD_ bits which of the other members hold meaningful values; the rest must not
  // be relied on.
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  // Bytes from one row to the next, which may include padding, so it cannot be worked out from
  // width and pixel size.
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwMipMapCount;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  LPVOID lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
} DDSURFACEDESC;

typedef struct _VIDEOMEMORYINFO {
  // An offset into display memory, whereas pvPrimary is an address the kernel-mode side can use.
  FLATPTR fpPrimary;
  DWORD dwFlags;
  DWORD dwDisplayWidth;
  DWORD dwDisplayHeight;
  LONG lDisplayPitch;
  DDPIXELFORMAT ddpfDisplay;
  DWORD dwOffscreenAlign;
  DWORD dwOverlayAlign;
  DWORD dwTextureAlign;
  DWORD dwZBufferAlign;
  DWORD dwAlphaAlign;
  PVOID pvPrimary;
} VIDEOMEMORYINFO;

typedef struct _DDNTCORECAPS {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCKeyCaps;
  DWORD dwFXCaps;
  DWORD dwFXAlphaCaps;
  DWORD dwPalCaps;
  DWORD dwSVCaps;
  DWORD dwAlphaBltConstBitDepths;
  DWORD dwAlphaBltPixelBitDepths;
  DWORD dwAlphaBltSurfaceBitDepths;
  DWORD dwAlphaOverlayConstBitDepths;
  DWORD dwAlphaOverlayPixelBitDepths;
  DWORD dwAlphaOverlaySurfaceBitDepths;
  DWORD dwZBufferBitDepths;
  DWORD dwVidMemTotal;
  DWORD dwVidMemFree;
  DWORD dwMaxVisibleOverlays;
  DWORD dwCurrVisibleOverlays;
  DWORD dwNumFourCCCodes;
  DWORD dwAlignBoundarySrc;
  DWORD dwAlignSizeSrc;
  DWORD dwAlignBoundaryDest;
  DWORD dwAlignSizeDest;
  DWORD dwAlignStrideAlign;
  // One bit for each of the 256 ROP3 codes: code r is bit r % 32 of element r / 32, so SRCCOPY's
  // 0xCC (204) is bit 12 of element 6.
  DWORD dwRops[8];
  DDSCAPS ddsCaps;
  // Stretch factors are scaled by 1000, so 1000 means no stretching.
  DWORD dwMinOverlayStretch;
  DWORD dwMaxOverlayStretch;
  DWORD dwMinLiveVideoStretch;
  DWORD dwMaxLiveVideoStretch;
  DWORD dwMinHwCodecStretch;
  DWORD dwMaxHwCodecStretch;
  DWORD dwReserved1;
  DWORD dwReserved2;
  DWORD dwReserved3;
  DWORD dwSVBCaps;
  DWORD dwSVBCKeyCaps;
  DWORD dwSVBFXCaps;
  DWORD dwSVBRops[8];
  DWORD dwVSBCaps;
  DWORD dwVSBCKeyCaps;
  DWORD dwVSBFXCaps;
  DWORD dwVSBRops[8];
  DWORD dwSSBCaps;
  DWORD dwSSBCKeyCaps;
  DWORD dwSSBFXCaps;
  DWORD dwSSBRops[8];
  DWORD dwMaxVideoPorts;
  DWORD dwCurrVideoPorts;
  DWORD dwSVBCaps2;
} DDNTCORECAPS;

struct _DD_HALINFO {
  DWORD dwSize;
  VIDEOMEMORYINFO vmiData;
  // Lies at offset 80 on i386, 4 bytes of dwSize plus 76 of vmiData, so any growth of
  // VIDEOMEMORYINFO would move the capabilities.
  DDNTCORECAPS ddCaps;
  PVOID GetDriverInfo;
  DWORD dwFlags;
};

struct _VIDEOMEMORY {
  DWORD dwFlags;
  FLATPTR fpStart;
  // For a linear heap this is the last byte and not one past it: 0x1000 bytes from 0x8000 end at
  // 0x8FFF.
  FLATPTR fpEnd;
  DWORD dwHeight;
  // Works by exclusion: these are the surface kinds that must not be placed in the heap.
  // ddsCapsAlt is the exclusion list for a second pass, after the first found no room.
  DDSCAPS ddsCaps;
  DDSCAPS ddsCapsAlt;
  PVOID pvmh;
};

typedef struct _DD_DIRECTDRAW_GLOBAL {
  // The driver's own device handle, handed back so that its callbacks can find their state.
  PVOID dhpdev;
  ULONG_PTR dwReserved1;
  ULONG_PTR dwReserved2;
} DD_DIRECTDRAW_GLOBAL;

typedef struct _DD_SURFACE_GLOBAL {
  DWORD dwBlockSizeY;
  union {
    DWORD dwBlockSizeX;
    DWORD dwUserMemSize;
  };
  // For a surface in display memory this is an offset, not a pointer. DdHostFlip exchanges it
  // together with lPitch, since an address is useless with another buffer's pitch.
  FLATPTR fpVidMem;
  LONG lPitch;
  LONG yHint;
  LONG xHint;
  DWORD wHeight;
  DWORD wWidth;
  ULONG_PTR dwReserved1;
  DDPIXELFORMAT ddpfSurface;
} DD_SURFACE_GLOBAL;

typedef struct _DD_SURFACE_LOCAL {
  DD_SURFACE_GLOBAL *lpGbl;
  DWORD dwFlags;
  DDSCAPS ddsCaps;
  ULONG_PTR dwReserved1;
  // Overlay and blit keys share storage, so setting one replaces the other. The same holds for the
  // destination keys below.
  union {
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
  };
  union {
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
  };
  PVOID lpSurfMore;
  PVOID lpAttachList;
  PVOID lpAttachListFrom;
  RECTL rcOverlaySrc;
} DD_SURFACE_LOCAL;

typedef struct _DD_CANCREATESURFACEDATA {
  DD_DIRECTDRAW_GLOBAL *lpDD;
  DDSURFACEDESC *lpDDSurfaceDesc;
  DWORD bIsDifferentPixelFormat;
  HRESULT ddRVal;
  PVOID CanCreateSurface;
} DD_CANCREATESURFACEDATA;

typedef struct _DD_CREATESURFACEDATA {
  DD_DIRECTDRAW_GLOBAL *lpDD;
  DDSURFACEDESC *lpDDSurfaceDesc;
  // Points to an array of dwSCnt surface pointers, because one request can create a whole chain of
  // surfaces.
  DD_SURFACE_LOCAL **lplpSList;
  DWORD dwSCnt;
  HRESULT ddRVal;
  PVOID CreateSurface;
} DD_CREATESURFACEDATA;

typedef struct _DD_DESTROYSURFACEDATA {
  DD_DIRECTDRAW_GLOBAL *lpDD;
  DD_SURFACE_LOCAL *lpDDSurface;
  HRESULT ddRVal;
  PVOID DestroySurface;
} DD_DESTROYSURFACEDATA;

typedef struct _DD_LOCKDATA {
  DD_DIRECTDRAW_GLOBAL *lpDD;
  DD_SURFACE_LOCAL *lpDDSurface;
  // rArea means something only when this is nonzero; otherwise the lock covers the whole surface.
  DWORD bHasRect;
  RECTL rArea;
  // Output: the driver stores the address through which the caller may reach the locked pixels.
  PVOID lpSurfData;
  HRESULT ddRVal;
  PVOID Lock;
  DWORD dwFlags;
} DD_LOCKDATA;

typedef struct _DD_UNLOCKDATA {
  DD_DIRECTDRAW_GLOBAL *lpDD;
  DD_SURFACE_LOCAL *lpDDSurface;
  HRESULT ddRVal;
  PVOID Unlock;
} DD_UNLOCKDATA;

typedef struct _DD_MAPMEMORYDATA {
  DD_DIRECTDRAW_GLOBAL *lpDD;
  BOOL bMap;
  HANDLE hProcess;
  // Output when bMap is TRUE, the base of the mapping in the process; input when it is FALSE, the
  // base to unmap.
  FLATPTR fpProcess;
  HRESULT ddRVal;
} DD_MAPMEMORYDATA;

typedef struct _DD_SETCOLORKEYDATA {
  DD_DIRECTDRAW_GLOBAL *lpDD;
  DD_SURFACE_LOCAL *lpDDSurface;
  DWORD dwFlags;
  DDCOLORKEY ckNew;
  HRESULT ddRVal;
  PVOID SetColorKey;
} DD_SETCOLORKEYDATA;

// One untyped signature serves every slot, so the compiler cannot catch a data block passed to the
// wrong callback.
typedef DWORD(APIENTRY *PDD_CALLBACK)(PVOID data);

struct _DD_CALLBACKS {
  DWORD dwSize;
  DWORD dwFlags;
  PDD_CALLBACK DestroyDriver;
  PDD_CALLBACK CreateSurface;
  PDD_CALLBACK SetColorKey;
  PDD_CALLBACK SetMode;
  PDD_CALLBACK WaitForVerticalBlank;
  PDD_CALLBACK CanCreateSurface;
  PDD_CALLBACK CreatePalette;
  PDD_CALLBACK GetScanLine;
  PDD_CALLBACK MapMemory;
};

struct _DD_SURFACECALLBACKS {
  DWORD dwSize;
  DWORD dwFlags;
  PDD_CALLBACK DestroySurface;
  PDD_CALLBACK Flip;
  PDD_CALLBACK SetClipList;
  PDD_CALLBACK Lock;
  PDD_CALLBACK Unlock;
  PDD_CALLBACK Blt;
  PDD_CALLBACK SetColorKey;
  PDD_CALLBACK AddAttachedSurface;
  PDD_CALLBACK GetBltStatus;
  PDD_CALLBACK GetFlipStatus;
  PDD_CALLBACK UpdateOverlay;
  PDD_CALLBACK SetOverlayPosition;
  // Holds the place of slot 12; without it SetPalette would leave offset 60 on i386 and no longer
  // match its flag bit.
  PDD_CALLBACK Reserved4;
  PDD_CALLBACK SetPalette;
};

struct _DD_PALETTECALLBACKS {
  DWORD dwSize;
  DWORD dwFlags;
  PDD_CALLBACK DestroyPalette;
  PDD_CALLBACK SetEntries;
};

#if defined(KORA_I386)
// Checked for i386 alone, since pointers and FLATPTR members widen on 64-bit targets and change
// these sizes.
static_assert(sizeof(DDPIXELFORMAT) == 32 && sizeof(DDSURFACEDESC) == 108, "pixel format and surface description");
static_assert(sizeof(VIDEOMEMORYINFO) == 76 && sizeof(DDNTCORECAPS) == 316 && sizeof(DD_HALINFO) == 404,
              "HAL information");
static_assert(sizeof(DD_CALLBACKS) == 44 && sizeof(DD_SURFACECALLBACKS) == 64 && sizeof(DD_PALETTECALLBACKS) == 16,
              "callback tables");
static_assert(sizeof(DD_SURFACE_GLOBAL) == 68 && sizeof(DD_SURFACE_LOCAL) == 60, "surface records");
static_assert(sizeof(DD_CANCREATESURFACEDATA) == 20 && sizeof(DD_CREATESURFACEDATA) == 24 &&
                  sizeof(DD_DESTROYSURFACEDATA) == 16 && sizeof(DD_LOCKDATA) == 44 && sizeof(DD_UNLOCKDATA) == 16 &&
                  sizeof(DD_MAPMEMORYDATA) == 20 && sizeof(DD_SETCOLORKEYDATA) == 28,
              "callback data");
// Sizes alone would not notice two swapped DWORDs. Offset 132 is 60, plus ten DWORDs from
// dwVidMemTotal on, plus the 32 bytes of dwRops.
static_assert(offsetof(DD_HALINFO, ddCaps) == 80 && offsetof(DDNTCORECAPS, dwVidMemTotal) == 60 &&
                  offsetof(DDNTCORECAPS, ddsCaps) == 132,
              "HAL information offsets");
#endif
