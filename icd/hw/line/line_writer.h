// The aliased line writer's outward face: its working storage in the hardware context, and its
// build for the benchmark and the tests alone.
//
// The working storage: the depth bounds of the segment being searched, of the run at its start and
// of the one quad between the line's ends (256 bounds each), what the walks keep of the latest 2048
// pixels, the slope bounds of a segment's start, and the context's depth factor with what it was
// taken from. Some 37 KB, held in the hardware context (HwContext::lineStorage) rather than in the
// writer's stack frame. Every line sets up what it reads of it, but for the depth factor, which is
// kept while its inputs hold.
//
// The counted build (the library Vnxoglnt_line_counts, never the driver): the same writer as
// __glHwLine, whose segment search also counts how often its walks go over the line's pixels.
#pragma once

#include "frame/context.h"
#include "hw/line/line_segment_search.h"

struct HwLineStorage {
  hwline::SegmentDepth segment, run, quad;
  hwline::Walks walks;
  hwline::SegmentStart start;
  hwline::DepthFactorMemo depthFactor;
};

// The pixels the segment search worked out in all (a pixel each time a walk stepped to it from the
// one before or tested its depth sum) and the most times any one was; the pixels its walks went
// over, reading what an earlier walk kept or working them out, and the most times any one was.
struct HwLineWalkCounts {
  GLuint worked, workedMost, checked, checkedMost;
};

// __glHwLine, with the counts of this line (all zero for a line of no pixels).
void __glHwLineCounted(GlContext *gc, GlVertex *v0, GlVertex *v1, HwLineWalkCounts *counts);
