// The hardware context's procedure table: the software context's procedures with the hardware
// layer's own in the slots where the chip takes part.
#include "hw/hw_state.h"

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

void __glHwInstallArrayFanProcs(GlContext *gc) {
  gc->arrays.primHandlers[GL_TRIANGLE_FAN] = __glHwTriangleFanFromArrays;
  gc->arrays.primHandlers[GL_POLYGON] = __glHwPolygonFromArrays;
}
