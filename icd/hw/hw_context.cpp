// The hardware context: every context an application creates. Creation brings the chip channel up;
// when that fails the context is lost and renders in software for its whole life, while still
// reporting the board's GL strings.
#include <math.h>

#include "hw/hw_context.h"
#include "raster/buffer.h"
#include "vertex/matrix.h"
#include "vertex/vcache.h"

static const char HW_VENDOR[] = "Kelvra Corporation";
static const char HW_RENDERER[] = "KORA 128/KORA 128QL (PCI)";
static const char HW_VERSION[] = "1.1.0";

// glFinish compares its return address with opengl32's wglSwapBuffers to recognise a swap.
static const void *LookUpSwapBuffers(void) {
  HMODULE opengl32 = LoadLibraryA("opengl32.dll");
  if (!opengl32)
    return nullptr;
  const void *entry = (const void *)GetProcAddress(opengl32, "wglSwapBuffers");
  FreeLibrary(opengl32);
  return entry;
}

// (2^d - 1) / 2^d: the largest depth value the buffer stores, as a fraction of the depth range.
static GLfloat DepthScale(GLint depthBits) {
  if (depthBits <= 0)
    return 1.0f;
  double full = ldexp(1.0, depthBits);
  return (GLfloat)((full - 1.0) / full);
}

// The limits where the hardware context differs from the software one.
static void SetHwLimits(GlContext *gc) {
  __glInitLimits(gc);
  GlLimits *l = &gc->limits;
  l->depthScale = DepthScale(gc->visual.depthBits);
  l->maxProjectionStackDepth = 4;
  l->pointSizeMin = 1.0f;
  l->pointSizeMax = 64.0f;
  l->pointSizeGranularity = 0.5f;
}

GlContext *__glHwCreateContext(GlImports *imports, WglVisual *visual) {
  HwContext *hc = (HwContext *)imports->calloc(nullptr, 1, sizeof(HwContext));
  if (!hc)
    return nullptr;
  GlContext *gc = &hc->gc;
  gc->imports = *imports;
  gc->visual = *visual;
  hc->hw.context = hc;
  gc->contextFlags |= CTX_HARDWARE;
  SetHwLimits(gc);

  gc->exports.loseCurrent = __glHwLoseCurrent;
  gc->exports.makeCurrent = __glHwMakeCurrent;
  gc->exports.shareLists = __glHwShareLists;
  gc->exports.notifyResize = __glHwNotifyResize;
  gc->exports.beginDrawableAccess = __glHwBeginDrawableAccess;
  gc->exports.endDrawableAccess = __glHwEndDrawableAccess;

  hc->hw.ready = __glHwInit(hc);
  hc->hw.lost = hc->hw.ready ? 0 : 1;
  // Drawn in software until a validation finds the chip can reach the drawable's buffers.
  hc->hw.softwareFallback = 1;

  GLboolean early = __glEarlyInitContext(gc);
  // The early initialisation installs the generic destroy, which would neither shut the channel
  // down nor free this record: a context deleted before its first make-current needs ours.
  gc->exports.destroy = __glHwDestroyContext;
  if (!early) {
    __glHwDestroyContext(gc);
    return nullptr;
  }
  hc->hw.swapEntry = LookUpSwapBuffers();
  gc->wglSwapBuffersAddress = hc->hw.swapEntry;  // the word glFinish reads
  __glInitRsqrtTable();
  return gc;
}

void __glHwInitBuffers(GlContext *gc) {
  gc->imports.getDrawablePrivate(gc);
  __glInitContextBuffersWith(gc, __glHwInitColorBuffer, __glHwInitDepthBuffer);
}

void __glHwNotifySwap(GlContext *gc) {}

GLboolean __glHwMakeCurrent(GlContext *gc) {
  __glStartMakeCurrent(gc);
  GLboolean firstTime = (gc->contextFlags & CTX_SET_UP) == 0;
  if (firstTime)
    __glHwInitBuffers(gc);
  __glAttachDrawable(gc, nullptr);
  if (firstTime) {
    __glHwInitProcs(gc);
    gc->exports.destroy = __glHwDestroyContext;
    gc->exports.notifySwap = __glHwNotifySwap;
    __glSoftResetContext(gc);
    // Also a context that lost its hardware reports the board.
    gc->constants.vendorString = HW_VENDOR;
    gc->constants.rendererString = HW_RENDERER;
    gc->constants.versionString = HW_VERSION;
    __glHwInstallArrayFanProcs(gc);
    __glFitViewportToDrawable(gc);
  }
  __glFinishMakeCurrent(gc, firstTime);
  // The chip still holds the last drawable's surfaces, place and clip: the validation that the
  // make-current asks for sends them all again.
  __glHwForgetSurfaces(&((HwContext *)gc)->hw);
  // Hardware contexts draw without the vertex cache (the first make-current validated with it on).
  __glTurnVertexCacheOff(gc);
  return GL_TRUE;
}

// What the context queued for the chip goes before another context (or none) takes the thread:
// a context made current next on the same window must find it drawn when it finishes.
// Sent while the context is still the thread's: a recovery on the way revalidates its drawable.
GLboolean __glHwLoseCurrent(GlContext *gc) {
  if (gc->renderMode != GL_RENDER || gc->beginMode == BEGIN_MODE_INSIDE) return GL_FALSE;
  __glHwKickoffQueued(gc);
  return __glLoseCurrent(gc);
}

GLboolean __glHwShareLists(GlContext *gc, GlContext *other) { return __glShareContext(gc, other); }

GLboolean __glHwDestroyContext(GlContext *gc) {
  HwContext *hc = (HwContext *)gc;
  GlImports imports = gc->imports;
  // Before the first make-current no BufferObject was made.
  if (gc->contextFlags & CTX_SET_UP)
    __glFreeDrawableBuffers(gc);
  __glDestroyContext(gc);
  __glHwShutdown(hc);
  imports.free(gc, gc);
  return GL_TRUE;
}
