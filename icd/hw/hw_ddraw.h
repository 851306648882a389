// The hardware layer's DirectDraw side: the shared DirectDraw object, the surface kinds in the
// board's memory (primary, offscreen, offscreen depth) with their lock protocol, lost-surface
// recovery and the report of failed DirectDraw calls.
#pragma once

#include <string.h>

#include "ddraw/ddraw.h"
#include "hw/hw_context.h"

// The published C forms of the DirectDraw method calls this layer makes.
#define IDirectDraw_Release(p) (p)->lpVtbl->Release(p)
#define IDirectDraw_CreateClipper(p, a, b, c) (p)->lpVtbl->CreateClipper(p, a, b, c)
#define IDirectDraw_CreateSurface(p, a, b, c) (p)->lpVtbl->CreateSurface(p, a, b, c)
#define IDirectDraw_GetDisplayMode(p, a) (p)->lpVtbl->GetDisplayMode(p, a)
#define IDirectDraw_SetCooperativeLevel(p, a, b) (p)->lpVtbl->SetCooperativeLevel(p, a, b)
#define IDirectDrawSurface_Release(p) (p)->lpVtbl->Release(p)
#define IDirectDrawSurface_GetSurfaceDesc(p, a) (p)->lpVtbl->GetSurfaceDesc(p, a)
#define IDirectDrawSurface_IsLost(p) (p)->lpVtbl->IsLost(p)
#define IDirectDrawSurface_Lock(p, a, b, c, d) (p)->lpVtbl->Lock(p, a, b, c, d)
#define IDirectDrawSurface_Restore(p) (p)->lpVtbl->Restore(p)
#define IDirectDrawSurface_Unlock(p, a) (p)->lpVtbl->Unlock(p, a)
#define IDirectDrawClipper_Release(p) (p)->lpVtbl->Release(p)
#define IDirectDrawClipper_GetClipList(p, a, b, c) (p)->lpVtbl->GetClipList(p, a, b, c)
#define IDirectDrawClipper_SetHWnd(p, a, b) (p)->lpVtbl->SetHWnd(p, a, b)

// A description with only its size set, as every DirectDraw call that fills one wants it.
static inline void __wglClearSurfaceDesc(DDSURFACEDESC *desc) {
  memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof *desc;
}

// The caller's text and the DDERR_ name of the code ("Unknown" for none), formatted into a
// 256-byte buffer; the caller goes on with its own failure.
void __wglReportDDError(const char *text, HRESULT error);
const char *__wglDDErrorName(HRESULT error);
extern char __wglDDErrorText[256];  // the last report

// The process-wide DirectDraw state: the shared object and its user count, its primary surface
// and the frame buffer's address (the primary's first pixel in this process).
struct WglDDrawShared {
  LPDIRECTDRAW ddraw;
  LPDIRECTDRAWSURFACE primary;
  volatile LONG users;   // changed only through the interlocked calls
  GLubyte *frameBase;
};
extern WglDDrawShared __wglDDraw;

// The frame buffer's address: learned by whichever thread locks the primary, read by the swaps of
// every thread, so both go through the global lock.
void __wglSetFrameBase(GLubyte *base);
GLubyte *__wglFrameBase(void);

// One more user of the shared object (created for the first); none when DirectDraw cannot be had.
LPDIRECTDRAW __wglDDrawAllocate(void);
// One user less; the last releases the object and its primary.
void __wglDDrawFree(void);

// 0 when the surface is fine or was brought back, else the DirectDraw error.
HRESULT __wglCheckSurfaceLost(DrawableSurface *surface, DrawableBufferSet *set);
// Recreates the surface (the front: the shared primary) with its old description.
HRESULT __wglRestoreSurface(DrawableSurface *surface, DrawableBufferSet *set);

// The primary's side record: its clipper and the address the last lock returned.
struct PrimarySide {
  LPDIRECTDRAWCLIPPER clipper;
  GLubyte *locked;
  GLint ddrawUser;  // the surface holds one use of the shared object
};

// The DirectDraw kinds.
void __wglInitDDrawPrimary(DrawableSurface *surface, DrawableBufferSet *set, GLint bits);
GLubyte __wglUpdatePrimary(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                           GLuint bufferBit);
GLubyte __wglLockPrimary(DrawableSurface *surface, DrawableBufferSet *set);
void __wglUnlockPrimary(DrawableSurface *surface, DrawableBufferSet *set);
void __wglFreePrimary(DrawableSurface *surface, DrawableBufferSet *set);

void __wglInitDDrawBackBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint bits);
void __wglInitDDrawDepthBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint bits);
GLubyte __wglUpdateDDrawBackBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                                   GLuint bufferBit);
GLubyte __wglUpdateDDrawDepthBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                                    GLuint bufferBit);
GLubyte __wglUpdateFallbackBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                                  GLuint bufferBit);
GLubyte __wglLockDDrawBuffer(DrawableSurface *surface, DrawableBufferSet *set);
void __wglUnlockDDrawBuffer(DrawableSurface *surface, DrawableBufferSet *set);
void __wglFreeDDrawBuffer(DrawableSurface *surface, DrawableBufferSet *set);

// Shared by the lock procedures of both kinds: the surface-state test (step 3) and the mode-change
// step (6). Both fail the lock; they rebuild the buffers when they can.
// The surface-state word is passed as the lock read it, once.
GLubyte __wglLockRefusedByState(WglDrawable *drawable, GLuint flags);
GLubyte __wglLockAfterModeChange(DrawableSurface *surface, WglDrawable *drawable, GLuint stamp);
// The mode stamp the display driver last wrote into the window's page.
GLuint __wglPageModeStamp(WglDrawable *drawable);

// The clip list from the clipper (the copy swap's source): the clip rectangles and the mask from
// the client area's visible rectangles, the clip region data from the drawable's area.
void __wglUpdateClipList(WglDrawable *drawable, LPDIRECTDRAWCLIPPER clipper);
// The clip list from the window's page, or from the clipper (when there is one) while the page
// does not show the window where its last follow found it.
void __wglUpdateClipListFromShared(WglDrawable *drawable, LPDIRECTDRAWCLIPPER clipper);
