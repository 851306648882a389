// Drawables: one record per window (or per memory device context without a window) that a
// context has been made current on, with the window's geometry, its clip list for the hardware
// layer and the reading side of its SharedWindowInfo page.
#include "frame/context.h"
#include "frame/wgl.h"
#include "hw/hw_context.h"
#include "hw/hw_ddraw.h"

#include <string.h>

static WglDrawable *drawableList;

// The property that marks a window with its drawable. A window's end is heard through the message
// hook of the thread that destroys it, and a thread that never called OpenGL has none (one that
// predates the driver's load gets no DLL_THREAD_ATTACH), so a window can end unheard; its handle
// then comes back naming a new window. The mark goes with the window it was set on. Each process's
// driver has a name of its own: another process's context on the same window marks it too.
static char drawableProp[32];

void __wglNameDrawableMark(void) { wsprintfA(drawableProp, "KvxOglDrawable.%lx", (unsigned long)GetCurrentProcessId()); }

static void WindowEnded(WglDrawable *d);

enum : GLint { INITIAL_CLIP_RECTS = 4 };

static size_t ClipBlockBytes(GLint capacity) { return sizeof(RGNDATAHEADER) + sizeof(RECT) * (size_t)capacity; }

static RECT *ClipRects(RGNDATA *region) { return (RECT *)region->Buffer; }

WglDrawable *__wglCreateDrawable(HDC hdc, HWND hwnd, const WglVisual *visual) {
  WglDrawable *d = (WglDrawable *)__wglAlloc(sizeof(WglDrawable));
  if (!d)
    return nullptr;
  d->hdc = hdc;
  d->hwnd = hwnd;
  d->bitmap = hwnd ? nullptr : GetCurrentObject(hdc, OBJ_BITMAP);
  d->hasParent = hwnd && GetParent(hwnd) != nullptr;

  // A drawable without its visual copy or its clip block would be used blindly by the hardware
  // layer later, so a failed allocation fails the creation instead.
  WglVisual *copy = (WglVisual *)__wglAlloc(sizeof(WglVisual));
  RGNDATA *clip = (RGNDATA *)__wglAlloc(ClipBlockBytes(INITIAL_CLIP_RECTS));
  if (!copy || !clip) {
    __wglFree(copy);
    __wglFree(clip);
    __wglFree(d);
    return nullptr;
  }
  *copy = *visual;
  d->priv.visual = copy;
  d->priv.procs = {__wglAlloc, __wglCalloc, __wglRealloc, __wglFree, __wglAddClipRect, __wglSetBoundingRect};
  d->priv.drawable = d;

  d->clipCapacity = INITIAL_CLIP_RECTS;
  clip->rdh.dwSize = sizeof(RGNDATAHEADER);
  clip->rdh.iType = RDH_RECTANGLES;
  d->clipRegion = clip;

  d->hwDetach = __glHwDeviceProcs.detachDrawable;
  d->hwResize = __glHwDeviceProcs.resizeDrawable;

  GLboolean built;
  if (hwnd) {
    copy->isBitmap = 0;
    // The mark goes with the window: without it the handle of a window that ended unheard, once
    // it comes back, would name this drawable.
    built = SetPropA(hwnd, drawableProp, (HANDLE)d) &&
            (!__glHwDeviceProcs.attachWindowDrawable || __glHwDeviceProcs.attachWindowDrawable(d, copy));
    if (!built)
      RemovePropA(hwnd, drawableProp);
  } else {
    copy->isBitmap = 1;
    built = !__glHwDeviceProcs.attachBitmapDrawable || __glHwDeviceProcs.attachBitmapDrawable(d, copy);
  }
  if (!built) {
    // The set-up procedures undo their own partial work; only this layer's blocks remain.
    __wglFree(clip);
    __wglFree(copy);
    __wglFree(d);
    return nullptr;
  }
  __wglAddDrawable(d);
  return d;
}

void __wglAddDrawable(WglDrawable *drawable) {
  __wglLockGlobal();
  drawable->prev = nullptr;
  drawable->next = drawableList;
  if (drawableList)
    drawableList->prev = drawable;
  drawableList = drawable;
  __wglUnlockGlobal();
}

void __wglRemoveDrawable(WglDrawable *drawable) {
  __wglLockGlobal();
  if (drawable->prev)
    drawable->prev->next = drawable->next;
  else if (drawableList == drawable)
    drawableList = drawable->next;
  if (drawable->next)
    drawable->next->prev = drawable->prev;
  drawable->prev = drawable->next = nullptr;
  __wglUnlockGlobal();
}

// A memory DC's drawable is known by its DC and the bitmap it reads, a window's by its window. A
// window drawable whose window was destroyed answers to nothing: its DC handle may come back naming
// another window.
static bool Names(const WglDrawable *d, HDC hdc, HWND hwnd, HGDIOBJ bitmap) {
  if (d->priv.visual->isBitmap)
    return !hwnd && d->hdc == hdc && d->bitmap == bitmap;
  return hwnd && d->hwnd == hwnd;
}

// Whether the drawable's window still lives: the window its handle names now carries this
// drawable's mark.
static bool StillItsWindow(const WglDrawable *d) { return GetPropA(d->hwnd, drawableProp) == (HANDLE)d; }

// Whether a memory DC's drawable lost its bitmap: the DC was deleted (nothing tells the driver) or
// holds another bitmap now. The drawable still reads the old one's memory.
static bool BitmapGone(const WglDrawable *d) { return GetCurrentObject(d->hdc, OBJ_BITMAP) != d->bitmap; }

WglDrawable *__wglFindDrawable(HDC hdc, HWND hwnd, HGDIOBJ bitmap) {
  __wglLockGlobal();
  // Windows that ended unheard, and memory DCs' drawables no context holds whose bitmap went, are
  // let go of first, so that no handle of theirs, come back, finds them.
  for (WglDrawable *d = drawableList, *next; d; d = next) {
    next = d->next;
    if (d->priv.visual->isBitmap) {
      // Also one that lost its bitmap while a context drew (marked gone): its DC may hold that
      // bitmap again, whose drawable is then made anew.
      if (d->attachCount == 0 && (BitmapGone(d) || __wglWindowGone(d)))
        __wglDestroyDrawable(d);
    } else if (d->hwnd && !StillItsWindow(d)) {
      WindowEnded(d);
    } else if (!d->hwnd && d->attachCount == 0) {
      __wglDestroyDrawable(d);  // found gone by a lock after its last context let go
    }
  }
  WglDrawable *d = drawableList;
  while (d && !Names(d, hdc, hwnd, bitmap))
    d = d->next;
  __wglUnlockGlobal();
  return d;
}

// The one check of a drawable's window that every lock of its buffers makes, in software (the
// geometry update behind every surface update) and on the chip (the primary's lock): the drawable
// still has the window it was made for. The window may have ended unheard (destroyed by a thread
// without the message hook) and its handle may name another window now: only the mark that went
// with the window tells. A window found gone is taken off the drawable and marked so, which makes
// every later lock fail at once without asking the window system again. A memory DC's drawable
// has no window: its buffer checks its bitmap instead. The caller's context is current on the
// drawable, which therefore stays attached through the call.
GLboolean __wglDrawableHasItsWindow(WglDrawable *d) {
  if (!d)
    return GL_FALSE;
  if (d->priv.visual->isBitmap)
    return GL_TRUE;
  if (__wglWindowGoneAcquire(d))
    return GL_FALSE;
  HWND hwnd = __atomic_load_n(&d->hwnd, __ATOMIC_RELAXED);
  if (hwnd && GetPropA(hwnd, drawableProp) == (HANDLE)d)
    return GL_TRUE;
  __wglLockGlobal();
  if (d->hwnd && !StillItsWindow(d)) {
    // Never freed here, under its caller: one no context holds goes at the next search.
    if (d->attachCount > 0) {
      WindowEnded(d);
    } else {
      __atomic_store_n(&d->hwnd, (HWND) nullptr, __ATOMIC_RELAXED);
      __wglMarkWindowGone(d);
    }
  }
  __wglUnlockGlobal();
  return GL_FALSE;
}

HDC __wglBorrowDrawableDC(WglDrawable *d, HWND *window) {
  *window = nullptr;
  if (d->priv.visual->isBitmap)
    return d->hdc;
  *window = __atomic_load_n(&d->hwnd, __ATOMIC_RELAXED);
  return *window ? GetDC(*window) : nullptr;
}

void __wglReturnDrawableDC(HWND window, HDC dc) {
  if (window && dc)
    ReleaseDC(window, dc);
}

GLboolean __wglDrawableWindowGone(const WglDrawable *d) {
  return !d->priv.visual->isBitmap && (!d->hwnd || !StillItsWindow(d));
}

void __wglLetGoOfDrawable(WglDrawable *d) {
  if (d->attachCount == 0 && __wglDrawableWindowGone(d))
    __wglDestroyDrawable(d);
}

GLint __wglCountDrawables(void) {
  __wglLockGlobal();
  GLint count = 0;
  for (const WglDrawable *d = drawableList; d; d = d->next)
    count++;
  __wglUnlockGlobal();
  return count;
}

void __wglDestroyDrawable(WglDrawable *drawable) {
  __wglRemoveDrawable(drawable);
  if (drawable->hwnd && StillItsWindow(drawable))
    RemovePropA(drawable->hwnd, drawableProp);
  if (drawable->priv.releasePrivate)
    drawable->priv.releasePrivate(&drawable->priv);
  if (drawable->hwDetach)
    drawable->hwDetach(drawable);
  __wglFree(drawable->clipRegion);
  __wglFree(drawable->priv.visual);
  __wglFree(drawable);
}

// A context of the calling thread still current on a drawable whose window went validates again
// before it draws next, and then picks what draws nowhere. Another thread's context is its own
// thread's to touch: it learns at its next make-current or validation.
static void RevalidateAttachedContexts(const WglDrawable *d) {
  DWORD thread = GetCurrentThreadId();
  for (ContextHandle *h = __wglHandleHead.next; h; h = h->next) {
    if (h->drawable != d || !h->isCurrent || h->ownerThread != thread)
      continue;
    GlContext *gc = h->context;
    if (gc->beginMode != BEGIN_MODE_INSIDE)
      gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
    gc->dirtyMask |= DIRTY_ALL;
  }
}

// The drawable's window is gone. Caller holds the global mutex.
static void WindowEnded(WglDrawable *d) {
  // Read without the lock by the drawing thread's check above.
  __atomic_store_n(&d->hwnd, (HWND) nullptr, __ATOMIC_RELAXED);
  __atomic_add_fetch(&d->windowStamp, 1u, __ATOMIC_RELAXED);
  // A context still current here draws nowhere from now on: every lock of the drawable's
  // surfaces fails, and the chip is not given its drawing (the screen under the dead window
  // may already be another window's).
  __wglMarkWindowGone(d);
  if (d->attachCount == 0)
    __wglDestroyDrawable(d);
  else
    RevalidateAttachedContexts(d);
}

void __wglReleaseWindowDrawables(HWND hwnd) {
  __wglLockGlobal();
  for (WglDrawable *d = drawableList, *next; d; d = next) {
    next = d->next;
    if (d->hwnd == hwnd)
      WindowEnded(d);
  }
  __wglUnlockGlobal();
}

void __wglDestroyAllDrawables(void) {
  __wglLockGlobal();
  while (drawableList)
    __wglDestroyDrawable(drawableList);
  __wglUnlockGlobal();
}

void __wglFollowWindow(WglDrawable *d) {
  if (__wglDrawableHasItsWindow(d))
    __wglUpdateWindowGeometry(d);
}

void __wglUpdateWindowGeometry(WglDrawable *d) {
  // The window's end clears the handle under the global mutex, which a drawing thread's lock of
  // the primary does not hold.
  const HWND hwnd = __atomic_load_n(&d->hwnd, __ATOMIC_RELAXED);
  if (!hwnd)
    return;
  GLint cx = GetSystemMetrics(SM_CXSCREEN);
  GLint cy = GetSystemMetrics(SM_CYSCREEN);
  POINT origin = {0, 0};
  ClientToScreen(hwnd, &origin);
  RECT client = {0, 0, 0, 0};
  GetClientRect(hwnd, &client);
  const GLint prevX = d->originX, prevY = d->originY, prevWidth = d->width, prevHeight = d->height;
  d->originX = origin.x;
  d->originY = origin.y;
  d->windowRect = {client.left + origin.x, client.top + origin.y, client.right + origin.x,
                   client.bottom + origin.y};
  d->width = d->windowRect.right - d->windowRect.left;
  d->height = d->windowRect.bottom - d->windowRect.top;
  if (d->width > cx) {
    d->width = cx;
    d->windowRect.right = d->windowRect.left + cx;
  }
  if (d->height > cy) {
    d->height = cy;
    d->windowRect.bottom = d->windowRect.top + cy;
  }
  RECT screen = {0, 0, cx, cy};
  // The clip list is kept relative to the client area and cut to its size: a lock may have taken
  // the window's new list (and its change counter) before this follow saw the new geometry, so a
  // geometry that changed takes the list again at the next lock.
  if (prevX != d->originX || prevY != d->originY || d->width != prevWidth || d->height != prevHeight)
    d->clipRefreshPending = 1;
  IntersectRect(&d->visibleRect, &screen, &d->windowRect);
  d->visibleOffsetX = d->windowRect.left - d->visibleRect.left;
  d->visibleOffsetY = d->windowRect.top - d->visibleRect.top;
}

static WglDrawable *DrawableOf(GlContext *gc) {
  ContextHandle *handle = (ContextHandle *)gc->imports.contextHandle;
  return handle ? handle->drawable : nullptr;
}

void *__wglGetDrawablePrivate(GlContext *gc) {
  WglDrawable *d = DrawableOf(gc);
  return d ? &d->priv : nullptr;
}

void __wglGetDrawableSize(GlContext *gc, GLint *width, GLint *height) {
  WglDrawable *d = DrawableOf(gc);
  if (!d) {
    *width = *height = 0;
    return;
  }
  // Contexts of other threads current on the drawable follow its window too, and read what this
  // rewrites in their primitives' locks.
  __wglLockGlobal();
  __wglLockDrawableState(&d->priv);
  __wglFollowWindow(d);
  d->priv.fullScreen = d->originX == 0 && d->originY == 0 && d->width == GetSystemMetrics(SM_CXSCREEN) &&
                       d->height == GetSystemMetrics(SM_CYSCREEN);
  *width = d->width;
  *height = d->height;
  __wglUnlockDrawableState(&d->priv);
  __wglUnlockGlobal();
}

// Where this process sees the frame buffer (the primary's first byte, learnt when the shared
// DirectDraw object came up); null without it. The chip's surface offsets count from here.
void *__wglGetFrameBase(GlContext *gc) { return __wglFrameBase(); }

// What a primitive's start does when the window's change counter moved: the window followed as a
// make-current would, under the driver's lock (another thread's hook rewrites the drawable); a
// window found gone is marked so, and the validation that follows draws nowhere.
void __wglFollowWindowChange(GlContext *gc) {
  ContextHandle *h = (ContextHandle *)gc->imports.contextHandle;
  if (!h || !h->drawable)
    return;
  __wglLockGlobal();
  const GLboolean here = __wglDrawableHasItsWindow(h->drawable);
  if (here)
    __wglResizeDrawable(h);
  __wglUnlockGlobal();
  // What the context queued for a window that is gone must not reach the screen where it was: the
  // flush drops it, as any flush after the window's end does.
  if (!here && gc->procs.flush)
    gc->procs.flush(gc);
}

void __wglWatchWindow(GlContext *gc, WglDrawable *d) {
  // The display driver's page counts every change of the window, whichever thread made it; a
  // drawable without one counts what the hooks hear.
  gc->windowStamp = !d || !d->hwnd                  ? nullptr
                    : d->sharedInfo && d->pageKept ? &d->sharedInfo->changeCount
                                                   : &d->windowStamp;
  gc->windowStampSeen = gc->windowStamp ? __atomic_load_n(gc->windowStamp, __ATOMIC_RELAXED) : 0;
}

// Caller holds the global mutex; the drawable's lock is taken after it.
GLboolean __wglResizeDrawable(ContextHandle *handle) {
  WglDrawable *d = handle->drawable;
  if (!d)
    return GL_FALSE;
  __wglLockDrawableState(&d->priv);
  __wglFollowWindow(d);
  if (d->hwResize)
    d->hwResize(d);
  GlContext *gc = handle->context;
  const GLboolean ok = gc->exports.notifyResize(gc, d->width, d->height);
  if (ok) {
    handle->resizePending = GL_FALSE;
    d->geometryChanged = 1;
    __wglClearDrawableFlags(d, DRAWABLE_BUFFERS_INVALID);
  } else {
    __wglSetDrawableFlags(d, DRAWABLE_BUFFERS_INVALID);
  }
  __wglUnlockDrawableState(&d->priv);
  return ok;
}

GLboolean __wglHwRevalidate(DrawableBufferSet *priv) {
  GLint width = priv->pendingWidth;
  GLint height = priv->pendingHeight;
  priv->pendingWidth = 0;
  priv->pendingHeight = 0;
  GlContext *gc = __glGetCurrentContext();
  return gc->exports.notifyResize(gc, width, height);
}

GLboolean __wglRevalidateDrawable(ContextHandle *handle) {
  WglDrawable *d = handle->drawable;
  if (!d)
    return GL_FALSE;
  GLboolean ok = __wglHwRevalidate(&d->priv);
  if (ok)
    __wglClearDrawableFlags(d, DRAWABLE_BUFFERS_INVALID);
  else
    __wglSetDrawableFlags(d, DRAWABLE_BUFFERS_INVALID);
  return ok;
}

void __wglAddClipRect(DrawableBufferSet *priv, GLint x, GLint y, GLint width, GLint height) {
  WglDrawable *d = priv->drawable;
  RGNDATA *region = d->clipRegion;
  if ((GLint)region->rdh.nCount == d->clipCapacity) {
    // When the block cannot grow the rectangle is dropped and the old list stays intact.
    GLint capacity = d->clipCapacity * 2;
    RGNDATA *grown = (RGNDATA *)__wglRealloc(region, ClipBlockBytes(capacity));
    if (!grown)
      return;
    region = d->clipRegion = grown;
    d->clipCapacity = capacity;
  }
  RECT r;
  r.left = x;
  r.right = x + width;
  r.bottom = d->height - y;
  r.top = r.bottom - height;
  RGNDATAHEADER &h = region->rdh;
  ClipRects(region)[h.nCount] = r;
  if (h.nCount == 0) {
    h.nRgnSize = sizeof(RECT);
    h.rcBound = r;
  } else {
    h.nRgnSize += sizeof(RECT);
    if (r.left < h.rcBound.left) h.rcBound.left = r.left;
    if (r.top < h.rcBound.top) h.rcBound.top = r.top;
    if (r.right > h.rcBound.right) h.rcBound.right = r.right;
    if (r.bottom > h.rcBound.bottom) h.rcBound.bottom = r.bottom;
  }
  h.nCount++;
}

void __wglSetBoundingRect(DrawableBufferSet *priv, GLint x, GLint y, GLint width, GLint height) {
  WglDrawable *d = priv->drawable;
  d->boundsRect = {x, y, x + width, y + height};
  d->geometryChanged = 1;
}

void __wglLockSharedInfo(WglDrawable *drawable) {
  volatile int32_t *word = &drawable->sharedInfo->lockWord;
  while (__atomic_exchange_n(word, 1, __ATOMIC_ACQUIRE) == 1) {
  }
}

void __wglUnlockSharedInfo(WglDrawable *drawable) {
  __atomic_store_n(&drawable->sharedInfo->lockWord, 0, __ATOMIC_RELEASE);
}

GLboolean __wglSharedInfoChanged(WglDrawable *drawable) {
  if (!drawable->sharedInfo)
    return GL_FALSE;
  __wglLockSharedInfo(drawable);
  GLuint counter = drawable->sharedInfo->changeCount;
  GLboolean changed = counter != drawable->sharedInfoCounter;
  if (changed)
    drawable->sharedInfoCounter = counter;
  __wglUnlockSharedInfo(drawable);
  return changed;
}
