// The core's request handlers. Addresses inside a block belong to the sender: for a user-mode
// client they are probed and copied under an exception frame, with bounded lengths, so a bad
// pointer ends as a failed status instead of a kernel fault.
#include <string.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

#include "core_state.h"
#include "nt/nt_system.h"
#include "kvx/engine.h"
#include "kvx/kvx.h"
#include "rm_requests.h"

#define RM_REGION_NAME_MAX 32
#define RM_VIDEO_MEMORY 0x400000u
#define RM_FIFO_OFFSET 0x800000u
#define RM_FIFO_BYTES (8 * 0x2000u)

static KPROCESSOR_MODE client_mode(void) {
  PFILE_OBJECT client = (PFILE_OBJECT)RmCurrentClient();
  return client ? client->OpenMode : (KPROCESSOR_MODE)KernelMode;
}

static PVOID address_of(ULONG field) { return (PVOID)(ULONG_PTR)field; }

// Copies between the core and the sender's memory; false when a user address is unreachable. A
// user-mode sender's buffer is checked and copied in one step under the kernel's lock, as the I/O
// manager probes and copies inside one guarded block: a buffer given up or re-protected by another
// of the sender's threads between a probe and a later copy would otherwise take the copy into
// memory that is no longer the sender's. A kernel-mode sender's addresses are its own.
static bool copy_out(ULONG address, const void *from, ULONG bytes) {
  if (address == 0) {
    return false;
  }
  if (client_mode() == UserMode) {
    return NtCopyToUser(NtCurrentProcess(), address_of(address), from, bytes);
  }
  return NtCopyUser(address_of(address), from, bytes);
}

static bool copy_in(void *to, ULONG address, ULONG bytes) {
  if (address == 0) {
    return false;
  }
  if (client_mode() == UserMode) {
    return NtCopyFromUser(NtCurrentProcess(), to, address_of(address), bytes, false);
  }
  return NtCopyUser(to, address_of(address), bytes);
}

// A zero-terminated string of at most max - 1 characters; false when it is longer or unreachable.
static bool copy_string_in(char *to, ULONG address, ULONG max) {
  for (ULONG i = 0; i < max; i++) {
    if (!copy_in(&to[i], address + i, 1)) {
      return false;
    }
    if (to[i] == 0) {
      return true;
    }
  }
  return false;
}

// Records the request; true when the test asked for this one to be refused.
static bool refused(ULONG code, PVOID block) {
  RmRecord(RmCoreRequest, code, true);
  RmCoreState &state = RmState();
  if (state.config.hook) {
    state.config.hook(code, block);
  }
  ULONG count = ++state.requestCounts[code];
  return state.config.failCode == code && state.config.failAt == count;
}

static ULONG NTAPI get_device_name(PVOID block) {
  RmGetDeviceName *request = (RmGetDeviceName *)block;
  if (refused(RM_GET_DEVICE_NAME, block)) {
    request->status = RM_STATUS_BAD_ARGUMENT;
    return 0;
  }
  const char *name = RmState().config.deviceName ? RmState().config.deviceName : "KVX";
  ULONG bytes = (ULONG)strlen(name) + 1;
  if (request->deviceIndex != 0) {
    request->status = RM_STATUS_NO_OBJECT;
  } else if (request->nameBufferSize < bytes || request->nameBufferSize > RM_DEVICE_NAME_BUFFER) {
    request->status = RM_STATUS_BAD_ARGUMENT;
  } else {
    request->status = copy_out(request->nameBuffer, name, bytes) ? RM_STATUS_OK : RM_STATUS_BAD_POINTER;
  }
  return 0;
}

// The core's one view of video memory, with one more user; null when it cannot be mapped. It
// spans the board's memory, at most the size of the frame-buffer window the core serves.
static PVOID take_frame_view(void) {
  RmCoreState &state = RmState();
  if (!state.frameView && state.bindInfo.frameBufferBase) {
    size_t memory = 0;
    KvxVideoMemory(&memory);
    ULONG bytes = memory && memory < RM_VIDEO_MEMORY ? (ULONG)memory : RM_VIDEO_MEMORY;
    PHYSICAL_ADDRESS at;
    at.QuadPart = state.bindInfo.frameBufferBase;
    state.frameView = MmMapIoSpace(at, bytes, MmNonCached);
    state.frameViewBytes = state.frameView ? bytes : 0;
  }
  if (state.frameView) {
    state.frameViewUsers++;
  }
  return state.frameView;
}

void RmGiveFrameView(void) {
  RmCoreState &state = RmState();
  if (state.frameViewUsers && --state.frameViewUsers == 0) {
    MmUnmapIoSpace(state.frameView, state.frameViewBytes);
    state.frameView = nullptr;
    state.frameViewBytes = 0;
  }
}

// Whether [base, base + limit] lies inside the core's view of video memory.
static bool in_frame_view(ULONG base, ULONG limit) {
  RmCoreState &state = RmState();
  ULONG_PTR view = (ULONG_PTR)state.frameView, at = base;
  return view && at >= view && at - view < state.frameViewBytes && limit < state.frameViewBytes - (at - view);
}

static bool holds_frame_region(PVOID client) {
  for (const RmRegion &region : RmState().regions) {
    if (region.client == client && region.frameBuffer) {
      return true;
    }
  }
  return false;
}

static ULONG regions_of(PVOID client) {
  ULONG count = 0;
  for (const RmRegion &region : RmState().regions) {
    count += region.client == client;
  }
  return count;
}

// How many entries of a handle map one owner holds.
template <typename Map> static ULONG owned(const Map &map, ULONG owner) {
  auto first = map.lower_bound(RmHandle(owner, 0));
  auto end = map.lower_bound(RmHandle(owner + 1, 0));
  return (ULONG)std::distance(first, end);
}

// The kernel describes at most this much in one memory-descriptor list.
#define RM_LOCK_MAX_BYTES 0x4000000u

// Locks a user sender's range of limit + 1 bytes from base through the shim's services, for
// modify access or for reading only; null when it is not the sender's memory.
static PMDL lock_user_range(ULONG base, ULONG limit, bool write) {
  if (limit >= RM_LOCK_MAX_BYTES) {
    return nullptr;
  }
  ULONG length = limit + 1;
  ULONG pages = ((base & (PAGE_SIZE - 1)) + length + PAGE_SIZE - 1) >> PAGE_SHIFT;
  std::vector<ULONG> entries(pages);
  ULONG kind = RM_HEAP_SYSTEM;
  PVOID address = nullptr;
  PMDL locked = nullptr;
  ULONG result = RmState().services.osLockUserMem(write ? 0 : RM_LOCK_FOR_READING, 0, 0, address_of(base), &kind,
                                                  length, pages, entries.data(), &address, &locked);
  return result == 0 ? locked : nullptr;
}

static void unlock_user_range(PMDL locked, bool servicesGone) {
  if (servicesGone) {
    MmUnlockPages(locked);
    IoFreeMdl(locked);
  } else {
    RmState().services.osUnlockUserMem(0, 0, 0, RM_HEAP_SYSTEM, 0, 0, locked, 0);
  }
}

// What a context holds of memory: its locked pages or its use of the frame-buffer view.
static void give_up_memory(const RmContext &context, bool servicesGone) {
  if (context.locked) {
    unlock_user_range(context.locked, servicesGone);
  }
  if (context.video) {
    RmGiveFrameView();
  }
}

void RmDropContext(const RmHandle &name, const RmContext &context, bool servicesGone) {
  KvxDestroyContext(name.second, name.first);
  give_up_memory(context, servicesGone);
}

static ULONG NTAPI alloc_context_dma(PVOID block) {
  RmAllocContextDma *request = (RmAllocContextDma *)block;
  if (refused(RM_ALLOC_CONTEXT_DMA, block)) {
    request->status = RM_STATUS_BAD_ARGUMENT;
    return 0;
  }
  RmCoreState &state = RmState();
  const RmHandle name = RmOwnHandle(request->handle);
  if (state.contexts.count(name) || state.channels.count(name)) {
    request->status = RM_STATUS_EXISTS;
    return 0;
  }
  if ((uint64_t)request->base + request->limit > 0xFFFFFFFFu) {
    request->status = RM_STATUS_BAD_ARGUMENT;
    return 0;
  }
  if (owned(state.contexts, name.first) >= RM_CLIENT_CONTEXTS) {
    request->status = RM_STATUS_LIMIT;
    return 0;
  }
  // Video memory is what lies inside the core's own view of the frame buffer, for a sender that
  // holds the "frame buffer" region: every such context shares that view. An address is never
  // compared with the frame buffer's bus range, which a virtual address may equal.
  PVOID client = RmCurrentClient();
  const bool video = holds_frame_region(client) && in_frame_view(request->base, request->limit);
  PMDL locked = nullptr;
  if (video) {
    take_frame_view();
  } else if (client_mode() == UserMode) {
    // The chip will reach [base, base + limit] on its own: a user sender's pages stay locked for
    // the context's life, writable unless the chip only reads them, so that memory the process
    // gives up meanwhile is kept from every other allocation until the context goes.
    RmUnderway underway = {client, false};
    state.underway.push_back(&underway);
    locked = lock_user_range(request->base, request->limit, request->contextClass != 2);
    state.underway.erase(std::find(state.underway.begin(), state.underway.end(), &underway));
    if (!locked) {
      request->status = RM_STATUS_BAD_POINTER;
      return 0;
    }
    // The shim's lock was given up for the lock: the client may have gone meanwhile (nothing could
    // free this context later), or taken the handle or its last context on another thread.
    ULONG late = underway.closed                                      ? RM_STATUS_NO_OBJECT
                 : state.contexts.count(name) || state.channels.count(name) ? RM_STATUS_EXISTS
                 : owned(state.contexts, name.first) >= RM_CLIENT_CONTEXTS  ? RM_STATUS_LIMIT
                                                                            : RM_STATUS_OK;
    if (late != RM_STATUS_OK) {
      unlock_user_range(locked, false);
      request->status = late;
      return 0;
    }
  }
  const RmContext context = {request->contextClass, request->base, request->limit, client, locked, video};
  // The chip's own context: the engine reaches the memory through it.
  if (!KvxCreateContext(request->handle, request->contextClass, request->base, request->limit, name.first)) {
    give_up_memory(context, false);
    request->status = RM_STATUS_BAD_ARGUMENT;
    return 0;
  }
  state.contexts[name] = context;
  request->status = RM_STATUS_OK;
  return 0;
}

static ULONG NTAPI free_object(PVOID block) {
  RmFree *request = (RmFree *)block;
  if (refused(RM_FREE, block)) {
    request->status = RM_STATUS_BAD_ARGUMENT;
    return 0;
  }
  // A client frees only what it allocated: its handles name its own objects alone.
  RmCoreState &state = RmState();
  const RmHandle name = RmOwnHandle(request->handle);
  auto held = state.contexts.find(name);
  bool context = held != state.contexts.end();
  if (context) {
    RmDropContext(held->first, held->second);
    state.contexts.erase(held);
  }
  auto named = state.channels.find(name);
  bool channel = !context && named != state.channels.end();
  if (channel) {
    state.channels.erase(named);
    KvxDestroyDmaChannel(name.second, name.first);
  }
  bool found = context || channel;
  request->status = found ? RM_STATUS_OK : RM_STATUS_NO_OBJECT;
  return 0;
}

static ULONG NTAPI open_channel(PVOID block) {
  RmOpenChannel *request = (RmOpenChannel *)block;
  if (refused(RM_OPEN_CHANNEL, block)) {
    request->status = RM_STATUS_BAD_ARGUMENT;
    return 0;
  }
  RmCoreState &state = RmState();
  // The FIFO channel is the display driver's alone: its objects draw the desktop and write the
  // PDEV's notifiers, and its window is mapped into kernel space. No process may join it, and
  // while one client holds it no other opens it.
  PVOID client = RmCurrentClient();
  if (client_mode() == UserMode) {
    request->status = RM_STATUS_DENIED;
    return 0;
  }
  for (const RmFifo &fifo : state.fifos) {
    if (fifo.client != client) {
      request->status = RM_STATUS_EXISTS;
      return 0;
    }
  }
  if (request->deviceIndex != 0) {
    request->status = RM_STATUS_NO_OBJECT;
    return 0;
  }
  PVOID mapping = nullptr;
  if (state.services.osMapPhysicalMemory(state.bindInfo.busNumber, state.bindInfo.registerBase + RM_FIFO_OFFSET,
                                         RM_FIFO_BYTES, &mapping) != 0 ||
      !mapping) {
    request->status = RM_STATUS_NO_OBJECT;
    return 0;
  }
  ULONG address = (ULONG)(ULONG_PTR)mapping;
  state.fifos.push_back({mapping, address, client});
  KvxOpenChannel(RmOwnerOf(client));
  request->fifoArea = address;
  request->status = RM_STATUS_OK;
  return 0;
}

static ULONG NTAPI close_channel(PVOID block) {
  RmCloseChannel *request = (RmCloseChannel *)block;
  if (refused(RM_CLOSE_CHANNEL, block)) {
    request->status = RM_STATUS_BAD_ARGUMENT;
    return 0;
  }
  RmCoreState &state = RmState();
  request->status = RM_STATUS_NO_OBJECT;
  for (size_t i = 0; i < state.fifos.size(); i++) {
    if (state.fifos[i].address == request->fifoArea && state.fifos[i].client == RmCurrentClient()) {
      PVOID mapping = state.fifos[i].mapping;
      state.fifos.erase(state.fifos.begin() + (ptrdiff_t)i);
      state.services.osUnmapMemory(mapping, RM_FIFO_BYTES);
      KvxCloseChannel();
      request->status = RM_STATUS_OK;
      break;
    }
  }
  return 0;
}

static bool key_in_use(ULONG key) {
  for (const auto &channel : RmState().channels) {
    if (channel.second.key == key) {
      return true;
    }
  }
  return false;
}

// A channel's key is drawn at random, so that only a client that was told it can name the channel
// in a kick-off; never 0 or all ones, and never another channel's, so that a channel's handle and
// key name it among every client's.
static ULONG new_channel_key(void) {
  static std::random_device source;
  ULONG key = 0;
  while (key == 0 || key == 0xFFFFFFFFu || key_in_use(key)) {
    key = (ULONG)source();
  }
  return key;
}

static ULONG NTAPI alloc_dma_channel(PVOID block) {
  RmAllocDmaChannel *request = (RmAllocDmaChannel *)block;
  if (refused(RM_ALLOC_DMA_CHANNEL, block)) {
    request->status = RM_STATUS_BAD_ARGUMENT;
    return 0;
  }
  RmCoreState &state = RmState();
  // Both contexts are looked up among the sender's own: the channel fetches and reports through
  // the client's memory alone.
  const RmHandle name = RmOwnHandle(request->handle);
  if (request->deviceIndex != 0) {
    request->status = RM_STATUS_NO_OBJECT;   // the board has one device
  } else if (state.channels.count(name) || state.contexts.count(name)) {
    request->status = RM_STATUS_EXISTS;
  } else if (owned(state.channels, name.first) >= RM_CLIENT_DMA_CHANNELS) {
    request->status = RM_STATUS_LIMIT;
  } else if (!state.contexts.count(RmOwnHandle(request->errorContext)) ||
             !state.contexts.count(RmOwnHandle(request->pushBufferContext))) {
    request->status = RM_STATUS_NO_OBJECT;
  } else {
    ULONG key = new_channel_key();
    KvxCreateDmaChannel(request->handle, request->pushBufferContext, request->errorContext, key, name.first);
    state.channels[name] = {request->errorContext, request->pushBufferContext, key, RmCurrentClient(),
                            PsGetCurrentProcessId()};
    request->status = RM_STATUS_OK;
  }
  return 0;
}

static ULONG NTAPI free_dma_channel(PVOID block) {
  RmFreeDmaChannel *request = (RmFreeDmaChannel *)block;
  if (refused(RM_FREE_DMA_CHANNEL, block)) {
    request->status = RM_STATUS_BAD_ARGUMENT;
    return 0;
  }
  RmCoreState &state = RmState();
  const RmHandle name = RmOwnHandle(request->handle);
  auto channel = state.channels.find(name);
  bool found = channel != state.channels.end();
  if (found) {
    state.channels.erase(channel);
    KvxDestroyDmaChannel(name.second, name.first);
  }
  request->status = found ? RM_STATUS_OK : RM_STATUS_NO_OBJECT;
  return 0;
}

// The three channel words: the push-buffer context, the channel's handle and its key. A channel
// handle reads them (its owner only); handle -1 checks three words a kick-off names and, when
// they name one channel of the process the kick-off comes from (the display driver asks in that
// process's context), answers the push-buffer context's limit in the second block word. Words
// copied from another process name a channel all the same, so the process decides.
static ULONG NTAPI query_dma_channel(PVOID block) {
  RmQueryDmaChannel *request = (RmQueryDmaChannel *)block;
  if (refused(RM_QUERY_DMA_CHANNEL, block)) {
    request->status = RM_STATUS_BAD_ARGUMENT;
    return 0;
  }
  RmCoreState &state = RmState();
  ULONG wordsAddress = 0;
  ULONG words[3];
  if (!copy_in(&wordsAddress, request->wordsPointer, sizeof(wordsAddress))) {
    request->status = RM_STATUS_BAD_POINTER;
    return 0;
  }
  request->wordsOut = request->wordsPointer;
  if (request->handle == 0xFFFFFFFFu) {
    if (!copy_in(words, wordsAddress, sizeof(words))) {
      request->status = RM_STATUS_BAD_POINTER;
      return 0;
    }
    auto channel = state.channels.begin();
    while (channel != state.channels.end() && (channel->first.second != words[1] || channel->second.key != words[2])) {
      ++channel;
    }
    bool named = channel != state.channels.end() && channel->second.pushBufferContext == words[0] &&
                 channel->second.process == PsGetCurrentProcessId();
    auto context = named ? state.contexts.find(RmHandle(channel->first.first, words[0])) : state.contexts.end();
    named = named && context != state.contexts.end();
    request->reserved = named ? context->second.limit : 0;
    request->status = named ? RM_STATUS_OK : RM_STATUS_NO_OBJECT;
    return 0;
  }
  auto channel = state.channels.find(RmOwnHandle(request->handle));
  if (channel == state.channels.end()) {
    request->status = RM_STATUS_NO_OBJECT;
    return 0;
  }
  words[0] = channel->second.pushBufferContext;
  words[1] = channel->first.second;
  words[2] = channel->second.key;
  request->status = copy_out(wordsAddress, words, sizeof(words)) ? RM_STATUS_OK : RM_STATUS_BAD_POINTER;
  return 0;
}

// "frame buffer": the core's view of video memory, whose address is the region's; contexts its
// holder makes inside that view are video memory. "cursor": the display driver's (kernel
// senders only), at the top of video memory in the same view; the size word in is the bytes
// asked for, the word answered the region's offset in video memory. The view stays until the last
// region and context over it go.
static ULONG NTAPI get_region(PVOID block) {
  RmGetRegion *request = (RmGetRegion *)block;
  if (refused(RM_GET_REGION, block)) {
    request->status = RM_STATUS_BAD_ARGUMENT;
    return 0;
  }
  RmCoreState &state = RmState();
  PVOID client = RmCurrentClient();
  char name[RM_REGION_NAME_MAX];
  if (!copy_string_in(name, request->name, sizeof(name))) {
    request->status = RM_STATUS_BAD_POINTER;
    return 0;
  }
  const bool frameBuffer = strcmp(name, "frame buffer") == 0;
  if (!frameBuffer && strcmp(name, "cursor") != 0) {
    request->status = RM_STATUS_NO_OBJECT;
    return 0;
  }
  if (!frameBuffer && client_mode() == UserMode) {
    request->status = RM_STATUS_DENIED;
    return 0;
  }
  if (regions_of(client) >= RM_CLIENT_REGIONS) {
    request->status = RM_STATUS_LIMIT;
    return 0;
  }
  BYTE *view = (BYTE *)take_frame_view();
  if (!view) {
    request->status = RM_STATUS_NO_OBJECT;
    return 0;
  }
  ULONG bytes = state.frameViewBytes;
  if (frameBuffer) {
    request->address = (ULONG)(ULONG_PTR)view;
    request->size = bytes;
  } else if (request->size != 0 && request->size <= bytes) {
    ULONG offset = (bytes - request->size) & ~0xFFFu;
    request->address = (ULONG)(ULONG_PTR)(view + offset);
    request->size = offset;
  } else {
    RmGiveFrameView();
    request->status = RM_STATUS_NO_OBJECT;
    return 0;
  }
  state.regions.push_back({request->address, client, frameBuffer});
  request->status = RM_STATUS_OK;
  return 0;
}

void RmDropClientObjects(PVOID client, bool everyone) {
  RmCoreState &state = RmState();
  // Channels first: each names two contexts.
  for (auto at = state.channels.begin(); at != state.channels.end();) {
    if (everyone || at->second.client == client) {
      KvxDestroyDmaChannel(at->first.second, at->first.first);
      at = state.channels.erase(at);
    } else {
      ++at;
    }
  }
  for (auto at = state.contexts.begin(); at != state.contexts.end();) {
    if (everyone || at->second.client == client) {
      RmDropContext(at->first, at->second);
      at = state.contexts.erase(at);
    } else {
      ++at;
    }
  }
  for (size_t i = state.fifos.size(); i-- > 0;) {
    if (everyone || state.fifos[i].client == client) {
      state.services.osUnmapMemory(state.fifos[i].mapping, RM_FIFO_BYTES);
      KvxCloseChannel();
      state.fifos.erase(state.fifos.begin() + (ptrdiff_t)i);
    }
  }
  for (size_t i = state.regions.size(); i-- > 0;) {
    if (everyone || state.regions[i].client == client) {
      state.regions.erase(state.regions.begin() + (ptrdiff_t)i);
      RmGiveFrameView();
    }
  }
  if (!everyone) {
    state.owners.erase(client);
  }
}

void RmDropRegions(void) {
  RmCoreState &state = RmState();
  for (size_t i = 0; i < state.regions.size(); i++) {
    RmGiveFrameView();
  }
  state.regions.clear();
}

static ULONG NTAPI release_region(PVOID block) {
  RmReleaseRegion *request = (RmReleaseRegion *)block;
  if (refused(RM_RELEASE_REGION, block)) {
    request->status = RM_STATUS_BAD_ARGUMENT;
    return 0;
  }
  RmCoreState &state = RmState();
  PVOID client = RmCurrentClient();
  request->status = RM_STATUS_NO_OBJECT;
  for (size_t i = 0; i < state.regions.size(); i++) {
    if (state.regions[i].address == request->address && state.regions[i].client == client) {
      state.regions.erase(state.regions.begin() + (ptrdiff_t)i);
      RmGiveFrameView();
      request->status = RM_STATUS_OK;
      break;
    }
  }
  return 0;
}

static ULONG NTAPI post_mode_set(PVOID block) {
  RmModeSetNotice *request = (RmModeSetNotice *)block;
  if (refused(RM_POST_MODE_SET, block)) {
    request->status = RM_STATUS_BAD_ARGUMENT;
    return 0;
  }
  request->status = RmState().config.noticeStatus;
  return 0;
}

static ULONG NTAPI pre_mode_set(PVOID block) {
  RmModeSetNotice *request = (RmModeSetNotice *)block;
  if (refused(RM_PRE_MODE_SET, block)) {
    request->status = RM_STATUS_BAD_ARGUMENT;
    return 0;
  }
  request->status = RmState().config.noticeStatus;
  return 0;
}

void RmFillRequestHandlers(RmCoreHandler *handlers) {
  static const RmCoreHandler kHandlers[RM_REQUEST_COUNT] = {
      get_device_name,  alloc_context_dma, free_object,       open_channel, close_channel,  alloc_dma_channel,
      free_dma_channel, query_dma_channel, get_region,        release_region, post_mode_set, pre_mode_set,
  };
  memcpy(handlers, kHandlers, sizeof(kHandlers));
}
