// The hardware context: every context an application creates. The chip is not brought up yet, so
// each context renders in software through the GL core's procedures, into the memory buffer sets
// of hw_drawable.cpp, while reporting the board's GL strings.
#include "hw/hw_context.h"
#include "raster/buffer.h"
#include "vertex/matrix.h"

// Weak like the GL core's other cross-subsystem hooks: the vertex pipeline may not be linked yet.
void __glInitRsqrtTable(void) __attribute__((weak));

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

static void HwNotifySwap(GlContext *gc) {}

GlContext *__glHwCreateContext(GlImports *imports, WglVisual *visual) {
  HwContext *hc = (HwContext *)imports->calloc(nullptr, 1, sizeof(HwContext));
  if (!hc)
    return nullptr;
  GlContext *gc = &hc->gc;
  gc->imports = *imports;
  gc->visual = *visual;
  __glInitLimits(gc);
  GLint depthBits = visual->depthBits;
  gc->limits.depthScale = depthBits > 0 ? (GLfloat)(((double)(1u << depthBits) - 1.0) / (double)(1u << depthBits)) : 1.0f;
  gc->limits.maxProjectionStackDepth = 4;
  gc->limits.pointSizeMin = 1.0f;
  gc->limits.pointSizeMax = 64.0f;
  gc->limits.pointSizeGranularity = 0.5f;
  gc->exports.loseCurrent = __glHwLoseCurrent;
  gc->exports.makeCurrent = __glHwMakeCurrent;
  gc->exports.shareLists = __glHwShareLists;
  gc->exports.notifyResize = __glHwNotifyResize;
  if (__glInitRsqrtTable)
    __glInitRsqrtTable();
  // The chip's bring-up belongs here; until it exists every context draws in software.
  hc->hw.softwareFallback = 1;
  if (!__glEarlyInitContext(gc)) {
    gc->exports.destroy(gc);  // frees what early initialisation left, then the record
    return nullptr;
  }
  gc->wglSwapBuffersAddress = LookUpSwapBuffers();
  return gc;
}

GLboolean __glHwMakeCurrent(GlContext *gc) {
  GLboolean firstTime = !(gc->contextFlags & CTX_SET_UP);
  if (!__glMakeCurrent(gc))
    return GL_FALSE;
  if (firstTime) {
    gc->exports.notifySwap = HwNotifySwap;
    gc->exports.destroy = __glHwDestroyContext;
  }
  gc->constants.vendorString = HW_VENDOR;
  gc->constants.rendererString = HW_RENDERER;
  gc->constants.versionString = HW_VERSION;
  // Hardware contexts draw without the vertex cache (the first make-current validated with it on).
  __glTurnVertexCacheOff(gc);
  return GL_TRUE;
}

GLboolean __glHwLoseCurrent(GlContext *gc) { return __glLoseCurrent(gc); }

GLboolean __glHwShareLists(GlContext *gc, GlContext *other) { return __glShareContext(gc, other); }

GLboolean __glHwNotifyResize(GlContext *gc, GLint width, GLint height) {
  return __glNotifyResize(gc, width, height);
}

GLboolean __glHwDestroyContext(GlContext *gc) {
  GlImports imports = gc->imports;
  __glFreeDrawableBuffers(gc);
  __glDestroyContext(gc);
  imports.free(gc, gc);
  return GL_TRUE;
}
