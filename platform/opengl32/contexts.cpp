// Context handles. A context handle is its process's own, as opengl32's table is on NT, where each
// process has its own copy: in another process it names nothing. A deleted context's slot goes to
// the next context, the handle made as every slot table's (common/slot_handle.h), so a deleted
// context's handle names nothing also once its slot holds another context.
//
// One decision on a context at a time: a delete or a make-current claims the context's record
// (Claim) and another thread's decision on the same context waits until it settles (Settle), so
// the driver hears them one after the other and the record is never written by a thread that did
// not find it. A slot is taken again only once no decision on it is left to settle.
//
// Lock order: every table here is under gLock, taken and let go within each call (the decision
// waits on it); no driver call is made with it held.
#include "opengl32/opengl32_internal.h"
#include "common/slot_handle.h"

#include <condition_variable>

namespace {

struct Glrc {
  ULONG_PTR id;    // the driver's context id; 0 once deleted
  DWORD process;   // the id of the process that made it
  bool deciding;   // a delete or make-current of it is in the driver
  bool taken;      // the slot holds a context, deleted or not, that a decision may still settle
  uintptr_t reuse;
};

constexpr KvSlotRange kGlrcRange = {0x38000000, 0x04000000};

std::vector<Glrc> &gContexts = *new std::vector<Glrc>;
std::vector<size_t> &gFreeContexts = *new std::vector<size_t>;   // slots of gContexts to take again
std::condition_variable &gDecided = *new std::condition_variable;  // a record's decision ended

HGLRC HandleOf(size_t slot) { return (HGLRC)KvSlotHandle(kGlrcRange, slot, gContexts[slot].reuse); }

// The record a handle names, deleted or not, whoever made it; null for a handle of a slot's earlier
// context. Called with gLock held.
Glrc *SlotOf(HGLRC hglrc) {
  size_t slot;
  uintptr_t reuse;
  if (!KvSlotSplit(kGlrcRange, (uintptr_t)hglrc, &slot, &reuse) || slot >= gContexts.size() ||
      !gContexts[slot].taken || gContexts[slot].reuse != reuse)
    return nullptr;
  return &gContexts[slot];
}

// A deleted context's slot is taken again once no decision on it is left to settle.
void GiveBackIfDone(Glrc *r) {
  if (r->taken && r->id == 0 && !r->deciding) {
    r->taken = false;
    gFreeContexts.push_back((size_t)(r - gContexts.data()));
  }
}

Glrc *FindGlrc(HGLRC hglrc) {
  Glrc *r = SlotOf(hglrc);
  if (!r || r->id == 0 || r->process != GetCurrentProcessId())
    return nullptr;
  return r;
}

}  // namespace

HGLRC AddContext(ULONG_PTR id) {
  DWORD process = GetCurrentProcessId();
  std::lock_guard<std::mutex> g(gLock);
  size_t slot = gContexts.size();
  if (!gFreeContexts.empty()) {
    slot = gFreeContexts.back();
    gFreeContexts.pop_back();
    gContexts[slot].reuse = KvSlotNextReuse(kGlrcRange, gContexts[slot].reuse);
  } else if (slot < kSlotCount) {
    gContexts.push_back(Glrc{});
  }
  if (slot >= gContexts.size())
    return nullptr;
  Glrc &r = gContexts[slot];
  r.id = id;
  r.process = process;
  r.deciding = false;
  r.taken = true;
  return HandleOf(slot);
}

ULONG_PTR IdOf(HGLRC hglrc) {
  std::lock_guard<std::mutex> g(gLock);
  Glrc *r = FindGlrc(hglrc);
  return r ? r->id : 0;
}

void ContextOfAnyProcess(HGLRC hglrc, ULONG_PTR *id, DWORD *process) {
  std::lock_guard<std::mutex> g(gLock);
  const Glrc *r = SlotOf(hglrc);
  *id = r ? r->id : 0;
  *process = r ? r->process : 0;
}

// Takes the calling process's record of hglrc for one decision. False, with ERROR_INVALID_HANDLE,
// when hglrc names no context, also once the delete that was waited for took it.
bool Claim(HGLRC hglrc, ULONG_PTR *id) {
  std::unique_lock<std::mutex> g(gLock);
  for (;;) {
    Glrc *r = FindGlrc(hglrc);
    if (!r) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    if (!r->deciding) {
      r->deciding = true;
      *id = r->id;
      return true;
    }
    gDecided.wait(g);
  }
}

// Ends the decision Claim began; a deleted context's record names nothing from now on.
void Settle(HGLRC hglrc, bool deleted) {
  {
    std::lock_guard<std::mutex> g(gLock);
    Glrc *r = SlotOf(hglrc);   // its slot is not taken again while it is being decided
    r->deciding = false;
    if (deleted)
      r->id = 0;
    GiveBackIfDone(r);
  }
  gDecided.notify_all();
}

bool TakeContextsLocked(DWORD process, std::vector<ULONG_PTR> *ids) {
  bool current = false;
  for (size_t i = 0; i < gContexts.size(); i++) {
    Glrc &r = gContexts[i];
    if (r.taken && r.id && r.process == process) {
      ids->push_back(r.id);
      r.id = 0;
      current = current || CurrentContext() == HandleOf(i);
      GiveBackIfDone(&r);
    }
  }
  return current;
}
