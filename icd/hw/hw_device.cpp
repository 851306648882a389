// The hardware layer's device record: what the window-system layer reaches it through.
#include "hw/hw_context.h"
#include "hw/hw_texture.h"

GLboolean __glHwProcessAttach(DWORD threadId) { return GL_TRUE; }

GLboolean __glHwProcessDetach(DWORD threadId) { return GL_TRUE; }

void __wglDrawableNop(WglDrawable *drawable) {}

const HwDeviceProcs __glHwDeviceProcs = {
    HW_CAPS_VIDEO_BUFFERS,
    nullptr,
    __glHwProcessAttach,
    __glHwProcessDetach,
    nullptr,
    nullptr,
    (void *)__glHwInitTextureHooks,
    __glHwCreateContext,
    __glHwAttachDrawable,
    __wglInitBitmapDrawableBuffers,
    __glHwDetachDrawable,
    __wglDrawableNop,
};
