// The drawing engine's state, shared by the simulator's engine files; part of the board state and
// reached under the board lock.
#pragma once

#include <deque>
#include <map>
#include <vector>

#include "kvx/engine.h"
#include "kvx/device_writes.h"
#include "common/record_ring.h"

// What a class's objects are to the graph.
enum KvxClassKind {
  KvxKindConnector = 0,   // ties one object's output to other objects' inputs
  KvxKindStage,           // rop, clip or colour-key stage between a render object and a surface
  KvxKindSurface,
  KvxKindRender,          // draws: its output leads through stages to a surface
  KvxKindPalette,
  KvxKindState,           // holds values that stages and renderers read (rop, pattern, clip, key)
  KvxKindOther,
};

// A variant-C context method: the object it names plays this role for the render object.
enum KvxRole { KvxRoleNone = 0, KvxRoleClip, KvxRolePattern, KvxRoleRop, KvxRoleSource, KvxRoleSurface };

struct KvxClassInfo {
  ULONG number;
  KvxClassKind kind;
  const char *name;
  KvxRole contextRoles[8];   // methods 0x180 to 0x19C
};

struct KvxObject {
  ULONG handle;
  const KvxClassInfo *info;
  std::map<ULONG, ULONG> methods;   // last value written to each method
  bool notifyPending;                // method 0x104 asked for a notification
  KvxRenderContext stream;           // image from CPU: where the pixels of the current image go
  ULONG streamed;                    // pixels of the current image received
  ULONG shownBuffer;                 // image to video: the buffer descriptor started last
  ULONG heldBuffer;                  // image to video: 1 + the buffer started since the last blank, or 0
  bool started;                      // image to video: a start has taken effect since it was made
  ULONG heldDescriptor[4];           // image to video: offset, pitch, size and format as started
  ULONG shownDescriptor[4];          // and as the last blank latched them
  std::vector<ULONG> slots;          // 3D triangle: 16 vertex packets of 8 words
};

// A client's DMA channel: the pusher runs its push buffers on the channel's own objects, which
// reach the owner's contexts only.
struct KvxDmaChannel {
  ULONG handle, pushContext, errorContext, key, owner;
  std::map<ULONG, KvxObject> objects;
  ULONG bound[8];
  bool stopped;                      // an error ended a run: later starts run nothing
};

// DMA contexts and channels are named by (owner, handle).
typedef std::pair<ULONG, ULONG> KvxOwnedHandle;

struct KvxEngine {
  ULONG channelUsers;
  std::map<ULONG, KvxObject> objects;
  ULONG bound[8];
  std::map<KvxOwnedHandle, KvxDmaContext> contexts;
  ULONG channelOwner;                // the PIO channel's owner, set by its first open
  ULONG owner;                       // whose contexts the objects running now reach
  bool clientRun;                    // a client's push buffer runs: its errors are the client's
  RecordRing<KvxTraceEntry, KVX_TRACE_KEPT> trace;
  RecordRing<KvxErrorRecord, KVX_ERRORS_KEPT> errors;
  std::deque<USHORT> scriptedFree;
  long credit;                       // bytes the last free-count read allows still
  ULONG creditErrors;
  ULONG fifoBusyReads;
  uint64_t clock;                    // operations completed, the notifiers' time stamp
  bool dropNotifies;                 // a hung transfer: no notifier is written
  std::map<KvxOwnedHandle, KvxDmaChannel> dmaChannels;
  bool holdFlips;                    // buffer starts wait for the next vertical blank
  RecordRing<KvxPusherRun, KVX_RUNS_KEPT> runs;   // the starts, in order
  bool holdPusher;                   // starts wait for KvxReleasePusher
  bool pusherHeld;                   // a start waits: the pusher reads as running
  KvxPusherRun heldRun;
  ULONG heldKey;                     // the held start's second channel word
  std::vector<ULONG> blitBand;       // the blit's band of source pixels, kept from blit to blit
  std::vector<BYTE> lineBuffer;      // the memory-to-memory copy's, kept from copy to copy
  bool faultPlanted;                 // the next method a push buffer runs stores to plantedAt
  ULONG_PTR plantedAt;
};

extern KvxEngine &g_engine;

void KvxEngineReset(void);
const KvxClassInfo *KvxFindClass(ULONG number);
KvxObject *KvxFindObject(ULONG handle);
void KvxEngineError(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Runs run(argument) on this thread with a fault of an access to a page of the DMA contexts of the
// owner whose objects run now turned into the answer false (run left where it faulted); true when
// it ran through. Any other fault ends the process as the model's own. The run is left by a jump:
// nothing alive in it between this call and an access to a context may own memory or other
// resources (a destructor that the jump skips).
bool KvxGuarded(void (*run)(void *), void *argument);
// A method written to an object bound in the FIFO (after the class object's own methods).
void KvxObjectMethodWrite(KvxObject *object, ULONG method, ULONG value);
// A DMA context of the owner whose objects run now; null when that owner has none of the handle.
const KvxDmaContext *KvxContextOf(ULONG handle);
// The host address of [offset, offset + bytes) of a DMA context of the owner whose objects run
// now, or null after reporting an error. Offsets are 64-bit: callers form them from client words
// without wrapping. Writes are refused through a class-2 context that lies in system memory.
const BYTE *KvxDmaAddress(ULONG handle, uint64_t offset, uint64_t bytes, const char *user);
BYTE *KvxDmaWriteAddress(ULONG handle, uint64_t offset, uint64_t bytes, const char *user);
// False, after reporting an error, when the engine may not write through the context (class 2 in
// system memory); true for other classes and for a handle that names no context.
bool KvxDmaWritable(ULONG handle, const char *user);
// Whether [address, address + bytes) lies in the chip's video memory (its own array or a view).
bool KvxInVideoMemory(const BYTE *address, uint64_t bytes);
// FIFO area accesses (offset inside the 8 subchannels) and the control registers' polled reads.
ULONG KvxFifoRead(ULONG offset, unsigned size);
void KvxFifoWrite(ULONG offset, unsigned size, ULONG value);
// One bind (method 0) or method arriving in a subchannel of the current object table, from the
// FIFO or from a push buffer.
void KvxChannelMethod(ULONG subchannel, ULONG method, ULONG value);
// A store into the FIFO control registers: writing the pusher-running word starts a fetch.
void KvxPusherRegisterWrite(ULONG offset, ULONG value);
bool KvxFifoControlRead(ULONG offset, ULONG *value);
// The render context of an object, with the board lock held.
bool KvxResolveLocked(ULONG handle, KvxRenderContext *context);
// Runs the 2D operation a render object's method starts (after the value is stored).
void KvxEngine2dMethod(KvxObject *object, ULONG method);
// The memory-to-memory object's copy (its notify method, before the notifier is written).
void KvxMemoryToMemory(KvxObject *object);

// The last value written to a method of an object, 0 when never written.
inline ULONG KvxMethodValue(const KvxObject *object, ULONG method) {
  auto at = object->methods.find(method);
  return at == object->methods.end() ? 0 : at->second;
}

// For the scaling objects: a pixel format's bytes, stored bits and opaque bits; a rectangle of
// the render context's surface drawn with a source given per destination pixel, through the ROP,
// the pattern and the clip stage as the other 2D operations draw. `check`, when given, is shown
// the rectangle left after clipping before any pixel is drawn; false draws none.
bool KvxFormatOf(ULONG format, ULONG *bytes, ULONG *used, ULONG *opaque);
typedef ULONG (*KvxPixelSource)(void *data, LONG x, LONG y);
typedef bool (*KvxSourceCheck)(void *data, LONG left, LONG top, LONG right, LONG bottom);
void KvxDrawRect(const KvxRenderContext &context, LONG left, LONG top, LONG right, LONG bottom, KvxPixelSource source,
                 KvxSourceCheck check, void *data, const char *user);
// The stretched image from CPU (0x36) and the scaled image from memory (0x37).
void KvxScaledImageMethod(KvxObject *object, ULONG method);
// An operation of the object is done: the clock moves on and an asked-for notification is written.
void KvxOperationDone(KvxObject *object);
// Writes the 16-byte notifier record (time stamp, status 0) into a notifier context.
void KvxWriteNotifier(ULONG context, ULONG objectHandle);
// The object whose output method names the connector.
KvxObject *KvxProducerOf(ULONG connector);
// Video: the fixed integer YUV to RGB conversion (0x00RRGGBB), the image-to-video object's buffer
// start and the overlay laid over the composed screen where the destination key matches.
ULONG KvxYuvToRgb(ULONG y, ULONG u, ULONG v);
void KvxVideoBufferStart(KvxObject *object, ULONG buffer);
// The vertical blank: every buffer start made since the last one takes effect and notifies.
void KvxVerticalBlankLocked(void);
// Where the scan-out reads the primary picture once a flip has shown a buffer of the image-to-video
// object feeding the mixer's primary input; false before any flip.
bool KvxFlippedPrimary(ULONG *offset, ULONG *pitch);
void KvxComposeOverlay(ULONG *pixels, ULONG width, ULONG height, ULONG start, ULONG pitch, ULONG bitsPerPixel);
// The 3D triangle object's vertex methods (after the value is stored).
void KvxTriangleMethod(KvxObject *object, ULONG method);
