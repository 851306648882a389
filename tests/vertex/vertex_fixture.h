// A small context for the vertex pipeline's tests: limits and conversion constants as a context
// gets them, the transform and vertex procedures installed, and recording render procedures.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/thread.h"
#include "vertex/clip_interp.h"
#include "vertex/matrix.h"
#include "vertex/pipeline.h"
#include "vertex/prim.h"

// One call that reached a render or clip procedure: its kind, the vertices' ids (taken from obj x,
// which the tests set to id / 100), their edge flags and the provoking vertex's id at the call.
struct RenderCall {
  std::string kind;
  std::vector<int> ids;
  std::vector<int> edges;
  // Stays -1 when no provoking vertex is set at the call, and for polygons, which do not look it
  // up.
  int provoking;
  // The codes handed to the triangle clip procedure; every other kind records 0.
  GLuint orCodes;
};

// A value such as 0.07f is not exact in binary, so the product is rounded to the nearest integer,
// not truncated: 0.07f gives 7.
inline int VertexId(const GlVertex *v) { return (int)std::lround(v->obj[0] * 100.0f); }

struct VertexFixture : ::testing::Test {
  GlContext *gc = nullptr;
  // Static because the recording procedures are plain function pointers with no fixture argument.
  // It points at the running test's own list between SetUp and TearDown and is null otherwise.
  static std::vector<RenderCall> *log;
  // SetUp zeroes this and then validates once itself, so a test body starts with at least 1 and
  // should compare differences.
  static int validations;

  std::vector<RenderCall> calls;

  static void *TestCalloc(GlContext *, size_t n, size_t size) { return std::calloc(n, size); }
  static void TestFree(GlContext *, void *p) { std::free(p); }
  static void Nop(GlContext *) {}
  static GLboolean ApplyViewport(GlContext *gc) {
    __glApplyViewport(gc);
    return GL_TRUE;
  }
  static GLboolean NoResize(GlContext *) { return GL_TRUE; }

  // Validation stand-in: picks the stack procedures by matrix mode and the vertex procedures, and
  // clears the dirty state, as validation does for these groups.
  static void Validate(GlContext *gc) {
    validations++;
    GlProcs *p = &gc->procs;
    // Matrix modes other than projection and texture take the modelview procedures, so the three
    // pointers are set on each validation.
    switch (gc->transform.matrixMode) {
      case GL_PROJECTION:
        p->pushMatrix = __glPushProjection, p->popMatrix = __glPopProjection;
        p->loadIdentity = __glLoadIdentityProjection;
        break;
      case GL_TEXTURE:
        p->pushMatrix = __glPushTextureMatrix, p->popMatrix = __glPopTextureMatrix;
        p->loadIdentity = __glLoadIdentityTextureMatrix;
        break;
      default:
        p->pushMatrix = __glPushModelView, p->popMatrix = __glPopModelView;
        p->loadIdentity = __glLoadIdentityModelView;
        break;
    }
    __glPickVertexProcs(gc);
    // Clears every bit, also those of groups for which nothing is picked here.
    gc->dirtyMask = 0;
  }

  // Copies ids and edge flags at the time of the call, because the vertices live in storage that
  // later primitives can reuse.
  static RenderCall Record(const char *kind, std::initializer_list<GlVertex *> vs, GLuint orCodes) {
    RenderCall c;
    c.kind = kind;
    for (GlVertex *v : vs) {
      c.ids.push_back(VertexId(v));
      c.edges.push_back(v->edgeFlag);
    }
    GlVertex *pv = __glGetCurrentContext()->vertices.provokingVertex;
    c.provoking = pv ? VertexId(pv) : -1;
    c.orCodes = orCodes;
    return c;
  }
  static void RenderTriangle(GlContext *, GlVertex *a, GlVertex *b, GlVertex *c) {
    log->push_back(Record("tri", {a, b, c}, 0));
  }
  static void ClipTriangle(GlContext *, GlVertex *a, GlVertex *b, GlVertex *c, GLuint orCodes) {
    log->push_back(Record("cliptri", {a, b, c}, orCodes));
  }
  static void RenderLine(GlContext *, GlVertex *a, GlVertex *b) {
    log->push_back(Record("line", {a, b}, 0));
  }
  static void ClipLine(GlContext *, GlVertex *a, GlVertex *b) {
    log->push_back(Record("clipline", {a, b}, 0));
  }
  static void RenderPoint(GlContext *, GlVertex *v) { log->push_back(Record("point", {v}, 0)); }
  // The vertices lie contiguously from first; a count of 0 records a polygon with empty lists.
  static void ClipPolygon(GlContext *, GlVertex *first, GLint count) {
    RenderCall c;
    c.kind = "polygon";
    for (GLint i = 0; i < count; i++) {
      c.ids.push_back(VertexId(&first[i]));
      c.edges.push_back(first[i].edgeFlag);
    }
    c.provoking = -1;
    c.orCodes = 0;
    log->push_back(c);
  }

  void SetUp() override {
    log = &calls;
    validations = 0;
    // Zeroed memory: whatever is not set below starts as 0 or null.
    gc = (GlContext *)std::calloc(1, sizeof(GlContext));
    // Installed before the allocating calls further down; the pair must match, as memory from one
    // is released by the other.
    gc->imports.calloc = TestCalloc;
    gc->imports.free = TestFree;

    GlLimits *l = &gc->limits;
    l->maxClipPlanes = 6;
    l->textureUnits = 2;
    l->textureCoordSets = 2;
    l->maxViewportWidth = l->maxViewportHeight = 2048;
    // The integer and float forms of the bias must stay equal.
    l->windowBiasX = l->windowBiasY = 6144;
    l->windowBiasXf = l->windowBiasYf = 6144.0f;
    l->subpixelEpsilon = 1.0f / 2048.0f;
    l->depthScale = 1.0f;
    l->maxModelviewStackDepth = 32;
    l->maxProjectionStackDepth = 2;
    l->maxTextureStackDepth = 10;
    gc->constants.ubyteInvScale = 1.0f / 255.0f;
    gc->constants.ushortInvScale = 1.0f / 65535.0f;
    // Copied as a bit pattern; an assignment would convert the integer's value instead.
    GLuint uintInvBits = 0x2F800005u;
    std::memcpy(&gc->constants.uintInvScale, &uintInvBits, 4);
    // Needs ubyteInvScale set first; entry 51 becomes about 0.2 and entry 255 about 1.
    for (int i = 0; i < 256; i++) gc->ubyteToFloat[i] = (GLfloat)i * gc->constants.ubyteInvScale;
    gc->drawable.width = 64;
    gc->drawable.height = 64;
    gc->renderMode = GL_RENDER;
    gc->span.rasterMode = MODE_RGBA;

    // The context gets its own copy, so a test that replaces an entry leaves the shared table
    // alone.
    std::memcpy(&gc->dispatch, &__glImmediateTable, sizeof(DispatchTable));
    gc->executingTable = &gc->dispatch;

    GlProcs *p = &gc->procs;
    __glInitTransformProcs(gc);
    __glInitPrimitiveProcs(gc);
    p->validate = Validate;
    p->pickVertexProcs = __glPickVertexProcs;
    p->pickTexGenProcs = Nop;
    p->applyColor = Nop;
    p->resizeAndViewport = ApplyViewport;
    p->resizeBuffers = NoResize;
    p->renderTriangle = RenderTriangle;
    p->clipTriangle = ClipTriangle;
    p->renderLine = RenderLine;
    p->clipLine = ClipLine;
    p->renderPoint = RenderPoint;
    p->clipPolygon = ClipPolygon;
    p->polyClipInterp = __glClipInterpFlat;

    // Must precede glViewport, which takes no context argument and works on the current one.
    __glSetContextSlot(gc);
    __glAllocClipPlanes(gc);
    __glInitTransformState(gc);
    // GL's initial edge flag is true, while the zeroed context holds false.
    gc->current.currentEdgeFlag = 1;
    gc->vertices.vertexNext = gc->vertices.vertexBuffer;
    glViewport(0, 0, 64, 64);
    Validate(gc);
    // Set last, so that each test starts outside glBegin/glEnd and without an error, whatever the
    // calls above left behind.
    gc->beginMode = BEGIN_MODE_OUTSIDE;
    gc->error = GL_NO_ERROR;
  }

  // The transform state goes first, while the context and its free procedure still exist; the slot
  // is cleared before the context is freed, so that it never points at released memory.
  void TearDown() override {
    __glFreeTransformState(gc);
    __glSetContextSlot(nullptr);
    std::free(gc);
    log = nullptr;
  }

  // Reads and clears, so the next check sees only errors raised since this one.
  GLenum TakeError() {
    GLenum e = gc->error;
    gc->error = GL_NO_ERROR;
    return e;
  }
};

// Inline, so that several test sources can include this header without duplicate definitions.
inline std::vector<RenderCall> *VertexFixture::log = nullptr;
inline int VertexFixture::validations = 0;
