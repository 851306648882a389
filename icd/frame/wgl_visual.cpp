// WglVisual from a pixel format.
#include "frame/wgl_visual.h"

#include <string.h>

// Flattens a PIXELFORMATDESCRIPTOR into a WglVisual, deriving each channel's mask from its width
// and shift: 5 bits at shift 10 give 0x1F << 10 = 0x7C00. A channel without bits gets mask 0, and
// a width of 32 or more is handled apart because shifting a 32-bit one that far is undefined.
static GLuint ChannelMask(GLint bits, GLint shift) {
  if (bits <= 0)
    return 0;
  GLuint ones = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
  return ones << shift;
}

void __wglVisualFromPixelFormat(WglVisual *visual, const PIXELFORMATDESCRIPTOR *pfd) {
  // Leaves reserved at zero, the one field not assigned below.
  memset(visual, 0, sizeof *visual);
  visual->rgbaMode = pfd->iPixelType == PFD_TYPE_RGBA;
  visual->colorIndexMode = pfd->iPixelType == PFD_TYPE_COLORINDEX;
  visual->doubleBuffered = (pfd->dwFlags & PFD_DOUBLEBUFFER) != 0;
  // Keeps the flag bit itself, so test it for nonzero, not for 1.
  visual->stereo = (GLubyte)(pfd->dwFlags & PFD_STEREO);
  visual->haveAccum = pfd->cAccumBits != 0;
  visual->haveDepth = pfd->cDepthBits != 0;
  visual->haveStencil = pfd->cStencilBits != 0;
  visual->redBits = pfd->cRedBits;
  visual->greenBits = pfd->cGreenBits;
  visual->blueBits = pfd->cBlueBits;
  visual->alphaBits = pfd->cAlphaBits;
  visual->redMask = ChannelMask(pfd->cRedBits, pfd->cRedShift);
  visual->greenMask = ChannelMask(pfd->cGreenBits, pfd->cGreenShift);
  visual->blueMask = ChannelMask(pfd->cBlueBits, pfd->cBlueShift);
  visual->alphaMask = ChannelMask(pfd->cAlphaBits, pfd->cAlphaShift);
  visual->colorBits = pfd->cColorBits;
  // Filled for RGBA formats too; colorIndexMode tells whether it applies.
  visual->indexBits = pfd->cColorBits;
  visual->accumRedBits = pfd->cAccumRedBits;
  visual->accumGreenBits = pfd->cAccumGreenBits;
  visual->accumBlueBits = pfd->cAccumBlueBits;
  visual->accumAlphaBits = pfd->cAccumAlphaBits;
  visual->depthBits = pfd->cDepthBits;
  visual->stencilBits = pfd->cStencilBits;
  visual->auxBuffers = 0;
  visual->isBitmap = 0;
}
