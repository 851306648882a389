// Creation, early initialisation, sharing and destruction of a GL context.
#include <string.h>

#include "frame/context_hooks.h"

void __glNopContext(GlContext *gc) {}

void __glNotifySwapFlush(GlContext *gc) { gc->procs.flush(gc); }

void __glInitLimits(GlContext *gc) {
  GlLimits *l = &gc->limits;
  l->maxLights = 8;
  l->maxClipPlanes = 6;
  l->textureTargets = 1;  // the texture state's initialiser raises it to every target
  l->textureEnvsPerUnit = 1;
  l->textureUnits = 2;
  l->textureCoordSets = 2;
  l->maxViewportWidth = l->maxViewportHeight = 2048;
  l->windowBiasX = l->windowBiasY = 6144;
  l->redScale = l->blueScale = l->greenScale = l->alphaScale = 255.0f;
  l->depthScale = 1.0f;
  l->maxTextureSize = 11;  // replaced by 1 << (maxTextureLevels - 1) with the texture state
  l->maxTextureLevels = 11;
  l->subpixelBits = 3;
  l->maxListNesting = 64;
  l->pointSizeMin = 0.5f;
  l->pointSizeMax = 10.0f;
  l->pointSizeGranularity = 0.125f;
  l->lineWidthMin = 0.5f;
  l->lineWidthMax = 10.0f;
  l->lineWidthGranularity = 0.125f;
  l->maxEvalOrder = 30;
  l->maxPixelMapTable = 65536;
  l->maxAttribStackDepth = 16;
  l->maxClientAttribStackDepth = 16;
  l->maxNameStackDepth = 128;
  l->maxModelviewStackDepth = 32;
  l->maxProjectionStackDepth = 2;
  l->maxTextureStackDepth = 10;
}

// The destroy export until the first make-current: the context has no drawable buffers yet, but
// its record must go with it.
static GLboolean DestroyBeforeFirstCurrent(GlContext *gc) {
  __glDestroyContext(gc);
  gc->imports.free(gc, gc);
  return GL_TRUE;
}

GlContext *__glCreateContext(GlImports *imports, const WglVisual *visual) {
  GlContext *gc = (GlContext *)imports->calloc(nullptr, 1, sizeof(GlContext));
  if (!gc) return nullptr;
  gc->imports = *imports;
  gc->visual = *visual;
  __glInitLimits(gc);
  gc->exports.loseCurrent = __glLoseCurrent;
  gc->exports.makeCurrent = __glMakeCurrent;
  gc->exports.shareLists = __glShareContext;
  gc->exports.notifyResize = __glNotifyResize;
  if (!__glEarlyInitContext(gc)) {
    gc->exports.destroy(gc);
    return nullptr;
  }
  return gc;
}

// Allocates count zero-filled elements through the context's import and records the outcome.
template <class T> static T *AllocArray(GlContext *gc, GLint count, GLboolean *ok) {
  T *p = (T *)gc->imports.calloc(gc, (size_t)count, sizeof(T));
  if (!p) *ok = GL_FALSE;
  return p;
}

GLboolean __glEarlyInitContext(GlContext *gc) {
  GLboolean ok = GL_TRUE;
  const GlLimits *l = &gc->limits;

  gc->exports.destroy = DestroyBeforeFirstCurrent;
  gc->exports.copyContext = __glCopyContextAttribs;
  gc->limits.windowBiasXf = (GLfloat)l->windowBiasX;
  gc->limits.windowBiasYf = (GLfloat)l->windowBiasY;
  gc->procs.pickColorMaterialProcs = __glNopContext;
  gc->procs.applyColor = __glNopContext;

  // Each allocation is attempted even after one failed: whatever exists is recorded in the context,
  // and destruction frees exactly what is recorded.
  gc->lightingState.lightSources = AllocArray<LightSource>(gc, l->maxLights, &ok);
  gc->lights.lightDerived = AllocArray<LightDerived>(gc, l->maxLights, &ok);
  gc->lights.specLUTCache = nullptr;
  gc->attribStacks.attribStack = AllocArray<AttribStackEntry *>(gc, l->maxAttribStackDepth, &ok);
  gc->attribStacks.attribStackTop = gc->attribStacks.attribStack;
  gc->attribStacks.clientAttribStack = AllocArray<ClientAttribStackEntry *>(gc, l->maxClientAttribStackDepth, &ok);
  gc->attribStacks.clientAttribStackTop = gc->attribStacks.clientAttribStack;
  gc->nameStack.nameStackBase = AllocArray<GLuint>(gc, l->maxNameStackDepth, &ok);
  gc->nameStack.nameStackTop = gc->nameStack.nameStackBase;

  if (!__glInitTextureState(gc)) ok = GL_FALSE;
  __glAllocClipPlanes(gc);
  if (!gc->transform.eyeClipPlanes) ok = GL_FALSE;

  static const GlOgCacheParams kCaches[OG_CACHE_COUNT] = {{4, 1024}, {4, 256}, {4, 4096}, {4, 16384}, {10, 1024}};
  memcpy(gc->ogParams.caches, kCaches, sizeof(kCaches));
  gc->ogParams.sharedAreaBytes = OG_SHARED_AREA_BYTES;
  if (!__glOgInitCaches(gc)) ok = GL_FALSE;

  GlOgState *og = &gc->ogState;
  og->scratch = og->scratchArea;
  memset(og->scratchArea, 0, sizeof(og->scratchArea));
  if (!__glOgAllocRecords(gc)) ok = GL_FALSE;
  if (!__glOgInitPools(gc)) ok = GL_FALSE;

  if (__glInitDisplayListState) {
    __glInitDisplayListState(gc);
    if (!gc->listState.listShared || !gc->listState.listNameSpace) ok = GL_FALSE;
  }
  return ok;
}

// Frees a block through the context's import when present and forgets it.
template <class T> static void FreeBlock(GlContext *gc, T *&block) {
  if (block) gc->imports.free(gc, (void *)block);
  block = nullptr;
}

GLboolean __glDestroyContext(GlContext *gc) {
  __glOgFreePools(gc);
  __glOgFreeRecords(gc);
  __glOgCacheFreeAll(gc);

  // The stacks' entries first, then the stacks themselves.
  if (gc->attribStacks.attribStack) __glFreeAttribStack(gc);
  if (gc->attribStacks.clientAttribStack) __glFreeClientAttribStack(gc);
  FreeBlock(gc, gc->attribStacks.attribStack);
  gc->attribStacks.attribStackTop = nullptr;
  FreeBlock(gc, gc->attribStacks.clientAttribStack);
  gc->attribStacks.clientAttribStackTop = nullptr;

  // The faces' and the spot lights' power-table references go before the light records do; the
  // cache drops its own references last.
  __GL_HOOK(__glReleaseLightingTables, gc);
  FreeBlock(gc, gc->lightingState.lightSources);
  FreeBlock(gc, gc->lights.lightDerived);
  FreeBlock(gc, gc->nameStack.nameStackBase);
  gc->nameStack.nameStackTop = nullptr;
  __glFreeTransformState(gc);
  FreeBlock(gc, gc->buffers.frontBuffer.alphaTestTable);

  __GL_HOOK(__glFreeEvaluators, gc);
  __glPxFreeMaps(gc);
  __GL_HOOK(__glFreeVertexArrays, gc);
  __GL_HOOK(__glFreeDisplayListState, gc);
  __glFreeTextureState(gc);
  if (gc->lights.specLUTCache) __GL_HOOK(__glFreeSpecLUTCache, gc);
  __GL_HOOK(__glFreeVertexCache, gc);
  return GL_TRUE;
}

GLboolean __glDestroyContextExport(GlContext *gc) {
  __glFreeDrawableBuffers(gc);
  __glDestroyContext(gc);
  gc->imports.free(gc, gc);
  return GL_TRUE;
}

GLboolean __glShareContext(GlContext *gc, GlContext *other) {
  __GL_HOOK(__glShareDisplayLists, gc, other);
  __glShareTextureNameSpace(gc, other);
  return GL_TRUE;
}
