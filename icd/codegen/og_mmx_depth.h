// The MMX depth test and write of one four-pixel group.
#pragma once

#include "codegen/og_mmx_blend.h"

struct OgMmxDepthState {
  GLenum func;
  GLboolean write;       // the depth write mask
  GLboolean wide;        // 32-bit depth values; else 16.16 values of a 16-bit buffer
  GLboolean rightToLeft;
  GLboolean advance;     // a full group: the lanes move on by four pixels after the test
  OgNode *depth;         // the stored group
  OgNode *laneMask;      // four mask bytes (0xFF or 0) of a first, last or short group; or null
  OgNode *pixelStep;     // two doublewords: one depth pixel step (two for 32-bit values)
  OgNode *groupStep;     // two doublewords: the depth 4-pixel step
  const OgMmxColorState *color;  // the colour steps the lanes advance by when the stage is skipped
  OgNode *perLaneStore;  // label of the walk's per-lane store subroutine (called)
  OgNode *next;          // label to continue at when the group is finished here
};

// The depth lanes are in MM4; the group's colour lanes in MM1 to MM3 survive. Falls through when
// every lane (of the lane mask) passed, with the pass mask bytes in ECX; changes MM0 and MM5 to
// MM7 and ECX.
GLubyte *__glOgGenMmxDepthTest(GlContext *gc, GLubyte *out, const OgMmxDepthState *st);
