// The hardware rendering layer as the window-system layer and the GL core see it: the static
// device procedure record, the hardware context (a GlContext followed by the hardware tail) and
// the drawable set-up procedures. Until the chip is brought up every context renders in software
// into memory buffer sets.
#pragma once

#include "frame/context.h"
#include "frame/wgl.h"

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

// The hardware tail of an application context.
struct HwContextTail {
  GLubyte softwareFallback;   // renders in software (always, until the chip is brought up)
  GLubyte lost;               // the hardware cannot be reached
  GLubyte primitivesPending;  // drawing is queued for the chip
  GLuint progress;            // bring-up steps done, one bit each
  void (*polygonProc)(GlContext *gc, GlVertex **vertices, GLint count);
};

struct HwContext {
  GlContext gc;
  HwContextTail hw;
};

GlContext *__glHwCreateContext(GlImports *imports, WglVisual *visual);
GLboolean __glHwMakeCurrent(GlContext *gc);
GLboolean __glHwLoseCurrent(GlContext *gc);
GLboolean __glHwDestroyContext(GlContext *gc);
GLboolean __glHwShareLists(GlContext *gc, GlContext *other);
GLboolean __glHwNotifyResize(GlContext *gc, GLint width, GLint height);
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

// Surface kinds in system memory.
void __wglInitDIBBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint bits);
void __wglInitDCBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint bits);
void __wglInitMemBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint bits);
