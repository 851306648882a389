// The three static dispatch tables, built from the slot list so that order, names and argument
// sizes cannot drift apart.
#include <type_traits>

#include "frame/dispatch.h"
#include "frame/dispatch_stubs.h"
#include "frame/glapi.h"

namespace {
// Bytes an i386 stdcall callee pops for a parameter list: 8 per double, 4 for everything else.
template <class F> struct ArgBytes;
template <class R, class... A> struct ArgBytes<R(A...)> {
  static constexpr unsigned value = (0u + ... + (std::is_same_v<std::decay_t<A>, double> ? 8u : 4u));
};

// The list must be in slot order and its byte counts must match its parameter lists.
constexpr unsigned kSlotOrder[] = {
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) slot,
#include "gl/glfuncs.inc"
};
constexpr bool slotsInOrder() {
  for (unsigned i = 0; i < sizeof(kSlotOrder) / sizeof(kSlotOrder[0]); i++)
    if (kSlotOrder[i] != i) return false;
  return true;
}
static_assert(sizeof(kSlotOrder) / sizeof(kSlotOrder[0]) == DISPATCH_SLOTS, "393 slots");
static_assert(slotsInOrder(), "slot list out of order");
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) \
  static_assert(ArgBytes<void params>::value == bytes, "argument bytes of gl" #name);
#include "gl/glfuncs.inc"

template <class F> inline GlDispatchProc asSlot(F *f) { return reinterpret_cast<GlDispatchProc>(f); }
}  // namespace

#define __GL_PICK_0(immediate, compile) immediate
#define __GL_PICK_1(immediate, compile) compile
#define __GL_PICK(flag) __GL_PICK_##flag

extern "C" {
const DispatchTable __glImmediateTable = {
    DISPATCH_STANDARD_SLOTS,
    {
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) asSlot(&gl##name),
#include "gl/glfuncs.inc"
    },
    {0, 0, 0, 0},
};

const DispatchTable __glListCompileTable = {
    DISPATCH_STANDARD_SLOTS,
    {
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) \
  asSlot(__GL_PICK(lc)(&gl##name, &__gllc_##name)),
#include "gl/glfuncs.inc"
    },
    {0, 0, 0, 0},
};

const DispatchTable __glNoContextTable = {
    DISPATCH_STANDARD_SLOTS,
    {
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) \
  reinterpret_cast<GlDispatchProc>(&__glNoContextStub##bytes),
#include "gl/glfuncs.inc"
    },
    {0, 0, 0, 0},
};
}
