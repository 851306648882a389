// Array validation, the batch routines that fetch, cull-test, transform and clip-test chunks of
// elements into the vertex buffer, the vertex buffer's growth, and the element loops that draw
// through the dispatch table when the fast path cannot serve the state.
#include <cstdint>

#include "frame/context.h"
#include "frame/glapi.h"
#include "vertex/fetch.h"
#include "vertex/matrix.h"
#include "vertex/vertex_util.h"

// Turns client vertex arrays into transformed, clip-coded vertices held in one buffer of the
// context. Validation boils the enable and polygon state down to a need mask and a need code,
// picks a fetch procedure per attribute, and chooses a batch routine from the two. The routine is
// then reached through the procedures stored in gc->arrays and fills slots counted from
// vertexBase. A batch makes two passes: fetch with an optional cull test, then transform and clip
// test. These choices depend on the state they were made from, so validation has to follow a state
// change before arrays are fetched again. The element loops instead replay each element through
// per-attribute procedures.
GlArrayBatchProc __glOgGenArrayPipe(GlContext *gc, GLint vertexSize, GLuint need);

// Prefers the alloc import and falls back on calloc; callers must test the result for null and
// must not count on zeroed memory.
void *__glArrayAlloc(GlContext *gc, size_t bytes) {
  if (gc->imports.alloc) return gc->imports.alloc(gc, bytes);
  return gc->imports.calloc(gc, 1, bytes);
}

static inline GlMatrixStackEntry *ModelView(GlContext *gc) { return gc->transform.modelviewStack.top; }

// Batches call this before they fetch, so the inverse matrix is recomputed at most once per change
// of the modelview top rather than at every matrix call.
static inline void UpdateInverseIfStale(GlContext *gc) {
  GlMatrixStackEntry *top = ModelView(gc);
  if (top->inverseStale && gc->procs.updateInverse) gc->procs.updateInverse(gc, top);
}

// --- Validation ---------------------------------------------------------------------------------

GLboolean __glSphereMapEnabled(GlContext *gc) {
  // Only unit 0 is looked at, and only its s and t coordinates. A coordinate counts when its
  // generation is enabled and its mode is the sphere map; either one is enough.
  GLuint e = gc->enables.unitEnables[0];
  const TexGenCoordState *g = gc->texture.units[0].texGen;
  return ((e & UNIT_TEXGEN_S) && g[0].mode == GL_SPHERE_MAP) ||
         ((e & UNIT_TEXGEN_T) && g[1].mode == GL_SPHERE_MAP);
}

// Derives the cull codes, the need mask and the need code from the current state, then lets
// __glPickArrayProcs choose the procedures that depend on them.
void __glValidateArrays(GlContext *gc) {
  GlArrayBlock *a = &gc->arrays;
  GLuint en = gc->enables.enableFlags;
  // Only the flags recomputed here are cleared; the lock flags in the same word must survive
  // validation.
  a->arrayFlags &= ~(ARRAYS_SLOW_MATERIAL | ARRAYS_CULL_VERTEX | ARRAYS_CULL_LOCAL);
  // Lighting adds normals but no colours to the need mask below, so colour material, which wants a
  // colour per vertex, is flagged separately.
  if ((en & ENABLE_LIGHTING) && (en & ENABLE_COLOR_MATERIAL)) a->arrayFlags |= ARRAYS_SLOW_MATERIAL;
  if (en & ENABLE_CULL_VERTEX) {
    const GlTransformState *t = &gc->transform;
    const GLfloat *pos = t->cullObjectPositionSet ? t->cullObjectPosition : t->cullEyePosition;
    // Masking the sign bit makes -0 count as 0: w of either zero means a position at infinity,
    // anything else a local one.
    if (__glFloatBits(pos[3]) & ~FLOAT_SIGN_BIT) a->arrayFlags |= ARRAYS_CULL_LOCAL;
    // The codes are ORed straight into a vertex's flags, so the side that is kept gets 0 and
    // CullCode needs no further look at the cull mode.
    switch (gc->polygonState.cull) {
      case GL_FRONT: a->cullCodeFront = VTX_CULLED, a->cullCodeBack = 0; break;
      case GL_BACK: a->cullCodeFront = 0, a->cullCodeBack = VTX_CULLED; break;
      default: a->cullCodeFront = a->cullCodeBack = VTX_CULLED; break;
    }
    a->arrayFlags |= ARRAYS_CULL_VERTEX;
  }
  // Filled polygons outside feedback can do with a reduced set of attributes; every other case
  // asks for all of them.
  if (gc->renderMode != GL_FEEDBACK && gc->polygonState.frontMode == GL_FILL &&
      gc->polygonState.backMode == GL_FILL) {
    GLuint mask = 0xFF;
    GLint code = 0;
    // Code bit 1 stands for normals, 2 for colour or index, 4 for texture coordinates, and the
    // mask holds the matching format bits. Unlit with texture and no sphere map gives code 2 + 4 =
    // 6 and mask 0xF7FFF0FF.
    if (en & ENABLE_LIGHTING) mask |= 0xF00, code |= 1;
    else mask |= 0xF00FF000u, code |= 2;
    // The cull test takes a dot product with the normal, so normals are needed even when lighting
    // is off.
    if (en & ENABLE_CULL_VERTEX) mask |= 0xF00, code |= 1;
    if (gc->picked.enabledUnits) {
      mask |= 0x7F00000, code |= 4;
      if (__glSphereMapEnabled(gc)) mask |= 0xF00, code |= 1;
    }
    a->needMask = mask;
    a->needCode = code;
  } else {
    // A negative code cannot index the batch table; __glChooseArrayBatch reads it as a request for
    // the general routine.
    a->needMask = 0xFFFFFFFFu;
    a->needCode = -1;
  }
  a->fetchBatch = __glArrayFetchBatch;
  a->fetchRange = __glArrayFetchRange;
  a->refetchVertex = __glRefetchVertex;
  // Has to come last: it reads the need mask and need code set above.
  __glPickArrayProcs(gc);
}

// Only records that the arrays changed; no procedure is picked again here.
void __glMarkArraysDirty(GlContext *gc) { gc->arrays.arraysDirty = 1; }

static void FetchNothing(GlContext *, const void *, GlVertex *) {}

// Binds each attribute to its array's fetch procedure when it is both needed and enabled, or to
// the current value otherwise, and tracks which arrays qualify for the packed routines.
void __glPickArrayProcs(GlContext *gc) {
  GlArrayBlock *a = &gc->arrays;
  GlMatrix *combined = &ModelView(gc)->combined;
  switch (a->vertexArray.size) {
    case 2:
      a->xformProc = combined->xform2, a->clipCheckProc = gc->procs.clipCheck2;
      a->arraySizeFlag = VTX_SIZE_2;
      break;
    case 3:
      a->xformProc = combined->xform3, a->clipCheckProc = gc->procs.clipCheck3;
      a->arraySizeFlag = VTX_SIZE_3;
      break;
    default:
      a->xformProc = combined->xform4, a->clipCheckProc = gc->procs.clipCheck4;
      a->arraySizeFlag = VTX_SIZE_4;
      break;
  }
  // An enabled array that the state does not need is dropped here, so it costs nothing per vertex.
  GLuint active = a->needMask & a->enabledFormatMask;
  GLuint packed = 0;
  GLint vstride = a->vertexArray.stride;
  if (active & 0xFF) {
    a->activeFetch[FETCH_VERTEX] = a->vertexArray.fetchProc;
    a->arrayFlags &= ~ARRAYS_SLOW_NO_VERTEX;
    // The need mask always holds 0xFF, so unless the positions are three floats the packed mask
    // can never equal it, whatever the other arrays add.
    if (a->vertexArray.fetchProc == __glFetchVertex3f) packed = 0xFF;
  } else {
    a->arrayFlags |= ARRAYS_SLOW_NO_VERTEX;
  }
  if (active & 0xF00) {
    a->activeFetch[FETCH_NORMAL] = a->normalArray.fetchProc;
    // Equal strides let one running address serve both arrays, since the distance between their
    // elements then stays constant.
    if (a->normalArray.fetchProc == __glFetchNormal3f && a->normalArray.stride == vstride) packed |= 0xF00;
  } else {
    a->activeFetch[FETCH_NORMAL] = __glFetchCurrentNormal;
  }
  if (active & 0xFF000) {
    a->activeFetch[FETCH_COLOR] = a->colorArray.fetchProc;
    // Colour and index bits are set together because the need mask asks for them together; setting
    // only the colour bits would make the equality test in __glChooseArrayBatch fail.
    if (a->colorArray.fetchProc == __glFetchColor3f && a->colorArray.stride == vstride) packed |= 0xF00FF000u;
  } else {
    a->activeFetch[FETCH_COLOR] = __glFetchCurrentColor;
  }
  if (active & 0xF0000000u) {
    a->activeFetch[FETCH_INDEX] = a->indexArray.fetchProc;
    if (a->indexArray.fetchProc == __glFetchIndexf && a->indexArray.stride == vstride) packed |= 0xF00FF000u;
  } else {
    a->activeFetch[FETCH_INDEX] = __glFetchCurrentIndex;
  }
  if (active & 0x7F00000) {
    a->activeFetch[FETCH_TEXCOORD] = a->texCoordArray.fetchProc;
    if (a->texCoordArray.fetchProc == __glFetchTexCoord2f && a->texCoordArray.stride == vstride)
      packed |= 0x7F00000;
  } else {
    a->activeFetch[FETCH_TEXCOORD] = __glFetchCurrentTexCoord;
  }
  // In colour-index mode the index lives in frontColor[0]: a colour fetch after it would
  // overwrite it, so the colour slot fetches nothing there.
  if (!(gc->span.rasterMode & MODE_RGBA)) a->activeFetch[FETCH_COLOR] = FetchNothing;
  // The reduced need masks leave the edge flag bit clear, so the edge flag array is read only when
  // everything is needed.
  a->activeFetch[FETCH_EDGEFLAG] =
      (active & 0x8000000) ? a->edgeFlagArray.fetchProc : __glFetchCurrentEdgeFlag;

  // Must be stored before the next line, where __glChooseArrayBatch compares it with the need
  // mask.
  a->packedMask = packed;
  a->batchProc = __glChooseArrayBatch(gc);
  // A locked range is buffered whole if the buffer can grow to hold it. If it cannot, the arrays
  // stay locked but are treated as unbuffered.
  if ((a->arrayFlags & ARRAYS_LOCKED) && __glGrowVertexBuffer(gc, a->lockFirst, a->lockCount)) {
    a->arrayFlags |= ARRAYS_LOCK_BUFFERED;
  } else {
    // A chunk and two carried vertices: the buffer's first size, asked for again when context
    // creation could not have it.
    __glGrowVertexBuffer(gc, 0, a->batchSize + 2);
    a->arrayFlags &= ~ARRAYS_LOCK_BUFFERED;
  }
  a->arrayFlags |= ARRAYS_FETCH_PER_DRAW;
  // In render mode the routine just chosen is replaced by a stub that obtains a generated one on
  // its first call, unless generation is disabled. Other modes keep the table's choice.
  if (gc->renderMode == GL_RENDER) {
    if (!__glDisableOgVarray) a->batchProc = __glArrayBatchGenerated;
    a->primHandlers[GL_TRIANGLE_STRIP] =
        __glDisableOgDrawVertexes ? __glDrawArraysTriStrip : __glDrawArraysTriStripGenerated;
  } else {
    a->primHandlers[GL_TRIANGLE_STRIP] = __glDrawArraysTriStrip;
  }
}

// Maps the need code, the colour mode and packability to one entry of __glArrayBatchTable.
GlArrayBatchProc __glChooseArrayBatch(GlContext *gc) {
  GlArrayBlock *a = &gc->arrays;
  if (a->needCode < 0) return __glArrayBatchAll;
  GLint column = (gc->span.rasterMode & MODE_RGBA) ? 0 : 1;
  // Packed only when every needed array is a packable float array sharing the vertex stride.
  if (a->needMask == a->packedMask) column += 2;
  // Each column is eight need codes long. Packed RGBA with normals and texture is column 2, code
  // 5, so entry 21, __glArrayBatchVNTPacked; unpacked colour index with code 2 is entry 10,
  // __glArrayBatchVI.
  return __glArrayBatchTable[column * 8 + a->needCode];
}

// --- The vertex buffer --------------------------------------------------------------------------

GLboolean __glGrowVertexBuffer(GlContext *gc, GLint first, GLint count) {
  // Makes room for count vertices and rebases the buffer so that slot `first` is its first record.
  // On failure the old block, its capacity and vertexBase stay as they were.
  GlArrayBlock *a = &gc->arrays;
  // A large locked range would wrap the byte count: such a range is never buffered, its draws
  // fetch per chunk like unlocked arrays.
  uint64_t need = (uint64_t)(GLuint)(count < 0 ? 0 : count) * ARRAY_VERTEX_BYTES;
  uint64_t gran = (uint64_t)(a->bufferGranularity > 0 ? a->bufferGranularity : 1);
  // Rounds up to whole granules and adds 32 bytes: 5000 bytes with a granularity of 4096 become
  // 8192 + 32 = 8224.
  uint64_t size = (need + gran - 1) / gran * gran + 32;
  if (size > 0x7FFFFFFFu) return GL_FALSE;
  if (a->bufferCapacity < need) {
    // The last array primitive left the provoking vertex in the old block; the block is about
    // to move (or be freed), so remember the slot and point it into the new block afterwards.
    GlVertex *pv = gc->vertices.provokingVertex;
    GLuint oldRecords = a->bufferCapacity / ARRAY_VERTEX_BYTES;
    intptr_t pvSlot = -1;
    if (a->bufferMemory && pv >= a->bufferMemory && pv < a->bufferMemory + oldRecords)
      pvSlot = pv - a->bufferMemory;
    void *block = a->bufferMemory && gc->imports.realloc
                      ? gc->imports.realloc(gc, a->bufferMemory, (size_t)size)
                      : __glArrayAlloc(gc, (size_t)size);
    // Nothing has been stored yet, so returning here leaves the previous buffer in use.
    if (!block) return GL_FALSE;
    // Without a realloc import the new block came from __glArrayAlloc, so the old one must be
    // released here; realloc would have dealt with it itself.
    if (block != a->bufferMemory && a->bufferMemory && !gc->imports.realloc)
      gc->imports.free(gc, a->bufferMemory);
    a->bufferMemory = (GlVertex *)block;
    a->bufferCapacity = (GLuint)size;
    GLuint records = (GLuint)(size / sizeof(GlVertex));
    // Each record's colour pointer refers to its own frontColor, so a moved block leaves them all
    // pointing into the old memory; they are set again for every record, not just the added ones.
    for (GLuint i = 0; i < records; i++) a->bufferMemory[i].color = a->bufferMemory[i].frontColor;
    if (pvSlot >= 0) gc->vertices.provokingVertex = a->bufferMemory + pvSlot;
    // The vertex cache shares this block and has to follow it when it moves.
    gc->vertexCache.vertices = a->bufferMemory;
  }
  // Done even when nothing grew, because `first` may differ. With first = 100, slot 100 is
  // bufferMemory[0], so slots below `first` must not be used.
  a->vertexBase = a->bufferMemory - first;
  return GL_TRUE;
}

// --- Fetch helpers ------------------------------------------------------------------------------

static inline const void *Element(const GlArrayState *s, GLint i) {
  // Widening before the multiplication keeps large element numbers from overflowing 32 bits.
  return (const GLubyte *)s->pointer + (intptr_t)i * s->stride;
}

// n . (c - p) for a local cull position, n . c for one at infinity; > 0 faces the position.
static inline GLuint CullCode(GlContext *gc, const GLfloat *n, const GLfloat *p) {
  GlArrayBlock *a = &gc->arrays;
  const GLfloat *c = gc->transform.cullPosition;
  GLfloat d;
  if (a->arrayFlags & ARRAYS_CULL_LOCAL)
    d = (GLfloat)(n[0] * (c[0] - p[0]) + n[1] * (c[1] - p[1]) + n[2] * (c[2] - p[2]));
  else
    d = (GLfloat)(n[0] * c[0] + n[1] * c[1] + n[2] * c[2]);
  // A product of exactly zero, an edge-on normal, counts as back. With n = (0,0,1), c = (0,0,5)
  // and p = (0,0,1), d is 4 and the front code is returned.
  return d > 0.0f ? a->cullCodeFront : a->cullCodeBack;
}

// Second pass of every batch: transform and clip-test the vertices that carry no code.
static void TransformSlots(GlContext *gc, GlVertex *v, GLint count) {
  GlArrayBlock *a = &gc->arrays;
  const GlMatrix *m = &ModelView(gc)->combined;
  for (GLint i = 0; i < count; i++, v++) {
    // Culled vertices keep whatever clip coordinates the slot held before, so nothing may read
    // them.
    if (v->flags & CLIP_ALL_CULLED) continue;
    a->xformProc(v->clip, v->obj, m);
    // ORed in, so that the size flag set during the fetch pass is kept.
    v->flags |= a->clipCheckProc(gc, v);
  }
}

// --- The general batch routine ------------------------------------------------------------------

void __glArrayBatchAll(GlContext *gc, GLint slot, GLint first, GLint count) {
  // Serves states that need every attribute: all six fetch slots are called, whether they read an
  // array or the current value.
  GlArrayBlock *a = &gc->arrays;
  UpdateInverseIfStale(gc);
  GlVertex *v = a->vertexBase + slot;
  bool cull = (a->arrayFlags & ARRAYS_CULL_VERTEX) != 0;
  for (GLint i = 0; i < count; i++) {
    GLint e = first + i;
    GlVertex *vx = v + i;
    a->activeFetch[FETCH_VERTEX](gc, Element(&a->vertexArray, e), vx);
    // The normal comes right after the position because the cull test reads both; the remaining
    // attributes wait until the vertex is known to be kept.
    a->activeFetch[FETCH_NORMAL](gc, Element(&a->normalArray, e), vx);
    GLuint flags = a->arraySizeFlag;
    if (cull) flags |= CullCode(gc, vx->normal, vx->obj);
    // Plain assignment drops the clip and cull codes left by the slot's previous vertex.
    vx->flags = flags;
    if (flags & CLIP_ALL_CULLED) continue;
    a->activeFetch[FETCH_EDGEFLAG](gc, Element(&a->edgeFlagArray, e), vx);
    a->activeFetch[FETCH_TEXCOORD](gc, Element(&a->texCoordArray, e), vx);
    a->activeFetch[FETCH_INDEX](gc, Element(&a->indexArray, e), vx);
    // Colour is fetched after the index since both use frontColor; in RGBA mode the colour has to
    // be the one that remains.
    a->activeFetch[FETCH_COLOR](gc, Element(&a->colorArray, e), vx);
  }
  TransformSlots(gc, v, count);
}

// --- The specialised batch routines -------------------------------------------------------------
// Each fetches only what its need code names; the other attributes of the slot stay as they are.
// Colour: 0 none, 1 colour, 2 index.

template <bool N, int C, bool T>
static void BatchSpecial(GlContext *gc, GLint slot, GLint first, GLint count) {
  GlArrayBlock *a = &gc->arrays;
  UpdateInverseIfStale(gc);
  GlVertex *v = a->vertexBase + slot;
  // Culling needs a normal, so variants without one never test. Validation sets the normal bit
  // whenever vertex culling is enabled, so the table does not pair the two.
  bool cull = N && (a->arrayFlags & ARRAYS_CULL_VERTEX);
  for (GLint i = 0; i < count; i++) {
    GLint e = first + i;
    GlVertex *vx = v + i;
    a->activeFetch[FETCH_VERTEX](gc, Element(&a->vertexArray, e), vx);
    GLuint flags = a->arraySizeFlag;
    if (N) {
      a->activeFetch[FETCH_NORMAL](gc, Element(&a->normalArray, e), vx);
      if (cull) flags |= CullCode(gc, vx->normal, vx->obj);
    }
    vx->flags = flags;
    if (flags & CLIP_ALL_CULLED) continue;
    if (T) a->activeFetch[FETCH_TEXCOORD](gc, Element(&a->texCoordArray, e), vx);
    if (C == 1) a->activeFetch[FETCH_COLOR](gc, Element(&a->colorArray, e), vx);
    if (C == 2) a->activeFetch[FETCH_INDEX](gc, Element(&a->indexArray, e), vx);
  }
  TransformSlots(gc, v, count);
}

// Interleaved float arrays sharing the vertex stride: one element address, inline copies.
template <bool N, bool T>
static void BatchPacked(GlContext *gc, GLint slot, GLint first, GLint count) {
  // Only valid when the need mask equals the packed mask: float positions of three components,
  // float normals and two-component float texture coordinates, all with one stride.
  GlArrayBlock *a = &gc->arrays;
  UpdateInverseIfStale(gc);
  GlVertex *v = a->vertexBase + slot;
  bool cull = N && (a->arrayFlags & ARRAYS_CULL_VERTEX);
  GLint stride = a->vertexArray.stride;
  // The byte distance between two arrays is the same at every element because their strides match.
  // With normals 12 bytes after positions and a stride of 32, element 3 has its position at 96 and
  // its normal at 108.
  intptr_t nOff = (const GLubyte *)a->normalArray.pointer - (const GLubyte *)a->vertexArray.pointer;
  intptr_t tOff = (const GLubyte *)a->texCoordArray.pointer - (const GLubyte *)a->vertexArray.pointer;
  const GLubyte *base = (const GLubyte *)a->vertexArray.pointer + (intptr_t)first * stride;
  for (GLint i = 0; i < count; i++, base += stride) {
    GlVertex *vx = v + i;
    const GLfloat *p = (const GLfloat *)base;
    vx->obj[0] = p[0], vx->obj[1] = p[1], vx->obj[2] = p[2], vx->obj[3] = 1.0f;
    GLuint flags = a->arraySizeFlag;
    if (N) {
      const GLfloat *n = (const GLfloat *)(base + nOff);
      vx->normal[0] = n[0], vx->normal[1] = n[1], vx->normal[2] = n[2];
      if (cull) flags |= CullCode(gc, vx->normal, vx->obj);
    }
    vx->flags = flags;
    if (flags & CLIP_ALL_CULLED) continue;
    if (T) {
      const GLfloat *t = (const GLfloat *)(base + tOff);
      GLfloat *d = vx->texture[0];
      // Two-component coordinates are completed with r = 0 and q = 1.
      d[0] = t[0], d[1] = t[1], d[2] = 0.0f, d[3] = 1.0f;
    }
  }
  TransformSlots(gc, v, count);
}

void __glArrayBatchV(GlContext *gc, GLint s, GLint f, GLint n) { BatchSpecial<false, 0, false>(gc, s, f, n); }
void __glArrayBatchVN(GlContext *gc, GLint s, GLint f, GLint n) { BatchSpecial<true, 0, false>(gc, s, f, n); }
void __glArrayBatchVC(GlContext *gc, GLint s, GLint f, GLint n) { BatchSpecial<false, 1, false>(gc, s, f, n); }
void __glArrayBatchVI(GlContext *gc, GLint s, GLint f, GLint n) { BatchSpecial<false, 2, false>(gc, s, f, n); }
void __glArrayBatchVNC(GlContext *gc, GLint s, GLint f, GLint n) { BatchSpecial<true, 1, false>(gc, s, f, n); }
void __glArrayBatchVNI(GlContext *gc, GLint s, GLint f, GLint n) { BatchSpecial<true, 2, false>(gc, s, f, n); }
void __glArrayBatchVT(GlContext *gc, GLint s, GLint f, GLint n) { BatchSpecial<false, 0, true>(gc, s, f, n); }
void __glArrayBatchVNT(GlContext *gc, GLint s, GLint f, GLint n) { BatchSpecial<true, 0, true>(gc, s, f, n); }
void __glArrayBatchVCT(GlContext *gc, GLint s, GLint f, GLint n) { BatchSpecial<false, 1, true>(gc, s, f, n); }
void __glArrayBatchVIT(GlContext *gc, GLint s, GLint f, GLint n) { BatchSpecial<false, 2, true>(gc, s, f, n); }
void __glArrayBatchVNCT(GlContext *gc, GLint s, GLint f, GLint n) { BatchSpecial<true, 1, true>(gc, s, f, n); }
void __glArrayBatchVNIT(GlContext *gc, GLint s, GLint f, GLint n) { BatchSpecial<true, 2, true>(gc, s, f, n); }
// Packed copies exist only for normals and texture coordinates; needs that include a colour or
// index use the fetch procedures even in the packed columns.
void __glArrayBatchVNPacked(GlContext *gc, GLint s, GLint f, GLint n) { BatchPacked<true, false>(gc, s, f, n); }
void __glArrayBatchVTPacked(GlContext *gc, GLint s, GLint f, GLint n) { BatchPacked<false, true>(gc, s, f, n); }
void __glArrayBatchVNTPacked(GlContext *gc, GLint s, GLint f, GLint n) { BatchPacked<true, true>(gc, s, f, n); }

// Four columns of eight, indexed by column * 8 + needCode. The order within a column follows the
// code bits: 1 normal, 2 colour or index, 4 texture, so entries cannot be reordered without
// changing validation.
const GlArrayBatchProc __glArrayBatchTable[32] = {
    // RGBA
    __glArrayBatchV, __glArrayBatchVN, __glArrayBatchVC, __glArrayBatchVNC,
    __glArrayBatchVT, __glArrayBatchVNT, __glArrayBatchVCT, __glArrayBatchVNCT,
    // colour index
    __glArrayBatchV, __glArrayBatchVN, __glArrayBatchVI, __glArrayBatchVNI,
    __glArrayBatchVT, __glArrayBatchVNT, __glArrayBatchVIT, __glArrayBatchVNIT,
    // RGBA packed
    __glArrayBatchV, __glArrayBatchVNPacked, __glArrayBatchVC, __glArrayBatchVNC,
    __glArrayBatchVTPacked, __glArrayBatchVNTPacked, __glArrayBatchVCT, __glArrayBatchVNCT,
    // colour index packed
    __glArrayBatchV, __glArrayBatchVNPacked, __glArrayBatchVI, __glArrayBatchVNI,
    __glArrayBatchVTPacked, __glArrayBatchVNTPacked, __glArrayBatchVIT, __glArrayBatchVNIT,
};

// First-call stub: obtains the generated routine, installs it in its own place and runs the
// pending request, so later batches skip this step until procedures are picked again.
void __glArrayBatchGenerated(GlContext *gc, GLint slot, GLint first, GLint count) {
  GlArrayBlock *a = &gc->arrays;
  // The mask 6 passes on the colour and texture bits of the need code and leaves out the normal
  // bit.
  GlArrayBatchProc p = __glOgGenArrayPipe(gc, a->vertexArray.size, (GLuint)a->needCode & 6);
  a->generatedBatch = a->batchProc = p;
  p(gc, slot, first, count);
}

// --- Fetch procedures of the handlers -----------------------------------------------------------

void __glArrayFetchBatch(GlContext *gc, GLint slot, GLint first, GLint count,
                         const GLuint *elements) {
  GlArrayBlock *a = &gc->arrays;
  // Without an element list the range is consecutive and goes to the batch routine in one call.
  if (!elements) {
    a->batchProc(gc, slot, first, count);
    return;
  }
  // Indexed elements are batched one at a time into consecutive slots; {7, 7, 2} fills three slots
  // and fetches element 7 twice. batchProc is read anew each time, as the first call may replace
  // it.
  for (GLint i = 0; i < count; i++) a->batchProc(gc, slot + i, (GLint)elements[first + i], 1);
}

void __glArrayFetchRange(GlContext *gc, GLint slot, GLint first, GLint count) {
  // Fetches every attribute whatever the need code says and applies no cull test, so each vertex
  // of the range comes out complete and transformed.
  GlArrayBlock *a = &gc->arrays;
  UpdateInverseIfStale(gc);
  GlVertex *v = a->vertexBase + slot;
  for (GLint i = 0; i < count; i++) {
    GLint e = first + i;
    GlVertex *vx = v + i;
    a->activeFetch[FETCH_VERTEX](gc, Element(&a->vertexArray, e), vx);
    a->activeFetch[FETCH_NORMAL](gc, Element(&a->normalArray, e), vx);
    a->activeFetch[FETCH_EDGEFLAG](gc, Element(&a->edgeFlagArray, e), vx);
    a->activeFetch[FETCH_TEXCOORD](gc, Element(&a->texCoordArray, e), vx);
    a->activeFetch[FETCH_INDEX](gc, Element(&a->indexArray, e), vx);
    a->activeFetch[FETCH_COLOR](gc, Element(&a->colorArray, e), vx);
    vx->flags = a->arraySizeFlag;
  }
  const GlMatrix *m = &ModelView(gc)->combined;
  for (GLint i = 0; i < count; i++) {
    a->xformProc(v[i].clip, v[i].obj, m);
    // The projected flag is set along with the clip code on every vertex of the range.
    v[i].flags |= a->clipCheckProc(gc, &v[i]) | VTX_PROJECTED;
  }
}

void __glRefetchVertex(GlContext *gc, GlVertex *v, GLint element) {
  GlArrayBlock *a = &gc->arrays;
  // fetchRange overwrites the flags and does no culling, so the earlier cull verdict is saved here
  // and put back afterwards.
  GLuint culled = v->flags & VTX_CULLED;
  // The slot is worked out from vertexBase, so v must point into the vertex buffer as it is now
  // based.
  a->fetchRange(gc, (GLint)(v - a->vertexBase), element, 1);
  v->flags |= culled;
}

// Runs the cull, transform and clip steps on vertices whose positions and normals are already in
// the buffer; no array is read.
void __glProcessBufferedVertices(GlContext *gc, GLint slot, GLint, GLint count) {
  GlArrayBlock *a = &gc->arrays;
  UpdateInverseIfStale(gc);
  GlVertex *v = a->vertexBase + slot;
  bool cull = (a->arrayFlags & ARRAYS_CULL_VERTEX) != 0;
  const GlMatrix *m = &ModelView(gc)->combined;
  for (GLint i = 0; i < count; i++) {
    GlVertex *vx = v + i;
    // Codes are ORed into the existing flags, so a vertex that already carries a cull or clip code
    // is skipped below.
    if (cull) vx->flags |= CullCode(gc, vx->normal, vx->obj);
    if (vx->flags & CLIP_ALL_CULLED) continue;
    a->xformProc(vx->clip, vx->obj, m);
    vx->flags |= a->clipCheckProc(gc, vx);
  }
}

// Transforms and clip-tests a single fetched vertex, with no cull test and no refresh of the
// inverse matrix.
void __glProcessOneVertex(GlContext *gc, GlVertex *v, GLint) {
  GlArrayBlock *a = &gc->arrays;
  a->xformProc(v->clip, v->obj, &ModelView(gc)->combined);
  v->flags |= a->clipCheckProc(gc, v);
}

// --- Element loops ------------------------------------------------------------------------------

template <GLuint Arrays>
static void ElementLoop(GlContext *gc, GLenum mode, GLint first, GLint count) {
  // Begin and End are called through the context's dispatch slots, so the loop goes to whichever
  // entry points are installed there. Arrays is a compile-time mask, which leaves only the enabled
  // attributes' calls in each instance.
  GlArrayBlock *a = &gc->arrays;
  ((void(APIENTRY *)(GLenum))gc->dispatch.slots[GL_SLOT_Begin])(mode);
  // A count of zero still issues a matched Begin and End with nothing between them.
  for (GLint i = first; i < first + count; i++) {
    if (Arrays & ARRAY_NORMAL) a->normalArray.elementProc(Element(&a->normalArray, i));
    if (Arrays & ARRAY_COLOR) a->colorArray.elementProc(Element(&a->colorArray, i));
    if (Arrays & ARRAY_TEXCOORD) a->texCoordArray.elementProc(Element(&a->texCoordArray, i));
    if (Arrays & ARRAY_INDEX) a->indexArray.elementProc(Element(&a->indexArray, i));
    if (Arrays & ARRAY_EDGEFLAG) a->edgeFlagArray.elementProc(Element(&a->edgeFlagArray, i));
    // The position must come last: entering a vertex takes the current attributes, which the calls
    // above have just set for this element.
    if (Arrays & ARRAY_VERTEX) a->vertexArray.elementProc(Element(&a->vertexArray, i));
  }
  ((void(APIENTRY *)(void))gc->dispatch.slots[GL_SLOT_End])();
}

// Only the normal array: the current normal follows the elements, nothing is drawn.
static void __glDrawArraysNoVertexLoop(GlContext *gc, GLenum, GLint first, GLint count) {
  GlArrayBlock *a = &gc->arrays;
  // Afterwards the current normal is that of the last element; an empty range leaves it unchanged.
  for (GLint i = first; i < first + count; i++) a->normalArray.elementProc(Element(&a->normalArray, i));
}

// Fills every entry without the vertex array except entry 1; for these combinations nothing is
// drawn and no current attribute is updated.
static void NoLoop(GlContext *, GLenum, GLint, GLint) {}

// Entries 32 to 63: the vertex array with each combination of the other five.
const GlElementLoopProc __glElementLoopTable[64] = {
    NoLoop, __glDrawArraysNoVertexLoop, NoLoop, NoLoop,
    NoLoop, NoLoop, NoLoop, NoLoop,
    NoLoop, NoLoop, NoLoop, NoLoop,
    NoLoop, NoLoop, NoLoop, NoLoop,
    NoLoop, NoLoop, NoLoop, NoLoop,
    NoLoop, NoLoop, NoLoop, NoLoop,
    NoLoop, NoLoop, NoLoop, NoLoop,
    NoLoop, NoLoop, NoLoop, NoLoop,
    ElementLoop<32>, ElementLoop<33>, ElementLoop<34>, ElementLoop<35>,
    ElementLoop<36>, ElementLoop<37>, ElementLoop<38>, ElementLoop<39>,
    ElementLoop<40>, ElementLoop<41>, ElementLoop<42>, ElementLoop<43>,
    ElementLoop<44>, ElementLoop<45>, ElementLoop<46>, ElementLoop<47>,
    ElementLoop<48>, ElementLoop<49>, ElementLoop<50>, ElementLoop<51>,
    ElementLoop<52>, ElementLoop<53>, ElementLoop<54>, ElementLoop<55>,
    ElementLoop<56>, ElementLoop<57>, ElementLoop<58>, ElementLoop<59>,
    ElementLoop<60>, ElementLoop<61>, ElementLoop<62>, ElementLoop<63>,
};
