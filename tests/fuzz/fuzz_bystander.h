// A second user-mode client beside the fuzzers' requestors: a process of its own with DMA contexts
// over its own memory and a DMA channel over them, as the OpenGL client driver makes them. A round
// must never reach any of it: at the round's end its objects stand unchanged in the core and the
// chip, its channel has never run, and its memory holds what it held.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "kvx/engine.h"
#include "nt/nt_system.h"
#include "rm_requests.h"
#include "rmcore/rmcore.h"

// Memory whose address fits the 32-bit fields of the requests; the fuzzer ends without it.
inline void *FuzzLowBlock(size_t bytes) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(__x86_64__)
  flags |= MAP_32BIT;
#endif
  void *block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (block == MAP_FAILED) {
    fprintf(stderr, "fuzz: no low memory\n");
    exit(2);
  }
  return block;
}

// Its handles lie above the base; its memory holds the request block at 0, the channel words at
// 0x100 and its contexts' ranges from 0x200 on, all canary: nothing may ever write them.
#define FUZZ_BYSTANDER_BASE 0x7A000u
#define FUZZ_BYSTANDER_BYTES 0x2000u
#define FUZZ_BYSTANDER_CHANNEL (FUZZ_BYSTANDER_BASE + 0x34u)
#define FUZZ_BYSTANDER_CANARY 0x200u

struct FuzzBystanderContext {
  uint32_t handle, contextClass, offset, limit;
};
const FuzzBystanderContext kFuzzBystanderContexts[] = {
    {FUZZ_BYSTANDER_BASE + 1, 2, 0x1000, 0xFFF},   // push buffer
    {FUZZ_BYSTANDER_BASE + 2, 3, 0x200, 15},       // error notifier
    {FUZZ_BYSTANDER_BASE + 3, 3, 0x400, 15},       // a notifier
    {FUZZ_BYSTANDER_BASE + 4, 2, 0x800, 0x7FF},    // data
};

struct FuzzBystander {
  NT_PROCESS *process;
  PFILE_OBJECT file;
  uint8_t *memory;
  uint32_t words[3];   // its channel words
};

inline uint32_t FuzzAddress(const void *p) { return (uint32_t)(uintptr_t)p; }

inline uint8_t FuzzCanaryByte(uint32_t offset) { return (uint8_t)(offset * 7 + 3); }

// A request from a process through the start of its memory; the answer lands in the block.
template <typename Block>
inline void FuzzSendFrom(NT_PROCESS *process, PFILE_OBJECT file, uint8_t *memory, uint32_t code, Block *block) {
  NT_PROCESS *previous = NtSetCurrentProcess(process);
  memcpy(memory, block, sizeof(*block));
  NtDeviceIoControlFile(file, code, memory, sizeof(*block), memory, sizeof(*block), nullptr);
  memcpy(block, memory, sizeof(*block));
  NtSetCurrentProcess(previous);
}

template <typename Block> inline void FuzzBystanderSend(FuzzBystander *b, uint32_t code, Block *block) {
  FuzzSendFrom(b->process, b->file, b->memory, code, block);
}

inline bool FuzzBystanderStart(FuzzBystander *b, ULONG processId) {
  memset(b, 0, sizeof(*b));
  b->process = NtCreateProcess(processId);
  b->memory = (uint8_t *)FuzzLowBlock(FUZZ_BYSTANDER_BYTES);
  NtAddUserRange(b->process, b->memory, FUZZ_BYSTANDER_BYTES, true);
  NT_PROCESS *previous = NtSetCurrentProcess(b->process);
  bool opened = NtOpenFile("\\\\.\\KVGFX", UserMode, &b->file) == STATUS_SUCCESS;
  NtSetCurrentProcess(previous);
  if (!opened) {
    return false;
  }
  for (const FuzzBystanderContext &c : kFuzzBystanderContexts) {
    RmAllocContextDma alloc = {c.handle, c.contextClass, FuzzAddress(b->memory + c.offset), c.limit, 0, 0xFFFF};
    FuzzBystanderSend(b, RM_ALLOC_CONTEXT_DMA, &alloc);
    if (alloc.status != RM_STATUS_OK) {
      return false;
    }
  }
  RmAllocDmaChannel channel = {FUZZ_BYSTANDER_CHANNEL,          0, 0, kFuzzBystanderContexts[1].handle,
                               kFuzzBystanderContexts[0].handle, 0, 0, 0, 0xFFFF};
  uint32_t *words = (uint32_t *)(b->memory + 0x100);
  words[3] = FuzzAddress(words);
  RmQueryDmaChannel query = {FUZZ_BYSTANDER_CHANNEL, 0, FuzzAddress(&words[3]), 0, 0xFFFF};
  FuzzBystanderSend(b, RM_ALLOC_DMA_CHANNEL, &channel);
  FuzzBystanderSend(b, RM_QUERY_DMA_CHANNEL, &query);
  if (channel.status != RM_STATUS_OK || query.status != RM_STATUS_OK) {
    return false;
  }
  memcpy(b->words, words, sizeof(b->words));
  for (uint32_t i = FUZZ_BYSTANDER_CANARY; i < FUZZ_BYSTANDER_BYTES; i++) {
    b->memory[i] = FuzzCanaryByte(i);
  }
  return true;
}

// False, with the reason on stderr, when a round reached anything of the bystander's.
inline bool FuzzBystanderIntact(const FuzzBystander *b, const char *program, unsigned long seed) {
  const char *broken = nullptr;
  RmCoreClientObjects held = RmCoreObjectsOf(b->file);
  ULONG owner = RmCoreOwnerOf(b->file);
  if (held.contexts != 4 || held.dmaChannels != 1 || held.fifos || held.regions) {
    broken = "its objects in the core changed";
  }
  for (const FuzzBystanderContext &c : kFuzzBystanderContexts) {
    KvxDmaContext context;
    if (!KvxFindContext(c.handle, &context, owner) || context.base != (ULONG_PTR)(b->memory + c.offset) ||
        context.limit != c.limit || context.contextClass != c.contextClass) {
      broken = "a context of its changed in the chip";
    }
  }
  if (KvxDmaChannelStopped(FUZZ_BYSTANDER_CHANNEL) || KvxDmaChannelObjectCount(FUZZ_BYSTANDER_CHANNEL) != 0) {
    broken = "its channel ran";
  }
  for (uint32_t i = FUZZ_BYSTANDER_CANARY; i < FUZZ_BYSTANDER_BYTES && !broken; i++) {
    if (b->memory[i] != FuzzCanaryByte(i)) {
      broken = "its memory was written";
    }
  }
  if (broken) {
    fprintf(stderr, "%s: seed %lu: the other client's objects were reached: %s\n", program, seed, broken);
  }
  return !broken;
}

// The process ends: its handle closes and the core drops what it held.
inline void FuzzBystanderEnd(FuzzBystander *b) {
  if (b->process) {
    NtDeleteProcess(b->process);
  }
  if (b->file) {
    NtCloseFile(b->file);
  }
  if (b->memory) {
    munmap(b->memory, FUZZ_BYSTANDER_BYTES);
  }
  memset(b, 0, sizeof(*b));
}
