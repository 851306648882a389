// The GL rendering context record. Every subsystem of the client driver keeps its state in its own
// group record, defined in that subsystem's header; this file only puts the groups in record order.
#pragma once

#include "frame/gltypes.h"
#include "frame/imports.h"
#include "frame/nt_modes.h"
#include "frame/procs.h"
#include "frame/dispatch.h"
#include "frame/thread.h"
#include "frame/state.h"
#include "frame/enables.h"
#include "frame/attrib.h"
#include "frame/dlist.h"
#include "frame/validate.h"
#include "frame/wgl_visual.h"
#include "vertex/current.h"
#include "vertex/vertex.h"
#include "vertex/matrix.h"
#include "vertex/light.h"
#include "vertex/feedback.h"
#include "vertex/varray.h"
#include "vertex/vcache.h"
#include "vertex/evaluator.h"
#include "raster/buffer.h"
#include "raster/span.h"
#include "raster/line.h"
#include "raster/texture_state.h"
#include "pixel/pixel_state.h"
#include "codegen/og_state.h"

// Lifecycle bits of contextFlags, and the switch that keeps the MMX span walk out.
enum : GLuint {
  CTX_CURRENT_ONCE = 0x1,
  CTX_SET_UP = 0x2,
  CTX_HARDWARE = 0x4,  // the record is a hardware context (HwContext)
  // Set: the fused walk draws with its x87 loops alone and the 16-bit final stages without their
  // MMX blocks, as on a processor without MMX (read at each validation).
  CTX_NO_MMX_SPANS = 0x8,
};

// Implementation limits; the hardware creator overrides a few.
struct GlLimits {
  GLint maxLights;
  GLint maxClipPlanes;
  GLint textureTargets;
  GLint textureEnvsPerUnit;
  GLint textureUnits;
  GLint textureCoordSets;
  GLint maxViewportWidth;
  GLint maxViewportHeight;
  GLint windowBiasX;
  GLint windowBiasY;
  GLfloat windowBiasXf;
  GLfloat windowBiasYf;
  GLfloat subpixelEpsilon;
  GLfloat halfMinusEpsilon;
  GLfloat redScale, blueScale, greenScale, alphaScale;
  GLfloat invRedScale, invBlueScale, invGreenScale, invAlphaScale;
  GLfloat redRatio, blueRatio, greenRatio, alphaRatio;
  GLfloat depthScale;
  GLfloat invDepthScale;
  GLfloat depthMaxScaled;
  GLint alphaTableSize;
  GLfloat alphaTableScale;
  GLint maxTextureSize;
  GLint maxTextureLevels;
  GLint subpixelBits;
  GLint maxListNesting;
  GLfloat pointSizeMin, pointSizeMax, pointSizeGranularity;
  GLfloat lineWidthMin, lineWidthMax, lineWidthGranularity;
  GLint maxEvalOrder;
  GLint maxPixelMapTable;
  GLint maxAttribStackDepth;
  GLint maxClientAttribStackDepth;
  GLint maxNameStackDepth;
  GLint maxModelviewStackDepth;
  GLint maxProjectionStackDepth;
  GLint maxTextureStackDepth;
};

// Conversion constants and the GL strings.
struct GlConstants {
  const char *vendorString;
  const char *rendererString;
  const char *versionString;
  const char *extensionsString;
  GLfloat ubyteScale, ubyteInvScale;
  GLfloat ushortScale, ushortInvScale;
  GLfloat uintScale, uintInvScale;
};

struct GlContext {
  GlImports imports;
  GlExports exports;
  GLuint contextFlags;

  GlCurrentState current;        // current attributes and raster position (vertex/current.h)
  // Point, line and polygon state (frame/state.h).
  GlPointState pointState;
  GlLineState lineState;
  GlPolygonState polygonState;
  GLubyte polygonStipple[POLYGON_STIPPLE_BYTES];
  GlPixelState pixel;  // pixel store, transfer and maps (pixel/pixel_state.h)
  // Lighting state (frame/state.h; light and material records in vertex/light.h).
  GlLightingState lightingState;
  GlFogState fogState;
  // Fragment state (frame/state.h); viewport and scissor live in the transform state.
  GlDepthState depthState;
  GlAccumState accumState;
  GlStencilState stencilState;
  GlColorBufferState colorBufferState;
  GlHintState hintState;
  GlEnables enables;  // frame/enables.h
  GlTextureState texture;        // environment and generation per unit (raster/texture_state.h)

  GLuint beginMode;  // 0 outside glBegin, 1 inside, 2 needs validation (frame/validate.h)
  // The current drawable's window change counter (null for none) and its value when last followed
  // (frame/validate.h).
  const volatile GLuint *windowStamp;
  GLuint windowStampSeen;
  GLenum renderMode;
  GLenum error;
  // Entry of opengl32's wglSwapBuffers, saved by the hardware creator (0 in a software context):
  // glFinish called from there swaps the buffers instead of finishing.
  const void *wglSwapBuffersAddress;

  WglVisual visual;

  GlConstants constants;
  GlLimits limits;
  GLfloat ubyteToFloat[256];

  GlDrawableGeometry drawable;  // raster/buffer.h
  GlOgParams ogParams;          // codegen/og_state.h
  GlNameStack nameStack;        // vertex/feedback.h
  GlListState listState;        // frame/dlist.h

  DispatchTable *executingTable;
  DispatchTable listCompileTable;
  DispatchTable dispatch;
  DispatchTable savedDispatch;

  GLuint derivedDirtyMask;
  GLuint dirtyMask;

  BufferObject *drawBuffer;
  BufferObject *readBuffer;

  GlProcs procs;
  GlPicked picked;  // the pickers' decisions (frame/pick.h)

  GlAttribStacks attribStacks;  // frame/attrib.h
  GlVertexBuffer vertices;      // vertex/vertex.h
  GlLightRecords lights;        // vertex/light.h
  GlTextureUnits textureUnits;  // raster/texture_state.h
  GlTransformState transform;   // vertex/matrix.h
  GLboolean viewportInside;
  GlSpanState span;             // raster/span.h
  LineState line;               // raster/line.h
  GlFrameAccess access;         // raster/buffer.h
  GlBufferObjects buffers;      // raster/buffer.h
  void *drawablePrivate;        // the window-system layer's per-drawable data
  GlVertexCache vertexCache;    // vertex/vcache.h
  GlArrayBlock arrays;          // vertex/varray.h
  GlEvaluatorState eval;        // vertex/evaluator.h
  GlOgState ogState;            // codegen/og_state.h
  struct DrawableBufferSet *bufferSet;
};

// Lifecycle of a context. The software creator builds only the global context that threads
// without a current context hold; application contexts come from the hardware creator, which runs
// the same early initialisation, defaults and make-current sequence.
GlContext *__glCreateContext(GlImports *imports, const WglVisual *visual);
// The software creator's limits (the hardware creator stores them too and overrides a few).
void __glInitLimits(GlContext *gc);
// First-stage initialisation after the limits are set. False when an allocation failed; the
// creator then destroys the context (__glDestroyContext frees whatever was allocated).
GLboolean __glEarlyInitContext(GlContext *gc);
// Strings, constants and every GL default (first make-current).
void __glSoftResetContext(GlContext *gc);
GLboolean __glMakeCurrent(GlContext *gc);
// The steps both creators' make-current share, around their own first-time set-up: the slot, the
// fresh tables and the validation request; viewport and scissor to the whole drawable (first
// time); the resize procedures (later times), the first validation, a list still being compiled
// and the lifecycle bits.
void __glStartMakeCurrent(GlContext *gc);
void __glFitViewportToDrawable(GlContext *gc);
void __glFinishMakeCurrent(GlContext *gc, GLboolean firstTime);
GLboolean __glLoseCurrent(GlContext *gc);
GLboolean __glShareContext(GlContext *gc, GlContext *other);
GLboolean __glNotifyResize(GlContext *gc, GLint width, GLint height);
void __glNotifySwapFlush(GlContext *gc);
// Frees everything the context owns except its record and its drawable buffers.
GLboolean __glDestroyContext(GlContext *gc);
// The destroy export after the first make-current: drawable buffers, contents, record.
GLboolean __glDestroyContextExport(GlContext *gc);
void __glRescaleColorState(GlContext *gc);
void __glUpdateViewportInside(GlContext *gc);
void __glInitProcs(GlContext *gc);
void __glInitContextBuffers(GlContext *gc);
// The same with the creator's own RGBA colour and depth initialisers.
typedef void (*GlBufferInitProc)(BufferObject *buf, GlContext *gc);
void __glInitContextBuffersWith(GlContext *gc, GlBufferInitProc rgbColor, GlBufferInitProc depth);
GLboolean __glResizeProc(GlContext *gc);   // resizeAndViewport: size from getDrawableSize
GLboolean __glResizeProc2(GlContext *gc);  // resizeBuffers: the same without the viewport
// The do-nothing context procedure (empty slots of procs).
void __glNopContext(GlContext *gc);

// Records a GL error on the calling thread's current context; the first error is kept until read.
void __glSetError(GLenum code);

// Every entry point starts here: the slot is read in place rather than through a call.
#define __GL_SETUP() GlContext *gc = __glContextSlotValue()

// An entry point whose arithmetic decides pixels starts here instead: NT's floating-point modes
// until it returns (frame/nt_modes.h).
#define __GL_SETUP_NT()      \
  const GlNtModes ntModes{}; \
  __GL_SETUP()
