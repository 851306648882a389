// Context handles: the record behind every context id that opengl32 holds, kept in one doubly
// linked list behind a static head. The head (id 0) holds the global context, the context of
// every thread that has none of its own.
#include "frame/context.h"
#include "frame/wgl.h"
#include "hw/hw_context.h"

ContextHandle __wglHandleHead;

// Ids are handed out once, also to a handle whose context then fails to be created.
static DWORD nextContextId = 1;

DWORD __wglNextContextId(void) {
  __wglLockGlobal();
  DWORD id = nextContextId++;
  __wglUnlockGlobal();
  return id;
}

GLboolean __wglCreateGlobalContext(void) {
  static WglVisual noVisual;  // zero-filled: the global context never draws
  __wglLockGlobal();
  __wglImports.contextHandle = &__wglHandleHead;
  GlContext *gc = __glCreateContext(&__wglImports, &noVisual);
  if (gc) {
    gc->imports.contextHandle = &__wglHandleHead;
    __wglHandleHead.context = gc;
    __wglHandleHead.ownerThread = (DWORD)-1;
  }
  __wglUnlockGlobal();
  return gc != nullptr;
}

GLboolean __wglCreateLayerContext(ContextHandle *handle) {
  WglVisual *visual = (WglVisual *)__wglAlloc(sizeof(WglVisual));
  if (!visual)
    return GL_FALSE;
  __wglVisualFromPixelFormat(visual, &handle->pfd);
  handle->visual = visual;
  __wglImports.contextHandle = handle;
  handle->context = __glHwDeviceProcs.createContext(&__wglImports, visual);
  if (!handle->context) {
    __wglFree(visual);
    handle->visual = nullptr;
    return GL_FALSE;
  }
  return GL_TRUE;
}

void __wglLinkContextHandle(ContextHandle *handle) {
  handle->prev = &__wglHandleHead;
  handle->next = __wglHandleHead.next;
  if (handle->next)
    handle->next->prev = handle;
  __wglHandleHead.next = handle;
}

void __wglUnlinkContextHandle(ContextHandle *handle) {
  if (handle->prev)
    handle->prev->next = handle->next;
  if (handle->next)
    handle->next->prev = handle->prev;
  handle->prev = handle->next = nullptr;
}

ContextHandle *__wglFindContextHandle(DWORD id) {
  __wglLockGlobal();
  ContextHandle *h = &__wglHandleHead;
  while (h && h->id != id)
    h = h->next;
  __wglUnlockGlobal();
  return h;
}

ContextHandle *__wglFindContextHandleByWindow(HWND hwnd, ContextHandle *after) {
  __wglLockGlobal();
  ContextHandle *h = (after ? after : &__wglHandleHead)->next;
  while (h && h->hwnd != hwnd)
    h = h->next;
  __wglUnlockGlobal();
  return h;
}

void __wglNotifyProcTable(GlContext *gc, DispatchTable *table) {
  ContextHandle *handle = (ContextHandle *)gc->imports.contextHandle;
  if (handle && handle->tableChangedCallback)
    handle->tableChangedCallback(table);
}
