// Buffer objects: the base procedures shared by every kind, locking the drawable's surfaces by
// buffer mask, the context's access hooks, the ownership-mask test and the walks over all
// buffers at attach, detach, resize and free.
#include "raster/buffer.h"

#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/wgl.h"
#include "hw/drawable.h"
#include "vertex/matrix.h"

static GLint floorLog2(GLint n) {
  GLint shift = 0;
  while (n > 1) {
    n >>= 1;
    shift++;
  }
  return shift;
}

// After a lock the surface may have moved: base and stride are all that can change.
static void refreshAfterLock(BufferObject *buf) {
  DrawableSurface *s = buf->surface;
  buf->base = (GLubyte *)s->base;
  buf->strideBytes = s->pitch;
  buf->bytesPerPixelShift = floorLog2(buf->bytesPerPixel);
  buf->stridePixels = buf->bytesPerPixel ? (GLint)((GLuint)buf->strideBytes / (GLuint)buf->bytesPerPixel) : 0;
}

// After an update the whole geometry comes from the surface (bits excepted).
static void refreshAfterUpdate(BufferObject *buf) {
  DrawableSurface *s = buf->surface;
  buf->width = s->width;
  buf->height = s->height;
  buf->bytesPerPixel = s->bytesPerPixel;
  refreshAfterLock(buf);
}

void __glInitBuffer(BufferObject *buf, GlContext *gc) {
  buf->bytesPerPixel = 1;
  buf->attach = __glAttachBuffer;
  buf->detach = __glDetachBuffer;
  buf->resize = __glResizeBuffer;
}

// The buffer's view of its surface: the surface's geometry and memory as they are now.
static void takeSurfaceView(BufferObject *buf, DrawableSurface *surface) {
  if (!surface || !(surface->update || surface->base)) return;
  buf->width = surface->width;
  buf->height = surface->height;
  buf->bits = surface->bitsPerPixel;
  buf->base = (GLubyte *)surface->base;
  buf->bytesPerPixel = surface->bytesPerPixel;
  buf->strideBytes = surface->pitch;
  buf->bytesPerPixelShift = floorLog2(buf->bytesPerPixel);
  buf->stridePixels = buf->bytesPerPixel ? (GLint)((GLuint)buf->strideBytes / (GLuint)buf->bytesPerPixel) : 0;
}

GlContext *__glAttachBuffer(BufferObject *buf, DrawableSurface *surface, GlContext *gc) {
  takeSurfaceView(buf, surface);
  buf->surface = surface;
  buf->owner = gc;
  return gc;
}

const BufferObject *__glBufferOnSurface(GlContext *gc, const DrawableSurface *surface) {
  if (!gc) return nullptr;
  const GlBufferObjects &b = gc->buffers;
  const BufferObject *all[] = {&b.frontBuffer,   &b.backBuffer,  &b.depthBuffer,
                               &b.stencilBuffer, &b.accumBuffer, &b.maskBuffer};
  for (const BufferObject *buf : all)
    if (buf->surface == surface && buf->owner == gc) return buf;
  return nullptr;
}

void __glDetachBuffer(BufferObject *buf, GlContext *gc) { buf->owner = nullptr; }

GLubyte __glResizeBuffer(BufferObject *buf, GLint width, GLint height, GLuint bufferBit) {
  DrawableSurface *s = buf->surface;
  GlContext *gc = buf->owner;
  if (!s || !s->update || !gc) return 0;
  DrawableBufferSet *set = gc->bufferSet;
  GLubyte result = s->update(s, set, width, height, bufferBit);
  if (result == 0) return 0;
  if (set) {
    if (result == SURFACE_UPDATE_IN_MEMORY)
      set->deviceBufferMask &= ~bufferBit;
    else
      set->deviceBufferMask |= bufferBit;
  }
  refreshAfterUpdate(buf);
  return result;
}

// The buffers in locking order, each with its bit. Members rather than procedures: software
// triangles of immediate mode lock and unlock the drawable once per triangle.
struct LockSlot {
  GLuint bit;
  BufferObject GlBufferObjects::*member;
  BufferObject *buffer(GlContext *gc) const { return &(gc->buffers.*member); }
};

static const LockSlot kLockOrder[] = {
    {BUFFER_FRONT, &GlBufferObjects::frontBuffer},     {BUFFER_BACK, &GlBufferObjects::backBuffer},
    {BUFFER_DEPTH, &GlBufferObjects::depthBuffer},     {BUFFER_STENCIL, &GlBufferObjects::stencilBuffer},
    {BUFFER_ACCUM, &GlBufferObjects::accumBuffer},
};

// Another context current on the drawable resized its buffers after this context's primitive
// start followed the window (between that check and this lock): a surface's lock would give the
// new memory to views of the old size. What is under way is drawn nowhere. Outside glBegin/glEnd
// the context takes the buffers' present size and views at once, as a resize it followed itself
// would, and validates before it draws next; inside, its vertices were placed for the old size, so
// the rest of the primitive is drawn nowhere too and the next primitive's start follows.
static GLboolean viewsHold(GlContext *gc) {
  const DrawableBufferSet *set = gc->bufferSet;
  if (!set || set->width < 0 || set->height < 0 ||
      (set->width == gc->drawable.width && set->height == gc->drawable.height))
    return GL_TRUE;
  if (gc->beginMode == BEGIN_MODE_INSIDE) {
    if (gc->windowStamp) gc->windowStampSeen = __atomic_load_n(gc->windowStamp, __ATOMIC_RELAXED) - 1;
  } else if (gc->exports.notifyResize) {
    gc->exports.notifyResize(gc, set->width, set->height);
    gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  }
  gc->dirtyMask |= DIRTY_ALL;
  return GL_FALSE;
}

// Every lock of the drawable's buffers holds the drawable's own lock too (hw/drawable.h), until
// the matching unlock: another context's resize of the same drawable waits for the primitive.
GLboolean __glLockDrawableBuffers(GlContext *gc, GLuint mask) {
  __wglLockDrawableState(gc->bufferSet);
  if (!viewsHold(gc)) {
    __wglUnlockDrawableState(gc->bufferSet);
    return GL_FALSE;
  }
  GLuint rollback = 0;
  for (const LockSlot &slot : kLockOrder) {
    if (!(mask & slot.bit)) continue;
    BufferObject *buf = slot.buffer(gc);
    DrawableSurface *s = buf->surface;
    if (!s || !s->lock) continue;  // needs no locking: counts as locked, nothing to undo
    if (!s->lock(s, gc->bufferSet)) {
      __glUnlockDrawableBuffers(gc, rollback);
      return GL_FALSE;
    }
    refreshAfterLock(buf);
    rollback |= slot.bit;
  }
  return GL_TRUE;
}

void __glUnlockDrawableBuffers(GlContext *gc, GLuint mask) {
  for (const LockSlot &slot : kLockOrder) {
    if (!(mask & slot.bit)) continue;
    DrawableSurface *s = slot.buffer(gc)->surface;
    if (s && s->unlock) s->unlock(s, gc->bufferSet);
  }
  __wglUnlockDrawableState(gc->bufferSet);
}

// Validation chose the front's spans by the clip list it saw. A lock that took a newer one (the
// window moved partly off the screen, or under another window, in between) must not let spans
// that test no ownership write where the window no longer shows: the primitive under way is drawn
// nowhere, and the next one validates with the list the lock found.
GLboolean __glLockedFrontClipHolds(GlContext *gc) {
  const DrawableBufferSet *set = gc->bufferSet;
  if (!set || !set->windowClip || (gc->span.rasterMode & MODE_WINDOW_CLIP)) return GL_TRUE;
  const GLenum draw = gc->colorBufferState.drawBuffer;
  if (draw != GL_FRONT && draw != GL_FRONT_AND_BACK) return GL_TRUE;
  if (gc->beginMode != BEGIN_MODE_INSIDE) gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  gc->dirtyMask |= DIRTY_ALL;
  return GL_FALSE;
}

GLboolean __glShownFrontBounds(const DrawableBufferSet *set, RECT *bounds) {
  if (set->visibleRectCount <= 0) return GL_FALSE;
  RECT box = set->visibleRects[0];
  for (GLint i = 1; i < set->visibleRectCount; i++) {
    const RECT &r = set->visibleRects[i];
    if (r.left < box.left) box.left = r.left;
    if (r.top < box.top) box.top = r.top;
    if (r.right > box.right) box.right = r.right;
    if (r.bottom > box.bottom) box.bottom = r.bottom;
  }
  *bounds = box;
  return GL_TRUE;
}

GLboolean __glLockRenderBuffers(GlContext *gc) {
  if (!gc->access.lockBuffers(gc, gc->access.accessMask)) return GL_FALSE;
  if (__glLockedFrontClipHolds(gc)) return GL_TRUE;
  gc->access.unlockBuffers(gc, gc->access.accessMask);
  return GL_FALSE;
}

void __glUnlockRenderBuffers(GlContext *gc) { gc->access.unlockBuffers(gc, gc->access.accessMask); }

static GLboolean lockOne(GlContext *gc, BufferObject *buf) {
  DrawableSurface *s = buf ? buf->surface : nullptr;
  if (!s || !s->lock) return GL_TRUE;
  if (!s->lock(s, gc->bufferSet)) return GL_FALSE;
  refreshAfterLock(buf);
  return GL_TRUE;
}

static void unlockOne(GlContext *gc, BufferObject *buf) {
  DrawableSurface *s = buf ? buf->surface : nullptr;
  if (s && s->unlock) s->unlock(s, gc->bufferSet);
}

// The narrow pairs hold the drawable's lock as the generic pair does, also for buffers in memory
// that need no surface lock: another context on the drawable resizes them.
GLboolean __glLockDrawBuffer(GlContext *gc) {
  __wglLockDrawableState(gc->bufferSet);
  if (viewsHold(gc) && lockOne(gc, gc->access.lockedBuffer)) {
    if (__glLockedFrontClipHolds(gc)) return GL_TRUE;
    unlockOne(gc, gc->access.lockedBuffer);
  }
  __wglUnlockDrawableState(gc->bufferSet);
  return GL_FALSE;
}

void __glUnlockDrawBuffer(GlContext *gc) {
  unlockOne(gc, gc->access.lockedBuffer);
  __wglUnlockDrawableState(gc->bufferSet);
}

GLboolean __glLockDrawAndDepthBuffers(GlContext *gc) {
  __wglLockDrawableState(gc->bufferSet);
  if (viewsHold(gc) && lockOne(gc, gc->access.lockedBuffer)) {
    if (lockOne(gc, &gc->buffers.depthBuffer)) {
      if (__glLockedFrontClipHolds(gc)) return GL_TRUE;
      unlockOne(gc, &gc->buffers.depthBuffer);
    }
    unlockOne(gc, gc->access.lockedBuffer);
  }
  __wglUnlockDrawableState(gc->bufferSet);
  return GL_FALSE;
}

void __glUnlockDrawAndDepthBuffers(GlContext *gc) {
  unlockOne(gc, gc->access.lockedBuffer);
  unlockOne(gc, &gc->buffers.depthBuffer);
  __wglUnlockDrawableState(gc->bufferSet);
}

GLboolean __glTestOwnershipMask(GlContext *gc, GLint x, GLint y) {
  const BufferObject *m = &gc->buffers.maskBuffer;
  GLint bx = x - gc->limits.windowBiasX;
  GLint by = y - gc->limits.windowBiasY;
  if (!m->base || bx < 0 || by < 0 || bx >= m->width || by >= m->height) return GL_FALSE;
  const GLubyte *p = m->base + ((by * m->stridePixels) + (bx >> 3)) * m->bytesPerPixel;
  return (GLboolean)((*p >> (7 - (bx & 7))) & 1);
}

// Resizes one buffer; false when its surface refused. A buffer without a resize procedure (its
// kind was never initialised) is skipped like one the visual lacks.
static GLboolean resizeOne(GlContext *gc, BufferObject *buf, GLint width, GLint height, GLuint bit) {
  DrawableBufferSet *set = gc->bufferSet;
  if (!buf->resize) return GL_TRUE;
  GLubyte r = buf->resize(buf, width, height, bit);
  if (r == 0) return GL_FALSE;
  if (set) {
    set->deviceBufferMask |= bit;
    if (r == SURFACE_UPDATE_IN_MEMORY) set->deviceBufferMask &= ~bit;
  }
  return GL_TRUE;
}

// Drawables and viewports never exceed the largest span the span pipeline can hold.
static GLint clampDimension(GLint n) {
  if (n < 0) return 0;
  return n > SPAN_MAX_LENGTH ? SPAN_MAX_LENGTH : n;
}

static GLboolean resizeEveryBuffer(GlContext *gc, GLint width, GLint height) {
  const WglVisual &vis = gc->visual;
  GlBufferObjects &b = gc->buffers;
  return resizeOne(gc, &b.maskBuffer, width, height, BUFFER_MASK) &&
         resizeOne(gc, &b.frontBuffer, width, height, BUFFER_FRONT) &&
         (!vis.doubleBuffered || resizeOne(gc, &b.backBuffer, width, height, BUFFER_BACK)) &&
         (!vis.haveAccum || resizeOne(gc, &b.accumBuffer, width, height, BUFFER_ACCUM)) &&
         (!vis.haveDepth || resizeOne(gc, &b.depthBuffer, width, height, BUFFER_DEPTH)) &&
         (!vis.haveStencil || resizeOne(gc, &b.stencilBuffer, width, height, BUFFER_STENCIL));
}

// The box every drawing command is clipped to, and the window transform, follow the drawable's
// size. Rows counted from the top place the viewport from the drawable's height: a transform left
// from another height would put vertices outside the box that the clipping trusts them to keep.
static void followDrawableSize(GlContext *gc, GLint width, GLint height) {
  const GLboolean newHeight = height != gc->drawable.height;
  gc->drawable.width = width;
  gc->drawable.height = height;
  if (gc->procs.computeClipBox) gc->procs.computeClipBox(gc);
  if (newHeight && gc->drawable.yInverted && gc->procs.updateCombined) __glApplyViewport(gc);
}

static void setDrawableBox(GlContext *gc, GLint width, GLint height) {
  if (gc->drawable.width == width && gc->drawable.height == height) return;
  if (gc->drawable.yInverted && height != gc->drawable.height)
    gc->current.rasterPos.window[1] += (GLfloat)(height - gc->drawable.height);
  followDrawableSize(gc, width, height);
}

// The views of a buffer set that another context resized: its buffers' memory may have been
// replaced (the old kept while this context could still draw into it) and their size changed.
static void takeEveryView(GlContext *gc) {
  GlBufferObjects &b = gc->buffers;
  BufferObject *all[] = {&b.frontBuffer, &b.backBuffer, &b.depthBuffer, &b.stencilBuffer, &b.accumBuffer, &b.maskBuffer};
  for (BufferObject *buf : all)
    if (buf->owner == gc) takeSurfaceView(buf, buf->surface);
}

// A buffer set is shared by every context current on its drawable, in any thread: its surfaces
// are resized, and the views of them taken, under the driver's process-wide lock and the
// drawable's own, which another context's primitive on it holds while it draws. A context
// whose set already holds the size (another context resized it) takes the views anew: its own
// may name memory that was replaced, of another size.
GLboolean __glResizeDrawable(GlContext *gc, GLint width, GLint height) {
  DrawableBufferSet *set = gc->bufferSet;
  width = clampDimension(width);
  height = clampDimension(height);
  if (set) {
    __wglLockGlobal();
    __wglLockDrawableState(set);
  }
  GLboolean ok = GL_TRUE;
  if (set && (width != set->width || height != set->height || (width == 0 && height == 0))) {
    if (resizeEveryBuffer(gc, width, height)) {
      set->width = width;
      set->height = height;
    } else {
      // Some buffers may hold the new size and some the old: no box fits them all, so the context
      // draws nowhere, and the set claims no size, so that the next resize tries them all again.
      set->width = set->height = -1;
      width = height = 0;
      ok = GL_FALSE;
    }
  } else if (set) {
    takeEveryView(gc);
  }
  setDrawableBox(gc, width, height);
  if (set) {
    __wglUnlockDrawableState(set);
    __wglUnlockGlobal();
  }
  return ok;
}

GLboolean __glUpdateDrawableSize(GlContext *gc) {
  GLint width = 0, height = 0;
  if (gc->imports.getDrawableSize) gc->imports.getDrawableSize(gc, &width, &height);
  return __glResizeDrawable(gc, width, height);
}

// A buffer whose kind has not been initialised has no procedures: it stays unbound, as if the
// visual lacked it.
static void attachOne(GlContext *gc, BufferObject *buf, DrawableSurface *surface) {
  if (buf->attach) buf->attach(buf, surface, gc);
}

static void detachOne(GlContext *gc, BufferObject *buf) {
  if (buf->detach) buf->detach(buf, gc);
}

// Attach order: front, then the buffers the visual has, the ownership mask last.
void __glAttachDrawable(GlContext *gc, GLuint *word) {
  DrawableBufferSet *set =
      gc->imports.getDrawablePrivate ? (DrawableBufferSet *)gc->imports.getDrawablePrivate(gc) : nullptr;
  gc->bufferSet = set;
  if (!set) return;
  __wglLockDrawableState(set);
  GLboolean inverted = set->yInverted ? GL_TRUE : GL_FALSE;
  if (inverted != gc->drawable.yInverted) {
    gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
    gc->dirtyMask |= DIRTY_ALL;
  }
  gc->drawable.yInverted = inverted;
  gc->drawable.yDirection = inverted ? -1 : 1;
  // The box drawing is clipped to is this drawable's from now on, not the last one's: the resize
  // that follows changes nothing when the window kept the size its buffers hold.
  followDrawableSize(gc, set->width > 0 ? set->width : 0, set->height > 0 ? set->height : 0);
  if (word) *word = set->contextWord;

  const WglVisual &vis = gc->visual;
  GlBufferObjects &b = gc->buffers;
  attachOne(gc, &b.frontBuffer, &set->surfaces[SURFACE_FRONT]);
  if (vis.doubleBuffered) attachOne(gc, &b.backBuffer, &set->surfaces[SURFACE_BACK]);
  if (vis.haveAccum) attachOne(gc, &b.accumBuffer, &set->surfaces[SURFACE_ACCUM]);
  if (vis.haveDepth) attachOne(gc, &b.depthBuffer, &set->surfaces[SURFACE_DEPTH]);
  if (vis.haveStencil) attachOne(gc, &b.stencilBuffer, &set->surfaces[SURFACE_STENCIL]);
  attachOne(gc, &b.maskBuffer, &set->surfaces[SURFACE_MASK]);
  __wglUnlockDrawableState(set);
}

void __glDetachDrawable(GlContext *gc, GLuint word) {
  DrawableBufferSet *set = gc->bufferSet;
  __wglLockDrawableState(set);
  if (set) {
    // A set that holds a size keeps it: it is what its surfaces hold, and this context's own may
    // be an older one that another context on the drawable has resized since.
    if (set->width < 0 || set->height < 0) {
      set->width = gc->drawable.width;
      set->height = gc->drawable.height;
    }
    set->contextWord = word;
  }
  const WglVisual &vis = gc->visual;
  GlBufferObjects &b = gc->buffers;
  detachOne(gc, &b.frontBuffer);
  if (vis.doubleBuffered) detachOne(gc, &b.backBuffer);
  if (vis.haveAccum) detachOne(gc, &b.accumBuffer);
  if (vis.haveDepth) detachOne(gc, &b.depthBuffer);
  if (vis.haveStencil) detachOne(gc, &b.stencilBuffer);
  detachOne(gc, &b.maskBuffer);
  __wglUnlockDrawableState(set);
}

void __glFreeDrawableBuffers(GlContext *gc) {
  GlBufferObjects &b = gc->buffers;
  BufferObject *all[] = {&b.frontBuffer, &b.backBuffer,  &b.stencilBuffer,
                         &b.depthBuffer, &b.accumBuffer, &b.maskBuffer};
  for (BufferObject *buf : all)
    if (buf->free) buf->free(buf, gc);
}

extern "C" void APIENTRY glAddSwapHintRectWIN(GLint x, GLint y, GLsizei width, GLsizei height) {
  __GL_SETUP();
  if (gc->beginMode == BEGIN_MODE_INSIDE) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  DrawableBufferSet *set = gc->bufferSet;
  if (gc->visual.doubleBuffered && set && set->addSwapHint) set->addSwapHint(set, x, y, width, height);
}
