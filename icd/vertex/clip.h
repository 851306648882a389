// The polygon clipper's entries that primitive assembly calls directly.
#pragma once

#include "frame/gltypes.h"
#include "vertex/vertex.h"

// Clips the polygon list[0 .. count - 1] (orCodes: the OR of the vertices' clip codes) and hands
// the pieces inside to the render procedures.
void __glClipPolygon(GlContext *gc, GlVertex **list, GLint count, GLuint orCodes);
