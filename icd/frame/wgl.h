// The window-system layer: context handles behind opengl32's context ids, drawables per window or
// memory device context, the process-wide mutex, the global context that threads without a
// context hold, and the entry points of the installable-client-driver contract.
#pragma once

#include "frame/gltypes.h"
#include "frame/imports.h"
#include "frame/wgl_visual.h"
#include "hw/drawable.h"
#include "shared_window_info.h"

struct DispatchTable;
struct WglDrawable;

// Window-system failures reported with SetLastError; each names the failing step.
enum : DWORD {
  WGL_ERROR_CONTEXT_CALL = 0xE03D3D00,    // destroy export or context creation failed
  WGL_ERROR_NO_DRAWABLE = 0xE03D3D01,     // no window or bitmap behind the DC; drawable creation
  WGL_ERROR_UNKNOWN_CONTEXT = 0xE03D3D02, // unknown id; proc lookup without a current context
  WGL_ERROR_HANDLE_ALLOC = 0xE03D3D05,
  WGL_ERROR_HOOK = 0xE03D3D07,
  WGL_ERROR_PIXEL_FORMAT = 0xE03D3D09,    // pixel format or layer plane 0
  WGL_ERROR_DESCRIBE = 0xE03D3D11,
  WGL_ERROR_BUSY = 0xE03D3D19,            // current in another thread
  WGL_ERROR_FORMAT_MISMATCH = 0xE03D3D1A,
  WGL_ERROR_SHARE_FIRST = 0xE03D3D20,
  WGL_ERROR_SHARE_SECOND = 0xE03D3D21,
  WGL_ERROR_SHARE_REFUSED = 0xE03D3D22,
};

// drawableFlags bits.
enum : GLuint {
  DRAWABLE_BUFFERS_INVALID = 0x1,  // a resize or revalidation failed
  DRAWABLE_DEPTH_DIFFERS = 0x2,    // hardware layer: screen depth differs from the buffers'
  DRAWABLE_WINDOW_GONE = 0x4,      // the window (a memory DC: the bitmap) went while a context was attached
};

// The hardware layer's names for the same bits: drawableFlags is its surface-state word, and
// every lock fails while it is not 0.
enum : GLuint {
  SURF_REBUILD = DRAWABLE_BUFFERS_INVALID,
  SURF_DEPTH_DIFFERS = DRAWABLE_DEPTH_DIFFERS,
};

typedef void(APIENTRY *WglTableChangedProc)(DispatchTable *table);

struct ContextHandle {
  ContextHandle *prev, *next;
  GlContext *context;  // a HwContext for every application context
  WglVisual *visual;
  GLubyte isCurrent;
  DWORD ownerThread;  // (DWORD)-1 when not current
  GLubyte resizePending;
  DWORD id;
  HWND hwnd;  // window and DC it is current on; 0 when not current
  HDC hdc;
  PIXELFORMATDESCRIPTOR pfd;
  GLint pixelFormat;
  WglTableChangedProc tableChangedCallback;
  WglDrawable *drawable;
};

typedef void (*WglDrawableProc)(WglDrawable *drawable);
typedef GLboolean (*WglSwapProc)(WglDrawable *drawable);

struct WglDrawable {
  WglDrawable *prev, *next;
  HDC hdc;
  HWND hwnd;  // 0 for a memory DC and after the window was destroyed
  HGDIOBJ bitmap;  // a memory DC's: the bitmap selected into it when the drawable was made
  GLint originX, originY;  // client origin on the screen
  RECT windowRect;         // client area on the screen, clamped to the screen size
  RECT visibleRect;        // windowRect intersected with the screen
  GLint visibleOffsetX, visibleOffsetY;
  GLint width, height;
  GLint pixelFormat;
  RGNDATA *clipRegion;
  GLint clipCapacity;
  RECT boundsRect;
  GLint geometryChanged;
  GLint hasParent;
  GLuint drawableFlags;
  SharedWindowInfo *sharedInfo;
  GLboolean pageKept;  // the display driver took the page and keeps it (no display driver: never)
  GLuint sharedInfoCounter;
  // Counts the window's changes the driver hears of through a hook (moves and resizes in other
  // threads, its end); a drawable without the display driver's page is watched by it.
  volatile GLuint windowStamp;
  GLuint lastModeStamp;  // hardware layer
  WglDrawableProc hwDetach;
  WglDrawableProc hwResize;
  WglSwapProc swap;
  DrawableBufferSet priv;  // the private header
  GLint attachCount;
  // Hardware layer: the clip list as last received (page or clipper), client-relative; the lock's
  // reload and position-check words; the swap slots (`swap` above is the live one).
  RGNDATA *clipData;
  GLint clipRefreshPending;
  GLint positionCheck;
  WglSwapProc swapBlit;
  WglSwapProc swapCopy;
};

// The drawing thread sets, clears and reads its own bits, which no other thread's writes need
// ordering against; the window's end is set from another thread, so every change is one atomic
// step that cannot lose the other thread's bit.
static inline GLuint __wglDrawableFlags(const WglDrawable *d) {
  return __atomic_load_n(&d->drawableFlags, __ATOMIC_RELAXED);
}
static inline void __wglSetDrawableFlags(WglDrawable *d, GLuint bits) {
  __atomic_fetch_or(&d->drawableFlags, bits, __ATOMIC_RELAXED);
}
static inline void __wglClearDrawableFlags(WglDrawable *d, GLuint bits) {
  __atomic_fetch_and(&d->drawableFlags, ~bits, __ATOMIC_RELAXED);
}
// Set by the destroying thread after it took the window off the drawable: a drawing thread that
// revalidates on seeing it reads that window, so it reads the bit with the acquire below.
static inline void __wglMarkWindowGone(WglDrawable *d) {
  __atomic_fetch_or(&d->drawableFlags, DRAWABLE_WINDOW_GONE, __ATOMIC_RELEASE);
}
// For the checks that only skip work or pick what draws nowhere.
static inline bool __wglWindowGone(const WglDrawable *d) {
  return d && (__wglDrawableFlags(d) & DRAWABLE_WINDOW_GONE);
}
static inline bool __wglWindowGoneAcquire(const WglDrawable *d) {
  return d && (__atomic_load_n(&d->drawableFlags, __ATOMIC_ACQUIRE) & DRAWABLE_WINDOW_GONE);
}

// Process-wide state.
extern DWORD __wglContextSlot;
extern DWORD __wglHookSlot;
extern HINSTANCE __wglModuleInstance;
extern GLboolean __wglIsWindows9x;
extern GlImports __wglImports;
extern ContextHandle __wglHandleHead;  // id 0, holds the global context, never freed

// Thread attach and the context slot.
GLboolean __wglProcessAttach(HINSTANCE instance, DWORD threadId);
GLboolean __wglProcessDetach(HINSTANCE instance, DWORD threadId);
GLboolean __wglThreadAttach(DWORD threadId);
GLboolean __wglThreadDetach(HINSTANCE instance, DWORD threadId);
GLboolean __wglCheckOsVersion(void);
GlContext *__wglGetCurrentContext(void);
void __wglSetContextSlot(GlContext *gc);
LRESULT CALLBACK __wglCallWndHook(int code, WPARAM wParam, LPARAM lParam);
// The window hooks, one a thread (wgl_thread_hooks.cpp): the thread's hook, set when it has none
// (null when it cannot be); the hook of the thread owning a window of this process, set when it has
// none (caller holds the global mutex); the hook set for a thread, or null; the thread's hook
// removed (false when the removal failed); every hook removed, at process detach.
HHOOK __wglHookThread(DWORD thread);
void __wglHookWindowThread(HWND hwnd);
HHOOK __wglThreadHookOf(DWORD thread);
GLboolean __wglUnhookThread(DWORD thread);
void __wglUnhookEveryThread(void);
GLboolean __wglSwapWindowBuffers(HDC hdc);
GLboolean __wglSwapFromFinish(GlContext *gc);
FARPROC __wglGetProcAddress(LPCSTR name);
void __wglNotifyProcTable(GlContext *gc, DispatchTable *table);

// Allocation: zero-filled GlobalAlloc blocks.
void *__wglAlloc(size_t bytes);
void *__wglCalloc(size_t count, size_t size);
void *__wglRealloc(void *block, size_t bytes);
void __wglFree(void *block);

// The global mutex (recursive for its owner).
GLboolean __wglCreateGlobalMutex(void);
void __wglCloseGlobalMutex(void);
void __wglLockGlobal(void);
void __wglUnlockGlobal(void);

// Context handles.
GLboolean __wglCreateGlobalContext(void);
GLboolean __wglCreateLayerContext(ContextHandle *handle);
void __wglLinkContextHandle(ContextHandle *handle);
void __wglUnlinkContextHandle(ContextHandle *handle);
ContextHandle *__wglFindContextHandle(DWORD id);
ContextHandle *__wglFindContextHandleByWindow(HWND hwnd, ContextHandle *after);
DWORD __wglNextContextId(void);

// Drawables.
WglDrawable *__wglCreateDrawable(HDC hdc, HWND hwnd, const WglVisual *visual);
// The drawable of a window, or of a memory DC with this bitmap selected (hwnd null).
WglDrawable *__wglFindDrawable(HDC hdc, HWND hwnd, HGDIOBJ bitmap);
void __wglDestroyDrawable(WglDrawable *drawable);
void __wglReleaseWindowDrawables(HWND hwnd);
// A window drawable whose window was destroyed while a context was attached: freed when the last
// context lets go of it, which every path that drops an attachment (or never made one) says
// through __wglLetGoOfDrawable. Caller holds the global mutex.
GLboolean __wglDrawableWindowGone(const WglDrawable *d);
// Whether a window drawable still has the window it was made for (a memory DC's: always); a window
// found gone is taken off the drawable, which every later lock then refuses at once. The check
// every lock of a drawable's buffers makes first, software and chip. Takes the global mutex only
// when the window is gone; the caller's context is current on the drawable.
GLboolean __wglDrawableHasItsWindow(WglDrawable *d);
// A DC to draw or make bitmaps against: a window's DC handles come and go (the one the drawable
// was made with may be long released, its handle another window's now), so a window drawable's
// is fetched for the call and given back after it (to the window named in *window, null for a
// memory DC's own DC, which is not given back). Null for a window that is gone.
HDC __wglBorrowDrawableDC(WglDrawable *d, HWND *window);
void __wglReturnDrawableDC(HWND window, HDC dc);
void __wglLetGoOfDrawable(WglDrawable *d);
// The drawables the process holds.
GLint __wglCountDrawables(void);
void __wglDestroyAllDrawables(void);
void __wglAddDrawable(WglDrawable *drawable);
// Names the window property that ties this process's drawables to their windows; at process attach.
void __wglNameDrawableMark(void);
void __wglRemoveDrawable(WglDrawable *drawable);
void __wglUpdateWindowGeometry(WglDrawable *drawable);
// What every update and lock of a drawable's buffers does first: the window's current geometry,
// when the drawable still has its window (__wglDrawableHasItsWindow); a gone window keeps the last
// geometry it had, and its buffers are drawn nowhere.
void __wglFollowWindow(WglDrawable *drawable);
GLboolean __wglResizeDrawable(ContextHandle *handle);
// Points the context's window-change check (frame/validate.h) at the drawable's counter (none for
// a memory DC or no drawable).
void __wglWatchWindow(GlContext *gc, WglDrawable *d);
GLboolean __wglRevalidateDrawable(ContextHandle *handle);
GLboolean __wglHwRevalidate(DrawableBufferSet *priv);
void __wglAddClipRect(DrawableBufferSet *priv, GLint x, GLint y, GLint width, GLint height);
void __wglSetBoundingRect(DrawableBufferSet *priv, GLint x, GLint y, GLint width, GLint height);

// The reading side of the SharedWindowInfo page.
void __wglLockSharedInfo(WglDrawable *drawable);
void __wglUnlockSharedInfo(WglDrawable *drawable);
GLboolean __wglSharedInfoChanged(WglDrawable *drawable);

// The exports of the installable-client-driver contract.
extern "C" {
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
BOOL WINAPI DrvValidateVersion(ULONG version);
ULONG_PTR WINAPI DrvCreateContext(HDC hdc);
ULONG_PTR WINAPI DrvCreateLayerContext(HDC hdc, INT layerPlane);
BOOL WINAPI DrvDeleteContext(ULONG_PTR id);
DispatchTable *WINAPI DrvSetContext(HDC hdc, ULONG_PTR id, WglTableChangedProc callback);
BOOL WINAPI DrvReleaseContext(ULONG_PTR id);
BOOL WINAPI DrvShareLists(ULONG_PTR id1, ULONG_PTR id2);
BOOL WINAPI DrvCopyContext(ULONG_PTR source, ULONG_PTR destination, UINT mask);
FARPROC WINAPI DrvGetProcAddress(LPCSTR name);
BOOL WINAPI DrvDescribeLayerPlane(HDC hdc, INT pixelFormat, INT layerPlane, UINT bytes,
                                  LPLAYERPLANEDESCRIPTOR descriptor);
INT WINAPI DrvGetLayerPaletteEntries(HDC hdc, INT layerPlane, INT first, INT count, COLORREF *colors);
INT WINAPI DrvSetLayerPaletteEntries(HDC hdc, INT layerPlane, INT first, INT count, const COLORREF *colors);
BOOL WINAPI DrvRealizeLayerPalette(HDC hdc, INT layerPlane, BOOL realize);
BOOL WINAPI DrvSwapLayerBuffers(HDC hdc, UINT planes);
}
