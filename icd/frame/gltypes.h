// Common includes of the GL core: GL types and enumerants and the platform's Win32 services.
#pragma once

#include "gl/gl.h"
#include "win32/win32.h"

struct GlContext;
struct BufferObject;
