// glFinish and glFlush.
#include <stdint.h>

#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/wgl.h"

// How far from the entry of opengl32's wglSwapBuffers a glFinish call may come from and still be
// taken as that function's own call.
enum : uintptr_t { SWAP_CALLER_RANGE = 100 };

extern "C" void APIENTRY glFinish(void) {
  __GL_SETUP_NT();
  if (gc->beginMode == 1) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // opengl32's wglSwapBuffers asks the driver for a swap by calling glFinish; it is recognised by
  // the return address lying within a few instructions of its entry.
  uintptr_t caller = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  uintptr_t swap = reinterpret_cast<uintptr_t>(gc->wglSwapBuffersAddress);
  uintptr_t distance = caller > swap ? caller - swap : swap - caller;
  if (distance <= SWAP_CALLER_RANGE)
    __wglSwapFromFinish(gc);
  else
    gc->procs.finish(gc);
}

extern "C" void APIENTRY glFlush(void) {
  __GL_SETUP_NT();
  if (gc->beginMode == 1) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  gc->procs.flush(gc);
}
