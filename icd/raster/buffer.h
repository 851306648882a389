// Buffer objects: every buffer the GL core draws into or reads from (front and back colour,
// depth, stencil, accumulation and the window's one-bit ownership mask) is a BufferObject inside
// the GlContext. The memory belongs to the window-system layer's DrawableSurface; the buffer
// object only copies the surface's geometry and carries the per-kind procedures.
#pragma once

#include "frame/gltypes.h"

struct DrawableSurface;
struct DrawableBufferSet;
struct Fragment;

// Buffer bits, used in every lock, draw, read and device-buffer mask.
enum : GLuint {
  BUFFER_FRONT = 0x1,
  BUFFER_BACK = 0x4,
  BUFFER_ACCUM = 0x10,
  BUFFER_DEPTH = 0x20,
  BUFFER_STENCIL = 0x40,
  BUFFER_MASK = 0x80,  // the window's ownership mask
};

// Packed-pixel layout codes of colour buffers; fast paths choose by them.
enum : GLint {
  LAYOUT_NONE = 0,
  LAYOUT_CI8 = 1,  // one-byte colour-index pixels
  LAYOUT_RGB332 = 2,
  LAYOUT_RGB555 = 4,
  LAYOUT_RGB565 = 5,
  LAYOUT_RGB888 = 7,
  LAYOUT_XRGB8888 = 10,
};

typedef GlContext *(*BufferAttachProc)(BufferObject *buf, DrawableSurface *surface, GlContext *gc);
typedef void (*BufferDetachProc)(BufferObject *buf, GlContext *gc);
typedef GLubyte (*BufferResizeProc)(BufferObject *buf, GLint width, GLint height, GLuint bufferBit);
typedef void (*BufferFreeProc)(BufferObject *buf, GlContext *gc);
typedef void (*BufferPickProc)(GlContext *gc, BufferObject *buf);
typedef void (*BufferStoreFragmentProc)(BufferObject *buf, Fragment *frag);
typedef void (*BufferReadPixelProc)(BufferObject *buf, GLint x, GLint y, GLfloat out[4]);
typedef GLboolean (*BufferReadSpanProc)(BufferObject *buf, GLint x, GLint y, GLfloat (*out)[4],
                                        GLint count);
typedef void (*BufferReturnSpanProc)(BufferObject *buf, GLint x, GLint y, const GLshort (*accum)[4],
                                     GLfloat value, GLint count);
typedef GLboolean (*BufferSpanStoreProc)(GlContext *gc);
typedef void (*BufferClearProc)(BufferObject *buf);
typedef void (*BufferDepthPickProc)(GlContext *gc, BufferObject *buf, GLint index);
typedef GLboolean (*BufferDepthTestPixelProc)(BufferObject *buf, GLint x, GLint y, GLuint z);
typedef GLuint (*BufferDepthFetchProc)(BufferObject *buf, GLint x, GLint y);
typedef void (*BufferDepthRebaseProc)(GlContext *gc, BufferObject *buf, GLuint epochBits);
typedef void (*BufferAccumProc)(BufferObject *buf, GLfloat value);
typedef void (*BufferStencilStoreProc)(BufferObject *buf, GLint x, GLint y, GLuint value);
typedef GLuint (*BufferStencilFetchProc)(BufferObject *buf, GLint x, GLint y);
typedef GLboolean (*BufferStencilTestProc)(BufferObject *buf, GLint x, GLint y);
typedef void (*BufferStencilOpProc)(BufferObject *buf, GLint x, GLint y);

struct BufferObject {
  // Header shared by every kind.
  GlContext *owner;  // set by attach
  GLint width;
  GLint height;
  GLint bits;  // significant bits per pixel; attach replaces it by the surface's bits per pixel
  GLubyte *base;  // pixel (0, 0); meaningful only while the surface is locked
  GLint bytesPerPixel;
  GLint bytesPerPixelShift;  // floor(log2(bytesPerPixel))
  GLint stridePixels;        // strideBytes / bytesPerPixel
  GLint strideBytes;
  BufferAttachProc attach;
  BufferDetachProc detach;
  BufferResizeProc resize;
  BufferFreeProc free;  // only the stencil kind has one
  DrawableSurface *surface;

  // Colour kinds (memory RGB and colour index).
  GLint redMax, greenMax, blueMax;
  GLboolean spanColorStages;  // false for every colour buffer: no colour stages in the span arrays
  GLubyte *alphaTestTable;    // front colour buffer only; built at validation
  GLubyte *indexPassTable;    // front colour buffer only: the colour-index pass test, one byte per index
  GLfloat redScale, greenScale, blueScale;
  GLint redMaxCopy, greenMaxCopy, blueMaxCopy;
  GLint redShift, greenShift, blueShift, alphaShift;
  GLfloat alphaScale;
  GLint alphaMax;
  GLfloat redInvScale, greenInvScale, blueInvScale, alphaInvScale;  // set by the context defaults
  GLuint writeMask;  // pixel bits a store may change
  GLuint keepMask;   // pixel bits kept from the destination
  BufferPickProc pick;
  BufferStoreFragmentProc storeFragment;
  BufferReadPixelProc readPixelForBlend;
  BufferReadPixelProc readPixel;
  BufferReadSpanProc readSpan;
  BufferReturnSpanProc returnSpan;
  BufferSpanStoreProc storeSpan;
  BufferSpanStoreProc storeMaskedSpan;
  GLint layout;
  BufferClearProc clear;

  // Depth kind.
  GLuint depthMaskWord;
  GLuint depthScale;  // incoming depth = window depth x depthScale
  GLuint epochBase;
  GLuint depthShift;
  GLuint depthValueMask;
  GLint epochStep;
  GLubyte needsFullClear, epochClearAllowed, depthInverted;
  GLenum effectiveDepthFunc;
  GLfloat offsetUnit;
  BufferDepthRebaseProc depthRebase;
  BufferDepthPickProc depthPick;
  BufferDepthTestPixelProc depthTestPixel;
  BufferClearProc depthClear;
  BufferDepthTestPixelProc depthStorePixel;
  BufferDepthFetchProc depthFetch;

  // Stencil kind: tables indexed by the stored value (null until the first build, and again after
  // a build whose allocation failed), and the per-pixel procedures built on them. The tables are
  // rebuilt by the `pick` slot at validation, freed by `free` and the buffer cleared by `clear`.
  GLubyte *stencilTestTable;
  GLubyte *stencilFailTable;
  GLubyte *stencilDepthFailTable;
  GLubyte *stencilDepthPassTable;
  BufferStencilStoreProc stencilStore;  // masked by the write mask
  BufferStencilFetchProc stencilFetch;
  BufferStencilTestProc stencilTest;
  BufferStencilOpProc stencilFailOp;
  BufferStencilOpProc stencilDepthFailOp;
  BufferStencilOpProc stencilDepthPassOp;

  // Accumulation kind.
  GLfloat accumScale[4];
  GLfloat accumInvScale[4];
  BufferClearProc accumClear;
  BufferAccumProc accumAccumulate;
  BufferAccumProc accumLoad;
  BufferAccumProc accumReturn;
  BufferAccumProc accumMult;
  BufferAccumProc accumAdd;

  GLubyte resized;  // set by the hardware layer's depth resize
};

// The context's copy of the drawable geometry.
struct GlDrawableGeometry {
  GLint width;
  GLint height;
  GLboolean yInverted;  // row 0 is the top row
  GLint yDirection;     // -1 when inverted, +1 otherwise
};

typedef GLboolean (*GlLockByMaskProc)(GlContext *gc, GLuint mask);
typedef void (*GlUnlockByMaskProc)(GlContext *gc, GLuint mask);
typedef GLboolean (*GlBeginAccessProc)(GlContext *gc);
typedef void (*GlEndAccessProc)(GlContext *gc);

// Frame-buffer access: the buffers picker chooses the hooks; every software drawing procedure
// brackets its access with accessCount and beginAccess/endAccess.
struct GlFrameAccess {
  GLint accessCount;
  GLuint accessMask;  // buffers that a drawing command must lock
  GLuint drawMask;  // 1, 4 or 5
  GLuint readMask;  // 1 or 4
  GlLockByMaskProc lockBuffers;
  GlUnlockByMaskProc unlockBuffers;
  GlBeginAccessProc beginAccess;  // first use (count 0 -> 1); null counts as success
  GlEndAccessProc endAccess;      // last use (count back to 0)
  GlEndAccessProc beginWrite;     // around direct pixel writes; may be null
  GlEndAccessProc endWrite;
  BufferObject *front;
  BufferObject *back;          // double-buffered visuals only
  BufferObject *lockedBuffer;  // the single colour buffer that needs locking, or null
  GLboolean twoBuffers;        // drawing into front and back
  // A draw call's batch of triangles (glDrawArrays, glDrawElements, a vertex-cache flush): the
  // first triangle filled in software takes the access, and the batch keeps it until it closes,
  // rather than every small triangle locking the drawable again.
  GLboolean batchOpen;
  GLboolean batchHoldsAccess;  // the batch raised accessCount once more and lowers it on closing
};

// The access bracket: the first use locks through beginAccess, which may refuse (the caller then
// draws nothing); the last use releases.
static inline GLboolean __glBeginDrawableAccess(GlContext *gc, GlFrameAccess *ac) {
  if (ac->accessCount == 0 && ac->beginAccess && !ac->beginAccess(gc)) return GL_FALSE;
  ac->accessCount++;
  return GL_TRUE;
}
static inline void __glEndDrawableAccess(GlContext *gc, GlFrameAccess *ac) {
  if (--ac->accessCount == 0 && ac->endAccess) ac->endAccess(gc);
}

// The six buffer objects of the context, in record order.
struct GlBufferObjects {
  BufferObject frontBuffer;
  BufferObject backBuffer;
  BufferObject stencilBuffer;
  BufferObject depthBuffer;
  BufferObject accumBuffer;
  BufferObject maskBuffer;  // one bit per pixel: the window owns the pixel
};

// Base procedures shared by every kind.
void __glInitBuffer(BufferObject *buf, GlContext *gc);
GlContext *__glAttachBuffer(BufferObject *buf, DrawableSurface *surface, GlContext *gc);
void __glDetachBuffer(BufferObject *buf, GlContext *gc);
GLubyte __glResizeBuffer(BufferObject *buf, GLint width, GLint height, GLuint bufferBit);
// The context's buffer viewing the surface (its memory and geometry as this context last took
// them), or null.
const BufferObject *__glBufferOnSurface(GlContext *gc, const DrawableSurface *surface);

// Locking by mask, in the fixed order front, back, depth, stencil, accumulation.
GLboolean __glLockDrawableBuffers(GlContext *gc, GLuint mask);
void __glUnlockDrawableBuffers(GlContext *gc, GLuint mask);
GLboolean __glLockRenderBuffers(GlContext *gc);
void __glUnlockRenderBuffers(GlContext *gc);
GLboolean __glLockDrawBuffer(GlContext *gc);
void __glUnlockDrawBuffer(GlContext *gc);
GLboolean __glLockDrawAndDepthBuffers(GlContext *gc);
void __glUnlockDrawAndDepthBuffers(GlContext *gc);
// After a primitive's lock: false when the lock took a clip list that the raster mode validation
// chose does not follow (the context then validates again before its next primitive).
GLboolean __glLockedFrontClipHolds(GlContext *gc);
// The bounds of the visible rectangles of a front its window clips (drawable-relative, right and
// bottom exclusive); false when none is visible.
GLboolean __glShownFrontBounds(const DrawableBufferSet *set, RECT *bounds);

GLboolean __glTestOwnershipMask(GlContext *gc, GLint x, GLint y);

// The drawable as a whole.
GLboolean __glResizeDrawable(GlContext *gc, GLint width, GLint height);
GLboolean __glUpdateDrawableSize(GlContext *gc);
void __glAttachDrawable(GlContext *gc, GLuint *word);
void __glDetachDrawable(GlContext *gc, GLuint word);
void __glFreeDrawableBuffers(GlContext *gc);

// Memory RGB colour buffer.
void __glInitRGBColorBuffer(BufferObject *buf, GlContext *gc);
