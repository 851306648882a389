// WglVisual: the window-system layer's description of a pixel format, built from its
// PIXELFORMATDESCRIPTOR. A context keeps a whole copy; a drawable keeps its own copy with isBitmap
// telling window and memory-DC drawables apart.
#pragma once

#include "frame/gltypes.h"

struct WglVisual {
  GLubyte rgbaMode;        // iPixelType is PFD_TYPE_RGBA
  GLubyte colorIndexMode;  // iPixelType is PFD_TYPE_COLORINDEX
  GLubyte doubleBuffered;  // PFD_DOUBLEBUFFER
  GLubyte stereo;          // PFD_STEREO (0 or 2)
  GLubyte haveAccum;
  GLubyte haveDepth;
  GLubyte haveStencil;
  GLint redBits, greenBits, blueBits, alphaBits;
  GLuint redMask, greenMask, blueMask, alphaMask;  // ((1 << bits) - 1) << shift
  GLint colorBits;
  GLint indexBits;
  GLint accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;
  GLint depthBits;
  GLint stencilBits;
  GLint auxBuffers;  // always 0
  GLint isBitmap;    // drawable copies only: 1 for a memory-DC drawable
  GLuint reserved;
};
#if defined(KORA_I386)
static_assert(sizeof(WglVisual) == 84, "WglVisual is 84 bytes");
#endif

void __wglVisualFromPixelFormat(WglVisual *visual, const PIXELFORMATDESCRIPTOR *pfd);
