// Recording a picker's choice: the identity goes into the context's decision record and the slot
// gets the procedure behind it.
#pragma once

#include "frame/pick.h"

template <class T>
inline void __glPickSlot(T &slot, GLushort &record, GLushort id) {
  record = id;
  slot = __glPickedProcAs<T>(id);
}
