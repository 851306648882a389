// The buffer set behind a drawable: one DrawableSurface per buffer the pixel format asks for, each
// saying where that buffer's pixels lie and how to update (resize), lock, unlock, fill and free it.
// The GL core's BufferObjects reach pixel memory only through these records. The buffer set is
// also the drawable's private header, the record that the getDrawablePrivate import returns.
#pragma once

#include "frame/gltypes.h"

struct WglDrawable;
struct WglVisual;
struct DrawableSurface;
struct DrawableBufferSet;

// Surfaces of a buffer set, in record order.
enum : GLint {
  SURFACE_FRONT = 0,
  SURFACE_BACK = 1,
  SURFACE_ACCUM = 2,
  SURFACE_DEPTH = 3,
  SURFACE_STENCIL = 4,
  SURFACE_MASK = 5,
  DRAWABLE_SURFACES = 6,
};

// Results of a surface update: 0 failure, any other value success, SURFACE_UPDATE_IN_MEMORY when
// the surface had to move to system memory.
enum : GLubyte {
  SURFACE_UPDATE_FAILED = 0,
  SURFACE_UPDATE_OK = 1,
  SURFACE_UPDATE_IN_MEMORY = 0x10,
};

typedef GLubyte (*SurfaceUpdateProc)(DrawableSurface *surface, DrawableBufferSet *set, GLint width,
                                     GLint height, GLuint bufferBit);
typedef GLubyte (*SurfaceLockProc)(DrawableSurface *surface, DrawableBufferSet *set);
typedef void (*SurfaceUnlockProc)(DrawableSurface *surface, DrawableBufferSet *set);
typedef void (*SurfaceFillProc)(DrawableSurface *surface, DrawableBufferSet *set, GLuint value, GLint x,
                                GLint y, GLint width, GLint height);
typedef void (*SurfaceFreeProc)(DrawableSurface *surface, DrawableBufferSet *set);
typedef void (*SurfaceCtorProc)(DrawableSurface *surface, DrawableBufferSet *set, GLint bits);

struct DrawableSurface {
  GLint width, height;  // copied from the drawable at every update
  GLint bitsPerPixel;
  GLubyte *base;       // first pixel; for locking kinds valid only while locked
  GLuint allocSize;    // bytes in use (memory kind)
  GLint bytesPerPixel; // (bitsPerPixel - 1) / 8 + 1
  GLint pitch;         // bytes per row
  void *handle;        // the kind's memory or object
  GLint lockCount;
  SurfaceUpdateProc update;
  SurfaceLockProc lock;      // null: needs no locking
  SurfaceUnlockProc unlock;  // null: needs no locking
  SurfaceFillProc fill;      // may be null
  SurfaceFreeProc free;      // may be null
  void *side;                // the kind's own record
  SurfaceCtorProc ctor;
  SurfaceCtorProc fallbackCtor;
  void *depthEpoch;  // DepthEpochState of the depth buffer last attached here
};

// Procedures the window-system layer lends the hardware layer through the private header.
struct WglHwProcs {
  void *(*alloc)(size_t bytes);
  void *(*calloc)(size_t count, size_t size);
  void *(*realloc)(void *block, size_t bytes);
  void (*free)(void *block);
  void (*addClipRect)(DrawableBufferSet *priv, GLint x, GLint y, GLint width, GLint height);
  void (*setBoundingRect)(DrawableBufferSet *priv, GLint x, GLint y, GLint width, GLint height);
};

typedef void (*AddSwapHintProc)(DrawableBufferSet *set, GLint x, GLint y, GLint width, GLint height);

// The lock of a drawable's shared state: its buffers' sizes, memory and places, its surface and
// clip words, its flags. Every context current on the drawable, in any thread, holds it around
// each primitive's, clear's, read's and validation's use of that state, and every resize, follow
// of the window and swap holds it while it rewrites or reads it. Recursive for its owner thread
// (a clear locks the buffers inside validation's hold, a resize inside a make-current's).
// Lock order: the driver's process-wide mutex before a drawable's lock. A thread that holds a
// drawable's lock and needs the process-wide mutex lets go of the drawable's first and takes it
// back after (__wglLockGlobal), so no thread ever waits for the mutex while holding a drawable;
// what it reads of the drawable after that may have been resized meanwhile, as at any follow.
// No thread holds two drawables' locks at once.
struct DrawableLock {
  DWORD owner;  // thread id, 0 when free
  GLint depth;  // the owner's holds
};

struct DrawableBufferSet {
  // Window-system words at the head.
  WglVisual *visual;    // the drawable's own copy
  GLint pendingWidth;   // left by the hardware layer for __wglHwRevalidate
  GLint pendingHeight;

  // Hardware-layer part.
  GLint width, height;        // size the surfaces were last updated to
  GLint yInverted;            // rows run downward in memory: row 0 is the top row
  GLuint contextWord;         // kept for the context between make-current calls
  GLuint deviceBufferMask;    // BUFFER_* bits of surfaces in device memory
  DrawableSurface surfaces[DRAWABLE_SURFACES];
  GLint visibleRectCount;     // visible rectangles, drawable-relative, right/bottom exclusive
  RECT *visibleRects;
  AddSwapHintProc addSwapHint;
  GLint fullScreen;           // written by getDrawableSize
  GLint windowClip;           // partly covered: drawing must test the ownership mask

  // Window-system words near the end.
  WglHwProcs procs;
  WglDrawable *drawable;
  void (*releasePrivate)(DrawableBufferSet *priv);
  DrawableLock lock;
};

// Null takes and frees nothing (a context on no drawable).
void __wglLockDrawableState(DrawableBufferSet *set);
void __wglUnlockDrawableState(DrawableBufferSet *set);
// Whether the calling thread holds the set's lock; how many holds it gave up to wait, and takes
// back that many.
GLboolean __wglHoldsDrawableState(const DrawableBufferSet *set);
GLint __wglGiveUpDrawableState(DrawableBufferSet *set);
void __wglTakeBackDrawableState(DrawableBufferSet *set, GLint depth);
