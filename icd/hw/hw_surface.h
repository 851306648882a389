// Surface kinds in system memory beyond the constructors of hw_context.h.
#pragma once

#include "frame/gltypes.h"
#include "window_buffers.h"

struct DrawableSurface;
struct WglDrawable;
struct DrawableBufferSet;

// False when the memory DC holds no DIB section whose bits could be drawn into.
GLboolean __wglDCBufferUsable(DrawableSurface *surface);

// The memory DC of a DIB-section surface (the mask's, for painting it); 0 before its first update.
HDC __wglDIBSurfaceDC(DrawableSurface *surface);

// The drawable's clip list (client-relative rectangles in the buffer set, the received data in the
// drawable) and the mask painted from it.
void __wglSetClipRects(WglDrawable *drawable, RGNDATA *data);
void __wglFreeClipList(WglDrawable *drawable);

// The procedures of the DIB-section and plain-memory kinds.
GLubyte __wglUpdateDIBBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                             GLuint bufferBit);
void __wglDIBFillRect(DrawableSurface *surface, DrawableBufferSet *set, GLuint value, GLint x, GLint y,
                      GLint width, GLint height);
void __wglFreeDIBBuffer(DrawableSurface *surface, DrawableBufferSet *set);
GLubyte __wglUpdateMemBuffer(DrawableSurface *surface, DrawableBufferSet *set, GLint width, GLint height,
                             GLuint bufferBit);
void __wglMemFillSpan(DrawableSurface *surface, DrawableBufferSet *set, GLuint value, GLint x, GLint y,
                      GLint width, GLint height);
void __wglFreeMemBuffer(DrawableSurface *surface, DrawableBufferSet *set);

// Moves count rectangles by (-x, -y): screen coordinates to client-relative ones.
void __wglMakeRectsRelative(RECT *rects, DWORD count, GLint x, GLint y);
