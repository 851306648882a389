// Allocation and the process-wide mutex of the window-system layer. Every record the layer and
// the GL core allocate is a zero-filled GlobalAlloc block.
#include "frame/wgl.h"

#include "frame/context.h"

#include <string.h>

void *__wglAlloc(size_t bytes) {
  if (bytes == 0)
    return nullptr;
  return (void *)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
}

void *__wglCalloc(size_t count, size_t size) {
  if (count == 0 || size == 0)
    return nullptr;
  // A product that wraps would hand out a block smaller than the caller indexes.
  if (count > (size_t)-1 / size)
    return nullptr;
  return __wglAlloc(count * size);
}

// Always moves the block, so that the grown part is zero like every other block of this layer.
void *__wglRealloc(void *block, size_t bytes) {
  if (bytes == 0) {
    __wglFree(block);
    return nullptr;
  }
  void *fresh = __wglAlloc(bytes);
  if (!fresh)
    return nullptr;  // the old block stays valid
  if (block) {
    size_t old = GlobalSize((HGLOBAL)block);
    memcpy(fresh, block, old < bytes ? old : bytes);
    GlobalFree((HGLOBAL)block);
  }
  return fresh;
}

void __wglFree(void *block) {
  if (block)
    GlobalFree((HGLOBAL)block);
}

static void *ImportAlloc(GlContext *gc, size_t bytes) { return __wglAlloc(bytes); }
static void *ImportCalloc(GlContext *gc, size_t count, size_t size) { return __wglCalloc(count, size); }
static void *ImportRealloc(GlContext *gc, void *block, size_t bytes) { return __wglRealloc(block, bytes); }
static void ImportFree(GlContext *gc, void *block) { __wglFree(block); }

void *__wglGetDrawablePrivate(GlContext *gc);
void __wglGetDrawableSize(GlContext *gc, GLint *width, GLint *height);
void *__wglGetFrameBase(GlContext *gc);
void __wglFollowWindowChange(GlContext *gc);

GlImports __wglImports = {
    ImportAlloc,           ImportCalloc,        ImportRealloc,     ImportFree,
    __wglGetDrawablePrivate, __wglGetDrawableSize, __wglGetFrameBase, __wglFollowWindowChange, nullptr,
};

static HANDLE globalMutex;

GLboolean __wglCreateGlobalMutex(void) {
  globalMutex = CreateMutexA(nullptr, FALSE, nullptr);
  return globalMutex != nullptr;
}

void __wglCloseGlobalMutex(void) {
  if (globalMutex)
    CloseHandle(globalMutex);
  globalMutex = nullptr;
}

// The mutex comes before any drawable's lock (hw/drawable.h): a thread whose primitive holds its
// drawable's lock lets go of it while it waits, so that a thread holding the mutex and waiting
// for that drawable (a make-current or a resize on it) goes on. Only a wait asks which drawable
// that is: the current context is a live one while its primitive holds a lock, but may be one
// already destroyed when none is held (at the process's detach).
void __wglLockGlobal(void) {
  if (WaitForSingleObject(globalMutex, 0) == WAIT_OBJECT_0)
    return;
  GlContext *gc = __glGetCurrentContext();
  DrawableBufferSet *set = gc && gc->bufferSet && __wglHoldsDrawableState(gc->bufferSet) ? gc->bufferSet : nullptr;
  const GLint depth = set ? __wglGiveUpDrawableState(set) : 0;
  WaitForSingleObject(globalMutex, INFINITE);
  if (set)
    __wglTakeBackDrawableState(set, depth);
}

void __wglUnlockGlobal(void) { ReleaseMutex(globalMutex); }
