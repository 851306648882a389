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

#define KVGFX_RECORD_TAG 0x72206B44   // "Dk r"

// Adds a block to the record, growing it by doubling; FALSE when the pool cannot hold it.
static BOOLEAN record_block(UCHAR *block, ULONG total) {
  if (g_kvgfx.poolRecordCount == g_kvgfx.poolRecordCapacity) {
    ULONG capacity = g_kvgfx.poolRecordCapacity ? g_kvgfx.poolRecordCapacity * 2 : 64;
    KvgfxPoolRecord *grown =
        (KvgfxPoolRecord *)ExAllocatePoolWithTag(NonPagedPool, capacity * sizeof(KvgfxPoolRecord), KVGFX_RECORD_TAG);
    if (!grown) {
      return FALSE;
    }
    if (g_kvgfx.poolRecords) {
      memcpy(grown, g_kvgfx.poolRecords, g_kvgfx.poolRecordCount * sizeof(KvgfxPoolRecord));
      ExFreePoolWithTag(g_kvgfx.poolRecords, KVGFX_RECORD_TAG);
    }
    g_kvgfx.poolRecords = grown;
    g_kvgfx.poolRecordCapacity = capacity;
  }
  g_kvgfx.poolRecords[g_kvgfx.poolRecordCount++] = KvgfxPoolRecord{block, total};
  return TRUE;
}

// The record entry of a block, or null for an address the shim never handed out (or already took
// back).
static KvgfxPoolRecord *find_record(UCHAR *block) {
  for (ULONG i = 0; i < g_kvgfx.poolRecordCount; i++) {
    if (g_kvgfx.poolRecords[i].block == block) {
      return &g_kvgfx.poolRecords[i];
    }
  }
  return nullptr;
}

static void forget_record(KvgfxPoolRecord *record) {
  *record = g_kvgfx.poolRecords[--g_kvgfx.poolRecordCount];
  if (g_kvgfx.poolRecordCount == 0) {
    ExFreePoolWithTag(g_kvgfx.poolRecords, KVGFX_RECORD_TAG);
    g_kvgfx.poolRecords = nullptr;
    g_kvgfx.poolRecordCapacity = 0;
  }
}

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
  if (!record_block(block, total)) {
    ExFreePoolWithTag(block, KVGFX_POOL_TAG);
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
  // Only the record says where a block ends: an address never handed out, or freed before, is
  // not touched at all, and a size word that disagrees with the record marks a damaged block
  // whose tail guard cannot be found through it.
  KvgfxPoolRecord *record = find_record(block);
  if (!record) {
    DbgBreakPoint();
    return RM_OS_BAD_GUARD;
  }
  ULONG total;
  memcpy(&total, block, 4);
  if (total != record->total) {
    DbgBreakPoint();
    return RM_OS_BAD_GUARD;
  }
  if (memcmp(block + 4, kHeadGuard, 4) != 0) {
    DbgBreakPoint();
  }
  if (memcmp(block + total - 4, kTailGuard, 4) != 0) {
    DbgBreakPoint();
    return RM_OS_BAD_GUARD;
  }
  memcpy(block + 4, kDeadHead, 4);
  memcpy(block + total - 4, kDeadTail, 4);
  forget_record(record);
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

ULONG NTAPI osLockUserMem(ULONG access, ULONG ignored1, ULONG ignored2, PVOID start, PULONG kind, ULONG length,
                          ULONG pageCount, PULONG pageEntries, PVOID *address, PMDL *mdl) {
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
    // A range the chip only reads (a read-only view under a from-memory context) is locked for
    // reading; every other range for modify access.
    MmProbeAndLockPages(list, mode, access == RM_LOCK_FOR_READING ? IoReadAccess : IoModifyAccess);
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
  // Differences instead of sums: a sum wraps at 4 GB and would put a range running past the top
  // of the address space inside the window. A range ending exactly at the window's end is outside.
  if (physical >= windowBase && length <= windowSize && physical - windowBase < windowSize - length) {
    *address = (PVOID)(ULONG_PTR)(physical - windowBase);
    *kind = RM_HEAP_LOCAL_VIDEO;
  } else {
    *kind = RM_HEAP_SYSTEM;
  }
  *out = (ULONG)(ULONG_PTR)*address;
  return 0;
}
