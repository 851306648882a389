// The first filling of a context's procedure table (at its first make-current). Validation
// rewrites most slots later; what is installed here is what must work before that.
#include "frame/context_hooks.h"

void __glInitProcs(GlContext *gc) {
  GlProcs *p = &gc->procs;
  p->flush = __glNopContext;
  p->finish = __glNopContext;
  p->validate = __glValidateSoftware ? __glValidateSoftware : __glNopContext;
  p->validateState = __glNopContext;
  p->resizeBuffers = __glResizeProc2;
  p->resizeAndViewport = __glResizeProc;
}
