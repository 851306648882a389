// Pool: blocks with tags and sizes, so that double frees and foreign frees are caught when they
// happen and leaks are listed at teardown.
#include <map>
#include <stdlib.h>
#include <string.h>

#include "nt/nt_internal.h"

// Each allocation is a plain malloc block, recorded in a table under its address, so tag, size and
// type live outside the memory the driver sees. A free must find the address there and removes the
// entry before releasing the memory. The table is read and changed only under NtLock(), and
// teardown empties it.
struct NtPoolBlock {
  ULONG tag;
  SIZE_T bytes;
  POOL_TYPE type;
};

static std::map<void *, NtPoolBlock> &blocks(void) {
  static std::map<void *, NtPoolBlock> &table = *new std::map<void *, NtPoolBlock>;   // never destroyed: see irql.cpp
  return table;
}

// New pool is not zeroed on NT; filling it shows a driver that reads before it writes.
static const BYTE kFreshPool = 0xC3;

// Reads the lowest byte first: 0x656E6F4E holds 4E 6F 6E 65 and gives "None". Unprintable bytes
// become '.'.
static std::string tag_text(ULONG tag) {
  std::string text;
  for (int i = 0; i < 4; i++) {
    char c = (char)(tag >> (8 * i));
    text += c >= 0x20 && c < 0x7F ? c : '.';
  }
  return text;
}

NTKERNELAPI PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag) {
  if (PoolType & 1) {
    NtRequireIrqlAtMost(APC_LEVEL, "paged pool allocation");
  } else {
    NtRequireIrqlAtMost(DISPATCH_LEVEL, "pool allocation");
  }
  // malloc(0) may return null, which would look like exhausted memory; one byte gives an empty
  // request its own address as key.
  void *block = malloc(NumberOfBytes ? NumberOfBytes : 1);
  if (!block) {
    return nullptr;
  }
  memset(block, kFreshPool, NumberOfBytes);
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  blocks()[block] = NtPoolBlock{Tag, NumberOfBytes, PoolType};
  return block;
}

NTKERNELAPI PVOID NTAPI ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes) {
  return ExAllocatePoolWithTag(PoolType, NumberOfBytes, 0x656E6F4E);   // "None"
}

static void free_block(PVOID P, const ULONG *tag) {
  {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    auto found = blocks().find(P);
    if (found == blocks().end()) {
      NtViolation("pool free of %p, which is not an allocated block (double free?)", P);
      return;
    }
    if (tag && found->second.tag != *tag) {
      // A mismatch doesn't stop the free: once NtViolation returns, the block is still released.
      NtViolation("pool block %p has tag '%s', freed as '%s'", P, tag_text(found->second.tag).c_str(),
                  tag_text(*tag).c_str());
    }
    // Erased before free(): afterwards malloc could give another thread this address, and a late
    // erase would drop that thread's entry.
    blocks().erase(found);
  }
  free(P);
}

NTKERNELAPI VOID NTAPI ExFreePool(PVOID P) { free_block(P, nullptr); }
NTKERNELAPI VOID NTAPI ExFreePoolWithTag(PVOID P, ULONG Tag) { free_block(P, &Tag); }

NTKERNELAPI ULONG NtPoolBlockCount(void) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  return (ULONG)blocks().size();
}

ULONG NtPoolTeardown(void) {
  std::map<void *, NtPoolBlock> left;
  {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    // The swap leaves the table empty, so reporting and freeing need no lock.
    left.swap(blocks());
  }
  for (auto &entry : left) {
    NtViolation("pool leak: %lu bytes with tag '%s' at %p", (unsigned long)entry.second.bytes,
                tag_text(entry.second.tag).c_str(), entry.first);
    free(entry.first);
  }
  return (ULONG)left.size();
}
