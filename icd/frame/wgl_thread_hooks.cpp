// The window hooks the driver keeps, one a thread. A window's moves, resizes and end reach the
// driver only through a hook of the thread that owns the window, and a thread is attached (and
// hooked) only once it calls OpenGL: a UI thread that was running before the driver was loaded,
// and never draws, would change the windows a render thread draws on unheard. So besides each
// attached thread's own hook, the thread of every window a context is made current on is hooked
// too, as Windows lets a module hook any thread of its process. A thread that attaches later takes
// the hook already set for it, so each message reaches the driver once.
//
// Lock order: the list is under the global mutex, which comes before user32's (hooks are set and
// removed with it held).
#include "frame/wgl.h"

namespace {

struct ThreadHook {
  DWORD thread;
  HHOOK hook;
};

ThreadHook *threadHooks;
GLint hookCount, hookCapacity;

ThreadHook *FindLocked(DWORD thread) {
  for (GLint i = 0; i < hookCount; i++)
    if (threadHooks[i].thread == thread)
      return &threadHooks[i];
  return nullptr;
}

// The thread's hook, set when it has none. Caller holds the global mutex.
HHOOK HookLocked(DWORD thread) {
  if (const ThreadHook *t = FindLocked(thread))
    return t->hook;
  if (hookCount == hookCapacity) {
    GLint capacity = hookCapacity ? 2 * hookCapacity : 8;
    ThreadHook *grown = (ThreadHook *)__wglRealloc(threadHooks, (size_t)capacity * sizeof(ThreadHook));
    if (!grown)
      return nullptr;
    threadHooks = grown;
    hookCapacity = capacity;
  }
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, __wglCallWndHook, __wglModuleInstance, thread);
  if (hook)
    threadHooks[hookCount++] = ThreadHook{thread, hook};
  return hook;
}

}  // namespace

HHOOK __wglHookThread(DWORD thread) {
  __wglLockGlobal();
  HHOOK hook = HookLocked(thread);
  __wglUnlockGlobal();
  return hook;
}

void __wglHookWindowThread(HWND hwnd) {
  DWORD process = 0;
  DWORD thread = GetWindowThreadProcessId(hwnd, &process);
  // A window of another process is heard by that process's driver, in its own thread.
  if (thread && process == GetCurrentProcessId())
    HookLocked(thread);
}

HHOOK __wglThreadHookOf(DWORD thread) {
  __wglLockGlobal();
  const ThreadHook *t = FindLocked(thread);
  HHOOK hook = t ? t->hook : nullptr;
  __wglUnlockGlobal();
  return hook;
}

GLboolean __wglUnhookThread(DWORD thread) {
  __wglLockGlobal();
  ThreadHook *t = FindLocked(thread);
  GLboolean ok = GL_TRUE;
  if (t) {
    ok = UnhookWindowsHookEx(t->hook) ? GL_TRUE : GL_FALSE;
    if (ok)
      *t = threadHooks[--hookCount];
  }
  __wglUnlockGlobal();
  return ok;
}

void __wglUnhookEveryThread(void) {
  __wglLockGlobal();
  for (GLint i = 0; i < hookCount; i++)
    UnhookWindowsHookEx(threadHooks[i].hook);
  __wglFree(threadHooks);
  threadHooks = nullptr;
  hookCount = hookCapacity = 0;
  __wglUnlockGlobal();
}
