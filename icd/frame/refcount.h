// Reference counts of objects that contexts in different threads may hold at once: display lists
// and their name space, and the power tables recorded in lists. Applications may call shared
// lists from several threads (only changing them at the same time is theirs to avoid), and each
// call takes and drops references, so every change of a count is one atomic step.
#pragma once

#include "frame/gltypes.h"

static inline void __glRefAdd(GLint *count) { __atomic_add_fetch(count, 1, __ATOMIC_RELAXED); }

// The count left after dropping one; whoever sees 0 frees the object.
static inline GLint __glRefDrop(GLint *count) { return __atomic_sub_fetch(count, 1, __ATOMIC_ACQ_REL); }

static inline GLint __glRefRead(const GLint *count) { return __atomic_load_n(count, __ATOMIC_ACQUIRE); }
