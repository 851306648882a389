// The chip's drawing engine as tests and tools see it: the display driver's command FIFO (one PIO
// channel behind the register accessors), its object table and subchannel bindings, the
// connections between objects resolved into render contexts, DMA contexts, notifiers, the method
// trace, the free-count model with its credit checker, and the scan-out of the displayed picture.
// See README.md in this directory for what each class does with each method.
#pragma once

#include "kvx/kvx.h"

// Register-range offsets of the FIFO control and DMA pusher registers (the driver's `fifoRegs`).
#define KVX_REG_FIFO_CONTROL 0x4B0000
#define KVX_FIFO_STATUS 0x100          // busy while any bit of 0x10111 is set
#define KVX_FIFO_SWITCH1 0x500         // bit 0 set while the FIFO runs
#define KVX_PUSHER_IDLE 0x1214         // bit 0x10 set while the pusher is idle
#define KVX_PUSHER_RUNNING 0x1220      // nonzero while a transfer runs
#define KVX_FIFO_SWITCH3 0x1240        // bit 0 set while the pusher runs
#define KVX_PUSHER_CONTEXT 0x1204      // DMA context the pusher fetches through
#define KVX_PUSHER_LENGTH 0x1224       // bytes to fetch
#define KVX_PUSHER_START 0x1228        // offset of the first byte in the context
#define KVX_PUSHER_KEY 0x122C          // second channel word: the channel's key
#define KVX_PUSHER_CHANNEL 0x1238      // first channel word: the DMA channel's handle

// Objects one channel's table holds (the FIFO channel's and each DMA channel's).
#define KVX_CHANNEL_OBJECTS 512

// DMA context classes.
#define KVX_DMA_FROM_MEMORY 2
#define KVX_DMA_NOTIFIER 3
#define KVX_DMA_VIDEO_MEMORY 61

// Owners: the resource manager's client a DMA context or channel belongs to (the core's number
// for it; 0 for tests that drive the chip alone). Objects running on a channel reach only the
// contexts of the channel's owner, as the chip's per-channel context table does: another owner's
// handle names nothing there.
#define KVX_ANY_OWNER 0xFFFFFFFFu

// The PIO channel exists between these (the resource manager's RmOpenChannel and RmCloseChannel).
// Opening a channel that is open already counts another user of it; the objects go with the last.
// The first open names the owner whose contexts the channel's objects reach.
KVX_EXPORT void KvxOpenChannel(ULONG owner = 0);
KVX_EXPORT void KvxCloseChannel(void);
KVX_EXPORT ULONG KvxChannelUsers(void);
KVX_EXPORT ULONG KvxChannelOwner(void);

// Objects of the channel, in handle order, and the object bound to each of the 8 subchannels (0:
// nothing; a class number for a class object).
struct KvxObjectInfo {
  ULONG handle;
  ULONG objectClass;
};
KVX_EXPORT ULONG KvxObjectCount(void);
KVX_EXPORT bool KvxObjectAt(ULONG index, KvxObjectInfo *info);
KVX_EXPORT bool KvxObjectClass(ULONG handle, ULONG *objectClass);
// The last value written to a method of an object; false when never written.
KVX_EXPORT bool KvxObjectMethod(ULONG handle, ULONG method, ULONG *value);
KVX_EXPORT ULONG KvxBinding(ULONG subchannel);

// What a render object draws through: the stages its output passes, the objects that feed them,
// and the surface it ends in. Zero fields are absent.
struct KvxRenderContext {
  ULONG render;                 // the render object
  ULONG ropStage, clipStage, keyStage;
  ULONG rop;                    // the raster-operation object and its value (0xCC without one)
  ULONG ropValue;
  ULONG pattern, clip, key;     // the pattern, clip and colour-key (beta) objects
  ULONG source;                 // the source surface of a blit
  ULONG surface;                // the destination surface
  ULONG surfaceFormat, surfacePitch, surfaceOffset, surfaceContext;
};
// False when the object does not exist or its output reaches no surface.
KVX_EXPORT bool KvxResolveRender(ULONG handle, KvxRenderContext *context);

// DMA contexts: a class, the base address in the creator's address space and a limit (the last
// byte that may be reached), named by a handle among its owner's contexts. Creating fails for a
// handle the owner uses already or an unknown class. Finding with KVX_ANY_OWNER answers the first
// owner's context of that handle.
struct KvxDmaContext {
  ULONG handle;
  ULONG contextClass;
  ULONG_PTR base;
  ULONG limit;
  ULONG owner;
};
KVX_EXPORT bool KvxCreateContext(ULONG handle, ULONG contextClass, ULONG_PTR base, ULONG limit, ULONG owner = 0);
KVX_EXPORT bool KvxDestroyContext(ULONG handle, ULONG owner = 0);
KVX_EXPORT ULONG KvxContextCount(void);
KVX_EXPORT bool KvxContextAt(ULONG index, KvxDmaContext *context);
KVX_EXPORT bool KvxFindContext(ULONG handle, KvxDmaContext *context, ULONG owner = KVX_ANY_OWNER);

// DMA channels (the resource manager's RmAllocDmaChannel and RmFreeDmaChannel): each has its own
// object table and bindings, the push-buffer context it fetches through, an error-notifier context
// and a key, all of one owner, whose contexts alone its objects reach. Writing the pusher-running
// word (0x1220) nonzero fetches [start, start + length) of the context in 0x1204 and runs it on
// the channel whose handle is in 0x1238 and whose key is in 0x122C. A push buffer is a sequence of
// runs: a header count << 18 | subchannel << 13 | method, then count data words for method,
// method + 4, ... A wrong channel word, a count of 0, a method past 0x1FFF, an unknown object,
// another owner's context, a fetch past the context's limit or a run past the fetch ends the run:
// the error notifier gets the fetch offset of the failing header in bytes 8-11 and status 1 at
// byte 14, and the channel stops: its later starts run nothing and write the error notifier again.
// Such an error is the client's, not the driver's: it is counted among the engine errors and
// reported as a client fault (win32/failure.h), which the default handler prints without ending
// the process. The run is synchronous (unless held, below): when the write returns the pusher is
// idle.
KVX_EXPORT bool KvxCreateDmaChannel(ULONG handle, ULONG pushContext, ULONG errorContext, ULONG key, ULONG owner = 0);
KVX_EXPORT bool KvxDestroyDmaChannel(ULONG handle, ULONG owner = 0);
KVX_EXPORT ULONG KvxDmaChannelCount(void);
// Whether a channel (of any owner) stopped after an error.
KVX_EXPORT bool KvxDmaChannelStopped(ULONG channel);
// Fetches started since the reset.
KVX_EXPORT ULONG KvxPusherRuns(void);
// Each start as the pusher registers named it, in order: the last KVX_RUNS_KEPT of them.
#define KVX_RUNS_KEPT 1024
struct KvxPusherRun {
  ULONG channel, context, start, length;
};
KVX_EXPORT bool KvxPusherRunAt(ULONG index, KvxPusherRun *run);
// Empties the record of starts and gives its memory back; KvxPusherRuns counts from 0 again.
KVX_EXPORT void KvxPusherRunsClear(void);
// Hold mode: a start waits, the pusher reading as running (the driver's idle polls busy), until
// KvxReleasePusher runs it, notify tail and all; a start while one waits is an engine error.
// KvxReleasePusher answers whether a transfer waited.
KVX_EXPORT void KvxHoldPusher(bool hold);
KVX_EXPORT bool KvxReleasePusher(void);
KVX_EXPORT bool KvxPusherHeld(void);
// A DMA channel's objects (in handle order), their methods and its 8 bindings, as its runs left
// them; false or 0 when the channel or object does not exist. The channel is found by its handle
// among every owner's.
KVX_EXPORT ULONG KvxDmaChannelObjectCount(ULONG channel);
KVX_EXPORT bool KvxDmaChannelObjectAt(ULONG channel, ULONG index, KvxObjectInfo *info);
KVX_EXPORT bool KvxDmaChannelObjectMethod(ULONG channel, ULONG handle, ULONG method, ULONG *value);
KVX_EXPORT ULONG KvxDmaChannelBinding(ULONG channel, ULONG subchannel);

// A hung engine: while set, operations complete but write no notifier, so a driver waiting on
// one waits for ever. Reset clears it.
KVX_EXPORT void KvxDropNotifies(bool drop);

// A defect planted in the model, for the fault guard's tests: before the next method a client's
// push buffer runs, the model's own code stores to `address` (which may be null) as a stray
// pointer of its own would. It fires once; a reset disarms it.
KVX_EXPORT void KvxPlantModelFault(ULONG_PTR address);

// Engine errors (unknown handle or class, method of nothing, DMA past a limit, FIFO written past
// its credit), in order. Each is also reported through PlatformFailure. The count is of every
// error since the reset; the last KVX_ERRORS_KEPT of them are kept. KvxErrorAt copies error
// `index` into the caller's record, false for one never given or no longer kept.
#define KVX_ERRORS_KEPT 1024
struct KvxErrorRecord {
  char text[256];
};
KVX_EXPORT ULONG KvxErrorCount(void);
KVX_EXPORT bool KvxErrorAt(ULONG index, KvxErrorRecord *error);

// The method trace: every bind and method written into the FIFO or run from a push buffer, in
// order. The count is of every entry since the reset or the last clear; the last KVX_TRACE_KEPT
// are kept (KvxTraceAt answers false for an older one).
#define KVX_TRACE_KEPT 65536
struct KvxTraceEntry {
  ULONG subchannel;
  ULONG object;                 // the object bound when the method arrived (the handle for a bind)
  ULONG method;                 // 0 for a bind
  ULONG value;
};
KVX_EXPORT ULONG KvxTraceCount(void);
KVX_EXPORT bool KvxTraceAt(ULONG index, KvxTraceEntry *entry);
KVX_EXPORT void KvxTraceClear(void);

// Free-count model: the next reads of a free count give these values, one each, then the
// configured count again. Writing more bytes than the last read gave is a credit error.
KVX_EXPORT void KvxScriptFreeCounts(const USHORT *counts, ULONG count);
KVX_EXPORT ULONG KvxCreditErrors(void);

// The FIFO control and pusher registers read busy this many times before they read idle.
KVX_EXPORT void KvxSetFifoBusyReads(ULONG reads);
// The engine status reads busy this many times from now on, then idle.
KVX_EXPORT void KvxSetEngineBusyReads(ULONG reads);

// The displayed picture: the primary surface from the CRTC start, pitch and depth the mode set
// programmed, through the DAC, as 0x00RRGGBB pixels. False when the CRTC holds no graphics mode
// or the picture does not fit the buffer or video memory.
KVX_EXPORT bool KvxScreen(ULONG *pixels, ULONG capacity, ULONG *width, ULONG *height);

// The beam under a test clock: it stands at `line` and every poll of input status 1 or read of
// the scan-line register's low byte moves it `linesPerPoll` on, wrapping at the vertical total the
// CRTC holds. Until the first call input status 1 follows its fixed read pattern.
KVX_EXPORT void KvxSetScanClock(ULONG line, ULONG linesPerPoll);
KVX_EXPORT ULONG KvxScanLine(void);

// Flips: a buffer started on an image-to-video object (the primary flip object, the overlay's
// buffers) is shown from the next vertical blank on, and its notifier is written then. Without the
// hold the blank comes at once; with it, starts wait for KvxVerticalBlank or for the clocked beam
// to enter the blank. KvxHeldFlips counts the objects whose start waits.
KVX_EXPORT void KvxHoldFlips(bool hold);
KVX_EXPORT void KvxVerticalBlank(void);
KVX_EXPORT ULONG KvxHeldFlips(void);

// The 3D engine's texel fetch as the triangle object reaches it: texel (x, y) of `level` of the
// texture its methods name (DMA context 0x300, offset 0x304, format word 0x308), the stored 16 bits
// and the texel as 0xAARRGGBB. False when the object is no triangle object or the texel lies
// outside the texture.
KVX_EXPORT bool KvxTextureTexel(ULONG triangleObject, ULONG level, ULONG x, ULONG y, ULONG *raw, ULONG *argb);
// The same fetch through a triangle object of a DMA channel.
KVX_EXPORT bool KvxDmaChannelTextureTexel(ULONG channel, ULONG triangleObject, ULONG level, ULONG x, ULONG y,
                                          ULONG *raw, ULONG *argb);
