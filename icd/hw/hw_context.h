// The hardware rendering layer as the window-system layer and the GL core see it: the static
// device procedure record, the hardware context (a GlContext followed by the hardware tail) and
// the drawable set-up procedures. Until the chip is brought up every context renders in software
// into memory buffer sets.
#pragma once

#include "frame/context.h"
#include "frame/wgl.h"
#include "hw/hw_channel.h"
#include "hw/line/line_writer.h"

// Capability word: kinds (BUFFER_BACK 0x4, BUFFER_DEPTH 0x20) that may live in video memory.
enum : GLuint { HW_CAPS_VIDEO_BUFFERS = 0x24 };

struct HwDeviceProcs {
  GLuint caps;
  void *chooseTexFormat;  // texture-format chooser, filled with the texture layer
  GLboolean (*processAttach)(DWORD threadId);
  GLboolean (*processDetach)(DWORD threadId);
  GLboolean (*threadAttach)(DWORD threadId);  // null: none
  GLboolean (*threadDetach)(DWORD threadId);  // null: none
  void *textureHooks;                         // TextureHookRecord of the texture state
  GlContext *(*createContext)(GlImports *imports, WglVisual *visual);
  GLboolean (*attachWindowDrawable)(WglDrawable *drawable, WglVisual *visual);
  GLboolean (*attachBitmapDrawable)(WglDrawable *drawable, WglVisual *visual);
  void (*detachDrawable)(WglDrawable *drawable);
  void (*resizeDrawable)(WglDrawable *drawable);
};

extern const HwDeviceProcs __glHwDeviceProcs;

// An application context: the GL core's record, the hardware tail and the generic procedures the
// hardware pickers wrap. One zero-filled block, freed as one.
struct HwContext {
  GlContext gc;
  HwChannelState hw;
  GlPointProc savedPointProc;
  GlLineProc savedLineProc;
  GlTriangleProc savedTriangleProc;
  GlProc savedBitmapProc;
  void (*polygonProc)(GlContext *gc, GlVertex **vertices, GLint count);
  HwLineStorage lineStorage;  // the aliased line writer's working storage
};

// The process-wide gamma (x 1000) of the ramp loaded at bring-up; "GammaTimes1000" replaces it.
extern GLuint __glHwGammaTimes1000;

GlContext *__glHwCreateContext(GlImports *imports, WglVisual *visual);
GLboolean __glHwMakeCurrent(GlContext *gc);
GLboolean __glHwLoseCurrent(GlContext *gc);
GLboolean __glHwDestroyContext(GlContext *gc);
GLboolean __glHwShareLists(GlContext *gc, GlContext *other);
GLboolean __glHwNotifyResize(GlContext *gc, GLint width, GLint height);
void __glHwNotifySwap(GlContext *gc);
GLboolean __glHwBeginDrawableAccess(GlContext *gc);
void __glHwEndDrawableAccess(GlContext *gc);
void __glHwComputeViewportInside(GlContext *gc);
GLboolean __glHwResizeProc(GlContext *gc);
GLboolean __glHwResizeProc2(GlContext *gc);
void __glHwInitBuffers(GlContext *gc);
void __glHwInitProcs(GlContext *gc);
void __glHwInstallArrayFanProcs(GlContext *gc);

// Bring-up and teardown of the chip channel.
GLboolean __glHwInit(HwContext *hc);
void __glHwTeardown(HwContext *hc, HwChannelState *state);
void __glHwShutdown(HwContext *hc);
GLuint __glHwReinit(HwContext *hc);
// The bring-up's DirectDraw step and the teardown's: the shared DirectDraw object in `directDraw`.
GLboolean __glHwGetDirectDraw(HwChannelState *state);
void __glHwPutDirectDraw(HwChannelState *state);

// Settings: the defaults, the registry's values and the clamps (the bring-up's first step).
void __glHwLoadSettings(HwChannelState *state);
void __glHwReadRegistry(HwChannelState *state);
void __glHwSaveHeapSize(GLuint size);

// Procedures of the procedure table and of the drawable's buffers.
void __glHwFlushProc(GlContext *gc);
void __glHwFinishProc(GlContext *gc);
// The wait of glFinish without showing the window: the layer's own waits before it reads or
// reuses memory the chip may still use.
void __glHwWaitPending(GlContext *gc);
void __glHwValidate(GlContext *gc);
void __glHwPickFogProcs(GlContext *gc);
void __glHwPickTexGenProcs(GlContext *gc);
void __glHwPickPointProcs(GlContext *gc);
void __glHwPickLineProcs(GlContext *gc);
void __glHwPickTriangleProcs(GlContext *gc);
void __glHwPickBitmapProcs(GlContext *gc);
void __glHwPickPixelProcs(GlContext *gc);
void __glHwSetSurfaces(GlContext *gc);
// Where the chip's colour surface for `buf` starts (its offset in the frame buffer) and what moves
// drawable coordinates onto it (the surface shift).
struct HwSurfacePlace {
  GLuint offset;
  GLint shiftX, shiftY;
};
HwSurfacePlace __glHwSurfacePlace(GlContext *gc, const BufferObject *buf);
// The clip box as the chip may write it in `buf`, on the coordinates of a colour surface shifted
// by (shiftX, shiftY): a front on the screen keeps to the window's part of the screen and to its
// visible rectangle (the chip draws a front only while the window shows in one). Empty (all zero)
// when nothing of it is left.
RECT __glHwClipBoxOnSurface(GlContext *gc, const BufferObject *buf, GLint shiftX, GLint shiftY);
// Every surface word is sent again at the next validation, and the clip rectangle with them.
void __glHwForgetSurfaces(HwChannelState *state);
// Sends what the context queued (nothing for a window gone meanwhile) without waiting for it.
void __glHwKickoffQueued(GlContext *gc);
void __glHwInitColorBuffer(BufferObject *buf, GlContext *gc);
void __glHwInitDepthBuffer(BufferObject *buf, GlContext *gc);
GLboolean __glHwSetClipRect(GlContext *gc, GLint x, GLint y, GLint width, GLint height);
// The clip rectangle set to the window box (the resize's, and again when the chip takes over).
GLboolean __glHwSetClipToWindowBox(GlContext *gc);
GLboolean __glHwProcessAttach(DWORD threadId);
GLboolean __glHwProcessDetach(DWORD threadId);

// Drawables.
GLboolean __glHwAttachDrawable(WglDrawable *drawable, WglVisual *visual);
GLboolean __wglInitBitmapDrawableBuffers(WglDrawable *drawable, WglVisual *visual);
void __glHwDetachDrawable(WglDrawable *drawable);
void __wglDrawableNop(WglDrawable *drawable);
GLboolean __wglInitDrawableBuffers(WglDrawable *drawable, WglVisual *visual);
void __wglFreeDrawableBuffers(WglDrawable *drawable);
GLboolean __wglSwapByCopy(WglDrawable *drawable);
GLboolean __wglSwapByBlit(WglDrawable *drawable);

// Surface kinds in system memory.
void __wglInitDIBBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint bits);
void __wglInitDCBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint bits);
void __wglInitMemBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint bits);
