// The engine's state: channel lifetime, the object table as tests see it, errors and the trace.
#include <stdarg.h>
#include <stdio.h>

#include "kvx/kvx_state.h"
#include "win32/failure.h"

// Constant-initialised, so the board's power-on in another file may already use it.
KvxEngine &g_engine = g_kvx.engine;

// The channel's objects and bindings go together.
static void drop_objects(void) {
  // Bindings are zeroed with the objects so that no subchannel goes on naming a handle whose
  // object is gone.
  g_engine.objects.clear();
  for (ULONG &bound : g_engine.bound) {
    bound = 0;
  }
}

// Takes no lock itself, unlike the exported functions below. It also drops the DMA contexts and
// the records, which opening or closing a channel leaves alone.
void KvxEngineReset(void) {
  g_engine.channelUsers = 0;
  drop_objects();
  g_engine.contexts.clear();
  g_engine.channelOwner = 0;
  g_engine.owner = 0;
  g_engine.clientRun = false;
  RecordClear(&g_engine.trace);
  RecordClear(&g_engine.errors);
  g_engine.scriptedFree.clear();
  g_engine.credit = 0;
  g_engine.creditErrors = 0;
  g_engine.fifoBusyReads = 0;
  g_engine.clock = 0;
  g_engine.dmaChannels.clear();
  g_engine.holdFlips = false;
  RecordClear(&g_engine.runs);
  g_engine.holdPusher = false;
  g_engine.pusherHeld = false;
  g_engine.faultPlanted = false;
}

void KvxEngineError(const char *format, ...) {
  KvxErrorRecord error;
  va_list args;
  va_start(args, format);
  // vsnprintf cuts a message longer than the record's text and still terminates it, so the report
  // below carries the same shortened text.
  vsnprintf(error.text, sizeof(error.text), format, args);
  va_end(args);
  RecordAdd(&g_engine.errors, error);
  // What a client's push buffer does wrong stops its channel and is its own error; the driver's
  // FIFO and register misuse is the platform's misuse report.
  if (g_engine.clientRun) {
    PlatformClientFault("kvx engine: %s", error.text);
  } else {
    PlatformFailure("kvx engine: %s", error.text);
  }
}

// Returns a pointer into the object table, null for an unknown handle. Callers hold the lock while
// they use it, since drop_objects destroys what it points to.
KvxObject *KvxFindObject(ULONG handle) {
  auto found = g_engine.objects.find(handle);
  return found == g_engine.objects.end() ? nullptr : &found->second;
}

KVX_EXPORT void KvxOpenChannel(ULONG owner) {
  KvxLock();
  // Only the step from 0 to 1 users starts afresh and sets the owner. A second open just raises
  // the count: its owner argument is ignored and the objects stay.
  if (g_engine.channelUsers++ == 0) {
    drop_objects();
    g_engine.credit = 0;
    g_engine.channelOwner = owner;
    g_engine.owner = owner;
  }
  KvxUnlock();
}

KVX_EXPORT void KvxCloseChannel(void) {
  KvxLock();
  // Testing the count first keeps a close without an open from taking it below zero. With two
  // users the first close leaves the objects and the second drops them; channelOwner keeps its
  // value until the next first open or a reset.
  if (g_engine.channelUsers && --g_engine.channelUsers == 0) {
    drop_objects();
  }
  KvxUnlock();
}

KVX_EXPORT ULONG KvxChannelUsers(void) {
  KvxLock();
  ULONG users = g_engine.channelUsers;
  KvxUnlock();
  return users;
}

KVX_EXPORT ULONG KvxChannelOwner(void) {
  KvxLock();
  ULONG owner = g_engine.channelOwner;
  KvxUnlock();
  return owner;
}

KVX_EXPORT ULONG KvxObjectCount(void) {
  KvxLock();
  ULONG count = (ULONG)g_engine.objects.size();
  KvxUnlock();
  return count;
}

// The index is a position in the table, not a handle, so it may name another object once objects
// come or go between calls. Past the end the result is false and *info is left untouched.
KVX_EXPORT bool KvxObjectAt(ULONG index, KvxObjectInfo *info) {
  KvxLock();
  bool found = index < g_engine.objects.size();
  if (found) {
    const KvxObject &object = std::next(g_engine.objects.begin(), index)->second;
    *info = KvxObjectInfo{object.handle, object.info->number};
  }
  KvxUnlock();
  return found;
}

KVX_EXPORT bool KvxObjectClass(ULONG handle, ULONG *objectClass) {
  KvxLock();
  const KvxObject *object = KvxFindObject(handle);
  if (object) {
    *objectClass = object->info->number;
  }
  KvxUnlock();
  return object != nullptr;
}

// False covers both an unknown handle and a method with no stored value; *value is written only on
// success.
KVX_EXPORT bool KvxObjectMethod(ULONG handle, ULONG method, ULONG *value) {
  KvxLock();
  const KvxObject *object = KvxFindObject(handle);
  bool found = false;
  if (object) {
    auto at = object->methods.find(method);
    found = at != object->methods.end();
    if (found) {
      *value = at->second;
    }
  }
  KvxUnlock();
  return found;
}

KVX_EXPORT ULONG KvxBinding(ULONG subchannel) {
  KvxLock();
  // Subchannels run from 0 to 7; a larger number reads as 0, the same as one with nothing bound.
  ULONG bound = subchannel < 8 ? g_engine.bound[subchannel] : 0;
  KvxUnlock();
  return bound;
}

KVX_EXPORT ULONG KvxErrorCount(void) {
  KvxLock();
  ULONG count = (ULONG)g_engine.errors.total;
  KvxUnlock();
  return count;
}

KVX_EXPORT bool KvxErrorAt(ULONG index, KvxErrorRecord *error) {
  KvxLock();
  // The record is copied out before the lock is released, because the pointer leads into engine
  // storage; afterwards it is only compared with null.
  const KvxErrorRecord *kept = RecordAt(&g_engine.errors, index);
  if (kept) {
    *error = *kept;
  }
  KvxUnlock();
  return kept != nullptr;
}

KVX_EXPORT ULONG KvxTraceCount(void) {
  KvxLock();
  ULONG count = (ULONG)g_engine.trace.total;
  KvxUnlock();
  return count;
}

KVX_EXPORT bool KvxTraceAt(ULONG index, KvxTraceEntry *entry) {
  KvxLock();
  const KvxTraceEntry *kept = RecordAt(&g_engine.trace, index);
  if (kept) {
    *entry = *kept;
  }
  KvxUnlock();
  return kept != nullptr;
}

KVX_EXPORT void KvxTraceClear(void) {
  KvxLock();
  // Empties the trace alone; errors and runs are kept.
  RecordClear(&g_engine.trace);
  KvxUnlock();
}
