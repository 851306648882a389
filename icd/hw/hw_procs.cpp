// The hardware context's procedure table: the software context's procedures with the hardware
// layer's own in the slots where the chip takes part.
#include "hw/hw_context.h"

void __glHwInitProcs(GlContext *gc) {
  __glInitProcs(gc);
  GlProcs *p = &gc->procs;
  p->flush = __glHwFlushProc;
  p->finish = __glHwFinishProc;
  p->validate = __glHwValidate;
  p->validateState = __glHwValidate;
  p->pickFogProcs = __glHwPickFogProcs;
  p->pickTexGenProcs = __glHwPickTexGenProcs;
  p->pickPointProcs = __glHwPickPointProcs;
  p->pickLineProcs = __glHwPickLineProcs;
  p->pickTriangleProcs = __glHwPickTriangleProcs;
  p->pickBitmapProcs = __glHwPickBitmapProcs;
  p->pickPixelProcs = __glHwPickPixelProcs;
  p->pickBufferProcs = __glHwSetSurfaces;
  p->resizeAndViewport = __glHwResizeProc;
  p->resizeBuffers = __glHwResizeProc2;
}

// The chip's vertex-array handlers come with its triangle writers; until then the generic
// handlers stay.
void __glHwInstallArrayFanProcs(GlContext *gc) {}
