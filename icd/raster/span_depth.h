// The depth stage of the fast span path in C: the stage the host build uses, and the reference
// the generated depth stage is held to.
#pragma once

#include "raster/buffer.h"
#include "raster/spanrec.h"

// True when the depth buffer stores the incoming depth as it comes (16- and 32-bit words without
// an epoch, a shift of its own or a mirrored comparison): the only formats either stage serves.
GLboolean __glDepthStoredAsIncoming(const BufferObject *db);
// The stage for the current depth function, write mask, word size, polygon offset and stencil
// state; null for a depth format it does not serve.
SpanStage __glDepthSpanStage(GlContext *gc);
