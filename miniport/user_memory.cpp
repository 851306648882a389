// Mappings that the miniport makes for its callers: the frame buffer (map and share requests,
// and a fixed 4 MB window into another process), the register windows that the display driver
// drives itself, and page locks of a client process's buffer.
#include <string.h>

#include "miniport.h"
#include "miniport_ioctls.h"

#define FRAME_BUFFER_WINDOW_BYTES 0x400000u
#define LOCKED_BYTES 8192u
#define PUBLIC_RANGE_RECORDS 12
#define FREED_RANGE_WORDS 10
#define FREED_RANGE_WORDS_MAX (PUBLIC_RANGE_RECORDS + 1)
#define MAX_LOCKS 256

// The locks this miniport made: an unlock names its list by a 32-bit word, which is honoured
// only when it names one of these, so a repeated or forged unlock frees nothing.
static PMDL g_locks[MAX_LOCKS];

static ULONG word_of(const void *address) { return (ULONG)(ULONG_PTR)address; }

static ULONG memory_space(const MiniportDeviceExtension *ext) { return ext->flags & VIDEO_MEMORY_SPACE_P6CACHE; }

static PHYSICAL_ADDRESS frame_buffer_start(void) {
  PHYSICAL_ADDRESS at;
  at.QuadPart = (LONGLONG)MiniportRowPhysical(26);
  return at;
}

static VP_STATUS map_video_memory(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < sizeof(VIDEO_MEMORY) || packet->OutputBufferLength < sizeof(VIDEO_MEMORY_INFORMATION)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  VIDEO_MEMORY request;
  memcpy(&request, packet->InputBuffer, sizeof(request));
  VIDEO_MEMORY_INFORMATION info = {};
  info.VideoRamBase = request.RequestedVirtualAddress;
  info.VideoRamLength = ext->usableMemory;
  ULONG space = memory_space(ext);
  VP_STATUS status = VideoPortMapMemory(ext, frame_buffer_start(), &info.VideoRamLength, &space, &info.VideoRamBase);
  if (status != NO_ERROR) {
    return status;
  }
  info.FrameBufferBase = info.VideoRamBase;
  info.FrameBufferLength = info.VideoRamLength;
  ext->frameBufferMapped = word_of(info.FrameBufferBase);
  memcpy(packet->OutputBuffer, &info, sizeof(info));
  packet->StatusBlock->Information = sizeof(info);
  return NO_ERROR;
}

static VP_STATUS unmap_video_memory(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < sizeof(VIDEO_MEMORY)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  VIDEO_MEMORY request;
  memcpy(&request, packet->InputBuffer, sizeof(request));
  if (word_of(request.RequestedVirtualAddress) == ext->frameBufferMapped) {
    ext->frameBufferMapped = 0;
  }
  return VideoPortUnmapMemory(ext, request.RequestedVirtualAddress, nullptr);
}

// Register windows the display driver drives directly; -1: an empty record.
// Record 11 is the FIFO control and pusher window, which the display driver needs to start a
// client's push buffer.
static const int kPublicRows[PUBLIC_RANGE_RECORDS] = {24, 25, 30, -1, -1, 29, 28, 32, 27, 9, 7, 11};

static VP_STATUS query_public_ranges(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  if (packet->OutputBufferLength < (PUBLIC_RANGE_RECORDS + 1) * sizeof(VIDEO_PUBLIC_ACCESS_RANGES)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  VIDEO_PUBLIC_ACCESS_RANGES ranges[PUBLIC_RANGE_RECORDS + 1];
  memset(ranges, 0, sizeof(ranges));
  VP_STATUS status = NO_ERROR;
  for (int i = 0; i < PUBLIC_RANGE_RECORDS; i++) {
    int row = kPublicRows[i];
    if (row < 0 || g_windowTable[row].size == 0) {
      continue;
    }
    PHYSICAL_ADDRESS at;
    at.QuadPart = (LONGLONG)MiniportRowPhysical(row);
    ULONG length = g_windowTable[row].size;
    status = VideoPortMapMemory(ext, at, &length, &ranges[i].MappedInIoSpace, &ranges[i].VirtualAddress);
  }
  memcpy(packet->OutputBuffer, ranges, sizeof(ranges));
  packet->StatusBlock->Information = PUBLIC_RANGE_RECORDS * sizeof(VIDEO_PUBLIC_ACCESS_RANGES);
  return status;
}

static VP_STATUS free_public_ranges(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < FREED_RANGE_WORDS * sizeof(PVOID)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  // Every address the input holds goes, up to one per record: the display driver hands back the
  // FIFO control window after the first ten.
  PVOID addresses[FREED_RANGE_WORDS_MAX] = {};
  ULONG count = packet->InputBufferLength / sizeof(PVOID);
  count = count < FREED_RANGE_WORDS_MAX ? count : FREED_RANGE_WORDS_MAX;
  memcpy(addresses, packet->InputBuffer, count * sizeof(PVOID));
  for (PVOID address : addresses) {
    if (address) {
      VP_STATUS status = VideoPortUnmapMemory(ext, address, nullptr);
      if (status != NO_ERROR) {
        return status;
      }
    }
  }
  return NO_ERROR;
}

static VP_STATUS share_video_memory(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < sizeof(VIDEO_SHARE_MEMORY) ||
      packet->OutputBufferLength < sizeof(VIDEO_SHARE_MEMORY_INFORMATION)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  VIDEO_SHARE_MEMORY request;
  memcpy(&request, packet->InputBuffer, sizeof(request));
  // Compared without a sum, which could wrap past the end of the 32-bit range.
  if (request.ViewSize > ext->usableMemory || request.ViewOffset > ext->usableMemory - request.ViewSize) {
    return ERROR_INVALID_PARAMETER;
  }
  ULONG length = request.ViewSize, space = memory_space(ext);
  PVOID address = (PVOID)request.ProcessHandle;
  VP_STATUS status = VideoPortMapMemory(ext, frame_buffer_start(), &length, &space, &address);
  if (status != NO_ERROR) {
    return status;
  }
  VIDEO_SHARE_MEMORY_INFORMATION info = {request.ViewOffset, length, address};
  memcpy(packet->OutputBuffer, &info, sizeof(info));
  packet->StatusBlock->Information = sizeof(info);
  return NO_ERROR;
}

static VP_STATUS unshare_video_memory(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < sizeof(VIDEO_SHARE_MEMORY)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  VIDEO_SHARE_MEMORY request;
  memcpy(&request, packet->InputBuffer, sizeof(request));
  return VideoPortUnmapMemory(ext, request.RequestedVirtualAddress, request.ProcessHandle);
}

static VP_STATUS map_frame_buffer_window(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < sizeof(HANDLE) || packet->OutputBufferLength < sizeof(PVOID)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  HANDLE process;
  memcpy(&process, packet->InputBuffer, sizeof(process));
  ULONG length = FRAME_BUFFER_WINDOW_BYTES, space = VIDEO_MEMORY_SPACE_USER_MODE;
  PVOID address = (PVOID)process;
  VP_STATUS status = VideoPortMapMemory(ext, frame_buffer_start(), &length, &space, &address);
  if (status != NO_ERROR) {
    return status;
  }
  memcpy(packet->OutputBuffer, &address, sizeof(address));
  packet->StatusBlock->Information = sizeof(address);
  return NO_ERROR;
}

// The slot of the lock whose list the word names; for 0, a free slot. -1 when there is none.
static int lock_slot(ULONG word) {
  for (int i = 0; i < MAX_LOCKS; i++) {
    if (word == 0 ? g_locks[i] == nullptr : g_locks[i] && word_of(g_locks[i]) == word) {
      return i;
    }
  }
  return -1;
}

// Kept apart so that no caller's local lives across the exception frame.
static __attribute__((noinline)) bool probe_and_lock(PMDL mdl) {
  volatile bool locked = false;
  NT_TRY {
    MmProbeAndLockPages(mdl, UserMode, IoModifyAccess);
    locked = true;
  }
  NT_EXCEPT {
    locked = false;
  }
  NT_END_TRY
  return locked;
}

// Locks the page of the user address and the next one, in the current process.
static void lock_pages(UserBufferLock *lock) {
  lock->mdl = 0;
  lock->reserved = 0;
  int slot = lock_slot(0);
  if (slot < 0) {
    return;
  }
  ULONG_PTR page = (ULONG_PTR)lock->userAddress & ~(ULONG_PTR)(PAGE_SIZE - 1);
  PMDL mdl = IoAllocateMdl((PVOID)page, LOCKED_BYTES, FALSE, TRUE, nullptr);
  if (!mdl) {
    return;
  }
  if (!probe_and_lock(mdl)) {
    IoFreeMdl(mdl);
    return;
  }
  g_locks[slot] = mdl;
  lock->mdl = word_of(mdl);
  PVOID system = (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | 0x0004)) ? mdl->MappedSystemVa : MmMapLockedPages(mdl, KernelMode);
  lock->systemAddress = word_of(system) + (lock->userAddress & (PAGE_SIZE - 1));
}

static VP_STATUS lock_buffer(PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < sizeof(UserBufferLock) || packet->OutputBufferLength < sizeof(UserBufferLock)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  UserBufferLock lock;
  memcpy(&lock, packet->InputBuffer, sizeof(lock));
  lock_pages(&lock);
  memcpy(packet->OutputBuffer, &lock, sizeof(lock));
  packet->StatusBlock->Information = sizeof(lock);
  return NO_ERROR;
}

static VP_STATUS unlock_buffer(PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < sizeof(UserBufferLock)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  UserBufferLock lock;
  memcpy(&lock, packet->InputBuffer, sizeof(lock));
  if (lock.mdl == 0) {
    return NO_ERROR;
  }
  int slot = lock_slot(lock.mdl);
  if (slot < 0) {
    return ERROR_INVALID_PARAMETER;
  }
  MmUnlockPages(g_locks[slot]);
  IoFreeMdl(g_locks[slot]);
  g_locks[slot] = nullptr;
  lock.mdl = 0;
  memcpy(packet->InputBuffer, &lock, sizeof(lock));
  return NO_ERROR;
}

VP_STATUS MiniportUserMemoryIoctl(MiniportDeviceExtension *ext, PVIDEO_REQUEST_PACKET packet) {
  switch (packet->IoControlCode) {
  case IOCTL_VIDEO_MAP_VIDEO_MEMORY: return map_video_memory(ext, packet);
  case IOCTL_VIDEO_UNMAP_VIDEO_MEMORY: return unmap_video_memory(ext, packet);
  case IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES: return query_public_ranges(ext, packet);
  case IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES: return free_public_ranges(ext, packet);
  case IOCTL_VIDEO_SHARE_VIDEO_MEMORY: return share_video_memory(ext, packet);
  case IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY: return unshare_video_memory(ext, packet);
  case IOCTL_KORA_MAP_FRAME_BUFFER: return map_frame_buffer_window(ext, packet);
  case IOCTL_KORA_LOCK_BUFFER: return lock_buffer(packet);
  case IOCTL_KORA_UNLOCK_BUFFER: return unlock_buffer(packet);
  default: return ERROR_INVALID_FUNCTION;
  }
}
