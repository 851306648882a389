// Memory services of the table: guarded pool blocks, locked user buffers and frame-buffer
// offsets.
#include <string.h>

#include "shim.h"

#define KVGFX_POOL_TAG 0x206B6444   // "Ddk "
#define KVGFX_GUARD_BYTES 12

static const char kHeadGuard[4] = {'K', 'V', 'R', 'M'};
static const char kTailGuard[4] = {'M', 'R', 'V', 'K'};
static const char kDeadHead[4] = {'D', 'E', 'A', 'D'};
static const char kDeadTail[4] = {'D', 'A', 'E', 'D'};

ULONG NTAPI osAllocMem(PVOID *out, ULONG size) {
  *out = nullptr;
  if (size > 0xFFFFFFFFu - KVGFX_GUARD_BYTES) {
    return RM_OS_NO_MEMORY;
  }
  ULONG total = size + KVGFX_GUARD_BYTES;
  UCHAR *block = (UCHAR *)ExAllocatePoolWithTag(NonPagedPool, total, KVGFX_POOL_TAG);
  if (!block) {
    return RM_OS_NO_MEMORY;
  }
  memcpy(block, &total, 4);
  memcpy(block + 4, kHeadGuard, 4);
  memset(block + 8, 0x69, size);
  memcpy(block + 8 + size, kTailGuard, 4);
  *out = block + 8;
  return 0;
}

ULONG NTAPI osFreeMem(PVOID bytes) {
  UCHAR *block = (UCHAR *)bytes - 8;
  // A damaged head guard means the stored size beside it cannot be trusted either: following it
  // to the tail guard would read outside the block, so the block is kept.
  if (memcmp(block + 4, kHeadGuard, 4) != 0) {
    DbgBreakPoint();
    return RM_OS_BAD_GUARD;
  }
  ULONG total;
  memcpy(&total, block, 4);
  if (total < KVGFX_GUARD_BYTES || memcmp(block + total - 4, kTailGuard, 4) != 0) {
    DbgBreakPoint();
    return RM_OS_BAD_GUARD;
  }
  memcpy(block + 4, kDeadHead, 4);
  memcpy(block + total - 4, kDeadTail, 4);
  ExFreePoolWithTag(block, KVGFX_POOL_TAG);
  return 0;
}

// The number of pages the range [start, start + length) touches.
static ULONG pages_spanned(ULONG_PTR start, ULONG length) {
  if (length == 0) {
    return 0;
  }
  ULONG_PTR first = start >> PAGE_SHIFT;
  ULONG_PTR last = (start + length - 1) >> PAGE_SHIFT;
  return (ULONG)(last - first + 1);
}

ULONG NTAPI osLockUserMem(ULONG ignored0, ULONG ignored1, ULONG ignored2, PVOID start, PULONG kind, ULONG length,
                          ULONG pageCount, PULONG pageEntries, PVOID *address, PMDL *mdl) {
  (void)ignored0;
  (void)ignored1;
  (void)ignored2;
  *address = start;
  if (*kind == RM_HEAP_LOCAL_VIDEO) {
    for (ULONG i = 0; i < pageCount; i++) {
      pageEntries[i] = (ULONG)((ULONG_PTR)start + i * PAGE_SIZE) | 3;
    }
    return 0;
  }
  // The list only describes the pages of the range; more entries than that would read past its
  // page array.
  if (pageCount > pages_spanned((ULONG_PTR)start, length)) {
    return RM_OS_NO_MEMORY;
  }
  PMDL list = IoAllocateMdl(start, length, FALSE, FALSE, nullptr);
  if (!list) {
    return RM_OS_NO_MEMORY;
  }
  KPROCESSOR_MODE mode = g_kvgfx.currentClient ? g_kvgfx.currentClient->OpenMode : (KPROCESSOR_MODE)KernelMode;
  KvgfxLockDrop drop = KvgfxDropLock();
  volatile BOOLEAN faulted = FALSE;
  NT_TRY {
    MmProbeAndLockPages(list, mode, IoModifyAccess);
  } NT_EXCEPT {
    faulted = TRUE;
  } NT_END_TRY
  KvgfxRetakeLock(drop);
  if (faulted) {
    IoFreeMdl(list);
    return RM_OS_LOCK_FAULT;
  }
  *mdl = list;
  PPFN_NUMBER frames = MmGetMdlPfnArray(list);
  for (ULONG i = 0; i < pageCount; i++) {
    ULONG physical = (ULONG)(frames[i] << PAGE_SHIFT);
    if (frames[i] == 0) {
      MmUnlockPages(list);
      IoFreeMdl(list);
      *mdl = nullptr;
      return RM_OS_NO_MEMORY;
    }
    pageEntries[i] = physical | 3;
  }
  return 0;
}

ULONG NTAPI osUnlockUserMem(ULONG ignored0, ULONG ignored1, ULONG ignored2, ULONG kind, ULONG ignored3,
                            ULONG ignored4, PMDL mdl, ULONG ignored5) {
  (void)ignored0;
  (void)ignored1;
  (void)ignored2;
  (void)ignored3;
  (void)ignored4;
  (void)ignored5;
  if (kind != RM_HEAP_LOCAL_VIDEO && mdl) {
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
  }
  return 0;
}

ULONG NTAPI osGetMemoryOffset(ULONG windowBase, ULONG windowSize, PVOID *address, ULONG length, PULONG out,
                              PULONG kind) {
  if (*kind != 0 && *kind != 1) {
    return RM_OS_BAD_KIND;
  }
  ULONG physical = MmGetPhysicalAddress(*address).u.LowPart;
  if (windowBase <= physical && physical + length < windowBase + windowSize) {
    *address = (PVOID)(ULONG_PTR)(physical - windowBase);
    *kind = RM_HEAP_LOCAL_VIDEO;
  } else {
    *kind = RM_HEAP_SYSTEM;
  }
  *out = (ULONG)(ULONG_PTR)*address;
  return 0;
}
