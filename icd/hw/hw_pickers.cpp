// Validation and the procedure pickers of the hardware context. The chip's writers are not there
// yet: every context is lost, so each picker makes the software context's choice.
#include "hw/hw_context.h"
#include "pixel/fast_direct.h"
#include "raster/depth.h"

void __glHwValidate(GlContext *gc) {
  HwContext *hc = (HwContext *)gc;
  // A lost context needs every buffer in the chip's reach, which no drawable can offer.
  if (hc->hw.lost)
    hc->hw.softwareFallback = 1;
  __glValidateState(gc);
}

void __glHwPickFogProcs(GlContext *gc) { __glPickFogProcs(gc); }

void __glHwPickTexGenProcs(GlContext *gc) { __glPickTexGenProcs(gc); }

void __glHwPickPointProcs(GlContext *gc) { __glPickPointProcs(gc); }

void __glHwPickLineProcs(GlContext *gc) { __glPickLineProcs(gc); }

void __glHwPickTriangleProcs(GlContext *gc) { __glPickTriangleProcs(gc); }

// The chip draws no bitmaps: the software choice, direct writers included.
void __glHwPickBitmapProcs(GlContext *gc) { __glPxPickBitmapProc(gc); }

void __glHwPickPixelProcs(GlContext *gc) { __glPickPixelProcs(gc); }

void __glHwSetSurfaces(GlContext *gc) { __glPickBufferProcs(gc); }

void __glHwInitColorBuffer(BufferObject *buf, GlContext *gc) { __glInitRGBColorBuffer(buf, gc); }

void __glHwInitDepthBuffer(BufferObject *buf, GlContext *gc) { __glInitDepthBuffer(buf, gc); }
