// Surface kinds in system memory beyond the constructors of hw_context.h.
#pragma once

#include "frame/gltypes.h"
#include "window_buffers.h"

struct DrawableSurface;

// False when the memory DC holds no DIB section whose bits could be drawn into.
GLboolean __wglDCBufferUsable(DrawableSurface *surface);
