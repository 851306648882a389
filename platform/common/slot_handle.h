// The handles of the stand-ins' slot tables (gdi32's objects, user32's windows and hooks,
// opengl32's contexts). A handle is its table's bias plus the slot's index in the low kSlotBits and
// the slot's reuse count above them, as NT's handles carry a uniqueness part beside the index: a
// freed slot goes to the next object, so a client that makes and frees an object at every frame
// keeps its table at its size, and the old handle names nothing until the slot has been taken as
// often again as the table's handle range has room for. Each table keeps its own slots and lock;
// only the encoding is shared.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uintptr_t kSlotBits = 14, kSlotCount = (uintptr_t)1 << kSlotBits;

// A table's handles lie in [bias, bias + span); span is a multiple of kSlotCount.
struct KvSlotRange {
  uintptr_t bias;
  uintptr_t span;
};

// The handle of the slot at index in its reuse-th use.
inline uintptr_t KvSlotHandle(KvSlotRange range, size_t index, uintptr_t reuse) {
  return range.bias + (reuse << kSlotBits | index);
}

// The reuse count a slot takes when it is taken again: the count wraps within the range.
inline uintptr_t KvSlotNextReuse(KvSlotRange range, uintptr_t reuse) {
  return (reuse + 1) % (range.span >> kSlotBits);
}

// The slot and reuse count a handle carries; false for a value outside the range.
inline bool KvSlotSplit(KvSlotRange range, uintptr_t handle, size_t *index, uintptr_t *reuse) {
  if (handle < range.bias || handle - range.bias >= range.span)
    return false;
  *index = (size_t)((handle - range.bias) & (kSlotCount - 1));
  *reuse = (handle - range.bias) >> kSlotBits;
  return true;
}
