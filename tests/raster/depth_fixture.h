// The rasterizer fixture with a depth buffer of a chosen format and an 8-bit stencil buffer on
// the window's surfaces, made current so that errors have a context to land on. Fragments are
// given the depth the window transform would give them, so that the 24-bit format's mirrored
// phases are exercised as drawing sees them.
#pragma once

#include "fixture.h"
#include "frame/wgl.h"
#include "raster/depth.h"
#include "raster/fragment_proc.h"
#include "raster/stencil.h"

namespace rastertest {

typedef void (*DepthInit)(BufferObject *, GlContext *);

struct DepthFormat {
  const char *name;
  DepthInit init;
};

inline const DepthFormat kDepthFormats[] = {
    {"16", __glInitDepth16}, {"24", __glInitDepth24}, {"32", __glInitDepth32}};

// Allocation imports that can be told to fail.
inline bool &refuseAllocations() {
  static bool refuse = false;
  return refuse;
}
inline void *testAlloc(GlContext *, size_t bytes) { return refuseAllocations() ? nullptr : calloc(1, bytes); }
inline void testFree(GlContext *, void *block) { free(block); }

struct DepthRaster : Raster {
  DepthRaster(DepthInit init, GLint w = 64, GLint h = 64) : Raster(kRGB565, w, h) {
    refuseAllocations() = false;
    gc->imports.alloc = testAlloc;
    gc->imports.free = testFree;
    gc->visual.haveDepth = 1;
    gc->visual.haveStencil = 1;
    gc->visual.stencilBits = 8;
    gc->depthState.func = GL_LESS;
    gc->depthState.writeEnable = GL_TRUE;
    gc->depthState.clear = 1.0;
    gc->transform.depthNear = 0.0;
    gc->transform.depthFar = 1.0;
    gc->access.drawMask = BUFFER_FRONT;
    GlStencilState &st = gc->stencilState;
    st.func = GL_ALWAYS;
    st.valueMask = st.writeMask = 0xFF;
    st.fail = st.depthFail = st.depthPass = GL_KEEP;

    BufferObject &d = depth();
    init(&d, gc);
    d.attach(&d, &set.surfaces[SURFACE_DEPTH], gc);
    d.resize(&d, w, h, BUFFER_DEPTH);
    BufferObject &s = stencil();
    __glInitStencilBuffer(&s, gc);
    s.attach(&s, &set.surfaces[SURFACE_STENCIL], gc);
    __glSetContextSlot(gc);
    __glApplyDepthRange(gc);
    validateDepth();
  }

  ~DepthRaster() {
    stencil().free(&stencil(), gc);
    __glSetContextSlot(nullptr);
  }

  BufferObject &depth() { return gc->buffers.depthBuffer; }
  BufferObject &stencil() { return gc->buffers.stencilBuffer; }

  // What validation does for the depth state: the epoch upkeep, the pick, the span compare.
  void validateDepth() { __glPickDepthProcs(gc); }

  // glClear as the commands around it see it: validation before, and after it the validation of
  // the next drawing command, which picks again when the clear turned the epoch direction.
  void clearDepth() {
    validateDepth();
    depth().depthClear(&depth());
    validateDepth();
  }

  // The window z of depth d (0 near, 1 far), as the window transform gives it to a vertex.
  GLfloat windowZ(GLdouble d) {
    const GlViewportXform &vx = gc->transform.viewportXform;
    return vx.zCenter + vx.zScale * (GLfloat)(2.0 * d - 1.0);
  }

  // The incoming depth of a fragment at window depth d as the fill procedures compute it.
  GLuint depthUnits(GLdouble d) {
    GLfloat w = windowZ(d);
    return (GLuint)(long long)(w * ((GLfloat)depth().depthScale / gc->limits.depthScale));
  }

  GLboolean testPixel(GLint x, GLint y, GLdouble d) {
    return depth().depthTestPixel(&depth(), x + kBias, y + kBias, depthUnits(d));
  }

  // The depth at a pixel as the application reads it back, in [0, 1].
  GLdouble readDepth(GLint x, GLint y) {
    return (GLdouble)depth().depthFetch(&depth(), x + kBias, y + kBias) / __glDepthUnit(&depth());
  }

  GLubyte &stencilAt(GLint x, GLint y) {
    DrawableSurface &s = set.surfaces[SURFACE_STENCIL];
    return s.base[y * s.pitch + x];
  }

  // Span arrays of the given stages followed by flat shading and the draw buffer's store.
  void spanStages(std::initializer_list<std::pair<GlSpanRunProc, GlSpanRunProc>> stages) {
    GlSpanProcs &p = gc->procs.spanProcs;
    p = {};
    GLint n = 0;
    for (const auto &st : stages) {
      p.plain[n] = st.first;
      p.masked[n] = st.second;
      n++;
    }
    p.plain[n] = p.masked[n] = __glFlatRGBASpan;
    n++;
    p.plain[n] = gc->drawBuffer->storeSpan;
    p.masked[n] = gc->drawBuffer->storeMaskedSpan;
    n++;
    p.count = p.firstPerBuffer = n;
    p.run = __glProcessSpan;
  }
};

}  // namespace rastertest
