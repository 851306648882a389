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
// Host sources: a 1-bit source (with the pattern colour of pattern ROPs), a 4-bit source on an
// 8-bit screen, or one in the screen's format.
typedef void (*DisplayBltHostProc)(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4, SURFOBJ *source,
                                   const POINTL *sourcePoint, const RECTL *target, XLATEOBJ *pxlo,
                                   ULONG patternColour);
typedef void (*DisplayCopyNativeProc)(DisplayPdev *pdev, SURFOBJ *source, const POINTL *sourcePoint,
                                      const RECTL *target);
typedef BOOL (*DisplayTextOutProc)(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclOpaque,
                                   BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque);
typedef BOOL (*DisplayStrokePathProc)(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                                      POINTL *pptlBrushOrg, LINEATTRS *plineattrs, MIX mix);
typedef BOOL (*DisplayLineToProc)(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                                  RECTL *prclBounds, MIX mix);
typedef void (*DisplayBltSourcePatternProc)(DisplayPdev *pdev, SURFOBJ *source, const POINTL *sourcePoint,
                                            const RECTL *target, ULONG rop3, const ULONG *colour);

// Starts a client's push-buffer transfer: 1 started (or nothing to send), 0 refused.
typedef uint32_t (*DisplayKickProc)(DisplayPdev *pdev, uint32_t context, uint32_t channel, uint32_t key,
                                    uint32_t start, uint32_t end);

// The 14-slot per-chip table, in its fixed order.
typedef struct DisplayFunctions {
  DisplayFillSolidProc fillSolid;
  DisplayFillPatternProc fillPattern;
  DisplayBltHostProc bltMonoToScreen;
  DisplayBltHostProc bltTranslatedToScreen;
  DisplayBltHostProc bltNativeToScreen;
  DisplayBltScreenProc bltScreenToScreen;
  DisplayCopyNativeProc copyNativeToScreen;
  DisplayTextOutProc textOutHw;
  DisplayHwProc waitIdle;
  DisplayHwProc regainFifo;
  DisplayKickProc kickClientDma;   // variant B only
  DisplayBltSourcePatternProc bltSourcePatternToScreen;
  DisplayStrokePathProc strokePathHw;
  DisplayLineToProc lineToHw;
} DisplayFunctions;

// The four per-chip hardware cursor hooks the pointer enable step installs.
typedef struct DisplayCursorHooks {
  void (*showHide)(DisplayPdev *pdev, BOOL show);
  void (*move)(DisplayPdev *pdev, LONG x, LONG y);
  void (*setShape)(SURFOBJ *surface, LONG x, LONG y, LONG hotX, LONG hotY, const uint16_t *image);
  void (*enable)(DisplayPdev *pdev, BOOL enable);
} DisplayCursorHooks;

// One block of a first-fit allocator over 16-byte granules. The blocks form a ring in address
// order; the free ones are also chained, in address order, from the ring's root.
typedef struct HeapBlock HeapBlock;
struct HeapBlock {
  uintptr_t prev;        // previous block in address order; bit 0 set while this block is free
  HeapBlock *next;       // next block in address order
  HeapBlock *nextFree;   // next block on the free list; HEAP_LIST_END ends it
  uint32_t size;         // in 16-byte granules
  uintptr_t address;
};
#define HEAP_LIST_END ((HeapBlock *)1)
#define HEAP_TAG 0x6444434D   // "MCDd"

// Where a device bitmap lives in video memory. Kind 0: in the pool; 1: evictable; 2: permanent.
typedef struct DeviceSurface DeviceSurface;
typedef struct OffscreenNode OffscreenNode;
struct OffscreenNode {
  uint32_t kind;
  uint32_t width, height;
  OffscreenNode *next, *prev;
  uint32_t unused;
  DeviceSurface *owner;   // null for the screen
  uintptr_t bits, address;
  uint32_t pitch;
};
#define NODE_POOL 0
#define NODE_EVICTABLE 1
#define NODE_PERMANENT 2

// The dhsurf of a device bitmap: in video memory (a node) or cached as a locked DIB.
#define DFB_IN_VIDEO_MEMORY 0
#define DFB_IN_DIB 1
struct DeviceSurface {
  uint32_t kind;
  uint32_t width, height;
  DisplayPdev *pdev;
  void *data;             // the OffscreenNode, or the DIB's SURFOBJ
  int32_t countdown;      // uses as a source left before moving back into video memory
  uint32_t stamp;         // heapStamp when the countdown was last set
};

#if defined(KORA_I386)
static_assert(sizeof(HeapBlock) == 20 && sizeof(OffscreenNode) == 40 && sizeof(DeviceSurface) == 28,
              "heap record layouts");
#endif

// The offscreen heap's part of the record.
typedef struct OffscreenHeap {
  HeapBlock heapRoot;
  OffscreenNode evictList, pinnedList;   // sentinels: next runs newest to oldest
  OffscreenNode *poolFree;
  void *poolBlocks;                      // the pool's 4000-byte blocks, chained by their first word
  uint32_t heapStamp;
  SURFOBJ *srcWrapper, *dstWrapper, *brushWrapper;
  HSURF wrapperHandles[3];               // the wrappers' own handles: their SURFOBJs' are rewritten
  OffscreenNode *screenNode;
} OffscreenHeap;

typedef struct DisplayNotifier {
  uint8_t bytes[16];
} DisplayNotifier;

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

// The per-variant chip procedures the DirectDraw callbacks call.
typedef uint32_t (*DirectDrawHook)(DisplayPdev *pdev);
typedef struct DirectDrawHooks {
  DirectDrawHook IsBusy, InVBlank, WaitVBlankEnd, WaitVBlankStart, GetScanLine, FifoReady;
} DirectDrawHooks;
// An issued flip, pending until the chip has written its notifier.
typedef struct DdFlipRecord {
  uint32_t pending;
  uint32_t shownSurface;   // offset of the surface the flip shows
} DdFlipRecord;
#define DD_HOOKS_READY 0x04
#define DD_OWNS_HEAP 0x08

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
  DisplayNotifier ddIdleNotifier;
  uint32_t engineHangs;      // notifier waits that ended at their time-out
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
  DisplayNotifier ddFlipNotifier, ddOverlayNotifier, ddStagingNotifier, paletteNotifier;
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
  uint32_t frameBufferLength;   // bytes of the frame buffer's mapping
  uint32_t frameRegion;         // the answered address of the "frame buffer" region while held
  bool frameRegionHeld;
  uint32_t windowLockHandles[DISPLAY_WINDOW_PAGES];   // the memory lock of each entry of windowPages
  // DirectDraw: the hooks, the heap it owns while enabled, the overlays and the 4:2:0 set.
  DirectDrawHooks ddHooks;
  HeapBlock *ddHeap;          // &ddHeapRoot while DirectDraw owns the offscreen memory, else null
  HeapBlock ddHeapRoot;
  uint32_t ddFourCC[8];
  void *ddOverlaySlots[10];   // DD_SURFACE_LOCAL records
  uint32_t ddOverlayCount;
  void *ddOverlayRequest;     // the lplpSList of the request that made them
  uint32_t ddOverlayBuffer;
  uint32_t ddOverlayShown;
  uint32_t ddPlanarBlock, ddPlanarSecond;
  uint32_t ddShadow[3];
  uint32_t ddPlanarUsers;     // surfaces whose image lies in ddPlanarBlock
  DdFlipRecord ddFlipPrimary, ddFlipOverlay;
  // The overlay's last update: the source's corner (sign-extended from 16 bits) and the heights of
  // the source and destination rectangles, both 0 while hidden.
  int32_t ddOverlaySrcLeft, ddOverlaySrcTop;
  uint32_t ddOverlaySrcHeight, ddOverlayDstHeight;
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

// Names the resource manager still holds after it refused their free or release (held_names.cpp).
#define HELD_NAMES_ASIDE 8
typedef struct HeldNames {
  uint32_t *names;   // pool memory, grown as needed; null while empty
  uint32_t count, capacity;
  uint32_t aside[HELD_NAMES_ASIDE];   // refusals the pool could not take, sent again with the others
  uint32_t asideCount;
  bool asideSinceModeSet;   // a name went aside since the last mode set: the next one fails
  bool lost;         // a refusal neither the pool nor the record could hold: the core holds a name this list does not
} HeldNames;

// Keeps a refused name: once, for names that stand for one object (a context's handle); as often
// as refused, for names that several grants share (the regions in the core's one view).
void HeldAdd(HeldNames *held, uint32_t name, bool once);
// Sends the request for each name again and keeps those refused again; true when none is left and
// none was lost.
bool HeldSendAgain(HeldNames *held, HANDLE h, uint32_t (*send)(HANDLE h, uint32_t name));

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
  // Contexts whose free the core refused: the core still holds them, and the next object graph
  // asks for the same handles, so they are freed again before it is built.
  HeldNames heldContexts;
  // Regions whose release the core refused: released again before the next region request.
  HeldNames heldRegions;
  // Likewise a channel whose close was refused: closed again before the next open, which would
  // otherwise find the old objects on it.
  void *heldFifo;
  uint16_t heldFifoDevice;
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
// Gives the "frame buffer" region of the current mode back to the resource manager, if held.
void ReleaseFrameRegion(DisplayPdev *pdev);
// Releases a region; a refused release is kept and sent again before the next region request.
void ReleaseRegion(DisplayPdev *pdev, uint32_t address);
// Sends every refused release again; false while the core still refuses one.
bool ReleaseHeldRegions(DisplayPdev *pdev);
void CloseDisplayChannel(DisplayPdev *pdev);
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
// Waits while the notifier's status is 0x00FF (outstanding), for at most NOTIFIER_TIMEOUT_MS on
// the performance counter. FALSE at the time-out: the engine is reported hung and the notifier is
// marked done, so that the next wait on it does not inherit the hang.
#define NOTIFIER_TIMEOUT_MS 500
BOOL WaitNotifier(DisplayPdev *pdev, DisplayNotifier *notifier);
// The same wait on a status byte that the chip clears to 0 when it is done (the DMA buffer's
// notifier); at the time-out the byte is cleared, so that the next wait on it does not inherit the
// hang.
BOOL WaitStatusByteCleared(DisplayPdev *pdev, volatile uint8_t *status);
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
void BltMonoToScreen(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4, SURFOBJ *source,
                     const POINTL *sourcePoint, const RECTL *target, XLATEOBJ *pxlo, ULONG patternColour);
void BltTranslatedToScreen(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4, SURFOBJ *source,
                           const POINTL *sourcePoint, const RECTL *target, XLATEOBJ *pxlo, ULONG patternColour);
void BltNativeToScreen(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4, SURFOBJ *source,
                       const POINTL *sourcePoint, const RECTL *target, XLATEOBJ *pxlo, ULONG patternColour);
void BltScreenToScreen(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4, const POINTL *sourcePoint,
                       const RECTL *target);
void CopyNativeToScreen(DisplayPdev *pdev, SURFOBJ *source, const POINTL *sourcePoint, const RECTL *target);
BOOL TextOutHw(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclOpaque, BRUSHOBJ *pboFore,
               BRUSHOBJ *pboOpaque);
// Glyph strings through the glyph object, and up to four opaque rectangles under a clip.
void RenderGlyphs(DisplayPdev *pdev, STROBJ *pstro, CLIPOBJ *pco, BRUSHOBJ *pboFore);
void DrawOpaqueRects(DisplayPdev *pdev, ULONG count, RECTL *rects, ULONG colour, CLIPOBJ *pco);
// Glyph bits to the glyph object's data port, in bursts of four dwords then single dwords.
void PumpGlyphBits(DisplayPdev *pdev, const uint8_t *bits, uint32_t bytes);
uint32_t KickClientDma(DisplayPdev *pdev, uint32_t context, uint32_t channel, uint32_t key, uint32_t start,
                       uint32_t end);
void BltSourcePatternToScreen(DisplayPdev *pdev, SURFOBJ *source, const POINTL *sourcePoint, const RECTL *target,
                              ULONG rop3, const ULONG *colour);
BOOL StrokePathHw(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo, POINTL *pptlBrushOrg,
                  LINEATTRS *plineattrs, MIX mix);
BOOL LineToHw(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL *prclBounds,
              MIX mix);

// Host data for the image-from-CPU object: rows of bytesPerRow bytes, each row strideDwords dwords
// after the last, with a 1-3 byte tail sent as one zero-padded dword; and a run of bytes.
void PumpImageData(DisplayPdev *pdev, const uint8_t *source, uint32_t bytesPerRow, uint32_t rows,
                   LONG strideDwords);
// One row in bursts of 16 dwords, then 4, then single dwords and a zero-padded 1-3 byte tail.
void PumpRowBursts(DisplayPdev *pdev, const uint8_t *row, uint32_t bytes);
void PumpBytes(DisplayPdev *pdev, const uint8_t *bytes, uint32_t count);
// One row of 1-bit data, `dwords` dwords, into the two-colour expansion.
void PumpMonoRow(DisplayPdev *pdev, const uint8_t *row, uint32_t dwords);
// Reads video memory back into the DMA system buffer through the memory-to-memory object, and
// waits for the transfer's notifier: FALSE when it did not come within the notifier time-out (the
// engine is reported hung and the lines may not have arrived).
BOOL DmaReadOffscreen(DisplayPdev *pdev, uint8_t *destination, uint32_t destinationPitch, const uint8_t *source,
                      uint32_t sourcePitch, uint32_t lineBytes, uint32_t lines);

// ---- Surfaces of the drawing entries ----
// The device's record when the surface is one of its own; null otherwise.
DisplayPdev *SurfaceOwner(const SURFOBJ *so);
DeviceSurface *DeviceSurfaceOf(const SURFOBJ *so);
bool IsScreen(const DisplayPdev *pdev, const SURFOBJ *so);
// The screen or a device bitmap in video memory (not one evicted to a DIB).
bool InVideoMemory(const DisplayPdev *pdev, const SURFOBJ *so);
void SurfacePlace(const DisplayPdev *pdev, const SURFOBJ *so, uint32_t *offset, uint32_t *pitch);
void SetDestFor(DisplayPdev *pdev, const SURFOBJ *so);
void SetSourceFor(DisplayPdev *pdev, const SURFOBJ *so);
// A device bitmap written into the wrapper for the engine; other surfaces come back unchanged.
SURFOBJ *DescribeForEngine(DisplayPdev *pdev, SURFOBJ *so, SURFOBJ *wrapper);
// The hardware semaphore and the FIFO taken back while a client is attached; true when taken.
bool TakeHardware(DisplayPdev *pdev);
void GiveHardware(DisplayPdev *pdev, bool taken);

// ---- Brushes and dither ----
// A run of dither positions in one vertex colour.
typedef struct DitherRun {
  ULONG count;
  ULONG vertex;
} DitherRun;
// Up to 4 runs whose counts add up to 64; returns the end of the runs written.
DitherRun *ComputeDitherRuns(ULONG rgb, DitherRun *runs);
// 8 rows of 8 palette indices from the runs.
void FillDitherPattern(uint8_t *pattern, const DitherRun *runs, const DitherRun *end, ULONG count);

// ---- Offscreen memory ----
// The first-fit allocator: [base, end) in 16-byte granules; an allocation answers 0 when it fails.
BOOL OffscreenHeapInit(uintptr_t base, uintptr_t end, HeapBlock *root);
uintptr_t OffscreenAlloc(uint32_t size, HeapBlock *root);
void OffscreenFree(uintptr_t address, HeapBlock *root);
void OffscreenHeapDestroy(HeapBlock *root);
// The same over the DMA system buffer, one ring for the whole driver.
BOOL DmaBufferHeapInit(uintptr_t base, uintptr_t end);
uintptr_t DmaBufferAlloc(uint32_t size);
void DmaBufferFree(uintptr_t address);
// Whether an address lies in the DMA system buffer.
bool InDmaBuffer(const DisplayPdev *pdev, const void *address);
OffscreenNode *NodeAlloc(DisplayPdev *pdev);
void NodeFree(DisplayPdev *pdev, OffscreenNode *node);
OffscreenNode *AllocOffscreenBitmap(DisplayPdev *pdev, uint32_t width, uint32_t height, BOOL permanent);
OffscreenNode *FreeOffscreenBitmap(DisplayPdev *pdev, OffscreenNode *node);
BOOL MoveDfbToDib(DisplayPdev *pdev, OffscreenNode *node);
BOOL MoveAllDfbsToDib(DisplayPdev *pdev);
BOOL MoveDibToOffscreen(DisplayPdev *pdev, DeviceSurface *dsurf);
void CpuCopyRect(DisplayPdev *pdev, uint8_t **destination, LONG destinationStride, const uint8_t **source,
                 LONG sourceStride, uint32_t rowBytes, uint32_t rows, bool alignOnDestination);
void CopyDibToDfb(DisplayPdev *pdev, DeviceSurface *dsurf, SURFOBJ *dib, OffscreenNode *node, const RECTL *rect);
void CopyDfbToDib(DisplayPdev *pdev, DeviceSurface *dsurf, SURFOBJ *dib, const RECTL *rect);
// Unlocks and deletes a surface the driver made and locked.
void DeleteLockedSurface(SURFOBJ *so, HSURF hsurf);
BOOL EnableHeap(DisplayPdev *pdev);
// Bytes from the start of video memory that the offscreen heaps (GDI's and DirectDraw's) hand
// out: no further than the processor's mapping reaches, and below the cursor's region.
uint32_t OffscreenMemoryEnd(const DisplayPdev *pdev);
void DisableHeap(DisplayPdev *pdev);
BOOL AssertModeHeap(DisplayPdev *pdev, BOOL enable);
// At the first surface enable with a DMA system buffer: its ring, with the first 4 KB (the
// transfer notifier's page) kept back.
BOOL BuildDmaBufferHeap(DisplayPdev *pdev);

// Checks the driver's own assumptions; a failed one is reported as a driver fault.
#define DISPLAY_ASSERT(condition, ...) \
  do {                                 \
    if (!(condition)) {                \
      DisplayAssertFailed(__VA_ARGS__); \
    }                                  \
  } while (0)
void DisplayAssertFailed(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Debug output without the break: for faults of the chip, not of the driver.
void DisplayDebugPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));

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
void SetDirectDrawHeap(DisplayPdev *pdev, BOOL give);
BOOL CreatePdevPalette(DisplayPdev *pdev, DEVINFO *devInfo);
void DeletePdevPalette(DisplayPdev *pdev);
BOOL EnablePalette(DisplayPdev *pdev);
BOOL ApplyLut(DisplayPdev *pdev, const uint8_t lut[768]);
// The chip's palette object (subchannel 0) loads the whole palette buffer into the DAC; variant
// C's graph has no palette object, and there the buffer goes to the DAC through the miniport's
// colour registers instead.
#define PALETTE_OBJECT 0xA00F3
BOOL LoadPalette(DisplayPdev *pdev);
BOOL LoadDacFromPaletteBuffer(DisplayPdev *pdev);
// Loads the DAC with the lookup table followed by the ramp (modes above 8 bits per pixel).
BOOL LoadDacThroughRamp(DisplayPdev *pdev, const GammaRamp *ramp);
ULONG SetGammaRamp(DisplayPdev *pdev, const GammaRamp *ramp);
ULONG GetGammaRamp(DisplayPdev *pdev, GammaRamp *ramp);
ULONG ResetGammaRamp(DisplayPdev *pdev);
// Escapes 0x698E and 0x698F: 1 when the block was exactly a GammaRamp and was taken or given.
ULONG EscapeSetGammaRamp(DisplayPdev *pdev, ULONG inputSize, const void *input);
ULONG EscapeGetGammaRamp(DisplayPdev *pdev, ULONG outputSize, void *output);
// Registry values under the miniport's key (`length` bytes at most read); false when the
// miniport refused, or for no buffer or a length of 0.
bool DisplayRegistryRead(DisplayPdev *pdev, const char *name, void *buffer, uint32_t length);
bool DisplayRegistryWrite(DisplayPdev *pdev, const char *name, const void *data, uint32_t length);
// Cursor colours as cursorColors holds them (colour 2 << 16 | colour 1, each 5-5-5) and as six
// bytes (red, green, blue of colour 1, then of colour 2).
#define CURSOR_COLOURS_DEFAULT 0x7FFF0000u   // colour 1 black, colour 2 white
uint32_t Pack555(uint32_t red, uint32_t green, uint32_t blue);
uint32_t PackCursorColors(const uint8_t bytes[6]);
void UnpackCursorColors(uint32_t colors, uint8_t bytes[6]);
// Sets PTR_CUSTOM_COLOURS when cursorColors is not black and white, clears it otherwise.
void UpdateCustomColoursFlag(DisplayPdev *pdev);
// Black (0x8000) and white (0xFFFF) texels of a monochrome image become colours 1 and 2.
void RecolourCursorImage(const DisplayPdev *pdev, uint16_t *image);
// Rewrites the shown cursor image in the custom colours and empties the shape cache.
void ApplyCursorColors(DisplayPdev *pdev);

// ---- Escapes ----
// Every escape handler takes the escape's buffers as the engine gave them (a null buffer has size 0).
typedef ULONG (*EscapeProc)(SURFOBJ *surface, DisplayPdev *pdev, ULONG inSize, PVOID in, ULONG outSize, PVOID out);
ULONG EscapeBoard(SURFOBJ *surface, DisplayPdev *pdev, ULONG inSize, PVOID in, ULONG outSize, PVOID out);
ULONG EscapeTool(SURFOBJ *surface, DisplayPdev *pdev, ULONG inSize, PVOID in, ULONG outSize, PVOID out);
// Escape 0xE4000000: the calling process's 4 MB frame-buffer window (one per process).
ULONG EscapeMapFrameBuffer(DisplayPdev *pdev, ULONG inSize, const void *in, ULONG outSize, void *out);
// The TV-out sub-escapes 256 to 277 of the board escape; codes outside the range answer 0.
ULONG SubEscape(DisplayPdev *pdev, uint32_t code, ULONG inSize, const void *in, ULONG outSize, void *out);
// The board escape's registry sub-code (10).
ULONG BoardRegistry(DisplayPdev *pdev, ULONG size, const uint8_t *block, ULONG outSize, void *out);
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
