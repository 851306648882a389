// Recording a picker's choice: the identity goes into the context's decision record and the slot
// gets the procedure behind it.
#pragma once

#include "frame/pick.h"
#include "frame/procs.h"

template <class T>
inline void __glPickSlot(T &slot, GLushort &record, GLushort id) {
  record = id;
  slot = __glPickedProcAs<T>(id);
}

// Builds a pair of parallel stage arrays (plain and masked) together with their identities.
struct GlStageArrayBuilder {
  GLushort *plainIds;
  GLushort *maskedIds;
  GlSpanRunProc *plain;
  GlSpanRunProc *masked;
  GLint capacity;
  GLint count;

  void add(GLushort plainId, GLushort maskedId) { addProcs(plainId, maskedId, nullptr, nullptr); }

  // A stage whose procedures come from elsewhere than the identity table (a buffer's own store).
  void addProcs(GLushort plainId, GLushort maskedId, GlSpanRunProc plainProc,
                GlSpanRunProc maskedProc) {
    if (count >= capacity) return;  // the pickers never build more stages than the arrays hold
    plainIds[count] = plainId;
    maskedIds[count] = maskedId;
    plain[count] = plainProc ? plainProc : __glPickedProcAs<GlSpanRunProc>(plainId);
    masked[count] = maskedProc ? maskedProc : __glPickedProcAs<GlSpanRunProc>(maskedId);
    count++;
  }
};
