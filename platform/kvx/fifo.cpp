// The display driver's command FIFO: 8 subchannels of 0x2000 bytes (bind at 0, free count at
// 0x10, methods from 0x100), class objects that create and destroy objects, the free-count model
// with its credit checker, and the FIFO control and pusher registers' polled state.
#include "kvx/kvx_state.h"

#define FIFO_BIND 0x000
#define FIFO_FREE 0x010
#define FIFO_METHODS 0x100
#define CLASS_CREATE 0x300
#define CLASS_DESTROY 0x304

ULONG KvxFifoRead(ULONG offset, unsigned size) {
  if ((offset & 0x1FFF) != FIFO_FREE || size < 2) {
    KvxNotPolled();
    return 0;
  }
  KvxPolled("FIFO free count");
  USHORT free = g_kvx.config.fifoFree;
  if (!g_engine.scriptedFree.empty()) {
    free = g_engine.scriptedFree.front();
    g_engine.scriptedFree.pop_front();
  }
  g_engine.credit = free;
  return free;
}

static void class_method(ULONG subchannel, const KvxClassInfo *info, ULONG method, ULONG value) {
  if (method == CLASS_CREATE) {
    if (KvxFindClass(value) || KvxFindObject(value)) {
      KvxEngineError("create of handle 0x%X in class 0x%X: the handle is in use", (unsigned)value, (unsigned)info->number);
      return;
    }
    // The channel's object table has room for so many: a client's push buffers cannot grow it
    // without end.
    if (g_engine.objects.size() >= KVX_CHANNEL_OBJECTS) {
      KvxEngineError("create of handle 0x%X in class 0x%X: the channel's object table is full", (unsigned)value,
                     (unsigned)info->number);
      return;
    }
    g_engine.objects[value] = KvxObject{value, info, {}, false, {}, 0};
  } else if (method == CLASS_DESTROY) {
    KvxObject *object = KvxFindObject(value);
    if (!object || object->info != info) {
      KvxEngineError("destroy of handle 0x%X in class 0x%X: no such object", (unsigned)value, (unsigned)info->number);
      return;
    }
    g_engine.objects.erase(value);
    for (ULONG &bound : g_engine.bound) {
      if (bound == value) {
        bound = 0;
      }
    }
  } else {
    KvxEngineError("method 0x%X of class object 0x%X in subchannel %u", (unsigned)method, (unsigned)info->number,
                   (unsigned)subchannel);
  }
}

void KvxFifoWrite(ULONG offset, unsigned size, ULONG value) {
  ULONG subchannel = offset >> 13, method = offset & 0x1FFF;
  if (g_engine.channelUsers == 0) {
    KvxEngineError("FIFO written at 0x%X with no channel open", (unsigned)offset);
    return;
  }
  if (size != 4 || (method != FIFO_BIND && method < FIFO_METHODS) || (method & 3)) {
    KvxEngineError("FIFO write of %u bytes at 0x%X", size, (unsigned)offset);
    return;
  }
  g_engine.credit -= 4;
  if (g_engine.credit < 0) {
    g_engine.creditErrors++;
    KvxEngineError("FIFO written past the free count last read (subchannel %u, method 0x%X)", (unsigned)subchannel,
                   (unsigned)method);
  }
  KvxChannelMethod(subchannel, method, value);
}

void KvxChannelMethod(ULONG subchannel, ULONG method, ULONG value) {
  if (method != FIFO_BIND && method < FIFO_METHODS) {
    KvxEngineError("method 0x%X in subchannel %u lies below the methods", (unsigned)method, (unsigned)subchannel);
    return;
  }
  ULONG &bound = g_engine.bound[subchannel];
  RecordAdd(&g_engine.trace, KvxTraceEntry{subchannel, method == FIFO_BIND ? value : bound, method, value});
  if (method == FIFO_BIND) {
    if (!KvxFindClass(value) && !KvxFindObject(value)) {
      KvxEngineError("bind of unknown handle 0x%X in subchannel %u", (unsigned)value, (unsigned)subchannel);
      return;
    }
    bound = value;
    return;
  }
  if (bound == 0) {
    KvxEngineError("method 0x%X in subchannel %u with nothing bound", (unsigned)method, (unsigned)subchannel);
    return;
  }
  if (const KvxClassInfo *info = KvxFindClass(bound)) {
    class_method(subchannel, info, method, value);
    return;
  }
  KvxObjectMethodWrite(KvxFindObject(bound), method, value);
}

// The control registers read busy for the scripted number of polls, then as an idle engine:
// FIFO status clear, both switch words running, pusher idle and not transferring.
bool KvxFifoControlRead(ULONG offset, ULONG *value) {
  static const struct {
    ULONG offset, busy, idle;
  } kPolled[] = {
      {KVX_FIFO_STATUS, 0x10111, 0}, {KVX_FIFO_SWITCH1, 0, 1}, {KVX_PUSHER_IDLE, 0, 0x10},
      {KVX_PUSHER_RUNNING, 1, 0},    {KVX_FIFO_SWITCH3, 0, 1},
  };
  for (const auto &reg : kPolled) {
    if (offset == KVX_REG_FIFO_CONTROL + reg.offset) {
      KvxPolled("FIFO control register");
      // A held transfer keeps the pusher running until the test releases it.
      bool busy = g_engine.pusherHeld || g_engine.fifoBusyReads > 0;
      if (busy && !g_engine.pusherHeld) {
        g_engine.fifoBusyReads--;
      }
      *value = busy ? reg.busy : reg.idle;
      return true;
    }
  }
  return false;
}

KVX_EXPORT void KvxScriptFreeCounts(const USHORT *counts, ULONG count) {
  KvxLock();
  g_engine.scriptedFree.assign(counts, counts + count);
  KvxUnlock();
}

KVX_EXPORT ULONG KvxCreditErrors(void) {
  KvxLock();
  ULONG errors = g_engine.creditErrors;
  KvxUnlock();
  return errors;
}

KVX_EXPORT void KvxSetFifoBusyReads(ULONG reads) {
  KvxLock();
  g_engine.fifoBusyReads = reads;
  KvxUnlock();
}
