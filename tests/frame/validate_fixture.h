// A context set up just far enough for validation and the pickers: an RGBA, double-buffered visual
// with 16-bit colour, depth and stencil, the GL defaults that the derived words depend on, and an
// allocation import that can be told to fail.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include "frame/context.h"
#include "frame/enables.h"
#include "frame/thread.h"
#include "frame/validate.h"
#include "vertex/light_calc.h"
#include "vertex/matrix.h"
#include "vertex/shine_table.h"

namespace validatetest {

// A function-local static in an inline function gives one flag to all files that include this
// header. SetUp clears it, so a test that sets it cannot make the next one fail.
inline bool &allocFails() {
  static bool fails = false;
  return fails;
}

// Blocks come back zeroed, and the context argument is ignored.
inline void *testAlloc(GlContext *, size_t bytes) { return allocFails() ? nullptr : calloc(1, bytes); }
inline void testFree(GlContext *, void *block) { free(block); }
inline void *testCalloc(GlContext *, size_t count, size_t size) {
  return allocFails() ? nullptr : calloc(count, size);
}
// On a forced failure the old block is neither freed nor moved, so the caller still owns it, as
// with a failing realloc.
inline void *testRealloc(GlContext *, void *block, size_t bytes) {
  return allocFails() ? nullptr : realloc(block, bytes);
}

// Owns the context and its light arrays. SetUp takes them straight from calloc, not through the
// imports, and TearDown frees them.
struct ValidateTest : ::testing::Test {
  GlContext *gc = nullptr;

  void SetUp() override {
    allocFails() = false;
    gc = static_cast<GlContext *>(calloc(1, sizeof(GlContext)));
    // glBegin takes no context argument, so the context has to be in the slot before a test calls
    // it.
    __glSetContextSlot(gc);
    gc->imports.alloc = testAlloc;
    gc->imports.free = testFree;
    gc->imports.calloc = testCalloc;
    gc->imports.realloc = testRealloc;
    gc->procs.normalize = __glNormalize;

    WglVisual &v = gc->visual;
    v.rgbaMode = 1;
    v.doubleBuffered = 1;
    v.haveDepth = 1;
    v.depthBits = 16;
    v.haveStencil = 1;
    v.stencilBits = 8;
    v.colorBits = v.indexBits = 16;

    gc->limits.maxLights = 8;
    gc->limits.textureUnits = 2;
    gc->limits.alphaTableSize = 256;
    gc->limits.alphaTableScale = 1.0f;  // (256 - 1) / the alpha scale 255
    // Two bytes per pixel agree with the 16 colour bits above. An alpha of 0.5 scales to 127.5
    // with this alpha scale.
    for (BufferObject *b : {&gc->buffers.frontBuffer, &gc->buffers.backBuffer}) {
      b->bytesPerPixel = 2;
      b->alphaScale = 255.0f;
    }
    gc->access.front = &gc->buffers.frontBuffer;
    gc->access.back = &gc->buffers.backBuffer;
    gc->drawBuffer = &gc->buffers.backBuffer;

    // The context is zeroed, so from here on the nonzero defaults are what has to be written.
    gc->lightingState.shadeModel = GL_SMOOTH;
    // Eight zeroed entries match maxLights. Their eyePosition w is 0, so no light is local until a
    // test sets it.
    gc->lightingState.lightSources = static_cast<LightSource *>(calloc(8, sizeof(LightSource)));
    gc->lights.lightDerived = static_cast<LightDerived *>(calloc(8, sizeof(LightDerived)));
    gc->enables.enableFlags = ENABLE_DITHER;
    GlColorBufferState &cb = gc->colorBufferState;
    cb.alphaFunc = GL_ALWAYS;
    cb.colorWriteMask[0] = cb.colorWriteMask[1] = cb.colorWriteMask[2] = cb.colorWriteMask[3] = 1;
    cb.drawBuffer = cb.drawBufferRequested = GL_BACK;
    cb.indexWriteMask = 0xFFFF;
    gc->depthState.func = GL_LESS;
    gc->depthState.writeEnable = GL_TRUE;
    gc->polygonState.frontMode = gc->polygonState.backMode = GL_FILL;
    gc->polygonState.cull = GL_BACK;
    gc->polygonState.frontFace = GL_CCW;
    gc->renderMode = GL_RENDER;
    GlHintState &h = gc->hintState;
    h.perspectiveCorrection = h.pointSmooth = h.lineSmooth = h.polygonSmooth = h.fog = GL_DONT_CARE;
    gc->fogState.mode = GL_EXP;
    GlPointState &p = gc->pointState;
    p.requestedSize = p.snappedSize = 1.0f;
    p.integerSize = 1;
    p.sizeMin = 0.0f;
    p.sizeMax = 10.0f;
    p.distanceAttenuation[0] = 1.0f;
    gc->lineState.integerWidth = 1;
    gc->pixel.readBuffer = gc->pixel.readBufferRequested = GL_BACK;
    GlPixelTransferState &t = gc->pixel.transfer;
    t.redScale = t.greenScale = t.blueScale = t.alphaScale = t.depthScale = 1.0f;
    gc->viewportInside = GL_TRUE;
    gc->transform.matrixMode = GL_MODELVIEW;

    gc->procs.validate = __glValidateSoftware;
    gc->procs.validateState = __glValidateState;
    // The first validation through the gate is a full one. A test that wants a narrower one has to
    // set both dirty masks itself.
    gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
    gc->dirtyMask = DIRTY_ALL;
    gc->derivedDirtyMask = DERIVED_ALL;
  }

  // The context goes last, because the release calls and the pointers below are reached through
  // it. A table that was never built is null, which free accepts.
  void TearDown() override {
    __glSetContextSlot(nullptr);
    free(gc->buffers.frontBuffer.alphaTestTable);
    // Lighting validation took power tables through the context's allocator.
    __glReleaseLightingTables(gc);
    __glFreeSpecLUTCache(gc);
    free(gc->lightingState.lightSources);
    free(gc->lights.lightDerived);
    free(gc);
  }

  // A fresh context for the next case of a table.
  void reset() {
    // The context gets a new allocation, so pointers into the old one are dangling after this
    // call.
    TearDown();
    SetUp();
  }

  // Changes the flag word alone and marks nothing dirty. Unit, light and clip plane enables are
  // separate words.
  void enable(GLuint bits) { gc->enables.enableFlags |= bits; }
  void disable(GLuint bits) { gc->enables.enableFlags &= ~bits; }
};

}  // namespace validatetest
