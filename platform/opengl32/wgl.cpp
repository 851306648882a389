// The wgl* entry points: each enters its process's call gate (call_gate.h), checks what it is given
// against the calling process's own DCs and contexts, and passes the rest to the process's instance
// of the client driver through its Drv* exports. wglSwapBuffers reaches the driver as the system's
// does: through the glFinish of the current table, which the driver recognises by its caller.
//
// Lock order: the entries take no lock of their own; what they call takes gLock for a look-up at a
// time, and the driver runs with none of opengl32's held.
#include "opengl32/opengl32_internal.h"

namespace {

// A wgl* call refused because its process is ending.
bool Refused(const GlCall &call) {
  if (call.open)
    return false;
  SetLastError(ERROR_INVALID_HANDLE);
  return true;
}

// Whether hdc is a DC of the calling process's; sets ERROR_INVALID_HANDLE when it is not.
bool CallersDC(HDC hdc) {
  DWORD type = GetObjectType((HGDIOBJ)hdc);
  if (type == OBJ_DC || type == OBJ_MEMDC)
    return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

// A DC a context can draw on: a memory DC, or a window DC whose window is still there (a destroyed
// window's DC names nothing). ERROR_INVALID_HANDLE otherwise.
bool DrawableDC(HDC hdc) {
  if (!CallersDC(hdc))
    return false;
  if (GetObjectType((HGDIOBJ)hdc) == OBJ_MEMDC || WindowFromDC(hdc))
    return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

}  // namespace

HGLRC WINAPI wglCreateContext(HDC hdc) {
  GlCall call;
  if (Refused(call))
    return nullptr;
  NoteThread();
  if (!CallersDC(hdc) || !LoadIcd(hdc))
    return nullptr;
  ULONG_PTR id = CurrentIcd().DrvCreateLayerContext(hdc, 0);
  if (!id)
    return nullptr;
  if (HGLRC hglrc = AddContext(id))
    return hglrc;
  // Every slot holds a context: the driver's goes again, and the creation fails as the system's
  // does when its handle table is full.
  CurrentIcd().DrvDeleteContext(id);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

BOOL WINAPI wglDeleteContext(HGLRC hglrc) {
  GlCall call;
  if (Refused(call))
    return FALSE;
  NoteThread();
  ULONG_PTR id = 0;
  if (!Claim(hglrc, &id))
    return FALSE;
  // The driver refuses a context current in another thread without a code of its own: the
  // system's answer there is ERROR_BUSY.
  DWORD before = GetLastError();
  SetLastError(0);
  BOOL deleted = CurrentIcd().DrvDeleteContext(id);
  if (deleted)
    SetLastError(before);
  else if (GetLastError() == 0)
    SetLastError(ERROR_BUSY);
  if (deleted && CurrentContext() == hglrc)
    ForgetCurrent();  // the driver released it before deleting it
  Settle(hglrc, deleted);
  return deleted;
}

namespace {

// A refused make-current leaves the thread without a current context, as the system's does; the
// refusal's code stays.
void DropCurrent(const Icd &icd) {
  HGLRC current = CurrentContext();
  if (!current)
    return;
  DWORD error = GetLastError();
  if (icd.DrvReleaseContext(IdOf(current)))
    ForgetCurrent();
  SetLastError(error);
}

BOOL MakeCurrent(const Icd &icd, HDC hdc, HGLRC hglrc, ULONG_PTR id) {
  HGLRC current = CurrentContext();
  if (current && current != hglrc) {
    if (!icd.DrvReleaseContext(IdOf(current)))
      return FALSE;
    ForgetCurrent();
  }
  IcdTable *table = icd.DrvSetContext(hdc, id, TableChanged);
  if (!table) {
    // The window went while the driver looked: refused as a DC that names nothing.
    DrawableDC(hdc);
    return FALSE;
  }
  if (!SetCurrent(table, hglrc, hdc))
    return FALSE;
  return TRUE;
}

}  // namespace

BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc) {
  GlCall call;
  if (Refused(call))
    return FALSE;
  NoteThread();
  Icd icd = CurrentIcd();
  if (!icd.module) {
    if (hglrc)
      SetLastError(ERROR_INVALID_HANDLE);
    return hglrc ? FALSE : TRUE;
  }
  if (!hglrc) {
    // Context id 0 releases the thread's context and hands back the no-context table.
    IcdTable *table = icd.DrvSetContext(hdc, 0, TableChanged);
    if (!table)
      return FALSE;
    return SetCurrent(table, nullptr, nullptr);
  }
  // A DC that names nothing is refused before anything changes: the thread's context stays
  // current. The refusals that follow (and the driver's) leave none current.
  if (!DrawableDC(hdc))
    return FALSE;
  ULONG_PTR id = 0;
  if (!Claim(hglrc, &id)) {
    DropCurrent(icd);
    return FALSE;
  }
  BOOL made = MakeCurrent(icd, hdc, hglrc, id);
  Settle(hglrc, false);
  if (!made)
    DropCurrent(icd);
  return made;
}

BOOL WINAPI wglShareLists(HGLRC first, HGLRC second) {
  GlCall call;
  if (Refused(call))
    return FALSE;
  Icd icd = CurrentIcd();
  if (!icd.module)
    return FALSE;
  // Another process's handle names no context here: the driver refuses id 0 with its own code.
  return icd.DrvShareLists(IdOf(first), IdOf(second));
}

FARPROC WINAPI wglGetProcAddress(LPCSTR name) {
  GlCall call;
  if (Refused(call))
    return nullptr;
  NoteThread();
  Icd icd = CurrentIcd();
  if (!icd.module)
    return nullptr;
  return icd.DrvGetProcAddress(name);
}

// The table to call glFinish through when hdc shows the calling thread's current context in the
// calling process: a DC of the caller's on the current context's window, or the current memory DC
// itself. A null DC, another process's DC or a destroyed window's DC shows no context: it goes the
// other way and is refused there. With a table, the call is left inside the process's gate
// (SwapDone leaves it).
__attribute__((noinline)) static IcdTable *SwapTable(HDC hdc) {
  GlThread *t = Gl();
  KvCallGate *gate = &tGl.gate;
  if (!t || !KvEnterCall(gate, &tGl.swapOuter)) {
    KvLeaveCall(gate, tGl.swapOuter);
    return nullptr;
  }
  DWORD type = hdc ? GetObjectType((HGDIOBJ)hdc) : 0;
  bool shows = false;
  if (t && t->table && t->current && (type == OBJ_DC || type == OBJ_MEMDC)) {
    HWND hwnd = WindowFromDC(hdc);
    shows = hwnd ? hwnd == WindowFromDC(t->dc) : hdc == t->dc && type == OBJ_MEMDC;
  }
  if (!shows) {
    KvLeaveCall(gate, tGl.swapOuter);
    return nullptr;
  }
  return t->table;
}

__attribute__((noinline)) static void SwapDone() { KvLeaveCall(&tGl.gate, tGl.swapOuter); }

__attribute__((noinline)) static BOOL SwapOtherWindow(HDC hdc) {
  GlCall call;
  if (Refused(call))
    return FALSE;
  Icd icd = CurrentIcd();
  if (!icd.module || !DrawableDC(hdc))
    return FALSE;
  return icd.DrvSwapLayerBuffers(hdc, 1);
}

// The driver has no swap entry of its own: it recognises the glFinish called from here by its
// return address, which must lie within 100 bytes of this entry, and swaps the current context's
// drawable. Everything else lives in the helpers above to keep the call close, and the sanitizers'
// checks stay out of it: in the i386 sanitizer build they put the call 99 bytes from the entry,
// where any change of code generation takes it past, and every swap becomes a plain finish.
__attribute__((no_sanitize("address", "undefined"))) BOOL WINAPI wglSwapBuffers(HDC hdc) {
  IcdTable *table = SwapTable(hdc);
  if (__builtin_expect(table != nullptr, 1)) {
    ((void(APIENTRY *)(void))table->slots[kFinishSlot])();
    SwapDone();
    return TRUE;
  }
  return SwapOtherWindow(hdc);
}

HGLRC WINAPI wglGetCurrentContext(void) { return CurrentContext(); }

HDC WINAPI wglGetCurrentDC(void) {
  GlThread *t = Gl();
  return t ? t->dc : nullptr;
}

