// A context with memory colour buffers for the rasterizer tests: a small window of a chosen pixel
// layout, surfaces in plain memory that record their lock and unlock calls, and the general span
// pipeline reduced to shading and the store.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "frame/context.h"
#include "frame/thread.h"
#include "frame/wgl.h"
#include "hw/drawable.h"
#include "raster/blend.h"
#include "raster/colorbuf.h"
#include "raster/span.h"
#include "raster/triangle.h"

namespace rastertest {

// Buffer pixel 0 sits at window coordinate 6144: makeVertex adds this bias and Raster's clip box
// starts at it. A GLfloat near 6144 still resolves steps of 1/2048, so fractional positions such
// as 6146.5 stay exact.
constexpr GLint kBias = 6144;

struct PixelLayout {
  const char *name;
  // Storage size of a pixel, not the number of colour bits: 555 uses 15 bits but says 16, and the
  // surfaces' bytesPerPixel is derived from it.
  GLint bits;
  GLuint red, green, blue, alpha;  // channel masks
};

inline const PixelLayout kRGB332 = {"332", 8, 0xE0, 0x1C, 0x03, 0};
inline const PixelLayout kRGB555 = {"555", 16, 0x7C00, 0x03E0, 0x001F, 0};
inline const PixelLayout kRGB565 = {"565", 16, 0xF800, 0x07E0, 0x001F, 0};
inline const PixelLayout kRGB888 = {"888", 24, 0xFF0000, 0x00FF00, 0x0000FF, 0};
inline const PixelLayout kXRGB8888 = {"x888", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0};
inline const PixelLayout kARGB8888 = {"8888", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000};

// Every surface call, in order, as "lock front", "unlock depth", "update back 16x8" ...
inline std::vector<std::string> &callLog() {
  // A static inside an inline function is one object for the whole program, so every test file
  // that includes this header shares the log. Raster's constructor empties it, Drawn's does not.
  static std::vector<std::string> log;
  return log;
}

// Per-surface behaviour the tests steer.
struct SurfaceControl {
  const char *name;
  // The refused attempt is still logged, but lockCount stays as it was.
  bool refuseLock;
  GLubyte updateResult;  // what update answers (after resizing when nonzero)
};

// The side pointer leads into the controls array of the owning Raster or Drawn, so that object
// must stay where it was constructed.
inline SurfaceControl *control(DrawableSurface *s) { return (SurfaceControl *)s->side; }

inline GLubyte memUpdate(DrawableSurface *s, DrawableBufferSet *, GLint w, GLint h, GLuint) {
  SurfaceControl *c = control(s);
  callLog().push_back(std::string("update ") + c->name + " " + std::to_string(w) + "x" +
                      std::to_string(h));
  if (c->updateResult == 0) return 0;
  // Rows are padded to whole 4-byte words: 3 pixels of 24 bits take 9 bytes and get a pitch of 12.
  GLint pitch = ((w * s->bytesPerPixel) + 3) & ~3;
  // One-bit surfaces pack 32 pixels to a word, so 33 pixels need two words, a pitch of 8.
  if (s->bitsPerPixel == 1) pitch = ((w + 31) / 32) * 4;
  // The old contents are dropped, not carried over, and pointers into the old block go stale. On
  // the first call the handle is null, which free accepts.
  free(s->handle);
  // The new block is zeroed, and a height of 0 still gets the size of one row.
  s->handle = calloc((size_t)(pitch * (h > 0 ? h : 1)), 1);
  s->base = (GLubyte *)s->handle;
  s->width = w;
  s->height = h;
  s->pitch = pitch;
  return c->updateResult;
}

inline GLubyte memLock(DrawableSurface *s, DrawableBufferSet *) {
  SurfaceControl *c = control(s);
  callLog().push_back(std::string("lock ") + c->name);
  if (c->refuseLock) return 0;
  s->lockCount++;
  return 1;
}

inline void memUnlock(DrawableSurface *s, DrawableBufferSet *) {
  callLog().push_back(std::string("unlock ") + control(s)->name);
  s->lockCount--;
}

inline void memFill(DrawableSurface *s, DrawableBufferSet *, GLuint value, GLint x, GLint y,
                    GLint w, GLint h) {
  callLog().push_back("fill " + std::string(control(s)->name));
  for (GLint j = y; j < y + h; j++)
    for (GLint i = x; i < x + w; i++) {
      GLubyte *p = s->base + j * s->pitch + i * s->bytesPerPixel;
      // Copies the first bytesPerPixel bytes of value, which on a little-endian machine are its
      // low ones, so a 24-bit pixel takes three and leaves its neighbour alone.
      memcpy(p, &value, (size_t)s->bytesPerPixel);
    }
}

struct Raster {
  GlContext *gc = nullptr;
  DrawableBufferSet set = {};
  SurfaceControl controls[DRAWABLE_SURFACES] = {
      {"front", false, 1}, {"back", false, 1},    {"accum", false, 1},
      {"depth", false, 1}, {"stencil", false, 1}, {"mask", false, 1},
  };
  GLint width = 0, height = 0;

  // Without lockable the lock and unlock pointers stay null, as the value-initialised set leaves
  // them.
  Raster(const PixelLayout &layout, GLint w, GLint h, bool lockable = false) {
    // Built by hand rather than through __glCreateContext: whatever the constructor does not fill
    // in stays zero or null.
    gc = (GlContext *)calloc(1, sizeof(GlContext));
    width = w;
    height = h;
    WglVisual &v = gc->visual;
    v.rgbaMode = 1;
    v.doubleBuffered = 1;
    v.colorBits = layout.bits;
    v.redMask = layout.red;
    v.greenMask = layout.green;
    v.blueMask = layout.blue;
    v.alphaMask = layout.alpha;
    GlLimits &l = gc->limits;
    l.windowBiasX = l.windowBiasY = kBias;
    l.windowBiasXf = l.windowBiasYf = (GLfloat)kBias;
    l.depthScale = 1.0f;
    l.alphaTableSize = 256;
    // Vertex colours are given in buffer units: the context's scale is the buffer's.
    l.redRatio = l.greenRatio = l.blueRatio = l.alphaRatio = 1.0f;

    // Same order as the names in controls: front, back, accum, depth, stencil, mask.
    GLint surfaceBits[DRAWABLE_SURFACES] = {layout.bits, layout.bits, 64, 16, 8, 1};
    for (int i = 0; i < DRAWABLE_SURFACES; i++) {
      DrawableSurface &s = set.surfaces[i];
      s.bitsPerPixel = surfaceBits[i];
      // Rounds up to whole bytes: 1 bit gives 1, 16 give 2, 24 give 3 and 64 give 8.
      s.bytesPerPixel = (surfaceBits[i] - 1) / 8 + 1;
      s.side = &controls[i];
      s.update = memUpdate;
      if (lockable) {
        s.lock = memLock;
        s.unlock = memUnlock;
      }
      memUpdate(&s, &set, w, h, 0);
    }
    // Drops the six "update" entries made by the loop above, so that a test sees only the calls
    // made from here on.
    callLog().clear();
    set.width = w;
    set.height = h;
    gc->bufferSet = &set;

    GlBufferObjects &b = gc->buffers;
    __glInitRGBColorBuffer(&b.frontBuffer, gc);
    __glInitRGBColorBuffer(&b.backBuffer, gc);
    __glInitBuffer(&b.depthBuffer, gc);
    __glInitBuffer(&b.stencilBuffer, gc);
    __glInitBuffer(&b.accumBuffer, gc);
    __glInitBuffer(&b.maskBuffer, gc);
    b.depthBuffer.depthScale = 0xFFFF0000u;
    for (BufferObject *buf : {&b.frontBuffer, &b.backBuffer}) {
      // The context starts zeroed, so these reciprocals have to come after the init calls; taken
      // earlier they would divide by zero.
      buf->redInvScale = 1.0f / buf->redScale;
      buf->greenInvScale = 1.0f / buf->greenScale;
      buf->blueInvScale = 1.0f / buf->blueScale;
      buf->alphaInvScale = 1.0f / buf->alphaScale;
    }
    // attach is a pointer in the buffer object itself, null in the zeroed context, so the init
    // calls must run first.
    b.frontBuffer.attach(&b.frontBuffer, &set.surfaces[SURFACE_FRONT], gc);
    b.backBuffer.attach(&b.backBuffer, &set.surfaces[SURFACE_BACK], gc);
    b.accumBuffer.attach(&b.accumBuffer, &set.surfaces[SURFACE_ACCUM], gc);
    b.depthBuffer.attach(&b.depthBuffer, &set.surfaces[SURFACE_DEPTH], gc);
    b.stencilBuffer.attach(&b.stencilBuffer, &set.surfaces[SURFACE_STENCIL], gc);
    b.maskBuffer.attach(&b.maskBuffer, &set.surfaces[SURFACE_MASK], gc);
    gc->drawable.width = w;
    gc->drawable.height = h;
    gc->drawable.yDirection = 1;

    gc->access.front = &b.frontBuffer;
    gc->access.back = &b.backBuffer;
    gc->access.lockBuffers = __glLockDrawableBuffers;
    gc->access.unlockBuffers = __glUnlockDrawableBuffers;
    // setMode copies the store procedures of this buffer into the span chain, so a test that
    // changes drawBuffer must call setMode again.
    gc->drawBuffer = &b.frontBuffer;

    GlColorBufferState &cb = gc->colorBufferState;
    cb.blendSrc = GL_ONE;
    cb.blendDst = GL_ZERO;
    cb.logicOp = GL_COPY;
    cb.drawBuffer = GL_FRONT;
    for (int i = 0; i < 4; i++) cb.colorWriteMask[i] = GL_TRUE;

    // The box is in biased window coordinates with width and height added for the far edges: 8
    // pixels across run from 6144 to 6152.
    gc->transform.clipBox[0] = kBias;
    gc->transform.clipBox[1] = kBias;
    gc->transform.clipBox[2] = kBias + w;
    gc->transform.clipBox[3] = kBias + h;
    gc->viewportInside = GL_TRUE;

    gc->picked.cullFaceIndex = 2;
    gc->picked.faceOfNegative = 1;
    gc->picked.faceOfPositive = 0;
    gc->picked.frontPolygonMode = POLYGON_MODE_FILL;
    gc->picked.backPolygonMode = POLYGON_MODE_FILL;
    // Vertices from makeVertex arrive with position and colour filled in, so completion has
    // nothing to add, but the slots must still be callable.
    for (auto &p : gc->procs.completeVertex) p = completeNothing;
    gc->procs.fillTriangle = __glFillTriangle;
    // Comes last because it calls the buffers' pick pointers and reads drawBuffer, both set up
    // above.
    setMode(MODE_RGBA | MODE_SMOOTH | MODE_SMOOTH_COLOR);
  }

  ~Raster() {
    // A depth buffer attached with its own format keeps its saved state beside the surface, as
    // a drawable's does until its buffers are freed.
    __wglFree(set.surfaces[SURFACE_DEPTH].depthEpoch);
    for (auto &s : set.surfaces) free(s.handle);
    free(gc);
  }

  static void completeNothing(GlContext *, GlVertex *, GLuint) {}

  // Sets the raster mode and rebuilds what validation would: the store picks, the blend slots
  // and a span array of clip (when asked), shading and the draw buffer's store.
  void setMode(GLuint mode, bool clipStage = false) {
    // Stored before the picks below, which are handed no mode of their own, only the context and
    // the buffer.
    gc->span.rasterMode = mode;
    if (mode & MODE_BLEND)
      gc->enables.enableFlags |= ENABLE_BLEND;
    else
      gc->enables.enableFlags &= ~ENABLE_BLEND;
    GlBufferObjects &b = gc->buffers;
    // The picks must precede the copying of storeSpan and storeMaskedSpan further down, or the
    // chain would keep the stores of the previous mode.
    b.frontBuffer.pick(gc, &b.frontBuffer);
    b.backBuffer.pick(gc, &b.backBuffer);
    __glPickBlendProcs(gc);
    GlSpanProcs &p = gc->procs.spanProcs;
    // Clears the old chain, so that going from three stages with clipping to two without leaves no
    // stale third entry.
    p = {};
    GLint n = 0;
    // The clip stage goes into the plain list only. masked[0] then stays null, while shading and
    // store keep the same index in both lists.
    if (clipStage) p.plain[n++] = __glClipSpan;
    p.plain[n] = p.masked[n] = (mode & MODE_SMOOTH) ? __glShadeRGBASpan : __glFlatRGBASpan;
    n++;
    p.plain[n] = gc->drawBuffer->storeSpan;
    p.masked[n] = gc->drawBuffer->storeMaskedSpan;
    n++;
    // Both are 2 without the clip stage and 3 with it.
    p.count = p.firstPerBuffer = n;
    p.run = __glProcessSpan;
  }

  BufferObject &front() { return gc->buffers.frontBuffer; }

  // The stored pixel at buffer coordinates (x, y) of the front surface.
  GLuint pixel(GLint x, GLint y, int surface = SURFACE_FRONT) const {
    const DrawableSurface &s = set.surfaces[surface];
    const GLubyte *p = s.base + y * s.pitch + x * s.bytesPerPixel;
    // Starts at zero because only bytesPerPixel bytes are copied in: a 24-bit pixel reads back
    // with a zero top byte.
    GLuint v = 0;
    memcpy(&v, p, (size_t)s.bytesPerPixel);
    return v;
  }

  void setPixel(GLint x, GLint y, GLuint v, int surface = SURFACE_FRONT) {
    DrawableSurface &s = set.surfaces[surface];
    memcpy(s.base + y * s.pitch + x * s.bytesPerPixel, &v, (size_t)s.bytesPerPixel);
  }
};

// A vertex at buffer position (x, y) (window bias added here) with a colour in buffer units.
inline GlVertex makeVertex(GLfloat x, GLfloat y, GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  GlVertex v = {};
  // Takes buffer coordinates, so x = 2.5 becomes 6146.5.
  v.window[0] = x + (GLfloat)kBias;
  v.window[1] = y + (GLfloat)kBias;
  v.frontColor[0] = r;
  v.frontColor[1] = g;
  v.frontColor[2] = b;
  v.frontColor[3] = a;
  v.color = v.frontColor;
  v.edgeFlag = 1;
  v.flags = VTX_SIZE_3;
  return v;
}

// A request for 0 bytes still allocates one, so a null result can only mean failure.
inline void *zeroAlloc(GlContext *, size_t bytes) { return calloc(1, bytes ? bytes : 1); }
inline void *zeroCalloc(GlContext *, size_t count, size_t size) { return calloc(count ? count : 1, size ? size : 1); }
// Unlike the two allocators above, this does not zero the bytes a block grows by.
inline void *reAlloc(GlContext *, void *block, size_t bytes) { return realloc(block, bytes); }
inline void release(GlContext *, void *block) { free(block); }

// The import callbacks below ignore their context and answer from this pointer, so the Drawn
// constructed last decides for every context.
inline DrawableBufferSet *drawnSet;
inline void *privateSet(GlContext *) { return drawnSet; }
inline void drawableSize(GlContext *, GLint *w, GLint *h) {
  *w = drawnSet->width;
  *h = drawnSet->height;
}

// A memory drawable of w x h pixels and a software context made current on it the way the
// window-system layer makes one.
struct Drawn {
  DrawableBufferSet set = {};
  SurfaceControl controls[DRAWABLE_SURFACES] = {{"front", false, 1}, {"back", false, 1},
                                                {"accum", false, 1}, {"depth", false, 1},
                                                {"stencil", false, 1}, {"mask", false, 1}};
  GlContext *gc = nullptr;
  // Whatever context was current before, put back by the destructor so that a Drawn can live
  // inside another context's scope.
  GlContext *previous = nullptr;

  Drawn(const PixelLayout &layout, GLint w, GLint h) {
    GLint bits[DRAWABLE_SURFACES] = {layout.bits, layout.bits, 64, 16, 8, 1};
    for (int i = 0; i < DRAWABLE_SURFACES; i++) {
      DrawableSurface &s = set.surfaces[i];
      s.bitsPerPixel = bits[i];
      s.bytesPerPixel = (bits[i] - 1) / 8 + 1;
      s.side = &controls[i];
      s.update = memUpdate;
      memUpdate(&s, &set, w, h, 0);
    }
    set.width = w;
    set.height = h;
    // Set before the context is created and made current, since the callbacks dereference it or
    // hand it out.
    drawnSet = &set;
    GlImports im = {};
    im.alloc = zeroAlloc;
    im.calloc = zeroCalloc;
    im.realloc = reAlloc;
    im.free = release;
    im.getDrawablePrivate = privateSet;
    im.getDrawableSize = drawableSize;
    WglVisual v = {};
    v.rgbaMode = 1;
    v.colorBits = layout.bits;
    v.redMask = layout.red;
    v.greenMask = layout.green;
    v.blueMask = layout.blue;
    v.alphaMask = layout.alpha;
    // The channel depths come from counting mask bits: 565 gives 5, 6 and 5, and an empty alpha
    // mask gives 0.
    v.redBits = __builtin_popcount(layout.red);
    v.greenBits = __builtin_popcount(layout.green);
    v.blueBits = __builtin_popcount(layout.blue);
    v.alphaBits = __builtin_popcount(layout.alpha);
    previous = __glGetCurrentContext();
    gc = __glCreateContext(&im, &v);
    // A failed creation leaves gc null for the test to check, and the destructor then skips the
    // teardown of the context.
    if (gc) gc->exports.makeCurrent(gc);
  }
  ~Drawn() {
    if (gc) {
      // The context is released and destroyed while its surfaces still exist; their memory goes
      // last.
      gc->exports.loseCurrent(gc);
      gc->exports.destroy(gc);
    }
    __glSetContextSlot(previous);
    for (auto &s : set.surfaces) free(s.handle);
  }
  GLuint pixel(GLint x, GLint y) const {
    const DrawableSurface &s = set.surfaces[SURFACE_FRONT];
    GLuint v = 0;
    memcpy(&v, s.base + y * s.pitch + x * s.bytesPerPixel, (size_t)s.bytesPerPixel);
    return v;
  }
};

}  // namespace rastertest
