// Resource-manager requests on "\\.\KVGFX" ("\Device\kvgfx"): the twelve codes and their blocks,
// one definition for every sender and for the shim. Each block is both the request's input and
// its output (buffered); the core writes its verdict into the status field, 0 being success.
// Addresses inside a block are 32-bit addresses in the sender's address space.
#pragma once

#include <stdint.h>

#define RM_GET_DEVICE_NAME 0x80012000u
#define RM_ALLOC_CONTEXT_DMA 0x80022000u
#define RM_FREE 0x80032000u
#define RM_OPEN_CHANNEL 0x80082000u
#define RM_CLOSE_CHANNEL 0x80092000u
#define RM_ALLOC_DMA_CHANNEL 0x80072000u
#define RM_FREE_DMA_CHANNEL 0x800B2000u
#define RM_QUERY_DMA_CHANNEL 0x80FF2000u
#define RM_GET_REGION 0x800E2000u
#define RM_RELEASE_REGION 0x800F2000u
#define RM_POST_MODE_SET 0x90002000u
#define RM_PRE_MODE_SET 0x90012000u

#define RM_DEVICE_NAME_BUFFER 128   // the name buffer every sender passes

typedef struct RmGetDeviceName {
  uint16_t deviceIndex;
  uint16_t unused;
  uint32_t nameBuffer;
  uint16_t nameBufferSize;
  uint16_t status;
} RmGetDeviceName;

typedef struct RmAllocContextDma {
  uint32_t handle;
  uint32_t contextClass;
  uint32_t base;
  uint32_t limit;
  uint16_t flags;
  uint16_t status;
} RmAllocContextDma;

typedef struct RmFree {
  uint32_t handle;
  uint16_t status;
  uint16_t unused;
} RmFree;

typedef struct RmOpenChannel {
  uint16_t deviceIndex;
  uint16_t unused;
  uint32_t reserved;
  uint32_t fifoArea;
  uint16_t status;
  uint16_t unused2;
} RmOpenChannel;

typedef struct RmCloseChannel {
  uint16_t deviceIndex;
  uint16_t unused;
  uint32_t fifoArea;
  uint16_t status;
  uint16_t unused2;
} RmCloseChannel;

typedef struct RmAllocDmaChannel {
  uint32_t handle;
  uint32_t deviceIndex;
  uint32_t reserved0;
  uint32_t errorContext;
  uint32_t pushBufferContext;
  uint32_t reserved1;
  uint32_t reserved2;
  uint32_t reserved3;
  uint32_t status;
} RmAllocDmaChannel;

typedef struct RmFreeDmaChannel {
  uint16_t deviceIndex;
  uint16_t unused;
  uint32_t handle;
  uint16_t status;
  uint16_t unused2;
} RmFreeDmaChannel;

// The three channel words are the push-buffer context, the channel's handle and the channel's key.
typedef struct RmQueryDmaChannel {
  uint32_t handle;        // 0xFFFFFFFF: check the words instead of reading them
  uint32_t reserved;      // 0; a check that passes answers the push-buffer context's limit here
  uint32_t wordsPointer;  // address of a word holding the address of the three channel words
  uint32_t wordsOut;
  uint32_t status;
} RmQueryDmaChannel;

typedef struct RmGetRegion {
  uint32_t name;
  uint32_t address;
  uint32_t size;
  uint16_t status;
  uint16_t unused;
} RmGetRegion;

typedef struct RmReleaseRegion {
  uint32_t address;
  uint16_t status;
  uint16_t unused;
} RmReleaseRegion;

// Both mode-set notices; the "before" notice leaves the mode words 0.
typedef struct RmModeSetNotice {
  uint32_t width;
  uint32_t height;
  uint32_t bitsPerPixel;
  uint32_t refreshRate;
  uint32_t status;
} RmModeSetNotice;

// The common name of the blocks, for code that handles any of them.
typedef union ResourceManagerParamBlock {
  RmGetDeviceName getDeviceName;
  RmAllocContextDma allocContextDma;
  RmFree free;
  RmOpenChannel openChannel;
  RmCloseChannel closeChannel;
  RmAllocDmaChannel allocDmaChannel;
  RmFreeDmaChannel freeDmaChannel;
  RmQueryDmaChannel queryDmaChannel;
  RmGetRegion getRegion;
  RmReleaseRegion releaseRegion;
  RmModeSetNotice modeSetNotice;
} ResourceManagerParamBlock;

static_assert(sizeof(RmGetDeviceName) == 12, "RmGetDeviceName");
static_assert(sizeof(RmAllocContextDma) == 20, "RmAllocContextDma");
static_assert(sizeof(RmFree) == 8, "RmFree");
static_assert(sizeof(RmOpenChannel) == 16, "RmOpenChannel");
static_assert(sizeof(RmCloseChannel) == 12, "RmCloseChannel");
static_assert(sizeof(RmAllocDmaChannel) == 36, "RmAllocDmaChannel");
static_assert(sizeof(RmFreeDmaChannel) == 12, "RmFreeDmaChannel");
static_assert(sizeof(RmQueryDmaChannel) == 20, "RmQueryDmaChannel");
static_assert(sizeof(RmGetRegion) == 16, "RmGetRegion");
static_assert(sizeof(RmReleaseRegion) == 8, "RmReleaseRegion");
static_assert(sizeof(RmModeSetNotice) == 20, "RmModeSetNotice");

// The codes in the order of the core's handler slots (9 to 20), with their block sizes.
#define RM_REQUEST_COUNT 12
typedef struct RmRequestInfo {
  uint32_t code;
  uint32_t blockSize;
} RmRequestInfo;
static const RmRequestInfo kRmRequests[RM_REQUEST_COUNT] = {
    {RM_GET_DEVICE_NAME, 12},   {RM_ALLOC_CONTEXT_DMA, 20}, {RM_FREE, 8},
    {RM_OPEN_CHANNEL, 16},      {RM_CLOSE_CHANNEL, 12},     {RM_ALLOC_DMA_CHANNEL, 36},
    {RM_FREE_DMA_CHANNEL, 12},  {RM_QUERY_DMA_CHANNEL, 20}, {RM_GET_REGION, 16},
    {RM_RELEASE_REGION, 8},     {RM_POST_MODE_SET, 20},     {RM_PRE_MODE_SET, 20},
};
