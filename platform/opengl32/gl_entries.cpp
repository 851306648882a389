// The 336 OpenGL 1.1 entries: each a forward through the calling thread's table inside the call
// gate. On i386 this file is built without the 16-byte stack alignment of outgoing calls (see
// CMakeLists.txt): the entries call the driver with the stack as their caller left it.
// Lock order: an entry takes no lock, so the driver is called with none of opengl32's held.
#include "opengl32/call_gate.h"
#include "opengl32/opengl32.h"

// Without a table (no context was ever made current in this thread) a call does nothing and
// returns 0, like the driver's no-context stubs.
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk)                       \
  OPENGL32_IF_STANDARD(slot)(ret APIENTRY gl##name params {                             \
    GlLeave leave{__atomic_load_n(&tGl.gate.serial, __ATOMIC_RELAXED)};                 \
    IcdTable *table = EnterGl();                                                         \
    if (!table)                                                                          \
      return (ret)0;                                                                     \
    return ((ret(APIENTRY *) params)table->slots[slot]) args;                            \
  })
#include "gl/glfuncs.inc"
