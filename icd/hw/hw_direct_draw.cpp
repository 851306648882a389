// The bring-up's DirectDraw step and its undoing: one counted reference to the window-system
// layer's shared DirectDraw object, which must answer for the IDirectDraw2 interface.
#include "hw/hw_ddraw.h"

GLboolean __glHwGetDirectDraw(HwChannelState *state) {
  LPDIRECTDRAW dd = __wglDDrawAllocate();
  if (!dd)
    return GL_FALSE;
  LPDIRECTDRAW2 dd2 = nullptr;
  if (dd->lpVtbl->QueryInterface(dd, IID_IDirectDraw2, (void **)&dd2) != DD_OK || !dd2) {
    __wglDDrawFree();
    return GL_FALSE;
  }
  // Only the answer counts: the interface itself is not kept.
  dd2->lpVtbl->Release(dd2);
  state->directDraw = dd;
  state->progress |= HW_PROGRESS_DIRECT_DRAW;
  return GL_TRUE;
}

void __glHwPutDirectDraw(HwChannelState *state) {
  __wglDDrawFree();
  state->directDraw = nullptr;
}
