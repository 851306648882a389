// Small emitters of the four-pixel MMX walk: full-group counting, round-toward-zero bias and the
// in-place shift of walk-frame values.
#pragma once

#include "codegen/og_node.h"
#include "frame/gltypes.h"

struct OgGroupCountState {
  GLboolean rightToLeft;
  OgNode *savedCount;        // where the pixel count is kept, or null
  OgNode *scratch;           // a free 32-bit register
  OgNode *colorAddr;         // 32-bit registers; depthAddr null without depth
  OgNode *depthAddr;
  GLint colorGroupBytes;     // 4 or 8
  GLint depthGroupBytes;     // 8 or 16
  OgNode *lastGroup;         // label: no full group
};

// With the pixels left in EBX: sets EBX to the full-group loop's index (counting to 0 from
// -groups left to right, from groups right to left) and moves the addresses to match.
GLubyte *__glOgEmitGroupCount(GlContext *gc, GLubyte *out, const OgGroupCountState *st);
// Adds 2^s - 1 to the negative 32-bit lanes of `reg` (through `tmp`), so that a following
// arithmetic shift right by s rounds toward zero.
GLubyte *__glOgEmitRoundBias(GlContext *gc, GLubyte *out, OgNode *reg, OgNode *tmp, GLint s);
// Shifts four 32-bit values in memory left by `count`, each through `mmxReg`.
GLubyte *__glOgEmitShiftSlots(GlContext *gc, GLubyte *out, OgNode *const slots[4], OgNode *mmxReg,
                              GLint count);
