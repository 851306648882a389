// The display modes: the list by either route, the engine's DEVMODE list, and the choice of the
// mode a DEVMODE names with the mode facts GDI is given.
#include <string.h>

#include "display.h"

// DrvGetModes and InitModeInfo both start from GetModeList, which hands back one pool block of
// mode records and the distance in bytes between them. They step through it with entry_at and pass
// over records whose Length is 0, the mark of a struck-out mode. A caller that gets a nonzero
// count owns the block and frees it with EngFreeMem; a count of 0 leaves nothing to free.
// InitModeInfo copies its record out before that free, then fills GDIINFO ahead of the PDEV's
// depth fields, because the palette shift is worked out from it.
static bool usable(const VIDEO_MODE_INFORMATION *m) { return m->Length != 0; }

// Once the timing library initialises, its answer is final: a bad count or a failed allocation
// returns 0 without trying the miniport, whose two requests serve when InitTimingLibrary gives
// nonzero. The count includes struck-out records, so callers must test each one.
ULONG GetModeList(HANDLE hDriver, VIDEO_MODE_INFORMATION **list, ULONG *entrySize) {
  *list = nullptr;
  *entrySize = 0;
  TimingLibraryHandle *library = &g_display.timing;
  if (InitTimingLibrary(hDriver, library, nullptr) == 0) {
    uint32_t reserved[2] = {0, 0x10000};
    CallTimingLibrary(library, 3, 0, reserved);
    LONG count = CallTimingLibrary(library, 10, 0, nullptr);
    // The library's count sizes an allocation of count x 80 bytes: a count no mode table can
    // reach is not believed.
    if (count < 1 || count > TIMING_MODE_LIST_MAX) {
      return 0;
    }
    ULONG bytes = (ULONG)count * sizeof(VIDEO_MODE_INFORMATION);
    VIDEO_MODE_INFORMATION *modes = (VIDEO_MODE_INFORMATION *)EngAllocMem(FL_ZERO_MEMORY, bytes, DISPLAY_POOL_TAG);
    if (!modes) {
      return 0;
    }
    count = CallTimingLibrary(library, 10, bytes, modes);
    if (count < 1) {
      EngFreeMem(modes);
      return 0;
    }
    // The second call's count need not equal the first's, so it is held to what was allocated:
    // with room for 40 records, an answer of 45 becomes 40.
    if ((ULONG)count > bytes / sizeof(VIDEO_MODE_INFORMATION)) {
      count = (LONG)(bytes / sizeof(VIDEO_MODE_INFORMATION));
    }
    *list = modes;
    *entrySize = sizeof(VIDEO_MODE_INFORMATION);
    return (ULONG)count;
  }
  VIDEO_NUM_MODES num = {};
  // A record length below the structure's is refused because whole structures are read from each
  // record; a longer one is accepted and becomes the step between entries.
  if (!DisplayIoctl(hDriver, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &num, sizeof(num), nullptr) ||
      num.NumModes == 0 || num.ModeInformationLength < sizeof(VIDEO_MODE_INFORMATION) ||
      num.NumModes > TIMING_MODE_LIST_MAX) {
    return 0;
  }
  ULONG bytes = num.NumModes * num.ModeInformationLength;
  uint8_t *modes = (uint8_t *)EngAllocMem(FL_ZERO_MEMORY, bytes, DISPLAY_POOL_TAG);
  if (!modes) {
    return 0;
  }
  if (!DisplayIoctl(hDriver, IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, modes, bytes, nullptr)) {
    EngFreeMem(modes);
    return 0;
  }
  // Unwanted modes are marked in place rather than moved, which keeps the miniport's count and
  // spacing valid for the callers.
  for (ULONG i = 0; i < num.NumModes; i++) {
    VIDEO_MODE_INFORMATION *m = (VIDEO_MODE_INFORMATION *)(modes + i * num.ModeInformationLength);
    ULONG bpp = m->BitsPerPlane;
    bool depth = bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
    if (m->NumberOfPlanes != 1 || !(m->AttributeFlags & VIDEO_MODE_GRAPHICS) || !depth) {
      m->Length = 0;
    }
  }
  *list = (VIDEO_MODE_INFORMATION *)modes;
  *entrySize = num.ModeInformationLength;
  return num.NumModes;
}

// The step is in bytes, not structures: with 96-byte records entry 2 lies 192 bytes in, where
// plain indexing of 80-byte structures would land at 160.
static const VIDEO_MODE_INFORMATION *entry_at(const VIDEO_MODE_INFORMATION *list, ULONG entrySize, ULONG i) {
  return (const VIDEO_MODE_INFORMATION *)((const uint8_t *)list + (size_t)i * entrySize);
}

// The memset also ends the device name and supplies the 0 in dmDisplayFlags that dmFields
// announces.
static void fill_devmode(DEVMODEW *dm, const VIDEO_MODE_INFORMATION *m) {
  memset(dm, 0, sizeof(*dm));
  static const char kName[] = "KV_DISP";
  for (size_t i = 0; kName[i]; i++) {
    dm->dmDeviceName[i] = (WCHAR)kName[i];
  }
  dm->dmSpecVersion = DM_SPECVERSION;
  dm->dmDriverVersion = DM_SPECVERSION;
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
  dm->dmBitsPerPel = m->NumberOfPlanes * m->BitsPerPlane;
  dm->dmPelsWidth = m->VisScreenWidth;
  dm->dmPelsHeight = m->VisScreenHeight;
  dm->dmDisplayFrequency = m->Frequency;
}

// The result is a byte count either way: the space needed when pdm is null, otherwise the space
// filled. While filling, bytes doubles as the cursor, so a skipped mode leaves no gap in the
// array.
extern "C" ULONG APIENTRY DrvGetModes(HANDLE hDriver, ULONG cjSize, DEVMODEW *pdm) {
  VIDEO_MODE_INFORMATION *list;
  ULONG entrySize;
  ULONG count = GetModeList(hDriver, &list, &entrySize);
  if (count == 0) {
    return 0;
  }
  ULONG usableCount = 0;
  for (ULONG i = 0; i < count; i++) {
    usableCount += usable(entry_at(list, entrySize, i));
  }
  ULONG bytes = 0;
  if (!pdm) {
    bytes = usableCount * sizeof(DEVMODEW);
  } else {
    // Only whole structures are written; a cjSize smaller than one DEVMODEW gives 0.
    ULONG room = cjSize / sizeof(DEVMODEW);
    for (ULONG i = 0; i < count && bytes / sizeof(DEVMODEW) < room; i++) {
      const VIDEO_MODE_INFORMATION *m = entry_at(list, entrySize, i);
      if (usable(m)) {
        fill_devmode(&pdm[bytes / sizeof(DEVMODEW)], m);
        bytes += sizeof(DEVMODEW);
      }
    }
  }
  EngFreeMem(list);
  return bytes;
}

// Copies at most LF_FACESIZE - 1 characters and writes no terminator, so the font must already be
// zeroed, as fill_devinfo does first.
static void set_face(LOGFONTW *font, const char *face) {
  for (size_t i = 0; face[i] && i + 1 < LF_FACESIZE; i++) {
    font->lfFaceName[i] = (WCHAR)face[i];
  }
}

static void fill_gdiinfo(GDIINFO *gi, const VIDEO_MODE_INFORMATION *m, const DEVMODEW *dm) {
  memset(gi, 0, sizeof(*gi));
  bool indexed = m->BitsPerPlane == 8;
  gi->ulVersion = 0x4000;
  gi->ulTechnology = DT_RASDISPLAY;
  gi->ulHorzSize = m->XMillimeter;
  gi->ulVertSize = m->YMillimeter;
  gi->ulHorzRes = gi->ulPanningHorzRes = m->VisScreenWidth;
  gi->ulVertRes = gi->ulPanningVertRes = m->VisScreenHeight;
  gi->cBitsPixel = m->BitsPerPlane;
  gi->cPlanes = m->NumberOfPlanes;
  gi->ulNumColors = indexed ? 20 : 0xFFFFFFFF;
  // The resolution in dots per inch comes from the caller's DEVMODE, not from the mode record.
  gi->ulLogPixelsX = gi->ulLogPixelsY = dm->dmLogPixels;
  gi->flTextCaps = TC_RA_ABLE;
  gi->ulDACRed = m->NumberRedBits;
  gi->ulDACGreen = m->NumberGreenBits;
  gi->ulDACBlue = m->NumberBlueBits;
  // The third value is the diagonal of the first two: the square root of 36² + 36² is about 50.9,
  // rounded to 51.
  gi->ulAspectX = 36;
  gi->ulAspectY = 36;
  gi->ulAspectXY = 51;
  gi->xStyleStep = 1;
  gi->yStyleStep = 1;
  gi->denStyleStep = 3;
  gi->ulNumPalReg = indexed ? 256 : 0;
  COLORINFO *c = &gi->ciDevice;
  // Chromaticities and gammas are in ten-thousandths: the white point is x 0.3127, y 0.3290, and
  // the gamma 2.0.
  c->Red = {6700, 3300, 0};
  c->Green = {2100, 7100, 0};
  c->Blue = {1400, 800, 0};
  c->Cyan = {1750, 3950, 0};
  c->Magenta = {4050, 2050, 0};
  c->Yellow = {4400, 5200, 0};
  c->AlignmentWhite = {3127, 3290, 0};
  c->RedGamma = c->GreenGamma = c->BlueGamma = 20000;
  gi->ulPrimaryOrder = PRIMARY_ORDER_CBA;
  gi->ulHTPatternSize = HT_PATSIZE_4x4_M;
  gi->ulHTOutputFormat = indexed ? HT_FORMAT_8BPP : m->BitsPerPlane <= 16 ? HT_FORMAT_16BPP : HT_FORMAT_32BPP;
  gi->flHTFlags = HT_FLAG_ADDITIVE_PRIMS;
  gi->ulVRefresh = m->Frequency;
}

static void fill_devinfo(DEVINFO *di, const VIDEO_MODE_INFORMATION *m) {
  memset(di, 0, sizeof(*di));
  bool indexed = m->BitsPerPlane == 8;
  di->flGraphicsCaps = GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL | GCAPS_OPAQUERECT | GCAPS_MONO_DITHER |
                       GCAPS_DIRECTDRAW | GCAPS_DITHERONREALIZE;
  if (indexed) {
    di->flGraphicsCaps |= GCAPS_PALMANAGED | GCAPS_COLOR_DITHER;
  }
  di->lfDefaultFont.lfHeight = 16;
  di->lfDefaultFont.lfWidth = 7;
  di->lfDefaultFont.lfWeight = 700;
  di->lfDefaultFont.lfPitchAndFamily = 2;
  set_face(&di->lfDefaultFont, "System");
  LOGFONTW *fonts[2] = {&di->lfAnsiVarFont, &di->lfAnsiFixFont};
  for (int i = 0; i < 2; i++) {
    fonts[i]->lfHeight = 12;
    fonts[i]->lfWidth = 9;
    fonts[i]->lfWeight = 400;
    fonts[i]->lfClipPrecision = 2;
    fonts[i]->lfQuality = 2;
    fonts[i]->lfPitchAndFamily = (BYTE)(i == 0 ? 2 : 1);
  }
  set_face(&di->lfAnsiVarFont, "MS Sans Serif");
  set_face(&di->lfAnsiFixFont, "Courier");
  di->iDitherFormat = indexed ? BMF_8BPP : m->BitsPerPlane <= 16 ? BMF_16BPP : BMF_32BPP;
  di->cxDither = 8;
  di->cyDither = 8;
}

// Depth is compared as the same planes-times-bits product that fill_devmode reports, so a 15-bit
// mode must be asked for as 15, not 16.
static bool matches(const VIDEO_MODE_INFORMATION *m, const DEVMODEW *dm) {
  return m->VisScreenWidth == dm->dmPelsWidth && m->VisScreenHeight == dm->dmPelsHeight &&
         m->NumberOfPlanes * m->BitsPerPlane == dm->dmBitsPerPel && m->Frequency == dm->dmDisplayFrequency;
}

BOOL InitModeInfo(DisplayPdev *pdev, GDIINFO *gdiInfo, DEVINFO *devInfo, const DEVMODEW *dm) {
  VIDEO_MODE_INFORMATION *list;
  ULONG entrySize;
  ULONG count = GetModeList(pdev->hDriver, &list, &entrySize);
  if (count == 0) {
    return FALSE;
  }
  // Only a DEVMODE with all four fields zero takes the first usable mode. One nonzero field makes
  // all four count: 1024x768 at frequency 0 finds nothing unless a record's own frequency is 0.
  bool any = dm->dmPelsWidth == 0 && dm->dmPelsHeight == 0 && dm->dmBitsPerPel == 0 && dm->dmDisplayFrequency == 0;
  const VIDEO_MODE_INFORMATION *chosen = nullptr;
  for (ULONG i = 0; i < count && !chosen; i++) {
    const VIDEO_MODE_INFORMATION *m = entry_at(list, entrySize, i);
    if (usable(m) && (any || matches(m, dm))) {
      chosen = m;
    }
  }
  if (!chosen) {
    EngFreeMem(list);
    return FALSE;
  }
  // The copy is needed because chosen points into the list freed next.
  const VIDEO_MODE_INFORMATION m = *chosen;
  EngFreeMem(list);
  pdev->modeIndex = m.ModeIndex;
  pdev->screenWidth = m.VisScreenWidth;
  pdev->screenHeight = m.VisScreenHeight;
  // A 15-bit mode is kept as 16 because its pixels fill two bytes; the colour masks below still
  // come from the record.
  pdev->bitsPerPixel = m.BitsPerPlane == 15 ? 16 : m.BitsPerPlane;
  pdev->refreshRate = m.Frequency;
  pdev->opaqueMask = pdev->bitsPerPixel == 8 ? 0xFF00 : pdev->bitsPerPixel == 16 ? 0x8000 : 0xFF000000;
  pdev->hookFlags = DISPLAY_HOOK_FLAGS;
  // Starting dirty makes the first clip reset write the chip's clip registers instead of returning
  // early.
  pdev->clipDirty = 1;
  fill_gdiinfo(gdiInfo, &m, dm);
  fill_devinfo(devInfo, &m);
  if (m.BitsPerPlane == 8) {
    pdev->bytesPerPixel = 1;
    pdev->bitmapFormat = BMF_8BPP;
    pdev->colorMask = 0xFF;
    pdev->allColorMask = 0xFF;
    // The shift cuts 8-bit components to the DAC's width: 6 red bits give a shift of 2.
    pdev->paletteShift = 8 - gdiInfo->ulDACRed;
  } else {
    bool two = m.BitsPerPlane == 15 || m.BitsPerPlane == 16;
    pdev->bytesPerPixel = two ? 2 : 4;
    pdev->bitmapFormat = two ? BMF_16BPP : BMF_32BPP;
    pdev->colorMask = two ? 0xFFFF : 0xFFFFFFFF;
    pdev->redMask = m.RedMask;
    pdev->greenMask = m.GreenMask;
    pdev->blueMask = m.BlueMask;
    pdev->allColorMask = m.RedMask | m.GreenMask | m.BlueMask;
  }
  return TRUE;
}
