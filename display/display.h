// The display driver Vantix: its device record, the module-wide state and the procedures the
// driver's files call across one another.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gdi/winddi.h"
#include "miniport_ioctls.h"
#include "escapes.h"
#include "mode_request.h"
#include "shared_window_info.h"

#define DISPLAY_POOL_TAG 0x2020564B   // "KV  "
#define DISPLAY_HOOK_FLAGS 0x5539
#define DISPLAY_VARIANT_B 0x20          // KVX
#define DISPLAY_VARIANT_C 0x40          // KVZ
#define DISPLAY_MODE_960X720 0x200000
#define DISPLAY_WINDOW_PAGES 32
#define DISPLAY_ENGINE_VERSION_NT4 0x20000

typedef struct DisplayPdev DisplayPdev;
typedef struct DisplayBrush DisplayBrush;

// A per-chip procedure. The drawing slots take their real arguments when their procedures land.
typedef void (*DisplayHwProc)(DisplayPdev *pdev);

// The drawing slots that have their arguments: rectangles, the ROP4, then what each draws with.
typedef void (*DisplayFillSolidProc)(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4, ULONG colour,
                                     const POINTL *brushOrigin);
typedef void (*DisplayFillPatternProc)(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4,
                                       const struct DisplayBrush *brush, const POINTL *brushOrigin);
typedef void (*DisplayBltScreenProc)(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4,
                                     const POINTL *sourcePoint, const RECTL *target);

// Starts a client's push-buffer transfer: 1 started (or nothing to send), 0 refused.
typedef uint32_t (*DisplayKickProc)(DisplayPdev *pdev, uint32_t context, uint32_t channel, uint32_t key,
                                    uint32_t start, uint32_t end);

// The 14-slot per-chip table, in its fixed order.
typedef struct DisplayFunctions {
  DisplayFillSolidProc fillSolid;
  DisplayFillPatternProc fillPattern;
  DisplayHwProc bltMonoToScreen;
  DisplayHwProc bltTranslatedToScreen;
  DisplayHwProc bltNativeToScreen;
  DisplayBltScreenProc bltScreenToScreen;
  DisplayHwProc copyNativeToScreen;
  DisplayHwProc textOutHw;
  DisplayHwProc waitIdle;
  DisplayHwProc regainFifo;
  DisplayKickProc kickClientDma;   // variant B only
  DisplayHwProc bltSourcePatternToScreen;
  DisplayHwProc strokePathHw;
  DisplayHwProc lineToHw;
} DisplayFunctions;

// The four per-chip hardware cursor hooks the pointer enable step installs.
typedef struct DisplayCursorHooks {
  void (*showHide)(DisplayPdev *pdev, BOOL show);
  void (*move)(DisplayPdev *pdev, LONG x, LONG y);
  void (*setShape)(SURFOBJ *surface, LONG x, LONG y, LONG hotX, LONG hotY, const uint16_t *image);
  void (*enable)(DisplayPdev *pdev, BOOL enable);
} DisplayCursorHooks;

// The offscreen heap's part of the record (filled by the offscreen memory code).
typedef struct OffscreenHeap {
  void *heapRoot;
  void *evictList;
  void *pinnedList;
  uint32_t heapStamp;
  void *screenNode;
  uint32_t base, limit;   // offsets in video memory the heap was last built over
  uint32_t enabled;
} OffscreenHeap;

typedef struct HwNotifier {
  uint8_t bytes[16];
} HwNotifier;

// What a graph build has made so far, so that a build failing part-way can take it back.
#define GRAPH_MAX_OBJECTS 128
#define GRAPH_MAX_CONTEXTS 16
typedef struct GraphObject {
  uint32_t handle;
  uint32_t objectClass;
  uint32_t subchannel;
} GraphObject;
typedef struct GraphRecord {
  uint32_t built;       // a graph exists on the open channel
  uint32_t recording;
  uint32_t objectCount;
  GraphObject objects[GRAPH_MAX_OBJECTS];
  uint32_t contextCount;
  uint32_t contexts[GRAPH_MAX_CONTEXTS];
} GraphRecord;

struct DisplayPdev {
  int32_t xOffset, yOffset;
  void *fifo;
  volatile uint32_t *engineStatus;
  void *regWindow2;
  volatile uint8_t *crtcRegs;
  volatile uint8_t *seqRegs;
  void *regWindow7;
  void *cursorImage;
  void *regWindow10;
  void *fifoRegs;
  uint8_t *frameBuffer;
  uint32_t screenPitch;
  uint32_t bytesPerPixel;
  uint32_t bitmapFormat;
  uint32_t cursorRegionWord;
  uint32_t attributeFlags;
  uint32_t ddFlags;
  uint32_t surfaceEnabled;
  HANDLE hDriver;
  HDEV hdev;
  HSURF hsurfScreen;
  uint32_t screenWidth, screenHeight;
  uint32_t memoryPitchPixels;
  uint32_t memoryLines;
  uint32_t bitsPerPixel;
  uint32_t regionSize;
  uint32_t opaqueMask;
  uint32_t modeIndex;
  uint32_t hookFlags;
  uint32_t colorMask;
  HSEMAPHORE hsemHardware;
  DisplayFunctions functions;
  uint32_t redMask, greenMask, blueMask;
  uint32_t allColorMask;
  uint32_t paletteShift;
  OffscreenHeap offscreen;
  TvState tvState;
  uint16_t cursorShape[1024];   // the current pointer image, 32 x 32 ARGB 1-5-5-5 texels
  uint32_t windowPageCount;
  SharedWindowInfo *windowPages[DISPLAY_WINDOW_PAGES];
  uint32_t clientAttach;
  uint32_t modeCounter;
  uint32_t resetCount;
  uint32_t sourceOffset, sourcePitch, destOffset, destPitch;
  uint32_t cursorKeys[4];       // shape keys of the cached slots 0 to 3; 0: empty
  uint32_t texWindow[3];
  uint8_t *dmaBuffer;
  uint32_t dmaBufferSize;
  uint16_t deviceIndex;
  uint32_t paletteBuffer[256];
  uint32_t clipDirty;
  uint16_t fifoFree;
  uint8_t *pushBuffer;
  uint32_t pushBufferSize;
  HwNotifier ddIdleNotifier;
  uint8_t ddOverlayAvailable;
  uint32_t subch7Object;
  uint32_t ddIf09;
  uint8_t lut[768];
  uint8_t savedColors[256 * 3];
  uint32_t cursorColors;
  uint32_t refreshRate;
  // The palette's fields.
  uint32_t *paletteEntries;
  HPALETTE hPalette;
  // The register-window addresses as the access ranges answered them, for giving them back.
  void *accessRanges[16];
  // The chip's notifiers beside ddIdleNotifier, the staging buffer and what the graph build made.
  HwNotifier ddFlipNotifier, ddOverlayNotifier, ddStagingNotifier, paletteNotifier;
  uint8_t *ddStagingBuffer;
  GraphRecord graph;
  // The pointer's fields beside cursorShape and cursorKeys.
  DisplayCursorHooks cursorHooks;
  int32_t cursorHotX, cursorHotY;
  int32_t cursorSavedX, cursorSavedY;
  uint32_t cursorNextSlot;
  uint16_t cursorWork[1024];
  uint16_t cursorSaved[4][1024];
  uint8_t brushTile[8][32];   // an 8x8 brush as the chip is sent it: rotated, up to 4 bytes a pixel
  uint32_t windowLockHandles[DISPLAY_WINDOW_PAGES];   // the memory lock of each entry of windowPages
};

// The driver's realized 8x8 brush (in the engine's brush memory, 32 + 64 x bytesPerPixel bytes).
#define DISPLAY_BRUSH_MONO 1
typedef struct DisplayBrush {
  uint32_t flags;
  uint32_t colour1, colour0;   // monochrome brushes
  // Monochrome: 8 bytes, one a row, bit 7 the leftmost pixel. Colour: 8 packed rows of 8 pixels
  // in the screen format.
  uint8_t pattern[1];
} DisplayBrush;

// ---- Module-wide state (one driver image) ----

typedef LONG(WINAPI *TimingEntry)(void *context, ULONG command, ULONG_PTR argument, void *data);

typedef struct TimingLibraryHandle {
  void *context;
  HANDLE image;
  TimingEntry entry;
  LONG initResult;
} TimingLibraryHandle;

typedef struct DisplayModule {
  ULONG engineVersion;
  TimingLibraryHandle timing;
  HANDLE link;               // the miniport handle whose resource-manager link is open; null: closed
  bool memoryFactsRead;
  uint32_t texMemBytes;
  uint8_t *dmaBuffer;
  uint32_t dmaBufferSize;
  uint8_t *pushBuffer;
  uint32_t pushBufferSize;
  uint32_t ddIf09;
  bool dmaHeapBuilt;
} DisplayModule;

extern DisplayModule g_display;

// ---- Entry points ----
// The one export of the image; the engine finds everything else through the table it returns.
extern "C" __attribute__((visibility("default"))) BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj,
                                                                               DRVENABLEDATA *pded);
extern "C" {
DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW *pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF *phsurfPatterns, ULONG cjCaps,
                              ULONG *pdevcaps, ULONG cjDevInfo, DEVINFO *pdi, HDEV hdev, LPWSTR pwszDeviceName,
                              HANDLE hDriver);
VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev);
BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev);
VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev);
BOOL APIENTRY DrvAssertMode(DHPDEV dhpdev, BOOL bEnable);
VOID APIENTRY DrvSynchronize(DHPDEV dhpdev, RECTL *prcl);
BOOL APIENTRY DrvFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix,
                          FLONG flOptions);
ULONG APIENTRY DrvGetModes(HANDLE hDriver, ULONG cjSize, DEVMODEW *pdm);
}

// ---- Mode list and mode set ----
LONG LoadTimingLibrary(TimingLibraryHandle *handle);
LONG UnloadTimingLibrary(TimingLibraryHandle *handle);
LONG CallTimingLibrary(TimingLibraryHandle *handle, ULONG command, ULONG_PTR argument, void *data);
LONG InitTimingLibrary(HANDLE hDriver, TimingLibraryHandle *handle, void *infoBlock);
ULONG GetModeList(HANDLE hDriver, VIDEO_MODE_INFORMATION **list, ULONG *entrySize);
BOOL InitModeInfo(DisplayPdev *pdev, GDIINFO *gdiInfo, DEVINFO *devInfo, const DEVMODEW *devmode);
BOOL AssertModeHardware(DisplayPdev *pdev, BOOL enable);
// The most entries the library's mode list may name; a larger count is not believed.
#define TIMING_MODE_LIST_MAX 4096

// ---- Hardware enable ----
BOOL EnableHardware(DisplayPdev *pdev);
VOID DisableHardware(DisplayPdev *pdev);
// Fills the per-chip table for the mode's variant; FALSE for a mode of neither variant.
BOOL FillFunctionTable(DisplayPdev *pdev);

// ---- Resource-manager relay ----
HANDLE RmRelayOpenClient(HANDLE hDriver);
void RmRelayCloseClient(HANDLE hDriver);
uint32_t RmRelayGetDeviceName(HANDLE h, uint16_t index, char name[128]);
uint32_t RmRelayAllocContextDma(HANDLE h, uint32_t handle, uint32_t contextClass, uint32_t base, uint32_t limit,
                                uint16_t flags);
uint32_t RmRelayFree(HANDLE h, uint32_t handle);
uint32_t RmRelayOpenChannel(HANDLE h, uint16_t index, uint32_t word, void **fifo);
uint32_t RmRelayCloseChannel(HANDLE h, uint16_t index, void *fifo);
uint32_t RmRelayQueryDmaChannel(HANDLE h, uint32_t handle, uint32_t word, uint32_t inAddress, uint32_t outAddress);
// Checks a kick-off's three channel words with the resource manager; 0 when they name one channel,
// with the limit of its push-buffer context.
uint32_t RmRelayCheckDmaChannel(HANDLE h, const uint32_t words[3], uint32_t *limit);
uint32_t RmRelayGetRegion(HANDLE h, const char *name, uint32_t *address, uint32_t *size);
uint32_t RmRelayReleaseRegion(HANDLE h, uint32_t address);

// ---- Chip objects and the command FIFO ----
BOOL BuildObjectGraphB(DisplayPdev *pdev);
BOOL BuildObjectGraphC(DisplayPdev *pdev);
void FreeObjectGraphB(DisplayPdev *pdev);
void FreeObjectGraphC(DisplayPdev *pdev);
// Frees the graph of the mode's variant when one exists.
void FreeObjectGraph(DisplayPdev *pdev);
void WaitIdleB(DisplayPdev *pdev);
void WaitIdleC(DisplayPdev *pdev);
void RegainFifoB(DisplayPdev *pdev);
void RegainFifoC(DisplayPdev *pdev);
void ClearDmaPusherLength(DisplayPdev *pdev);
void WaitAllIdle(DisplayPdev *pdev);
BOOL IsBusyB(DisplayPdev *pdev);
BOOL IsBusyC(DisplayPdev *pdev);
// Waits until the free count is at least this many bytes and keeps the count read in fifoFree.
void FifoWait(DisplayPdev *pdev, uint32_t bytes);
// The vertical blank and scan line of variant B (DirectDraw's hooks).
BOOL InVBlankB(DisplayPdev *pdev);
BOOL NotInVBlankB(DisplayPdev *pdev);
void WaitVBlankEndB(DisplayPdev *pdev);
void WaitVBlankStartB(DisplayPdev *pdev);
uint32_t GetScanLineB(DisplayPdev *pdev);
// Points the destination surface at an offset and pitch, unless the engine holds them already.
void SetDestSurface(DisplayPdev *pdev, uint32_t offset, uint32_t pitch);
// Points the source surface of screen copies at an offset and pitch, unless it holds them already.
void SetSourceSurface(DisplayPdev *pdev, uint32_t offset, uint32_t pitch);
// Gives the clip object all of video memory again when something narrowed it.
void ClipReset(DisplayPdev *pdev);
// The ROP a primitive whose chip source is the brush writes: one that ignores the source becomes
// the source ROP of the same function.
uint32_t BrushRopAsSource(uint32_t rop3);

// ---- Drawing procedures of the per-chip table ----
void FillSolid(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4, ULONG colour, const POINTL *brushOrigin);
void FillPattern(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4, const struct DisplayBrush *brush,
                 const POINTL *brushOrigin);
void BltMonoToScreen(DisplayPdev *pdev);
void BltTranslatedToScreen(DisplayPdev *pdev);
void BltNativeToScreen(DisplayPdev *pdev);
void BltScreenToScreen(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4, const POINTL *sourcePoint,
                       const RECTL *target);
void CopyNativeToScreen(DisplayPdev *pdev);
void TextOutHw(DisplayPdev *pdev);
uint32_t KickClientDma(DisplayPdev *pdev, uint32_t context, uint32_t channel, uint32_t key, uint32_t start,
                       uint32_t end);
void BltSourcePatternToScreen(DisplayPdev *pdev);
void StrokePathHw(DisplayPdev *pdev);
void LineToHw(DisplayPdev *pdev);

// Host data for the image-from-CPU object: rows of bytesPerRow bytes, each row strideDwords dwords
// after the last, with a 1-3 byte tail sent as one zero-padded dword; and a run of bytes.
void PumpImageData(DisplayPdev *pdev, const uint8_t *source, uint32_t bytesPerRow, uint32_t rows,
                   uint32_t strideDwords);
void PumpBytes(DisplayPdev *pdev, const uint8_t *bytes, uint32_t count);

// ---- Offscreen memory ----
BOOL EnableOffscreenHeap(DisplayPdev *pdev, uint32_t start, uint32_t end);
void DisableOffscreenHeap(DisplayPdev *pdev);
BOOL BuildDmaBufferHeap(DisplayPdev *pdev);
BOOL MoveDeviceBitmapsOut(DisplayPdev *pdev);
void MoveDeviceBitmapsBack(DisplayPdev *pdev);
void AssertModeOffscreen(DisplayPdev *pdev);

// ---- Pointer, DirectDraw, palette, lookup table, windows ----
BOOL EnablePointer(DisplayPdev *pdev);
void AssertModePointer(DisplayPdev *pdev, BOOL enable);
#define PTR_CUSTOM_COLOURS 0x40
#define PTR_HW_SHAPE 0x80
#define DD_NO_CURSOR_REGION 0x200000
#define CURSOR_REGION_BYTES 0x5000
#define CURSOR_SLOT_BYTES 0x1000
#define CURSOR_SHOWN_SLOT 4     // the slot SetCursorShapeHw fills, at region + 0x4000
#define CURSOR_TEXELS 1024      // 32 x 32
// The hardware cursor: mask conversion, the shape key and the per-chip hooks.
void ConvertCursorMask(const uint8_t masks[256], uint16_t *image);
uint32_t CursorShapeChecksum(const uint8_t masks[256]);
void ShowCursorHw(DisplayPdev *pdev, BOOL show);
void MoveCursorHw(DisplayPdev *pdev, LONG x, LONG y);
void SetCursorShapeHw(SURFOBJ *surface, LONG x, LONG y, LONG hotX, LONG hotY, const uint16_t *image);
void EnableCursorB(DisplayPdev *pdev, BOOL enable);
void EnableCursorC(DisplayPdev *pdev, BOOL enable);
// Points the chip's cursor address registers at a slot of the region.
void SetCursorSlot(DisplayPdev *pdev, uint32_t slot);
// Writes an extended register through the mapped VGA windows.
void WriteCrtc(DisplayPdev *pdev, uint8_t index, uint8_t value);
void WriteSequencer(DisplayPdev *pdev, uint8_t index, uint8_t value);
BOOL EnableDirectDrawHooks(DisplayPdev *pdev);
void DisableDirectDrawHooks(DisplayPdev *pdev);
void AssertModeDirectDraw(DisplayPdev *pdev, BOOL enable);
BOOL CreatePdevPalette(DisplayPdev *pdev, DEVINFO *devInfo);
void DeletePdevPalette(DisplayPdev *pdev);
BOOL EnablePalette(DisplayPdev *pdev);
BOOL ApplyLut(DisplayPdev *pdev, const uint8_t lut[768]);
// The chip's palette object (subchannel 0) loads the whole palette buffer into the DAC.
#define PALETTE_OBJECT 0xA00F3
void LoadPalette(DisplayPdev *pdev);
// Loads the DAC with the lookup table followed by the ramp (modes above 8 bits per pixel).
BOOL LoadDacThroughRamp(DisplayPdev *pdev, const GammaRamp *ramp);
ULONG SetGammaRamp(DisplayPdev *pdev, const GammaRamp *ramp);
ULONG GetGammaRamp(DisplayPdev *pdev, GammaRamp *ramp);
ULONG ResetGammaRamp(DisplayPdev *pdev);
// Escapes 0x698E and 0x698F: 1 when the block was exactly a GammaRamp and was taken or given.
ULONG EscapeSetGammaRamp(DisplayPdev *pdev, ULONG inputSize, const void *input);
ULONG EscapeGetGammaRamp(DisplayPdev *pdev, ULONG outputSize, void *output);
// Registry values under the miniport's key; false when the miniport refused.
bool DisplayRegistryRead(DisplayPdev *pdev, const char *name, void *buffer, uint32_t length);
bool DisplayRegistryWrite(DisplayPdev *pdev, const char *name, const void *data, uint32_t length);
void StampWindowRecords(DisplayPdev *pdev);

// ---- OpenGL client: escapes 0x6988, 0x7001 and WNDOBJ_SETUP, window pages ----
ULONG EscapeClientAttach(DisplayPdev *pdev, ULONG inSize, const void *in, ULONG outSize, void *out);
ULONG EscapeKickoff(DisplayPdev *pdev, ULONG inSize, const void *in, ULONG outSize, void *out);
ULONG EscapeWndObjSetup(SURFOBJ *surface, ULONG inSize, const void *in, ULONG outSize, void *out);
BOOL ValidateClientDma(DisplayPdev *pdev, uint32_t context, uint32_t channel, uint32_t key, uint32_t start,
                       uint32_t end);
uint32_t SetupClientWindow(SURFOBJ *surface, void *page);
uint32_t AcquireWindowLock(DisplayPdev *pdev, SharedWindowInfo *page);
void ReleaseWindowLock(DisplayPdev *pdev, SharedWindowInfo *page);
uint32_t ClipRectToScreen(DisplayPdev *pdev, SharedWindowRect *rect);
VOID APIENTRY WndObjChangeProc(WNDOBJ *pwo, FLONG fl);

// Sends a device control to the miniport; true when it succeeded.
static inline bool DisplayIoctl(HANDLE h, DWORD code, void *in, DWORD inSize, void *out, DWORD outSize,
                                DWORD *returned) {
  DWORD dummy = 0;
  return EngDeviceIoControl(h, code, in, inSize, out, outSize, returned ? returned : &dummy) == 0;
}
