// The drawing engine's state, shared by the simulator's engine files; part of the board state and
// reached under the board lock.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "kvx/engine.h"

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
  std::vector<ULONG> slots;          // 3D triangle: 16 vertex packets of 8 words
};

struct KvxEngine {
  ULONG channelUsers;
  std::map<ULONG, KvxObject> objects;
  ULONG bound[8];
  std::map<ULONG, KvxDmaContext> contexts;
  std::vector<KvxTraceEntry> trace;
  std::vector<std::string> errors;
  std::deque<USHORT> scriptedFree;
  long credit;                       // bytes the last free-count read allows still
  ULONG creditErrors;
  ULONG fifoBusyReads;
  uint64_t clock;                    // operations completed, the notifiers' time stamp
};

extern KvxEngine &g_engine;

void KvxEngineReset(void);
const KvxClassInfo *KvxFindClass(ULONG number);
KvxObject *KvxFindObject(ULONG handle);
void KvxEngineError(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A method written to an object bound in the FIFO (after the class object's own methods).
void KvxObjectMethodWrite(KvxObject *object, ULONG method, ULONG value);
// The host address of [offset, offset + bytes) of a DMA context, or null after reporting an error.
BYTE *KvxDmaAddress(ULONG handle, ULONG offset, ULONG bytes, const char *user);
// FIFO area accesses (offset inside the 8 subchannels) and the control registers' polled reads.
ULONG KvxFifoRead(ULONG offset, unsigned size);
void KvxFifoWrite(ULONG offset, unsigned size, ULONG value);
bool KvxFifoControlRead(ULONG offset, ULONG *value);
// The render context of an object, with the board lock held.
bool KvxResolveLocked(ULONG handle, KvxRenderContext *context);
// Runs the 2D operation a render object's method starts (after the value is stored).
void KvxEngine2dMethod(KvxObject *object, ULONG method);
// The memory-to-memory object's copy (its notify method, before the notifier is written).
void KvxMemoryToMemory(KvxObject *object);
// The 3D triangle object's vertex methods (after the value is stored).
void KvxTriangleMethod(KvxObject *object, ULONG method);
