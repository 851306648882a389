// The DMA pusher and the client DMA channels it runs push buffers on. Each channel keeps its own
// objects and bindings; a run makes them the engine's current table and the channel's owner the
// one whose contexts they reach, so that binds, class objects and drawing behave exactly as
// through the display driver's FIFO, on the client's own memory alone.
#include <string.h>

#include <utility>

#include "kvx/kvx_state.h"

ULONG KvxStoreRead(uint64_t key, unsigned size);

#define NOTIFIER_BYTES 16
#define METHOD_LAST 0x1FFC

static ULONG control(ULONG offset) { return KvxStoreRead(KVX_REG_FIFO_CONTROL + offset, 4); }

struct NotifierWrite {
  BYTE *record;
  BYTE bytes[NOTIFIER_BYTES];
};

static void write_notifier(void *argument) {
  NotifierWrite *write = (NotifierWrite *)argument;
  KvxDeviceCopy(write->record, write->bytes, NOTIFIER_BYTES);
}

// The channel's error notifier: time stamp, the fetch offset of the failing header, status 1.
static void error_notifier(const KvxDmaChannel *channel, ULONG offset) {
  const KvxDmaContext *context = KvxContextOf(channel->errorContext);
  if (!context || context->contextClass != KVX_DMA_NOTIFIER) {
    return;
  }
  BYTE *record = KvxDmaWriteAddress(channel->errorContext, 0, NOTIFIER_BYTES, "error notifier");
  if (record) {
    NotifierWrite write = {record, {}};
    memcpy(write.bytes, &g_engine.clock, sizeof(g_engine.clock));
    memcpy(write.bytes + 8, &offset, sizeof(offset));
    write.bytes[14] = 1;
    if (!KvxGuarded(write_notifier, &write)) {
      KvxEngineError("error notifier: DMA context 0x%X faulted", (unsigned)channel->errorContext);
    }
  }
}

static void swap_tables(KvxDmaChannel *channel) {
  std::swap(g_engine.objects, channel->objects);
  for (int i = 0; i < 8; i++) {
    std::swap(g_engine.bound[i], channel->bound[i]);
  }
}

// The fetched words of a run and the offset (from the fetch start) of the header that runs.
struct FetchedRun {
  const BYTE *words;
  ULONG length, at;
  ULONG failed;   // the offset of the header that failed, or ~0 when every run went through
};

// The planted defect's store, left to fault as it would in the model's code: no sanitizer check
// comes before it.
__attribute__((no_sanitize("address", "thread", "undefined"))) static void stray_store(ULONG_PTR address,
                                                                                        ULONG value) {
  *(volatile ULONG *)address = value;
}

// Runs the fetched words.
static void run_words(void *argument) {
  FetchedRun *fetched = (FetchedRun *)argument;
  fetched->failed = ~0u;
  const BYTE *words = fetched->words;
  const ULONG length = fetched->length;
  uint64_t errors = g_engine.errors.total;
  ULONG &at = fetched->at;
  // The planted defect fires once, with the run's first method word, as the run starts: asked
  // here once a fetch rather than at every word of the loop below.
  if (g_engine.faultPlanted && length >= 8 && at <= length - 8) {
    ULONG value;
    memcpy(&value, words + at + 4, 4);
    g_engine.faultPlanted = false;
    stray_store(g_engine.plantedAt, value);
  }
  while (at < length) {
    ULONG header;
    memcpy(&header, words + at, 4);
    ULONG count = header >> 18, subchannel = (header >> 13) & 7, method = header & 0x1FFF;
    if (count == 0) {
      KvxEngineError("pusher: header 0x%X at 0x%X has a count of 0", (unsigned)header, (unsigned)at);
      fetched->failed = at;
      return;
    }
    if (method & 3 || method + 4 * (count - 1) > METHOD_LAST) {
      KvxEngineError("pusher: header 0x%X at 0x%X runs past method 0x1FFF", (unsigned)header, (unsigned)at);
      fetched->failed = at;
      return;
    }
    if (count > (length - at - 4) / 4) {
      KvxEngineError("pusher: header 0x%X at 0x%X runs past the end of the fetch", (unsigned)header, (unsigned)at);
      fetched->failed = at;
      return;
    }
    for (ULONG k = 0; k < count; k++) {
      ULONG value;
      memcpy(&value, words + at + 4 + 4 * k, 4);
      KvxChannelMethod(subchannel, method + 4 * k, value);
      if (g_engine.errors.total != errors) {
        fetched->failed = at;
        return;
      }
    }
    at += 4 + 4 * count;
  }
}

// The channel the two channel words name: its handle and its key, whichever owner it has.
static KvxDmaChannel *named_channel(ULONG handle, ULONG key) {
  for (auto &entry : g_engine.dmaChannels) {
    if (entry.second.handle == handle && entry.second.key == key) {
      return &entry.second;
    }
  }
  return nullptr;
}

// The run on a channel that was named: its own contexts only, and any error stops it.
static void run_on_channel(KvxDmaChannel *channel, ULONG context, ULONG start, ULONG length) {
  if (channel->stopped) {
    KvxEngineError("pusher: DMA channel 0x%X stopped after an error", (unsigned)channel->handle);
    error_notifier(channel, start);
    return;
  }
  if (channel->pushContext != context) {
    KvxEngineError("pusher: context 0x%X is not the push buffer of DMA channel 0x%X", (unsigned)context,
                   (unsigned)channel->handle);
    channel->stopped = true;
    error_notifier(channel, start);
    return;
  }
  if (length == 0) {
    return;
  }
  ULONG failed = start;
  if ((start | length) & 3) {
    KvxEngineError("pusher: fetch of 0x%X bytes at 0x%X is not in words", (unsigned)length, (unsigned)start);
  } else if (const BYTE *words = KvxDmaAddress(context, start, length, "pusher")) {
    swap_tables(channel);
    FetchedRun fetched = {words, length, 0, ~0u};
    if (!KvxGuarded(run_words, &fetched)) {
      KvxEngineError("pusher: a memory access of the run at 0x%X faulted", (unsigned)(start + fetched.at));
      fetched.failed = fetched.at;
    }
    swap_tables(channel);
    if (fetched.failed == ~0u) {
      return;
    }
    failed = start + fetched.failed;
  }
  channel->stopped = true;
  error_notifier(channel, failed);
}

// Runs one latched start on its channel's objects. Whatever goes wrong is the client's error.
static void run_transfer(const KvxPusherRun &run, ULONG key) {
  g_engine.clientRun = true;
  KvxDmaChannel *channel = named_channel(run.channel, key);
  if (!channel) {
    KvxEngineError("pusher: channel words 0x%X, 0x%X with context 0x%X name no DMA channel", (unsigned)run.channel,
                   (unsigned)key, (unsigned)run.context);
  } else {
    g_engine.owner = channel->owner;
    run_on_channel(channel, run.context, run.start, run.length);
    g_engine.owner = g_engine.channelOwner;
  }
  g_engine.clientRun = false;
}

// A start latches the pusher registers; under the hold the transfer waits for KvxReleasePusher.
static void start_pusher(void) {
  KvxPusherRun run = {control(KVX_PUSHER_CHANNEL), control(KVX_PUSHER_CONTEXT), control(KVX_PUSHER_START),
                      control(KVX_PUSHER_LENGTH)};
  ULONG key = control(KVX_PUSHER_KEY);
  RecordAdd(&g_engine.runs, run);
  if (g_engine.pusherHeld) {
    KvxEngineError("pusher: started at 0x%X while the transfer at 0x%X still runs", (unsigned)run.start,
                   (unsigned)g_engine.heldRun.start);
    return;
  }
  if (g_engine.holdPusher) {
    g_engine.pusherHeld = true;
    g_engine.heldRun = run;
    g_engine.heldKey = key;
    return;
  }
  run_transfer(run, key);
}

void KvxPusherRegisterWrite(ULONG offset, ULONG value) {
  if (offset == KVX_REG_FIFO_CONTROL + KVX_PUSHER_RUNNING && value != 0) {
    start_pusher();
  }
}

KVX_EXPORT void KvxPlantModelFault(ULONG_PTR address) {
  KvxLock();
  g_engine.faultPlanted = true;
  g_engine.plantedAt = address;
  KvxUnlock();
}

KVX_EXPORT void KvxHoldPusher(bool hold) {
  KvxLock();
  g_engine.holdPusher = hold;
  KvxUnlock();
}

KVX_EXPORT bool KvxReleasePusher(void) {
  KvxLock();
  bool held = g_engine.pusherHeld;
  if (held) {
    g_engine.pusherHeld = false;
    run_transfer(g_engine.heldRun, g_engine.heldKey);
  }
  KvxUnlock();
  return held;
}

KVX_EXPORT bool KvxPusherHeld(void) {
  KvxLock();
  bool held = g_engine.pusherHeld;
  KvxUnlock();
  return held;
}

KVX_EXPORT bool KvxCreateDmaChannel(ULONG handle, ULONG pushContext, ULONG errorContext, ULONG key, ULONG owner) {
  KvxLock();
  KvxDmaChannel channel = {handle, pushContext, errorContext, key, owner, {}, {}, false};
  bool created = g_engine.dmaChannels.emplace(KvxOwnedHandle(owner, handle), std::move(channel)).second;
  KvxUnlock();
  return created;
}

KVX_EXPORT bool KvxDestroyDmaChannel(ULONG handle, ULONG owner) {
  KvxLock();
  bool found = g_engine.dmaChannels.erase(KvxOwnedHandle(owner, handle)) > 0;
  KvxUnlock();
  return found;
}

KVX_EXPORT ULONG KvxDmaChannelCount(void) {
  KvxLock();
  ULONG count = (ULONG)g_engine.dmaChannels.size();
  KvxUnlock();
  return count;
}

KVX_EXPORT ULONG KvxPusherRuns(void) {
  KvxLock();
  ULONG runs = (ULONG)g_engine.runs.total;
  KvxUnlock();
  return runs;
}

KVX_EXPORT void KvxPusherRunsClear(void) {
  KvxLock();
  RecordClear(&g_engine.runs);
  KvxUnlock();
}

KVX_EXPORT bool KvxPusherRunAt(ULONG index, KvxPusherRun *run) {
  KvxLock();
  const KvxPusherRun *kept = RecordAt(&g_engine.runs, index);
  if (kept) {
    *run = *kept;
  }
  KvxUnlock();
  return kept != nullptr;
}

static const KvxDmaChannel *find_channel(ULONG channel) {
  for (const auto &entry : g_engine.dmaChannels) {
    if (entry.second.handle == channel) {
      return &entry.second;
    }
  }
  return nullptr;
}

KVX_EXPORT bool KvxDmaChannelStopped(ULONG channel) {
  KvxLock();
  const KvxDmaChannel *c = find_channel(channel);
  bool stopped = c && c->stopped;
  KvxUnlock();
  return stopped;
}

KVX_EXPORT ULONG KvxDmaChannelObjectCount(ULONG channel) {
  KvxLock();
  const KvxDmaChannel *c = find_channel(channel);
  ULONG count = c ? (ULONG)c->objects.size() : 0;
  KvxUnlock();
  return count;
}

KVX_EXPORT bool KvxDmaChannelObjectAt(ULONG channel, ULONG index, KvxObjectInfo *info) {
  KvxLock();
  const KvxDmaChannel *c = find_channel(channel);
  bool found = c && index < c->objects.size();
  if (found) {
    const KvxObject &object = std::next(c->objects.begin(), index)->second;
    *info = KvxObjectInfo{object.handle, object.info->number};
  }
  KvxUnlock();
  return found;
}

KVX_EXPORT bool KvxDmaChannelObjectMethod(ULONG channel, ULONG handle, ULONG method, ULONG *value) {
  KvxLock();
  const KvxDmaChannel *c = find_channel(channel);
  bool found = false;
  if (c) {
    auto object = c->objects.find(handle);
    if (object != c->objects.end()) {
      auto at = object->second.methods.find(method);
      found = at != object->second.methods.end();
      if (found) {
        *value = at->second;
      }
    }
  }
  KvxUnlock();
  return found;
}

KVX_EXPORT ULONG KvxDmaChannelBinding(ULONG channel, ULONG subchannel) {
  KvxLock();
  const KvxDmaChannel *c = find_channel(channel);
  ULONG bound = c && subchannel < 8 ? c->bound[subchannel] : 0;
  KvxUnlock();
  return bound;
}
