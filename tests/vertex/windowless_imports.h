// What the window-system layer gives a context it builds, for contexts the tests build without a
// window: the C heap, and a 64 x 64 drawable with no private record and no frame in memory.
#pragma once

#include <cstdlib>

#include "frame/context.h"

namespace windowless {

inline void *Alloc(GlContext *, size_t bytes) { return std::calloc(1, bytes ? bytes : 1); }
inline void *Calloc(GlContext *, size_t n, size_t size) { return std::calloc(n ? n : 1, size ? size : 1); }
inline void *Realloc(GlContext *, void *block, size_t bytes) { return std::realloc(block, bytes); }
inline void Free(GlContext *, void *block) { std::free(block); }
inline void Size64(GlContext *, GLint *w, GLint *h) { *w = 64, *h = 64; }
inline void *NoDrawable(GlContext *) { return nullptr; }

}  // namespace windowless

inline GlImports WindowlessImports64() {
  GlImports imports{};
  imports.alloc = windowless::Alloc, imports.calloc = windowless::Calloc, imports.realloc = windowless::Realloc;
  imports.free = windowless::Free;
  imports.getDrawablePrivate = windowless::NoDrawable, imports.getFrameBase = windowless::NoDrawable;
  imports.getDrawableSize = windowless::Size64;
  return imports;
}
