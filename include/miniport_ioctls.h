// The device controls the video miniport answers beyond the standard video ones, and the
// records they return. Every code uses buffered transfer.
#pragma once

#include <stdint.h>

#define IOCTL_KORA_CHIP_INFO 0x232000u
#define IOCTL_KORA_DMA_BUF 0x23200Cu
#define IOCTL_KORA_TEX_MEM 0x232010u
#define IOCTL_KORA_DMA_PUSH 0x232014u
#define IOCTL_KORA_MAP_FRAME_BUFFER 0x23201Cu
#define IOCTL_KORA_SET_FLAG 0x232020u
#define IOCTL_KORA_TV_STATE 0x232024u
#define IOCTL_KORA_IF09 0x232028u
#define IOCTL_KORA_LOCK_BUFFER 0x23202Cu
#define IOCTL_KORA_UNLOCK_BUFFER 0x232030u
#define IOCTL_KORA_REGISTRY_READ 0x232408u
#define IOCTL_KORA_REGISTRY_WRITE 0x23240Cu
#define IOCTL_KORA_READ_EDID 0x232410u
#define IOCTL_KORA_BIOS_VERSION 0x232414u
#define IOCTL_KORA_TV_REG_READ 0x232418u
#define IOCTL_KORA_TV_REG_WRITE 0x23241Cu
#define IOCTL_KORA_BOARD_INFO 0x233C00u
#define IOCTL_KORA_ZERO_WORD 0x233C40u
#define IOCTL_KORA_PCI_CONFIG 0x233C80u
#define IOCTL_KORA_RM_OPEN 0x81002000u
#define IOCTL_KORA_RM_CLOSE 0x81012000u

struct ChipInfo {
  uint32_t chipType;      // 24 KVX, 32 KVZ
  uint32_t chipFlag;      // always 1
  uint32_t usableMemory;  // bytes: total minus 64 KB
};

struct BoardInfo {
  uint32_t word0;         // 2
  uint32_t word1;         // 29
  uint32_t totalMemory;   // bytes
};

struct TvState {
  uint32_t tvMode;        // 0 no TV output, 2 TV output
  uint32_t tvWidth, tvHeight;
  uint32_t xScale, yScale;  // 12.20 fixed point
  uint32_t tvFlag;
  int32_t xOffset, yOffset;
};

// Input and output of the page lock and unlock requests.
struct UserBufferLock {
  uint32_t mdl;            // out: the lock's memory-descriptor list, 0 when nothing is locked
  uint32_t reserved;       // out: 0
  uint32_t userAddress;    // in: an address inside the first page to lock
  uint32_t systemAddress;  // out: the system address that corresponds to the user address
  uint32_t length;         // in: passed through; the lock always covers two pages
};

static_assert(sizeof(UserBufferLock) == 20, "published layout");
static_assert(sizeof(ChipInfo) == 12 && sizeof(BoardInfo) == 12 && sizeof(TvState) == 32, "published layout");
