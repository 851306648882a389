// The GDI engine as a display driver and the libraries it loads see it (libkvgdi): the engine
// services of winddi.h. Only what the drivers built so far call is here; it grows with them.
#pragma once

#include <stdarg.h>

#include "nt/ntddk.h"
#include "videoport/ntddvdeo.h"

#define ENGAPI extern "C" __attribute__((visibility("default")))

// EngAllocMem flags.
#define FL_ZERO_MEMORY 0x00000001

// Loads a kernel-mode image by its Windows file name ("VantixWT.dll"), without regard to case,
// directory or extension; null when no such image exists.
ENGAPI HANDLE APIENTRY EngLoadImage(LPWSTR pwszDriver);
// The address of an export of a loaded image; null when the image does not export the name.
ENGAPI PVOID APIENTRY EngFindImageProcAddress(HANDLE hModule, LPSTR lpProcName);
ENGAPI VOID APIENTRY EngUnloadImage(HANDLE hModule);

// Sends a device control to the miniport behind hDevice (the handle the engine gives the display
// driver) as a kernel-mode buffered request. Returns a Win32 error code (0 on success);
// *lpBytesReturned receives the bytes the miniport reported.
ENGAPI DWORD APIENTRY EngDeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                         LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned);

// Engine memory: kernel addresses, which fit the 32-bit address words of the miniport's requests.
ENGAPI PVOID APIENTRY EngAllocMem(ULONG Flags, ULONG MemSize, ULONG Tag);
ENGAPI VOID APIENTRY EngFreeMem(PVOID Mem);

// ---- The DDI records a display driver reads and fills, in their published layouts ----

typedef ULONG FLONG;
typedef struct _POINTL { LONG x, y; } POINTL, *PPOINTL;
typedef struct _SIZEL { LONG cx, cy; } SIZEL, *PSIZEL;
typedef struct _RECTL { LONG left, top, right, bottom; } RECTL, *PRECTL;

DECLARE_WIN32_HANDLE(HSURF);
DECLARE_WIN32_HANDLE(HDEV);
DECLARE_WIN32_HANDLE(DHPDEV);
DECLARE_WIN32_HANDLE(DHSURF);
DECLARE_WIN32_HANDLE(HSEMAPHORE);
DECLARE_WIN32_HANDLE(HDRVOBJ);
typedef LONG_PTR(APIENTRY *PFN)();
typedef ULONG MIX;
typedef ULONG ROP4;

// Driver objects: a resource a driver holds for the calling process. The engine calls the free
// procedure (with dhpdev the device's PDEV of that moment) when the process ends, when the device's
// PDEV is disabled, or when the driver deletes the object with bCallBack TRUE; the procedure
// answers TRUE when it released the resource.
typedef struct _DRIVEROBJ DRIVEROBJ;
typedef BOOL(CALLBACK *FREEOBJPROC)(DRIVEROBJ *pDriverObj);
struct _DRIVEROBJ {
  PVOID pvObj;
  FREEOBJPROC pFreeProc;
  HDEV hdev;
  DHPDEV dhpdev;
};
ENGAPI HDRVOBJ APIENTRY EngCreateDriverObj(PVOID pvObj, FREEOBJPROC pFreeObjProc, HDEV hdev);
ENGAPI BOOL APIENTRY EngDeleteDriverObj(HDRVOBJ hdo, BOOL bCallBack, BOOL bLocked);
ENGAPI DRIVEROBJ *APIENTRY EngLockDriverObj(HDRVOBJ hdo);
ENGAPI BOOL APIENTRY EngUnlockDriverObj(HDRVOBJ hdo);
// A handle of the calling process, which names that process in requests made from any context.
ENGAPI HANDLE APIENTRY EngGetProcessHandle(VOID);

// Engine objects the DDI passes by pointer; their layouts come with the drawing entries.
typedef struct _BRUSHOBJ BRUSHOBJ;
typedef struct _CLIPOBJ CLIPOBJ;
typedef struct _XLATEOBJ XLATEOBJ;
typedef struct _PATHOBJ PATHOBJ;
typedef struct _XFORMOBJ XFORMOBJ;
typedef struct _LINEATTRS LINEATTRS;
typedef struct _STROBJ STROBJ;
typedef struct _FONTOBJ FONTOBJ;
typedef struct _PALOBJ PALOBJ;
typedef struct _WNDOBJ WNDOBJ;
typedef struct _COLORADJUSTMENT COLORADJUSTMENT;
typedef struct _DD_HALINFO DD_HALINFO;
typedef struct _VIDEOMEMORY VIDEOMEMORY;
typedef struct _DD_CALLBACKS DD_CALLBACKS;
typedef struct _DD_SURFACECALLBACKS DD_SURFACECALLBACKS;
typedef struct _DD_PALETTECALLBACKS DD_PALETTECALLBACKS;

typedef struct _DRVFN {
  ULONG iFunc;
  PFN pfn;
} DRVFN, *PDRVFN;

typedef struct _DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;
  DRVFN *pdrvfn;
} DRVENABLEDATA, *PDRVENABLEDATA;

#define DDI_DRIVER_VERSION_NT4 0x00020000

// DDI function indices.
#define INDEX_DrvEnablePDEV 0
#define INDEX_DrvCompletePDEV 1
#define INDEX_DrvDisablePDEV 2
#define INDEX_DrvEnableSurface 3
#define INDEX_DrvDisableSurface 4
#define INDEX_DrvAssertMode 5
#define INDEX_DrvResetPDEV 7
#define INDEX_DrvCreateDeviceBitmap 10
#define INDEX_DrvDeleteDeviceBitmap 11
#define INDEX_DrvRealizeBrush 12
#define INDEX_DrvDitherColor 13
#define INDEX_DrvStrokePath 14
#define INDEX_DrvFillPath 15
#define INDEX_DrvPaint 17
#define INDEX_DrvBitBlt 18
#define INDEX_DrvCopyBits 19
#define INDEX_DrvStretchBlt 20
#define INDEX_DrvSetPalette 22
#define INDEX_DrvTextOut 23
#define INDEX_DrvEscape 24
#define INDEX_DrvSetPointerShape 29
#define INDEX_DrvMovePointer 30
#define INDEX_DrvLineTo 31
#define INDEX_DrvSynchronize 38
#define INDEX_DrvGetModes 41
#define INDEX_DrvDestroyFont 43
#define INDEX_DrvSetPixelFormat 54
#define INDEX_DrvDescribePixelFormat 55
#define INDEX_DrvSwapBuffers 56
#define INDEX_DrvGetDirectDrawInfo 59
#define INDEX_DrvEnableDirectDraw 60
#define INDEX_DrvDisableDirectDraw 61
#define INDEX_LAST 89

#define CCHDEVICENAME 32
#define CCHFORMNAME 32
#define LF_FACESIZE 32

typedef struct _devicemodeW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  short dmOrientation, dmPaperSize, dmPaperLength, dmPaperWidth, dmScale, dmCopies, dmDefaultSource,
      dmPrintQuality;
  short dmColor, dmDuplex, dmYResolution, dmTTOption, dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod, dmICMIntent, dmMediaType, dmDitherType, dmReserved1, dmReserved2;
  DWORD dmPanningWidth, dmPanningHeight;
} DEVMODEW, *PDEVMODEW;

#define DM_BITSPERPEL 0x00040000
#define DM_PELSWIDTH 0x00080000
#define DM_PELSHEIGHT 0x00100000
#define DM_DISPLAYFLAGS 0x00200000
#define DM_DISPLAYFREQUENCY 0x00400000
#define DM_SPECVERSION 0x0401

typedef struct _CIECHROMA { LONG x, y, Y; } CIECHROMA;
typedef struct _COLORINFO {
  CIECHROMA Red, Green, Blue, Cyan, Magenta, Yellow, AlignmentWhite;
  LONG RedGamma, GreenGamma, BlueGamma;
  LONG MagentaInCyanDye, YellowInCyanDye, CyanInMagentaDye, YellowInMagentaDye, CyanInYellowDye,
      MagentaInYellowDye;
} COLORINFO;

typedef struct _GDIINFO {
  ULONG ulVersion, ulTechnology, ulHorzSize, ulVertSize, ulHorzRes, ulVertRes, cBitsPixel, cPlanes,
      ulNumColors, flRaster, ulLogPixelsX, ulLogPixelsY, flTextCaps, ulDACRed, ulDACGreen, ulDACBlue,
      ulAspectX, ulAspectY, ulAspectXY;
  LONG xStyleStep, yStyleStep, denStyleStep;
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI, ulPrimaryOrder, ulHTPatternSize, ulHTOutputFormat, flHTFlags, ulVRefresh,
      ulBltAlignment, ulPanningHorzRes, ulPanningVertRes;
} GDIINFO, *PGDIINFO;

typedef struct tagLOGFONTW {
  LONG lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
  BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality,
      lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW;

typedef struct _DEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont, lfAnsiVarFont, lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;
  USHORT cxDither, cyDither;
  HPALETTE hpalDefault;
} DEVINFO, *PDEVINFO;

typedef struct _SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  PVOID pvScan0;
  LONG lDelta;
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
} SURFOBJ;

typedef struct _CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
} CLIPOBJ;

typedef struct _BRUSHOBJ {
  ULONG iSolidColor;
  PVOID pvRbrush;
  FLONG flColorType;
} BRUSHOBJ;

// Colour translation from the source to the destination palette; a table maps source indices.
typedef struct _XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;
  ULONG *pulXlate;
} XLATEOBJ;

#define XO_TRIVIAL 0x00000001
#define XO_TABLE 0x00000002
#define XO_TO_MONO 0x00000004
#define XO_SRCPALETTE 1
#define XO_DESTPALETTE 2
#define XO_DESTDCPALETTE 3

// A palette as the engine hands it to DrvSetPalette; its colours are read with PALOBJ_cGetColors.
typedef struct _PALOBJ {
  ULONG ulReserved;
} PALOBJ;
// Glyphs of a string: each glyph's 1-bit image (rows of (width + 7) / 8 bytes packed one after
// another, bit 7 leftmost) with its origin relative to the glyph position.
typedef ULONG HGLYPH;
typedef struct _GLYPHBITS {
  POINTL ptlOrigin;
  SIZEL sizlBitmap;
  BYTE aj[1];
} GLYPHBITS;
typedef union _GLYPHDEF {
  GLYPHBITS *pgb;
  PATHOBJ *ppo;
} GLYPHDEF;
typedef struct _GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF *pgdf;
  POINTL ptl;
} GLYPHPOS;
typedef struct _STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  ULONG ulCharInc;   // fixed pitch: each glyph this far right of the one before; 0: positions given
  RECTL rclBkGround;
  GLYPHPOS *pgp;     // all glyph positions, or null: STROBJ_bEnum hands them out
  LPWSTR pwszOrg;
} STROBJ;
typedef struct _FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZEL sizLogResPpi;
  ULONG ulStyleSize;
  PVOID pvConsumer;
  PVOID pvProducer;
} FONTOBJ;

// Paths in 28.4 fixed point, handed out in batches of points.
typedef struct _POINTFIX {
  LONG x, y;
} POINTFIX;
typedef struct _PATHOBJ {
  FLONG fl;
  ULONG cCurves;
} PATHOBJ;
typedef struct _PATHDATA {
  FLONG flags;
  ULONG count;
  POINTFIX *pptfx;
} PATHDATA;
#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
#define PD_CLOSEFIGURE 0x00000008
#define PD_BEZIERS 0x00000010

typedef ULONG FLOATL;
typedef union _FLOAT_LONG {
  FLOATL e;
  LONG l;
} FLOAT_LONG;
typedef struct _LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT_LONG elWidth;
  FLOATL eMiterLimit;
  ULONG cstyle;
  FLOAT_LONG *pstyle;
  FLOAT_LONG elStyleState;
} LINEATTRS;
#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008

typedef struct _ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
} ENUMRECTS;

// The engine's record of a window a driver tracks: the visible client region as a clip object,
// the driver's consumer pointer, the client rectangle and the surface the window is on.
typedef struct _WNDOBJ {
  CLIPOBJ coClient;
  PVOID pvConsumer;
  RECTL rclClient;
  SURFOBJ *psoOwner;
} WNDOBJ;

typedef VOID(APIENTRY *WNDOBJCHANGEPROC)(WNDOBJ *pwo, FLONG fl);

#define WO_RGN_CLIENT_DELTA 0x01
#define WO_RGN_CLIENT 0x02
#define WO_RGN_SURFACE_DELTA 0x04
#define WO_RGN_SURFACE 0x08
#define WO_RGN_UPDATE_ALL 0x10
#define WOC_RGN_CLIENT_DELTA 0x01
#define WOC_RGN_CLIENT 0x02
#define WOC_RGN_SURFACE_DELTA 0x04
#define WOC_RGN_SURFACE 0x08
#define WOC_CHANGED 0x10
#define WOC_DELETE 0x20

typedef struct _ENG_TIME_FIELDS {
  USHORT usYear, usMonth, usDay, usHour, usMinute, usSecond, usMilliseconds, usWeekday;
} ENG_TIME_FIELDS, *PENG_TIME_FIELDS;

#define DC_TRIVIAL 0
#define DC_RECT 1
#define DC_COMPLEX 3
#define CT_RECTANGLES 0
#define CD_RIGHTDOWN 0
#define CD_LEFTDOWN 1
#define CD_RIGHTUP 2
#define CD_LEFTUP 3
#define CD_ANY 4

#if defined(KORA_I386)
static_assert(sizeof(CLIPOBJ) == 24 && sizeof(BRUSHOBJ) == 12 && sizeof(XLATEOBJ) == 20, "published layout");
static_assert(sizeof(DRVENABLEDATA) == 12 && sizeof(DEVMODEW) == 220, "published layout");
static_assert(sizeof(GDIINFO) == 264 && sizeof(DEVINFO) == 296, "published layout");
static_assert(sizeof(LOGFONTW) == 92 && sizeof(SURFOBJ) == 52, "published layout");
static_assert(sizeof(GLYPHPOS) == 16 && sizeof(STROBJ) == 36 && sizeof(FONTOBJ) == 44, "published layout");
static_assert(sizeof(PATHDATA) == 12 && sizeof(LINEATTRS) == 32, "published layout");
static_assert(sizeof(WNDOBJ) == 48 && sizeof(ENG_TIME_FIELDS) == 16, "published layout");
#endif
static_assert(sizeof(DEVMODEW) == 220 && sizeof(GDIINFO) == 264, "no pointers in these records");

#define DT_RASDISPLAY 1
#define TC_RA_ABLE 0x00002000
#define PRIMARY_ORDER_CBA 5
#define HT_PATSIZE_4x4_M 3
#define HT_FORMAT_8BPP 3
#define HT_FORMAT_16BPP 4
#define HT_FORMAT_32BPP 6
#define HT_FLAG_ADDITIVE_PRIMS 0x00000004

#define GCAPS_ALTERNATEFILL 0x00000004
#define GCAPS_WINDINGFILL 0x00000008
#define GCAPS_OPAQUERECT 0x00000080
#define GCAPS_PALMANAGED 0x00000200
#define GCAPS_DITHERONREALIZE 0x00000400
#define GCAPS_MONO_DITHER 0x00001000
#define GCAPS_COLOR_DITHER 0x00002000
#define GCAPS_DIRECTDRAW 0x00008000

#define BMF_1BPP 1
#define BMF_4BPP 2
#define BMF_8BPP 3
#define BMF_16BPP 4
#define BMF_24BPP 5
#define BMF_32BPP 6
#define BMF_TOPDOWN 0x0001
#define STYPE_BITMAP 0
#define STYPE_DEVBITMAP 3

#define HOOK_BITBLT 0x00000001
#define HOOK_STRETCHBLT 0x00000002
#define HOOK_TEXTOUT 0x00000008
#define HOOK_PAINT 0x00000010
#define HOOK_STROKEPATH 0x00000020
#define HOOK_FILLPATH 0x00000040
#define HOOK_LINETO 0x00000100
#define HOOK_COPYBITS 0x00000400
#define HOOK_SYNCHRONIZE 0x00001000
#define HOOK_SYNCHRONIZEACCESS 0x00004000

// DrvSetPointerShape's answers.
#define SPS_DECLINE 1
#define SPS_ACCEPT_NOEXCLUDE 2
#define DM_DEFAULT 0x00000001
#define DM_MONOCHROME 0x00000002
#define DCR_SOLID 0
#define DCR_DRIVER 1
#define DCR_HALFTONE 2

#define PAL_INDEXED 0x00000001
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008

// ---- Engine services for display drivers ----

ENGAPI HSEMAPHORE APIENTRY EngCreateSemaphore(VOID);
ENGAPI VOID APIENTRY EngAcquireSemaphore(HSEMAPHORE hsem);
ENGAPI VOID APIENTRY EngReleaseSemaphore(HSEMAPHORE hsem);
ENGAPI VOID APIENTRY EngDeleteSemaphore(HSEMAPHORE hsem);

// A bitmap over the caller's bits (pvBits) or over engine memory the engine allocates (null).
ENGAPI HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
ENGAPI BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
ENGAPI BOOL APIENTRY EngDeleteSurface(HSURF hsurf);
// A device bitmap: a surface whose pixels the driver keeps, known to the engine by its dhsurf.
ENGAPI HBITMAP APIENTRY EngCreateDeviceBitmap(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
ENGAPI SURFOBJ *APIENTRY EngLockSurface(HSURF hsurf);
ENGAPI VOID APIENTRY EngUnlockSurface(SURFOBJ *pso);

ENGAPI HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG *pulColors, FLONG flRed, FLONG flGreen,
                                          FLONG flBlue);
ENGAPI BOOL APIENTRY EngDeletePalette(HPALETTE hpal);
// Copies up to cColors entries of an indexed palette from iStart (each red, green, blue, flags in
// its bytes 0 to 3); the count copied, 0 for a palette without entries.
ENGAPI ULONG APIENTRY PALOBJ_cGetColors(PALOBJ *ppalo, ULONG iStart, ULONG cColors, ULONG *pulColors);
// The source (XO_SRCPALETTE) or destination palette of a translation: up to cPal entries of an
// indexed palette, or the three masks of a bit-fields one; with no buffer, how many there are.
// 0 when the translation has no such palette.
ENGAPI ULONG APIENTRY XLATEOBJ_cGetPalette(XLATEOBJ *pxlo, ULONG iPal, ULONG cPal, ULONG *pPal);

// The colour a source index or colour becomes: itself for a trivial (or absent) translation, the
// table's entry for a table (0 past its end).
ENGAPI ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ *pxlo, ULONG iColor);

// A checked driver's report of a broken assumption: the message, then the break, which the
// stand-in turns into a reported failure naming the last message.
ENGAPI VOID APIENTRY EngDebugPrint(PCHAR StandardPrefix, PCHAR DebugMessage, va_list ap);
ENGAPI VOID APIENTRY EngDebugBreak(VOID);

// The driver's realised form of a brush: memory for it while DrvRealizeBrush runs, and the
// realised brush (realised first when it has not been).
ENGAPI PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ *pbo, ULONG cj);
ENGAPI PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ *pbo);

// ---- Clip objects and the reference rasterizer ----

ENGAPI CLIPOBJ *APIENTRY EngCreateClip(VOID);
ENGAPI VOID APIENTRY EngDeleteClip(CLIPOBJ *pco);
ENGAPI ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ *pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
ENGAPI BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ *pco, ULONG cj, ULONG *pul);
// ---- Windows a driver tracks ----

// A WNDOBJ for the window, whose change procedure the engine calls when the window's client region
// changes (WOC_RGN_CLIENT, then WOC_CHANGED with no window object) and when it goes away
// (WOC_DELETE, after which the record is gone). Null on failure; -1 when the window has one.
ENGAPI WNDOBJ *APIENTRY EngCreateWnd(SURFOBJ *pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl, int iPixelFormat);
ENGAPI VOID APIENTRY WNDOBJ_vSetConsumer(WNDOBJ *pwo, PVOID pvConsumer);
ENGAPI ULONG APIENTRY WNDOBJ_cEnumStart(WNDOBJ *pwo, ULONG iType, ULONG iDirection, ULONG cLimit);
ENGAPI BOOL APIENTRY WNDOBJ_bEnum(WNDOBJ *pwo, ULONG cj, ULONG *pul);
// The local time, on the kernel's virtual clock.
ENGAPI VOID APIENTRY EngQueryLocalTime(PENG_TIME_FIELDS ptf);

ENGAPI BOOL APIENTRY EngBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                              RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush,
                              ROP4 rop4);
ENGAPI BOOL APIENTRY EngCopyBits(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest,
                                POINTL *pptlSrc);
ENGAPI VOID APIENTRY STROBJ_vEnumStart(STROBJ *pstro);
ENGAPI BOOL APIENTRY STROBJ_bEnum(STROBJ *pstro, ULONG *pc, GLYPHPOS **ppgpos);
ENGAPI BOOL APIENTRY EngTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra,
                               RECTL *prclOpaque, BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg, MIX mix);
ENGAPI VOID APIENTRY PATHOBJ_vEnumStart(PATHOBJ *ppo);
ENGAPI BOOL APIENTRY PATHOBJ_bEnum(PATHOBJ *ppo, PATHDATA *ppd);
ENGAPI BOOL APIENTRY EngStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                                  POINTL *pptlBrushOrg, LINEATTRS *plineattrs, MIX mix);
ENGAPI BOOL APIENTRY EngLineTo(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                              RECTL *prclBounds, MIX mix);
ENGAPI BOOL APIENTRY EngPaint(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix);
