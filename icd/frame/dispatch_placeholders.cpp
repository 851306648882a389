// Placeholders for the entry points and list-compile procedures that no subsystem defines yet.
//
// Each slot's entry point gl<Name> (and, for recorded commands, its compile procedure
// __gllc_<Name>) is a weak alias of a placeholder that changes no state and raises no error.
// The subsystem that owns a command defines it as an ordinary (strong) function; because the
// core is always linked whole, the strong definition replaces the alias in every table without
// any registration. The placeholders keep their own names so the driver can tell which slots are
// still unimplemented.
#include <type_traits>

#include "frame/dispatch.h"
#include "frame/glapi.h"

namespace {
template <class T> inline T placeholderResult() {
  if constexpr (!std::is_void_v<T>) return T{};
}
}  // namespace

extern "C" {
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk)                          \
  ret APIENTRY __glPlaceholder_##name params { return placeholderResult<ret>(); }       \
  ret APIENTRY gl##name params __attribute__((weak, alias("__glPlaceholder_" #name))); \
  __GL_IF(lc)(ret APIENTRY __gllc_##name params                                          \
                  __attribute__((weak, alias("__glPlaceholder_" #name)));)
#include "gl/glfuncs.inc"
}
