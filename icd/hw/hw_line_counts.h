// The aliased line writer built for its benchmark and tests alone (the library
// Vnxoglnt_line_counts, never the driver): the same writer as __glHwLine, whose segment search also
// counts how often its walks go over the line's pixels.
#pragma once

#include "frame/context.h"

// The pixels the segment search worked out in all (a pixel each time a walk stepped to it from the
// one before or tested its depth sum) and the most times any one was; the pixels its walks went
// over, reading what an earlier walk kept or working them out, and the most times any one was.
struct HwLineWalkCounts {
  GLuint worked, workedMost, checked, checkedMost;
};

// __glHwLine, with the counts of this line (all zero for a line of no pixels).
void __glHwLineCounted(GlContext *gc, GlVertex *v0, GlVertex *v1, HwLineWalkCounts *counts);
