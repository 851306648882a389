// Fuzzes the video miniport and the resource-manager shim together on the emulated board: the
// core stand-in, the shim and the miniport loaded by file name, the miniport linked to the shim,
// then rounds of random device controls through the kernel stand-in's harness, plus the requests
// whose inputs carry kernel addresses (relays and the VGA state) with valid buffers and random
// contents. Beside them a second user-mode client holds contexts and a channel of its own (see
// fuzz_bystander.h), and a structured pass sends the shim requests naming its handles and memory
// from another process: no round may reach them. A third process runs push buffers on a channel
// of its own, started through the pusher as the display driver starts them: memory-to-memory
// copies and blits of edge sizes, steps and pitches into the last 32 bytes of its memory or into a
// from-memory context over read-only memory; nothing beyond that destination may change. Every
// round ends with the kernel's teardown: a leak or a misuse report ends the run.
//
//   driver_fuzz FILE|DIR...             runs the rounds the corpus files name: "seed requests",
//                                       and push-buffer shapes, each a round of its own:
//                                       "copy FORMAT LENGTH COUNT PITCH [READONLY]" and
//                                       "blit SIZE PITCH [READONLY]" (the destination's pitch)
//   driver_fuzz --seconds N [--seed S]  random rounds from seed S on until N seconds are up
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "../kvx/pusher_start.h"
#include "kvx/kvx.h"
#include "miniport_ioctls.h"
#include "fuzz_bystander.h"
#include "fuzz_rounds.h"
#include "nt/fuzz.h"
#include "nt/nt_system.h"
#include "rm_requests.h"
#include "rmcore/rmcore.h"
#include "videoport/ntddvdeo.h"
#include "videoport/vp_system.h"
#include "win32/registry_store.h"

namespace {

const ULONG kRelays[] = {RM_GET_DEVICE_NAME, RM_ALLOC_CONTEXT_DMA, RM_FREE,          RM_OPEN_CHANNEL,
                         RM_CLOSE_CHANNEL,   RM_ALLOC_DMA_CHANNEL, RM_FREE_DMA_CHANNEL, RM_QUERY_DMA_CHANNEL,
                         RM_GET_REGION,      RM_RELEASE_REGION};

// Requests whose inputs carry kernel addresses: sent only by the structured pass.
const ULONG kAddressCarrying[] = {IOCTL_VIDEO_SAVE_HARDWARE_STATE, IOCTL_VIDEO_RESTORE_HARDWARE_STATE,
                                  IOCTL_KORA_REGISTRY_WRITE,       RM_GET_DEVICE_NAME,
                                  RM_ALLOC_CONTEXT_DMA,            RM_FREE,
                                  RM_OPEN_CHANNEL,                 RM_CLOSE_CHANNEL,
                                  RM_ALLOC_DMA_CHANNEL,            RM_FREE_DMA_CHANNEL,
                                  RM_QUERY_DMA_CHANNEL,            RM_GET_REGION,
                                  RM_RELEASE_REGION};

const ULONG kMiniportCodes[] = {
    IOCTL_VIDEO_ENABLE_VDM, IOCTL_VIDEO_QUERY_AVAIL_MODES, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES,
    IOCTL_VIDEO_QUERY_CURRENT_MODE, IOCTL_VIDEO_SET_CURRENT_MODE, IOCTL_VIDEO_RESET_DEVICE,
    IOCTL_VIDEO_LOAD_AND_SET_FONT, IOCTL_VIDEO_SET_PALETTE_REGISTERS, IOCTL_VIDEO_SET_COLOR_REGISTERS,
    IOCTL_VIDEO_SET_CURSOR_ATTR, IOCTL_VIDEO_QUERY_CURSOR_ATTR, IOCTL_VIDEO_SET_CURSOR_POSITION,
    IOCTL_VIDEO_QUERY_CURSOR_POSITION, IOCTL_VIDEO_QUERY_POINTER_CAPABILITIES, IOCTL_VIDEO_MAP_VIDEO_MEMORY,
    IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES,
    IOCTL_VIDEO_SHARE_VIDEO_MEMORY, IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, IOCTL_KORA_CHIP_INFO, IOCTL_KORA_DMA_BUF,
    IOCTL_KORA_TEX_MEM, IOCTL_KORA_DMA_PUSH, IOCTL_KORA_MAP_FRAME_BUFFER, IOCTL_KORA_SET_FLAG, IOCTL_KORA_TV_STATE,
    IOCTL_KORA_IF09, IOCTL_KORA_LOCK_BUFFER, IOCTL_KORA_UNLOCK_BUFFER, IOCTL_KORA_REGISTRY_READ,
    IOCTL_KORA_READ_EDID, IOCTL_KORA_BIOS_VERSION, IOCTL_KORA_TV_REG_READ, IOCTL_KORA_TV_REG_WRITE,
    IOCTL_KORA_BOARD_INFO, IOCTL_KORA_ZERO_WORD, IOCTL_KORA_PCI_CONFIG, IOCTL_KORA_RM_OPEN, IOCTL_KORA_RM_CLOSE,
};

const ULONG kShimCodes[] = {RM_GET_DEVICE_NAME, RM_ALLOC_CONTEXT_DMA, RM_FREE,          RM_OPEN_CHANNEL,
                            RM_CLOSE_CHANNEL,   RM_ALLOC_DMA_CHANNEL, RM_FREE_DMA_CHANNEL, RM_QUERY_DMA_CHANNEL,
                            RM_GET_REGION,      RM_RELEASE_REGION,    RM_POST_MODE_SET,    RM_PRE_MODE_SET};

#define COUNT(a) (ULONG)(sizeof(a) / sizeof((a)[0]))

// A word that length and offset checks trip on, or any word.
ULONG edge_word(ULONG *state) {
  static const ULONG edges[] = {0,          1,          8,          156,        999,        0x8A7,
                                0x10000,    0x308A7,    0x408A6,    0x408A7,    0x7FFFFFFF, 0x80000000,
                                0xFFFFFFF0, 0xFFFFFFFF, 0xFFFF0000, 0x00010001};
  return FuzzNext(state) % 2 ? edges[FuzzNext(state) % COUNT(edges)] : FuzzNext(state);
}

void *low_block(size_t bytes) { return FuzzLowBlock(bytes); }

ULONG send(PFILE_OBJECT display, ULONG code, void *input, ULONG inputLength, void *output, ULONG outputLength) {
  ULONG returned = 0;
  return VpSendRequest(display, code, input, inputLength, output, outputLength, &returned);
}

// Relays with blocks whose words are null or name a zeroed scratch area, as the display driver's
// are valid kernel addresses or null.
void relay_pass(PFILE_OBJECT display, ULONG *state, ULONG requests) {
  BYTE *block = (BYTE *)low_block(4096);
  BYTE *scratch = (BYTE *)low_block(4096);
  for (ULONG i = 0; i < requests; i++) {
    memset(scratch, 0, 4096);
    for (ULONG w = 0; w < 16; w++) {
      ULONG choice = FuzzNext(state) % 3;
      ULONG word = choice == 0 ? 0 : (ULONG)(ULONG_PTR)scratch + (choice == 1 ? 0 : 0x400);
      memcpy(block + 4 * w, &word, 4);
    }
    ULONG address = (ULONG)(ULONG_PTR)block;
    BYTE input[8];
    memcpy(input, &address, 4);
    memcpy(input + 4, &address, 4);
    BYTE output[64];
    ULONG inputLength = FuzzNext(state) % 9, outputLength = FuzzNext(state) % 65;
    send(display, kRelays[FuzzNext(state) % COUNT(kRelays)], input, inputLength, output, outputLength);
  }
  munmap(block, 4096);
  munmap(scratch, 4096);
}

// Saves into buffers of edge lengths and restores saved states with a few header words changed to
// edge values; every buffer has its exact length, so a write or read past it shows under the
// sanitizers. The video port hands both requests their record in the request's one buffer.
void state_pass(PFILE_OBJECT display, ULONG *state, ULONG requests) {
  BYTE *saved = (BYTE *)malloc(0x408A7);
  VIDEO_HARDWARE_STATE good = {(PVIDEO_HARDWARE_STATE_HEADER)saved, 0x408A7};
  bool haveSaved = send(display, IOCTL_VIDEO_SAVE_HARDWARE_STATE, &good, sizeof(good), &good, sizeof(good)) == 0;
  for (ULONG i = 0; i < requests; i++) {
    static const ULONG sizes[] = {0, 8, 156, 0x408A6, 0x408A7, 0x40900};
    ULONG size = sizes[FuzzNext(state) % COUNT(sizes)];
    BYTE *buffer = size ? (BYTE *)malloc(size) : nullptr;
    VIDEO_HARDWARE_STATE request = {(PVIDEO_HARDWARE_STATE_HEADER)buffer, FuzzNext(state) % 2 ? size : edge_word(state)};
    if (request.StateLength > size) {
      request.StateLength = size;   // the length may understate the buffer, never overstate it
    }
    if (buffer) {
      memset(buffer, (int)(FuzzNext(state) & 0xFF), size);
      if (haveSaved && size >= 0x408A7) {
        memcpy(buffer, saved, 0x408A7);
      }
      if (size >= sizeof(VIDEO_HARDWARE_STATE_HEADER)) {
        ULONG *words = (ULONG *)(buffer + 52);
        for (ULONG changes = FuzzNext(state) % 4; changes; changes--) {
          words[FuzzNext(state) % ((sizeof(VIDEO_HARDWARE_STATE_HEADER) - 52) / 4)] = edge_word(state);
        }
      }
    }
    ULONG length = FuzzNext(state) % 4 ? (ULONG)sizeof(request) : FuzzNext(state) % (ULONG)sizeof(request);
    ULONG code = FuzzNext(state) % 3 == 0 ? IOCTL_VIDEO_SAVE_HARDWARE_STATE : IOCTL_VIDEO_RESTORE_HARDWARE_STATE;
    send(display, code, &request, length, &request, code == IOCTL_VIDEO_SAVE_HARDWARE_STATE ? length : 0);
    free(buffer);
    KvxLogClear();   // a restore logs every byte of the planes
  }
  free(saved);
}

// A process's attempts on the display device: every open is refused, so none of the requests
// whose inputs carry kernel addresses reaches the miniport. Were an open to succeed, the requests
// would name a canary the process does not own, and a changed canary fails the round.
bool user_pass(ULONG *state, ULONG requests) {
  NT_PROCESS *process = NtCreateProcess(0xF023);
  NT_PROCESS *previous = NtSetCurrentProcess(process);
  BYTE *canary = (BYTE *)low_block(4096);
  memset(canary, 0x5C, 4096);
  BYTE *block = (BYTE *)low_block(4096);
  NtAddUserRange(process, block, 4096, true);
  bool ok = true;
  for (ULONG i = 0; i < requests; i++) {
    PFILE_OBJECT file = nullptr;
    NTSTATUS status = NtOpenFile("\\\\.\\DISPLAY1", UserMode, &file);
    if (status != STATUS_ACCESS_DENIED) {
      fprintf(stderr, "driver_fuzz: a user-mode open of the display device gave 0x%08lX\n", (unsigned long)status);
      ok = false;
    }
    if (!file) {
      continue;
    }
    for (ULONG w = 0; w < 64; w++) {
      ULONG word = (ULONG)(ULONG_PTR)canary + (FuzzNext(state) % 64) * 4;
      memcpy(block + 4 * w, &word, 4);
    }
    ULONG_PTR information = 0;
    ULONG code = kAddressCarrying[FuzzNext(state) % COUNT(kAddressCarrying)];
    NtDeviceIoControlFile(file, code, block, 136, block + 1024, 64, &information);
    NtCloseFile(file);
  }
  for (ULONG b = 0; b < 4096; b++) {
    if (canary[b] != 0x5C) {
      fprintf(stderr, "driver_fuzz: a user-mode requestor wrote kernel memory\n");
      ok = false;
      break;
    }
  }
  NtRemoveUserRange(process, block);
  NtSetCurrentProcess(previous);
  NtDeleteProcess(process);
  munmap(block, 4096);
  munmap(canary, 4096);
  return ok;
}

// A word naming something of the bystander's (a handle, its channel words, an address in its
// memory), of this process's own, or any.
ULONG foreign_word(ULONG *state, const FuzzBystander *bystander, const BYTE *own) {
  switch (FuzzNext(state) % 6) {
  case 0: return kFuzzBystanderContexts[FuzzNext(state) % COUNT(kFuzzBystanderContexts)].handle;
  case 1: return FUZZ_BYSTANDER_CHANNEL;
  case 2: return bystander->words[FuzzNext(state) % 3];
  case 3: return FuzzAddress(bystander->memory) + FuzzNext(state) % FUZZ_BYSTANDER_BYTES;
  case 4: return FuzzAddress(own) + 0x800 + FuzzNext(state) % 0x800;
  default: return edge_word(state);
  }
}

// Another process's requests on "\\.\KVGFX", their fields naming the bystander's handles, words
// and memory: the core must refuse them or answer with the sender's own objects alone.
void foreign_pass(ULONG *state, const FuzzBystander *bystander, ULONG requests) {
  static const ULONG kCodes[] = {RM_ALLOC_CONTEXT_DMA, RM_FREE, RM_OPEN_CHANNEL, RM_CLOSE_CHANNEL, RM_ALLOC_DMA_CHANNEL,
                                 RM_FREE_DMA_CHANNEL, RM_QUERY_DMA_CHANNEL, RM_RELEASE_REGION};
  NT_PROCESS *process = NtCreateProcess(0xF025);
  NT_PROCESS *previous = NtSetCurrentProcess(process);
  BYTE *memory = (BYTE *)low_block(4096);
  NtAddUserRange(process, memory, 4096, true);
  PFILE_OBJECT file = nullptr;
  if (NtOpenFile("\\\\.\\KVGFX", UserMode, &file) == STATUS_SUCCESS) {
    for (ULONG i = 0; i < requests; i++) {
      ULONG code = kCodes[FuzzNext(state) % COUNT(kCodes)];
      ULONG size = 0;
      for (const RmRequestInfo &info : kRmRequests) {
        size = info.code == code ? info.blockSize : size;
      }
      for (ULONG w = 0; w < size / 4; w++) {
        ULONG word = foreign_word(state, bystander, memory);
        memcpy(memory + 4 * w, &word, 4);
      }
      NtDeviceIoControlFile(file, code, memory, size, memory, size, nullptr);
    }
  }
  NtSetCurrentProcess(previous);
  // Its end closes its handle: the core drops whatever it made.
  NtDeleteProcess(process);
  if (file) {
    NtCloseFile(file);
  }
  munmap(memory, 4096);
}

// A push buffer's shape: a memory-to-memory copy or a blit of x-8-8-8 pixels, into the destination
// at offset 16, its pitch given; the source's pitch is 0, so every source line lies in the first
// bytes of a 33 MB source.
struct PushShape {
  bool copy;
  ULONG format, length, count;   // the copy
  ULONG blitSize;                // the blit (height high, width low)
  ULONG pitch;
  bool readOnly;                 // into a from-memory context over read-only memory
};

PushShape random_shape(ULONG *state) {
  static const ULONG formats[] = {0x101, 0x8001, 0x201, 0x102, 0xFF01, 0x0001, 0x10101};
  static const ULONG lengths[] = {0, 1, 16, 17, 32, 33, 0x2000001, 0x7FFFFFFF, 0xFFFFFFFF};
  static const ULONG counts[] = {0, 1, 2, 0x10001, 0xFFFFFFFF};
  static const ULONG copyPitches[] = {16, 32, 0x10000, 0xFFFFFFF0, 0x7FFFFFFF, 0x80000000};
  static const ULONG sizes[] = {0x00010004, 0x00020004, 0x00010008, 0xFFFFFFFF, 0x7FFF7FFF, 0, 0xFFFF0001};
  static const ULONG blitPitches[] = {0, 16, 64, 0xFFFFFFF0, 0x80000000};
  PushShape shape = {};
  shape.copy = FuzzNext(state) % 2;
  if (shape.copy) {
    shape.format = formats[FuzzNext(state) % COUNT(formats)];
    shape.length = lengths[FuzzNext(state) % COUNT(lengths)];
    shape.count = counts[FuzzNext(state) % COUNT(counts)];
    shape.pitch = copyPitches[FuzzNext(state) % COUNT(copyPitches)];
  } else {
    shape.blitSize = sizes[FuzzNext(state) % COUNT(sizes)];
    shape.pitch = blitPitches[FuzzNext(state) % COUNT(blitPitches)];
  }
  shape.readOnly = FuzzNext(state) % 4 == 0;
  return shape;
}

// The pushing process's memory: its request block, channel words, notifiers and push buffer, a
// filler, and the 32-byte destination at its end; the page after it is nobody's. Its source and
// its read-only block lie apart.
#define PUSH_BASE 0x7B000u
#define PUSH_CHANNEL (PUSH_BASE + 0x34u)
#define PUSH_MEMORY 0x10000u
#define PUSH_FILLER 0x2000u
#define PUSH_DESTINATION (PUSH_MEMORY - 32u)
#define PUSH_SOURCE_BYTES 0x2100000u

struct PushClient {
  NT_PROCESS *process;
  PFILE_OBJECT file;
  BYTE *memory, *source, *readOnly;
};

BYTE push_filler(ULONG i) { return (BYTE)(i * 13 + 5); }

bool push_client_start(PushClient *c) {
  c->process = NtCreateProcess(0xF027);
  c->memory = (BYTE *)low_block(PUSH_MEMORY + 0x1000);
  c->source = (BYTE *)low_block(PUSH_SOURCE_BYTES);
  c->readOnly = (BYTE *)low_block(0x1000);
  for (ULONG i = PUSH_FILLER; i < PUSH_MEMORY + 0x1000; i++) {
    c->memory[i] = push_filler(i);
  }
  for (ULONG i = 0; i < 64; i++) {
    c->source[i] = (BYTE)(i + 1);
  }
  memset(c->readOnly, 0xA5, 0x1000);
  mprotect(c->readOnly, 0x1000, PROT_READ);
  NtAddUserRange(c->process, c->memory, PUSH_MEMORY, true);
  NtAddUserRange(c->process, c->source, PUSH_SOURCE_BYTES, false);
  NtAddUserRange(c->process, c->readOnly, 0x1000, false);
  NT_PROCESS *previous = NtSetCurrentProcess(c->process);
  bool opened = NtOpenFile("\\\\.\\KVGFX", UserMode, &c->file) == STATUS_SUCCESS;
  NtSetCurrentProcess(previous);
  if (!opened) {
    return false;
  }
  const struct {
    ULONG handle, contextClass;
    const BYTE *base;
    ULONG limit;
  } contexts[] = {{PUSH_BASE + 1, 2, c->memory + 0x1000, 0xFFF},       {PUSH_BASE + 2, 3, c->memory + 0x200, 15},
                  {PUSH_BASE + 3, 3, c->memory + 0x210, 15},           {PUSH_BASE + 4, 2, c->source, PUSH_SOURCE_BYTES - 1},
                  {PUSH_BASE + 5, 3, c->memory + PUSH_DESTINATION, 31}, {PUSH_BASE + 6, 2, c->readOnly, 0xFFF}};
  for (const auto &k : contexts) {
    RmAllocContextDma alloc = {k.handle, k.contextClass, FuzzAddress(k.base), k.limit, 0, 0xFFFF};
    FuzzSendFrom(c->process, c->file, c->memory, RM_ALLOC_CONTEXT_DMA, &alloc);
    if (alloc.status != RM_STATUS_OK) {
      return false;
    }
  }
  return true;
}

void push_client_end(PushClient *c) {
  NtDeleteProcess(c->process);
  if (c->file) {
    NtCloseFile(c->file);
  }
  munmap(c->memory, PUSH_MEMORY + 0x1000);
  munmap(c->source, PUSH_SOURCE_BYTES);
  munmap(c->readOnly, 0x1000);
}

// The words of one shape, objects made on a fresh channel.
std::vector<ULONG> push_words(const PushShape &shape) {
  const ULONG target = shape.readOnly ? PUSH_BASE + 6 : PUSH_BASE + 5;
  if (shape.copy) {
    return {PushRun(1, 0, 0), 0x39,   PushRun(1, 0, 0x300), 0x5001, PushRun(1, 1, 0), 0x5001,
            PushRun(1, 1, 0x100), PUSH_BASE + 3, PushRun(8, 1, 0x300), PUSH_BASE + 4, target, 0, 0, 16, 0,
            shape.pitch, shape.length, PushRun(3, 1, 0x320), shape.count, shape.format, 0};
  }
  return {PushRun(1, 0, 0), 0x59,   PushRun(1, 0, 0x300), 0x5002, PushRun(1, 0, 0), 0x58,
          PushRun(1, 0, 0x300), 0x5003, PushRun(1, 0, 0), 0x1F, PushRun(1, 0, 0x300), 0x5004,
          // The source surface, then the destination: context, format, pitch and offset.
          PushRun(1, 1, 0), 0x5002, PushRun(1, 1, 0x184), PUSH_BASE + 4, PushRun(1, 1, 0x300), 1,
          PushRun(2, 1, 0x308), 0, 0, PushRun(1, 1, 0), 0x5003, PushRun(1, 1, 0x184), target,
          PushRun(1, 1, 0x300), 1, PushRun(2, 1, 0x308), shape.pitch, 16,
          PushRun(1, 2, 0), 0x5004, PushRun(2, 2, 0x198), 0x5002, 0x5003, PushRun(3, 2, 0x300), 0, 0, shape.blitSize};
}

// Runs the shapes, each on a fresh channel; false when anything beyond the destination changed.
bool push_pass(ULONG *state, const PushShape *given, ULONG runs) {
  PushClient c = {};
  bool ok = push_client_start(&c);
  if (!ok) {
    fprintf(stderr, "driver_fuzz: the pushing client did not come up\n");
  }
  volatile BYTE *registers = PusherRegisters();
  for (ULONG r = 0; ok && r < runs; r++) {
    PushShape shape = given ? *given : random_shape(state);
    RmFreeDmaChannel free = {0, 0, PUSH_CHANNEL, 0xFFFF, 0};
    FuzzSendFrom(c.process, c.file, c.memory, RM_FREE_DMA_CHANNEL, &free);
    RmAllocDmaChannel channel = {PUSH_CHANNEL, 0, 0, PUSH_BASE + 2, PUSH_BASE + 1, 0, 0, 0, 0xFFFF};
    FuzzSendFrom(c.process, c.file, c.memory, RM_ALLOC_DMA_CHANNEL, &channel);
    ULONG *words = (ULONG *)(c.memory + 0x100);
    words[3] = FuzzAddress(words);
    RmQueryDmaChannel query = {PUSH_CHANNEL, 0, FuzzAddress(&words[3]), 0, 0xFFFF};
    FuzzSendFrom(c.process, c.file, c.memory, RM_QUERY_DMA_CHANNEL, &query);
    if (channel.status != RM_STATUS_OK || query.status != RM_STATUS_OK) {
      fprintf(stderr, "driver_fuzz: the pushing client's channel did not come up\n");
      ok = false;
      break;
    }
    std::vector<ULONG> push = push_words(shape);
    memcpy(c.memory + 0x1000, push.data(), push.size() * 4);
    PusherStart(registers, words[0], words[1], words[2], 0, (ULONG)push.size() * 4);
    for (ULONG i = PUSH_FILLER; ok && i < PUSH_MEMORY + 0x1000; i++) {
      if ((i < PUSH_DESTINATION || i >= PUSH_MEMORY) && c.memory[i] != push_filler(i)) {
        fprintf(stderr, "driver_fuzz: a push buffer wrote 0x%lX bytes from its destination\n",
                (unsigned long)(i - PUSH_DESTINATION));
        ok = false;
      }
    }
  }
  push_client_end(&c);
  return ok;
}

// One round: a fresh board and drivers, the random and the structured requests (or one push-buffer
// shape alone), a clean teardown.
bool round_of(ULONG seed, ULONG requests, const PushShape *shape = nullptr) {
  KvxReset(nullptr);
  RegistryStoreClear();
  RmCoreReset(nullptr);
  PDRIVER_OBJECT core = nullptr, shim = nullptr, miniport = nullptr;
  if (NtLoadDriver("kvrmcore.sys", "kvarch", &core) != STATUS_SUCCESS ||
      NtLoadDriver("Vnxgfx.sys", "Vnxgfx", &shim) != STATUS_SUCCESS ||
      NtLoadDriver("Vantixm.sys", "Vantixm", &miniport) != STATUS_SUCCESS) {
    fprintf(stderr, "driver_fuzz: the drivers did not load\n");
    return false;
  }
  PFILE_OBJECT display = nullptr;
  if (NtOpenFile("\\\\.\\DISPLAY1", KernelMode, &display) != STATUS_SUCCESS ||
      send(display, IOCTL_KORA_RM_OPEN, nullptr, 0, nullptr, 0) != 0) {
    fprintf(stderr, "driver_fuzz: the miniport did not link to the shim\n");
    return false;
  }
  ULONG state = seed ? seed : 1;
  FuzzBystander bystander;
  if (!FuzzBystanderStart(&bystander, 0xF024)) {
    fprintf(stderr, "driver_fuzz: the second client did not come up\n");
    return false;
  }
  bool ok = true;
  if (shape) {
    ok = push_pass(&state, shape, 1);
  } else {
    NtFuzzConfig miniportConfig = {"\\\\.\\DISPLAY1", kMiniportCodes, COUNT(kMiniportCodes), requests, seed, 0,
                                   kAddressCarrying, COUNT(kAddressCarrying), FALSE};
    NtFuzzConfig shimConfig = {"\\\\.\\KVGFX", kShimCodes, COUNT(kShimCodes), requests, seed ^ 0x5A5A5A5A, 64,
                               nullptr, 0, TRUE};
    NtFuzzResult result;
    NtFuzzResult shimResult;
    ok = NtFuzzDeviceControls(&miniportConfig, &result) == STATUS_SUCCESS &&
         NtFuzzDeviceControls(&shimConfig, &shimResult) == STATUS_SUCCESS;
    if (getenv("DRIVER_FUZZ_VERBOSE")) {
      printf("driver_fuzz: seed %lu: miniport %lu sent, %lu succeeded; shim %lu sent, %lu succeeded\n",
             (unsigned long)seed, (unsigned long)result.sent, (unsigned long)result.succeeded,
             (unsigned long)shimResult.sent, (unsigned long)shimResult.succeeded);
    }
    relay_pass(display, &state, requests / 8 + 1);
    state_pass(display, &state, requests / 64 + 1);
    ok = user_pass(&state, requests / 64 + 1) && ok;
    foreign_pass(&state, &bystander, requests / 8 + 1);
    ok = push_pass(&state, nullptr, requests / 64 + 1) && ok;
  }
  bool reached = !FuzzBystanderIntact(&bystander, "driver_fuzz", seed);
  FuzzBystanderEnd(&bystander);
  send(display, IOCTL_KORA_RM_CLOSE, nullptr, 0, nullptr, 0);
  NtCloseFile(display);
  NtUnloadDriver(miniport);
  NtUnloadDriver(shim);
  NtUnloadDriver(core);
  VpReset();
  ULONG left = NtTeardown();
  if (!ok || left) {
    fprintf(stderr, "driver_fuzz: seed %lu: %s\n", (unsigned long)seed,
            ok ? "left objects behind" : "a device did not open as it should");
    return false;
  }
  if (reached) {
    return false;
  }
  return true;
}

bool run_round(unsigned long seed, unsigned long count) { return round_of((ULONG)seed, (ULONG)count); }

bool run_shape(const char *name, const unsigned long *words, int count) {
  PushShape shape = {};
  if (!strcmp(name, "copy") && (count == 4 || count == 5)) {
    shape = {true, (ULONG)words[0], (ULONG)words[1], (ULONG)words[2], 0, (ULONG)words[3], count == 5 && words[4]};
  } else if (!strcmp(name, "blit") && (count == 2 || count == 3)) {
    shape = {false, 0, 0, 0, (ULONG)words[0], (ULONG)words[1], count == 3 && words[2]};
  } else {
    fprintf(stderr, "driver_fuzz: no shape \"%s\" of %d words\n", name, count);
    return false;
  }
  return round_of(1, 0, &shape);
}

}   // namespace

int main(int argc, char **argv) {
  const FuzzProgram program = {"driver_fuzz", run_round, 2000,
                               2 * 2000 + 2 * (2000 / 8) + 3 * (2000 / 64) + 5, run_shape};
  return FuzzMain(program, argc, argv);
}
