// The slots of gdi32's object tables (DCs and bitmaps, regions, brushes), their handles made as
// common/slot_handle.h makes every slot table's. Each table keeps its objects in a vector indexed by
// slot and guards both with its own lock.
//
// As in NT's GDI handle table, a slot records the process that made its object: a handle names the
// object only in that process (in any other it names nothing, as a handle never given out does),
// and the object goes when the process ends. Stock objects are public: every process finds them.
// user32's windows and hooks lie in tables of the same kind, all of their slots public.
#pragma once

#include <utility>
#include <vector>

#include "common/slot_handle.h"
#include "win32/win32.h"

// The owner of a stock object: no process.
constexpr DWORD kGdiPublic = 0;

struct KvGdiSlots {
  KvSlotRange range;
  std::vector<uintptr_t> reuse;  // per slot (see KvSlotNextReuse)
  std::vector<bool> taken;
  std::vector<DWORD> owner;      // per slot, the id of the process that made its object, or kGdiPublic
  std::vector<uintptr_t> free;
};

// The handle of a free slot, or of a new one at the end (the caller's vector grows by one), owned by
// the current process; null with ERROR_NOT_ENOUGH_MEMORY when every slot holds an object, as GDI
// fails a creation when its handle table is full.
HGDIOBJ KvGdiSlotTake(KvGdiSlots *slots, size_t *index);
// FALSE for a handle outside the table, of a free slot, of an earlier object in the slot, or of
// another process's object: the one lookup every call makes, so none acts on another's object.
BOOL KvGdiSlotFind(const KvGdiSlots *slots, HGDIOBJ handle, size_t *index);
void KvGdiSlotGive(KvGdiSlots *slots, size_t index);
// The handle of the object in a taken slot.
HGDIOBJ KvGdiSlotHandle(const KvGdiSlots *slots, size_t index);
// As KvGdiSlotFind, but a given-back slot's last object is still found until the slot is taken
// again (for a call its own object may make after giving its slot back).
BOOL KvGdiSlotFindEvenFree(const KvGdiSlots *slots, HGDIOBJ handle, size_t *index);
// Makes the object in a slot a stock object, which every process finds and none deletes.
void KvGdiSlotMakePublic(KvGdiSlots *slots, size_t index);
// The slots holding objects of the process with this id, which the table frees when it ends.
std::vector<size_t> KvGdiSlotsOf(const KvGdiSlots *slots, DWORD process);

// The object a handle names in a table whose objects lie in a vector indexed by slot, or null.
template <typename Object>
Object *KvGdiSlotObject(const KvGdiSlots *slots, std::vector<Object> *objects, HGDIOBJ handle) {
  size_t index;
  return KvGdiSlotFind(slots, handle, &index) ? &(*objects)[index] : nullptr;
}

// Puts object in the slot KvGdiSlotTake gives and returns its handle (null when the table is full);
// the slot's index in *at when asked.
template <typename Object>
HGDIOBJ KvGdiSlotAdd(KvGdiSlots *slots, std::vector<Object> *objects, Object object, size_t *at = nullptr) {
  size_t index;
  HGDIOBJ handle = KvGdiSlotTake(slots, &index);
  if (!handle)
    return nullptr;
  if (index == objects->size())
    objects->push_back(std::move(object));
  else
    (*objects)[index] = std::move(object);
  if (at)
    *at = index;
  return handle;
}
