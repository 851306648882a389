// The client driver's entry points of the installable-client-driver contract: DllMain with process
// and thread attach, and the Drv* exports that opengl32 calls. Failures are reported to opengl32
// through the thread's last-error value (WGL_ERROR_*).
#include "frame/context.h"
#include "frame/wgl.h"
#include "hw/hw_context.h"

#include <string.h>

DWORD __wglHookSlot = TLS_OUT_OF_INDEXES;
HINSTANCE __wglModuleInstance;
GLboolean __wglIsWindows9x;

static GlContext *GlobalContext(void) { return __wglHandleHead.context; }

void __wglSetContextSlot(GlContext *gc) { __glSetContextSlot(gc); }

GLboolean __wglCheckOsVersion(void) {
  OSVERSIONINFOA info;
  memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info))
    return GL_FALSE;
  __wglIsWindows9x = info.dwPlatformId == 1;
  return GL_TRUE;
}

GLboolean __wglThreadAttach(DWORD threadId) {
  GlContext *global = GlobalContext();
  __wglSetContextSlot(global);
  // Threads attach at the same time and share the global context: only a thread that finds its
  // table changed writes it, so attaching threads merely read it.
  if (memcmp(&global->dispatch, &__glNoContextTable, sizeof global->dispatch) != 0)
    global->dispatch = __glNoContextTable;

  HHOOK *cell = (HHOOK *)__wglAlloc(sizeof(HHOOK));
  if (!cell)
    return GL_FALSE;
  TlsSetValue(__wglHookSlot, cell);
  // A thread whose window a context was made current on before it attached is hooked already.
  HHOOK hook = __wglHookThread(GetCurrentThreadId());
  if (!hook) {
    SetLastError(WGL_ERROR_HOOK);
    return GL_FALSE;
  }
  *cell = hook;
  return GL_TRUE;
}

GLboolean __wglThreadDetach(HINSTANCE instance, DWORD threadId) {
  HHOOK *cell = (HHOOK *)TlsGetValue(__wglHookSlot);
  if (__glGetCurrentContext() && cell && *cell) {
    if (!__wglUnhookThread(GetCurrentThreadId()))
      return GL_FALSE;
  }
  __wglSetContextSlot(nullptr);
  __wglFree(cell);
  TlsSetValue(__wglHookSlot, nullptr);
  return GL_TRUE;
}

GLboolean __wglProcessAttach(HINSTANCE instance, DWORD threadId) {
  // A failed step undoes the earlier ones, so a refused load leaves nothing.
  if (!__wglCreateGlobalMutex())
    return GL_FALSE;
  __wglNameDrawableMark();
  if (__glAllocContextSlot()) {
    __wglHookSlot = TlsAlloc();
    if (__wglHookSlot != TLS_OUT_OF_INDEXES) {
      if (__wglCreateGlobalContext())
        return __wglThreadAttach(threadId);
      TlsFree(__wglHookSlot);
      __wglHookSlot = TLS_OUT_OF_INDEXES;
    }
    __glFreeContextSlot();
  }
  __wglCloseGlobalMutex();
  return GL_FALSE;
}

GLboolean __wglProcessDetach(HINSTANCE instance, DWORD threadId) {
  __wglLockGlobal();
  ContextHandle *h = &__wglHandleHead;
  while (h) {
    ContextHandle *next = h->next;
    if (h->context)
      h->context->exports.destroy(h->context);
    if (h != &__wglHandleHead) {
      __wglFree(h->visual);
      __wglFree(h);
    }
    h = next;
  }
  __wglHandleHead.context = nullptr;
  __wglHandleHead.next = nullptr;
  // No context is left to use them, so the drawables go too, with their buffers and pages.
  __wglDestroyAllDrawables();
  __wglUnlockGlobal();
  if (!__wglThreadDetach(instance, threadId))
    return GL_FALSE;
  __wglUnhookEveryThread();
  if (__wglHookSlot != TLS_OUT_OF_INDEXES)
    TlsFree(__wglHookSlot);
  __wglHookSlot = TLS_OUT_OF_INDEXES;
  __glFreeContextSlot();
  __wglCloseGlobalMutex();
  return GL_TRUE;
}

GlContext *__wglGetCurrentContext(void) {
  GlContext *gc = __glGetCurrentContext();
  if (!gc) {
    // A thread that existed before the library was loaded never saw DLL_THREAD_ATTACH.
    __wglThreadAttach(GetCurrentThreadId());
    gc = __glGetCurrentContext();
  }
  return gc;
}

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason,
                                                                      LPVOID reserved) {
  if (__wglModuleInstance != instance) __wglModuleInstance = instance;  // every thread passes the same one
  DWORD thread = GetCurrentThreadId();
  const HwDeviceProcs &hw = __glHwDeviceProcs;
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      if (!__wglCheckOsVersion() || !__wglProcessAttach(instance, thread))
        return FALSE;
      if (hw.processAttach && !hw.processAttach(thread)) {
        __wglProcessDetach(instance, thread);
        return FALSE;
      }
      return TRUE;
    case DLL_THREAD_ATTACH:
      if (!__wglThreadAttach(thread))
        return FALSE;
      if (hw.threadAttach && !hw.threadAttach(thread)) {
        __wglThreadDetach(instance, thread);
        return FALSE;
      }
      return TRUE;
    case DLL_THREAD_DETACH:
      if (hw.threadDetach && !hw.threadDetach(thread))
        return FALSE;
      return __wglThreadDetach(instance, thread);
    case DLL_PROCESS_DETACH:
      if (hw.processDetach && !hw.processDetach(thread))
        return FALSE;
      return __wglProcessDetach(instance, thread);
    default:
      return TRUE;
  }
}

// Whether a window moves when `moved` does: it is that window or lies inside it (a child gets no
// message of its own when its parent moves).
static bool MovesWith(HWND window, HWND moved) {
  for (HWND w = window; w; w = GetParent(w))
    if (w == moved)
      return true;
  return false;
}

LRESULT CALLBACK __wglCallWndHook(int code, WPARAM wParam, LPARAM lParam) {
  // The chain this call runs in is the window's thread's: that thread runs it on Windows, and the
  // emulated system runs it in whichever thread sent the message, so this hook's handle is the
  // one kept for the window's thread, not what the running thread's own cell holds.
  const CWPSTRUCT *cwp = (const CWPSTRUCT *)lParam;
  DWORD chain = cwp ? GetWindowThreadProcessId(cwp->hwnd, nullptr) : 0;
  HHOOK self = __wglThreadHookOf(chain ? chain : GetCurrentThreadId());
  if (code < 0 || !cwp)
    return CallNextHookEx(self, code, wParam, lParam);

  if (cwp->message == WM_WINDOWPOSCHANGED) {
    DWORD thread = GetCurrentThreadId();
    // Held across the walk: another thread's delete frees a handle between two steps otherwise.
    __wglLockGlobal();
    for (ContextHandle *h = __wglHandleHead.next; h; h = h->next) {
      if (!h->hwnd || !MovesWith(h->hwnd, cwp->hwnd))
        continue;
      // Only the running thread may touch its own current context (the window's thread on
      // Windows, the sender here); the others catch up at their next primitive or DrvSetContext.
      if (h->isCurrent && h->ownerThread == thread) {
        __wglResizeDrawable(h);
      } else {
        h->resizePending = GL_TRUE;
        // A context drawing in another thread sees this at its next primitive.
        if (h->drawable)
          __atomic_add_fetch(&h->drawable->windowStamp, 1u, __ATOMIC_RELAXED);
      }
    }
    __wglUnlockGlobal();
  }
  LRESULT result = CallNextHookEx(self, code, wParam, lParam);
  if (cwp->message == WM_DESTROY)
    __wglReleaseWindowDrawables(cwp->hwnd);
  return result;
}

#define DRV_EXPORT extern "C" __attribute__((visibility("default")))

DRV_EXPORT BOOL WINAPI DrvValidateVersion(ULONG version) { return version <= 0x10000; }

DRV_EXPORT ULONG_PTR WINAPI DrvCreateLayerContext(HDC hdc, INT layerPlane) {
  int pixelFormat = GetPixelFormat(hdc);
  __wglGetCurrentContext();
  if (pixelFormat == 0) {
    SetLastError(WGL_ERROR_PIXEL_FORMAT);
    return 0;
  }
  ContextHandle *h = (ContextHandle *)__wglAlloc(sizeof(ContextHandle));
  if (!h) {
    SetLastError(WGL_ERROR_HANDLE_ALLOC);
    return 0;
  }
  if (!DescribePixelFormat(hdc, pixelFormat, sizeof(PIXELFORMATDESCRIPTOR), &h->pfd)) {
    __wglFree(h);
    SetLastError(WGL_ERROR_DESCRIBE);
    return 0;
  }
  h->pfd.iLayerType = 0;
  // The board has no overlay or underlay planes, so no layer context can be described.
  if (layerPlane != 0) {
    __wglFree(h);
    SetLastError(WGL_ERROR_DESCRIBE);
    return 0;
  }

  __wglLockGlobal();
  h->isCurrent = GL_FALSE;
  h->ownerThread = (DWORD)-1;
  h->pixelFormat = pixelFormat;
  h->resizePending = GL_TRUE;
  h->id = __wglNextContextId();
  if (!__wglCreateLayerContext(h)) {
    __wglUnlockGlobal();
    __wglFree(h);
    SetLastError(WGL_ERROR_CONTEXT_CALL);
    return 0;
  }
  __wglLinkContextHandle(h);
  __wglUnlockGlobal();
  return h->id;
}

DRV_EXPORT ULONG_PTR WINAPI DrvCreateContext(HDC hdc) { return DrvCreateLayerContext(hdc, 0); }

// Takes the calling thread's current context off its handle and gives the thread the global
// context again. Caller holds the global mutex.
static GLboolean ReleaseCurrent(GlContext *cur) {
  if (cur == GlobalContext())
    return GL_TRUE;
  if (!cur->exports.loseCurrent(cur))
    return GL_FALSE;
  ContextHandle *h = (ContextHandle *)cur->imports.contextHandle;
  if (h) {
    WglDrawable *d = h->drawable;
    h->drawable = nullptr;
    __wglWatchWindow(cur, nullptr);
    // A window destroyed while this context drew on it kept its drawable for it; the last
    // context to let go frees it.
    if (d) {
      d->attachCount--;
      __wglLetGoOfDrawable(d);
    }
    h->isCurrent = GL_FALSE;
    h->ownerThread = (DWORD)-1;
    h->hwnd = nullptr;
    h->hdc = nullptr;
  }
  __wglSetContextSlot(GlobalContext());
  return GL_TRUE;
}

// A refusal under the driver's lock. The code (when the refusal has one) is set last, so that the
// unlock's system call cannot overwrite it.
static BOOL UnlockFailing(DWORD error) {
  __wglUnlockGlobal();
  if (error)
    SetLastError(error);
  return FALSE;
}

DRV_EXPORT BOOL WINAPI DrvReleaseContext(ULONG_PTR id) {
  GlContext *cur = __wglGetCurrentContext();
  if (!cur)
    return FALSE;  // a thread that could not be attached holds nothing to release
  __wglLockGlobal();
  GLboolean ok = ReleaseCurrent(cur);
  __wglUnlockGlobal();
  return ok;
}

DRV_EXPORT BOOL WINAPI DrvDeleteContext(ULONG_PTR id) {
  GlContext *cur = __wglGetCurrentContext();
  // The handle is found, judged and destroyed under one hold of the lock, so that of two threads
  // deleting it, or one deleting and one making it current, one decides after the other has
  // finished; a check made before the lock would let both go through on a handle one of them frees.
  __wglLockGlobal();
  // Id 0 names the head, whose global context every idle thread holds.
  ContextHandle *h = id ? __wglFindContextHandle((DWORD)id) : nullptr;
  if (!h)
    return UnlockFailing(WGL_ERROR_UNKNOWN_CONTEXT);
  if (h->isCurrent && h->ownerThread != GetCurrentThreadId())
    return UnlockFailing(0);
  // The caller's own current context is released first, so that its slot never names a
  // destroyed context.
  if (h->isCurrent && h->context == cur && !ReleaseCurrent(cur))
    return UnlockFailing(0);
  if (!h->context->exports.destroy(h->context))
    return UnlockFailing(WGL_ERROR_CONTEXT_CALL);
  __wglUnlinkContextHandle(h);
  __wglUnlockGlobal();
  __wglFree(h->visual);
  __wglFree(h);
  return TRUE;
}

DRV_EXPORT DispatchTable *WINAPI DrvSetContext(HDC hdc, ULONG_PTR id, WglTableChangedProc callback) {
  GlContext *cur = __wglGetCurrentContext();
  // A thread whose attach could not give it a slot holds no context, not even the global one: it
  // can neither keep nor leave one.
  if (!cur)
    return nullptr;
  // The thread's own current context, already on this DC: no other thread may delete or take a
  // context current here, so its handle is read without the lock. The DC must still name the
  // window it was made current on: a DC handle comes back after its window's end naming another.
  // A memory DC has no window (both handles are null): it must still hold the bitmap its drawable
  // draws into, else the drawable of the bitmap it holds now is looked for.
  const ContextHandle *own = (const ContextHandle *)cur->imports.contextHandle;
  if (id && own && own->id == id && own->hdc == hdc && own->hwnd == WindowFromDC(hdc) &&
      (own->hwnd || (own->drawable && own->drawable->bitmap == GetCurrentObject(hdc, OBJ_BITMAP) &&
                     !__wglWindowGone(own->drawable))))
    return &cur->dispatch;

  if (id == 0) {
    // Id 0 releases the current context; the caller gets the no-context table back without any
    // application context's live table being overwritten.
    __wglLockGlobal();
    __wglHandleHead.tableChangedCallback = callback;
    GLboolean ok = ReleaseCurrent(cur);
    __wglUnlockGlobal();
    return ok ? &__glGetCurrentContext()->dispatch : nullptr;
  }

  HWND hwnd = nullptr;
  HGDIOBJ bitmap = nullptr;
  switch (GetObjectType((HGDIOBJ)hdc)) {
    case OBJ_DC: hwnd = WindowFromDC(hdc); break;
    case OBJ_MEMDC: bitmap = GetCurrentObject(hdc, OBJ_BITMAP); break;
    default: return nullptr;
  }
  DWORD thread = GetCurrentThreadId();
  // From finding the handle to attaching the drawable, one hold of the lock: a delete of the
  // context, its make-current in another thread and the window's destruction (whose hook takes
  // the lock) each come wholly before or wholly after.
  __wglLockGlobal();
  ContextHandle *h = __wglFindContextHandle((DWORD)id);
  DWORD error = 0;
  if (!h)
    error = WGL_ERROR_UNKNOWN_CONTEXT;
  else if (!hwnd && !bitmap)
    error = WGL_ERROR_NO_DRAWABLE;
  else if (h->isCurrent && h->ownerThread != thread)
    error = WGL_ERROR_BUSY;
  // The thread's current context leaves its drawable before any context attaches here: its
  // buffers' detach keeps that window's depth state (the 24-bit epoch and the sense its words are
  // stored in) with the window, which an attach elsewhere would never save. Done before the
  // drawable is looked up, as it may free a drawable whose window is gone.
  else if (!ReleaseCurrent(cur))
    error = (DWORD)-1;  // the context refused to lose current (inside glBegin): no code of its own
  WglDrawable *d = nullptr;
  if (!error) {
    d = __wglFindDrawable(hdc, hwnd, bitmap);
    // The format is judged before a drawable is made: one made from this context's visual for a
    // window of another format would stay there for the window's own contexts to draw through.
    if (d ? d->pixelFormat != h->pixelFormat : GetPixelFormat(hdc) != h->pixelFormat) {
      error = WGL_ERROR_FORMAT_MISMATCH;
    } else if (!d) {
      d = __wglCreateDrawable(hdc, hwnd, h->visual);
      if (d)
        d->pixelFormat = GetPixelFormat(hdc);
      else
        error = WGL_ERROR_NO_DRAWABLE;
    }
  }
  if (error) {
    // A drawable made for a window that died meanwhile would never hear of its end.
    if (d)
      __wglLetGoOfDrawable(d);
    __wglUnlockGlobal();
    if (error != (DWORD)-1)
      SetLastError(error);
    return nullptr;
  }

  h->tableChangedCallback = callback;
  d->attachCount++;
  h->drawable = d;
  GlContext *gc = h->context;
  if (!gc->exports.makeCurrent(gc)) {
    // Nothing of the attempt stays: the drawable is not held for a context that is not current.
    h->drawable = nullptr;
    d->attachCount--;
    __wglLetGoOfDrawable(d);
    __wglSetContextSlot(GlobalContext());
    __wglUnlockGlobal();
    return nullptr;
  }
  __wglSetContextSlot(gc);
  h->isCurrent = GL_TRUE;
  h->ownerThread = thread;
  h->hwnd = hwnd;
  h->hdc = hdc;
  __wglWatchWindow(gc, d);
  // The window's own thread may never call OpenGL: its changes are heard through a hook of its own.
  if (hwnd)
    __wglHookWindowThread(hwnd);
  // Still under the lock: the window's destruction in another thread rewrites the drawable.
  if (h->resizePending)
    __wglResizeDrawable(h);
  __wglUnlockGlobal();
  return &__glGetCurrentContext()->dispatch;
}

DRV_EXPORT BOOL WINAPI DrvShareLists(ULONG_PTR id1, ULONG_PTR id2) {
  // Found under the lock that the call holds, so that neither is deleted in between.
  __wglLockGlobal();
  ContextHandle *h1 = id1 ? __wglFindContextHandle((DWORD)id1) : nullptr;
  if (!h1)
    return UnlockFailing(WGL_ERROR_SHARE_FIRST);
  ContextHandle *h2 = id2 ? __wglFindContextHandle((DWORD)id2) : nullptr;
  if (!h2)
    return UnlockFailing(WGL_ERROR_SHARE_SECOND);
  if (!h2->context->exports.shareLists(h2->context, h1->context))
    return UnlockFailing(WGL_ERROR_SHARE_REFUSED);
  __wglUnlockGlobal();
  return TRUE;
}

DRV_EXPORT BOOL WINAPI DrvCopyContext(ULONG_PTR source, ULONG_PTR destination, UINT mask) {
  SetLastError(WGL_ERROR_CONTEXT_CALL);
  return FALSE;
}

DRV_EXPORT FARPROC WINAPI DrvGetProcAddress(LPCSTR name) { return __wglGetProcAddress(name); }

// The board has no layer planes: no plane can be described.
DRV_EXPORT BOOL WINAPI DrvDescribeLayerPlane(HDC hdc, INT pixelFormat, INT layerPlane, UINT bytes,
                                             LPLAYERPLANEDESCRIPTOR descriptor) {
  __wglGetCurrentContext();
  SetLastError(WGL_ERROR_PIXEL_FORMAT);
  return FALSE;
}

static bool PaletteCallAllowed(HDC hdc, INT layerPlane) {
  __wglGetCurrentContext();
  if (layerPlane == 0) {
    SetLastError(WGL_ERROR_PIXEL_FORMAT);
    return false;
  }
  return GetObjectType((HGDIOBJ)hdc) == OBJ_DC;
}

DRV_EXPORT INT WINAPI DrvGetLayerPaletteEntries(HDC hdc, INT layerPlane, INT first, INT count, COLORREF *colors) {
  return PaletteCallAllowed(hdc, layerPlane) ? 1 : 0;
}

DRV_EXPORT INT WINAPI DrvSetLayerPaletteEntries(HDC hdc, INT layerPlane, INT first, INT count,
                                                const COLORREF *colors) {
  PaletteCallAllowed(hdc, layerPlane);
  return 0;
}

DRV_EXPORT BOOL WINAPI DrvRealizeLayerPalette(HDC hdc, INT layerPlane, BOOL realize) {
  return PaletteCallAllowed(hdc, layerPlane) ? TRUE : FALSE;
}

DRV_EXPORT BOOL WINAPI DrvSwapLayerBuffers(HDC hdc, UINT planes) {
  __wglSwapWindowBuffers(hdc);
  return TRUE;
}

GLboolean __wglSwapWindowBuffers(HDC hdc) {
  HWND hwnd = WindowFromDC(hdc);
  if (!hwnd)
    return GL_FALSE;
  GLboolean result = GL_FALSE;
  __wglLockGlobal();
  ContextHandle *h = __wglFindContextHandleByWindow(hwnd, nullptr);
  if (h && h->visual->doubleBuffered && h->drawable) {
    // The drawable's lock after the global mutex: another thread's context may be drawing there.
    __wglLockDrawableState(&h->drawable->priv);
    h->context->exports.notifySwap(h->context);
    result = h->drawable->swap ? h->drawable->swap(h->drawable) : GL_FALSE;
    __wglUnlockDrawableState(&h->drawable->priv);
  }
  __wglUnlockGlobal();
  return result;
}

GLboolean __wglSwapFromFinish(GlContext *gc) {
  ContextHandle *h = (ContextHandle *)gc->imports.contextHandle;
  if (!h || !h->drawable)
    return GL_FALSE;  // a context on no drawable has nothing to swap
  __wglLockGlobal();
  __wglLockDrawableState(&h->drawable->priv);
  if (gc->exports.notifySwap)
    gc->exports.notifySwap(gc);
  GLboolean result = h->drawable->swap ? h->drawable->swap(h->drawable) : GL_FALSE;
  __wglUnlockDrawableState(&h->drawable->priv);
  __wglUnlockGlobal();
  return result;
}
