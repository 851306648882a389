// A current software context with the state groups at their defaults, recording procedure slots
// and allocation imports that count blocks and can be told to fail.
#pragma once

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <set>

#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/thread.h"
#include "vertex/light_calc.h"
#include "vertex/shine_table.h"

// Counts calls to the stubs below, which initTestContext installs as the context's procedure
// slots.
struct ProcCalls {
  int pickColorMaterial, applyColor, computeClipBox, resizeBuffers, resizeAndViewport, convertStipple,
      finishVertices, updateInverse;
};

// Tracks blocks handed out and not yet freed, so leaks and repeated frees show up in TearDown.
struct AllocLog {
  std::set<void *> live;
  int failAfter = -1;  // allocations left before one fails; -1 never
  int doubleFrees = 0;
};

inline ProcCalls g_calls;
inline AllocLog g_alloc;

// With failAfter at 2, two allocations succeed and later ones fail, since the counter stays at 0.
// Blocks come back zeroed.
inline void *testAlloc(GlContext *, size_t bytes) {
  if (g_alloc.failAfter == 0) return nullptr;
  if (g_alloc.failAfter > 0) g_alloc.failAfter--;
  void *p = calloc(1, bytes);
  g_alloc.live.insert(p);
  return p;
}
inline void *testCalloc(GlContext *gc, size_t count, size_t size) { return testAlloc(gc, count * size); }
inline void testFree(GlContext *, void *p) {
  if (!p) return;
  // An address that is not live is counted and never reaches free, so the heap stays intact and
  // the test can go on to report it.
  if (!g_alloc.live.erase(p)) {
    g_alloc.doubleFrees++;
    return;
  }
  free(p);
}

inline void *testRealloc(GlContext *, void *p, size_t bytes) {
  if (g_alloc.failAfter == 0) return nullptr;
  if (g_alloc.failAfter > 0) g_alloc.failAfter--;
  void *q = realloc(p, bytes);
  // A failed realloc leaves the old block allocated, so p must stay in live.
  if (!q) return nullptr;
  // Erasing before inserting matters when the block did not move: with q equal to p, the other
  // order would drop it from live.
  if (p) g_alloc.live.erase(p);
  g_alloc.live.insert(q);
  return q;
}

inline void stubPickColorMaterial(GlContext *) { g_calls.pickColorMaterial++; }
inline void stubApplyColor(GlContext *) { g_calls.applyColor++; }
inline void stubComputeClipBox(GlContext *) { g_calls.computeClipBox++; }
inline GLboolean stubResizeBuffers(GlContext *) {
  g_calls.resizeBuffers++;
  return GL_TRUE;
}
inline GLboolean stubResizeAndViewport(GlContext *) {
  g_calls.resizeAndViewport++;
  return GL_TRUE;
}
// Runs the real conversion besides counting, because tests read span.stipple afterwards.
inline void stubConvertStipple(GlContext *gc) {
  g_calls.convertStipple++;
  __glConvertStipple(gc);
}
inline void stubFinishVertices(GlContext *) { g_calls.finishVertices++; }
// Only clears the flag. The inverse transpose stays the identity set at start, which is right
// while the modelview matrix is the identity.
inline void stubUpdateInverse(GlContext *, GlMatrixStackEntry *e) {
  g_calls.updateInverse++;
  e->inverseStale = 0;
}
// Requires a non-zero vector, since the length is a divisor.
inline void stubNormalize(GLfloat dst[3], const GLfloat src[3]) {
  GLfloat len = sqrtf(src[0] * src[0] + src[1] * src[1] + src[2] * src[2]);
  for (int i = 0; i < 3; i++) dst[i] = src[i] / len;
}
// Column-order 4 x 4 transform.
inline void testXform4(GLfloat out[4], const GLfloat *in, const GlMatrix *m) {
  for (int r = 0; r < 4; r++) {
    out[r] = m->m[r] * in[0] + m->m[4 + r] * in[1] + m->m[8 + r] * in[2] + m->m[12 + r] * in[3];
  }
}

// Also installs the transform routine, which the matrix carries as its own pointer.
inline void setIdentity(GlMatrix *m) {
  memset(m->m, 0, sizeof m->m);
  m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
  m->xform4 = testXform4;
}

inline GLfloat bitsFloat(GLuint u) {
  GLfloat f;
  memcpy(&f, &u, 4);
  return f;
}
inline GLuint floatBits(GLfloat f) {
  GLuint u;
  memcpy(&u, &f, 4);
  return u;
}

// Everything a context needs beyond its record, kept beside it.
struct TestContext {
  GlContext *gc;
  // The record points into these arrays, so this struct must stay in place and outlive gc.
  LightSource lights[8];
  LightDerived derived[8];
  GLfloat planes[6][4];
  AttribStackEntry *slots[16];
  ClientAttribStackEntry *clientSlots[16];
  GlMatrixStackEntry modelview;
  TextureEnvironment envs[TEXTURE_UNITS][1];
};

inline void initTestContext(TestContext *t, bool doubleBuffered) {
  memset(t->lights, 0, sizeof t->lights);
  memset(t->derived, 0, sizeof t->derived);
  memset(t->planes, 0, sizeof t->planes);
  memset(t->slots, 0, sizeof t->slots);
  memset(t->clientSlots, 0, sizeof t->clientSlots);
  memset(&t->modelview, 0, sizeof t->modelview);
  memset(t->envs, 0, sizeof t->envs);
  // Taken with plain calloc, so the record itself does not count in g_alloc.live.
  GlContext *gc = t->gc = (GlContext *)calloc(1, sizeof(GlContext));
  gc->imports.alloc = testAlloc;
  gc->imports.calloc = testCalloc;
  gc->imports.free = testFree;
  gc->imports.realloc = testRealloc;

  GlLimits &l = gc->limits;
  l.maxLights = 8;
  l.maxClipPlanes = 6;
  l.textureUnits = 2;
  l.textureCoordSets = 2;
  l.textureEnvsPerUnit = 1;
  l.redScale = l.greenScale = l.blueScale = l.alphaScale = 255.0f;
  l.invRedScale = l.invGreenScale = l.invBlueScale = l.invAlphaScale = 1.0f / 255.0f;
  l.redRatio = l.greenRatio = l.blueRatio = l.alphaRatio = 31.0f / 255.0f;  // a 5-bit buffer
  l.pointSizeMin = 0.5f;
  l.pointSizeMax = 10.0f;
  l.pointSizeGranularity = 0.125f;
  l.lineWidthMin = 0.5f;
  l.lineWidthMax = 10.0f;
  l.lineWidthGranularity = 0.125f;
  l.maxAttribStackDepth = 16;
  l.maxClientAttribStackDepth = 16;
  // Given as bit patterns because the expected integer conversions depend on the exact rounding of
  // these factors.
  gc->constants.uintScale = bitsFloat(0x4F7FFFF7);
  gc->constants.uintInvScale = bitsFloat(0x2F800005);

  gc->visual.rgbaMode = 1;
  gc->visual.doubleBuffered = doubleBuffered;
  gc->visual.stencilBits = 8;
  gc->visual.indexBits = 4;
  gc->visual.auxBuffers = 0;

  gc->procs.pickColorMaterialProcs = stubPickColorMaterial;
  gc->procs.applyColor = stubApplyColor;
  gc->procs.computeClipBox = stubComputeClipBox;
  gc->procs.resizeBuffers = stubResizeBuffers;
  gc->procs.resizeAndViewport = stubResizeAndViewport;
  gc->procs.convertStipple = stubConvertStipple;
  gc->procs.finishVertices = stubFinishVertices;
  gc->procs.updateInverse = stubUpdateInverse;
  gc->procs.normalize = stubNormalize;

  gc->lightingState.lightSources = t->lights;
  gc->lights.lightDerived = t->derived;
  gc->transform.eyeClipPlanes = t->planes;
  for (int u = 0; u < TEXTURE_UNITS; u++) gc->texture.units[u].env = t->envs[u];
  setIdentity(&t->modelview.matrix);
  setIdentity(&t->modelview.inverseTranspose);
  gc->transform.modelviewStack.base = gc->transform.modelviewStack.top = &t->modelview;
  gc->attribStacks.attribStack = gc->attribStacks.attribStackTop = t->slots;
  gc->attribStacks.clientAttribStack = gc->attribStacks.clientAttribStackTop = t->clientSlots;
  // Points back into the record itself, so a bytewise copy would still refer to the original's
  // colour.
  gc->current.rasterPos.color = gc->current.rasterPos.frontColor;
  gc->pixel.unpackModes.alignment = 4;
  gc->pixel.packModes.alignment = 4;

  // Comes after the light arrays are attached: they were zeroed above, yet light 0 must read back
  // a diffuse of 1, 1, 1, 1.
  __glSetStateDefaults(gc);
  // Resets the begin mode, dirty masks and error last, so that a test sees just the marks its own
  // commands leave.
  gc->beginMode = BEGIN_MODE_OUTSIDE;
  gc->dirtyMask = 0;
  gc->derivedDirtyMask = 0;
  gc->error = GL_NO_ERROR;
}

// The record goes last, because the four release calls before it still work through it.
inline void freeTestContext(TestContext *t) {
  // glMaterial took power tables through the context's allocator.
  __glReleaseLightingTables(t->gc);
  __glFreeSpecLUTCache(t->gc);
  __glFreeAttribStack(t->gc);
  __glFreeClientAttribStack(t->gc);
  free(t->gc);
}

class StateTest : public ::testing::Test {
 protected:
  TestContext ctx;
  GlContext *gc;

  // The log is cleared before the context is built, so blocks taken while setting defaults are
  // tracked too; clearing it later would turn their release into double frees.
  void SetUp() override {
    g_calls = ProcCalls{};
    g_alloc.live.clear();
    g_alloc.failAfter = -1;
    g_alloc.doubleFrees = 0;
    initTestContext(&ctx, true);
    gc = ctx.gc;
    // The gl commands take no context argument and find it through this slot.
    __glSetContextSlot(gc);
  }
  // Leaks are checked after freeTestContext, as tables still held by the context would otherwise
  // count as leaked.
  void TearDown() override {
    __glSetContextSlot(nullptr);
    freeTestContext(&ctx);
    EXPECT_TRUE(g_alloc.live.empty()) << "blocks leaked";
    EXPECT_EQ(g_alloc.doubleFrees, 0);
  }

  // Reads and clears the pending error.
  GLenum takeError() {
    GLenum e = gc->error;
    gc->error = GL_NO_ERROR;
    return e;
  }
};
