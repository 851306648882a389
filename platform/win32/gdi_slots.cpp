// Slot reuse for gdi32's object tables: see gdi_slots.h.
#include "win32/gdi_slots.h"

#include "win32/process_internal.h"

namespace {
// Hands out slots and resolves handles back to slot indexes. Taking a slot stamps it with the
// caller's process id and a reuse value, and a later lookup checks the handle against both. The
// two lookups differ only in testing the taken mark. No function here locks, so the caller must
// hold the table's lock.
DWORD Caller() { return KvCurrentProcessIdUnlocked(); }
}  // namespace

HGDIOBJ KvGdiSlotTake(KvGdiSlots *slots, size_t *index) {
  size_t i;
  if (!slots->free.empty()) {
    // Last given, first reused: with slots 0 to 2 taken, giving 0 then 2 makes the next takes
    // return 2, 0, then 3.
    i = slots->free.back();
    slots->free.pop_back();
    // Advancing here rather than in KvGdiSlotGive keeps the old handle matching while the slot
    // lies free.
    slots->reuse[i] = KvSlotNextReuse(slots->range, slots->reuse[i]);
  } else if (slots->reuse.size() < kSlotCount) {
    i = slots->reuse.size();
    slots->reuse.push_back(0);
    slots->taken.push_back(false);
    slots->owner.push_back(kGdiPublic);
  } else {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  slots->taken[i] = true;
  slots->owner[i] = Caller();
  *index = i;
  return KvGdiSlotHandle(slots, i);
}

HGDIOBJ KvGdiSlotHandle(const KvGdiSlots *slots, size_t index) {
  return (HGDIOBJ)KvSlotHandle(slots->range, index, slots->reuse[index]);
}

namespace {
// The slot of handle whatever it holds now, or false when the handle names no slot's latest use.
bool SlotOf(const KvGdiSlots *slots, HGDIOBJ handle, size_t *index) {
  size_t i;
  uintptr_t reuse;
  if (!KvSlotSplit(slots->range, (uintptr_t)handle, &i, &reuse) || i >= slots->reuse.size() || slots->reuse[i] != reuse)
    return false;
  if (slots->owner[i] != kGdiPublic && slots->owner[i] != Caller())
    return false;
  *index = i;
  return true;
}
}  // namespace

BOOL KvGdiSlotFind(const KvGdiSlots *slots, HGDIOBJ handle, size_t *index) {
  size_t i;
  if (!SlotOf(slots, handle, &i) || !slots->taken[i])
    return FALSE;
  *index = i;
  return TRUE;
}

BOOL KvGdiSlotFindEvenFree(const KvGdiSlots *slots, HGDIOBJ handle, size_t *index) {
  return SlotOf(slots, handle, index);
}

// The slot must be taken: giving it twice would list it twice and hand it to two objects.
void KvGdiSlotGive(KvGdiSlots *slots, size_t index) {
  slots->taken[index] = false;
  slots->free.push_back(index);
}

void KvGdiSlotMakePublic(KvGdiSlots *slots, size_t index) { slots->owner[index] = kGdiPublic; }

std::vector<size_t> KvGdiSlotsOf(const KvGdiSlots *slots, DWORD process) {
  std::vector<size_t> held;
  for (size_t i = 0; i < slots->owner.size(); i++) {
    // A given-back slot keeps its owner, so the owner alone doesn't prove it holds an object.
    if (slots->taken[i] && slots->owner[i] == process)
      held.push_back(i);
  }
  return held;
}
